/*
 * Keeps the strip chart as a QImage and treats the label in the window as a mere copy of it.
 * AddDiagramCycle scrolls and extends the image, and Redraw hands it to the label only while the
 * window is visible; showEvent catches up when the window opens. previous_ remembers the graphPos
 * at which each slot's line last ended, which joins one cycle's piece to the next. Copying and
 * saving read the image itself, so they work the same while the window is hidden. The buttons stay
 * blank until ApplyLanguage has been called.
 */
#include "views/diagram_window.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <cstdint>

#include "base/language.h"
#include "base/paths.h"
#include "plot/channel_colours.h"
#include "views/window_style.h"

namespace korvex {

namespace {

constexpr int kWindowWidth = 760;
constexpr int kWindowHeight = 500;
// No layout places these widgets, so the numbers have to fit together by hand. The chart spans x
// 180 to 730 and y 30 to 350: the legends end left of it at x 170, and the buttons start below it
// at y 400.
constexpr QRect kChartRect(180, 30, DiagramWindow::kChartWidth, DiagramWindow::kChartHeight);
constexpr int kLegendX = 10, kLegendY = 30, kLegendPitch = 35, kLegendWidth = 160,
              kLegendHeight = 25;

struct ButtonPlace {
  int x;
  const char* key;
};
constexpr ButtonPlace kCopy{200, "View_32"}, kSave{320, "View_33"}, kClear{440, "View_34"};
constexpr int kButtonY = 400, kButtonWidth = 100, kButtonHeight = 40;

constexpr const char* kSaveTitle = "Diagram abspeichern";
constexpr const char* kSaveFilter = "Bild (*.bmp)";

// A graphPos far outside the chart is still drawn as a line leaving it; the clamp only keeps
// the row arithmetic inside int.
int Row(int32_t graphPos) {
  const int64_t pos = std::clamp<int64_t>(graphPos, -1000000, 1000000);
  // Image rows grow downwards, so the value is subtracted: graphPos 50 lands on row 150 and -50 on
  // row 250. The 320 rows of the chart show graphPos 200 down to -119.
  return static_cast<int>(DiagramWindow::kZeroRow - pos);
}

QPushButton* MakeButton(QWidget* parent, const ButtonPlace& place) {
  auto* button = new QPushButton(parent);
  button->setGeometry(place.x, kButtonY, kButtonWidth, kButtonHeight);
  return button;
}

}  // namespace

DiagramWindow::DiagramWindow(float windowFactor, QWidget* owner)
    : QWidget(owner, Qt::Window), chart_(kChartWidth, kChartHeight, QImage::Format_RGB888) {
  static_cast<void>(windowFactor);
  setWindowTitle(kWindowTitle);
  setFixedSize(kWindowWidth, kWindowHeight);
  SetBackground(this, kBackgroundColour);
  chart_.fill(kChartBackground);

  chartLabel_ = new QLabel(this);
  chartLabel_->setGeometry(kChartRect);
  for (int i = 0; i < kValueSlots; ++i) {
    auto* legend = new QLabel(this);
    legend->setGeometry(kLegendX, kLegendY + kLegendPitch * i, kLegendWidth, kLegendHeight);
    legend->setFrameShape(QFrame::Box);
    legend->setAlignment(Qt::AlignCenter);
    SetBackground(legend, Qt::white);
    QPalette palette = legend->palette();
    palette.setColor(QPalette::WindowText, ChannelColour(i));
    legend->setPalette(palette);
    legends_[i] = legend;
  }
  copyButton_ = MakeButton(this, kCopy);
  saveButton_ = MakeButton(this, kSave);
  clearButton_ = MakeButton(this, kClear);
  connect(copyButton_, &QPushButton::clicked, this, &DiagramWindow::CopyChart);
  connect(saveButton_, &QPushButton::clicked, this, &DiagramWindow::SaveChart);
  connect(clearButton_, &QPushButton::clicked, this, &DiagramWindow::ClearChart);
  Redraw();
}

void DiagramWindow::ApplyLanguage() {
  copyButton_->setText(QString::fromStdString(Text(kCopy.key)));
  saveButton_->setText(QString::fromStdString(Text(kSave.key)));
  clearButton_->setText(QString::fromStdString(Text(kClear.key)));
}

void DiagramWindow::ShowDiagram(bool hidden) {
  setVisible(!hidden);
}

QColor DiagramWindow::ChannelColour(int channel) {
  return TraceColour(channel);
}

QString DiagramWindow::LegendText(int channel) const {
  return legends_[channel]->text();
}

void DiagramWindow::AddDiagramCycle(const RowRecords& records, const SlotNames& names) {
  // A deep copy taken before the painter opens, because source and target overlap when the image
  // moves 5 pixels to the left within itself.
  const QImage older = chart_.copy(kStep, 0, kChartWidth - kStep, kChartHeight);
  QPainter painter(&chart_);
  painter.drawImage(0, 0, older);
  const int right = kChartWidth - 1;
  // The new piece runs from column 544 to 549. Column 544 now holds what was column 549 before the
  // scroll, the end of the last piece, so the two pieces meet without a gap.
  const int left = right - kStep;
  painter.fillRect(kChartWidth - kStep, 0, kStep, kChartHeight, QColor(kChartBackground));
  painter.setPen(Qt::black);
  // The freed strip gets its background and zero line before the traces, which therefore lie on
  // top. The short stroke at the right edge marks the cycle; scrolling leaves one such mark every
  // 5 pixels.
  painter.drawLine(kChartWidth - kStep, kZeroRow, kChartWidth, kZeroRow);
  painter.drawLine(right, kZeroRow + 3, right, kZeroRow - 3);
  for (int i = 0; i < kValueSlots; ++i) {
    const int32_t pos = records[i].graphPos;
    // A slot without a value draws nothing and leaves previous_ alone. When values return, the
    // line starts from the last real one and not from zero.
    if (pos == kNoGraphPos) {
      legends_[i]->setText(QString::fromLatin1(kNoValueText));
      continue;
    }
    painter.setPen(ChannelColour(i));
    painter.drawLine(left, Row(previous_[i]), right, Row(pos));
    previous_[i] = pos;
    legends_[i]->setText(names[i]);
  }
  // The painter has to let go of chart_ before Redraw reads the image.
  painter.end();
  Redraw();
}

void DiagramWindow::CopyChart() const {
  QGuiApplication::clipboard()->setImage(chart_);
}

QString DiagramWindow::WithBmpSuffix(const QString& name) {
  // The comparison is case-sensitive: "a.bmp" stays as it is, while "a.BMP" becomes "a.BMP.bmp".
  return name.endsWith(QStringLiteral(".bmp"), Qt::CaseSensitive) ? name
                                                                  : name + QStringLiteral(".bmp");
}

QString DiagramWindow::SaveChartAs(const QString& name) const {
  const QString file = WithBmpSuffix(name);
  // A name that went through WithBmpSuffix is never empty, so an empty result can only mean
  // failure.
  return chart_.save(file, "BMP") ? file : QString();
}

QString DiagramWindow::AskFileName() {
  if (askFileName_) return askFileName_();
  return QFileDialog::getSaveFileName(this, QString::fromLatin1(kSaveTitle),
                                      QString::fromStdString(ThePaths().exeFolder),
                                      QString::fromLatin1(kSaveFilter));
}

void DiagramWindow::SaveChart() {
  const QString name = AskFileName();
  // An empty name means that the dialog was cancelled, which is not a failure and brings no
  // message.
  if (name.isEmpty()) return;
  if (!SaveChartAs(name).isEmpty()) return;
  // The user asked for the file; a chart that silently did not arrive would be lost.
  const QString message =
      QString::fromStdString(Text("View_103")) + QStringLiteral(": ") + WithBmpSuffix(name);
  if (tellUser_) {
    tellUser_(message);
  } else {
    QMessageBox::warning(this, QString::fromLatin1(kWindowTitle), message);
  }
}

void DiagramWindow::ClearChart() {
  // Only the pixels go. previous_ and the legends stay, so the next cycle's lines start at the
  // last values.
  chart_.fill(kChartBackground);
  Redraw();
}

void DiagramWindow::Redraw() {
  // A hidden window still keeps the history; it is shown when the window opens.
  if (isVisible()) chartLabel_->setPixmap(QPixmap::fromImage(chart_));
}

void DiagramWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored. Ignoring them keeps the window where the user moved it and sends visibilityChanged
  // only when the program shows it.
  if (event->spontaneous()) return;
  if (QWidget* owner = parentWidget()) {
    move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  // Redraw skipped the label while the window was hidden, so it still holds an old picture or
  // none.
  chartLabel_->setPixmap(QPixmap::fromImage(chart_));
  emit visibilityChanged(true);
}

void DiagramWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) emit visibilityChanged(false);
}

}  // namespace korvex
