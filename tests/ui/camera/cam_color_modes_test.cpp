// The camera view's colour modes: channels, gamma and exposure, at every depth.

#include "cam_view_window_fixture.h"
#include "core/base/parallel.h"

namespace {

/// One row of pixels through a routine that works on 8-bit bitmaps.
std::vector<uint8_t> Through(const std::vector<uint8_t>& row, int width, int bitCount, auto apply) {
  std::vector<uint8_t> out(row.size(), 0xEE);
  apply(row.data(), out.data(), DibInfoHeader(width, 1, bitCount));
  return out;
}

TEST(CamColorModes, AChannelBecomesGreyByItsPlaceInEachKindOfRow) {
  // Two pixels: a 24-bit row (blue, green, red) padded to eight bytes, one of bit count 32 (red first, alpha last)
  // and one marked 33 (blue first, a spare byte).
  const std::vector<uint8_t> bgr{10, 20, 30, 40, 50, 60, 0, 0}, rgba{10, 20, 30, 99, 40, 50, 60, 77};
  const auto channel = [](int which) {
    return [which](const uint8_t* src, uint8_t* dst, const BITMAPINFOHEADER& h) { ApplyChannel(src, dst, which, h); };
  };
  EXPECT_EQ(Through(bgr, 2, 24, channel(kChannelRed)), (std::vector<uint8_t>{30, 30, 30, 60, 60, 60, 0xEE, 0xEE}));
  EXPECT_EQ(Through(rgba, 2, 32, channel(kChannelRed)), (std::vector<uint8_t>{10, 10, 10, 99, 40, 40, 40, 77}));
  EXPECT_EQ(Through(rgba, 2, 32, channel(kChannelBlue)), (std::vector<uint8_t>{30, 30, 30, 99, 60, 60, 60, 77}));
  EXPECT_EQ(Through(rgba, 2, kDibBgrSpare, channel(kChannelRed)),
            (std::vector<uint8_t>{30, 30, 30, 99, 60, 60, 60, 77}));
  EXPECT_EQ(Through(rgba, 2, kDibBgrSpare, channel(kChannelGreen)),
            (std::vector<uint8_t>{20, 20, 20, 99, 50, 50, 50, 77}));
  // All channels copy; in place the row stays.
  EXPECT_EQ(Through(rgba, 2, 32, channel(kChannelAll)), rgba);
  std::vector<uint8_t> same = bgr;
  ApplyChannel(same.data(), same.data(), kChannelBlue, DibInfoHeader(2, 1, 24));
  EXPECT_EQ(same, (std::vector<uint8_t>{10, 10, 10, 40, 40, 40, 0, 0}));
}

TEST(CamColorModes, GammaAndExposureFollowTheirTableAndLeaveAlpha) {
  const struct {
    double gamma, exposure;
    int in, out;
  } cases[] = {{1, 2, 100, 200},    {1, 2, 128, 255}, {2, 0, 64, 128},   {0.5, 0, 128, 64},
               {1, -2, 255, 128},   {3, 1, 0, 0},     {0.01, 0, 128, 0}, {0.01, 0, 250, 35},
               {0.01, 0, 254, 172}, {10, 0, 1, 147},  {10, 0, 128, 238}, {1, 0, 77, 77}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> row{uint8_t(c.in), uint8_t(c.in), uint8_t(c.in), 42};
    const std::vector<uint8_t> out = Through(row, 1, 32, [&](const uint8_t* src, uint8_t* dst, const auto& h) {
      ApplyGamma8(src, dst, c.gamma, c.exposure, h);
    });
    EXPECT_EQ(out[0], c.out) << "gamma " << c.gamma << ", exposure " << c.exposure << ", " << c.in;
    EXPECT_EQ(out[3], 42);
  }
}

TEST(CamColorModes, DeepFramesTakeGammaAndExposureAtTheirFullDepth) {
  // Two rows of three pixels, red, grey and blue over black; the bitmap holds the bottom row first.
  const ImgPtr deep = ImgBuffer::Create(3, 2, kDepth16);
  const uint16_t top[12] = {65535, 0, 0, 0, 32768, 32768, 32768, 0, 0, 0, 65535, 0}, bottom[12] = {};
  deep->PutRow16(0, 0, 3, top);
  deep->PutRow16(0, 1, 3, bottom);
  std::vector<uint8_t> pixels;
  BITMAPINFOHEADER header{};
  // Two half stops down halve the brightness.
  ApplyGamma16(*deep, header, pixels, 1, -2);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 3);
  EXPECT_EQ(header.biHeight, 2);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 32);
  ASSERT_EQ(pixels.size(), 3u * 2 * 4);
  const std::vector<uint8_t> black{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(std::vector(pixels.begin(), pixels.begin() + 12), black);
  const std::vector<int> shown(pixels.begin() + 12, pixels.end());
  for (const auto& [at, expected] : {std::pair{0, 128}, {1, 0}, {4, 64}, {5, 64}, {8, 0}, {10, 128}, {11, 255}})
    EXPECT_NEAR(shown[at], expected, 1) << at;

  // Above white, a float frame keeps its detail as the exposure goes down: 1, 1.5 and 2 stay apart, 2 exactly white.
  const ImgPtr bright = ImgBuffer::Create(3, 1, kDepthFloat);
  const float values[9] = {1, 1, 1, 1.5f, 1.5f, 1.5f, 2, 2, 2};
  bright->PutRowFloat(0, 0, 3, values);
  ApplyGammaFloat(*bright, header, pixels, 1, -2);
  for (const auto& [at, expected] : {std::pair{0, 128}, {4, 191}, {8, 255}}) EXPECT_NEAR(pixels[at], expected, 1) << at;
  EXPECT_EQ(pixels[3], 255);
  // A gamma of 2 lifts the middle: 0.25 of white shows as half.
  const float quarter[9] = {0.25f, 0.25f, 0.25f, 0, 0, 0, 4, 4, 4};
  bright->PutRowFloat(0, 0, 3, quarter);
  ApplyGammaFloat(*bright, header, pixels, 2, 0);
  EXPECT_NEAR(pixels[0], 128, 1);
  EXPECT_EQ(pixels[4], 0);
  EXPECT_EQ(pixels[8], 255);

  // A frame tall enough to be shared among the workers, each with its own row buffer, gives the rows of one.
  const ImgPtr tall = ImgBuffer::Create(13, 700, kDepth16);
  for (int y = 0; y < 700; ++y) {
    std::vector<uint16_t> row(13 * 4, uint16_t(y * 93));
    tall->PutRow16(0, y, 13, row.data());
  }
  std::vector<uint8_t> alone, shared;
  ApplyGamma16(*tall, header, alone, 2.2, -1);
  {
    const ParallelServer server(4);
    ApplyGamma16(*tall, header, shared, 2.2, -1);
  }
  EXPECT_EQ(shared, alone);
  EXPECT_EQ(alone[size_t(699 - 350) * 13 * 4], std::lround(std::pow(350 * 93 / 65535.0, 1 / 2.2) * 255 / std::sqrt(2)));
}

