#include "engine/planar/planar_sampler.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/planar/planar_warp.h"

TEST(PlanarSampler, ABatchWritesItsRunOfEveryChannelAndNothingElse) {
  // A 3 x 2 window at frame column 10, line 4, of weight 0.5 and grey 10 x line + column (frame coordinates).
  PlanarImage source(3, 2, 2);
  source.xoff = 10, source.yoff = 4, source.fwid = 40, source.fhei = 20;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) source.Row(0, y)[x] = 0.5f, source.Row(1, y)[x] = 10.f * (4 + y) + (10 + x);
  ZPSampler sampler = ZPSamplerFromImage(source);
  ChooseZPSampleRoutine(sampler);
  ASSERT_EQ(sampler.sample, &ZPSampleBilinear2);
  // The window's columns 10 .. 12 and lines 4 .. 5 of the frame; a bilinear sampler has no kernel.
  EXPECT_EQ(sampler.xmin, 10.f);
  EXPECT_EQ(sampler.xmax, 12.f);
  EXPECT_EQ(sampler.ymin, 4.f);
  EXPECT_EQ(sampler.ymax, 5.f);
  EXPECT_EQ(sampler.ktapsx + sampler.ktapsy + sampler.kfirstx + sampler.kfirsty, 0);
  EXPECT_EQ(sampler.kphases + sampler.kstride, 0.f);
  EXPECT_FALSE(sampler.ktable);
  PlanarImage dest(30, 1, 2);
  std::fill(dest.data.begin(), dest.data.end(), -7.f);
  PointSpan64 points;
  points.SetCount(20);
  for (int i = 0; i < 20; ++i) points.x[i] = 9 + 0.25 * i, points.y[i] = 4.5;  // 9 .. 13.75 across line 4.5
  sampler.sample(sampler, points, dest, 5);
  for (int i = 0; i < 30; ++i) {
    const bool written = i >= 5 && i < 25;
    if (!written) {
      EXPECT_EQ(dest.At(0, i, 0), -7.f) << i;
      EXPECT_EQ(dest.At(1, i, 0), -7.f) << i;
      continue;
    }
    const double x = points.x[i - 5];
    // Inside while the whole part is column 10, 11 or 12; the grey runs 10 x 4.5 + x between the held columns.
    EXPECT_EQ(dest.At(0, i, 0), x >= 10 && x < 13 ? 0.5f : 0.f) << x;
    EXPECT_NEAR(dest.At(1, i, 0), 45 + std::clamp(x, 10.0, 12.0), 1e-5) << x;
  }
}

TEST(PlanarSampler, APlainColourSourceHasTheIndicatorForItsWeight) {
  PlanarImage colour(2, 1, 3);
  for (int x = 0; x < 2; ++x) colour.Row(0, 0)[x] = 1, colour.Row(1, 0)[x] = 2, colour.Row(2, 0)[x] = 3.f + x;
  ZPSampler sampler = ZPSamplerFromImage(colour);
  ChooseZPSampleRoutine(sampler);
  ASSERT_EQ(sampler.sample, &ZPSampleBilinear3);
  PlanarImage dest(2, 1, 4);
  PointSpan64 points;
  points.SetCount(2);
  points.x[0] = 0.5, points.y[0] = 0;
  points.x[1] = 2.0, points.y[1] = 0;  // a whole pixel beyond the last column
  sampler.sample(sampler, points, dest, 0);
  EXPECT_EQ(dest.At(0, 0, 0), 1.f);
  EXPECT_EQ(dest.At(0, 1, 0), 0.f);
  EXPECT_FLOAT_EQ(dest.At(1, 0, 0), 1.f);  // colours 0, 1, 2 go to channels 1, 2, 3
  EXPECT_FLOAT_EQ(dest.At(2, 0, 0), 2.f);
  EXPECT_FLOAT_EQ(dest.At(3, 0, 0), 3.5f);
  EXPECT_FLOAT_EQ(dest.At(3, 1, 0), 4.f);
}

// A sampler is made without a routine; its maker chooses one for one to four channels, and any other count stops
// rather than warp nothing.
TEST(PlanarSampler, AChannelCountOutsideOneToFourStops) {
  EXPECT_FALSE(ZPSamplerFromImage(PlanarImage(2, 2, 4)).sample);
  for (int channels = 1; channels <= 4; ++channels) {
    ZPSampler sampler = ZPSamplerFromImage(PlanarImage(2, 2, channels));
    ChooseZPSampleRoutine(sampler);
    EXPECT_EQ(sampler.sample, ZPSampleBilinearByChannels[channels - 1]) << channels;
  }
  ZPSampler five = ZPSamplerFromImage(PlanarImage(2, 2, 5));
  EXPECT_DEATH(ChooseZPSampleRoutine(five), "nchin >= 1 && nchin <= 4");
  // A warp of an empty frame makes no sampler and leaves its weight 0.
  const PlanarImage none = WarpPlanarImage(PlanarImage{}, PlanarQuad{}, false, 4, 4, PlanarRect{0, 0, 3, 3});
  EXPECT_TRUE(std::all_of(none.data.begin(), none.data.end(), [](float v) { return v == 0; }));
}

// A batch's values start on a 32-byte boundary wherever the batch lies, a copy's too, with the values kept.
TEST(PlanarSampler, ABatchsValuesStartOnAThirtyTwoByteBoundaryAndACopyKeepsThem) {
  struct Shifted {
    char pad[4];
    PointSpan64 points;
  } shifted;
  for (PointSpan64* points : {&shifted.points, new PointSpan64}) {
    for (const FloatSpan64* span : {&points->x, &points->y}) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(span->data()) % 32, 0u);
      EXPECT_GE(span->offset, 0);
      EXPECT_LE(span->offset, 7);
    }
    points->SetCount(3);
    for (int i = 0; i < 3; ++i) points->x[i] = 0.25f * i, points->y[i] = -1.5f * i;
    const PointSpan64 copy = *points;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.x.data()) % 32, 0u);
    EXPECT_EQ(copy.x.count, 3);
    EXPECT_EQ(copy.y.count, 3);
    EXPECT_EQ(copy.x[2], 0.5f);
    EXPECT_EQ(copy.y[1], -1.5f);
    if (points != &shifted.points) delete points;
  }
}
