/*
 * Works out how large the main window may be and where it starts, from a base size of 800 by 540.
 * The factor functions compare both axes and let the tighter one decide. StartPosition scales the
 * base by the factor it is given and does not clamp it.
 */
#include "app/window_geometry.h"

#include <algorithm>

namespace korvex {

namespace {

int Centred(int origin, int length, int windowLength) {
  return origin + static_cast<int>(std::lround((length - windowLength) / 2.0f));
}

}  // namespace

// A 1920 by 1080 desktop gives min(2.4, 2.0) = 2.0; 640 by 480 gives 0.8, raised to 1.0.
float LargestFittingFactor(const DesktopArea& desktop) {
  const float fit = std::min(static_cast<float>(desktop.width) / kBaseWidth,
                             static_cast<float>(desktop.height) / kBaseHeight);
  return std::max(1.0f, fit);
}

float ClampWindowFactor(float factor, const DesktopArea& desktop) {
  if (!std::isfinite(factor) || factor <= 0) return 1.0f;
  // std::clamp needs an upper bound not below the lower one; LargestFittingFactor keeps to that.
  return std::clamp(factor, 1.0f, LargestFittingFactor(desktop));
}

WindowPosition StartPosition(int windowX, int windowY, float factor, const DesktopArea& desktop) {
  const int width = Scaled(kBaseWidth, factor);
  const int height = Scaled(kBaseHeight, factor);
  WindowPosition p{windowX, windowY};
  if (p.x == 0) p.x = Centred(desktop.x, desktop.width, width);
  if (p.y == 0) p.y = Centred(desktop.y, desktop.height, height);
  const bool outside = p.x + width <= desktop.x || p.x >= desktop.x + desktop.width ||
                       p.y + height <= desktop.y || p.y >= desktop.y + desktop.height;
  if (outside) {
    p.x = Centred(desktop.x, desktop.width, width);
    p.y = Centred(desktop.y, desktop.height, height);
  }
  return p;
}

float FactorForSize(int width, int height) {
  return std::min(static_cast<float>(height) / kBaseHeight, static_cast<float>(width) / kBaseWidth);
}

}  // namespace korvex
