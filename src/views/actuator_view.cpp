/*
 * Runs actuator tests from a list with a single button whose meaning depends on state_. A click
 * goes to Start when idle and to Stop otherwise; Start branches on the entry's kind and either
 * finishes at once or leaves a timer or a running state behind. The timer slots then collect the
 * outcome and, unless the connection is to end, give the controls back through EnableControls.
 * Message boxes and foreground waits let the event loop run, so slots stop their timer before
 * showing a message and put off link traffic while InForegroundWait is true.
 */
#include "views/actuator_view.h"

#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <cmath>

#include "base/completion.h"
#include "base/language.h"
#include "base/shell.h"
#include "views/window_style.h"

namespace korvex {

namespace {

struct Box {
  int x, y, width, height;
};
constexpr Box kListBox{35, 35, 460, 280};
constexpr Box kButtonBox{535, 35, 110, 280};
// A worker that does not end while the view is left is not waited for longer than this.
constexpr int kLeaveWaitMs = 30000;

void Tell(const std::string& text) {
  TheShell().ShowMessage(text);
}

// A driver without a StopTest entry counts as stopped and yields 1.
int StopTest() {
  const DriverTable& table = TheDriverTable();
  return table.StopTest ? table.StopTest() : 1;
}

}  // namespace

ActuatorView::ActuatorView(QWidget* area, float windowFactor)
    : QObject(area), windowFactor_(windowFactor) {
  const auto place = [this](QWidget* gadget, const Box& b) {
    gadget->setGeometry(Scaled(b.x), Scaled(b.y), Scaled(b.width), Scaled(b.height));
  };
  list_ = new QListWidget(area);
  place(list_, kListBox);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { OnLineChanged(); });
  button_ = new QPushButton(area);
  place(button_, kButtonBox);
  connect(button_, &QPushButton::clicked, this, &ActuatorView::OnStartClicked);

  polledTimer_.setInterval(kPolledTickMs);
  workerTimer_.setInterval(kWorkerTickMs);
  checkTimer_.setInterval(kCheckTickMs);
  endTimer_.setInterval(kEndConnectionDelayMs);
  endTimer_.setSingleShot(true);
  endTimer_.setTimerType(Qt::PreciseTimer);  // a coarse one may end the pause early
  connect(&polledTimer_, &QTimer::timeout, this, &ActuatorView::OnPolledTick);
  connect(&workerTimer_, &QTimer::timeout, this, &ActuatorView::OnWorkerTick);
  connect(&checkTimer_, &QTimer::timeout, this, &ActuatorView::OnCheckTick);
  connect(&endTimer_, &QTimer::timeout, this, &ActuatorView::EndConnection);

  // The view starts hidden and disabled; Show only makes it visible, and EnableControls is what
  // allows a test.
  list_->setEnabled(false);
  button_->setEnabled(false);
  list_->hide();
  button_->hide();
}

ActuatorView::~ActuatorView() {
  StopTimers();
}

int ActuatorView::Scaled(int base) const {
  // Rounds to the nearest pixel, halves away from zero: 35 at a factor of 1.5 is 52.5 and becomes
  // 53.
  return static_cast<int>(std::lround(base * windowFactor_));
}

void ActuatorView::SetLargeFont(const QFont& font) {
  list_->setFont(font);
  button_->setFont(font);
}

void ActuatorView::ApplyLanguage() {
  // Only the two kinds that the button itself can stop show the stop text; while a worker runs the
  // button is disabled and keeps the start text.
  const bool stopping = state_ == kButtonOnOffRuns || state_ == kButtonPolledRuns;
  button_->setText(TextQ(stopping ? "View_101" : "View_100"));
}

void ActuatorView::FillList() {
  // With signals blocked, OnLineChanged does not run for the half-built list, so the button is
  // brought up to date by hand at the end.
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (const ActuatorLine& line : ActuatorLines(TheActuatorList())) {
    auto* item = new QListWidgetItem(Qs(line.text), list_);
    item->setData(Qt::UserRole, line.itemData);
  }
  // Row 0 is a heading, so row 1 is the first test.
  list_->setCurrentRow(1);
  if (list_->isEnabled()) button_->setEnabled(SelectedLineIsTest());
}

