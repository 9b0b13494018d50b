/*
 * Raises a thread to time-critical priority and checks whether the calling thread has it, reaching
 * the Windows handle through whichever native handle type the C++ runtime offers.
 */
#include <windows.h>

#include <type_traits>

#if defined(__MINGW32__) && __has_include(<pthread.h>)
#include <pthread.h>
#define KORVEX_WINPTHREADS 1
#endif

#include "link/link_thread.h"

namespace korvex {

namespace {

// MSVC's std::thread hands out the Windows handle itself; a winpthreads runtime a pthread_t.
template <typename Native>
HANDLE WindowsHandleOf(Native native) {
  // Decided at compile time, so the branch that doesn't fit the handle type is never instantiated.
  if constexpr (std::is_convertible_v<Native, HANDLE>) {
    return native;
  } else {
#ifdef KORVEX_WINPTHREADS
    return pthread_gethandle(native);
#else
    // Makes RaiseThreadPriority return false.
    return nullptr;
#endif
  }
}

}  // namespace

bool RaiseThreadPriority(std::thread& thread) {
  const HANDLE handle = WindowsHandleOf(thread.native_handle());
  return handle != nullptr && SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

bool ThisThreadPriorityRaised() {
  return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace korvex
