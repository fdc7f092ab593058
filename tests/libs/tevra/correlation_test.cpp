#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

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

/// A one-row image of the given values.
template <typename T>
Kyr_Image* Row(uint32_t type, std::initializer_list<T> values) {
  Kyr_Image* image = New(KYR_FORMAT_GREY, type, 1, static_cast<int>(values.size()));
  std::copy(values.begin(), values.end(), reinterpret_cast<T*>(kyr_image_row(image, 0)));
  return image;
}

// Template (3, 4) with weights (1, 4) over the search row (3, 4, 0). Without a search mask: at offset 0 the patch is
// the template, score 1; at offset 1 ST = 1 x 3 x 4 = 12, SS = 1 x 16, the template norm sqrt(9 + 64): 12 / sqrt(73) /
// 4. With the last search pixel masked out, offset 1 keeps only the first template pixel: 12 / sqrt(9 x 16) = 1, and
// its weight 1 of 5 as coverage. 8-bit templates give float surfaces, 32-bit integer ones double surfaces.
TEST(TevraCorrelation, WeightsAndTheSearchMaskGiveTheHandWorkedScores) {
  Kyr_Image* weights = Row<uint16_t>(KYR_USHORT, {1, 4});
  Kyr_Image* searchMask = New(KYR_FORMAT_GREY, KYR_BOOL, 1, 3);
  kyr_bit_array_fill(&searchMask->bit_rows[0], 0);
  kyr_bit_array_fill_part(&searchMask->bit_rows[0], 0, 2, 1);
  struct Case {
    uint32_t type, surfaceType;
    Kyr_Image *templ, *search;
  } cases[] = {{KYR_UCHAR, KYR_FLOAT, Row<uint8_t>(KYR_UCHAR, {3, 4}), Row<uint8_t>(KYR_UCHAR, {3, 4, 0})},
               {KYR_INT, KYR_DOUBLE, Row<int32_t>(KYR_INT, {3, 4}), Row<int32_t>(KYR_INT, {3, 4, 0})}};
  for (const Case& c : cases) {
    const double tolerance = c.surfaceType == KYR_FLOAT ? 1e-6 : 1e-14;
    const auto at = [&](const Kyr_Image* surface, int k) {
      return c.surfaceType == KYR_FLOAT ? double(reinterpret_cast<const float*>(surface->pix_data)[k])
                                        : reinterpret_cast<const double*>(surface->pix_data)[k];
    };
    Kyr_Image* plain = pgiTrackImageCorrelate2D_q(nullptr, c.templ, weights, c.search, nullptr, nullptr, 0, 1, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type, c.surfaceType);
    ASSERT_EQ(plain->width, 2u);
    EXPECT_NEAR(at(plain, 0), 1, tolerance);
    EXPECT_NEAR(at(plain, 1), 3 / std::sqrt(73.0), tolerance);
    // A result passed in is re-formed and handed back.
    Kyr_Image* masked =
        pgiTrackImageCorrelate2D_q(nullptr, c.templ, weights, c.search, searchMask, plain, 0, 1, nullptr);
    ASSERT_EQ(masked, plain);
    EXPECT_EQ(masked->format, static_cast<uint32_t>(KYR_FORMAT_VFIELD2D));
    const double expected[4] = {1, 1, 1, 0.2};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(at(masked, k), expected[k], tolerance) << k;
    int32_t row = -1, column = -1;
    double best = -1;
    ASSERT_TRUE(bGetBestCorrScore(masked, &row, &column, &best, 0.5, 0, 0));
    EXPECT_EQ(column, 0);  // the equal score at offset 1 covers too little
    kyr_image_free_va(masked, c.templ, c.search, nullptr);
  }
  kyr_image_free_va(weights, searchMask, nullptr);
}

// The gradient test per pixel type, at t = 0.1 on a step across the centre of a 3 x 3 image: 8-bit keeps
// gx^2 >= floor(25.5^2) = 650, so a step of 26 but not 25; 16-bit compares (d / 4)^2 with floor(6553.5^2 / 16) =
// 2684272, so 6556 (1639^2 = 2686321) but not 6555 (1638^2 = 2683044).
TEST(TevraCorrelation, TheGradientThresholdFollowsThePixelType) {
  struct Case {
    uint32_t type;
    int step;
    bool kept;
  } cases[] = {{KYR_UCHAR, 26, true}, {KYR_UCHAR, 25, false}, {KYR_USHORT, 6556, true}, {KYR_USHORT, 6555, false}};
  for (const Case& c : cases) {
    Kyr_Image* image = New(KYR_FORMAT_GREY, c.type, 3, 3);
    kyr_image_fill_zero(image);
    if (c.type == KYR_UCHAR)
      kyr_image_row(image, 1)[2] = static_cast<uint8_t>(c.step);
    else
      reinterpret_cast<uint16_t*>(kyr_image_row(image, 1))[2] = static_cast<uint16_t>(c.step);
    Kyr_Image* mask = pgiGradientThresholdedMask(image, nullptr, 0.1);
    ASSERT_TRUE(mask);
    EXPECT_EQ(kyr_bit_array_get(&mask->bit_rows[1], 1) != 0, c.kept) << c.type << " " << c.step;
    EXPECT_EQ(kyr_image_get_pixel_count(mask, 1, nullptr), c.kept ? 1 : 0);
    kyr_image_free_va(image, mask, nullptr);
  }
  Kyr_Image* signedBytes = New(KYR_FORMAT_GREY, KYR_SHORT, 3, 3);
  EXPECT_FALSE(pgiGradientThresholdedMask(signedBytes, nullptr, 0.1));
  EXPECT_FALSE(pgiTrackImageCorrelate2D_q(nullptr, signedBytes, nullptr, signedBytes, nullptr, nullptr, 0, 1, nullptr));
  kyr_image_free_va(signedBytes, nullptr);
}

}  // namespace
