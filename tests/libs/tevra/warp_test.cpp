#include <gtest/gtest.h>

#include <cmath>

#include "kyrrel/linalg/bit_array.h"
#include "test_host.h"
#include "tevra/image/projective_warp.h"

namespace {

Kyr_Image* New(uint32_t format, uint32_t type, int height, int width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 4), 1,
                            nullptr, 0, nullptr, 0);
}

float& F(Kyr_Image* image, int r, int c, int k = 0, int channels = 1) {
  return reinterpret_cast<float*>(kyr_image_row(image, r))[c * channels + k];
}

/// Rays are pixels: the unit linear camera.
Kyr_Camera UnitCamera() {
  Kyr_Camera camera{};
  kyr_camera_build_linear(&camera, 1, 1, 1, 0, 0);
  return camera;
}

/// A float ramp 2x + 3y at pixel centres (x = c, y = r).
Kyr_Image* Ramp(int height, int width, int channels = 1) {
  Kyr_Image* image = New(channels == 1 ? KYR_FORMAT_GREY : KYR_FORMAT_RGB, KYR_FLOAT, height, width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int k = 0; k < channels; ++k) F(image, r, c, k, channels) = 2.f * c + 3.f * r + k;
  return image;
}

TEST(TevraWarp, ATranslationSamplesTheSourceBilinearly) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(20, 30);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 20, 30);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 20, 30);
  kyr_image_fill_zero(dest);
  const double shift[9] = {1, 0, 2.5, 0, 1, 1.25, 0, 0, 1};
  int count = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, shift, nullptr, dest, out, nullptr,
                                   &count, 0));
  int inside = 0;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 30; ++c) {
      const bool has = c + 2.5 <= 29 && r + 1.25 <= 19;
      EXPECT_EQ(kyr_bit_array_get(&out->bit_rows[r], c) != 0, has) << r << " " << c;
      if (!has) continue;
      ++inside;
      EXPECT_NEAR(F(dest, r, c), 2 * (c + 2.5) + 3 * (r + 1.25), 1e-4) << r << " " << c;
    }
  EXPECT_EQ(count, inside);
  kyr_image_free_va(source, dest, out, nullptr);
}

TEST(TevraWarp, BandsOnWorkersMatchOneBandAndHonourTheMasks) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(40, 50, 3);
  Kyr_Image* sourceMask = New(KYR_FORMAT_GREY, KYR_BOOL, 40, 50);
  for (int r = 0; r < 40; ++r) kyr_bit_array_fill(&sourceMask->bit_rows[r], 1);
  kyr_bit_array_fill_part(&sourceMask->bit_rows[20], 20, 5, 0);  // a hole
  const double H[9] = {0.98, 0.05, 1.5, -0.04, 1.01, 2.0, 0.0004, -0.0003, 1};
  Kyr_Image *one = New(KYR_FORMAT_RGB, KYR_FLOAT, 40, 50), *many = New(KYR_FORMAT_RGB, KYR_FLOAT, 40, 50);
  Kyr_Image *oneMask = New(KYR_FORMAT_GREY, KYR_BOOL, 40, 50), *manyMask = New(KYR_FORMAT_GREY, KYR_BOOL, 40, 50);
  kyr_image_fill_zero(one);
  kyr_image_fill_zero(many);
  IlluminationTransform gain;
  gain.p[0] = 0.5, gain.p[1] = 10;
  ProjectiveWarpOptions options;
  options.illumination = &gain;
  int countOne = 0, countMany = 0;
  ASSERT_TRUE(bImageProjectiveWarp(one, nullptr, &camera, source, sourceMask, &camera, H, &options, one, oneMask,
                                   nullptr, &countOne, 0));
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(3);
  ASSERT_TRUE(bImageProjectiveWarpThreaded(many, nullptr, &camera, source, sourceMask, &camera, H, &options, many,
                                           manyMask, &host, &countMany, 0));
  EXPECT_EQ(countOne, countMany);
  int holes = 0;
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 50; ++c) {
      EXPECT_EQ(kyr_bit_array_get(&oneMask->bit_rows[r], c), kyr_bit_array_get(&manyMask->bit_rows[r], c));
      for (int k = 0; k < 3; ++k) EXPECT_EQ(F(one, r, c, k, 3), F(many, r, c, k, 3));
      if (!kyr_bit_array_get(&oneMask->bit_rows[r], c)) {
        ++holes;
        continue;
      }
      // The illumination halves the ramp and adds 10 on every channel.
      const double w = H[6] * (c + 0.5) + H[7] * (r + 0.5) + 1;
      const double x = (H[0] * (c + 0.5) + H[1] * (r + 0.5) + H[2]) / w - 0.5;
      const double y = (H[3] * (c + 0.5) + H[4] * (r + 0.5) + H[5]) / w - 0.5;
      EXPECT_NEAR(F(one, r, c, 1, 3), 0.5 * (2 * x + 3 * y + 1) + 10, 1e-3) << r << " " << c;
    }
  EXPECT_GT(holes, 4);  // the source hole and the border
  kyr_image_free_va(source, sourceMask, one, many, oneMask, manyMask, nullptr);
}

TEST(TevraWarp, BinaryImagesWarpToBinaryAndBadKindsFail) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  for (int r = 0; r < 10; ++r) kyr_bit_array_fill(&mask->bit_rows[r], r >= 3 && r < 7);
  Kyr_Image* moved = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  kyr_image_fill_zero(moved);
  const double down[9] = {1, 0, 0, 0, 1, -2, 0, 0, 1};  // destination row r samples source row r - 2
  ASSERT_TRUE(bImageProjectiveWarp(moved, nullptr, &camera, mask, nullptr, &camera, down, nullptr, moved, nullptr,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 10; ++r) EXPECT_EQ(kyr_bit_array_get(&moved->bit_rows[r], 5) != 0, r >= 5 && r < 8) << r;
  Kyr_Image* grey = Ramp(10, 10);
  IlluminationTransform matrix;
  matrix.kind = ILLUMINATION_COLOUR_MATRIX;
  ProjectiveWarpOptions options;
  options.illumination = &matrix;
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 10, 10);
  EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &camera, grey, nullptr, &camera, nullptr, &options, dest, nullptr,
                                    nullptr, nullptr, 0));
  kyr_image_free_va(mask, moved, grey, dest, nullptr);
}

}  // namespace
