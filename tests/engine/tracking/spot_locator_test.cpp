#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/tracking/match/pixel_matchers.h"

namespace {

/// A grey region: every colour lane of a pixel holds `luma`, so the locator's luma is the same value.
ShotRegion16 Grey(int width, int height, const std::function<int(int x, int y)>& luma) {
  ShotRegion16 region;
  region.Resize({0, 0, width, height});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint16_t* pixel = region.Row(y) + ShotRegion16::kLanes * x;
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint16_t>(luma(x, y));
      pixel[3] = static_cast<uint16_t>(x * 977 + y * 31);  // ignored
    }
  }
  return region;
}

// A one-pixel window weighs 65535: each score is (L 65535) >> 16, so 1000 scores 999 and the mean is 999 over
// 65535 x 65535 / 65536. The darkest pixel lies on the last column of offsets, so it stays whole.
TEST(LocateSpot, OnePixelWindowWeighsFullAndStaysWholeOnTheBorder) {
  SpotWindowCache cache;
  const PatternMatch match =
      LocateSpot(Grey(4, 3, [](int x, int y) { return x == 2 && y == 1 ? 1000 : 40000; }), {1, 1}, cache, 1);
  ASSERT_EQ(cache.weights, std::vector<uint16_t>{65535});
  EXPECT_DOUBLE_EQ(cache.normaliser, 65535.0 * 65535 / 65536);
  EXPECT_EQ(match.status, MatchStatus::OnEdge);
  EXPECT_EQ(match.position.x, 2);
  EXPECT_EQ(match.position.y, 1);
  EXPECT_DOUBLE_EQ(match.fom, 999 / (65535.0 * 65535 / 65536));
}

// A dark disc of radius 2 about pixel (7, 9) fills a 5 x 5 window at offset (5, 7); disc and bell are both
// mirror-symmetric there, so the parabolas add nothing. Looking for a bright spot instead, every window clear of the
// disc scores alike and the first of them, offset (0, 0), wins.
TEST(LocateSpot, FindsTheDarkDiscOrTheFirstBrightestWindow) {
  const ShotRegion16 region = Grey(20, 20, [](int x, int y) { return std::hypot(x - 7, y - 9) <= 2 ? 0 : 60000; });
  SpotWindowCache cache;
  const PatternMatch dark = LocateSpot(region, {5, 5}, cache, 1);
  EXPECT_EQ(dark.status, MatchStatus::Inside);
  EXPECT_DOUBLE_EQ(dark.position.x, 5);
  EXPECT_DOUBLE_EQ(dark.position.y, 7);

  const PatternMatch bright = LocateSpot(region, {5, 5}, cache, -1);
  EXPECT_EQ(bright.status, MatchStatus::OnEdge);
  EXPECT_EQ(bright.position.x, 0);
  EXPECT_EQ(bright.position.y, 0);
  EXPECT_NEAR(bright.fom, 60000 / 65535.0, 1e-3);  // the weighted mean of a flat window is its luma
  EXPECT_LT(dark.fom, bright.fom / 3);

  EXPECT_EQ(LocateSpot(Grey(5, 20, [](int, int) { return 0; }), {5, 5}, cache, 1).status, MatchStatus::None);
}

}  // namespace
