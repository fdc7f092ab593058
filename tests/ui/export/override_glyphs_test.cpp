// The tick and cross of the override rows, against strokes worked out by hand for a 20-pixel box (r = 10, t = 1).
#include <gtest/gtest.h>

#include "ui/export/override_glyphs.h"

namespace {

TEST(OverrideGlyphTest, StrokesAreAboutTwoPixelsWideWithSquareEnds) {
  ExcludedGlyph cross(Color{1, 0, 0, 1});
  IncludedGlyph tick(Color{0, 1, 0, 1});
  cross.Render(20, 20);
  tick.Render(20, 20);
  // The cross runs from (-5, -5) to (5, 5) and from (-5, 5) to (5, -5).
  const struct {
    double x, y;
    int expected;
  } crossCases[] = {
      {0, 0, 0},      {3, 3, 0}, {-4, 4, 0}, {1.3, 0, 0},  // 0.92 px off the diagonals: squared 0.845 <= 1
      {1.5, 0, -1},                                        // 1.06 px off: squared 1.125 > 1
      {5.5, 5.5, -1},                                      // beyond the stroke's end, which is cut square
      {0, 5, -1},
  };
  for (const auto& sample : crossCases)
    EXPECT_EQ(cross.HitTest(sample.x, sample.y), sample.expected) << sample.x << ", " << sample.y;
  // The tick's corner is at (-0.5, -4); its long stroke ends at (6, 5).
  EXPECT_EQ(tick.HitTest(-0.5, -4), 0);
  EXPECT_EQ(tick.HitTest(5.9, 4.9), 0);
  EXPECT_EQ(tick.HitTest(0, 0), -1);
  EXPECT_EQ(tick.HitTest(6.6, 5.8), -1);
  // Antialiased: the centre of the cross is solid, a corner of the box empty.
  const std::vector<uint8_t> pixels = cross.Rasterize(1);
  const auto alpha = [&](int column, int row) { return pixels[size_t((row * 20 + column) * 4 + 3)]; };
  EXPECT_GT(alpha(10, 10), 200);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(10, 2), 0);
}

TEST(OverrideGlyphTest, SixSharedGlyphsInTheirColours) {
  const auto colour = [](bool tick, OverrideGlyphState state) { return OverrideGlyph(tick, state).Colors().at(0); };
  EXPECT_EQ(colour(true, OverrideGlyphState::Checked).Packed(), PackColor(127, 230, 142));
  EXPECT_EQ(colour(false, OverrideGlyphState::Checked).Packed(), PackColor(249, 150, 124));
  EXPECT_EQ(colour(true, OverrideGlyphState::Hover).Packed(), PackColor(180, 180, 180));
  EXPECT_EQ(colour(false, OverrideGlyphState::Hover).Packed(), PackColor(140, 140, 140));
  EXPECT_EQ(colour(false, OverrideGlyphState::Clear).Packed(), PackColor(120, 120, 120));
  EXPECT_EQ(&OverrideGlyph(true, OverrideGlyphState::Clear), &OverrideGlyph(true, OverrideGlyphState::Clear));
}

}  // namespace
