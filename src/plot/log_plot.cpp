/*
 * Turns a parsed value log into a picture in two stages: a layout is computed from a view, a size
 * and a font, then painted with QPainter. FitAll makes a view, Ranged keeps its times within the
 * log, and Zoomed and Panned go through Ranged. LayOutPlot fixes the shown channels and their
 * rectangles, which PaintPlot needs from the same view and style. PaintPlot derives a scale and an
 * area per shown channel, kept in step by index, and hands them to the trace and cursor drawing.
 * Legend places and the cursor's time box come from shared helpers, so that measuring and drawing
 * agree.
 */
#include "plot/log_plot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "plot/channel_colours.h"

namespace korvex {

namespace {

constexpr QRgb kGrid = qRgb(228, 228, 228);
constexpr QRgb kFrame = qRgb(160, 160, 160);
constexpr QRgb kText = qRgb(0, 0, 0);
constexpr QRgb kCursor = qRgb(80, 80, 80);

// Labels of the time axis stand at least this many of their own widths apart.
constexpr double kTimeLabelSpacing = 1.6;
// Strips keep their value labels at least two text lines apart.
constexpr int kLinesPerValueTick = 2;

// The value range of one channel's area: `lo` at its bottom edge, `hi` at its top. YOf divides by
// hi - lo, so the two must differ.
struct Scale {
  double lo = 0;
  double hi = 1;
  double step = 1;
  int decimals = 0;
};

// The times a view may cover. LogBounds makes them at least kMinSpanMs apart, which the clamps in
// Ranged rely on.
struct Bounds {
  int64_t from;
  int64_t to;
};

// 1, 2 or 5 times a power of ten, at least `raw`.
double NiceStep(double raw) {
  // Written as a negation so that NaN is caught too; log10 needs a positive number.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double mantissa = raw / power;
  // For raw = 0.37 the power is 0.1 and the mantissa 3.7, which goes up to 5: the step is 0.5.
  const double nice = mantissa <= 1 ? 1 : mantissa <= 2 ? 2 : mantissa <= 5 ? 5 : 10;
  return nice * power;
}

// Decimals that tell neighbouring labels apart: step 0.05 gives ceil(1.30) = 2, step 20 gives a
// negative number, clamped to 0. The 1e-9 keeps a rounding error at step 0.1 from asking for a
// second decimal.
int StepDecimals(double step) {
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
}

Scale ValueScale(const LogChannel& channel, int ticks) {
  Scale scale;
  if (channel.kind == ChannelKind::States) {
    const auto levels = static_cast<double>(std::max<size_t>(channel.states.size(), 1));
    // Half a level of room on both sides: three states span -0.5 to 2.5, so each level lies in the
    // middle of its third. A channel without states counts as one level, which keeps the range
    // from being empty.
    return {-0.5, levels - 0.5, 1, 0};
  }
  double lo = channel.hasValues ? channel.min : 0;
  double hi = channel.hasValues ? channel.max : 1;
  // A flat channel would make YOf divide by zero. A constant 90 shown with one decimal gets half =
  // max(4.5, 0.1), so 85.5 to 94.5; a constant 0 without decimals gets -1 to 1.
  if (hi - lo < 1e-9) {
    // A value that never moved sits in the middle of its strip.
    const double half = std::max(std::abs(lo) * 0.05, std::pow(10.0, -channel.decimals));
    lo -= half;
    hi += half;
  }
  // The traces fill their strip; the labels stand at round values within it.
  const double margin = (hi - lo) * 0.06;
  scale.lo = lo - margin;
  scale.hi = hi + margin;
  // The step comes from the range without its margin: 0 to 100 with 5 ticks gives step 20, while
  // the scale itself runs from -6 to 106.
  scale.step = NiceStep((hi - lo) / std::max(ticks, 1));
  scale.decimals = StepDecimals(scale.step);
  return scale;
}

// Pixels count downwards, so the distance is taken from `hi`: on a scale of 0 to 10 in an area
// with top 20 and height 100, the value 7.5 lies at 20 + 2.5 / 10 * 100 = 45.
double YOf(const Scale& scale, const QRect& area, double value) {
  return area.top() + (scale.hi - value) / (scale.hi - scale.lo) * area.height();
}

// Relies on the rows' times never decreasing, so the first and last row are the extremes. A log
// without rows gets one second, to have an axis to draw.
Bounds LogBounds(const ValueLog& log) {
  if (log.Rows() == 0) return {0, 1000};
  Bounds b{log.timesMs.front(), log.timesMs.back()};
  if (b.to - b.from < kMinSpanMs) {
    // A short log is widened about its middle: 500 to 540 becomes 470 to 570. `to` is then set
    // from `from`, so the span is exact even when the halving drops a millisecond.
    b.from -= (kMinSpanMs - (b.to - b.from)) / 2;
    b.to = b.from + kMinSpanMs;
  }
  return b;
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

struct Metrics {
  explicit Metrics(const QFont& font) : fm(font), line(fm.height()), pad(std::max(4, line / 3)) {}
  // The order of these fields matters: members are initialised as declared, `line` is read from
  // `fm` and `pad` from `line`.
  QFontMetrics fm;
  int line;
  int pad;
};

// The range is left out for states, whose numbers are mere level indices, and for channels that
// hold gaps alone.
QString LegendText(const LogChannel& channel) {
  if (channel.kind == ChannelKind::States || !channel.hasValues) return Q(channel.name);
  return Q(channel.name + "  " + NumberText(channel.min, channel.decimals) + " .. " +
           NumberText(channel.max, channel.decimals));
}

// The overlaid legend's entries, in rows across `width` from (left, top).
std::vector<std::pair<QRect, size_t>> LegendPlaces(const ValueLog& log,
                                                   const std::vector<size_t>& channels,
                                                   const Metrics& m, int left, int top, int width) {
  std::vector<std::pair<QRect, size_t>> places;
  int x = left;
  int y = top;
  for (const size_t c : channels) {
    // Room for the text, a pad on both sides and one line height for the colour sample that
    // DrawLegend puts before the text.
    const int w = m.fm.horizontalAdvance(LegendText(log.channels[c])) + 2 * m.pad + m.line;
    // The first entry of a row is placed even when it is wider than the row; without the check on
    // x it would leave an empty row above it.
    if (x > left && x + w > left + width) {
      x = left;
      y += m.line;
    }
    places.push_back({QRect(x, y, w, m.line), c});
    x += w;
  }
  return places;
}

// In a strip, the top text line is kept free of the trace: the channel's name and the cursor's
// value stand there.
QRect TraceArea(const QRect& strip, const Metrics& m, bool overlaid) {
  if (overlaid) return strip;
  return strip.adjusted(0, m.line, 0, -m.pad / 2);
}

// An area 120 pixels high with text lines of 15 gets 120 / 30 = 4 ticks; a low one still asks for
// 2.
int ValueTicks(const QRect& area, const Metrics& m) {
  return std::max(2, area.height() / (kLinesPerValueTick * m.line));
}

int ValueLabelWidth(const LogChannel& channel, const Metrics& m) {
  if (channel.kind == ChannelKind::States) {
    int width = 0;
    for (const std::string& state : channel.states) {
      width = std::max(width, m.fm.horizontalAdvance(Q(state)));
    }
    return width;
  }
  // The strips' heights are not known yet, as the left margin has to be settled first, so 8 ticks
  // are assumed. A label that turns out wider is elided by DrawValueAxis.
  const Scale scale = ValueScale(channel, 8);
  const int decimals = std::max(scale.decimals, 0);
  return std::max(m.fm.horizontalAdvance(Q(NumberText(scale.lo, decimals))),
                  m.fm.horizontalAdvance(Q(NumberText(scale.hi, decimals))));
}

QString TimeLabel(double seconds, int decimals) {
  return Q(NumberText(seconds, decimals) + " s");
}

// `keepClear`: where the cursor's time stands; labels there would show through beside it.
void DrawTimeAxis(QPainter& painter, const PlotLayout& layout, const Metrics& m,
                  const QRect& keepClear) {
  const double spanS = static_cast<double>(layout.toMs - layout.fromMs) / 1000.0;
  // The width is that of the label at the end of the shown time, the longest one for times from
  // zero up.
  const int labelWidth = m.fm.horizontalAdvance(TimeLabel(spanS + layout.fromMs / 1000.0, 1));
  // A plot 800 pixels wide with labels of 50 holds 800 / 80 = 10 of them; 60 s then ask for 6 s a
  // step, which NiceStep makes 10 s.
  const double labels = std::max(1.0, layout.plot.width() / (kTimeLabelSpacing * labelWidth));
  const double step = NiceStep(spanS / labels);
  const int decimals = StepDecimals(step);
  const double fromS = layout.fromMs / 1000.0;
  const double toS = layout.toMs / 1000.0;
  const QRect& axis = layout.timeAxis;
  painter.setPen(QColor(kFrame));
  painter.drawLine(layout.plot.left(), axis.top(), layout.plot.right(), axis.top());
  // Ticks are whole multiples of the step, so they keep their times when the view is panned: from
  // 12.3 s with step 5 the first is k = 3, at 15 s. Multiplying k adds up no rounding errors, and
  // the 1e-9 keeps a tick that falls on the edge.
  for (auto k = static_cast<int64_t>(std::ceil(fromS / step - 1e-9));; ++k) {
    const double t = static_cast<double>(k) * step;
    if (t > toS + 1e-9) break;
    const int x = static_cast<int>(std::lround(layout.XOf(std::llround(t * 1000.0))));
    painter.setPen(QColor(kGrid));
    painter.drawLine(x, layout.plot.top(), x, layout.plot.bottom());
    painter.setPen(QColor(kFrame));
    painter.drawLine(x, axis.top(), x, axis.top() + m.pad);
    painter.setPen(QColor(kText));
    const QString label = TimeLabel(t, decimals);
    const int w = m.fm.horizontalAdvance(label);
    const QRect box(x - w / 2 - 1, axis.top() + m.pad, w + 2, m.line);
    // Without a cursor `keepClear` is a null rectangle, which intersects nothing, so every label
    // is drawn.
    if (!box.intersects(keepClear)) painter.drawText(box, Qt::AlignCenter, label);
  }
}

// Values of one strip: grid lines across it and labels in the left margin.
void DrawValueAxis(QPainter& painter, const LogChannel& channel, const Scale& scale,
                   const QRect& area, const QRect& strip, const Metrics& m) {
  const bool states = channel.kind == ChannelKind::States;
  // Multiples of the step inside the scale: -6 to 106 with step 20 gives k from 0 to 5. For states
  // k is the level's index; with no states `last` is -1 and nothing is drawn.
  const double first = states ? 0 : std::ceil(scale.lo / scale.step - 1e-9);
  const double last = states ? static_cast<double>(channel.states.size()) - 1
                             : std::floor(scale.hi / scale.step + 1e-9);
  std::optional<int> lastLabelY;  // none yet
  for (auto k = static_cast<int64_t>(first); k <= static_cast<int64_t>(last); ++k) {
    const double value = states ? static_cast<double>(k) : static_cast<double>(k) * scale.step;
    const int y = static_cast<int>(std::lround(YOf(scale, area, value)));
    painter.setPen(QColor(kGrid));
    painter.drawLine(area.left(), y, area.right(), y);
    // Levels of a channel with many states can lie closer than a text line. The grid line stays,
    // the label is skipped, and the distance is measured from the last label drawn, not from the
    // last line.
    if (lastLabelY && std::abs(y - *lastLabelY) < m.line) continue;
    const QString label =
        states ? Q(channel.states[static_cast<size_t>(k)]) : Q(NumberText(value, scale.decimals));
    const int top = std::clamp(y - m.line / 2, strip.top(), strip.bottom() - m.line + 1);
    painter.setPen(QColor(kText));
    const QRect box(0, top, area.left() - m.pad, m.line);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                     m.fm.elidedText(label, Qt::ElideRight, box.width()));
    lastLabelY = y;
  }
}

// Collects the points of one trace and draws them as polylines. The painter must have its pen set
// beforehand and outlive this object, since the destructor draws what is left.
class TracePath {
 public:
  // Checked between columns, not within one: up to 3 points may be waiting when a column adds its
  // up to 4, so a piece has at most 7.
  static constexpr qsizetype kPiecePoints = 4;

