// The main window's commands, the connection flow and the custom events.

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>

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
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "link/clock.h"
#include "link/mailbox.h"
#include "views/actuator_view.h"
#include "views/co_trim_view.h"
#include "views/diagram_window.h"
#include "views/fault_view.h"
#include "views/measurement_view.h"
#include "views/report_view.h"
#include "views/window_style.h"

namespace korvex {

namespace {

constexpr int kPlainViews[] = {ViewActuators, ViewCoTrim};
// How long quit lets a last measurement cycle come in.
constexpr int kCycleEndTimeoutMs = 2000;

}  // namespace

void MainWindow::RunCommand(int command) {
  if (quitRequest_ || command < 0 || command >= kCommandCount) return;
  // Posted commands (quick panel, diagram window) must not do what the menu has disabled.
  if (!items_[command]->isEnabled()) return;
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
    case CmdMeasurements:
      ShowMeasurementView();
      break;
    case CmdDiagram:
      ShowDiagram(items_[CmdDiagram]->isChecked());
      break;
    case CmdFaults:
    case CmdActuators:
    case CmdCoTrim:
    case CmdReport:
      ShowOtherView(command);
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
  // A link thread may be waiting for the user to confirm a message; show it meanwhile.
  steps.pumpWhileWaiting = [this] { PumpThreadMessages(); };
  steps.showLinkDown = [this] { statusFields_[1]->setText(TextQ("PStatus_2")); };
  steps.tell = [this](const std::string& text) { TellUser(this, Qs(text)); };
  steps.showDisconnected = [this] { ShowDisconnectedState(); };
  steps.end = [this] { EndDisconnect(); };
  RunDisconnect(waitForLink, steps);
}

void MainWindow::PumpThreadMessages() {
  QCoreApplication::sendPostedEvents(this, EventThreadMessage);
}

void MainWindow::EndDisconnect() {
  disconnecting_ = false;
  PostCommand(CmdMeasurements);
}

void MainWindow::GoOnline() {
  // An identification that ends while the link is being stopped must not bring the window
  // back online.
  const LinkGlobals& link = TheLink();
  if (phase_ != Phase::Connecting || disconnecting_ || link.linkState.load() != 1 ||
      link.stopRequested.load() != 0) {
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
  TheConnectionThreads().WaitForAll(10, kLinkStopTimeoutMs);
  const int64_t deadline = NowMs() + kCycleEndTimeoutMs;
  while ((measurements_->CycleRunning() || faults_->Busy() || report_->Busy()) &&
         NowMs() < deadline) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    SleepMs(3);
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
  switch (static_cast<int>(event->type())) {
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
    default:
      QMainWindow::customEvent(event);
  }
}

void MainWindow::ShowThreadMessage(const QString& text) {
  if (!quitRequest_) TellUser(this, text);
  ThePrompt().promptSemaphore.release();
}

void MainWindow::ShowIgnitionPrompt() {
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
  ignitionText_->setText(TextQ("Thread_1"));
  const QPoint centre = frameGeometry().center();
  ignitionPrompt_->move(centre -
                        QPoint(ignitionPrompt_->width() / 2, ignitionPrompt_->height() / 2));
  ignitionPrompt_->show();
}

void MainWindow::CloseIgnitionPrompt(int ended) {
  const bool shown = ignitionPrompt_ && ignitionPrompt_->isVisible();
  if (shown) ignitionPrompt_->hide();
  // The link ended before the ECU answered. Nothing else ends the connection then, also when
  // the prompt never came up because the port would not open.
  if (ended == 1 && (shown || phase_ == Phase::Connecting)) Disconnect(false);
}

void MainWindow::HideMeasurementView() {
  measurements_->Hide();
  measurementShown_ = false;
  items_[CmdMeasurements]->setChecked(false);
  items_[CmdDiagram]->setEnabled(false);
}

void MainWindow::ShowDiagram(bool hidden) {
  diagram_->ShowDiagram(hidden);
}

void MainWindow::ShowMeasurementView() {
  LeaveTestViews(ViewMeasurements);
  ShowFaultOrReportView(ViewMeasurements);
  for (int view : kPlainViews) {
    viewAreas_[view]->hide();
    items_[view]->setChecked(false);
  }
  ShowDiagram(true);
  measurements_->Show();
  measurementShown_ = true;
  items_[CmdMeasurements]->setChecked(true);
  items_[CmdDiagram]->setEnabled(true);
  if (CurrentView().load() != ViewMeasurements) {
    CurrentView() = ViewMeasurements;
    measurements_->StartMeasurementThread();
  }
}

void MainWindow::ShowOtherView(int view) {
  CurrentView() = view;
  HideMeasurementView();
  LeaveTestViews(view);
  ShowDiagram(true);
  for (int other : kPlainViews) {
    viewAreas_[other]->setVisible(other == view);
    items_[other]->setChecked(other == view);
  }
  ShowFaultOrReportView(view);
  EnterTestView(view);
}

void MainWindow::LeaveTestViews(int next) {
  if (next != ViewActuators) {
    // A worker of the view may be waiting for the user to confirm a message.
    actuators_->Hide([this] { QCoreApplication::sendPostedEvents(this, EventThreadMessage); });
  }
  if (next != ViewCoTrim) coTrim_->Hide();
}

void MainWindow::EnterTestView(int view) {
  if (view == ViewActuators) actuators_->Show();
  if (view == ViewCoTrim && !coTrim_->Show()) {
    items_[CmdCoTrim]->setChecked(false);
    PostCommand(CmdMeasurements);
  }
}

// Hiding either waits for its worker, so that no two of them use the link at once.
void MainWindow::ShowFaultOrReportView(int view) {
  if (view != ViewFaults) faults_->Hide();
  if (view != ViewReport) report_->Hide();
  if (view == ViewFaults) faults_->Show();
  if (view == ViewReport) report_->Show();
  items_[CmdFaults]->setChecked(view == ViewFaults);
  items_[CmdReport]->setChecked(view == ViewReport);
}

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
  UpdateMenuStates(phase_ == Phase::Disconnected);
  settings_->show();
}

void MainWindow::OnModelChosen() {
  const CurrentModel& model = TheCurrentModel();
  measurements_->ClearValues();
  SetEcuInfoText(Qs(EcuName(model)));
  items_[CmdCoTrim]->setEnabled(TheDriverTable().CoTrimControl && TheLink().linkState.load() == 1);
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
  if (settings.maxWindow && settings.windowFactor <= 1.0f) {
    settings.windowFactor = AskWindowSize(this, fonts_.large);
  } else if (!settings.maxWindow) {
    settings.windowFactor = 1.0f;
  }
  if (restart) {
    restartRequest_ = true;
    Quit();
  }
}

}  // namespace korvex
