/*
 * Sends messages to whichever shell is installed and makes worker threads wait until the user has
 * confirmed them. A worker posts its text through the current shell, then sleeps on the one
 * process-wide semaphore until it is released or the program quits. The shell pointer is atomic,
 * so it is swapped and read without a lock.
 */
#include "base/shell.h"

#include <atomic>
#include <cassert>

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
  void Disconnect(bool) override {}
};

SilentShell silentShell;
std::atomic<Shell*> currentShell{&silentShell};

}  // namespace

PromptGlobals& ThePrompt() {
  static PromptGlobals prompt;
  return prompt;
}

void PromptSemaphore::release() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
  }
  // Notified after the lock is gone, so the woken thread does not block on a mutex its releaser
  // still holds.
  released_.notify_one();
}

bool PromptSemaphore::try_acquire() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

bool PromptSemaphore::AcquireUnlessQuitting(const std::atomic<int32_t>& quitRequested) {
  std::unique_lock<std::mutex> guard(mutex_);
  released_.wait(guard, [&] { return count_ > 0 || quitRequested.load() != 0; });
  // A count of 0 here means that only the quit ended the wait; a confirmation already given still
  // yields true during a quit.
  if (count_ == 0) return false;
  --count_;
  return true;
}

void PromptSemaphore::WakeAll() {
  // Taken so that a waiter between its test and its sleep does not miss the wake-up.
  { std::lock_guard<std::mutex> guard(mutex_); }
  released_.notify_all();
}

void PromptGlobals::Quit() {
  // Set before the wake-up: a woken waiter tests the flag again and would go back to sleep if it
  // were still 0.
  quitRequested = 1;
  promptSemaphore.WakeAll();
}

void ResetPrompt() {
  PromptGlobals& prompt = ThePrompt();
  prompt.quitRequested = 0;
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
  prompt.promptSemaphore.AcquireUnlessQuitting(prompt.quitRequested);
}

}  // namespace korvex
