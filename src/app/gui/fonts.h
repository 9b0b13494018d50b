#pragma once
// The two fonts of the program, fitted to line heights in pixels so that texts fill their
// gadgets at any window factor.

#include <QFont>
#include <QString>

namespace korvex {

// Counting up from `startSize`, the first point size whose line is higher than `limitPx`,
// minus one; so never smaller than startSize - 1.
QFont FitFont(const QString& family, bool bold, int startSize, double limitPx);

struct ShellFonts {
  QFont large;   // "Arial" bold, lines up to 24 x factor pixels
  QFont normal;  // "Arial", lines up to 14 x factor pixels; the default of every gadget
  // The normal font at factor 1.0, for the boxes that keep their pixel size at any factor
  // (status bar fields, the diagram window): a larger font would cut their texts.
  QFont unscaled;
};
ShellFonts FitShellFonts(float windowFactor);

}  // namespace korvex
