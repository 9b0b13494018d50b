#pragma once
// The CO trim view: entering checks the engine temperature and reads the trim; Start begins
// an adjustment, minus and plus change the trim one step and send it at once, Finish ends it.
// For the models that take the trim as command bytes, Finish also ends the connection and the
// program. Leaving the view leaves the ECU in whatever mode it is.

#include <QFont>
#include <QObject>

#include "jobs/co_trim.h"

class QLabel;
class QPushButton;
class QWidget;

namespace korvex {

class CoTrimView : public QObject {
  Q_OBJECT
 public:
  // `area` is the widget the view's gadgets live on (800 x 540 base units scaled).
  CoTrimView(QWidget* area, float windowFactor);

  void SetLargeFont(const QFont& font);
  void ApplyLanguage();

  // The entry check; when it passes the gadgets are shown with the ECU's trim, minus and plus
  // disabled until Start. False when it failed: the window goes back to the measurement view.
  bool Show();
  void Hide();

  int Value() const { return value_; }
  QPushButton* MinusButton() const { return minus_; }
  QPushButton* PlusButton() const { return plus_; }
  QPushButton* StartButton() const { return start_; }
  QLabel* ValueText() const { return valueText_; }

 signals:
  // The command group has finished: the connection has ended, the program is to end.
  void programEndRequested();

 private:
  int Scaled(int base) const;
  void OnStep(int step);
  void OnStartClicked();
  void SetCoTrim(int value);
  void ShowValue();

  float windowFactor_;
  QPushButton* minus_ = nullptr;
  QLabel* valueText_ = nullptr;
  QPushButton* plus_ = nullptr;
  QPushButton* start_ = nullptr;
  CoTrimGroup group_ = CoTrimGroup::None;
  int value_ = 0;
  bool adjusting_ = false;  // the button reads Finish
};

}  // namespace korvex