  TracePath(QPainter& painter, double lineWidth) : painter_(painter), lineWidth_(lineWidth) {}
  ~TracePath() { End(); }

  // Many rows in one pixel column become the column's first, lowest, highest and last value:
  // a one-hour log draws as fast as a minute of it.
  void Add(double x, double y) {
    const auto column = static_cast<int64_t>(std::floor(x));
    // Samples at x = 10.2, 10.5 and 10.9 with y = 5, 9 and 2 share column 10. They leave as (10.2,
    // 5), (10.5, 2), (10.5, 9) and (10.9, 2).
    if (inColumn_ && column == column_) {
      minY_ = std::min(minY_, y);
      maxY_ = std::max(maxY_, y);
      lastX_ = x;
      lastY_ = y;
      ++samples_;
      return;
    }
    // The finished column has to go out before its fields are overwritten below, and before the
    // length check, which counts its points.
    FlushColumn();
    EndPieceIfLong();
    inColumn_ = true;
    column_ = column;
    firstX_ = lastX_ = x;
    firstY_ = lastY_ = minY_ = maxY_ = y;
    samples_ = 1;
  }
  // Takes a point as it is, without merging columns: the corners of a state's steps must keep
  // their order. A pending column goes first for the same reason.
  void AddPoint(double x, double y) {
    FlushColumn();
    EndPieceIfLong();
    line_ << QPointF(x, y);
  }
  // A gap: the line stops and starts anew after it.
  void End() {
    FlushColumn();
    // A value between two gaps has no line to show it, so it becomes a dot. The point carried over
    // from a drawn piece cannot end up here alone, because a new point follows it at once.
    if (line_.size() == 1) {
      painter_.setBrush(painter_.pen().color());
      painter_.drawEllipse(line_.front(), lineWidth_, lineWidth_);
      painter_.setBrush(Qt::NoBrush);
    } else if (line_.size() > 1) {
      painter_.drawPolyline(line_);
    }
    line_.clear();
  }
  // The painter strokes a polyline as one shape, slowly when a dense trace crosses itself
  // often: long lines go out in pieces.
  void EndPieceIfLong() {
    if (line_.size() < kPiecePoints) return;
    const QPointF last = line_.back();
    painter_.drawPolyline(line_);
    line_.clear();
    // The next piece starts at the point where this one ended, otherwise there would be a hole
    // between them.
    line_ << last;
  }

