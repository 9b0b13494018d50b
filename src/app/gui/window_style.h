#pragma once
// What every window of the program shares.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace korvex {

inline constexpr const char* kWindowTitle = "Korvex V0.52";
inline const QColor kBackgroundColour(0, 127, 255);

inline void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace korvex
