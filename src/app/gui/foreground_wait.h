#pragma once
// The window's main thread never stops answering while it waits for the ECU or for a thread
// (a Disconnect waiting for the link, the actuator and CO trim procedures, leaving a view whose
// worker still runs): a local event loop runs until the wait is over. It takes no user input,
// and the window keeps the events that would start something new for after the wait
// (MainWindow defers them while InForegroundWait()); messages of waiting threads still show.

#include <cstdint>
#include <functional>

namespace korvex {

class Completion;

// Installs the waiter for the calling thread, which runs the Qt event loop; the returned
// object removes it again.
class ForegroundWaitInstaller {
 public:
  // `afterWait` runs when the outermost wait is over.
  explicit ForegroundWaitInstaller(std::function<void()> afterWait = {});
  ~ForegroundWaitInstaller();
  ForegroundWaitInstaller(const ForegroundWaitInstaller&) = delete;
  ForegroundWaitInstaller& operator=(const ForegroundWaitInstaller&) = delete;
};

// The waiter itself: a local event loop until `done` is set or the deadline (NowMs clock; <= 0
// none) has come. True when set.
bool WaitWithEventLoop(Completion& done, int64_t deadlineMs);

}  // namespace korvex
