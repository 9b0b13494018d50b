/*
 * Sleeps in slices of at most 10 ms against a deadline fixed at entry, testing the stop flags
 * before each slice and once after the last.
 */
#include "link/link_wait.h"

#include "base/shell.h"
#include "link/clock.h"

namespace korvex {

bool Stopping(const LinkGlobals& g) {
  return g.stopRequested != 0 || ThePrompt().quitRequested != 0;
}

bool SleepUnlessStopped(const LinkGlobals& g, int64_t ms) {
  const int64_t deadline = NowMs() + ms;
  for (int64_t now = NowMs(); now < deadline; now = NowMs()) {
    if (Stopping(g)) return false;
    SleepMs(deadline - now < 10 ? deadline - now : 10);
  }
  return !Stopping(g);
}

}  // namespace korvex
