#include <gtest/gtest.h>

#include <cmath>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "test_host.h"
#include "tevra/image/projective_warp.h"
#include "tevra/image/projective_warp_mixed.h"
#include "tevra/image/resample_kernels.h"
#include "tevra/tepaint/fixed_corner_warp.h"

namespace {

using tevra_test::TraceOn;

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

TEST(TevraWarp, ADestinationOfAnotherFormatReceivesTheColourInItsOwnChannels) {
  const Kyr_Camera camera = UnitCamera();
  const double shift[9] = {1, 0, 1, 0, 1, 0, 0, 0, 1};
  // Grey into RGB: every channel gets the grey value.
  Kyr_Image* grey = Ramp(6, 8);
  Kyr_Image* rgb = New(KYR_FORMAT_RGB, KYR_FLOAT, 6, 8);
  kyr_image_fill_zero(rgb);
  ASSERT_TRUE(bImageProjectiveWarp(rgb, nullptr, &camera, grey, nullptr, &camera, shift, nullptr, rgb, nullptr, nullptr,
                                   nullptr, 0));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(F(rgb, 2, 3, k, 3), 2 * 4 + 3 * 2, 1e-4) << k;
  // RGB into grey: the grey level of the colour, not its red.
  Kyr_Image* colour = Ramp(6, 8, 3);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c) F(colour, r, c, 0, 3) = 0, F(colour, r, c, 1, 3) = 0.5f, F(colour, r, c, 2, 3) = 0;
  Kyr_Image* greyOut = New(KYR_FORMAT_GREY, KYR_FLOAT, 6, 8);
  kyr_image_fill_zero(greyOut);
  ASSERT_TRUE(bImageProjectiveWarp(greyOut, nullptr, &camera, colour, nullptr, &camera, shift, nullptr, greyOut,
                                   nullptr, nullptr, nullptr, 0));
  EXPECT_GT(F(greyOut, 2, 3), 0.2f);
  EXPECT_LT(F(greyOut, 2, 3), 0.5f);
  // RGB into BGR is no conversion the pixels know: the warp fails and writes no swapped colour.
  Kyr_Image* bgr = New(KYR_FORMAT_BGR, KYR_FLOAT, 6, 8);
  kyr_image_fill_zero(bgr);
  EXPECT_FALSE(bImageProjectiveWarp(bgr, nullptr, &camera, colour, nullptr, &camera, shift, nullptr, bgr, nullptr,
                                    nullptr, nullptr, 0));
  EXPECT_EQ(F(bgr, 2, 3, 1, 3), 0);
  kyr_image_free_va(grey, rgb, colour, greyOut, bgr, nullptr);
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

/// Values in [0, 1] that bilinear and Lanczos sampling tell apart.
float Wavy(int r, int c) { return 0.5f + 0.4f * std::sin(0.9f * c) * std::cos(0.7f * r); }

Kyr_Image* WavyImage(int height, int width) {
  Kyr_Image* image = New(KYR_FORMAT_GREY, KYR_FLOAT, height, width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) F(image, r, c) = Wavy(r, c);
  return image;
}

void FillBits(Kyr_Image* mask, int value) {
  for (uint64_t r = 0; r < mask->height; ++r) kyr_bit_array_fill(&mask->bit_rows[r], value);
}
bool Bit(const Kyr_Image* mask, int r, int c) { return kyr_bit_array_get(&mask->bit_rows[r], c) != 0; }

std::pair<std::string, int> RecordAt(int n);

/// The unit of record n of the error trace (1 is the newest).
std::string UnitAt(int n) {
  const char* unit = nullptr;
  if (kyr_err_get_error(n, nullptr, nullptr, &unit, nullptr, nullptr, nullptr) != 0) return "";
  return unit ? unit : "";
}

/// The code of the newest record of the error trace.
int LastCode() {
  int code = 0;
  kyr_err_get_error(1, nullptr, &code, nullptr, nullptr, nullptr, nullptr);
  return code;
}

float Kernel(const ResampleOps& ops, Kyr_Image* image, float x, float y) {
  float out = 0, scale = 0;
  pickResampleKernel(ops, image->type, &scale)(kyr_image_row(image, 0), 1, static_cast<int>(image->stride), &out, x, y,
                                               scale);
  return out;
}

TEST(TevraResample, KernelTablesAndTheirSampling) {
  ResampleOps ops;
  const int radii[] = {1, 1, 2, 3, 4};
  for (int kind = 0; kind <= 4; ++kind) {
    initResampleOps(&ops, kind);
    EXPECT_EQ(ops.radius, radii[kind]);
    EXPECT_TRUE(ops.kernel_uc && ops.kernel_us && ops.kernel_ui && ops.kernel_f);
  }
  initResampleOps(&ops, 5);
  EXPECT_EQ(ops.radius, 0);
  EXPECT_EQ(ops.kernel_f, nullptr);

  Kyr_Image* image = WavyImage(12, 12);
  initResampleOps(&ops, RESAMPLE_POINT);
  EXPECT_EQ(Kernel(ops, image, 3.9f, 5.2f), Wavy(5, 3));  // trunc, not nearest
  initResampleOps(&ops, RESAMPLE_BILINEAR);
  EXPECT_NEAR(Kernel(ops, image, 3.25f, 5.5f), 0.375f * (Wavy(5, 3) + Wavy(6, 3)) + 0.125f * (Wavy(5, 4) + Wavy(6, 4)),
              1e-6);
  for (int kind : {RESAMPLE_LANCZOS2, RESAMPLE_LANCZOS3, RESAMPLE_LANCZOS4}) {
    initResampleOps(&ops, kind);
    EXPECT_NEAR(Kernel(ops, image, 5, 6), Wavy(6, 5), 1e-6) << kind;  // whole positions give the pixel itself
  }
  // Halfway along a straight ramp the symmetric window gives the midpoint.
  Kyr_Image* ramp = New(KYR_FORMAT_GREY, KYR_UCHAR, 12, 12);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) kyr_image_row(ramp, r)[c] = static_cast<unsigned char>(20 * c);
  initResampleOps(&ops, RESAMPLE_LANCZOS3);
  EXPECT_NEAR(Kernel(ops, ramp, 5.5f, 6), 110 / 255.0f, 1e-5);
  // The windows clamp, float pixels included.
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) F(image, r, c) = 3;
  EXPECT_EQ(Kernel(ops, image, 5.3f, 5.6f), 1.0f);
  EXPECT_FLOAT_EQ(fResampleSinc(0), 1);
  EXPECT_NEAR(fResampleSinc(0.5f), 2 / M_PI, 1e-6);
  EXPECT_NEAR(fResampleSinc(4.5f), std::sin(M_PI * 4.5) / (M_PI * 4.5), 1e-6);  // beyond the table
  kyr_image_free_va(image, ramp, nullptr);
}

TEST(TevraResample, TheCustomWarpFallsBackToBilinearWhereTheSupportLeavesTheSourceOrItsMask) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = WavyImage(24, 24);
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 24, 24);
  FillBits(mask, 1);
  kyr_bit_array_fill_part(&mask->bit_rows[12], 12, 1, 0);  // one clear bit
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 24, 24);
  kyr_image_fill_zero(dest);
  const double shift[9] = {1, 0, 0.3, 0, 1, 0.6, 0, 0, 1};
  ResampleOps lanczos, bilinear;
  initResampleOps(&lanczos, RESAMPLE_LANCZOS3);
  initResampleOps(&bilinear, RESAMPLE_BILINEAR);
  ProjectiveWarpOptions options;
  initProjectiveWarpOptions(&options);
  options.resampleOps = &lanczos;
  int count = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, mask, &camera, shift, &options, dest, nullptr,
                                   nullptr, &count, 0));
  // Destination pixel (r, c) samples the source at (c + 0.3, r + 0.6).
  auto expect = [&](int r, int c, const ResampleOps& ops) {
    EXPECT_FLOAT_EQ(F(dest, r, c), Kernel(ops, source, c + 0.3f, r + 0.6f)) << r << " " << c;
  };
  expect(1, 8, bilinear);  // support rows -1 .. 4
  expect(2, 8, lanczos);
  expect(8, 8, lanczos);
  expect(10, 10, bilinear);  // support rows 8 .. 13, columns 8 .. 13 hold the clear bit
  expect(12, 14, bilinear);
  expect(12, 15, lanczos);  // columns 13 .. 18: clear of the hole
  EXPECT_NE(Kernel(lanczos, source, 8.3f, 8.6f), Kernel(bilinear, source, 8.3f, 8.6f));
  EXPECT_GT(count, 400);
  kyr_image_free_va(source, mask, dest, nullptr);
}

