#pragma once
// The measurement view, the program's home view: eight slots with a selector, the value in
// large type, the raw value in debug mode and a bar; the status area, the ECU information box
// and the donation button. While online the cycles run back to back: each finished cycle is
// shown, fed to the diagram and the CSV log, and the next one starts.

#include <QFont>
#include <QObject>
#include <QString>
#include <array>

#include "drivers/measurement.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace korvex {

class DiagramWindow;

class MeasurementView : public QObject {
  Q_OBJECT
 public:
  // `area` is the main window's content widget (800 x 540 base units scaled by windowFactor).
  MeasurementView(QWidget* area, float windowFactor);
  ~MeasurementView() override;

  void Show();
  // Waits for a running cycle to end and discards it, then hides every gadget.
  void Hide();
  void ApplyLanguage();
  // Fills the selectors from TheValueSelectors(); selected slots show "----".
  void RefillSelectors();
  // Starts a cycle if the link is up and none is pending.
  bool StartMeasurementThread();
  // EventMeasurementsDone: shows the finished cycle, adds a diagram step and a CSV row and
  // starts the next cycle. Ignored when stopRequested is set or another view is current.
  void OnMeasurementsDone();
  // Disconnect's step: "----" in every slot whose selector shows a name, empty RawTexts,
  // bars at 0, empty StatusText.
  void ShowNoValues();
  // Another model was chosen: the values, bars and status lines of the one before go.
  void ClearValues();
  void SetEcuInfoText(const QString& text);
  // The quick panel hides EcuInfoLabel, EcuInfoText and DonateButton while it is open.
  void SetEcuInfoVisible(bool visible);
  bool CycleRunning() const;

  void SetDiagram(DiagramWindow* diagram) { diagram_ = diagram; }
  // The shell's fitted LargeFont; until it is set, one fitted here is used.
  void SetLargeFont(const QFont& font);

  QComboBox* ValueSelector(int slot) const { return slots_[slot].selector; }
  QLabel* ValueText(int slot) const { return slots_[slot].valueText; }
  QLabel* RawText(int slot) const { return slots_[slot].rawText; }
  QProgressBar* ValueBar(int slot) const { return slots_[slot].valueBar; }
  QLabel* StatusLabel() const { return statusLabel_; }
  QLabel* StatusText() const { return statusText_; }
  QLabel* EcuInfoLabel() const { return ecuInfoLabel_; }
  QPlainTextEdit* EcuInfoText() const { return ecuInfoText_; }
  QPushButton* DonateButton() const { return donateButton_; }

 signals:
  void donateClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    QComboBox* selector = nullptr;
    QLabel* valueText = nullptr;
    QLabel* rawText = nullptr;
    QProgressBar* valueBar = nullptr;
  };
  using SlotFlags = std::array<bool, kValueSlots>;

  void BuildSlot(QWidget* area, int slot);
  void BuildSideGadgets(QWidget* area);
  int Scaled(int base) const;
  void OnSelectionChanged(int slot, int item);
  SlotFlags ApplyPendingSelections();
  void ShowRecords(const RowRecords& records, const SlotFlags& changed);
  void UpdateEcuInfoVisibility();
  // The status lines of the language fit the box across: the window's font, or a size smaller.
  void FitStatusFont();
  bool SlotHasName(int slot) const;
  std::array<QString, kValueSlots> SlotNames() const;

  float windowFactor_;
  std::array<Slot, kValueSlots> slots_{};
  std::array<int, kValueSlots> pendingItem_{};  // chosen while a cycle ran; -1 none
  QLabel* statusLabel_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* ecuInfoLabel_ = nullptr;
  QPlainTextEdit* ecuInfoText_ = nullptr;
  QPushButton* donateButton_ = nullptr;
  DiagramWindow* diagram_ = nullptr;
  bool shown_ = false;
  bool ecuInfoWanted_ = true;
};

}  // namespace korvex
