#include <gtest/gtest.h>

#include <cmath>

#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/edges/edge_detector.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/shot_access.h"
#include "scene/project/project.h"

namespace {

struct KernelCase {
  int width;
  bool deep;
  size_t taps;
};

TEST(EdgeKernels, HaveTheLengthsOfTheirWidthAndDepth) {
  for (const KernelCase& c : {KernelCase{7, false, 23}, {7, true, 23}, {9, true, 29}, {9, false, 27}}) {
    const auto smooth = MakeEdgeKernel(c.width, c.deep, false), slope = MakeEdgeKernel(c.width, c.deep, true);
    EXPECT_EQ(smooth.size(), c.taps) << c.width << " " << c.deep;
    EXPECT_EQ(slope.size(), c.taps);
    int total = 0;
    for (size_t i = 0; i < slope.size(); ++i) {
      total += std::abs(slope[i]);
      EXPECT_EQ(slope[i], -slope[slope.size() - 1 - i]);
    }
    EXPECT_NEAR(total, 32767, double(c.taps));  // rounding each tap
    EXPECT_GT(slope.back(), -1);
  }
}

class Edges : public testing::Test {
 protected:
  void SetUp() override {
    NewScene(scene);
    scene.Begin();
    shot = scene.NewShot();
    SetShotCoarseCoefDefaults(scene, shot, kEdgeBlipCoefs);
    scene.Put(1.0 * kWidth / kHeight, SHOT, shot, SHOT_ASPECT);
    scene.Accept("Shot");
  }
  /// A bright quadrilateral on grey, slightly blurred.
  Image16 Paint(double left, double top, double right, double bottom, int width = kWidth, int height = kHeight) {
    Image16 image = NewImage16(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto cover = [](double p, double low, double high) {
          return std::clamp(p + 0.5 - low, 0.0, 1.0) * std::clamp(high - (p - 0.5), 0.0, 1.0);
        };
        image.Row(y)[x] = uint16_t(12000 + 30000 * cover(x, left, right) * cover(y, top, bottom));
      }
    }
    return image;
  }
  static constexpr int kWidth = 160, kHeight = 120;
  /// The corner blips that a frame without other blips gets.
  std::vector<Blip> CornersOf(const Image16& image) {
    scene.Begin();
    PutFrameBlips(scene, shot, 0, {});
    FindCornerBlips(scene, shot, 0, image);
    const std::span<const Blip> stored = FrameBlips(scene, shot, 0);
    std::vector<Blip> blips(stored.begin(), stored.end());
    scene.Accept("Corners");
    return blips;
  }

  MrvI scene;
  int shot = 0;
};

// The height is the width over the image aspect, rounded, made odd: 7 / 1.7778 = 3.94 gives 5.
TEST_F(Edges, TheVerticalFilterIsTheWidthOverTheImageAspect) {
  struct Case {
    double aspect;
    int size;
    IPoint filter;
  };
  for (const Case& c : {Case{16.0 / 9, 7, {7, 5}}, Case{1.5, 8, {9, 7}}, Case{32.0 / 9, 7, {7, 3}},
                        Case{4.0 / 3, 7, {7, 5}}, Case{1.0, 7, {7, 7}}}) {
    scene.Begin();
    scene.Put(c.aspect, SHOT, shot, SHOT_ASPECT);
    scene.Put(c.size, SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_SIZE);
    scene.Accept("Settings");
    EXPECT_EQ(EdgeFilterSize(scene, shot), c.filter) << c.size << " at " << c.aspect;
  }
}

// The edge picture's filter follows the pixel aspect instead: square pixels give a square filter whatever the image
// aspect, and pixels a quarter narrower than tall make it taller.
TEST_F(Edges, ThePicturesFilterFollowsThePixelAspect) {
  const auto [width, height] = Shots(scene).GetShotImageSize(shot);
  for (const auto& [pixelAspect, filter] :
       {std::pair{1.0, IPoint{7, 7}}, std::pair{0.75, IPoint{7, 9}}, std::pair{2.0, IPoint{7, 5}}}) {
    scene.Begin();
    scene.Put(pixelAspect * width / height, SHOT, shot, SHOT_ASPECT);
    scene.Put(7, SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_SIZE);
    scene.Accept("Settings");
    EXPECT_EQ(EdgeImageFilterSize(scene, shot), filter) << pixelAspect;
  }
}

