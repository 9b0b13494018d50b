#pragma once
// The fault view: the ECU's current and stored faults in two lists, and the read and clear
// buttons. The driver fills the lists (on the fault worker, so the window keeps reacting while
// it waits for the ECU); the view lays them out and hides what the model cannot do.

#include <QObject>
#include <functional>

#include "jobs/fault_reading.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace korvex {

class FaultView : public QObject {
  Q_OBJECT
 public:
  // `area` is the main window's content widget (800 x 540 base units scaled by windowFactor).
  FaultView(QWidget* area, float windowFactor);
  ~FaultView() override;

  // Empties both lists; the stored half and the clear button only for a model with
  // ClearFaults.
  void Show();
  // Waits for a running read or clear to end, then hides every gadget.
  void Hide();
  void ApplyLanguage();
  // Disconnect disables the buttons, GoOnline enables them.
  void SetOnline(bool online);
  // The quick panel covers the buttons while it is open.
  void SetButtonsVisible(bool visible);
  // A read or clear is running.
  bool Busy() const { return busy_; }

  void Read();
  void Clear();

  QLabel* CurrentLabel() const { return currentLabel_; }
  QListWidget* CurrentList() const { return currentList_; }
  QLabel* StoredLabel() const { return storedLabel_; }
  QListWidget* StoredList() const { return storedList_; }
  QPushButton* ReadButton() const { return readButton_; }
  QPushButton* ClearButton() const { return clearButton_; }
  bool IsShown() const { return shown_; }

 private:
  void Start(FaultAction kind);
  void OnActionDone(int action);
  void WaitForAction();
  void ShowLists();
  void UpdateGadgets();

  float windowFactor_;
  QLabel* currentLabel_ = nullptr;
  QListWidget* currentList_ = nullptr;
  QLabel* storedLabel_ = nullptr;
  QListWidget* storedList_ = nullptr;
  QPushButton* readButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  FaultReading reading_;
  bool shown_ = false;
  bool online_ = false;
  bool busy_ = false;
  int actions_ = 0;  // counts the actions started; a completion names its own
  bool buttonsWanted_ = true;
};

}  // namespace korvex