void ActuatorView::Show() {
  shown_ = true;
  list_->show();
  button_->show();
}

void ActuatorView::Hide() {
  // The order matters: the running output is switched off first, then the worker is waited for.
  // shown_ is cleared only afterwards, and from then on OnCheckTick leaves the link alone.
  EndRunningTest();
  if (worker_.Running()) worker_.WaitForEnd(kLeaveWaitMs);
  shown_ = false;
  list_->hide();
  button_->hide();
}

bool ActuatorView::SelectedLineIsTest() const {
  const QListWidgetItem* item = list_->currentItem();
  return item && item->data(Qt::UserRole).toInt() != kHeadingLine;
}

void ActuatorView::EnableControls(bool enable) {
  list_->setEnabled(enable);
  // A heading chosen before stays without a start.
  button_->setEnabled(enable && SelectedLineIsTest());
  // Disabling leaves state_ as it is; a caller that also wants the button back at Start, like
  // ShowDisconnected, has to call SetButton itself.
  if (enable) SetButton(kButtonIdle);
}

void ActuatorView::SetButton(int state) {
  state_ = state;
  ApplyLanguage();
}

void ActuatorView::OnLineChanged() {
  if (list_->isEnabled()) button_->setEnabled(SelectedLineIsTest());
}

void ActuatorView::OnStartClicked() {
  if (state_ != kButtonIdle) {
    Stop();
    return;
  }
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const ActuatorEntry* entry =
      FindActuatorEntry(TheActuatorList(), item->data(Qt::UserRole).toInt());
  if (entry && entry->procedure) Start(*entry);
}

void ActuatorView::Start(const ActuatorEntry& entry) {
  // Kept as a copy because Stop needs the kind and procedure of the running test later, whatever
  // the list has selected by then.
  started_ = entry;
  ActuatorTask& task = TheActuatorTask();
  switch (entry.kind) {
    case kActuatorOnce:
      // A procedure reports success with a value above 0. The test is over when the call returns,
      // so state_ stays idle and no controls change.
      if (entry.procedure(1, task) <= 0) Tell(Text("View_103"));
      break;
    case kActuatorOnceThenEnd:
      if (entry.procedure(1, task) <= 0) {
        Tell(Text("View_103"));
        break;
      }
      // Nothing else may start while the connection is about to end.
      list_->setEnabled(false);
      button_->setEnabled(false);
      // Leaves the ECU a pause before EndConnection disconnects. The controls stay disabled
      // meanwhile.
      endTimer_.start();
      break;
    case kActuatorPolled:
      list_->setEnabled(false);
      if (entry.procedure(1, task) > 0) {
        // The timer starts only after the procedure succeeded. The button stays enabled, since it
        // is now the way to stop the test.
        polledTimer_.start();
        SetButton(kButtonPolledRuns);
      } else {
        Tell(Text("View_103"));
        EnableControls(true);
      }
      break;
    case kActuatorOnOff:
      list_->setEnabled(false);
      // The argument 1 switches the output on; Stop calls the same procedure with 0.
      entry.procedure(1, task);
      SetButton(kButtonOnOffRuns);
      break;
    case kActuatorWorker:
      StartWorker(entry, workerTimer_, kButtonWorkerRuns);
      break;
    case kActuatorWorkerChecked:
      StartWorker(entry, checkTimer_, kButtonCheckedRuns);
      break;
    default:
      break;
  }
}

// Shared by both worker kinds, which differ only in the timer that watches them and the state they
// set. The controls are locked before the worker starts, and given back at once when it cannot
// start.
void ActuatorView::StartWorker(const ActuatorEntry& entry, QTimer& timer, int state) {
  list_->setEnabled(false);
  button_->setEnabled(false);
  if (!worker_.Start(entry, TheActuatorTask())) {
    Tell(Text("View_103"));
    EnableControls(true);
    return;
  }
  timer.start();
  state_ = state;
}

