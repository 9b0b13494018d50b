#include "cli/terminal_shell.h"

#include <memory>
#include <utility>

#include "base/language.h"
#include "cli/connection.h"
#include "cli/terminal.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

// With --yes nobody is asked to confirm: the prompt's last line ("Then press Ok.") goes.
std::string WithoutConfirmation(const std::string& text) {
  const std::string confirm = "\n" + Text("Thread_3");
  const bool ends = text.size() > confirm.size() &&
                    text.compare(text.size() - confirm.size(), confirm.size(), confirm) == 0;
  return ends ? text.substr(0, text.size() - confirm.size()) : text;
}

}  // namespace

void TerminalShell::PostThreadMessage(const std::string& text) {
  if (TheLink().LinkState() == -1) {
    promptSeen_.store(true);
    if (waitForEnter_) {
      {
        std::lock_guard guard(lock_);
        pendingPrompt_ = text;
      }
      Notify();
      return;
    }
    TellUser(WithoutConfirmation(text));
    ThePrompt().promptSemaphore.release();
    return;
  }
  TellUser(text);
  ThePrompt().promptSemaphore.release();
}

void TerminalShell::ShowMessage(const std::string& text) {
  TellUser(text);
}

void TerminalShell::TellEcuDidNotAnswer(const std::string& text) {
  std::lock_guard guard(lock_);
  noAnswerHint_ = text;
}

std::string TerminalShell::TakeNoAnswerHint() {
  std::lock_guard guard(lock_);
  return std::exchange(noAnswerHint_, std::string());
}

void TerminalShell::ShowIgnitionPrompt() {
  promptSeen_.store(true);
  TellUser(Text("Thread_1"));
}

void TerminalShell::CloseIgnitionPrompt(int data) {
  // The link thread ended before the ECU answered; the main window would disconnect, and so
  // does the main thread here (the link thread must not wait for its own end).
  if (data == 1) {
    disconnectAsked_.store(true);
    Notify();
  }
}

void TerminalShell::MeasurementsDone() {
  {
    std::lock_guard guard(lock_);
    ++measurementCycles_;
  }
  work_.notify_all();
}

void TerminalShell::Notify() {
  {
    std::lock_guard guard(lock_);
    notified_ = true;
  }
  work_.notify_all();
}

void TerminalShell::WaitForWork(Completion* done) {
  std::unique_ptr<Completion::Subscription> whenDone;
  if (done) whenDone = done->OnSet([this] { Notify(); });
  std::unique_lock guard(lock_);
  work_.wait(guard, [&] {
    return notified_ || pendingPrompt_ || disconnectAsked_.load() || Interrupted() ||
           measurementCycles_.load() != cyclesSeen_ || (done && done->IsSet());
  });
  notified_ = false;
  cyclesSeen_ = measurementCycles_.load();
}

void TerminalShell::SetEcuInfoText(const std::string& text) {
  std::lock_guard guard(lock_);
  ecuInfoText_ = text;
}

std::string TerminalShell::EcuInfoText() const {
  std::lock_guard guard(lock_);
  return ecuInfoText_;
}

void TerminalShell::GoOnline() {
  online_.store(true);
}

void TerminalShell::Disconnect(bool waitForLink) {
  online_.store(false);
  DisconnectEcu(waitForLink);
}

bool TerminalShell::ServeMainThread() {
  std::optional<std::string> prompt;
  {
    std::lock_guard guard(lock_);
    // The swap empties the queue, so a prompt is shown once, and the lock is free again before the
    // long wait for Enter.
    prompt.swap(pendingPrompt_);
  }
  if (prompt) {
    TellUser(*prompt);
    if (!WaitForEnter()) return false;
    ThePrompt().promptSemaphore.release();
  }
  if (disconnectAsked_.exchange(false)) {
    online_.store(false);
    DisconnectEcu(false);
  }
  return true;
}

void TerminalShell::ResetForConnect() {
  std::lock_guard guard(lock_);
  pendingPrompt_.reset();
  ecuInfoText_.clear();
  noAnswerHint_.clear();
  online_.store(false);
  promptSeen_.store(false);
  disconnectAsked_.store(false);
}

}  // namespace korvex
