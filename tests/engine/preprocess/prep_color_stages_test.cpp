// The colour map and the colour correction, on worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/base/files.h"
#include "engine/color/color_map.h"
#include "engine/preprocess/prep_stages.h"
#include "support/core/test_folders.h"

namespace {

/// One row of 8-bit pixels, each grey at its value.
ImgPtr GreyBytes(const std::vector<int>& values) {
  ImgPtr image = ImgBuffer::Create(int(values.size()), 1, kDepth8);
  std::vector<uint8_t> row;
  for (const int v : values) row.insert(row.end(), 3, uint8_t(v));
  image->PutRow8(0, 0, int(values.size()), row.data());
  return image;
}

std::vector<int> GreenBytes(const ImgBuffer& image) {
  std::vector<uint8_t> row(size_t(image.Width()) * 3);
  image.GetRow8(0, 0, image.Width(), row.data());
  std::vector<int> green;
  for (int x = 0; x < image.Width(); ++x) green.push_back(row[3 * x + 1]);
  return green;
}

FetchRequest Levels(double low, double mid, double high, double exposure) {
  FetchRequest request;
  request.levels = {low, mid, high};
  request.exposure = exposure;
  return request;
}

TEST(ColorFix, IntegerImagesTakeTheLevelsGammaAndGainFromOneTable) {
  const struct {
    FetchRequest request;
    std::vector<int> in, out;
  } cases[] = {
      // round(min(1, 2 i / 255) x 255): above 127 is white.
      {Levels(0, 0.5, 1, 2), {0, 100, 127, 128, 255}, {0, 200, 254, 255, 255}},
      // The power is -ln 2 / ln 0.5 = 1: a straight line from 0.1 to 0.9, nothing below 0.1.
      {Levels(0.1, 0.5, 0.9, 0), {25, 26, 128, 230, 255}, {0, 1, 128, 255, 255}},
  };
  for (const auto& c : cases) {
    bool shared = false;
    EXPECT_EQ(GreenBytes(*ApplyColorFix(c.request, GreyBytes(c.in), shared, false)), c.out);
  }
}

// Mono integer images go through the same tables, one sample a pixel.
TEST(ColorFix, MonoIntegerImagesTakeTheirSamplesThroughTheTable) {
  const struct {
    int depth;
    FetchRequest request;
    std::vector<int> in, out;
  } cases[] = {
      {kDepth8, Levels(0.1, 0.5, 0.9, 0), {25, 26, 128, 230}, {0, 1, 128, 255}},
      {kDepth16, Levels(0, 0.5, 1, 2), {0, 30000, 32767, 40000}, {0, 60000, 65534, 65535}},
      // A gamma: round(x^power x 255) with power = -ln 2 / ln 0.6.
      {kDepth8, Levels(0, 0.6, 1, 0), {1, 40, 150, 200}, {0, 21, 124, 183}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const int n = int(c.in.size());
    ImgPtr image = ImgBuffer::CreateMono(n, 1, c.depth);
    std::vector<uint16_t> words(c.in.begin(), c.in.end()), got(n);
    std::vector<uint8_t> bytes(c.in.begin(), c.in.end());
    ASSERT_TRUE(c.depth == kDepth8 ? image->PutMonoRow8(0, 0, n, bytes.data())
                                   : image->PutMonoRow16(0, 0, n, words.data()));
    bool shared = false;
    const ImgPtr fixed = ApplyColorFix(c.request, image, shared, false);
    ASSERT_TRUE(fixed->IsMono());
    if (c.depth == kDepth8) {
      fixed->GetMonoRow8(0, 0, n, bytes.data());
      got.assign(bytes.begin(), bytes.end());
    } else {
      fixed->GetMonoRow16(0, 0, n, got.data());
    }
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.out);
  }
}

// A whole frame that is the stage's alone is corrected where it lies, alpha and all; one the caller keeps is left as
// it was, and the result is a new image.
TEST(ColorFix, AWholeFrameOfItsOwnIsCorrectedInPlaceAndAKeptOneIsNot) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    ImgPtr image = GreyBytes({50, 100});
    image->AllocateAlpha();
    const uint8_t alpha[2] = {7, 200};
    image->WriteAlphaSpan(0, 0, 2, alpha);
    const ImgBuffer* before = image.get();
    bool shared = keep;
    const ImgPtr fixed = ApplyColorFix(Levels(0, 0.5, 1, 2), keep ? image : std::move(image), shared, false);
    EXPECT_FALSE(shared);
    EXPECT_EQ(fixed.get() == before, !keep);
    EXPECT_EQ(GreenBytes(*fixed), (std::vector<int>{100, 200}));
    uint8_t kept[2] = {};
    fixed->ReadAlphaSpan(0, 0, 2, kept);
    EXPECT_EQ(kept[0], 7);
    EXPECT_EQ(kept[1], 200);
    if (keep) {
      EXPECT_EQ(GreenBytes(*image), (std::vector<int>{50, 100}));
    }
  }
}

