#include <pthread.h>
#include <sched.h>

#include "link/link_thread.h"

namespace korvex {

bool RaiseThreadPriority(std::thread& thread) {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  // Without the right to real-time scheduling the thread simply keeps its normal priority.
  return param.sched_priority > 0 &&
         pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param) == 0;
}

}  // namespace korvex
