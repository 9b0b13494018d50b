#include "app/gui/fonts.h"

#include <QFontMetrics>

namespace korvex {

namespace {

// A font whose metrics never grow must not keep the loop going.
constexpr int kLargestSize = 400;

}  // namespace

QFont FitFont(const QString& family, bool bold, int startSize, double limitPx) {
  const QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
  int size = startSize;
  for (; size < kLargestSize; ++size) {
    if (QFontMetrics(QFont(family, size, weight)).height() > limitPx) break;
  }
  return QFont(family, size - 1, weight);
}

ShellFonts FitShellFonts(float windowFactor) {
  const QString arial = QStringLiteral("Arial");
  return {FitFont(arial, true, 16, 24.0 * windowFactor),
          FitFont(arial, false, 6, 14.0 * windowFactor), FitFont(arial, false, 6, 14.0)};
}

}  // namespace korvex
