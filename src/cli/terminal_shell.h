#pragma once
// The shell of korvex-cli: what the main window does for the core, done on the terminal.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/completion.h"
#include "base/shell.h"

namespace korvex {

class TerminalShell final : public Shell {
 public:
  explicit TerminalShell(bool waitForEnter) : waitForEnter_(waitForEnter) {}

  // A message while the link is connecting is the switch-on-ignition prompt: it waits for
  // Enter on the main thread (unless --yes). Every other message is printed and confirmed.
  void PostThreadMessage(const std::string& text) override;
  void ShowIgnitionPrompt() override;
  void CloseIgnitionPrompt(int data) override;
  void MeasurementsDone() override;
  void ReportDone() override {}
  void SetEcuInfoText(const std::string& text) override;
  void GoOnline() override;
  void Disconnect(bool waitForLink) override;
  // Printed; nothing waits for a confirmation on a terminal.
  void ShowMessage(const std::string& text) override;
  // Kept for the failure's message, which comes after the Disconnect's.
  void TellEcuDidNotAnswer(const std::string& text) override;
  // What to check, once; "" when the ECU answered.
  std::string TakeNoAnswerHint();
  bool IsMainThread() const override { return std::this_thread::get_id() == mainThread_; }

  // Main thread: shows a queued ignition prompt and carries out a disconnect that the link
  // thread asked for. False when an interrupt came while waiting for Enter.
  bool ServeMainThread();
  // Main thread: sleeps until there is something to serve, `done` is set (when given), an
  // interrupt has come (the shell is its notifier), or a measurement cycle was announced.
  void WaitForWork(Completion* done = nullptr);
  // Wakes WaitForWork; any thread.
  void Notify();

  void ResetForConnect();
  bool Online() const { return online_.load(); }
  // A prompt (message or window) was shown: the port had been opened.
  bool PromptSeen() const { return promptSeen_.load(); }
  std::string EcuInfoText() const;

  // Cycles the measurement view's completion event has announced so far.
  long MeasurementCycles() const { return measurementCycles_.load(); }

 private:
  const bool waitForEnter_;
  const std::thread::id mainThread_ = std::this_thread::get_id();
  mutable std::mutex lock_;
  std::optional<std::string> pendingPrompt_;
  std::string ecuInfoText_;
  std::string noAnswerHint_;
  std::atomic<bool> online_{false};
  std::atomic<bool> promptSeen_{false};
  std::atomic<bool> disconnectAsked_{false};
  std::atomic<long> measurementCycles_{0};
  long cyclesSeen_ = 0;  // under lock_: announced cycles WaitForWork has woken for
  bool notified_ = false;
  std::condition_variable work_;
};

}  // namespace korvex
