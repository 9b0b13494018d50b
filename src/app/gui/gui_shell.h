#pragma once
// The shell the core calls, for the Qt main window: worker threads reach the window only by
// posted events and queued steps; the main thread's own calls go straight to the window.

#include <functional>
#include <string>

#include "base/shell.h"

namespace korvex {

class MainWindow;

class GuiShell final : public Shell {
 public:
  explicit GuiShell(MainWindow& window) : window_(window) {}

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
  bool IsMainThread() const override;
  void TellEcuDidNotAnswer(const std::string& text) override;

 private:
  // Runs `step` on the main thread: at once there, else queued behind what was posted before.
  void OnMain(std::function<void()> step);
  void DisconnectFromWorker(bool waitForLink);

  MainWindow& window_;
};

bool OnMainThread();

}  // namespace korvex
