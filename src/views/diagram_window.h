#pragma once
// The diagram: a strip chart of the eight measurement slots in a window of its own. Every
// measurement cycle scrolls it 5 pixels to the left and draws the newest piece of each line at
// the right edge, whether the window is shown or not.

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

#include "drivers/measurement.h"

class QLabel;
class QPushButton;

namespace korvex {

using SlotNames = std::array<QString, kValueSlots>;

class DiagramWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kChartWidth = 550;
  static constexpr int kChartHeight = 320;
  static constexpr int kZeroRow = 200;
  static constexpr int kStep = 5;

  // The window keeps its pixel size whatever the factor; `owner` is the main window, on which
  // it is centred and above which it stays.
  explicit DiagramWindow(float windowFactor, QWidget* owner = nullptr);

  void ApplyLanguage();
  // CmdDiagram: hides or shows the window; visibilityChanged tells the menu's check mark.
  void ShowDiagram(bool hidden);

  // One measurement cycle: records 0..7 with their graphPos, and the names the slots show.
  void AddDiagramCycle(const RowRecords& records, const SlotNames& names);

  void CopyChart() const;
  // Asks for a file name and saves the chart there; a failure is told to the user.
  void SaveChart();
  // Saves as a Windows bitmap under `name`, with ".bmp" appended unless it ends in exactly
  // ".bmp". Returns the name used, or "" when saving failed.
  QString SaveChartAs(const QString& name) const;
  static QString WithBmpSuffix(const QString& name);
  void ClearChart();

  const QImage& ChartImage() const { return chart_; }
  int PreviousValue(int channel) const { return previous_[channel]; }
  QString LegendText(int channel) const;
  static QColor ChannelColour(int channel);

  // The save dialog and the failure message; tests replace them.
  void SetFileNameAsker(std::function<QString()> ask) { askFileName_ = std::move(ask); }
  void SetMessenger(std::function<void(const QString&)> tell) { tellUser_ = std::move(tell); }

 signals:
  void visibilityChanged(bool visible);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Redraw();
  QString AskFileName();

  QImage chart_;
  std::array<int, kValueSlots> previous_{};
  QLabel* chartLabel_ = nullptr;
  std::array<QLabel*, kValueSlots> legends_{};
  QPushButton* copyButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  std::function<QString()> askFileName_;
  std::function<void(const QString&)> tellUser_;
};

}  // namespace korvex
