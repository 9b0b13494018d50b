#pragma once
// The actuator tests view: the tests of the bound model under "Engine off" and "Engine on",
// and one start/stop button that runs the chosen test by its kind. Kinds 0 to 3 run on the
// main thread; kinds 4 and 5 on a worker whose end, and kind 5's result, timers watch.

#include <QFont>
#include <QObject>
#include <QTimer>
#include <functional>

#include "drivers/registry.h"
#include "jobs/actuator_run.h"

class QListWidget;
class QPushButton;
class QWidget;

namespace korvex {

class ActuatorView : public QObject {
  Q_OBJECT
 public:
  // `area` is the widget the view's gadgets live on (800 x 540 base units scaled).
  ActuatorView(QWidget* area, float windowFactor);
  ~ActuatorView() override;

  void SetLargeFont(const QFont& font);
  void ApplyLanguage();
  // The lines of TheActuatorList(), the first test selected.
  void FillList();

  void Show();
  // Leaving the view: a kind-2 or kind-3 test is ended first, so that no output stays driven;
  // a worker is let finish (the window's event loop runs meanwhile, and shows its messages),
  // since the next view talks to the ECU too. Kind 5's result checks wait until the view is back.
  void Hide();

  // GoOnline enables (button back to Start), Disconnect disables.
  void EnableControls(bool enable);
  // Before a Disconnect or the end of the program takes the link away: ends a kind-2 or
  // kind-3 test as the stop button would.
  void EndRunningTest();
  // Disconnect's step: nothing is watched any longer, the controls are disabled and the
  // button reads Start.
  void ShowDisconnected();

  int ButtonState() const { return state_; }
  QListWidget* TestList() const { return list_; }
  QPushButton* StartButton() const { return button_; }

 signals:
  // A kind-5 procedure finished well: the connection has ended, the program is to end.
  void programEndRequested();

 private:
  int Scaled(int base) const;
  bool SelectedLineIsTest() const;
  void OnLineChanged();
  void OnStartClicked();
  void Start(const ActuatorEntry& entry);
  void StartWorker(const ActuatorEntry& entry, QTimer& timer, int state);
  void Stop();
  void OnPolledTick();
  void OnWorkerTick();
  void OnCheckTick();
  void OnWorkerClickBack();
  void EndConnection();
  void SetButton(int state);
  void StopTimers();

  float windowFactor_;
  QListWidget* list_ = nullptr;
  QPushButton* button_ = nullptr;
  QTimer polledTimer_;  // timer 1: kind 2 collects the ECU's report
  QTimer workerTimer_;  // timer 2: kind 4 waits for its worker
  QTimer checkTimer_;   // timer 4: kind 5 checks the result
  QTimer endTimer_;     // kind 1's pause before the connection ends
  ActuatorWorker worker_;
  ActuatorEntry started_;  // the entry started last
  int state_ = kButtonIdle;
  bool shown_ = false;
};

}  // namespace korvex
