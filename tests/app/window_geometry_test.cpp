/*
 * Checks the arithmetic of window size and position against worked numbers, for a window of 800 x
 * 540 at factor 1.
 */
#include "app/window_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvex {
namespace {

constexpr DesktopArea kFullHd{0, 0, 1920, 1040};

TEST(ClampWindowFactor, BadFactorsFromTheFileBecomeSane) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Factors below 1 and those that are not finite become 1. The upper limit is the smaller desktop
  // ratio, here 1040 / 540, about 1.926, so 1.9 stays and 2.0 is cut.
  const std::pair<float, float> cases[] = {
      {1.0f, 1.0f},          {1.5f, 1.5f}, {0.0f, 1.0f}, {-2.0f, 1.0f},          {nan, 1.0f},
      {inf, 1.0f},           {-inf, 1.0f}, {0.5f, 1.0f}, {50.0f, 1040.0f / 540}, {1.9f, 1.9f},
      {2.0f, 1040.0f / 540},
  };
  for (const auto& [in, out] : cases) EXPECT_FLOAT_EQ(ClampWindowFactor(in, kFullHd), out) << in;
}

TEST(ClampWindowFactor, ADesktopSmallerThanTheWindowKeepsOne) {
  EXPECT_FLOAT_EQ(ClampWindowFactor(1.5f, DesktopArea{0, 0, 640, 480}), 1.0f);
}

TEST(Scaled, RoundsToTheNearestInteger) {
  EXPECT_EQ(Scaled(800, 1.5f), 1200);
  EXPECT_EQ(Scaled(25, 1.5f), 38);  // 37.5
  EXPECT_EQ(Scaled(135, 1.296f), 175);
}

TEST(StartPosition, ZeroCentresAndSavedPositionsStay) {
  const WindowPosition centred = StartPosition(0, 0, 1.0f, kFullHd);
  // (1920 - 800) / 2 is 560 and (1040 - 540) / 2 is 250. At 1.5 the window is 1200 x 810, which
  // gives 360 and 115.
  EXPECT_EQ(centred.x, 560);
  EXPECT_EQ(centred.y, 250);
  const WindowPosition large = StartPosition(0, 0, 1.5f, kFullHd);
  EXPECT_EQ(large.x, 360);
  EXPECT_EQ(large.y, 115);
  // Each axis is judged alone: the 0 in y is centred while x stays.
  const WindowPosition saved = StartPosition(100, 0, 1.0f, kFullHd);
  EXPECT_EQ(saved.x, 100);
  EXPECT_EQ(saved.y, 250);
}

TEST(StartPosition, AWindowOnAScreenThatIsGoneComesBack) {
  // Only x is off the desktop, yet both axes are centred again.
  const WindowPosition p = StartPosition(3000, 200, 1.0f, kFullHd);
  EXPECT_EQ(p.x, 560);
  EXPECT_EQ(p.y, 250);
  const WindowPosition q = StartPosition(-900, -700, 1.0f, kFullHd);
  EXPECT_EQ(q.x, 560);
}

TEST(FactorForSize, TheSmallerRatio) {
  EXPECT_FLOAT_EQ(FactorForSize(800, 540), 1.0f);
  EXPECT_FLOAT_EQ(FactorForSize(1200, 700), 700.0f / 540);
  EXPECT_FLOAT_EQ(FactorForSize(1000, 1000), 1.25f);
}

}  // namespace
}  // namespace korvex