TEST(TevraResample, IlluminationTransformsByKind) {
  const double gains[12] = {0.5, 2, 4, 0.25};
  float rgba[4] = {0.2f, 0.3f, 0.1f, 0.8f};
  ASSERT_TRUE(applyIlluminationTransform(rgba, 4, ILLUMINATION_CHANNEL_GAINS, gains, rgba));
  EXPECT_FLOAT_EQ(rgba[0], 0.1f);
  EXPECT_FLOAT_EQ(rgba[2], 0.4f);
  EXPECT_FLOAT_EQ(rgba[3], 0.2f);  // alpha scaled by g3
  const double gainOffset[12] = {2, 0.1};
  float grey[4] = {0.25f};
  ASSERT_TRUE(applyIlluminationTransform(grey, 1, ILLUMINATION_GAIN_OFFSET, gainOffset, grey));
  EXPECT_FLOAT_EQ(grey[0], 0.6f);
  {
    TraceOn trace;
    EXPECT_FALSE(applyIlluminationTransform(grey, 1, 3, gains, grey));
    EXPECT_EQ(LastCode(), KYR_ERR_ILLEGAL_TYPE);
    EXPECT_EQ(UnitAt(1), "halden/image/projective_warp_custom_resample");
  }

  // Through the kernel path a BGR source's gains reach red, green and blue by name.
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = New(KYR_FORMAT_BGR, KYR_FLOAT, 10, 10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      for (int k = 0; k < 3; ++k) F(source, r, c, k, 3) = 0.4f;
  Kyr_Image* dest = New(KYR_FORMAT_BGR, KYR_FLOAT, 10, 10);
  kyr_image_fill_zero(dest);
  IlluminationTransform transform{ILLUMINATION_CHANNEL_GAINS, {0.5, 1, 2, 1}};
  ResampleOps ops;
  initResampleOps(&ops, RESAMPLE_LANCZOS2);
  ProjectiveWarpOptions options;
  options.resampleOps = &ops, options.illumination = &transform;
  ASSERT_TRUE(bImageProjectiveWarpCustomResample(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options,
                                                 dest, nullptr, nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 5, 5, 0, 3), 0.8f);  // blue, g2
  EXPECT_FLOAT_EQ(F(dest, 5, 5, 1, 3), 0.4f);
  EXPECT_FLOAT_EQ(F(dest, 5, 5, 2, 3), 0.2f);  // red, g0
  kyr_image_free_va(source, dest, nullptr);
}

TEST(TevraResample, ADisplacementFieldMovesThePixelCentresBeforeTheMapping) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = WavyImage(16, 16);
  Kyr_Image* field = New(KYR_FORMAT_VFIELD2D, KYR_FLOAT, 16, 16);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) F(field, r, c, 0, 2) = 1.5f, F(field, r, c, 1, 2) = -0.25f;
  Kyr_Image *displaced = New(KYR_FORMAT_GREY, KYR_FLOAT, 16, 16), *shifted = New(KYR_FORMAT_GREY, KYR_FLOAT, 16, 16);
  kyr_image_fill_zero(displaced);
  kyr_image_fill_zero(shifted);
  ProjectiveWarpOptions options;
  options.displacement = field;
  ASSERT_TRUE(bImageProjectiveWarp(displaced, nullptr, &camera, source, nullptr, &camera, nullptr, &options, displaced,
                                   nullptr, nullptr, nullptr, 0));
  const double shift[9] = {1, 0, 1.5, 0, 1, -0.25, 0, 0, 1};
  ASSERT_TRUE(bImageProjectiveWarp(shifted, nullptr, &camera, source, nullptr, &camera, shift, nullptr, shifted,
                                   nullptr, nullptr, nullptr, 0));
  for (int r = 1; r < 15; ++r)
    for (int c = 0; c < 13; ++c) EXPECT_FLOAT_EQ(F(displaced, r, c), F(shifted, r, c)) << r << " " << c;
  Kyr_Image* bytes = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 16, 16);
  ASSERT_NE(bytes, nullptr);
  options.displacement = bytes;
  TraceOn trace;
  EXPECT_FALSE(bImageProjectiveWarp(displaced, nullptr, &camera, source, nullptr, &camera, nullptr, &options, displaced,
                                    nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(RecordAt(2), (std::pair<std::string, int>{"projectiveWarpTransferPixel", KYR_ERR_BAD_IMAGE_TYPE}));
  EXPECT_EQ(UnitAt(2), "halden/image/projective_warp_transfer_pixel");
  // A field of that type that no warped pixel lies inside is never read.
  bytes->offset_x = 100;
  EXPECT_TRUE(bImageProjectiveWarp(displaced, nullptr, &camera, source, nullptr, &camera, nullptr, &options, displaced,
                                   nullptr, nullptr, nullptr, 0));
  // A field of one channel a pixel holds half the values two a pixel need: it is refused, not read past its rows,
  // by the bilinear warp and by the mixed one.
  Kyr_Image* narrow = New(KYR_FORMAT_GREY, KYR_FLOAT, 16, 16);
  options.displacement = narrow;
  for (const int mixed : {0, 1}) {
    options.mixedPixels = mixed;
    kyr_err_flush_trace();
    EXPECT_FALSE(bImageProjectiveWarp(displaced, nullptr, &camera, source, nullptr, &camera, nullptr, &options,
                                      displaced, nullptr, nullptr, nullptr, 0))
        << mixed;
    EXPECT_EQ(RecordAt(2), (std::pair<std::string, int>{"projectiveWarpTransferPixel", KYR_ERR_BAD_IMAGE_FORMAT}))
        << mixed;
  }
  kyr_image_free_va(source, field, displaced, shifted, bytes, narrow, nullptr);
}

Kyr_Image* Constant(uint32_t format, int height, int width, std::initializer_list<float> value) {
  Kyr_Image* image = New(format, KYR_FLOAT, height, width);
  const int channels = static_cast<int>(value.size());
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int k = 0; k < channels; ++k) F(image, r, c, k, channels) = value.begin()[k];
  return image;
}

TEST(TevraMixedPixels, BorderPixelsAreNormalisedByTheirCoverageAndUncoveredOnesLeftAlone) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Constant(KYR_FORMAT_GREY, 10, 10, {0.6f});
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 10, 14, {0.9f});
  Kyr_Image* coverage = Constant(KYR_FORMAT_GREY, 10, 14, {1});
  ProjectiveWarpOptions options;
  options.mixedPixels = 1;
  const double shift[9] = {1, 0, -0.5, 0, 1, 0, 0, 0, 1};  // pixel c samples source column c - 0.5
  int count = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, shift, &options, dest, coverage,
                                   nullptr, &count, 0));
  EXPECT_FLOAT_EQ(F(dest, 4, 0), 0.6f);  // half its support outside: not darkened
  EXPECT_FLOAT_EQ(F(coverage, 4, 0), 0.5f);
  EXPECT_FLOAT_EQ(F(dest, 4, 5), 0.6f);
  EXPECT_FLOAT_EQ(F(coverage, 4, 5), 1.0f);
  EXPECT_FLOAT_EQ(F(coverage, 4, 10), 0.5f);
  EXPECT_FLOAT_EQ(F(dest, 4, 12), 0.9f);  // wholly outside: untouched, not covered
  EXPECT_FLOAT_EQ(F(coverage, 4, 12), 0.0f);
  EXPECT_EQ(count, 10 * 11);

  // A kernel serves the interior; the border keeps the bilinear mix.
  Kyr_Image* wavy = WavyImage(10, 10);
  ResampleOps lanczos, bilinear;
  initResampleOps(&lanczos, RESAMPLE_LANCZOS2);
  initResampleOps(&bilinear, RESAMPLE_BILINEAR);
  options.resampleOps = &lanczos;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, wavy, nullptr, &camera, shift, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 4, 5), Kernel(lanczos, wavy, 4.5f, 4));
  EXPECT_FLOAT_EQ(F(dest, 4, 1), Kernel(bilinear, wavy, 0.5f, 4));
  kyr_image_free_va(source, dest, coverage, wavy, nullptr);
}

TEST(TevraMixedPixels, ABlurFieldAveragesOverItsEllipse) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* step = New(KYR_FORMAT_GREY, KYR_FLOAT, 16, 16);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) F(step, r, c) = c < 8 ? 0.0f : 1.0f;
  Kyr_Image* flat = Constant(KYR_FORMAT_GREY, 16, 16, {0.3f});
  Kyr_Image* disc = Constant(KYR_FORMAT_VFIELD3D, 16, 16, {4, 0, 4});  // radius 2
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 16, 16, {-1});
  Kyr_Image* coverage = Constant(KYR_FORMAT_GREY, 16, 16, {0});
  ProjectiveWarpOptions options;
  options.mixedPixels = 1, options.blurField = disc;
  for (int weighting : {0, 1}) {
    options.blurWeighting = weighting;
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, flat, nullptr, &camera, nullptr, &options, dest, coverage,
                                     nullptr, nullptr, 0));
    EXPECT_FLOAT_EQ(F(dest, 8, 8), 0.3f);
    EXPECT_NEAR(F(coverage, 8, 8), 1.0f, 1e-6);
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, step, nullptr, &camera, nullptr, &options, dest, coverage,
                                     nullptr, nullptr, 0));
    EXPECT_FLOAT_EQ(F(dest, 8, 4), 0.0f) << weighting;
    EXPECT_FLOAT_EQ(F(dest, 8, 12), 1.0f) << weighting;
    for (int c = 5; c < 10; ++c) EXPECT_LT(F(dest, 8, c), F(dest, 8, c + 1)) << weighting << " " << c;
    EXPECT_GT(F(dest, 8, 7), 0.1f);
    EXPECT_LT(F(dest, 8, 8), 0.9f);
  }
  // The equirectangular variant closes the source's columns on themselves: the disc of column 0 that passes the
  // left edge reads the last columns (1 in the step) instead of nothing, so it is wholly covered and lighter.
  options.blurWeighting = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, step, nullptr, &camera, nullptr, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 8, 0), 0.0f);
  EXPECT_LT(F(coverage, 8, 0), 0.9f);
  options.equirectangular = 1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, step, nullptr, &camera, nullptr, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_GT(F(dest, 8, 0), 0.1f);
  EXPECT_NEAR(F(coverage, 8, 0), 1.0f, 1e-6);
  options.equirectangular = 0;

  // A singular blur matrix samples only a point at a source pixel centre.
  Kyr_Image* none = Constant(KYR_FORMAT_VFIELD3D, 16, 16, {0, 0, 0});
  options.blurField = none;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, step, nullptr, &camera, nullptr, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 3, 9), 1.0f);
  EXPECT_FLOAT_EQ(F(coverage, 3, 9), 1.0f);
  const double quarter[9] = {1, 0, 0.25, 0, 1, 0, 0, 0, 1};
  F(dest, 3, 9) = -1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, step, nullptr, &camera, quarter, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 3, 9), -1.0f);
  EXPECT_FLOAT_EQ(F(coverage, 3, 9), 0.0f);

  // An ellipse beyond the sample budget keeps its first samples, all left of this small source: no coverage.
  Kyr_Image* huge = Constant(KYR_FORMAT_VFIELD3D, 16, 16, {10000, 0, 10000});
  options.blurField = huge, options.window = {8, 8, 1, 1};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, flat, nullptr, &camera, nullptr, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: Maximum number of blur samples exceeded"),
            std::string::npos);
  EXPECT_FLOAT_EQ(F(dest, 8, 8), 1.0f);
  EXPECT_FLOAT_EQ(F(coverage, 8, 8), 0.0f);
  kyr_image_free_va(step, flat, disc, dest, coverage, none, huge, nullptr);
}