TEST(ColorFix, FloatPixelsKeepWhatLiesAboveWhiteUnlessHueOrSaturationIsOn) {
  ImgPtr image = ImgBuffer::Create(1, 1, kDepthFloat);
  const float bright[3] = {3.0f, 0.5f, 0.25f};
  image->PutRowFloat(0, 0, 1, bright);
  const auto fixed = [&](const FetchRequest& request) {
    float out[3] = {};
    bool shared = true;  // the same pixels serve every case
    ApplyColorFix(request, image, shared, false)->GetRowFloat(0, 0, 1, out);
    return std::vector<float>(out, out + 3);
  };
  EXPECT_EQ(fixed(Levels(0, 0.5, 1, 0)), (std::vector<float>{3.0f, 0.5f, 0.25f}));
  EXPECT_NEAR(fixed(Levels(0, 0.5, 1, 2))[0], 6.0f, 1e-5);
  FetchRequest grey = Levels(0, 0.5, 1, 0);
  grey.color = 0;
  // Saturation 0 leaves Y = 0.299 R + 0.587 G + 0.114 B in every channel, clamped to 1.
  const std::vector<float> y = fixed(grey);
  EXPECT_NEAR(y[0], std::min(1.0, 0.299 * 3 + 0.587 * 0.5 + 0.114 * 0.25), 1e-5);
  EXPECT_EQ(y[0], y[1]);
  EXPECT_EQ(y[1], y[2]);
}

TEST(ColorFix, OnlyTheValidRectangleOfACapsuleIsCorrected) {
  const ImgPtr framed = PadImage(GreyBytes({100, 100}), 6, 3, 2, 1);
  bool shared = false;
  const ImgPtr fixed = ApplyColorFix(Levels(0, 0.5, 1, 2), framed, shared, false);
  ASSERT_EQ(fixed->Width(), 6);
  uint8_t row[18] = {};
  fixed->GetRow8(0, 1, 6, row);
  EXPECT_EQ(row[3 * 1 + 1], 0);
  EXPECT_EQ(row[3 * 2 + 1], 200);
  EXPECT_EQ(row[3 * 3 + 1], 200);
}

TEST(ColorMapStage, WorksOnTheFilterRectangleAndLeavesBlackOutsideIt) {
  const TempFolder folder;
  const std::string path = folder.File("lift.cube");
  // Every colour to mid grey: black too.
  std::string cube = "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i) cube += "0.5 0.5 0.5\n";
  ASSERT_TRUE(WriteWholeFile(path, cube));
  const ColorMapPtr map = ReadColorMapFile(path, false);
  ASSERT_TRUE(map);
  const ImgPtr image = GreyBytes({0, 0, 0, 0, 0});
  bool shared = false;
  const ImgPtr mapped = ApplyColorMapStage(image, shared, *map, {1, 0, 3, 1}, false);
  ASSERT_EQ(mapped->Width(), 5);
  const std::vector<int> green = GreenBytes(*mapped);
  EXPECT_EQ(green[0], 0);
  EXPECT_NEAR(green[1], 128, 1);
  EXPECT_NEAR(green[2], 128, 1);
  EXPECT_EQ(green[3], 0);
  EXPECT_EQ(green[4], 0);
}

}  // namespace
