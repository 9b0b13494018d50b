#pragma once
// Sizes and places of the main window: base units times WindowFactor, and the factor and
// position kept to what the desktop can show.

#include <cmath>

namespace korvex {

inline constexpr int kBaseWidth = 800;
inline constexpr int kBaseHeight = 540;

// A base unit scaled by the factor, rounded to the nearest integer.
inline int Scaled(int base, float factor) {
  return static_cast<int>(std::lround(base * factor));
}

struct DesktopArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The largest factor at which the window fits the desktop, never below 1.0.
float LargestFittingFactor(const DesktopArea& desktop);
// A factor that is not a number, infinite or not above zero becomes 1.0; the rest is kept
// between 1.0 and the largest fitting factor.
float ClampWindowFactor(float factor, const DesktopArea& desktop);

struct WindowPosition {
  int x = 0;
  int y = 0;
};
// WindowX and WindowY as start-up takes them: 0 centres that axis on the desktop, and a
// window that would lie wholly outside the desktop (a screen that is gone) is centred too.
WindowPosition StartPosition(int windowX, int windowY, float factor, const DesktopArea& desktop);

// The factor of a window-size answer: the smaller of height / 540 and width / 800.
float FactorForSize(int width, int height);

}  // namespace korvex