TEST(TevraMixedPixels, SourceAlphaIsCoverageAndCompositesOverTheDestination) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Constant(KYR_FORMAT_RGBA, 8, 8, {1, 0, 0, 0.5f});
  Kyr_Image* dest = Constant(KYR_FORMAT_RGB, 8, 8, {0, 0, 1});
  ProjectiveWarpOptions options;
  options.mixedPixels = 1, options.useSourceAlpha = 1, options.compositeOverDestination = 1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest, nullptr,
                                   nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 4, 4, 0, 3), 0.5f);
  EXPECT_FLOAT_EQ(F(dest, 4, 4, 1, 3), 0.0f);
  EXPECT_FLOAT_EQ(F(dest, 4, 4, 2, 3), 0.5f);
  // With the alpha inverted the colour covers half as well, the other way round.
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
  FillBits(mask, 1);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
  FillBits(out, 0);
  options.invertAlpha = 1, options.compositeOverDestination = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, mask, &camera, source, nullptr, &camera, nullptr, &options, dest, out, nullptr,
                                   nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 4, 4, 0, 3), 1.0f);
  EXPECT_TRUE(Bit(out, 4, 4));
  kyr_image_free_va(source, dest, mask, out, nullptr);
}

}  // namespace

namespace {

TEST(TevraWarp, AnAffineSourceCameraMapsThroughItsSkew) {
  // Destination rays are pixels; the source camera skews by half the row: x = u + 0.5 v. Destination pixel (r, c)
  // thus samples the source at x = c + 0.5 (r + 0.5) (less the half pixel), y = r: on a ramp 2x + 3y that reads
  // 2 (c + 0.5 r + 0.25) + 3 r.
  const Kyr_Camera dest = UnitCamera();
  Kyr_Camera skewed{};
  ASSERT_TRUE(kyr_camera_build_affine(&skewed, 1, 1, 1, 0, 0, 0.5, 0));
  Kyr_Image* source = Ramp(20, 40);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_FLOAT, 20, 30);
  kyr_image_fill_zero(out);
  ASSERT_TRUE(bImageProjectiveWarp(out, nullptr, &dest, source, nullptr, &skewed, nullptr, nullptr, out, nullptr,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 19; ++r)  // the last row has no row below it to blend with
    for (int c = 0; c + 0.5 * r + 0.25 < 39 && c < 30; ++c)
      EXPECT_NEAR(F(out, r, c), 2 * (c + 0.5 * r + 0.25) + 3 * r, 1e-3) << r << " " << c;
  kyr_image_free_va(source, out, nullptr);
}

}  // namespace

// Without bands the out mask becomes a copy of the selection, its size and offsets included, and everything outside
// the destination window is then cleared. Selection: 6 x 8 at column 2, row 1, every bit set but local (2, 3);
// options window columns 4-6 over all rows, so the window is columns 4-6, rows 1-6: local columns 2-4.
TEST(TevraWarp, TheOutMaskIsTheSelectionClearedOutsideTheWindow) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(10, 12);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 10, 12);
  Kyr_Image* selection = New(KYR_FORMAT_GREY, KYR_BOOL, 6, 8);
  Kyr_Image* outMask = New(KYR_FORMAT_GREY, KYR_BOOL, 3, 3);
  kyr_image_fill_zero(dest);
  for (int r = 0; r < 6; ++r) kyr_bit_array_fill(&selection->bit_rows[r], 1);
  kyr_bit_array_fill_part(&selection->bit_rows[2], 3, 1, 0);
  selection->offset_x = 2, selection->offset_y = 1;
  ProjectiveWarpOptions options;
  options.window = {4, 0, 3, 10};
  ASSERT_TRUE(bImageProjectiveWarp(dest, selection, &camera, source, nullptr, &camera, nullptr, &options, dest, outMask,
                                   nullptr, nullptr, 0));
  ASSERT_EQ(outMask->height, 6u);
  ASSERT_EQ(outMask->width, 8u);
  EXPECT_EQ(outMask->offset_x, 2);
  EXPECT_EQ(outMask->offset_y, 1);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(kyr_bit_array_get(&outMask->bit_rows[r], c), c >= 2 && c <= 4 && !(r == 2 && c == 3)) << r << "," << c;
  // The pixels of the window took the source: the ramp 2x + 3y at global (column 5, row 4).
  EXPECT_FLOAT_EQ(F(dest, 4, 5), 2.f * 5 + 3.f * 4);
  EXPECT_EQ(F(dest, 4, 8), 0.f);
  kyr_image_free_va(source, dest, selection, outMask, nullptr);
}

namespace {

// Samples are written through the pixel conversion, which truncates: 0.3 of the way from 0 to 255 is
// trunc(0.3 × 256) = 76 in eight bits; a destination of any type the conversion writes is accepted.
TEST(TevraWarp, SamplesAreWrittenThroughThePixelConversionIntoAnyDestinationType) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_UCHAR, 2, 2);
  for (int r = 0; r < 2; ++r) kyr_image_row(source, r)[0] = 0, kyr_image_row(source, r)[1] = 255;
  const double shift[9] = {1, 0, 0.3, 0, 1, 0, 0, 0, 1};
  Kyr_Image* bytes = New(KYR_FORMAT_GREY, KYR_UCHAR, 2, 2);
  kyr_image_fill_zero(bytes);
  ASSERT_TRUE(bImageProjectiveWarp(bytes, nullptr, &camera, source, nullptr, &camera, shift, nullptr, bytes, nullptr,
                                   nullptr, nullptr, 0));
  EXPECT_EQ(kyr_image_row(bytes, 0)[0], 76);
  Kyr_Image* doubles = New(KYR_FORMAT_GREY, KYR_DOUBLE, 2, 2);
  kyr_image_fill_zero(doubles);
  ASSERT_TRUE(bImageProjectiveWarp(doubles, nullptr, &camera, source, nullptr, &camera, shift, nullptr, doubles,
                                   nullptr, nullptr, nullptr, 0));
  EXPECT_NEAR(reinterpret_cast<double*>(kyr_image_row(doubles, 0))[0], 0.3, 1e-6);
  kyr_image_free_va(source, bytes, doubles, nullptr);
}

// The illumination's parameters are used rounded to single precision: a gain of 1 + 2^-24 is 1, so 2^24 - 1 stays
// itself (in double it would round up to 2^24).
TEST(TevraWarp, TheIlluminationUsesItsParametersInSinglePrecision) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_FLOAT, 2, 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) F(source, r, c) = 16777215.0f;
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 2, 2);
  kyr_image_fill_zero(dest);
  IlluminationTransform gain;
  gain.kind = ILLUMINATION_GAIN_OFFSET;
  gain.p[0] = 1 + std::ldexp(1.0, -24);
  ProjectiveWarpOptions options;
  initProjectiveWarpOptions(&options);
  options.illumination = &gain;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest, nullptr,
                                   nullptr, nullptr, 0));
  EXPECT_EQ(F(dest, 0, 0), 16777215.0f);
  kyr_image_free_va(source, dest, nullptr);
}

