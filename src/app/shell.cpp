/*
 * Gives worker threads one exchangeable shell to reach the user through, with a silent one as the
 * default.
 */
#include "app/shell.h"

#include <atomic>
#include <chrono>

#include "link/mailbox.h"

namespace korvex {

namespace {

// Until a window or terminal is there, messages are confirmed at once.
class SilentShell final : public Shell {
 public:
  void PostThreadMessage(const std::string&) override { TheLink().promptSemaphore.release(); }
  void ShowIgnitionPrompt() override {}
  void CloseIgnitionPrompt(int) override {}
  void MeasurementsDone() override {}
  void ReportDone() override {}
  void SetEcuInfoText(const std::string&) override {}
  void GoOnline() override {}
  void Disconnect(bool, bool) override {}
};

SilentShell silentShell;
std::atomic<Shell*> currentShell{&silentShell};

}  // namespace

Shell& TheShell() {
  return *currentShell.load();
}

// Null brings the silent shell back. The pointer is not owned, so a shell must outlive its time as
// the current one.
void InstallShell(Shell* shell) {
  currentShell.store(shell ? shell : &silentShell);
}

// Blocks the calling thread until the shell releases promptSemaphore. The wait is cut into steps
// of 10 ms so that a quit request ends it even if nobody confirms the message.
void TellUserFromThread(const std::string& text) {
  LinkGlobals& link = TheLink();
  TheShell().PostThreadMessage(text);
  while (!link.promptSemaphore.try_acquire_for(std::chrono::milliseconds(10))) {
    if (link.quitRequested.load()) return;
  }
}

}  // namespace korvex
