#include "engine/reproject/segment_cache.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/reproject/mesh_outline.h"

namespace {

// Against every pair tested in turn: many short segments and a few long ones, so that leaves split and long segments
// stay high, with a third of them taken out again.
TEST(SegmentCache, FindsACrossingExactlyWhenOneOfTheStoredSegmentsIsCrossed) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(-10, 10), step(-1.5, 1.5);
  std::vector<MvPoint> points;
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 300; ++i) {
    const MvPoint a{at(random), at(random)};
    const MvPoint b = i % 10 == 0 ? MvPoint{at(random), at(random)} : a + MvPoint{step(random), step(random)};
    points.push_back(a), points.push_back(b);
    pairs.push_back({2 * i, 2 * i + 1});
  }
  SegmentCache cache = SegmentCache::BuildFromPairs(points, pairs);
  std::vector<bool> present(pairs.size(), true);
  for (size_t i = 0; i < pairs.size(); i += 3) cache.Remove(int(i)), present[i] = false;
  int crossed = 0;
  for (int k = 0; k < 400; ++k) {
    const MvPoint s{at(random), at(random)};
    const MvPoint e = k % 4 == 0 ? MvPoint{at(random), at(random)} : s + MvPoint{step(random), step(random)};
    bool truth = false;
    for (size_t i = 0; i < pairs.size(); ++i)
      truth = truth || (present[i] && SegmentsCross(points[pairs[i].first], points[pairs[i].second], s, e));
    double along = -1;
    const int hit = cache.FindCrossing(s, e, &along);
    ASSERT_EQ(hit >= 0, truth) << k;
    if (hit < 0) continue;
    ++crossed;
    EXPECT_TRUE(present[hit]);
    ASSERT_GE(along, 0);
    ASSERT_LE(along, 1);
    const MvPoint x = s + (e - s) * along, a = cache.Start(hit), b = cache.End(hit);
    EXPECT_NEAR((b - a).x * (x - a).y - (b - a).y * (x - a).x, 0, 1e-9) << "the crossing lies on the stored segment";
  }
  EXPECT_GT(crossed, 50);
}

// Segments that cross the whole box stay at the root, six to a bucket, the newest bucket first in its chain, and a
// query that crosses them all meets one of the newest bucket first; a segment taken out of it uncovers the next.
TEST(SegmentCache, TheNewestBucketOfANodeIsSearchedFirst) {
  std::vector<MvPoint> points;
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 13; ++i) {
    points.push_back({0, 1 + 0.25 * i}), points.push_back({10, 1 + 0.25 * i});
    pairs.push_back({2 * i, 2 * i + 1});
  }
  points.push_back({0, 0}), points.push_back({10, 10});
  pairs.push_back({26, 27});
  SegmentCache cache = SegmentCache::BuildFromPairs(points, pairs);
  // The diagonal, there to widen the box, joins the thirteenth in the newest bucket, and the query passes below it.
  EXPECT_EQ(cache.FindCrossing({5.5, 0}, {5.5, 4.9}), 12);
  cache.Remove(12);
  EXPECT_EQ(cache.FindCrossing({5.5, 0}, {5.5, 4.9}), 6);
  cache.Remove(6);
  EXPECT_EQ(cache.FindCrossing({5.5, 0}, {5.5, 4.9}), 7);
}

TEST(SegmentCache, SharedEndsAreSkippedOnlyWhenAsked) {
  const std::vector<MvPoint> zigzag = {{0, 0}, {2, 0}, {2, 2}, {4, 2}};
  const SegmentCache cache = SegmentCache::BuildFromPolyline(zigzag);
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_EQ(cache.FindCrossing({2, 2}, {3, 5}), 1);
  EXPECT_EQ(cache.FindCrossing({2, 2}, {3, 5}, nullptr, true), -1);
  double along = 0;
  EXPECT_EQ(cache.FindCrossing({1, -1}, {1, 1}, &along, true), 0);
  EXPECT_DOUBLE_EQ(along, 0.5);
  EXPECT_EQ(cache.FindCrossing({0, 1}, {4, 1}, nullptr, true), 1);
  EXPECT_EQ(cache.FindCrossing({0, 1}, {1, 1}), -1) << "parallel or apart";

  // Freed, it holds nothing and crosses nothing.
  SegmentCache freed = cache;
  freed.Free();
  EXPECT_EQ(freed.Count(), 0);
  EXPECT_EQ(freed.FindCrossing({1, -1}, {1, 1}), -1);
}

}  // namespace