TEST(TevraWarp, ASinglePixelFillConvertsIlluminatesAndRefusesWithoutWriting) {
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1);
  kyr_image_row(source, 0)[0] = 51;  // 0.2
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 2);
  kyr_image_row(dest, 0)[0] = 9, kyr_image_row(dest, 0)[1] = 9;
  double params[12] = {2, 0.1};
  EXPECT_TRUE(bFillSinglePixel(source, 0, 0, dest, 0, 1, ILLUMINATION_GAIN_OFFSET, params));
  EXPECT_EQ(kyr_image_row(dest, 0)[1], 128);  // trunc((0.2 × 2 + 0.1) × 256)
  const TraceOn tracing;
  EXPECT_FALSE(bFillSinglePixel(source, 0, 0, dest, 0, 0, ILLUMINATION_COLOUR_MATRIX, params));
  int code = 0;
  ASSERT_EQ(kyr_err_get_error(1, nullptr, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(code, KYR_ERR_ILLEGAL_TYPE);
  EXPECT_FALSE(bFillSinglePixel(source, 0, 0, dest, 0, 0, 3, params));
  Kyr_Image* greyAlpha = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 1, 1);
  kyr_image_fill_zero(greyAlpha);
  EXPECT_FALSE(bFillSinglePixel(greyAlpha, 0, 0, dest, 0, 0, ILLUMINATION_GAIN_OFFSET, params));
  ASSERT_EQ(kyr_err_get_error(1, nullptr, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(code, KYR_ERR_BAD_IMAGE_FORMAT);
  EXPECT_EQ(kyr_image_row(dest, 0)[0], 9) << "a refused fill writes nothing";
  EXPECT_TRUE(bFillSinglePixel(greyAlpha, 0, 0, dest, 0, 0, 0, nullptr));  // no illumination: converted
  EXPECT_EQ(kyr_image_row(dest, 0)[0], 0);
  kyr_image_free_va(source, dest, greyAlpha, nullptr);
}

TEST(TevraWarp, AnAbortIsTheCallbacksAnswer) {
  EXPECT_EQ(bCheckAbort(nullptr), 0);
  HaldenCallbackStruct callbacks;
  EXPECT_EQ(bCheckAbort(&callbacks), 0);
  callbacks.checkAbort = [](void*) { return 0; };
  EXPECT_EQ(bCheckAbort(&callbacks), 0);
  callbacks.checkAbort = [](void* answer) { return *static_cast<int*>(answer); };
  int answer = 5;
  callbacks.progressUserData = &answer;
  EXPECT_EQ(bCheckAbort(&callbacks), 1);
}

// With the masks ignored the window is the base's area, which may reach past the selection: a pixel outside the
// selection is not selected.
TEST(TevraWarp, WithTheMasksIgnoredAPixelOutsideTheSelectionIsNotComputed) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(40, 40);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 40, 40);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) F(dest, r, c) = -1;
  Kyr_Image* selection = New(KYR_FORMAT_GREY, KYR_BOOL, 2, 2);
  for (int r = 0; r < 2; ++r) kyr_bit_array_fill(&selection->bit_rows[r], 1);
  ProjectiveWarpOptions options;
  initProjectiveWarpOptions(&options);
  options.ignoreMasks = 1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, selection, &camera, source, nullptr, &camera, nullptr, &options, dest, nullptr,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) EXPECT_EQ(F(dest, r, c), r < 2 && c < 2 ? 2.f * c + 3.f * r : -1.f) << r << " " << c;
  kyr_image_free_va(source, dest, selection, nullptr);
}

}  // namespace

namespace {

/// A warp of an 8 × 8 ramp seen by an equidistant camera, whose points the warp cannot carry, onto a zeroed
/// destination of the unit camera. The images are freed with it.
struct FisheyeWarp {
  FisheyeWarp() : built(kyr_camera_build_equidistant(&fisheye, 10, 10, 10, 4, 4)) { kyr_image_fill_zero(dest); }
  ~FisheyeWarp() { kyr_image_free_va(source, dest, nullptr); }
  FisheyeWarp(const FisheyeWarp&) = delete;
  FisheyeWarp& operator=(const FisheyeWarp&) = delete;

  const Kyr_Camera destCamera = UnitCamera();
  Kyr_Camera fisheye{};
  const bool built;
  Kyr_Image* const source = Ramp(8, 8);
  Kyr_Image* const dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 8, 8);
};

// A camera that cannot carry a point for another reason than its range fails the warp with its own code; a point
// the camera has out of range is outside.
TEST(TevraWarp, ACameraFailureFailsTheWarpWithItsCode) {
  FisheyeWarp warp;
  ASSERT_TRUE(warp.built);
  const Kyr_Camera& destCamera = warp.destCamera;
  Kyr_Camera& fisheye = warp.fisheye;
  Kyr_Image *source = warp.source, *dest = warp.dest;
  const TraceOn tracing;
  int count = 0;
  EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &destCamera, source, nullptr, &fisheye, nullptr, nullptr, dest,
                                    nullptr, nullptr, &count, 0));
  int code = 0;
  const char* function = nullptr;
  ASSERT_EQ(kyr_err_get_error(2, &function, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(function, "projectiveWarpTransferPixel");
  EXPECT_EQ(code, KYR_ERR_BAD_TYPE);
  ASSERT_EQ(kyr_err_get_error(1, &function, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(function, "bImageProjectiveWarp");
  EXPECT_EQ(code, KYR_ERR_FAILED);
  EXPECT_EQ(count, 0);
}

/// A fixed-corner lens camera of 8 x 8 pixels (focal length 8, principal point (x0, 4)) whose only parameter is the
/// cubic term of x in u.
Kyr_Camera FixedCornerCamera(double x0, double cubicXu) {
  Kyr_Camera camera{};
  camera.type = KYR_FIXED_CORNER_WARP_CAMERA;
  camera.fx = camera.fy = 8, camera.x0 = x0, camera.y0 = 4, camera.zh = 1;
  pFixedCornerParameters(&camera)[8] = cubicXu;
  return camera;
}

/// The linear camera of the same calibration.
Kyr_Camera LinearCamera(double x0) {
  Kyr_Camera camera{};
  kyr_camera_build_linear(&camera, 1, 8, 8, x0, 4);
  return camera;
}

// With a camera model q' is a homogeneous point: a homography and its negative map every pixel alike.
TEST(TevraWarp, ACameraModelMapsAHomographyAndItsNegativeAlike) {
  const Kyr_Camera linear = LinearCamera(4), lens = FixedCornerCamera(4, 0);
  Kyr_Image* source = Ramp(8, 8);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, negative[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
  int counts[2] = {};
  float values[2] = {};
  for (int k = 0; k < 2; ++k) {
    Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 8, 8);
    kyr_image_fill_zero(dest);
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &linear, source, nullptr, &lens, k ? negative : identity, nullptr,
                                     dest, nullptr, nullptr, &counts[k], 0));
    values[k] = F(dest, 3, 3);
    kyr_image_free_va(dest, nullptr);
  }
  EXPECT_GT(counts[0], 40);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(values[1], values[0]);
  kyr_image_free_va(source, nullptr);
}

// Where the destination camera's solve meets a singular derivative (code 18) the pixel cannot be mapped: it is
// outside, and the warp goes on. The cubic term -4 folds x = 4u^3 flat at u = 0, the first column's centre.
TEST(TevraWarp, APixelTheDestinationCameraCannotInvertIsOutside) {
  const Kyr_Camera folded = FixedCornerCamera(0.5, -4), linear = LinearCamera(0.5);
  Kyr_Image* source = Ramp(8, 8);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 8, 8);
  kyr_image_fill_zero(dest);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
  FillBits(out, 1);
  int count = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &folded, source, nullptr, &linear, nullptr, nullptr, dest, out,
                                   nullptr, &count, 0));
  for (int r = 0; r < 8; ++r) EXPECT_FALSE(Bit(out, r, 0)) << r;
  EXPECT_GT(count, 0);
  kyr_image_free_va(source, dest, out, nullptr);
}

// Each band whose warp fails leaves a code-1 record of the threaded warp's own unit on top of the band's records.
TEST(TevraWarp, EveryFailedBandIsRecordedByTheThreadedWarp) {
  FisheyeWarp warp;
  ASSERT_TRUE(warp.built);
  const Kyr_Camera& destCamera = warp.destCamera;
  Kyr_Camera& fisheye = warp.fisheye;
  Kyr_Image *source = warp.source, *dest = warp.dest;
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(3);
  const TraceOn tracing;
  int count = 7;
  EXPECT_FALSE(bImageProjectiveWarpThreaded(dest, nullptr, &destCamera, source, nullptr, &fisheye, nullptr, nullptr,
                                            dest, nullptr, &host, &count, 0));
  EXPECT_EQ(count, 0);
  for (int n = 1; n <= 4; ++n) {
    int code = 0;
    const char *function = nullptr, *unit = nullptr;
    ASSERT_EQ(kyr_err_get_error(n, &function, &code, &unit, nullptr, nullptr, nullptr), 0) << n;
    if (n == 4) {
      EXPECT_STRNE(function, "bImageProjectiveWarpThreaded");  // one record for each of the three bands
      break;
    }
    EXPECT_STREQ(function, "bImageProjectiveWarpThreaded") << n;
    EXPECT_EQ(code, KYR_ERR_FAILED) << n;
    EXPECT_STREQ(unit, "halden/image/projective_warp_threaded") << n;
  }
}

