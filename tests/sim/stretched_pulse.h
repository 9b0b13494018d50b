#pragma once
// Where the link thread cannot run at real-time priority, the virtual ECU of this process (its
// own peers and the "Simulator" port) takes the fast-init pulse that a busy machine stretches.

#include <string>

#include "../link/real_time.h"
#include "base/settings.h"
#include "sim/wakeup_detector.h"

namespace korvex::test {

// Up to 125 ms low pass for a fast-init pulse: a thread at normal priority was seen preempted
// for 40 ms inside the pulse on a loaded machine. A 5-baud start bit is still told apart (200 ms).
inline constexpr int kStretchedPulseToleranceMs = 100;

// Call after the settings were loaded or reset: the "Simulator" port reads its tolerance there.
inline void TakeStretchedPulsesUnlessRealTime() {
  if (RealTimeGranted()) return;
  sim::WakeUpTiming timing;
  timing.fastToleranceMs = kStretchedPulseToleranceMs;
  sim::SetDefaultWakeUpTiming(timing);
  TheSettings().simulatorTolerance = kStretchedPulseToleranceMs;
  NoteUncheckedTiming("the virtual ECU's fast-init pulse length (25 +- 8 ms)");
}

}  // namespace korvex::test