TEST_F(Edges, CornersOfARectangleBecomeOneBlipEach) {
  const Image16 image = Paint(40.5, 30.5, 120.5, 90.5);
  const std::vector<Blip> blips = CornersOf(image);
  ASSERT_EQ(blips.size(), 4u);
  for (const Blip& blip : blips) {
    const double x = (blip.u + 1) / 2 * kWidth - 0.5, y = (blip.v + 1) / 2 * kHeight - 0.5;
    const double cornerX = x < 80 ? 40 : 120, cornerY = y < 60 ? 30 : 90;
    EXPECT_NEAR(x, cornerX, 2.5);
    EXPECT_NEAR(y, cornerY, 2.5);
    EXPECT_EQ(blip.type & ~1023, kBlipCorner);
    EXPECT_EQ(blip.trk, -1);
    EXPECT_GT(blip.amplitude, 0);
    // The two edges of a right angle differ by a quarter turn, eight of the 32 steps.
    const int first = (blip.type >> 5) & 31, second = blip.type & 31;
    EXPECT_EQ((second - first + 32) % 32, 8);
  }
}

// The ends, corners and strengths are kept in single precision: the corner search starts from the rounded ends, and
// a blip's place is that of the rounded corner.
TEST_F(Edges, EndsAndCornersAreKeptInSinglePrecision) {
  const Image16 image = Paint(40.3, 30.7, 120.6, 90.2);
  EdgeDetector detector(scene, shot, image, EdgeFilterSize(scene, shot));
  detector.TraceChains();
  detector.FindCorners();
  const auto single = [](double value) { return double(float(value)) == value; };
  ASSERT_FALSE(detector.Chains().empty());
  for (const EdgeChain& chain : detector.Chains()) {
    for (const EdgeChain::End& end : chain.ends) {
      EXPECT_TRUE(single(end.point.x) && single(end.point.y)) << end.point.x << " " << end.point.y;
      EXPECT_TRUE(single(end.strength)) << end.strength;
      // The outward direction is the rounded end's less its rounded inner point: a unit only to single precision.
      EXPECT_NEAR(std::hypot(end.Outward().x, end.Outward().y), 1, 1e-5);
    }
  }
  ASSERT_EQ(detector.Corners().size(), 4u);
  for (const EdgeCorner& corner : detector.Corners()) {
    EXPECT_TRUE(single(corner.position.x) && single(corner.position.y))
        << corner.position.x << " " << corner.position.y;
    EXPECT_TRUE(single(corner.strength)) << corner.strength;
  }
}

TEST_F(Edges, CornersFollowTheFramesSpotsUnassigned) {
  Blip spot;
  spot.u = 0.25f;
  spot.type = 1;
  spot.obj = 0;
  scene.Begin();
  PutFrameBlips(scene, shot, 0, std::vector{spot});
  FindCornerBlips(scene, shot, 0, Paint(40.5, 30.5, 120.5, 90.5));
  scene.Accept("Corners");
  const std::span<const Blip> stored = FrameBlips(scene, shot, 0);
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0].type, 1);
  EXPECT_EQ(stored[0].obj, 0);
  for (const Blip& corner : stored.subspan(1)) {
    EXPECT_EQ(corner.type & ~1023, kBlipCorner);
    EXPECT_EQ(corner.obj, -1);
    EXPECT_EQ(corner.previous, -1);
    EXPECT_EQ(corner.following, -1);
  }
}

TEST_F(Edges, FlatTinyAndNearBorderImagesHaveNoCorners) {
  EXPECT_TRUE(CornersOf(Paint(0, 0, 0, 0)).empty());
  EXPECT_TRUE(CornersOf(Paint(4, 4, 12, 12, 16, 16)).empty());
  // Edges that meet only within the filter's width of the border.
  EXPECT_TRUE(CornersOf(Paint(-10, -10, 4.5, 4.5)).empty());
}

TEST_F(Edges, ParallelEdgesMakeNoCorner) {
  // A long thin stripe: its two sides are parallel, and its ends lie outside the image.
  const Image16 image = Paint(-20, 50.5, kWidth + 20, 70.5);
  EdgeDetector detector(scene, shot, image, {7, 5});
  detector.TraceChains();
  detector.FindCorners();
  EXPECT_GE(detector.Chains().size(), 2u);
  EXPECT_TRUE(detector.Corners().empty());
  const EasyDIB picture = detector.RenderEdges();
  EXPECT_EQ(picture.Width(), kWidth);
}

}  // namespace