// The custom-resampling warp records under its own name and unit: an argument missing, a source format without
// channels up front, a pixel type without a kernel at the first pixel that reaches one.
TEST(TevraResample, TheCustomWarpRecordsUnderItsOwnUnit) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* image = Ramp(4, 4);
  Kyr_Image* greyAlpha = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 4, 4);
  kyr_image_fill_zero(greyAlpha);
  Kyr_Image* doubles = New(KYR_FORMAT_GREY, KYR_DOUBLE, 4, 4);
  kyr_image_fill_zero(doubles);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 4, 4);
  ResampleOps ops;
  initResampleOps(&ops, RESAMPLE_BILINEAR);
  ProjectiveWarpOptions options;
  initProjectiveWarpOptions(&options);
  options.resampleOps = &ops;
  struct Case {
    const ProjectiveWarpOptions* options;
    const Kyr_Image* source;
    int code;
  };
  for (const Case& c : {Case{nullptr, image, KYR_ERR_ILLEGAL_ARG}, Case{&options, greyAlpha, KYR_ERR_BAD_IMAGE_FORMAT},
                        Case{&options, doubles, KYR_ERR_BAD_IMAGE_TYPE}}) {
    const TraceOn tracing;
    EXPECT_FALSE(bImageProjectiveWarpCustomResample(dest, nullptr, &camera, c.source, nullptr, &camera, nullptr,
                                                    c.options, dest, nullptr, nullptr, nullptr, 0));
    const char *function = nullptr, *unit = nullptr;
    int code = 0;
    ASSERT_EQ(kyr_err_get_error(1, &function, &code, &unit, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(function, "bImageProjectiveWarpCustomResample");
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(unit, "halden/image/projective_warp_custom_resample");
  }
  kyr_image_free_va(image, greyAlpha, doubles, dest, nullptr);
}

// The mixed-pixel path reads a selection smaller than the base only inside its area, and a source mask of another
// size than the source is refused with code 1 before any pixel is read.
TEST(TevraWarp, MasksOfAnotherSizeAreReadOnlyInsideTheirArea) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(40, 40);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 40, 40);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) F(dest, r, c) = -1;
  Kyr_Image* selection = New(KYR_FORMAT_GREY, KYR_BOOL, 2, 2);
  for (int r = 0; r < 2; ++r) kyr_bit_array_fill(&selection->bit_rows[r], 1);
  ProjectiveWarpOptions options;
  initProjectiveWarpOptions(&options);
  options.ignoreMasks = 1;
  options.mixedPixels = 1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, selection, &camera, source, nullptr, &camera, nullptr, &options, dest, nullptr,
                                   nullptr, nullptr, 0));
  // The selection only weighs a mixed pixel: one past its area weighs 0, as an unselected one inside it would.
  for (const auto& [r, c] : {std::pair{1, 1}, std::pair{20, 20}, std::pair{38, 5}})
    EXPECT_NEAR(F(dest, r, c), 2.f * c + 3.f * r, 1e-3) << r << " " << c;
  Kyr_Image* smallMask = New(KYR_FORMAT_GREY, KYR_BOOL, 20, 40);
  for (int r = 0; r < 20; ++r) kyr_bit_array_fill(&smallMask->bit_rows[r], 1);
  const TraceOn tracing;
  EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &camera, source, smallMask, &camera, nullptr, nullptr, dest, nullptr,
                                    nullptr, nullptr, 0));
  int code = 0;
  const char* function = nullptr;
  ASSERT_EQ(kyr_err_get_error(1, &function, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(function, "bImageProjectiveWarp");
  EXPECT_EQ(code, KYR_ERR_FAILED);
  kyr_image_free_va(source, dest, selection, smallMask, nullptr);
}

// An inverse B-spline source camera solves each pixel, starting from the last solve of its neighbours: with a flat
// grid it is the linear camera of its matrix, so the warp between the two is the identity.
TEST(TevraWarp, AnInverseSplineSourceCameraWarpsThroughItsOwnSolves) {
  const Kyr_Camera camera = UnitCamera();
  std::vector<double> grid(KYR_CUBIC_BSPLINE_GRID_VALUES, 0.0), support(KYR_CUBIC_BSPLINE_SUPPORT_VALUES + 2);
  Kyr_Camera spline;
  ASSERT_TRUE(kyr_camera_build_cubic_Bspline_inv(&spline, grid.data(), support.data(), camera.zh, camera.fx, camera.fy,
                                                 camera.x0, camera.y0, 0, 0, 0, 0));
  Kyr_Image* source = Ramp(20, 20);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 20, 20);
  kyr_image_fill_zero(dest);
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &spline, nullptr, nullptr, dest, nullptr,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 19; ++r)
    for (int c = 0; c < 19; ++c) EXPECT_NEAR(F(dest, r, c), 2.f * c + 3.f * r, 1e-2) << r << " " << c;
  kyr_image_free_va(source, dest, nullptr);
}

}  // namespace

namespace {

/// The function name and code of record n of the error trace (1 the newest).
std::pair<std::string, int> RecordAt(int n) {
  const char* function = nullptr;
  int code = 0;
  if (kyr_err_get_error(n, &function, &code, nullptr, nullptr, nullptr, nullptr) != 0) return {"", 0};
  return {function ? function : "", code};
}

// A mapping with no perspective row needs no point in front of the source: -I is the identity, and an affine map
// whose last element is negative maps every pixel. Hand-worked on the ramp 2x + 3y with unit cameras (M = H):
// -I samples (c, r); [[-1, 0, -2], [0, -1, -1], [0, 0, -1]] is x = c + 2, y = r + 1 once divided by M22.
TEST(TevraWarp, MappingsWithoutPerspectiveWarpWhateverTheSignOfTheirLastElement) {
  const Kyr_Camera camera = UnitCamera();
  const struct {
    const char* what;
    double H[9];
    int dx, dy;
  } cases[] = {{"-I", {-1, 0, 0, 0, -1, 0, 0, 0, -1}, 0, 0},
               {"affine over -1", {-1, 0, -2, 0, -1, -1, 0, 0, -1}, 2, 1},
               {"affine over -2", {-2, 0, -4, 0, -2, -2, 0, 0, -2}, 2, 1}};
  for (const auto& k : cases) {
    Kyr_Image* source = Ramp(6, 8);
    Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 6, 8, {-1});
    Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 6, 8);
    int count = 0;
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, k.H, nullptr, dest, out, nullptr,
                                     &count, 0))
        << k.what;
    // The bilinear support needs a column and a row after the sampled one.
    int inside = 0;
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 8; ++c) {
        const bool has = c + k.dx < 7 && r + k.dy < 5;
        EXPECT_EQ(Bit(out, r, c), has) << k.what << " " << r << " " << c;
        EXPECT_FLOAT_EQ(F(dest, r, c), has ? 2.f * (c + k.dx) + 3.f * (r + k.dy) : -1.f) << k.what << r << c;
        inside += has;
      }
    EXPECT_EQ(count, inside) << k.what;
    // Mixed-pixel filling maps the same way: a pixel centre lands on a source centre.
    ProjectiveWarpOptions mixed;
    mixed.mixedPixels = 1;
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, k.H, &mixed, dest, nullptr,
                                     nullptr, nullptr, 0))
        << k.what;
    EXPECT_FLOAT_EQ(F(dest, 2, 3), 2.f * (3 + k.dx) + 3.f * (2 + k.dy)) << k.what;
    kyr_image_free_va(source, dest, out, nullptr);
  }
}

// The mapping is made before any pixel: an affine map over 0, or a mapping without inverse, fails every warp.
TEST(TevraWarp, AMappingThatCannotBeMadeOrInvertedFailsTheWarp) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(6, 8);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 6, 8);
  const struct {
    double H[9];
    int code;
  } cases[] = {{{1, 0, 0, 0, 1, 0, 0, 0, 0}, KYR_ERR_DIVISION_BY_ZERO},  // affine, M22 = 0
               {{1, 0, 0, 2, 0, 0, 0, 0, 1}, KYR_ERR_FAILED},            // affine without inverse
               {{1, 2, 0, 2, 4, 0, 0, 1, 1}, KYR_ERR_FAILED}};           // general, singular
  const TraceOn tracing;
  for (int mixed = 0; mixed < 2; ++mixed)
    for (const auto& k : cases) {
      ProjectiveWarpOptions options;
      options.mixedPixels = mixed;
      kyr_err_flush_trace();
      EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, k.H, &options, dest, nullptr,
                                        nullptr, nullptr, 0));
      EXPECT_EQ(RecordAt(2), (std::pair<std::string, int>{"bCombineHomogCameras", k.code})) << mixed << k.H[0];
      EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"prepareForProjectiveWarp", 1})) << mixed;
    }
  kyr_image_free_va(source, dest, nullptr);
}

// The bilinear warp refuses a format or pixel type it cannot sample only where it samples one.
TEST(TevraWarp, AFormatOrTypeWithoutBilinearSamplingFailsOnlyWhereAPixelIsSampled) {
  const Kyr_Camera camera = UnitCamera();
  const double inside[9] = {1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}, beyond[9] = {1, 0, 100, 0, 1, 0, 0, 0, 1};
  const struct {
    uint32_t format, type;
    int code;
  } cases[] = {{KYR_FORMAT_GREY_ALPHA, KYR_FLOAT, KYR_ERR_BAD_IMAGE_FORMAT},
               {KYR_FORMAT_GREY, KYR_DOUBLE, KYR_ERR_BAD_IMAGE_TYPE}};
  const TraceOn tracing;
  for (const auto& k : cases) {
    Kyr_Image* source = New(k.format, k.type, 6, 8);
    kyr_image_fill_zero(source);
    Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 6, 8, {0.25f});
    EXPECT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, beyond, nullptr, dest, nullptr,
                                     nullptr, nullptr, 0));
    kyr_err_flush_trace();
    EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, inside, nullptr, dest, nullptr,
                                      nullptr, nullptr, 0));
    EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"bImageProjectiveWarp", k.code}));
    // With a nearest fill the border pixels are written from the source before the first sampled one fails.
    ProjectiveWarpOptions nearest;
    nearest.fillNearest = 1;
    EXPECT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, beyond, &nearest, dest, nullptr,
                                     nullptr, nullptr, 0));
    kyr_image_free_va(source, dest, nullptr);
  }
}

