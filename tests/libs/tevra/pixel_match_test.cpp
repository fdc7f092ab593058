#include <gtest/gtest.h>

#include "tevra/track/track_levels.h"

namespace {

/// A 4 x 3 level of scale 2 (level-0 pixels, origin (10, 20)) holding I(x, y) = 3x + 5y + xy.
TrackImageLevel Level() {
  TrackImageLevel level;
  level.width = 4, level.height = 3, level.scale = 2, level.x0 = 10, level.y0 = 20;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) level.pixels.push_back(static_cast<float>(3 * x + 5 * y + x * y));
  level.valid.assign(12, 1);
  return level;
}

/// The level-0 position of level coordinates (u, v), pixel centres at half-integers.
double Qx(double u) { return 10 + 2 * u; }
double Qy(double v) { return 20 + 2 * v; }

// Bilinear interpolation reproduces 3x + 5y + xy exactly, and its derivative per level-0 pixel is half the level's.
TEST(TevraPixelMatch, TheSampleAndItsGradientAreTheBilinearCellsOwn) {
  const TrackImageLevel level = Level();
  float value, gx, gy;
  // Level position (1.8, 1.25) lies in the cell with top-left centre (1, 0) at fractions (0.3, 0.75).
  ASSERT_TRUE(level.sampleGradient(Qx(1.8), Qy(1.25), value, gx, gy));
  const double x = 1.3, y = 0.75;
  EXPECT_NEAR(value, 3 * x + 5 * y + x * y, 1e-5);
  EXPECT_NEAR(gx, (3 + y) / 2, 1e-6);
  EXPECT_NEAR(gy, (5 + x) / 2, 1e-6);
}

TEST(TevraPixelMatch, APositionIsInsideOnlyWhenItsWholeCellIsValid) {
  TrackImageLevel level = Level();
  float value, gx, gy;
  struct Case {
    double u, v;
    bool inside;
  } cases[] = {
      {0.5, 0.5, true},     // su = 0: the first cell
      {0.499, 0.5, false},  // su just below 0
      {3.49, 2.0, true},    // the last cell, c0 + 1 = 3
      {3.5, 2.0, false},    // c0 + 1 = width
      {2.0, 2.5, false},    // r0 + 1 = height
  };
  for (const Case& c : cases)
    EXPECT_EQ(level.sampleGradient(Qx(c.u), Qy(c.v), value, gx, gy), c.inside) << c.u << ", " << c.v;
  // One invalid corner of the cell makes it outside, though the nearest pixel is valid.
  level.valid[1 * 4 + 2] = 0;
  EXPECT_FALSE(level.sampleGradient(Qx(1.6), Qy(1.1), value, gx, gy));
  EXPECT_TRUE(level.sampleGradient(Qx(0.6), Qy(0.6), value, gx, gy));
}

}  // namespace
