#include "engine/reproject/matte_adjuster.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 40 x 4 frame covered up to column 19, its edge pixels the last covered column, red inside and black outside.
struct Frame {
  ImgPtr image = ImgBuffer::Create(40, 4, kDepth8);
  std::vector<std::pair<int, int>> edges;

  Frame() {
    image->AllocateAlpha();
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 40; ++x) {
        const uint8_t inside = x < 20 ? 255 : 0, rgb[3] = {0, 0, inside};
        image->PutRow8(x, y, 1, rgb);
        image->WriteAlphaSpan(x, y, 1, &inside);
      }
      edges.push_back({19, y});
    }
  }
  uint8_t Alpha(int x) const {
    uint8_t a;
    image->ReadAlphaSpan(x, 1, 1, &a);
    return a;
  }
  void Adjust(double pullIn, double pushOut) {
    ImgPtr snapshot = image->Clone();
    snapshot->MakeOwnCopy();
    snapshot->MakeAlphaOwnCopy();
    VSMatteAdjuster adjuster;
    adjuster.Init(std::move(snapshot), *image, edges, pullIn, pushOut);
    adjuster.RunTiles();
    adjuster.FreeIndex();
  }
};

TEST(VSMatteAdjuster, PullInRampsTheMatteInsideTheEdge) {
  Frame frame;
  frame.Adjust(3, 0);
  const std::vector<int> expected{255, 170, 85, 0, 0, 0};  // columns 16 to 21
  for (int x = 16; x < 22; ++x) EXPECT_EQ(frame.Alpha(x), expected[size_t(x - 16)]) << x;
  EXPECT_EQ(frame.Alpha(5), 255) << "farther than the radius";
}

TEST(VSMatteAdjuster, PushOutExtendsTheMatteWithTheEdgeColour) {
  Frame frame;
  frame.Adjust(0, 3);
  EXPECT_EQ(frame.Alpha(19), 255);
  EXPECT_EQ(frame.Alpha(20), 85);
  EXPECT_EQ(frame.Alpha(21), 0);
  uint8_t rgb[3];
  frame.image->GetRow8(20, 1, 1, rgb);
  EXPECT_EQ(rgb[2], 255) << "the edge pixel's colour";
  frame.image->GetRow8(23, 1, 1, rgb);
  EXPECT_EQ(rgb[2], 0);
}

VEdgeCache BuiltCache(std::span<const MvPoint> points, double radius) {
  VEdgeCache cache;
  cache.Build(points, radius);
  return cache;
}

TEST(VEdgeCache, FindsTheNearestPointWithinTheRadiusAsASearchOfAllWould) {
  std::vector<MvPoint> points;
  for (int i = 0; i < 200; ++i) points.push_back({(i * 37 % 101) * 0.5, (i * 53 % 89) * 0.3});
  points.push_back(points[7]);  // a point twice
  const double radius = 2.5;
  const VEdgeCache tree = BuiltCache(points, radius);
  for (int q = 0; q < 400; ++q) {
    const MvPoint at{(q * 29 % 113) * 0.47 - 2, (q * 31 % 97) * 0.29 - 2};
    double best = radius * radius, squared = best;
    int expected = -1;
    for (int i = 0; i < int(points.size()); ++i) {
      const MvPoint d = points[size_t(i)] - at;
      if (d.x * d.x + d.y * d.y < best) best = d.x * d.x + d.y * d.y, expected = i;
    }
    ASSERT_TRUE(tree.Contains(at)) << q;
    const int found = tree.Nearest(at, squared);
    EXPECT_EQ(found < 0, expected < 0) << q;
    if (found >= 0) {
      EXPECT_DOUBLE_EQ(squared, best) << q;
    }
  }
  // Without points the bounds stay inside out, and nothing is found.
  const VEdgeCache empty = BuiltCache({}, 1);
  EXPECT_EQ(empty.bounds.left, 1e30);
  EXPECT_EQ(empty.bounds.right, -1e30);
  double far = 1;
  EXPECT_EQ(empty.Nearest({0, 0}, far), -1);
  EXPECT_EQ(far, 1);
}

// Of two points at the same distance the one found first answers: the one kept higher up, then the earlier one.
TEST(VEdgeCache, OfEqualDistancesTheFirstFoundAnswersAndAMissLeavesTheDistance) {
  // Seven points in a box of 40 with r 1: the seventh splits the root; the one on the middle line, covering less
  // than half the height, goes to both lower quarters, the others to their own quarters.
  const std::vector<MvPoint> points = {{2, 2}, {30, 2}, {2, 30}, {30, 30}, {5, 5}, {28, 28}, {16, 5}};
  const VEdgeCache cache = BuiltCache(points, 1);
  EXPECT_EQ(cache.bounds.left, 1);
  EXPECT_EQ(cache.bounds.bottom, 31);
  double squared = 1;
  EXPECT_EQ(cache.Nearest({16.5, 5}, squared), 6);
  EXPECT_DOUBLE_EQ(squared, 0.25);
  squared = 1;
  EXPECT_EQ(cache.Nearest({15.5, 5}, squared), 6) << "reached from the left quarter too";
  squared = 1;
  EXPECT_EQ(cache.Nearest({10, 10}, squared), -1);
  EXPECT_EQ(squared, 1);
  const std::vector<MvPoint> twins = {{3, 3}, {5, 3}};
  const VEdgeCache pair = BuiltCache(twins, 2);
  squared = 4;
  EXPECT_EQ(pair.Nearest({4, 3}, squared), 0);
}

}  // namespace