// A binary source fills border pixels from its nearest bit, as any other source does.
TEST(TevraWarp, ABinarySourceFillsItsBorderFromTheNearestBit) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_BOOL, 4, 4);
  FillBits(source, 0);
  for (int r = 0; r < 4; ++r) kyr_bit_array_fill_part(&source->bit_rows[r], 3, 1, r % 2);  // last column 0 1 0 1
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_BOOL, 4, 4);
  FillBits(dest, 0);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 4, 4);
  const double shift[9] = {1, 0, 0.25, 0, 1, 0, 0, 0, 1};  // column 3 lands at x = 3.25, past the last centre
  ProjectiveWarpOptions options;
  options.fillNearest = 1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, shift, &options, dest, out,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Bit(dest, r, 3), r % 2 == 1) << r;
    EXPECT_TRUE(Bit(out, r, 3)) << r;  // filled from the nearest bit, so it received a value
    EXPECT_FALSE(Bit(dest, r, 1)) << r;
  }
  kyr_image_free_va(source, dest, out, nullptr);
}

// A band touches only its own window of the out mask, and reads the selection bit for bit from a mask of its size.
TEST(TevraWarp, ABandStartsOnlyItsOwnBitsOfTheOutMask) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(10, 10);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 10, 10);
  kyr_image_fill_zero(dest);
  Kyr_Image* selection = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(selection, 1);
  kyr_bit_array_fill_part(&selection->bit_rows[2], 3, 1, 0);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(out, 1);
  ProjectiveWarpOptions band;
  band.useWindow = 1;
  band.window = {2, 1, 3, 2};  // columns 2 to 4 of rows 1 and 2
  ASSERT_TRUE(bImageProjectiveWarp(dest, selection, &camera, source, nullptr, &camera, nullptr, &band, dest, out,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      const bool inBand = r >= 1 && r <= 2 && c >= 2 && c <= 4;
      EXPECT_EQ(Bit(out, r, c), !(inBand && r == 2 && c == 3)) << r << " " << c;
      EXPECT_FLOAT_EQ(F(dest, r, c), inBand && !(r == 2 && c == 3) ? 2.f * c + 3.f * r : 0.f) << r << " " << c;
    }
  Kyr_Image* smaller = New(KYR_FORMAT_GREY, KYR_BOOL, 9, 10);
  FillBits(smaller, 1);
  const TraceOn tracing;
  kyr_err_flush_trace();
  EXPECT_FALSE(bImageProjectiveWarp(dest, smaller, &camera, source, nullptr, &camera, nullptr, &band, dest, out,
                                    nullptr, nullptr, 0));
  EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"prepareForProjectiveWarp", 1}));
  kyr_image_free_va(source, dest, selection, out, smaller, nullptr);
}

// Composited over a destination read as three channels, a four-channel pixel's alpha is its coverage when there is no
// out mask; an out mask takes the coverage instead, and the alpha stays the samples' own.
TEST(TevraMixedPixels, ACompositedPixelsAlphaIsItsCoverageWithoutAnOutMask) {
  const Kyr_Camera camera = UnitCamera();
  for (const bool withMask : {false, true}) {
    Kyr_Image* source = Constant(KYR_FORMAT_RGBA, 8, 8, {1, 0, 0, 0.5f});
    Kyr_Image* dest = Constant(KYR_FORMAT_RGBA, 8, 8, {0, 0, 1, 0.25f});
    Kyr_Image* out = withMask ? New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8) : nullptr;
    ProjectiveWarpOptions options;
    options.mixedPixels = 1, options.compositeOverDestination = 1;
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest, out,
                                     nullptr, nullptr, 0));
    // Full coverage: the colour is the source's; the alpha 1 without a mask, the source's 0.5 with one.
    EXPECT_FLOAT_EQ(F(dest, 4, 4, 0, 4), 1.f) << withMask;
    EXPECT_FLOAT_EQ(F(dest, 4, 4, 2, 4), 0.f) << withMask;
    EXPECT_FLOAT_EQ(F(dest, 4, 4, 3, 4), withMask ? 0.5f : 1.f) << withMask;
    if (out) {
      EXPECT_TRUE(Bit(out, 4, 4));
    }
    kyr_image_free_va(source, dest, out, nullptr);
  }
}

}  // namespace

namespace {

int rowsVisited = 0;

// Between linear cameras only the destination rows and columns that can land in the source mask's region are
// visited: the region's corners carried back, inclusive. An empty region visits nothing and clears the out mask.
TEST(TevraWarp, TheSourceMasksRegionBoundsTheVisitedPixels) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(10, 10);
  Kyr_Image* sourceMask = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(sourceMask, 0);
  for (int r = 2; r < 5; ++r) kyr_bit_array_fill_part(&sourceMask->bit_rows[r], 1, 3, 1);  // rows 2-4, columns 1-3
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_FLOAT, 20, 20);
  kyr_image_fill_zero(dest);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 20, 20);
  HaldenCallbackStruct callbacks;
  callbacks.checkAbort = [](void*) {
    ++rowsVisited;
    return 0;
  };
  const struct {
    const char* what;
    double H[9];
    int top, rows, left, right;  // the destination window: rows top..top + rows - 1, columns left..right
  } cases[] = {{"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, 4, 1, 4},
               // x = c + 0.5 - 3 - 0.5: corners x 1 and 4 come back at columns 4 and 7, rows 2 and 5 at 3 and 6
               {"shifted", {1, 0, -3, 0, 1, -1, 0, 0, 1}, 3, 4, 4, 7},
               // halved: x = (c + 0.5) / 2 - 0.5, the corners at columns 2 and 8, rows 4 and 10
               {"halved", {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1}, 4, 7, 2, 8}};
  for (const auto& k : cases) {
    rowsVisited = 0;
    FillBits(out, 1);
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, sourceMask, &camera, k.H, nullptr, dest, out,
                                     &callbacks, nullptr, 0))
        << k.what;
    EXPECT_EQ(rowsVisited, k.rows) << k.what;
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c)
        if (r < k.top || r >= k.top + k.rows || c < k.left || c > k.right) {
          EXPECT_FALSE(Bit(out, r, c)) << k.what;
        }
  }
  FillBits(sourceMask, 0);
  FillBits(out, 1);
  rowsVisited = 0;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, sourceMask, &camera, nullptr, nullptr, dest, out,
                                   &callbacks, nullptr, 0));
  EXPECT_EQ(rowsVisited, 0);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_FALSE(Bit(out, r, c)) << r << " " << c;
  // A band clears only its window of the out mask, cut to the mask: here rows 0 to 2 of columns 15 to 19.
  ProjectiveWarpOptions band;
  band.useWindow = 1;
  band.window = {15, -2, 10, 5};
  FillBits(out, 1);
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, sourceMask, &camera, nullptr, &band, dest, out,
                                   &callbacks, nullptr, 0));
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_EQ(Bit(out, r, c), !(r <= 2 && c >= 15)) << r << " " << c;
  kyr_image_free_va(source, sourceMask, dest, out, nullptr);
}

// A panorama whose record names a secondary camera sees the points behind it through that camera, as its own
// projection does.
TEST(TevraWarp, APanoramasNamedSecondaryCameraSeesThePointsBehindIt) {
  const Kyr_Camera destCamera = UnitCamera();
  Kyr_Camera panorama{}, secondary{};
  ASSERT_TRUE(kyr_camera_build_equirectangular(&panorama, 1, 20, 20, 32, 16, 0, 0, 1.2));
  ASSERT_TRUE(kyr_camera_build_equirectangular(&secondary, 1, 20, 20, 32, 16, 2.8, 0.1, 1.2));  // not its own dual
  panorama.nonlinear.equirectangular.dual = &secondary;
  Kyr_Image* source = Ramp(32, 64);
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 4, 4, {-1});
  const double behind[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};  // every ray points away from the panorama's view
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &destCamera, source, nullptr, &panorama, behind, nullptr, dest,
                                   nullptr, nullptr, nullptr, 0));
  int sampled = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const Kyr_Vector3 ray{-(c + 0.5), -(r + 0.5), -1};
      Kyr_Vector3 at{};
      int code = 0;
      ASSERT_TRUE(panorama.point_project(&panorama, &ray, &at, nullptr, nullptr, nullptr, &code));
      const double x = at.x - 0.5, y = at.y - 0.5;
      if (!(x >= 0 && y >= 0 && x < 63 && y < 31)) continue;
      ++sampled;
      EXPECT_NEAR(F(dest, r, c), 2 * x + 3 * y, 2e-3) << r << " " << c;
    }
  EXPECT_GT(sampled, 8);
  kyr_image_free_va(source, dest, nullptr);
}

}  // namespace

