#pragma once
// The log viewer: a recorded CSV value log drawn over its time axis, in a window of its own.
// Wheel, + and - zoom, a drag moves, a drag along the time axis zooms into that part, a click
// puts the cursor on the nearest row and the side shows every channel's value there. Channels
// can be switched off, and what is shown saved as a PNG picture.

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

#include "logging/csv_log_reader.h"
#include "plot/log_plot.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace korvex {

// The picture and what the mouse and keys do to it.
class LogChart : public QWidget {
  Q_OBJECT
 public:
  LogChart(const ValueLog& log, float windowFactor, QWidget* parent = nullptr);

  const PlotView& View() const { return view_; }
  void SetView(const PlotView& view);
  PlotLayout Layout() const;
  PlotStyle Style() const;
  // What is shown, as a picture of the chart's size.
  QImage Picture() const;

  void ZoomBy(double factor);
  void PanBy(double fractionOfSpan);
  void ShowAllTime();
  void PutCursorAt(int64_t ms);

  static constexpr double kKeyZoom = 1.5;
  static constexpr double kWheelZoomPerStep = 1.25;
  static constexpr double kKeyPan = 0.1;

 signals:
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Drag { None, Pan, Select };

  const ValueLog& log_;
  float windowFactor_;
  PlotView view_;
  Drag drag_ = Drag::None;
  QPoint pressAt_;
  int dragX_ = 0;
  PlotView pressView_;
};

class LogViewer : public QWidget {
  Q_OBJECT
 public:
  // `owner` is the main window; the viewer is a window of its own above it.
  explicit LogViewer(float windowFactor, QWidget* owner = nullptr);

  // Reads the file and shows what could be read; what could not is named in the message line.
  void OpenLog(const QString& path);
  void ApplyLanguage();
  // Asks for another log and opens it.
  void OpenAnother();
  // Asks for a file name and saves the shown picture; a failure is told to the user.
  void SavePicture();
  // Saves as PNG under `name` (".png" appended unless it ends so, in any case); the name used,
  // or "" when saving failed.
  QString SavePictureAs(const QString& name) const;

  const ValueLog& Log() const { return log_; }
  const QString& FileName() const { return path_; }
  LogChart* Chart() const { return chart_; }
  QLabel* Problems() const { return problems_; }
  QLabel* CursorTime() const { return cursorTime_; }
  QCheckBox* ChannelBox(size_t channel) const { return boxes_[channel]; }
  QLabel* ChannelValue(size_t channel) const { return values_[channel]; }
  QCheckBox* OverlaidBox() const { return overlaid_; }
  QPushButton* FitAllButton() const { return fitAll_; }

  // The file dialogs (save: true for the picture) and the failure message; tests replace them.
  void SetFileNameAsker(std::function<QString(bool save)> ask) { askFileName_ = std::move(ask); }
  void SetMessenger(std::function<void(const QString&)> tell) { tellUser_ = std::move(tell); }

 private:
  void BuildChannelRows();
  void ShowReadout();
  void ShowProblems();
  QString AskFileName(bool save);

  float windowFactor_;
  ValueLog log_;
  QString path_;
  LogChart* chart_ = nullptr;
  QWidget* side_ = nullptr;
  QLabel* cursorTime_ = nullptr;
  std::vector<QCheckBox*> boxes_;
  std::vector<QLabel*> values_;
  QPushButton* open_ = nullptr;
  QPushButton* fitAll_ = nullptr;
  QPushButton* zoomOut_ = nullptr;
  QPushButton* zoomIn_ = nullptr;
  QCheckBox* overlaid_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* problems_ = nullptr;
  std::function<QString(bool)> askFileName_;
  std::function<void(const QString&)> tellUser_;
};

}  // namespace korvex
