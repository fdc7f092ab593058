#include <gtest/gtest.h>

#include <cmath>

#include "kyrrel/linalg/bit_array.h"
#include "test_host.h"
#include "tevra/track/correlation.h"

namespace {

Kyr_Image* New(uint32_t format, uint32_t type, int height, int width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 4), 1,
                            nullptr, 0, nullptr, 0);
}

/// A textured grey image and a template cut from it at (row 7, column 11).
struct Scene {
  Kyr_Image* search = New(KYR_FORMAT_GREY, KYR_UCHAR, 40, 50);
  Kyr_Image* templ = New(KYR_FORMAT_GREY, KYR_UCHAR, 12, 15);
  Scene() {
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 50; ++c)
        kyr_image_row(search, r)[c] =
            static_cast<unsigned char>(128 + 60 * std::sin(0.7 * c + 0.3 * r) + 40 * std::cos(0.45 * r - 0.2 * c));
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 15; ++c) kyr_image_row(templ, r)[c] = kyr_image_row(search, r + 7)[c + 11];
  }
  ~Scene() { kyr_image_free_va(search, templ, nullptr); }
};

TEST(TevraCorrelation, ThePeakLiesWhereTheTemplateWasCut) {
  Scene scene;
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(3);
  for (const HaldenCallbackStruct* callbacks : {static_cast<const HaldenCallbackStruct*>(nullptr), &host}) {
    Kyr_Image* surface =
        pgiTrackImageCorrelate2D_q(callbacks, scene.templ, nullptr, scene.search, nullptr, nullptr, 0.02, 1, nullptr);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->height, 29u);
    EXPECT_EQ(surface->width, 36u);
    int32_t row = -1, column = -1;
    double best = -1;
    ASSERT_TRUE(bGetBestCorrScore(surface, &row, &column, &best, 0, 0, 0));
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 11);
    EXPECT_NEAR(best, 1, 1e-5);
    // A demanding sharpness keeps the position but not the score.
    double strict = -1;
    ASSERT_TRUE(bGetBestCorrScore(surface, &row, &column, &strict, 0, 0, 0.5));
    EXPECT_EQ(strict, -1);
    kyr_image_free_va(surface, nullptr);
  }
}

TEST(TevraCorrelation, ASearchMaskGivesScoreAndCoverage) {
  Scene scene;
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 40, 50);
  for (int r = 0; r < 40; ++r) kyr_bit_array_fill(&mask->bit_rows[r], 1);
  for (int r = 0; r < 40; ++r) kyr_bit_array_fill_part(&mask->bit_rows[r], 0, 5, 0);  // the left edge hidden
  Kyr_Image* surface =
      pgiTrackImageCorrelate2D_q(nullptr, scene.templ, nullptr, scene.search, mask, nullptr, 0, 1, nullptr);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->format, static_cast<uint32_t>(KYR_FORMAT_VFIELD2D));
  const float* at = reinterpret_cast<const float*>(kyr_image_row(surface, 7));
  EXPECT_NEAR(at[2 * 11], 1, 1e-5);
  EXPECT_FLOAT_EQ(at[2 * 11 + 1], 1);
  EXPECT_FLOAT_EQ(at[2 * 0 + 1], 10.f / 15);  // five of fifteen columns over the hidden edge
  int32_t row = -1, column = -1;
  double best = -1;
  ASSERT_TRUE(bGetBestCorrScore(surface, &row, &column, &best, 0.9, 0, 0));
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 11);
  kyr_image_free_va(mask, surface, nullptr);
}

TEST(TevraCorrelation, TheGradientMaskDropsFlatPixelsAndTheBorder) {
  Kyr_Image* image = New(KYR_FORMAT_GREY, KYR_UCHAR, 6, 8);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c) kyr_image_row(image, r)[c] = c < 4 ? 10 : 200;
  Kyr_Image* mask = pgiGradientThresholdedMask(image, nullptr, 0.1);
  ASSERT_TRUE(mask);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(kyr_bit_array_get(&mask->bit_rows[r], c) != 0, r > 0 && r < 5 && (c == 3 || c == 4)) << r << c;
  Kyr_Image* flat = New(KYR_FORMAT_GREY, KYR_FLOAT, 3, 3);
  EXPECT_FALSE(pgiTrackImageCorrelate2D_q(nullptr, image, nullptr, flat, nullptr, nullptr, 0, 1, nullptr));
  kyr_image_free_va(image, mask, flat, nullptr);
}

}  // namespace