void ActuatorView::Stop() {
  switch (started_.kind) {
    case kActuatorPolled:
      polledTimer_.stop();
      StopTest();
      StopTest();
      break;
    case kActuatorOnOff:
      // Uses the copy in started_, so the output switched off is the one that was switched on.
      started_.procedure(0, TheActuatorTask());
      break;
    default:
      break;
  }
  EnableControls(true);
}

// Worker tests are left alone here: Stop has no way to end them and would only give the controls
// back too early.
void ActuatorView::EndRunningTest() {
  if (state_ == kButtonPolledRuns || state_ == kButtonOnOffRuns) Stop();
}

void ActuatorView::StopTimers() {
  polledTimer_.stop();
  workerTimer_.stop();
  checkTimer_.stop();
  endTimer_.stop();
}

void ActuatorView::ShowDisconnected() {
  StopTimers();
  EnableControls(false);
  SetButton(kButtonIdle);
}

void ActuatorView::OnPolledTick() {
  // The window waits for an answer of its own: this tick's exchange would be a second one.
  if (InForegroundWait()) return;
  const DriverTable& table = TheDriverTable();
  // A driver without SendCommand yields -1, which is classified like any other result.
  const int result = table.SendCommand ? table.SendCommand(-3) : -1;
  const PolledOutcome outcome = ClassifyPolledByte(result);
  // The timer keeps running, so the next tick asks again.
  if (outcome == PolledOutcome::NoNews) return;
  // Stopped before the message: the box runs its own event loop, where ticks would go on.
  polledTimer_.stop();
  // A plain Ended gets no message; the other outcomes report success or failure.
  if (outcome != PolledOutcome::Ended) {
    const bool well = outcome == PolledOutcome::EndedWell;
    Tell(Text("Menu_24") + ": " + Text(well ? "View_102" : "View_103"));
  }
  StopTest();
  EnableControls(true);
}

void ActuatorView::OnWorkerTick() {
  // The timer is still running here, so a tick that comes too early simply leaves the work to the
  // next one.
  if (worker_.Running() || InForegroundWait()) return;
  workerTimer_.stop();
  // Copied before the box opens, since the task is shared and the box lets other events run.
  const std::string message = TheActuatorTask().message;
  if (!message.empty()) Tell(message);
  // Queued, so the controls come back from the event loop after this slot has returned.
  QMetaObject::invokeMethod(this, &ActuatorView::OnWorkerClickBack, Qt::QueuedConnection);
}

void ActuatorView::OnWorkerClickBack() {
  // The click that gives the controls back; it never starts anything.
  if (state_ == kButtonWorkerRuns) EnableControls(true);
}

void ActuatorView::OnCheckTick() {
  // Away from the view another one may be using the link, and so may the window's own wait.
  if (worker_.Running() || !shown_ || InForegroundWait()) return;
  ActuatorTask& task = TheActuatorTask();
  const DriverTable& table = TheDriverTable();
  if (table.CheckTestResult && table.CheckTestResult(task) > 0) {
    // Stopped before the boxes and the disconnect, or further ticks would check the result again
    // meanwhile. The signal comes last, when the link is down and both messages have been seen.
    checkTimer_.stop();
    EnableControls(true);
    Tell(Text("View_52"));
    TheShell().Disconnect(true);
    Tell(Text("View_57"));
    emit programEndRequested();
    return;
  }
  // False means that retries are left and the next tick checks again. Once they are used up, the
  // task's message is shown and the controls return, with the connection kept.
  if (!CountDownRetries(task)) return;
  checkTimer_.stop();
  Tell(task.message);
  EnableControls(true);
}

void ActuatorView::EndConnection() {
  // Not inside another of the window's waits: a little later.
  if (InForegroundWait()) {
    // With this view as context, Qt drops the delayed call if the view is destroyed first.
    QTimer::singleShot(kPolledTickMs, this, &ActuatorView::EndConnection);
    return;
  }
  TheShell().Disconnect(true);
}

}  // namespace korvex
