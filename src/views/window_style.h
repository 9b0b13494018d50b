#pragma once
// What every window of the program shares.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "base/language.h"

namespace korvex {

inline constexpr const char* kWindowTitle = "Korvex V0.52";
inline const QColor kBackgroundColour(0, 127, 255);

inline void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

inline QString Qs(const std::string& text) {
  return QString::fromStdString(text);
}
// The text of a language key, for a widget.
inline QString TextQ(std::string_view key) {
  return Qs(Text(key));
}

}  // namespace korvex