// One drag of each kind serves every camera view: it changes the setting of the view it is given, by 0.002 a pixel
// right or up, and cancelling puts back the value from before the press.
TEST_F(CamViewTest, OneDragOfEachKindServesEveryViewAndCancelsToTheValueBeforeThePress) {
  CamView& view = OpenShotInView(false);
  EXPECT_STREQ(CamGammaMode().Name(), "CamGammaCMode");
  EXPECT_STREQ(CamExposeMode().Name(), "CamExposeCMode");
  EXPECT_STREQ(CamRotoAlphaMode().Name(), "CamRotoAlphaCMode");

  view.exposure = 0.5;
  ASSERT_TRUE(CamExposeMode().MouseDown(view, 10, 10));
  EXPECT_EQ(CamExposeMode().MouseDrag(view, 60, -40), 2);
  EXPECT_NEAR(view.exposure, 0.5 + 100 * 0.002, 1e-12);
  CamExposeMode().Cancel(view);
  EXPECT_EQ(view.exposure, 0.5);

  view.rotoOverlay = 0;
  view.rotoAlpha = 0.999;
  ASSERT_TRUE(CamRotoAlphaMode().MouseDown(view, 10, 10));
  EXPECT_EQ(view.rotoOverlay, 1);
  CamRotoAlphaMode().MouseDrag(view, 500, 10);
  EXPECT_EQ(view.rotoAlpha, 1);
  EXPECT_EQ(CamRotoAlphaMode().MouseUp(view, 500, 10, 0), 1);
  EXPECT_EQ(view.rotoOverlay, 1);
  EXPECT_FALSE(CamRotoAlphaMode().HidesCursor(view));
}

}  // namespace
