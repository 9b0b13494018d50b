#pragma once
// The waits both link threads share: each ends early once the connection is being stopped.

#include <cstdint>

#include "link/mailbox.h"

namespace korvex {

// stopRequested is set, or the program is quitting.
bool Stopping(const LinkGlobals& g);

// Sleeps without drift across slices; false when a stop cut it short.
bool SleepUnlessStopped(const LinkGlobals& g, int64_t ms);

}  // namespace korvex
