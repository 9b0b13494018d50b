// The main window's commands, the connection flow and the custom events.

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <memory>
#include <utility>

#include "app/cable_verdict.h"
#include "app/connection.h"
#include "app/external_tools.h"
#include "app/gui/about.h"
#include "app/gui/main_window.h"
#include "app/gui/message_box.h"
#include "app/gui/settings_dialog.h"
#include "app/gui/shell_events.h"
#include "app/gui/tool_runner.h"
#include "app/gui/window_size_dialog.h"
#include "app/window_geometry.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/shell.h"
#include "base/worker_thread.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "link/link_connection.h"
#include "views/actuator_view.h"
#include "views/co_trim_view.h"
#include "views/diagram_window.h"
#include "views/fault_view.h"
#include "views/measurement_view.h"
#include "views/report_view.h"
#include "views/window_style.h"

namespace korvex {

namespace {

// How long quit lets a last measurement cycle come in.
constexpr int kCycleEndTimeoutMs = 2000;

// The views, in the order they are left when another is chosen. Leaving one waits for its
// worker, so that no two of them use the link at once; every view is left before the chosen
// one shows.
struct ViewRow {
  View view;
  void (MainWindow::*leave)();
  void (MainWindow::*enter)();
};
constexpr ViewRow kViews[] = {
    {ViewMeasurements, &MainWindow::LeaveMeasurements, &MainWindow::EnterMeasurements},
    {ViewActuators, &MainWindow::LeaveActuators, &MainWindow::EnterActuators},
    {ViewCoTrim, &MainWindow::LeaveCoTrim, &MainWindow::EnterCoTrim},
    {ViewFaults, &MainWindow::LeaveFaults, &MainWindow::EnterFaults},
    {ViewReport, &MainWindow::LeaveReport, &MainWindow::EnterReport},
};

bool IsViewCommand(int command) {
  for (const ViewRow& row : kViews) {
    if (row.view == command) return true;
  }
  return false;
}

}  // namespace

void MainWindow::RunCommand(int command) {
  if (quitRequest_ || command < 0 || command >= kCommandCount) return;
  // Posted commands (quick panel, diagram window) must not do what the menu has disabled.
  if (!items_[command]->isEnabled()) return;
  if (IsViewCommand(command)) {
    ShowView(command);
    return;
  }
  switch (command) {
    case CmdConnect:
      ConnectOrDisconnect();
      break;
    case CmdSettings:
      OpenSettings();
      break;
    case CmdQuit:
      Quit();
      break;
    case CmdDiagram:
      ShowDiagram(items_[CmdDiagram]->isChecked());
      break;
    case CmdEcuRead:
    case CmdEcuWrite:
    case CmdEeprom:
      RunExternalTool(static_cast<Command>(command));
      break;
    case CmdAbout:
      ShowAbout(this);
      break;
    default:
      break;
  }
}

// The phase decides, not the item's text: two languages (or none) may give connect and
// disconnect the same text.
void MainWindow::ConnectOrDisconnect() {
  // Connecting counts as connected here, so an attempt still under way is ended rather than
  // started a second time.
  if (phase_ == Phase::Disconnected) {
    Connect();
  } else {
    // A link that ended by itself still leaves the window online until it is disconnected.
    Disconnect(TheConnectionThreads().LinkRunning());
  }
}

void MainWindow::Connect() {
  items_[CmdConnect]->setEnabled(false);
  items_[CmdSettings]->setEnabled(false);
  // Must be set before UpdateToolCommands, which reads the phase, and before the link starts,
  // because GoOnline refuses any phase other than Connecting.
  phase_ = Phase::Connecting;
  UpdateToolCommands();
  if (!StartConnection(TheSettings(), ThePaths(), TheDriverTable(), TheConnectionThreads())) {
    // Without a link thread nothing would ever end the connecting state.
    ShowDisconnectedState();
    TellUser(this, TextQ("View_103"));
  }
}

void MainWindow::ShowDisconnectedValues() {
  faults_->SetOnline(false);
  measurements_->ShowNoValues();
  actuators_->ShowDisconnected();
}

// Puts the labels, the phase and the menu back to the state without a link. UpdateMenuStates comes
// last and may override the settings item enabled above it.
void MainWindow::ShowDisconnectedState() {
  statusFields_[1]->setText(TextQ("PStatus_2"));
  items_[CmdConnect]->setText(TextQ("Menu_11a"));
  items_[CmdSettings]->setEnabled(true);
  phase_ = Phase::Disconnected;
  UpdateMenuStates(true);
}

void MainWindow::Disconnect(bool waitForLink) {
  // While the link is still there: an output left driven would stay on.
  actuators_->EndRunningTest();
  DisconnectSteps steps;
  steps.begin = [this] { return !disconnecting_.exchange(true); };
  steps.showNoValues = [this] { ShowDisconnectedValues(); };
  steps.showLinkDown = [this] { statusFields_[1]->setText(TextQ("PStatus_2")); };
  steps.tell = [this](const std::string& text) { TellUser(this, Qs(text)); };
  steps.showDisconnected = [this] { ShowDisconnectedState(); };
  steps.end = [this] { EndDisconnect(); };
  RunDisconnect(waitForLink, steps);
}

void MainWindow::EndDisconnect() {
  disconnecting_ = false;
  PostCommand(CmdMeasurements);
  if (!pendingNoAnswer_.isEmpty()) {
    QMetaObject::invokeMethod(
        this, [this, text = std::exchange(pendingNoAnswer_, QString())] { OfferCableCheck(text); },
        Qt::QueuedConnection);
  }
}

void MainWindow::RunCableCheck() {
  const std::string port = TheSettings().port;
  if (port.empty() || phase_ != Phase::Disconnected) return;
  cableCheckItem_->setEnabled(false);
  // It takes up to a second; the window keeps answering meanwhile.
  auto check = std::make_shared<CableCheck>();
  WorkerThread worker("korvex-cable");
  if (worker.Start([check, port] { *check = korvex::RunCableCheck(port); })) {
    Await(*worker.Ended());
  }
  worker.Release();
  UpdateCableCheckItem();
  QString text = Qs(CableVerdictText(*check));
  if (const std::string latency = LatencyTimerText(*check); !latency.empty()) {
    text += QStringLiteral("\n") + Qs(latency);
  }
  TellUser(this, text);
}

void MainWindow::OfferCableCheck(const QString& text) {
  if (disconnecting_) {
    pendingNoAnswer_ = text;
    return;
  }
  // A new connection has begun meanwhile: the hint is about one that is over.
  if (phase_ != Phase::Disconnected) return;
  if (TellUserWithAction(this, text, TextQ("Menu_44"))) RunCableCheck();
}

void MainWindow::GoOnline() {
  // An identification that ends while the link is being stopped must not bring the window
  // back online.
  const LinkConnection& link = TheLink();
  if (phase_ != Phase::Connecting || disconnecting_ || link.LinkState() != 1 ||
      link.StopRequested()) {
    return;
  }
  statusFields_[1]->setText(TextQ("PStatus_1"));
  items_[CmdConnect]->setText(TextQ("Menu_11b"));
  phase_ = Phase::Online;
  if (CurrentView().load() == ViewMeasurements) measurements_->StartMeasurementThread();
  actuators_->EnableControls(true);
  faults_->SetOnline(true);
  UpdateMenuStates(false);
}

void MainWindow::Quit() {
  if (quitRequest_) return;
  actuators_->EndRunningTest();
  quitRequest_ = true;
  RequestQuit();
  TheConnectionThreads().WaitForAll(kLinkStopTimeoutMs);
  // A last measurement cycle, fault read or report comes in by its event.
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(kCycleEndTimeoutMs);
  while ((measurements_->CycleRunning() || faults_->Busy() || report_->Busy()) &&
         limit.isActive()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  }
  if (ignitionPrompt_) ignitionPrompt_->hide();
  diagram_->hide();
  emit quitRequested();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Quit();
  event->accept();
}

void MainWindow::customEvent(QEvent* event) {
  const auto* shellEvent = static_cast<const ShellEvent*>(event);
  const int type = static_cast<int>(event->type());
  // A thread's message is shown even while the main thread waits: the thread may be what it
  // waits for. Everything else comes after the wait, in its order.
  if (InForegroundWait() && type != EventThreadMessage && type >= QEvent::User &&
      type <= EventRunStep) {
    deferred_.push_back(shellEvent->Copy());
    return;
  }
  switch (type) {
    case EventShowIgnitionPrompt:
      ShowIgnitionPrompt();
      break;
    case EventCloseIgnitionPrompt:
      CloseIgnitionPrompt(shellEvent->Data());
      break;
    case EventThreadMessage:
      ShowThreadMessage(shellEvent->Text());
      break;
    case EventMeasurementsDone:
      measurements_->OnMeasurementsDone();
      break;
    case EventReportDone:
      report_->OnReportDone();
      break;
    case EventMenuCommand:
      RunCommand(shellEvent->Data());
      break;
    case EventRunStep:
      if (shellEvent->Step()) shellEvent->Step()();
      break;
    default:
      QMainWindow::customEvent(event);
  }
}

void MainWindow::PostDeferredEvents() {
  for (QEvent* event : std::exchange(deferred_, {})) QCoreApplication::postEvent(this, event);
}

void MainWindow::ShowThreadMessage(const QString& text) {
  if (!quitRequest_) TellUser(this, text);
  // The worker that posted the message waits on this semaphore. It is released even when no box
  // was shown, or the worker would hang during quit.
  ThePrompt().promptSemaphore.release();
}

void MainWindow::ShowIgnitionPrompt() {
  // The prompt is built at its first use and then kept, so later calls only set the text, position
  // it and show it.
  if (!ignitionPrompt_) {
    ignitionPrompt_ = new QWidget(
        this, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ignitionPrompt_->setWindowTitle(QString::fromLatin1(kWindowTitle));
    ignitionPrompt_->setFixedSize(Scaled(200), Scaled(100));
    SetBackground(ignitionPrompt_, palette().color(QPalette::Button));
    ignitionText_ = new QLabel(ignitionPrompt_);
    ignitionText_->setGeometry(Scaled(10), Scaled(40), Scaled(180), Scaled(20));
    ignitionText_->setAlignment(Qt::AlignCenter);
  }
  // Set at every showing, so a language chosen in the meantime takes effect.
  ignitionText_->setText(TextQ("Thread_1"));
  const QPoint centre = frameGeometry().center();
  // Centres the prompt on the window: one of 200 by 100 pixels gets its corner 100 to the left of
  // the middle and 50 above it.
  ignitionPrompt_->move(centre -
                        QPoint(ignitionPrompt_->width() / 2, ignitionPrompt_->height() / 2));
  ignitionPrompt_->show();
}

void MainWindow::CloseIgnitionPrompt(int ended) {
  // Has to be read before hide(), because the decision below needs to know whether the prompt was
  // up.
  const bool shown = ignitionPrompt_ && ignitionPrompt_->isVisible();
  if (shown) ignitionPrompt_->hide();
  // The link ended before the ECU answered. Nothing else ends the connection then, also when
  // the prompt never came up because the port would not open.
  if (ended == 1 && (shown || phase_ == Phase::Connecting)) Disconnect(false);
}

void MainWindow::ShowDiagram(bool hidden) {
  diagram_->ShowDiagram(hidden);
}

void MainWindow::ShowView(int view) {
  // A running measurement cycle stops as soon as it sees another view chosen.
  if (view != ViewMeasurements) CurrentView() = view;
  for (const ViewRow& row : kViews) {
    if (row.view != view) (this->*row.leave)();
  }
  ShowDiagram(true);
  for (const ViewRow& row : kViews) {
    if (row.view == view) (this->*row.enter)();
  }
}

void MainWindow::LeaveMeasurements() {
  measurements_->Hide();
  measurementShown_ = false;
  items_[CmdMeasurements]->setChecked(false);
  items_[CmdDiagram]->setEnabled(false);
}

void MainWindow::EnterMeasurements() {
  measurements_->Show();
  measurementShown_ = true;
  items_[CmdMeasurements]->setChecked(true);
  items_[CmdDiagram]->setEnabled(true);
  if (CurrentView().load() != ViewMeasurements) {
    CurrentView() = ViewMeasurements;
    measurements_->StartMeasurementThread();
  }
}

void MainWindow::LeaveActuators() {
  // A worker of the view may be waiting for the user to confirm a message.
  actuators_->Hide();
  viewAreas_[ViewActuators]->hide();
  items_[CmdActuators]->setChecked(false);
}

void MainWindow::EnterActuators() {
  viewAreas_[ViewActuators]->show();
  items_[CmdActuators]->setChecked(true);
  actuators_->Show();
}

void MainWindow::LeaveCoTrim() {
  coTrim_->Hide();
  viewAreas_[ViewCoTrim]->hide();
  items_[CmdCoTrim]->setChecked(false);
}

void MainWindow::EnterCoTrim() {
  viewAreas_[ViewCoTrim]->show();
  items_[CmdCoTrim]->setChecked(true);
  if (!coTrim_->Show()) {
    items_[CmdCoTrim]->setChecked(false);
    PostCommand(CmdMeasurements);
  }
}

void MainWindow::LeaveFaults() {
  faults_->Hide();
  items_[CmdFaults]->setChecked(false);
}

void MainWindow::EnterFaults() {
  faults_->Show();
  items_[CmdFaults]->setChecked(true);
}

void MainWindow::LeaveReport() {
  report_->Hide();
  items_[CmdReport]->setChecked(false);
}

void MainWindow::EnterReport() {
  report_->Show();
  items_[CmdReport]->setChecked(true);
}

// RunCommand gets here only with the item enabled, which UpdateToolCommands ties to a disconnected
// window and a port that is set. A tool that is not found is reported by name before the window is
// hidden.
void MainWindow::RunExternalTool(Command command) {
  const std::string stem = ToolStem(TheCurrentModel().modelIndex, command);
  const std::string tool = FindTool(ThePaths().exeFolder, stem);
  if (tool.empty()) {
    TellUserTitled(this, QStringLiteral("Info"), Qs(stem + " not found"));
    return;
  }
  // The tool and this program must never use the port at the same time.
  setEnabled(false);
  hide();
  RunToolAndWait(tool, ToolArguments(TheSettings().port), ThePaths().exeFolder);
  show();
  setEnabled(true);
}

// Keeps to one dialog: a second call brings the open one to the front. settings_ is a QPointer and
// becomes null by itself if the dialog is deleted.
void MainWindow::OpenSettings() {
  if (settings_) {
    settings_->raise();
    settings_->activateWindow();
    return;
  }
  settings_ = new SettingsDialog(this, windowFactor_);
  connect(settings_, &SettingsDialog::languageChosen, this,
          [this](const QString& name) { ApplyLanguage(name.toStdString()); });
  connect(settings_, &SettingsDialog::modelChosen, this, &MainWindow::OnModelChosen);
  connect(settings_, &SettingsDialog::debugLoggingChanged, this,
          &MainWindow::OnDebugLoggingChanged);
  connect(settings_, &SettingsDialog::debugChanged, this, &MainWindow::OnDebugChanged);
  connect(settings_, &SettingsDialog::closedByUser, this, &MainWindow::OnSettingsClosed);
  settings_->ApplyLanguage();
  // Called after settings_ is set, because UpdateMenuStates keeps the connect item disabled while
  // a dialog exists.
  UpdateMenuStates(phase_ == Phase::Disconnected);
  settings_->show();
}

void MainWindow::OnModelChosen() {
  const CurrentModel& model = TheCurrentModel();
  measurements_->ClearValues();
  SetEcuInfoText(Qs(EcuName(model)));
  items_[CmdCoTrim]->setEnabled(TheDriverTable().CoTrimControl && TheLink().LinkState() == 1);
  statusFields_[0]->setText(Qs(model.modelKey));
}

void MainWindow::OnDebugLoggingChanged() {
  const Settings& settings = TheSettings();
  statusFields_[2]->setText(settings.logging ? Qs(DebugLogDisplayName(settings, ThePaths()))
                                             : QString());
}

void MainWindow::OnDebugChanged() {
  if (CurrentView().load() == ViewMeasurements) measurements_->Show();
}

void MainWindow::OnSettingsClosed(bool restart) {
  // Cleared before UpdateMenuStates runs below, which would otherwise leave the connect item
  // disabled.
  settings_ = nullptr;
  const CurrentModel& model = TheCurrentModel();
  statusFields_[0]->setText(Qs(model.modelKey));
  if (!model.modelCode.empty()) {
    RebuildLists(true);
    if (CurrentView().load() == ViewMeasurements) measurements_->Show();
    modelMissingAtStart_ = false;
    SetEcuInfoText(Qs(EcuName(model)));
  }
  UpdateMenuStates(true);

  Settings& settings = TheSettings();
  // The size is asked for only when none above 1 is stored: with maxWindow on, a factor of 1.0
  // leads to the question and 1.5 is kept. Without maxWindow the factor goes back to 1. The open
  // window keeps its own windowFactor_ in every case.
  if (settings.maxWindow && settings.windowFactor <= 1.0f) {
    settings.windowFactor = AskWindowSize(this, fonts_.large);
  } else if (!settings.maxWindow) {
    settings.windowFactor = 1.0f;
  }
  if (restart) {
    // Set before Quit, which emits quitRequested, so whoever handles that signal can already read
    // RestartRequested.
    restartRequest_ = true;
    Quit();
  }
}

}  // namespace korvex
