#pragma once
// The colour of each measurement slot, the same in the live diagram and in the picture of a
// log, so that a channel looks alike in both.

#include <QColor>
#include <QRgb>

namespace korvex {

inline constexpr int kTraceColourCount = 8;
inline constexpr QRgb kTraceColours[kTraceColourCount] = {
    qRgb(0, 0, 0),     qRgb(0, 0, 255),   qRgb(0, 255, 0),   qRgb(255, 0, 0),
    qRgb(0, 255, 255), qRgb(255, 127, 0), qRgb(255, 0, 255), qRgb(127, 127, 127),
};
inline constexpr QRgb kChartBackground = qRgb(255, 255, 255);

// Slot `column` of a row (a log may have more columns than slots: they repeat the colours).
inline QColor TraceColour(int column) {
  const int n = column < 0 ? 0 : column % kTraceColourCount;
  return QColor(kTraceColours[n]);
}

// The same colour for text, which is thinner than a trace: the light ones darkened.
inline QColor TraceTextColour(int column) {
  const QColor colour = TraceColour(column);
  const int luminance = (299 * colour.red() + 587 * colour.green() + 114 * colour.blue()) / 1000;
  return luminance > 140 ? colour.darker(170) : colour;
}

}  // namespace korvex
