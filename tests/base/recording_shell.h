#pragma once
// The shell of the tests: records what the core asks of the window and confirms every message
// at once, as a user pressing Ok would. Installed while it lives; safe from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/shell.h"

namespace korvex::testing {

class RecordingShell final : public Shell {
 public:
  struct PromptEvent {
    bool shown;  // ShowIgnitionPrompt; otherwise CloseIgnitionPrompt(data)
    int data;
    bool operator==(const PromptEvent&) const = default;
  };
  struct DisconnectCall {
    bool waitForLink;
  };
  struct StatusField {
    int field;
    std::string text;
    bool operator==(const StatusField&) const = default;
  };

  RecordingShell() { InstallShell(this); }
  ~RecordingShell() override { InstallShell(nullptr); }
  RecordingShell(const RecordingShell&) = delete;
  RecordingShell& operator=(const RecordingShell&) = delete;

  void PostThreadMessage(const std::string& text) override;
  void ShowIgnitionPrompt() override;
  void CloseIgnitionPrompt(int data) override;
  void MeasurementsDone() override;
  void ReportDone() override;
  void SetEcuInfoText(const std::string& text) override;
  void GoOnline() override;
  void Disconnect(bool waitForLink) override;
  void ShowMessage(const std::string& text) override;
  void SetStatusField(int field, const std::string& text) override;

  // Copies of what was recorded so far, in call order.
  std::vector<std::string> Messages() const;      // from worker threads
  std::vector<std::string> MainMessages() const;  // ShowMessage
  int64_t FirstMessageMs() const;                 // NowMs() of the first thread message, or -1
  std::vector<PromptEvent> PromptEvents() const;
  std::vector<std::string> EcuInfoTexts() const;
  std::vector<DisconnectCall> Disconnects() const;
  std::vector<StatusField> StatusFields() const;
  // Thread messages and main-thread messages together, in the order they came.
  std::vector<std::string> AllMessages() const;
  std::string EcuInfoText() const;  // the last one set, or ""
  int DisconnectCalls() const;
  int GoOnlineCalls() const { return goOnlineCalls_.load(); }
  int MeasurementsDoneCalls() const { return measurementsDone_.load(); }
  int ReportDoneCalls() const { return reportsDone_.load(); }

  // Run after the call was recorded, on the caller's thread. Set them before the core runs.
  std::function<void()> onMeasurementsDone;
  std::function<void()> onGoOnline;
  std::function<void()> onReportDone;
  std::function<void()> onDisconnect;
  std::function<void(const std::string&)> onMessage;  // either kind of message

 private:
  mutable std::mutex lock_;
  std::vector<std::string> messages_;
  std::vector<std::string> mainMessages_;
  std::vector<std::string> allMessages_;
  int64_t firstMessageMs_ = -1;
  std::vector<PromptEvent> promptEvents_;
  std::vector<std::string> ecuInfoTexts_;
  std::vector<DisconnectCall> disconnects_;
  std::vector<StatusField> statusFields_;
  std::atomic<int> goOnlineCalls_{0};
  std::atomic<int> measurementsDone_{0};
  std::atomic<int> reportsDone_{0};
};

}  // namespace korvex::testing
