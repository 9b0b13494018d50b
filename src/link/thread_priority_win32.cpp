/*
 * Gives the calling thread time-critical priority and tells whether a thread runs at exactly that
 * priority.
 */
#include <windows.h>

#include "link/link_connection.h"

namespace korvex {

bool RaiseThisThreadPriority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

bool ThisThreadPriorityRaised() {
  return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace korvex