namespace {

// The mixed-pixel driver runs inside the set-up: a camera failure is recorded under the set-up's name with the
// camera's code, and fails the warp.
TEST(TevraMixedPixels, ACameraFailureIsTheSetUpsWithTheCamerasCode) {
  FisheyeWarp warp;
  ASSERT_TRUE(warp.built);
  const Kyr_Camera& destCamera = warp.destCamera;
  Kyr_Camera& fisheye = warp.fisheye;
  Kyr_Image *source = warp.source, *dest = warp.dest;
  ProjectiveWarpOptions mixed;
  mixed.mixedPixels = 1;
  const TraceOn tracing;
  kyr_err_flush_trace();
  EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &destCamera, source, nullptr, &fisheye, nullptr, &mixed, dest,
                                    nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(kyr_err_get_error_count(), 1);
  EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"prepareForProjectiveWarp", KYR_ERR_BAD_TYPE}));
}

// The set-up's refusals: an illumination kind it does not know once the base is copied and the out mask started, a
// selection or source mask whose region cannot be found (only grey images have one).
TEST(TevraWarp, TheSetUpRefusesAnUnknownIlluminationAndMasksWithoutARegion) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Constant(KYR_FORMAT_GREY, 6, 6, {0.5f});
  Kyr_Image* base = Constant(KYR_FORMAT_GREY, 6, 6, {0.25f});
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 6, 6, {0});
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 6, 6);
  FillBits(out, 0);
  IlluminationTransform unknown;
  unknown.kind = 7;
  ProjectiveWarpOptions options;
  options.illumination = &unknown;
  {
    TraceOn trace;
    EXPECT_FALSE(bImageProjectiveWarp(base, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest, out,
                                      nullptr, nullptr, 1));
    EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"prepareForProjectiveWarp", KYR_ERR_ILLEGAL_TYPE}));
    EXPECT_EQ(UnitAt(1), "halden/image/projective_warp_internal");
    EXPECT_FLOAT_EQ(F(dest, 3, 3), 0.25f);  // the base was copied
    EXPECT_TRUE(Bit(out, 3, 3));            // and the out mask started
  }
  Kyr_Image* colour = Constant(KYR_FORMAT_RGB, 6, 6, {1, 1, 1});
  for (bool asSelection : {true, false}) {
    TraceOn trace;
    F(dest, 3, 3) = -1;
    EXPECT_FALSE(bImageProjectiveWarp(base, asSelection ? colour : nullptr, &camera, source,
                                      asSelection ? nullptr : colour, &camera, nullptr, nullptr, dest, nullptr, nullptr,
                                      nullptr, 0))
        << asSelection;
    EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"prepareForProjectiveWarp", KYR_ERR_FAILED})) << asSelection;
    EXPECT_EQ(RecordAt(2).second, KYR_ERR_BAD_IMAGE_FORMAT) << asSelection;
    EXPECT_FLOAT_EQ(F(dest, 3, 3), -1.0f) << asSelection;
  }
  kyr_image_free_va(source, base, dest, out, colour, nullptr);
}

// Truncating x + 1 goes toward 0: for a source lying below 0, a position at or left of -1 would pick the pixel to its
// right and weigh it by a negative fraction. Source columns (local) 0..7 are 0 but for column 4, which is 1; it lies
// at global columns -4..3. Destination pixel c lands at x = c - 1.5: pixel 0 at -1.5 (local 2.5, between two zeros),
// which the truncated square would read as 1.5 * v(3) - 0.5 * v(4) = -0.5; pixels 1 and 2 at local 3.5 and 4.5, half
// way onto the bright column.
TEST(TevraWarp, ASourceBelowZeroIsNotSampledThroughATruncatedSquare) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Constant(KYR_FORMAT_GREY, 4, 8, {0});
  for (int r = 0; r < 4; ++r) F(source, r, 4) = 1;
  source->offset_x = -4;
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 3, 3, {9});
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 3, 3);
  const double shift[9] = {1, 0, -1.5, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, shift, nullptr, dest, out, nullptr,
                                   nullptr, 0));
  EXPECT_FLOAT_EQ(F(dest, 1, 0), 9.0f);
  EXPECT_FALSE(Bit(out, 1, 0));
  EXPECT_FLOAT_EQ(F(dest, 1, 1), 0.5f);
  EXPECT_FLOAT_EQ(F(dest, 1, 2), 0.5f);
  EXPECT_TRUE(Bit(out, 1, 1));
  kyr_image_free_va(source, dest, out, nullptr);
}

// Mixed pixels read a binary source, and any mask, as grey levels.
TEST(TevraMixedPixels, BinarySourcesMixAsGreyAndMasksAreReadAsGrey) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* bits = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  for (int r = 0; r < 10; ++r) kyr_bit_array_fill(&bits->bit_rows[r], r >= 3 && r < 7);
  Kyr_Image* moved = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(moved, 0);
  ProjectiveWarpOptions options;
  options.mixedPixels = 1;
  const double down[9] = {1, 0, 0, 0, 1, -2, 0, 0, 1};  // destination row r samples source row r - 2
  ASSERT_TRUE(bImageProjectiveWarp(moved, nullptr, &camera, bits, nullptr, &camera, down, &options, moved, nullptr,
                                   nullptr, nullptr, 0));
  for (int r = 0; r < 10; ++r) EXPECT_EQ(Bit(moved, r, 5), r >= 5 && r < 9) << r;

  // A red selection weighs a pixel by its grey level, 79/256, not by its first channel.
  Kyr_Image* source = Constant(KYR_FORMAT_GREY, 8, 8, {0.5f});
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 8, 8, {0});
  Kyr_Image* coverage = Constant(KYR_FORMAT_GREY, 8, 8, {0});
  Kyr_Image* red = Constant(KYR_FORMAT_RGB, 8, 8, {1, 0, 0});
  options.ignoreMasks = 1;
  ASSERT_TRUE(bImageProjectiveWarp(dest, red, &camera, source, nullptr, &camera, nullptr, &options, dest, coverage,
                                   nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(F(coverage, 4, 4), 79.0f / 256.0f);
  kyr_image_free_va(bits, moved, source, dest, coverage, red, nullptr);
}

// A blur field is read three floats a pixel: one with fewer channels is refused before any pixel is mixed. A blur step
// that is not positive would never leave the sampling grid: such a pixel takes no samples and gets no coverage.
TEST(TevraMixedPixels, AnUnreadableBlurFieldIsRefusedAndAStepOfZeroSamplesNothing) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Constant(KYR_FORMAT_GREY, 8, 8, {0.5f});
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 8, 8, {-1});
  Kyr_Image* coverage = Constant(KYR_FORMAT_GREY, 8, 8, {1});
  Kyr_Image* thin = Constant(KYR_FORMAT_GREY, 8, 8, {4});
  ProjectiveWarpOptions options;
  options.mixedPixels = 1, options.blurField = thin;
  {
    TraceOn trace;
    EXPECT_FALSE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest,
                                      coverage, nullptr, nullptr, 0));
    EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"bFillMixedPixel", KYR_ERR_BAD_IMAGE_FORMAT}));
    EXPECT_EQ(UnitAt(1), "halden/image/projective_warp_internal");
    EXPECT_FLOAT_EQ(F(dest, 4, 4), -1.0f);
  }
  Kyr_Image* disc = Constant(KYR_FORMAT_VFIELD3D, 8, 8, {4, 0, 4});
  options.blurField = disc;
  for (float step : {0.0f, -1.0f}) {
    options.blurStep = step;
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest,
                                     coverage, nullptr, nullptr, 0));
    EXPECT_FLOAT_EQ(F(dest, 4, 4), -1.0f) << step;
    EXPECT_FLOAT_EQ(F(coverage, 4, 4), 0.0f) << step;
  }
  kyr_image_free_va(source, dest, coverage, thin, disc, nullptr);
}

// The mapping is applied in single precision. A shift of -1e-9 is lost there: destination column 29 lands on
// source column 29 exactly, the last one, which has no square to the right, so it gets no value; in double precision
// it would land at 28.999999999 and be sampled. With a perspective row of 1e-30 (the general kind) the same holds.
TEST(TevraWarp, TheMappingIsAppliedInSinglePrecision) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(4, 30);
  for (const double zx : {0.0, 1e-30}) {
    Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 4, 30, {-1});
    Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 4, 30);
    const double H[9] = {1, 0, -1e-9, 0, 1, 0, zx, 0, 1};
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, H, nullptr, dest, out, nullptr,
                                     nullptr, 0));
    EXPECT_FLOAT_EQ(F(dest, 1, 28), 2 * 28 + 3 * 1) << zx;
    EXPECT_TRUE(Bit(out, 1, 28)) << zx;
    EXPECT_FLOAT_EQ(F(dest, 1, 29), -1.0f) << zx;
    EXPECT_FALSE(Bit(out, 1, 29)) << zx;
    kyr_image_free_va(dest, out, nullptr);
  }
  kyr_image_free_va(source, nullptr);
}

