#pragma once
// The actuator view's procedures without widgets: the lines of the test list, what a polled
// test's byte means, and the worker thread of the kinds that run on one.

#include <string>
#include <vector>

#include "base/worker_thread.h"
#include "drivers/registry.h"

namespace korvex {

// The start button's state number.
enum ActuatorButtonState : int {
  kButtonIdle = 0,
  kButtonOnOffRuns = 1,    // kind 3
  kButtonPolledRuns = 2,   // kind 2
  kButtonWorkerRuns = 3,   // kind 4
  kButtonCheckedRuns = 4,  // kind 5
};

// Timer periods of the kinds that are watched while they run, and kind 1's pause before the
// connection ends.
inline constexpr int kPolledTickMs = 100;
inline constexpr int kWorkerTickMs = 100;
inline constexpr int kCheckTickMs = 500;
inline constexpr int kEndConnectionDelayMs = 3000;

// Item data of a heading line.
inline constexpr int kHeadingLine = -1;

struct ActuatorLine {
  std::string text;
  int itemData = kHeadingLine;  // the entry's index, or kHeadingLine
};

// "Engine off" and its entries, then "Engine on" and its entries if there are any; entries
// are indented by four blanks.
std::vector<ActuatorLine> ActuatorLines(const ActuatorList& list);

// The entry of a line's item data, or nullptr for a heading or an index the list lacks.
const ActuatorEntry* FindActuatorEntry(const ActuatorList& list, int itemData);

// What one collect of a polled test says.
enum class PolledOutcome {
  NoNews,     // negative: nothing came yet
  EndedWell,  // 255
  Failed,     // 238
  Ended,      // any other byte: over, nothing to tell
};
PolledOutcome ClassifyPolledByte(int result);

// After a failed CheckTestResult: one retry less. True when none is left; a counter the
// procedure never set (0 or less) has none left either, so the checks cannot go on forever.
bool CountDownRetries(ActuatorTask& task);

// Runs a kind-4 or kind-5 procedure on its own thread. The thread only writes the task; the
// main thread reads it after Running() turned false.
class ActuatorWorker {
 public:
  ~ActuatorWorker();
  // Empties `task` and starts `entry`'s procedure with it. False when the last one still runs
  // or no thread could be started.
  bool Start(const ActuatorEntry& entry, ActuatorTask& task);
  bool Running() const { return thread_.Running(); }
  // Waits for the end (the window's main thread with its event loop running, where the worker's
  // messages show); false after `timeoutMs`.
  bool WaitForEnd(int timeoutMs);

 private:
  WorkerThread thread_{"korvex-actuator"};
};

}  // namespace korvex
