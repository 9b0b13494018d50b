#pragma once
// The main window: menu, status bar, the content area the views share, InfoText, LogoImage
// and the quick panel; the connect and disconnect flow and the routing of the custom events.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/gui/fonts.h"
#include "app/gui/settings_dialog.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace korvex {

class ActuatorView;
class CoTrimView;
class ForegroundWaitInstaller;
class DiagramWindow;
class FaultView;
class GuiShell;
class LogViewer;
class MeasurementView;
class ReportView;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Builds every gadget with the window hidden; positions and sizes are base units times
  // `windowFactor`.
  explicit MainWindow(float windowFactor);
  ~MainWindow() override;

  // Loads the language section `name` into the table, relabels everything and writes the
  // choice into the settings file. Nothing happens when the file cannot be opened.
  void ApplyLanguage(const std::string& name);
  // Relabels from the language table as it is.
  void ApplyLanguage();

  void UpdateMenuStates(bool disconnected);
  // The main switch for a command, as chosen in the menu.
  void RunCommand(int command);
  // A command as a menu event, handled after the current event.
  void PostCommand(int command);

  // Shell operations; on the main thread. Disconnect from a worker goes through the shell.
  void Disconnect(bool waitForLink);
  void GoOnline();
  void Quit();
  void OpenSettings();
  // Start-up's last step: the ECU name of a configured model, else the settings dialog.
  void ShowModelOrAskForIt();
  // A log viewer window of its own for the CSV value log at `path`.
  LogViewer* OpenLogViewer(const QString& path);
  // The File menu's log viewer: asks for a log, then opens it.
  void AskAndOpenLog();
  // The ECU menu's cable check on the port of the settings; tells its verdict.
  void RunCableCheck();
  // The ECU answered nothing: what to check, with the cable check a click away. Shown once a
  // Disconnect under way has ended.
  void OfferCableCheck(const QString& text);

  QAction* Item(Command command) const { return items_[command]; }
  QAction* LogViewerItem() const { return logViewerItem_; }
  QAction* CableCheckItem() const { return cableCheckItem_; }
  QMenu* Title(int index) const { return titles_[index]; }
  QLabel* StatusField(int index) const { return statusFields_[index]; }
  QLabel* InfoText() const { return infoText_; }
  QLabel* LogoImage() const { return logo_; }
  QWidget* QuickPanel() const { return quickPanel_; }
  QPushButton* QuickButton(int index) const { return quickButtons_[index]; }
  QWidget* ContentArea() const { return area_; }
  // The area of a view without widgets of its own yet (actuators, CO trim).
  QWidget* ViewArea(int view) const;
  MeasurementView* Measurements() const { return measurements_; }
  ActuatorView* Actuators() const { return actuators_; }
  CoTrimView* CoTrim() const { return coTrim_; }
  FaultView* Faults() const { return faults_; }
  ReportView* Report() const { return report_; }
  DiagramWindow* Diagram() const { return diagram_; }
  SettingsDialog* SettingsWindow() const { return settings_; }
  QWidget* IgnitionPrompt() const { return ignitionPrompt_; }
  const ShellFonts& Fonts() const { return fonts_; }
  float WindowFactor() const { return windowFactor_; }
  bool ModelMissingAtStart() const { return modelMissingAtStart_; }
  bool RestartRequested() const { return restartRequest_; }
  bool QuitRequested() const { return quitRequest_; }
  bool Online() const { return phase_ == Phase::Online; }

  // Each view's steps when it is left for another and when it is shown.
  void LeaveMeasurements();
  void EnterMeasurements();
  void LeaveActuators();
  void EnterActuators();
  void LeaveCoTrim();
  void EnterCoTrim();
  void LeaveFaults();
  void EnterFaults();
  void LeaveReport();
  void EnterReport();

  // Steps of Disconnect and GoOnline that the shell runs on the main thread.
  void ShowDisconnectedValues();
  void ShowDisconnectedState();
  void EndDisconnect();
  void SetEcuInfoText(const QString& text);

 signals:
  // The event loop is to end (QuitRequest).
  void quitRequested();

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Phase { Disconnected, Connecting, Online };

  void BuildMenu();
  void BuildViews();
  void BuildTestViews();
  void BuildStatusBar();
  void BuildInfoAndLogo();
  void BuildQuickPanel();
  void InstallRegistryHooks();
  int Scaled(int base) const;

  // Commands.
  void ConnectOrDisconnect();
  void Connect();
  // Leaves every other view, then shows `view` (a View id).
  void ShowView(int view);
  void ShowDiagram(bool hidden);
  void RunExternalTool(Command command);

  // Quick panel.
  void OpenQuickPanel();
  void CloseQuickPanel();
  void OnQuickButton(int index);

  // Custom events.
  void ShowIgnitionPrompt();
  void CloseIgnitionPrompt(int ended);
  void ShowThreadMessage(const QString& text);
  // After the main thread's outermost wait: the events that came meanwhile, in their order.
  void PostDeferredEvents();

  // Settings dialog effects.
  void OnModelChosen();
  void OnDebugLoggingChanged();
  void OnDebugChanged();
  void OnSettingsClosed(bool restart);
  void UpdateToolCommands();
  void UpdateCableCheckItem();

  float windowFactor_;
  ShellFonts fonts_;
  std::array<QMenu*, 4> titles_{};
  std::array<QAction*, kCommandCount> items_{};
  QAction* logViewerItem_ = nullptr;   // not a command: it needs no model, port or connection
  QAction* cableCheckItem_ = nullptr;  // not a command: it needs a port, no model, no connection
  QString pendingNoAnswer_;            // OfferCableCheck's text during a Disconnect
  std::array<QLabel*, 3> statusFields_{};
  QWidget* area_ = nullptr;
  MeasurementView* measurements_ = nullptr;  // a child of area_
  ActuatorView* actuators_ = nullptr;        // on its view area
  CoTrimView* coTrim_ = nullptr;             // on its view area
  FaultView* faults_ = nullptr;              // a child of area_
  ReportView* report_ = nullptr;             // a child of area_
  DiagramWindow* diagram_ = nullptr;
  std::array<QWidget*, kCommandCount> viewAreas_{};
  QLabel* infoText_ = nullptr;
  QLabel* logo_ = nullptr;
  QWidget* quickPanel_ = nullptr;
  std::array<QPushButton*, 7> quickButtons_{};
  bool quickHidEcuInfo_ = false;
  QPointer<SettingsDialog> settings_;
  QWidget* ignitionPrompt_ = nullptr;
  QLabel* ignitionText_ = nullptr;
  std::unique_ptr<GuiShell> shell_;
  std::unique_ptr<ForegroundWaitInstaller> foregroundWait_;
  // Events that came while the main thread waited for the ECU or a thread; posted again after.
  std::vector<QEvent*> deferred_;

  Phase phase_ = Phase::Disconnected;
  std::atomic<bool> disconnecting_{false};
  bool measurementShown_ = false;
  bool modelMissingAtStart_ = false;
  bool restartRequest_ = false;
  bool quitRequest_ = false;

  friend class GuiShell;
};

}  // namespace korvex