// A grey-level selection is read as grey levels where masks are honoured: a zero pixel is skipped, any other weighs
// the coverage by its value (128 of 255), in the mixed driver and in the bilinear warp alike, also band by band.
TEST(TevraMixedPixels, AGreySelectionSkipsItsZeroPixelsAndWeighsTheOthers) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Constant(KYR_FORMAT_GREY, 8, 8, {0.5f});
  Kyr_Image* selection = New(KYR_FORMAT_GREY, KYR_UCHAR, 8, 8);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) kyr_image_row(selection, r)[c] = c < 4 ? 0 : 128;
  for (const int mixed : {1, 0}) {
    Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 8, 8, {-1});
    Kyr_Image* coverage = New(KYR_FORMAT_GREY, KYR_UCHAR, 8, 8);
    ProjectiveWarpOptions options;
    options.mixedPixels = mixed;
    ASSERT_TRUE(bImageProjectiveWarp(dest, selection, &camera, source, nullptr, &camera, nullptr, &options, dest,
                                     coverage, nullptr, nullptr, 0))
        << mixed;
    EXPECT_FLOAT_EQ(F(dest, 4, 1), -1.0f) << mixed;
    EXPECT_FLOAT_EQ(F(dest, 4, 5), 0.5f) << mixed;
    if (mixed) {
      EXPECT_EQ(kyr_image_row(coverage, 4)[5], 128);  // trunc(128/255 x 256)
    }
    kyr_image_free_va(dest, coverage, nullptr);
  }
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 8, 8, {-1});
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
  ProjectiveWarpOptions band;
  band.useWindow = 1, band.window = {0, 2, 8, 4};
  ASSERT_TRUE(bImageProjectiveWarp(dest, selection, &camera, source, nullptr, &camera, nullptr, &band, dest, out,
                                   nullptr, nullptr, 0));
  EXPECT_FALSE(Bit(out, 3, 1));
  EXPECT_TRUE(Bit(out, 3, 5));
  EXPECT_FLOAT_EQ(F(dest, 3, 1), -1.0f);
  EXPECT_FLOAT_EQ(F(dest, 3, 5), 0.5f);
  kyr_image_free_va(source, selection, dest, out, nullptr);
}

// A mixed pixel is written through the pixel conversion: 0.3 into a byte is trunc(0.3 x 256) = 76, a quarter grey
// sets a bit (any level but 0 does), and grey with alpha takes the grey level with full alpha.
TEST(TevraMixedPixels, MixedPixelsAreWrittenThroughThePixelConversion) {
  const Kyr_Camera camera = UnitCamera();
  ProjectiveWarpOptions options;
  options.mixedPixels = 1;
  Kyr_Image* light = Constant(KYR_FORMAT_GREY, 8, 8, {0.3f});
  Kyr_Image* bytes = New(KYR_FORMAT_GREY, KYR_UCHAR, 8, 8);
  Kyr_Image* byteCoverage = New(KYR_FORMAT_GREY, KYR_UCHAR, 8, 8);
  int count = 0;
  ASSERT_TRUE(bImageProjectiveWarp(bytes, nullptr, &camera, light, nullptr, &camera, nullptr, &options, bytes,
                                   byteCoverage, nullptr, &count, 0));
  EXPECT_EQ(kyr_image_row(bytes, 4)[4], 76);
  EXPECT_EQ(kyr_image_row(byteCoverage, 4)[4], 255);
  EXPECT_EQ(count, 64);

  Kyr_Image* quarter = Constant(KYR_FORMAT_GREY, 8, 8, {0.25f});
  Kyr_Image* bits = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
  FillBits(bits, 0);
  ASSERT_TRUE(bImageProjectiveWarp(bits, nullptr, &camera, quarter, nullptr, &camera, nullptr, &options, bits, nullptr,
                                   nullptr, nullptr, 0));
  EXPECT_TRUE(Bit(bits, 4, 4));

  Kyr_Image* greyAlpha = New(KYR_FORMAT_GREY_ALPHA, KYR_FLOAT, 8, 8);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) F(greyAlpha, r, c, 0, 2) = -1, F(greyAlpha, r, c, 1, 2) = -1;
  count = 0;
  ASSERT_TRUE(bImageProjectiveWarp(greyAlpha, nullptr, &camera, quarter, nullptr, &camera, nullptr, &options, greyAlpha,
                                   nullptr, nullptr, &count, 0));
  EXPECT_FLOAT_EQ(F(greyAlpha, 4, 4, 0, 2), 0.25f);
  EXPECT_FLOAT_EQ(F(greyAlpha, 4, 4, 1, 2), 1.0f);
  EXPECT_EQ(count, 64);
  kyr_image_free_va(light, bytes, byteCoverage, quarter, bits, greyAlpha, nullptr);
}

// Each neighbour is read through the pixel conversion into the working format, so grey with alpha and double
// samples mix into RGB; a working format the mixing does not take fails its pixels alone, and the warp goes on.
TEST(TevraMixedPixels, SamplesOfAnyConvertibleFormatAndTypeMixInTheWorkingFormat) {
  const Kyr_Camera camera = UnitCamera();
  ProjectiveWarpOptions options;
  options.mixedPixels = 1;
  Kyr_Image* greyAlpha = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 8, 8);
  Kyr_Image* doubles = New(KYR_FORMAT_GREY, KYR_DOUBLE, 8, 8);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      kyr_image_row(greyAlpha, r)[2 * c] = 51, kyr_image_row(greyAlpha, r)[2 * c + 1] = 255;
      reinterpret_cast<double*>(kyr_image_row(doubles, r))[c] = 0.25;
    }
  for (const auto& [source, grey] : {std::pair{greyAlpha, 0.2f}, std::pair{doubles, 0.25f}}) {
    Kyr_Image* dest = Constant(KYR_FORMAT_RGB, 8, 8, {0, 0, 0});
    Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
    FillBits(out, 0);
    int count = 0;
    ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, nullptr, &options, dest, out,
                                     nullptr, &count, 0))
        << source->type;
    EXPECT_EQ(count, 64) << source->type;
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(F(dest, 4, 4, k, 3), grey) << source->type << " channel " << k;
    EXPECT_TRUE(Bit(out, 4, 4));
    kyr_image_free_va(dest, out, nullptr);
  }
  // Grey with alpha into grey with alpha works in grey with alpha, which mixing does not take.
  Kyr_Image* dest = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 8, 8);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 8);
  FillBits(out, 1);
  TraceOn trace;
  int count = 0;
  EXPECT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, greyAlpha, nullptr, &camera, nullptr, &options, dest, out,
                                   nullptr, &count, 0));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(Bit(out, 4, 4));
  EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"bFillMixedPixel", KYR_ERR_BAD_IMAGE_FORMAT}));
  kyr_image_free_va(greyAlpha, doubles, dest, out, nullptr);
}

// With a kernel table a binary source has no kernel: an interior pixel fails with code 38 and loses its out-mask bit;
// a border pixel, beyond the kernel's support, is still mixed bilinearly as grey.
TEST(TevraMixedPixels, AKernelRefusesABinarySourceInTheInterior) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* bits = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(bits, 1);
  Kyr_Image* dest = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(dest, 0);
  Kyr_Image* out = New(KYR_FORMAT_GREY, KYR_BOOL, 10, 10);
  FillBits(out, 1);
  ResampleOps lanczos;
  initResampleOps(&lanczos, RESAMPLE_LANCZOS2);
  ProjectiveWarpOptions options;
  options.mixedPixels = 1, options.resampleOps = &lanczos;
  const double shift[9] = {1, 0, -0.5, 0, 1, 0, 0, 0, 1};
  TraceOn trace;
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, bits, nullptr, &camera, shift, &options, dest, out, nullptr,
                                   nullptr, 0));
  EXPECT_FALSE(Bit(dest, 4, 5));
  EXPECT_FALSE(Bit(out, 4, 5));
  EXPECT_EQ(RecordAt(1), (std::pair<std::string, int>{"bFillMixedPixel", KYR_ERR_BAD_IMAGE_TYPE}));
  EXPECT_EQ(UnitAt(1), "halden/image/projective_warp_internal");
  EXPECT_TRUE(Bit(dest, 4, 1));
  EXPECT_TRUE(Bit(out, 4, 1));
  kyr_image_free_va(bits, dest, out, nullptr);
}

// The mixed driver forms q' = M q in single precision: 1000.1 x 3.5 rounds to 3500.349853515625 in float, so column 3
// lands at source x 0.849853515625 and samples the ramp 2x + 3y at 13.69970703125 (in double it would be
// 13.6998291015625).
TEST(TevraMixedPixels, TheMappedPointIsFormedInSinglePrecision) {
  const Kyr_Camera camera = UnitCamera();
  Kyr_Image* source = Ramp(8, 8);
  Kyr_Image* dest = Constant(KYR_FORMAT_GREY, 8, 8, {-1});
  ProjectiveWarpOptions options;
  options.mixedPixels = 1;
  const double H[9] = {1000.1, 0, -3499, 0, 1, 0, 1e-30, 0, 1};
  ASSERT_TRUE(bImageProjectiveWarp(dest, nullptr, &camera, source, nullptr, &camera, H, &options, dest, nullptr,
                                   nullptr, nullptr, 0));
  EXPECT_NEAR(F(dest, 4, 3), 13.69970703125, 2e-6);
  kyr_image_free_va(source, dest, nullptr);
}

}  // namespace
