#include <gtest/gtest.h>

#include <functional>

#include "engine/tracking/match/pixel_matchers.h"

namespace {

using Shade = std::function<int(int x, int y, int channel)>;

/// A search image whose three colour lanes follow `shade`; the fourth lane holds noise the matcher must ignore.
ShotRegion16 Region(int width, int height, const Shade& shade) {
  ShotRegion16 region;
  region.Resize({0, 0, width, height});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint16_t* pixel = region.Row(y) + ShotRegion16::kLanes * x;
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint16_t>(shade(x, y, c));
      pixel[3] = static_cast<uint16_t>((x * 7919 + y * 104729) & 0xFFFF);
    }
  }
  return region;
}

struct SymmetricCase {
  const char* name;
  int width, height;
  IPoint window;
  Shade shade;
  MatchStatus status;
  MvPoint position;
  double fom;
};

// Each image is point-symmetric about one pixel only (or nowhere), so the answer follows from the geometry.
const SymmetricCase kCases[] = {
    // Symmetric about (4, 4) over the whole image: the neighbours left and right score alike, so no sub-pixel shift.
    {"WholeImageSymmetricAboutAnInnerPixel",
     9,
     9,
     {3, 3},
     [](int x, int y, int c) { return 200 * (x - 4) * (x - 4) + 90 * (y - 4) * (y - 4) + 30 * (x - 4) * (y - 4) + c; },
     MatchStatus::Inside,
     {3, 3},
     0},
    // Symmetric about (1, 4): the first column of placements, kept whole.
    {"MinimumOnTheFirstColumn",
     9,
     9,
     {3, 3},
     [](int x, int y, int c) { return 500 * (x - 1) * (x - 1) + 70 * (y - 4) * (y - 4) + 11 * c; },
     MatchStatus::OnEdge,
     {0, 3},
     0},
    // Every placement on column 3 scores 0: the top one is met first.
    {"FirstOfEqualMinimaWins",
     9,
     9,
     {3, 3},
     [](int x, int, int c) { return 300 * (x - 4) * (x - 4) + c; },
     MatchStatus::OnEdge,
     {3, 0},
     0},
    // One placement of a 3 x 1 window: pixel 0 against pixel 2 twice, (100 + 200 + 300) each time.
    {"ScoreIsOverTheLargestDifference",
     4,
     2,
     {3, 1},
     [](int x, int, int c) { return x == 0 ? 100 * (c + 1) : 0; },
     MatchStatus::OnEdge,
     {0, 0},
     1200.0 / (3 * 196605.0)},
    // A 3 x 1 window at (p, y) scores 2 |v(p) - v(p + 2)| with v = a(y) 10 (2x - 7)^2, a = 3, 1, 2, 5: that is
    // a(y) 80 |4p - 10|, so 800, 480, 160, 160, 480 along a row. The first 160 (p = 2, y = 1) wins; the parabolas
    // give dx = 0.5 (480 - 160) / (480 + 160 - 320) = 0.5 and dy = 0.5 (480 - 320) / (480 + 320 - 320) = 1/6.
    {"RefinesAnInnerMinimumByParabolas",
     8,
     4,
     {3, 1},
     [](int x, int y, int c) {
       const int rowScale[] = {3, 1, 2, 5};
       return c == 0 ? rowScale[y] * 10 * (2 * x - 7) * (2 * x - 7) : 0;
     },
     MatchStatus::Inside,
     {2.5, 1 + 1.0 / 6},
     160 / (3 * 196605.0)},
    {"ImageNoWiderThanTheWindow", 3, 9, {3, 3}, [](int, int, int) { return 0; }, MatchStatus::None, {0, 0}, 0},
};

class SymmetricMatchTest : public testing::TestWithParam<SymmetricCase> {};

TEST_P(SymmetricMatchTest, FindsTheMostPointSymmetricWindow) {
  const SymmetricCase& test = GetParam();
  const PatternMatch match = SymmetricMatch(Region(test.width, test.height, test.shade), test.window);
  EXPECT_EQ(match.status, test.status);
  if (test.status == MatchStatus::None) return;
  EXPECT_DOUBLE_EQ(match.position.x, test.position.x);
  EXPECT_DOUBLE_EQ(match.position.y, test.position.y);
  EXPECT_DOUBLE_EQ(match.fom, test.fom);
}

INSTANTIATE_TEST_SUITE_P(Cases, SymmetricMatchTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
