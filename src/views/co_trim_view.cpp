/*
 * Shows the CO trim value with a minus, a plus and a start/finish button, and passes the clicks on
 * to the driver procedures. Show must succeed first: it sets group_ and value_, which the click
 * handlers use. adjusting_ decides whether the start button begins or finishes an adjustment and
 * which caption it has. When finishing ends the connection, a signal leaves the closing of the
 * program to the owner.
 */
#include "views/co_trim_view.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "base/language.h"
#include "drivers/registry.h"
#include "views/window_style.h"

namespace korvex {

namespace {

struct Box {
  int x, y, width, height;
};
constexpr Box kMinusBox{150, 50, 33, 33};
constexpr Box kValueBox{200, 50, 70, 33};
constexpr Box kPlusBox{290, 50, 33, 33};
// As wide as the row above it: from 150 to 323, where the plus button ends.
constexpr Box kStartBox{150, 100, 173, 33};

}  // namespace

CoTrimView::CoTrimView(QWidget* area, float windowFactor)
    : QObject(area), windowFactor_(windowFactor) {
  const auto place = [this](QWidget* gadget, const Box& b) {
    gadget->setGeometry(Scaled(b.x), Scaled(b.y), Scaled(b.width), Scaled(b.height));
  };
  minus_ = new QPushButton(QStringLiteral("-"), area);
  place(minus_, kMinusBox);
  valueText_ = new QLabel(QStringLiteral("0"), area);
  valueText_->setFrameShape(QFrame::Box);
  valueText_->setAlignment(Qt::AlignCenter);
  SetBackground(valueText_, Qt::white);
  place(valueText_, kValueBox);
  plus_ = new QPushButton(QStringLiteral("+"), area);
  place(plus_, kPlusBox);
  start_ = new QPushButton(area);
  place(start_, kStartBox);

  connect(minus_, &QPushButton::clicked, this, [this] { OnStep(-1); });
  connect(plus_, &QPushButton::clicked, this, [this] { OnStep(+1); });
  connect(start_, &QPushButton::clicked, this, &CoTrimView::OnStartClicked);
  minus_->setEnabled(false);
  plus_->setEnabled(false);
  Hide();
}

int CoTrimView::Scaled(int base) const {
  return static_cast<int>(std::lround(base * windowFactor_));
}

void CoTrimView::SetLargeFont(const QFont& font) {
  minus_->setFont(font);
  valueText_->setFont(font);
  plus_->setFont(font);
}

void CoTrimView::ApplyLanguage() {
  start_->setText(TextQ(adjusting_ ? "View_52" : "View_51"));
}

// False leaves the gadgets hidden, either because the model has no CO trim or because the entry
// check failed. The check talks to the ECU and may show messages, so it runs before anything is
// displayed.
bool CoTrimView::Show() {
  group_ = CoTrimGroupOf(TheCurrentModel().modelIndex, TheDriverTable());
  if (group_ == CoTrimGroup::None) return false;
  const CoTrimEntry entry = CheckCoTrimEntry(TheDriverTable());
  if (!entry.passed) return false;
  value_ = entry.value;
  ShowValue();
  adjusting_ = false;
  ApplyLanguage();
  // The value may be stepped only after the start button has begun an adjustment.
  minus_->setEnabled(false);
  plus_->setEnabled(false);
  // The casts give the list one element type; a label and buttons side by side would not let the
  // compiler deduce it.
  for (QWidget* gadget : {static_cast<QWidget*>(minus_), static_cast<QWidget*>(valueText_),
                          static_cast<QWidget*>(plus_), static_cast<QWidget*>(start_)}) {
    gadget->show();
  }
  return true;
}

void CoTrimView::Hide() {
  minus_->hide();
  valueText_->hide();
  plus_->hide();
  start_->hide();
}

void CoTrimView::ShowValue() {
  valueText_->setText(QString::number(value_));
}

// The label shows the value that was asked for, not one the ECU confirmed, as the result of
// sending is not looked at.
void CoTrimView::SetCoTrim(int value) {
  value_ = value;
  ShowValue();
  SendCoTrim(group_, TheDriverTable(), value);
}

void CoTrimView::OnStep(int step) {
  const int next = CoTrimStep(value_, step);
  // At a limit CoTrimStep returns the value unchanged, so pressing plus at 127 sends nothing.
  if (next != value_) SetCoTrim(next);
}

void CoTrimView::OnStartClicked() {
  const DriverTable& table = TheDriverTable();
  if (!adjusting_) {
    // A refused start changes nothing here, so the next click tries to start again.
    if (!StartCoTrimAdjustment(group_, table)) return;
    minus_->setEnabled(true);
    plus_->setEnabled(true);
    adjusting_ = true;
    ApplyLanguage();
    return;
  }
  switch (FinishCoTrimAdjustment(group_, table, value_)) {
    case CoTrimFinish::Stored:
      adjusting_ = false;
      ApplyLanguage();
      break;
    // adjusting_ stays set, so the value can still be stepped and the next click tries to finish
    // again.
    case CoTrimFinish::NotStopped:
      break;
    case CoTrimFinish::ProgramEnds:
      emit programEndRequested();
      break;
  }
}

}  // namespace korvex
