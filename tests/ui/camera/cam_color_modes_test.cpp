// The camera view's colour modes: channels, gamma and exposure, at every depth.

#include "cam_view_window_fixture.h"

namespace {

TEST(CamColorModes, AChannelBecomesGreyAndGammaAndExposureFollowTheirCurve) {
  // Two pixels of a 24-bit row (blue, green, red), padded to eight bytes, and the same as 32-bit red-first.
  std::vector<uint8_t> bgr{10, 20, 30, 40, 50, 60, 0, 0};
  ApplyChannel(bgr, 2, 1, 24, kChannelRed);
  EXPECT_EQ(bgr, (std::vector<uint8_t>{30, 30, 30, 60, 60, 60, 0, 0}));
  std::vector<uint8_t> rgba{10, 20, 30, 99, 40, 50, 60, 77};
  ApplyChannel(rgba, 2, 1, 32, kChannelBlue);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 30, 30, 99, 60, 60, 60, 77}));

  for (const auto& [gamma, exposure, in, out] : {std::tuple{1.0, 2.0, 100, 200},
                                                 {1.0, 2.0, 200, 255},
                                                 {2.0, 0.0, 64, 128},
                                                 {0.5, 0.0, 128, 64},
                                                 {1.0, -2.0, 255, 128},
                                                 {3.0, 1.0, 0, 0}}) {
    std::vector<uint8_t> row{uint8_t(in), uint8_t(in), uint8_t(in), 0};
    ApplyGamma8(row, 1, 1, 24, gamma, exposure);
    EXPECT_NEAR(row[0], out, 1) << "gamma " << gamma << ", exposure " << exposure << ", " << in;
    EXPECT_EQ(row[3], 0);
  }
}

TEST(CamColorModes, DeepFramesTakeGammaAndExposureAtTheirFullDepth) {
  // Two rows of three pixels, red, grey and blue over black; the bitmap holds the bottom row first.
  const ImgPtr deep = ImgBuffer::Create(3, 2, kDepth16);
  const uint16_t top[12] = {65535, 0, 0, 0, 32768, 32768, 32768, 0, 0, 0, 65535, 0}, bottom[12] = {};
  deep->PutRow16(0, 0, 3, top);
  deep->PutRow16(0, 1, 3, bottom);
  std::vector<uint8_t> pixels;
  // Two half stops down halve the brightness.
  ApplyGamma16(*deep, pixels, 1, -2);
  ASSERT_EQ(pixels.size(), 3u * 2 * 4);
  const std::vector<uint8_t> black{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(std::vector(pixels.begin(), pixels.begin() + 12), black);
  const std::vector<int> shown(pixels.begin() + 12, pixels.end());
  for (const auto& [at, expected] : {std::pair{0, 128}, {1, 0}, {4, 64}, {5, 64}, {8, 0}, {10, 128}, {11, 255}})
    EXPECT_NEAR(shown[at], expected, 1) << at;

  // Above white, a float frame keeps its detail as the exposure goes down: 1, 1.5 and 2 stay apart.
  const ImgPtr bright = ImgBuffer::Create(3, 1, kDepthFloat);
  const float values[9] = {1, 1, 1, 1.5f, 1.5f, 1.5f, 2, 2, 2};
  bright->PutRowFloat(0, 0, 3, values);
  ApplyGammaFloat(*bright, pixels, 1, -2);
  for (const auto& [at, expected] : {std::pair{0, 128}, {4, 191}, {8, 255}}) EXPECT_NEAR(pixels[at], expected, 1) << at;
  // A gamma of 2 lifts the middle: 0.25 of white shows as half.
  ApplyGammaFloat(*bright, pixels, 2, 0);
  EXPECT_EQ(pixels[0], 255);
  const float quarter[9] = {0.25f, 0.25f, 0.25f, 0, 0, 0, 4, 4, 4};
  bright->PutRowFloat(0, 0, 3, quarter);
  ApplyGammaFloat(*bright, pixels, 2, 0);
  EXPECT_NEAR(pixels[0], 128, 1);
  EXPECT_EQ(pixels[4], 0);
  EXPECT_EQ(pixels[8], 255);
}

}  // namespace
