#include "engine/planar/planar_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "core/image/img_buffer.h"

namespace {

double KernelSum(const std::vector<double>& k) { return k[0] + 2 * std::accumulate(k.begin() + 1, k.end(), 0.0); }

}  // namespace

TEST(PlanarKernel, WidthOneKeepsTwoTapsOfTheNormalisedGaussian) {
  // exp(0), exp(-1), exp(-4), exp(-9) normalised; the last falls under 2^-12 and the rest are scaled back to 1.
  const std::vector<double> k = MakeGaussianKernel(1.0);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_NEAR(k[0], 0.5642098577, 1e-7);
  EXPECT_NEAR(k[1], 0.2075612071, 1e-7);
  EXPECT_NEAR(k[2], 0.0103338640, 1e-7);
}

TEST(PlanarKernel, HalfWidthsAndSumsAcrossWidths) {
  struct Case {
    double width;
    size_t taps;  // centre included
  } cases[] = {{0.1, 1}, {0.2, 2}, {0.5, 2}, {1.0, 3}, {2.0, 6}, {0, 1}, {-1, 1}};
  for (const Case& c : cases) {
    const std::vector<double> k = MakeGaussianKernel(c.width);
    EXPECT_EQ(k.size(), c.taps) << c.width;
    EXPECT_NEAR(KernelSum(k), 1.0, 1e-6) << c.width;
    for (size_t i = 1; i < k.size(); ++i) EXPECT_LT(k[i], k[i - 1]) << c.width;
  }
}

TEST(PlanarKernel, BlurKeepsAConstantImageConstantAndMovesItsOffsets) {
  PlanarImage image(30, 20, 2);
  for (float& v : image.data) v = 0.375f;
  const int nH = int(MakeGaussianKernel(1.7 * std::sqrt(2.0)).size()) - 1;
  const int nV = int(MakeGaussianKernel(0.6 * std::sqrt(2.0)).size()) - 1;
  const PlanarImage blurred = BlurPlanarImage(image, 1.7, 0.6);
  ASSERT_EQ(blurred.wid, 30 - 2 * nH);
  ASSERT_EQ(blurred.hei, 20 - 2 * nV);
  EXPECT_EQ(blurred.xoff, nH);
  EXPECT_EQ(blurred.yoff, nV);
  EXPECT_EQ(blurred.FrameWidth(), 30);  // still the whole frame's size
  EXPECT_EQ(blurred.FrameHeight(), 20);
  for (const float v : blurred.data) EXPECT_NEAR(v, 0.375f, 1e-6);
  EXPECT_TRUE(BlurPlanarImage(PlanarImage(9, 7, 2), 1.7, 0.6).Empty());  // the kernel is wider than the image
}

TEST(PlanarExtraction, ChannelsOfAnRgbPixel) {
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};  // red, green, blue
  struct Case {
    TrackChannel channel;
    std::vector<float> first;  // the colour planes of each pixel, after the weight
  } cases[] = {{TrackChannel::Luma, {0.2126f, 0.7152f, 0.0722f}},
               {TrackChannel::Green, {0, 1, 0}},
               {TrackChannel::Alpha, {0, 0, 0}}};
  for (const Case& c : cases) {
    const PlanarImage image = PlanarImageFromRGB8(rgb, 3, 1, c.channel);
    ASSERT_EQ(image.nchan, 2);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(image.At(0, x, 0), 1.f);
      EXPECT_NEAR(image.At(1, x, 0), c.first[x], 1e-6) << x;
    }
  }
  const PlanarImage colour = PlanarImageFromRGB8(rgb, 3, 1, TrackChannel::RGB);
  ASSERT_EQ(colour.nchan, 4);
  for (int x = 0; x < 3; ++x)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(colour.At(c, x, 0), c == x + 1 ? 1.f : 0.f);
}

// Half frames are spread straight from their pixels; the planes are those of the same pixels read as floats, for a
// rectangle inside the frame and for colour and single-channel frames.
TEST(PlanarExtraction, HalfFramesGiveThePlanesOfTheirFloatRows) {
  constexpr int kWidth = 7, kHeight = 5;
  for (const bool mono : {false, true}) {
    const ImgPtr half =
        mono ? ImgBuffer::CreateMono(kWidth, kHeight, kDepthHalf) : ImgBuffer::Create(kWidth, kHeight, kDepthHalf);
    const ImgPtr floats =
        mono ? ImgBuffer::CreateMono(kWidth, kHeight, kDepthFloat) : ImgBuffer::Create(kWidth, kHeight, kDepthFloat);
    for (int y = 0; y < kHeight; ++y) {
      std::vector<float> row(3 * kWidth);
      for (int i = 0; i < 3 * kWidth; ++i) row[i] = float((i * 7 + y * 3) % 11) / 8;
      half->PutRowFloat(0, y, kWidth, row.data());
      half->GetRowFloat(0, y, kWidth, row.data());
      floats->PutRowFloat(0, y, kWidth, row.data());
    }
    for (const TrackChannel channel :
         {TrackChannel::RGB, TrackChannel::Red, TrackChannel::Green, TrackChannel::Blue, TrackChannel::Luma}) {
      const PlanarImage fromHalves = ExtractPlanarImage(*half, channel, 2, 1, 5, 3);
      // The luma of a grey half pixel is its value.
      const TrackChannel same = mono && channel == TrackChannel::Luma ? TrackChannel::Red : channel;
      const PlanarImage fromFloats = ExtractPlanarImage(*floats, same, 2, 1, 5, 3);
      ASSERT_EQ(fromHalves.wid, 4);
      ASSERT_EQ(fromHalves.nchan, fromFloats.nchan);
      for (size_t i = 0; i < fromFloats.data.size(); ++i)
        ASSERT_EQ(fromHalves.data[i], fromFloats.data[i]) << mono << " " << int(channel) << " " << i;
    }
  }
}
