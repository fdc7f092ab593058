#include "engine/preprocess/prep_stages.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using Weights = std::vector<uint16_t>;

TEST(PrepStages, FixedGaussKernelsAddUpToTheWholeAndSaturateALoneCentre) {
  // Worked by hand from exp(-(i / s)^2) scaled by 65536 over the sum, rounded to even.
  const struct {
    bool is16Bit;
    double radius;
    Weights weights;
  } cases[] = {{true, 1, {5, 677, 13601, 36970, 13601, 677, 5}},  // r = round(3.1)
               {false, 0.5, {0, 1158, 63220, 1158, 0}},           // r = round(1.4 + 0.499) = 2
               {true, 0.2, {0, 65535, 0}}};                       // r = round(0.62); the centre would be 65536
  for (const auto& [is16Bit, radius, weights] : cases) {
    EXPECT_EQ(MakeFixedGaussKernel(is16Bit, radius), weights) << radius;
  }
  const Weights wide = MakeFixedGaussKernel(false, 3.3);
  EXPECT_EQ(wide.size(), 2 * 10 + 1u);  // round(9.24 + 0.499)
  EXPECT_LE(std::accumulate(wide.begin(), wide.end(), 0), 65536);
}

TEST(PrepStages, RectangleBlurSeesNothingOutsideItsRectangle) {
  // A grey square inside a white frame: blurred alone it stays exactly grey up to its own edges.
  ImgPtr image = ImgBuffer::Create(12, 10, kDepthFloat);
  for (int y = 0; y < 10; ++y) {
    std::vector<float> row(12 * 3, 1.0f);
    if (y >= 3 && y < 7) std::fill(row.begin() + 3 * 3, row.begin() + 9 * 3, 0.25f);
    image->PutRowFloat(0, y, 12, row.data());
  }
  const ImgPtr blurred = GaussBlurRect(*image, {3, 3, 9, 7}, 2, 1, false);
  ASSERT_EQ(blurred->Width(), 12);
  ASSERT_EQ(blurred->Height(), 10);
  for (const auto& [x, y] : {std::pair{3, 3}, {8, 6}, {5, 4}}) {
    float pixel[3];
    blurred->GetRowFloat(x, y, 1, pixel);
    EXPECT_FLOAT_EQ(pixel[1], 0.25f) << x << "," << y;
  }
  // The whole image's blur does pull in the frame.
  float corner[3];
  BlurImage(*image, 2, 1, false)->GetRowFloat(3, 3, 1, corner);
  EXPECT_GT(corner[1], 0.3f);
}

TEST(PrepStages, FieldsOfHalfFloatsAreFloatsAndChannelsKeepAlpha) {
  ImgPtr half = ImgBuffer::Create(4, 5, kDepthHalf);
  half->AllocateAlpha();
  for (int y = 0; y < 5; ++y) {
    const std::vector<float> row(4 * 3, 0.1f * y);
    const std::vector<uint8_t> alpha(4, uint8_t(50 * y));
    half->PutRowFloat(0, y, 4, row.data());
    half->WriteAlphaSpan(0, y, 4, alpha.data());
  }
  const ImgPtr odd = ExtractField(*half, 1);
  EXPECT_EQ(odd->Depth(), kDepthFloat);
  EXPECT_EQ(odd->Height(), 2);
  uint8_t alpha = 0;
  odd->ReadAlphaSpan(0, 1, 1, &alpha);
  EXPECT_EQ(alpha, 150);  // frame row 3

  const ImgPtr green = SelectChannel(*half, PRECHAN_GREEN);
  ASSERT_TRUE(green->HasAlpha());
  green->ReadAlphaSpan(2, 4, 1, &alpha);
  EXPECT_EQ(alpha, 200);

  // A 16-bit green channel taken to 8 bits stays one channel: 0.3 of 255 rounds to 77.
  const ImgPtr eightBit = ConvertDepth(*SelectChannel(*ConvertDepth(*half, kDepth16), PRECHAN_GREEN), kDepth8);
  EXPECT_TRUE(eightBit->IsMono());
  EXPECT_EQ(eightBit->Depth(), kDepth8);
  uint8_t grey = 0;
  ASSERT_TRUE(eightBit->GetMonoRow8(0, 3, 1, &grey));
  EXPECT_NEAR(grey, 77, 1);
  EXPECT_TRUE(eightBit->HasAlpha());

  const ImgPtr opaque = SelectChannel(*ImgBuffer::Create(3, 2, kDepth16), PRECHAN_ALPHA);
  EXPECT_EQ(opaque->Depth(), kDepth8);
  uint8_t bytes[3] = {};
  ASSERT_TRUE(opaque->GetMonoRow8(0, 1, 3, bytes));
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[2], 255);
}

}  // namespace
