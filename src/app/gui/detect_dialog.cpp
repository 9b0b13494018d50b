/*
 * Runs the ECU detection on a worker thread and shows its progress line by line in a window-modal
 * dialog. The worker touches no widget: it queues each step to the main thread through OnDialog,
 * and Finish as the last one. While running_ is set, cancelling or closing only asks the detection
 * to stop, and the dialog stays open until Finish arrives.
 */
#include "app/gui/detect_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "app/cable_verdict.h"
#include "app/window_geometry.h"
#include "base/settings.h"
#include "views/window_style.h"

namespace korvex {

namespace {

constexpr int kDialogWidth = 400;
constexpr int kDialogHeight = 260;
// A family's goodbye takes a second or two; far beyond that the link is stuck.
constexpr int kStopWaitMs = 15000;

// Runs `step` on the main thread, unless the dialog has gone by then.
void OnDialog(QPointer<DetectDialog> dialog, std::function<void(DetectDialog&)> step) {
  // The application is the receiver because it outlives the dialog. The pointer is tested on the
  // main thread, where widgets are destroyed, so the dialog cannot vanish between the test and the
  // call.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [dialog, step = std::move(step)] {
        if (dialog) step(*dialog);
      },
      Qt::QueuedConnection);
}

}  // namespace

DetectDialog::DetectDialog(QWidget* parent, float windowFactor, const std::string& port)
    : QDialog(parent) {
  // The dialog deletes itself once closed, so it must be created with new and not be used after
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Korvex ") + TextQ("Detect_1"));
  auto* layout = new QVBoxLayout(this);
  intro_ = new QLabel(TextQ("Detect_8") + QStringLiteral("\n") + TextQ("Settings_3") +
                          QStringLiteral(" ") + Qs(port),
                      this);
  intro_->setWordWrap(true);
  layout->addWidget(intro_);
  lines_ = new QPlainTextEdit(this);
  lines_->setReadOnly(true);
  lines_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  layout->addWidget(lines_, 1);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::rejected, this, &DetectDialog::reject);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  resize(Scaled(kDialogWidth, windowFactor), Scaled(kDialogHeight, windowFactor));

  const QPointer<DetectDialog> self(this);
  // The worker gets its own copies of what it needs, and no `this`. The model entries are copied
  // here on the main thread, so a later change of the settings does not reach the run.
  running_ = worker_.Start([self, detection = detection_, result = result_, port,
                            entries = TheSettings().models] {
    *result = detection->Run(port, entries, [self](const DetectionStep& step) {
      OnDialog(self, [line = Qs(DetectionStepText(step))](DetectDialog& d) { d.AddLine(line); });
    });
    // Queued after every progress line and after the result was stored, so Finish finds both
    // complete.
    OnDialog(self, [](DetectDialog& d) { d.Finish(); });
  });
  if (!running_) AddLine(TextQ("View_103"));
}

// running_ is still set here only when the dialog is destroyed before Finish ran, for example
// along with its parent. The worker's steps are queued and wait for no reply, so blocking the main
// thread here does not hold it up.
DetectDialog::~DetectDialog() {
  if (running_) {
    detection_->Cancel();
    worker_.WaitForEnd(kStopWaitMs);
  }
  worker_.Release();
}

// A family's "..." line gives way to its outcome.
void DetectDialog::AddLine(const QString& line) {
  QStringList shown = lines_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // When the port did not open, Run returns without an outcome step, and the result text replaces
  // the pending line in the same way.
  if (!shown.isEmpty() && shown.back().endsWith(QStringLiteral(" ..."))) shown.removeLast();
  shown << line;
  lines_->setPlainText(shown.join(QLatin1Char('\n')));
}

void DetectDialog::Finish() {
  // Cleared first: from here on reject and closeEvent really close the dialog.
  running_ = false;
  worker_.Release();
  const DetectionResult& result = *result_;
  if (result.verdict == DetectionVerdict::Cancelled) {
    QDialog::reject();
    return;
  }
  AddLine(Qs(DetectionResultText(result)));
  if (result.models.size() > 1) AddLine(TextQ("Detect_15"));
  if (result.cable) {
    if (const std::string latency = LatencyTimerText(*result.cable); !latency.empty()) {
      AddLine(Qs(latency));
    }
  }
  buttons_->setStandardButtons(QDialogButtonBox::Ok);
  emit detected(result);
}

void DetectDialog::Cancel() {
  detection_->Cancel();
  buttons_->setEnabled(false);
}

void DetectDialog::reject() {
  if (running_) {
    Cancel();
    return;
  }
  QDialog::reject();
}

// Ignoring the event keeps the dialog open, and with it the object that Finish needs.
void DetectDialog::closeEvent(QCloseEvent* event) {
  if (running_) {
    Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace korvex