 private:
  void FlushColumn() {
    if (!inColumn_) return;
    inColumn_ = false;
    line_ << QPointF(firstX_, firstY_);
    if (samples_ == 1) return;
    const double mid = static_cast<double>(column_) + 0.5;
    // The vertical stroke stands in the middle of the column; a column whose values are all equal
    // needs none.
    if (maxY_ > minY_) line_ << QPointF(mid, minY_) << QPointF(mid, maxY_);
    line_ << QPointF(lastX_, lastY_);
  }

  QPainter& painter_;
  double lineWidth_;
  QPolygonF line_;
  bool inColumn_ = false;
  int64_t column_ = 0;
  // These hold the pending column and mean something only while `inColumn_` is set.
  double firstX_ = 0, firstY_ = 0, lastX_ = 0, lastY_ = 0, minY_ = 0, maxY_ = 0;
  int samples_ = 0;
};

// The rows that draw the shown time: one before and one after it, so lines run to the edges.
std::pair<size_t, size_t> RowsShown(const ValueLog& log, const PlotLayout& layout) {
  size_t begin = FirstRowFrom(log, layout.fromMs);
  // The end is exclusive, hence the + 1: a row exactly at `toMs` counts as shown. With rows every
  // 100 ms from 0 to 400 and a view of 150 to 300, the result is rows 1 to 4, at 100 to 400 ms.
  size_t end = FirstRowFrom(log, layout.toMs + 1);
  if (begin > 0) --begin;
  if (end < log.Rows()) ++end;
  return {begin, end};
}

void DrawTrace(QPainter& painter, const ValueLog& log, const LogChannel& channel,
               const Scale& scale, const QRect& area, const PlotLayout& layout, double lineWidth) {
  const auto [begin, end] = RowsShown(log, layout);
  // More rows than pixels make a band, not a line: the thin pen's stroker draws it many times
  // faster than a wide one, which a one-hour log on one screen needs.
  const bool dense = static_cast<double>(end - begin) > layout.plot.width() / 2.0;
  QPen pen(TraceColour(channel.column), dense ? 1.0 : lineWidth);
  // A cosmetic pen keeps its width in device pixels whatever the painter's scaling, so the thin
  // pen stays thin on a scaled image.
  pen.setCosmetic(dense);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);  // the pieces of a line join without a seam
  painter.setPen(pen);
  // The extra row on each side lies outside the shown time; the clip cuts its line at the edge,
  // with a pixel to spare.
  painter.setClipRect(area.adjusted(-1, -1, 1, 1));
  TracePath path(painter, lineWidth);
  const bool steps = channel.kind == ChannelKind::States;
  // NaN stands for "no value before this row", at the start as well as after a gap.
  double previous = std::nan("");
  for (size_t row = begin; row < end; ++row) {
    const double value = channel.values[row];
    const double x = layout.XOf(log.timesMs[row]);
    if (std::isnan(value)) {
      // A state holds until the next row, whatever that row holds.
      if (steps && !std::isnan(previous)) path.AddPoint(x, YOf(scale, area, previous));
      path.End();
    } else if (!steps) {
      path.Add(x, YOf(scale, area, value));
    } else if (std::isnan(previous) || value != previous) {
      // A change is a horizontal line at the old level up to this row, then a vertical one to the
      // new. Levels 0, 0, 1 at x = 10, 20, 30 give (10, level 0), (30, level 0) and (30, level 1).
      if (!std::isnan(previous)) path.AddPoint(x, YOf(scale, area, previous));
      path.AddPoint(x, YOf(scale, area, value));
    } else if (row + 1 == end) {
      // Rows that repeat a level add no point, so the last row has to, or the line would stop at
      // the last change.
      path.AddPoint(x, YOf(scale, area, value));
    }
    previous = value;
  }
  path.End();
  // The clip has to go before DrawCursor, whose time text stands below the traces' area.
  painter.setClipping(false);
}

void DrawLegend(QPainter& painter, const ValueLog& log, const PlotLayout& layout,
                const Metrics& m) {
  // Left, top and width match those LayOutPlot measured with, so the entries wrap alike and fit
  // the room kept above the plot.
  for (const auto& [box, c] :
       LegendPlaces(log, layout.channels, m, layout.plot.left(), m.pad, layout.plot.width())) {
    const LogChannel& channel = log.channels[c];
    const int y = box.center().y();
    painter.setPen(QPen(TraceColour(channel.column), 3));
    painter.drawLine(box.left(), y, box.left() + m.line - m.pad, y);
    painter.setPen(TraceTextColour(channel.column));
    painter.drawText(box.adjusted(m.line, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     LegendText(channel));
  }
}

// A text on a white box, so that a trace below does not hide it.
void DrawBoxedText(QPainter& painter, const QRect& box, const QColor& colour, const QString& text) {
  painter.fillRect(box, QColor(kChartBackground));
  painter.setPen(colour);
  painter.drawText(box, Qt::AlignCenter, text);
}

// The row to draw the cursor at, or none when the index lies past the log's end or the row's time
// is out of view.
std::optional<size_t> CursorShown(const ValueLog& log, const PlotView& view,
                                  const PlotLayout& layout) {
  if (!view.cursorRow || *view.cursorRow >= log.Rows()) return std::nullopt;
  const int64_t ms = log.timesMs[*view.cursorRow];
  if (ms < layout.fromMs || ms > layout.toMs) return std::nullopt;
  return view.cursorRow;
}

QString CursorTimeText(const ValueLog& log, size_t row) {
  return TimeLabel(static_cast<double>(log.timesMs[row]) / 1000.0, 3);
}

// PaintPlot keeps the axis labels out of this box and DrawCursor fills it, so both must get it
// from here.
QRect CursorTimeBox(const ValueLog& log, const PlotView& view, const PlotLayout& layout,
                    const Metrics& m) {
  const std::optional<size_t> row = CursorShown(log, view, layout);
  if (!row) return {};
  const int x = static_cast<int>(std::lround(layout.XOf(log.timesMs[*row])));
  const int w = m.fm.horizontalAdvance(CursorTimeText(log, *row)) + 2 * m.pad;
  return QRect(x - w / 2, layout.timeAxis.top() + m.pad, w, m.line);
}

void DrawCursor(QPainter& painter, const ValueLog& log, const PlotView& view,
                const PlotLayout& layout, const std::vector<Scale>& scales,
                const std::vector<QRect>& areas, double lineWidth, const Metrics& m) {
  const std::optional<size_t> shown = CursorShown(log, view, layout);
  if (!shown) return;
  const size_t row = *shown;
  const int64_t ms = log.timesMs[row];
  const double x = layout.XOf(ms);
  const int xi = static_cast<int>(std::lround(x));
  QPen pen(QColor(kCursor), 1, Qt::DashLine);
  painter.setPen(pen);
  painter.drawLine(xi, layout.plot.top(), xi, layout.plot.bottom());

  DrawBoxedText(painter, CursorTimeBox(log, view, layout, m), QColor(kCursor),
                CursorTimeText(log, row));

  // `i` counts the shown channels and indexes `scales` and `areas` alike; the channel's place in
  // the log is layout.channels[i]. A gap gets no dot, but its text is still shown.
  for (size_t i = 0; i < layout.channels.size(); ++i) {
    const LogChannel& channel = log.channels[layout.channels[i]];
    const double value = channel.values[row];
    if (!std::isnan(value)) {
      const QColor colour = TraceColour(channel.column);
      painter.setPen(QPen(colour, 1));
      painter.setBrush(colour);
      painter.drawEllipse(QPointF(x, YOf(scales[i], areas[i], value)), lineWidth + 1.5,
                          lineWidth + 1.5);
      painter.setBrush(Qt::NoBrush);
    }
    const QString text = Q(ValueText(channel, row));
    const int w = m.fm.horizontalAdvance(text) + 2 * m.pad;
    const int top =
        view.overlaid ? layout.plot.top() + static_cast<int>(i) * m.line : areas[i].top() - m.line;
    int left = xi + m.pad;
    // Near the right edge the text moves to the other side of the cursor.
    if (left + w > layout.plot.right()) left = xi - m.pad - w;
    DrawBoxedText(painter, QRect(left, top, w, m.line), TraceTextColour(channel.column), text);
  }
}

}  // namespace

// With 1000 to 3000 ms on a plot from x = 50, 400 wide, 1500 ms lies at 50 + 500 * 400 / 2000 =
// 150. Times outside the view give positions outside the plot.
double PlotLayout::XOf(int64_t ms) const {
  const double span = static_cast<double>(std::max<int64_t>(toMs - fromMs, 1));
  return plot.left() + static_cast<double>(ms - fromMs) * plot.width() / span;
}

// The inverse of XOf, to the nearest millisecond: x = 150 in the same plot gives 1500. The result
// is not limited to the shown time.
int64_t PlotLayout::TimeAt(double x) const {
  const double span = static_cast<double>(toMs - fromMs);
  return fromMs + std::llround((x - plot.left()) * span / std::max(plot.width(), 1));
}

PlotView FitAll(const ValueLog& log) {
  PlotView view;
  const Bounds bounds = LogBounds(log);
  view.fromMs = bounds.from;
  view.toMs = bounds.to;
  view.shown.assign(log.channels.size(), true);
  return view;
}

PlotView Ranged(const ValueLog& log, PlotView view, int64_t fromMs, int64_t toMs) {
  const Bounds bounds = LogBounds(log);
  if (toMs < fromMs) std::swap(fromMs, toMs);
  // The span is limited first, then its place. In a log of 0 to 10000 ms, 5000 to 5020 grows about
  // its middle to 4960 to 5060, and 9500 to 11500 keeps its 2000 ms but moves back to 8000 to
  // 10000.
  const int64_t span = std::clamp(toMs - fromMs, kMinSpanMs, bounds.to - bounds.from);
  int64_t from = fromMs + (toMs - fromMs - span) / 2;
  from = std::clamp(from, bounds.from, bounds.to - span);
  view.fromMs = from;
  view.toMs = from + span;
  return view;
}

PlotView Zoomed(const ValueLog& log, PlotView view, double factor, int64_t aroundMs) {
  // Zero, negative and NaN factors leave the view as it was.
  if (!(factor > 0)) return view;
  // Both ends approach `aroundMs` in proportion: 0 to 10000 about 4000 with factor 2 becomes 2000
  // to 7000, with 4000 still at 40 percent of the width. Where Ranged has to limit the result,
  // that point can shift.
  const double from = aroundMs - (aroundMs - view.fromMs) / factor;
  const double to = aroundMs + (view.toMs - aroundMs) / factor;
  return Ranged(log, view, std::llround(from), std::llround(to));
}

PlotView Panned(const ValueLog& log, PlotView view, int64_t byMs) {
  // Both ends move alike, so at the log's edge Ranged stops the view instead of shrinking it.
  return Ranged(log, view, view.fromMs + byMs, view.toMs + byMs);
}

PlotLayout LayOutPlot(const ValueLog& log, const PlotView& view, QSize size,
                      const PlotStyle& style) {
  const Metrics m(style.font);
  PlotLayout layout;
  layout.size = size;
  layout.fromMs = view.fromMs;
  layout.toMs = std::max(view.toMs, view.fromMs + 1);
  for (size_t c = 0; c < log.channels.size(); ++c) {
    if (view.Shows(c)) layout.channels.push_back(c);
  }
  int left = 2 * m.pad;
  if (!view.overlaid) {
    int labels = m.fm.horizontalAdvance(QStringLiteral("0000"));
    for (const size_t c : layout.channels) {
      labels = std::max(labels, ValueLabelWidth(log.channels[c], m));
    }
    // Long state names may take a quarter of the picture at most.
    left = std::min(labels + 2 * m.pad, size.width() / 4);
  }
  // Time labels are centred on their ticks, so one at the right edge needs half its width beside
  // the plot.
  const int right = m.pad + m.fm.horizontalAdvance(QStringLiteral("00000.0 s")) / 2;
  int top = m.pad;
  if (view.overlaid && !layout.channels.empty()) {
    const int width = size.width() - left - right;
    const auto places = LegendPlaces(log, layout.channels, m, left, m.pad, width);
    // Calling back() is allowed because at least one channel is shown. QRect::bottom() is the last
    // row inside the rectangle, hence the + 1.
    top = places.back().first.bottom() + 1 + m.pad;
  }
  const int axisHeight = 2 * m.pad + m.line;
  layout.plot = QRect(left, top, std::max(size.width() - left - right, 1),
                      std::max(size.height() - top - axisHeight, 1));
  layout.timeAxis = QRect(left, layout.plot.bottom() + 1, layout.plot.width(), axisHeight);
  const auto n = static_cast<int>(layout.channels.size());
  for (int i = 0; i < n; ++i) {
    if (view.overlaid) {
      layout.strips.push_back(layout.plot);
      continue;
    }
    // Both edges are computed from the whole height, so no pixels are lost to rounding: 100 pixels
    // for 3 strips split at 33 and 66 into 33, 33 and 34.
    const int y0 = layout.plot.top() + layout.plot.height() * i / n;
    const int y1 = layout.plot.top() + layout.plot.height() * (i + 1) / n;
    layout.strips.push_back(QRect(left, y0, layout.plot.width(), y1 - y0));
  }
  return layout;
}

// Later parts cover earlier ones: background, grid and labels, then traces, then the cursor. The
// painter's state is restored at the end.
void PaintPlot(QPainter& painter, const ValueLog& log, const PlotView& view,
               const PlotLayout& layout, const PlotStyle& style) {
  const Metrics m(style.font);
  painter.save();
  painter.setFont(style.font);
  painter.fillRect(QRect(QPoint(0, 0), layout.size), QColor(kChartBackground));
  DrawTimeAxis(painter, layout, m, CursorTimeBox(log, view, layout, m));

  std::vector<Scale> scales;
  std::vector<QRect> areas;
  for (size_t i = 0; i < layout.channels.size(); ++i) {
    const LogChannel& channel = log.channels[layout.channels[i]];
    const QRect& strip = layout.strips[i];
    const QRect area = TraceArea(strip, m, view.overlaid);
    areas.push_back(area);
    // The tick count affects the step and decimals alone, which overlaid plots do not draw. Both
    // vectors are filled before the `continue`, as traces and cursor index them in either mode.
    scales.push_back(ValueScale(channel, view.overlaid ? 4 : ValueTicks(area, m)));
    if (view.overlaid) continue;
    if (i > 0) {
      painter.setPen(QColor(kFrame));
      painter.drawLine(strip.left(), strip.top(), strip.right(), strip.top());
    }
    DrawValueAxis(painter, channel, scales.back(), area, strip, m);
    painter.setPen(TraceTextColour(channel.column));
    const QRect band(area.left() + m.pad, strip.top(), area.width() / 2, m.line);
    painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter,
                     m.fm.elidedText(Q(channel.name), Qt::ElideRight, band.width()));
  }
  if (view.overlaid) {
    painter.setPen(QColor(kGrid));
    // Overlaid channels have a scale each, so these lines mark quarters of the height, not values.
    for (int k = 0; k <= 4; ++k) {
      const int y = layout.plot.top() + layout.plot.height() * k / 4;
      painter.drawLine(layout.plot.left(), y, layout.plot.right(), y);
    }
    DrawLegend(painter, log, layout, m);
  }
  painter.setPen(QColor(kFrame));
  // A rectangle drawn with a one-pixel pen is a pixel wider and higher than its QRect; the -1
  // keeps the frame inside the plot.
  painter.drawRect(layout.plot.adjusted(0, 0, -1, -1));

  // Switched on after the grid and frame, so that those straight lines stay sharp.
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (size_t i = 0; i < layout.channels.size(); ++i) {
    DrawTrace(painter, log, log.channels[layout.channels[i]], scales[i], areas[i], layout,
              style.lineWidth);
  }
  DrawCursor(painter, log, view, layout, scales, areas, style.lineWidth, m);
  painter.restore();
}

QImage DrawPlot(const ValueLog& log, const PlotView& view, QSize size, const PlotStyle& style,
                double devicePixelRatio) {
  QImage image(size * devicePixelRatio, QImage::Format_RGB32);
  // Set before the painter is created, so that drawing uses logical units: 400 x 300 at ratio 2
  // has 800 x 600 pixels but is laid out as 400 x 300.
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(kChartBackground);
  QPainter painter(&image);
  PaintPlot(painter, log, view, LayOutPlot(log, view, size, style), style);
  return image;
}

}  // namespace korvex
