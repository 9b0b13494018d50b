#pragma once
// The picture of a CSV value log: each channel as a strip of its own, or all of them overlaid
// with their own scales, over one time axis in seconds; a cursor with every channel's value
// at its row. Drawn with QPainter, so the window and korvex-cli (into a QImage, without a
// display) show the same picture.

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

#include "logging/csv_log_reader.h"

class QPainter;

namespace korvex {

// What part of a log is shown, and how.
struct PlotView {
  int64_t fromMs = 0;
  int64_t toMs = 1000;
  std::vector<bool> shown;  // per channel; a channel without an entry is shown
  bool overlaid = false;
  std::optional<size_t> cursorRow;

  bool Shows(size_t channel) const { return channel >= shown.size() || shown[channel]; }
};

struct PlotStyle {
  QFont font;
  double lineWidth = 1.5;
};

// Where the parts of the picture lie, for the window's mouse.
struct PlotLayout {
  QSize size;
  QRect plot;                    // the traces' area: every strip, or the one overlaid area
  QRect timeAxis;                // under the plot: ticks and labels
  std::vector<size_t> channels;  // the shown channels, top to bottom
  std::vector<QRect> strips;     // each shown channel's traces (overlaid: all the plot)
  int64_t fromMs = 0;
  int64_t toMs = 1000;

  double XOf(int64_t ms) const;
  int64_t TimeAt(double x) const;
};

// Shortest time span a zoom goes down to.
inline constexpr int64_t kMinSpanMs = 100;

// The whole log, every channel, no cursor.
PlotView FitAll(const ValueLog& log);
// The view zoomed by `factor` (> 1 zooms in) about `aroundMs`, which stays where it is.
PlotView Zoomed(const ValueLog& log, PlotView view, double factor, int64_t aroundMs);
// The view showing [fromMs, toMs], kept within the log.
PlotView Ranged(const ValueLog& log, PlotView view, int64_t fromMs, int64_t toMs);
// The view moved by `byMs`, kept within the log.
PlotView Panned(const ValueLog& log, PlotView view, int64_t byMs);

PlotLayout LayOutPlot(const ValueLog& log, const PlotView& view, QSize size,
                      const PlotStyle& style);
// Paints into `painter` at (0, 0) in the size the layout was made for.
void PaintPlot(QPainter& painter, const ValueLog& log, const PlotView& view,
               const PlotLayout& layout, const PlotStyle& style);
QImage DrawPlot(const ValueLog& log, const PlotView& view, QSize size, const PlotStyle& style,
                double devicePixelRatio = 1.0);

}  // namespace korvex
