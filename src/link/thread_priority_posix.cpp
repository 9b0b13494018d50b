#include <pthread.h>
#include <sched.h>

#include "link/link_connection.h"

namespace korvex {

bool RaiseThisThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  // Without the right to real-time scheduling the thread simply keeps its normal priority.
  return param.sched_priority > 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

bool ThisThreadPriorityRaised() {
  int policy = SCHED_OTHER;
  sched_param param{};
  return pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
         (policy == SCHED_FIFO || policy == SCHED_RR);
}

}  // namespace korvex
