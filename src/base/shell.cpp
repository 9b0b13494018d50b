/*
 * Keeps one process-wide shell pointer and the prompt state shared by a waiting worker and the
 * thread that answers it. A worker posts its text through the current shell, then waits for one
 * release of the semaphore or for the quit flag.
 */
#include "base/shell.h"

#include <atomic>
#include <cassert>
#include <chrono>

namespace korvex {

namespace {

// Until a window or terminal is there, messages are confirmed at once.
class SilentShell final : public Shell {
 public:
  void PostThreadMessage(const std::string&) override { ThePrompt().promptSemaphore.release(); }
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

PromptGlobals& ThePrompt() {
  static PromptGlobals prompt;
  return prompt;
}

void ResetPrompt() {
  PromptGlobals& prompt = ThePrompt();
  prompt.quitRequested = 0;
  // Takes every leftover release, since one of them would confirm the next message before the user
  // had seen it.
  while (prompt.promptSemaphore.try_acquire()) {
  }
}

Shell& TheShell() {
  return *currentShell.load();
}

void InstallShell(Shell* shell) {
  currentShell.store(shell ? shell : &silentShell);
}

void TellUserFromThread(const std::string& text) {
  Shell& shell = TheShell();
  assert(!shell.IsMainThread() && "a thread-only call on the main thread");
  if (shell.IsMainThread()) {
    shell.ShowMessage(text);
    return;
  }
  PromptGlobals& prompt = ThePrompt();
  shell.PostThreadMessage(text);
  // Waiting in 10 ms slices lets the loop notice quitRequested even when no release ever comes.
  while (!prompt.promptSemaphore.try_acquire_for(std::chrono::milliseconds(10))) {
    if (prompt.quitRequested.load()) return;
  }
}

}  // namespace korvex
