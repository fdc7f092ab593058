#include "engine/planar/planar_warp.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "engine/planar/planar_sampler.h"

namespace {

PlanarQuad Flat(const std::array<MvPoint, 4>& p) {
  PlanarQuad q;
  for (int k = 0; k < 4; ++k) q.corner[k] = {p[k].x, p[k].y, 1};
  return q;
}

}  // namespace

TEST(PlanarQuadGeometry, PlanePointsOfFramePositionsInsideAndOutside) {
  // The whole frame as a quad: u and v are the normalised position moved to 0 .. 1.
  const PlanarQuad frame = Flat({MvPoint{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
  struct Case {
    MvPoint point, uv;
  } cases[] = {{{0.5, 0}, {0.75, 0.5}}, {{1.5, -1.5}, {1.25, -0.25}}, {{-1, 1}, {0, 1}}};
  for (const Case& c : cases) {
    const MvPoint uv = PlanarUVFromPoint(c.point, frame, false);
    EXPECT_NEAR(uv.x, c.uv.x, 1e-9) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(uv.y, c.uv.y, 1e-9) << c.point.x << "," << c.point.y;
  }
  // A plane seen in strong perspective (its far edge a ninth of its near one), and a skewed 2-D quad: plane
  // points well outside the square come back too.
  const auto perspective = ProjectiveQuad({MvPoint{-0.1, -0.6}, {0.1, -0.6}, {-0.9, 0.8}, {0.9, 0.8}});
  ASSERT_TRUE(perspective);
  const PlanarQuad skewed = Flat({MvPoint{-0.7, -0.5}, {0.6, -0.7}, {-0.5, 0.6}, {0.8, 0.4}});
  for (const bool is3D : {true, false}) {
    const PlanarQuad& quad = is3D ? *perspective : skewed;
    for (const MvPoint uv : {MvPoint{0.25, 0.75}, {0.9, 0.05}, {1.6, 0.5}, {-0.4, -0.3}, {0.5, -0.8}}) {
      const MvPoint back = PlanarUVFromPoint(PlanarPointFromCorners(uv, quad, is3D), quad, is3D);
      EXPECT_NEAR(back.x, uv.x, 1e-7) << is3D << " " << uv.x << "," << uv.y;
      EXPECT_NEAR(back.y, uv.y, 1e-7) << is3D << " " << uv.x << "," << uv.y;
    }
  }
}

TEST(PlanarQuadGeometry, CanonicalSizeCountsSquarePixels) {
  // A 400 x 200 frame of image aspect 1 is measured as 200 x 200 square pixels: the whole frame spans 200 of them
  // each way, plus one.
  const PlanarQuad frame = Flat({MvPoint{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
  int w = 0, h = 0;
  PlanarCanonicalSize(400, 200, frame, false, w, h, 1.0, 1.0);
  EXPECT_EQ(w, 201);
  EXPECT_EQ(h, 201);
  PlanarCanonicalSize(400, 200, frame, false, w, h, 2.0, 0.5);
  EXPECT_EQ(w, 201);  // rint(0.5 * 400 + 1), half to even
  EXPECT_EQ(h, 101);
}

TEST(PlanarQuadGeometry, SamplesWhoseWholePartIsInTheFrameAreInside) {
  // A 4 x 1 frame whose grey is the column number; the canonical image's two columns sample it at the pixel
  // positions asked for (a column at pixel x lies at X = (x + 0.5) / 2 - 1 across the frame).
  PlanarImage frame(4, 1, 2);
  for (int x = 0; x < 4; ++x) frame.Row(0, 0)[x] = 1, frame.Row(1, 0)[x] = float(x);
  const auto across = [](double x) { return (x + 0.5) / 2 - 1; };
  struct Case {
    double left, right;
    float leftWeight, rightWeight;
  } cases[] = {{-0.9, 3.99, 1, 1}, {-1.0, 4.0, 0, 0}, {0, 3.5, 1, 1}};
  for (const Case& c : cases) {
    const PlanarQuad quad =
        Flat({MvPoint{across(c.left), 0}, {across(c.right), 0}, {across(c.left), 0}, {across(c.right), 0}});
    const PlanarImage warped = WarpPlanarImage(frame, quad, false, 2, 2, {0, 0, 1, 1});
    EXPECT_EQ(warped.At(0, 0, 0), c.leftWeight) << c.left;
    EXPECT_EQ(warped.At(0, 1, 1), c.rightWeight) << c.right;
    EXPECT_FLOAT_EQ(warped.At(1, 1, 0), 3.f) << c.right;  // the last column, replicated
  }
}

TEST(PlanarQuadGeometry, AWindowOfTheFrameIsSampledInFrameCoordinatesUpToItsBorders) {
  // Windows of four columns of a 20 x 1 frame whose grey is the frame column; a canonical column at frame pixel x lies
  // at X = (x + 0.5) / 10 - 1.
  struct Case {
    int xoff;
    double x;
    float weight, grey;
  } cases[] = {
      {5, 5.0, 1, 5},      // on a pixel: its value
      {5, 6.25, 1, 6.25},  // between pixels
      {5, 8.5, 1, 8},      // the last column's half beyond: inside, the last column read twice
      {5, 9.0, 0, 8},      // a whole pixel beyond: outside, the border's value
      {5, 4.5, 0, 5},      // whole part 4 lies before the window
      {0, -0.5, 1, -0.5},  // at the frame's edge: inside, extrapolated from columns 0 and 1
      {0, -1.0, 0, 0},     // whole part -1: outside
  };
  for (const Case& c : cases) {
    PlanarImage window(4, 1, 2);
    window.xoff = c.xoff, window.fwid = 20, window.fhei = 1;
    for (int x = 0; x < 4; ++x) window.Row(0, 0)[x] = 1, window.Row(1, 0)[x] = float(c.xoff + x);
    const double X = (c.x + 0.5) / 10 - 1;
    const PlanarQuad quad = Flat({MvPoint{X, 0}, {X, 0}, {X, 0}, {X, 0}});
    const PlanarImage warped = WarpPlanarImage(window, quad, false, 2, 2, {0, 0, 1, 1});
    EXPECT_EQ(warped.At(0, 0, 0), c.weight) << c.xoff << " " << c.x;
    EXPECT_NEAR(warped.At(1, 0, 0), c.grey, 1e-5) << c.xoff << " " << c.x;
  }
  // A window one pixel wide gives its column everywhere; only its own column is inside.
  PlanarImage column(1, 1, 2);
  column.xoff = 7, column.fwid = 20, column.fhei = 1;
  column.Row(0, 0)[0] = 0.5f, column.Row(1, 0)[0] = 3;
  for (const double x : {6.5, 7.0, 7.9, 8.0}) {
    const double X = (x + 0.5) / 10 - 1;
    const PlanarImage warped =
        WarpPlanarImage(column, Flat({MvPoint{X, 0}, {X, 0}, {X, 0}, {X, 0}}), false, 2, 2, {0, 0, 1, 1});
    EXPECT_EQ(warped.At(0, 0, 0), x >= 7 && x < 8 ? 0.5f : 0.f) << x;  // the source weight inside
    EXPECT_EQ(warped.At(1, 0, 0), 3.f) << x;
  }
}

namespace {

/// A frame of `channels` planes, each plane one value all over.
PlanarImage Flat(int w, int h, std::initializer_list<float> values) {
  PlanarImage image(w, h, static_cast<int>(values.size()));
  const size_t plane = size_t(w) * h;
  auto at = image.data.begin();
  for (const float v : values) std::fill(at, at + plane, v), at += plane;
  return image;
}

ZPSampler SamplerOf(const PlanarImage& frame) {
  ZPSampler sampler = ZPSamplerFromImage(frame);
  ChooseZPSampleRoutine(sampler);
  return sampler;
}

// The middle half of a 16 x 12 frame: every sample lies inside it.
const PlanarQuad kMiddle = Flat({MvPoint{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}});

}  // namespace

// Worked by hand: a grey frame of 0.25 against a reference of 0.75, full weights: a mean difference of 0.5 over W x H
// = 20 x 6 pixels of weight 1. Colour channels differing by 0.5, 0 and 0 give 0.5 / 3. A quad beyond the frame weighs
// nothing: 1000. The serial form into any scratch row and the form over the server agree exactly.
TEST(PlanarMatchError, FusedErrorIsTheWeightedMeanDifferencePerChannel) {
  ParallelServer server(3);
  struct Case {
    PlanarImage frame, reference;
    PlanarQuad quad;
    double error, weight;
  } cases[] = {
      {Flat(16, 12, {0.25f}), Flat(20, 6, {1, 0.75f}), kMiddle, 0.5, 120},
      {Flat(16, 12, {0.25f, 0.5f, 0.5f}), Flat(20, 6, {1, 0.75f, 0.5f, 0.5f}), kMiddle, 0.5 / 3, 120},
      {Flat(16, 12, {0.25f}), Flat(20, 6, {1, 0.75f}), Flat({MvPoint{5, 5}, {6, 5}, {5, 6}, {6, 6}}), 1000, 0},
  };
  const PlanarRect whole{0, 0, 19, 5};
  for (const Case& c : cases) {
    const ZPSampler sampler = SamplerOf(c.frame);
    PlanarImage scratch = MakeWarpScratch(sampler, 20);
    ASSERT_EQ(scratch.hei, 3);
    double serialWeight = -1, parallelWeight = -1;
    const double serial =
        WarpMatchErrorSerial(c.reference, scratch, sampler, c.quad, false, 20, 6, 2, whole, &serialWeight);
    const double parallel = WarpMatchError(c.reference, scratch, sampler, c.quad, false, 20, 6, whole, &parallelWeight);
    EXPECT_NEAR(serial, c.error, 1e-6);
    EXPECT_NEAR(serialWeight, c.weight, 1e-4);
    EXPECT_EQ(parallel, serial);
    EXPECT_EQ(parallelWeight, serialWeight);
  }
  // A reference warped from the same frame through the same quad matches it exactly.
  const PlanarImage frame = Flat(16, 12, {0.25f, 0.5f, 0.75f});
  const ZPSampler sampler = SamplerOf(frame);
  const PlanarImage reference = WarpPlanarImage(frame, kMiddle, false, 20, 6, whole);
  PlanarImage scratch;  // made to fit by the form over the server
  EXPECT_EQ(WarpMatchError(reference, scratch, sampler, kMiddle, false, 20, 6, whole), 0);
  EXPECT_EQ(scratch.wid, 20);
  EXPECT_EQ(scratch.nchan, 4);
  // A rectangle one row thin is not measured by the serial form, nor warped over the server; warped serially, its row
  // is.
  EXPECT_EQ(WarpMatchErrorSerial(reference, scratch, sampler, kMiddle, false, 20, 6, 0, {0, 2, 19, 2}), 0);
  PlanarImage thin, serialThin;
  EXPECT_EQ(WarpPlanarImage(thin, sampler, kMiddle, false, 20, 6, {0, 2, 19, 2}).At(0, 5, 2), 0);
  EXPECT_EQ(WarpPlanarImageSerial(serialThin, sampler, kMiddle, false, 20, 6, {0, 2, 19, 2}).At(0, 5, 2), 1);
}

// A scratch row used for the whole width and then for columns 3 .. 12 weighs only those: the blocks of 8 holding the
// rectangle's ends are cleared, so that what the wider pass left in columns 0 .. 2 and 13 .. 15 counts for nothing
// (10 x 4 pixels of weight 1 over rows 1 .. 4).
TEST(PlanarMatchError, AReusedScratchRowWeighsOnlyTheRectangle) {
  const PlanarImage frame = Flat(16, 12, {0.25f});
  const PlanarImage reference = Flat(20, 6, {1, 0.75f});
  const ZPSampler sampler = SamplerOf(frame);
  PlanarImage scratch = MakeWarpScratch(sampler, 20);
  double weight = 0;
  WarpMatchErrorSerial(reference, scratch, sampler, kMiddle, false, 20, 6, 0, {0, 0, 19, 5}, &weight);
  EXPECT_NEAR(weight, 120, 1e-4);
  const double error =
      WarpMatchErrorSerial(reference, scratch, sampler, kMiddle, false, 20, 6, 0, {3, 1, 12, 4}, &weight);
  EXPECT_NEAR(weight, 40, 1e-4);
  EXPECT_NEAR(error, 0.5, 1e-6);
}

// A destination given to refill keeps what lies outside the rectangle, except the blocks of 8 columns holding its
// ends, which are cleared in every plane; serially and over the server alike. A destination of another size is made
// anew, zero-filled, with the sampler's scale and bound.
TEST(PlanarWarp, ARefilledDestinationChangesOnlyTheRectangleAndItsEndBlocks) {
  PlanarImage frame = Flat(16, 12, {0.25f});
  frame.scale = 2, frame.maxval = 3;
  const ZPSampler sampler = SamplerOf(frame);
  EXPECT_EQ(sampler.maxval, 3);
  const PlanarRect rect{10, 1, 12, 3};
  PlanarImage images[2] = {Flat(20, 6, {7, 7}), Flat(20, 6, {7, 7})};
  WarpPlanarImageSerial(images[0], sampler, kMiddle, false, 20, 6, rect);
  {
    ParallelServer server(3);
    WarpPlanarImage(images[1], sampler, kMiddle, false, 20, 6, rect);
  }
  EXPECT_EQ(images[0].data, images[1].data);
  const PlanarImage& out = images[0];
  EXPECT_EQ(out.scale, 2);
  EXPECT_EQ(out.maxval, 3);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool rows = y >= 1 && y <= 3, inside = rows && x >= 10 && x <= 12, block = rows && x >= 8 && x <= 15;
      EXPECT_NEAR(out.At(0, x, y), inside ? 1 : block ? 0 : 7, 1e-6) << x << "," << y;
      EXPECT_NEAR(out.At(1, x, y), inside ? 0.25 : block ? 0 : 7, 1e-6) << x << "," << y;
    }
  PlanarImage other(5, 5, 2);
  WarpPlanarImageSerial(other, sampler, kMiddle, false, 20, 6, rect);
  ASSERT_EQ(other.wid, 20);
  ASSERT_EQ(other.hei, 6);
  EXPECT_EQ(other.maxval, 3);
  EXPECT_EQ(other.At(0, 0, 0), 0);
  EXPECT_NEAR(other.At(0, 11, 2), 1, 1e-6);
}
