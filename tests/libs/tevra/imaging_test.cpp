#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "libs/kyrrel/trace_capture.h"
#include "refused_memory.h"
#include "test_host.h"
#include "tevra/image/chamfer.h"
#include "tevra/image/down_resolution.h"
#include "tevra/image/field_doubling.h"
#include "tevra/image/threaded_smoothing.h"

namespace {

Kyr_Image* New(uint32_t format, uint32_t type, int height, int width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 4), 1,
                            nullptr, 0, nullptr, 0);
}

float At(const Kyr_Image* image, int r, int c) { return reinterpret_cast<const float*>(kyr_image_row(image, r))[c]; }

struct TraceEntry {
  std::string function;
  int code, number;
  bool operator==(const TraceEntry&) const = default;
};
/// The error trace kept under `tevra_test::TraceOn`, newest first.
std::vector<TraceEntry> KeptTrace() {
  std::vector<TraceEntry> entries;
  for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
    const char* function = nullptr;
    int code = 0, number = 0;
    if (kyr_err_get_error(n, &function, &code, nullptr, nullptr, nullptr, &number) == 0)
      entries.push_back({function ? function : "", code, number});
  }
  return entries;
}

TEST(TevraSmoothing, BandsOnWorkersGiveTheSerialResultAndKeepTheMass) {
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_FLOAT, 37, 53);
  kyr_image_fill_zero(source);
  reinterpret_cast<float*>(kyr_image_row(source, 18))[26] = 1000;
  reinterpret_cast<float*>(kyr_image_row(source, 2))[3] = 500;  // near the edge: repeated edges add mass there
  Kyr_Image *serial = New(KYR_FORMAT_GREY, KYR_FLOAT, 1, 1), *parallel = New(KYR_FORMAT_GREY, KYR_FLOAT, 1, 1);
  Kyr_Image* temporary = New(KYR_FORMAT_GREY, KYR_FLOAT, 1, 1);
  ASSERT_TRUE(pgiThreadedSmoothImage(nullptr, source, serial, temporary, 1.5));
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(4);
  ASSERT_TRUE(pgiThreadedSmoothImage(&host, source, parallel, temporary, 1.5));
  ASSERT_EQ(parallel->height, 37u);
  ASSERT_EQ(parallel->width, 53u);
  double mass = 0;
  for (int r = 0; r < 37; ++r)
    for (int c = 0; c < 53; ++c) {
      EXPECT_EQ(At(serial, r, c), At(parallel, r, c)) << r << " " << c;
      if (std::abs(r - 18) < 8 && std::abs(c - 26) < 8) mass += At(parallel, r, c);
    }
  EXPECT_NEAR(mass, 1000, 0.5);
  EXPECT_NEAR(At(parallel, 18, 25), At(parallel, 18, 27), 1e-4);  // symmetric
  EXPECT_NEAR(At(parallel, 17, 26), At(parallel, 19, 26), 1e-4);
  EXPECT_FALSE(pgiThreadedSmoothImage(&host, source, parallel, temporary, 0));
  // A host that answers no processors gets the destination back reshaped and not smoothed.
  HaldenCallbackStruct none = host;
  none.processorCount = [](void*) { return 0u; };
  Kyr_Image* kept = New(KYR_FORMAT_GREY, KYR_FLOAT, 37, 53);
  for (int r = 0; r < 37; ++r) std::fill_n(reinterpret_cast<float*>(kyr_image_row(kept, r)), 53, 7.0f);
  EXPECT_EQ(pgiThreadedSmoothImage(&none, source, kept, temporary, 1.5), kept);
  EXPECT_EQ(At(kept, 18, 26), 7.0f);
  EXPECT_EQ(At(kept, 0, 0), 7.0f);
  kyr_image_free_va(source, serial, parallel, temporary, kept, nullptr);
}

TEST(TevraFieldDoubling, RowsBlendThreeToOneWithTheFirstAndLastCopied) {
  // Grey floats: rows 0 and 100 give 0, 25, 75, 100.
  Kyr_Image* field = New(KYR_FORMAT_GREY, KYR_FLOAT, 2, 3);
  for (int c = 0; c < 3; ++c) reinterpret_cast<float*>(kyr_image_row(field, 1))[c] = 100;
  for (int c = 0; c < 3; ++c) reinterpret_cast<float*>(kyr_image_row(field, 0))[c] = 0;
  Kyr_Image* frame = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1);
  ASSERT_TRUE(bDoubleHeightImage(field, nullptr, frame, nullptr));
  ASSERT_EQ(frame->height, 4u);
  ASSERT_EQ(frame->type, static_cast<uint32_t>(KYR_FLOAT));
  const float expected[4] = {0, 25, 75, 100};
  for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(At(frame, r, 2), expected[r]) << r;

  // A field one row high: both frame rows are that row.
  Kyr_Image* line = New(KYR_FORMAT_GREY, KYR_FLOAT, 1, 2);
  reinterpret_cast<float*>(kyr_image_row(line, 0))[0] = 7;
  ASSERT_TRUE(bDoubleHeightImage(line, nullptr, frame, nullptr));
  EXPECT_FLOAT_EQ(At(frame, 0, 0), 7);
  EXPECT_FLOAT_EQ(At(frame, 1, 0), 7);

  // Alpha is blended like the colours.
  Kyr_Image* rgba = New(KYR_FORMAT_RGBA, KYR_UCHAR, 2, 1);
  for (int ch = 0; ch < 4; ++ch) kyr_image_row(rgba, 0)[ch] = 0, kyr_image_row(rgba, 1)[ch] = 200;
  ASSERT_TRUE(bDoubleHeightImage(rgba, nullptr, frame, nullptr));
  const int blended[4] = {0, 50, 150, 200};
  for (int r = 0; r < 4; ++r)
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(kyr_image_row(frame, r)[ch], blended[r]) << r << " " << ch;

  // A vector field is refused after the first and last rows were copied.
  Kyr_Image* vectors = New(KYR_FORMAT_VFIELD2D, KYR_FLOAT, 2, 1);
  kyr_image_fill_zero(vectors);
  {
    const tevra_test::TraceOn tracing;
    EXPECT_FALSE(bDoubleHeightImage(vectors, nullptr, frame, nullptr));
    int code = 0;
    ASSERT_EQ(kyr_err_get_error(1, nullptr, &code, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(code, KYR_ERR_BAD_IMAGE_FORMAT);
  }
  kyr_image_free_va(field, frame, line, rgba, vectors, nullptr);
}

TEST(TevraFieldDoubling, AnImagesWindowIsItsAreaInItsParent) {
  Kyr_Image* image = New(KYR_FORMAT_GREY, KYR_UCHAR, 5, 7);
  image->offset_x = -3, image->offset_y = 11;
  Kyr_ImageWindow window{1, 2, 3, 4};
  vImageWindowFromImage(window, image);
  EXPECT_EQ(window.c0, -3);
  EXPECT_EQ(window.r0, 11);
  EXPECT_EQ(window.width, 7u);
  EXPECT_EQ(window.height, 5u);
  kyr_image_free_va(image, nullptr);
}

TEST(TevraFieldDoubling, AMaskLetsOnlyPairsOfValidRowsThrough) {
  // An 8-row field, 4 columns; the mask covers rows 3 to 5 in columns 0 to 2, and row 3 alone in column 3.
  Kyr_Image* field = New(KYR_FORMAT_GREY, KYR_UCHAR, 8, 4);
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 8, 4);
  for (int r = 0; r < 8; ++r) {
    std::fill_n(kyr_image_row(field, r), 4, static_cast<unsigned char>(40 * (r % 2)));
    kyr_bit_array_fill(&mask->bit_rows[r], 0);
    if (r >= 3 && r <= 5) kyr_bit_array_fill_part(&mask->bit_rows[r], 0, 3, 1);
  }
  kyr_bit_array_fill_part(&mask->bit_rows[3], 3, 1, 1);
  Kyr_Image *frame = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1), *frameMask = New(KYR_FORMAT_GREY, KYR_BOOL, 1, 1);
  kyr_image_set_format_type_dims(frame, KYR_FORMAT_GREY, KYR_UCHAR, 16, 4, kyr_image_min_stride(0, KYR_UCHAR, 4, 4), 1);
  for (int r = 0; r < 16; ++r) std::fill_n(kyr_image_row(frame, r), 4, static_cast<unsigned char>(255));
  ASSERT_TRUE(bDoubleHeightImage(field, mask, frame, frameMask));
  ASSERT_EQ(frameMask->height, 16u);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 4; ++c) {
      const bool written = c < 3 && r >= 7 && r <= 10;
      EXPECT_EQ(kyr_bit_array_get(&frameMask->bit_rows[r], c), written) << r << " " << c;
      // Pair 3-4 (40, 0) gives rows 7, 8 = 30, 10; pair 4-5 (0, 40) rows 9, 10 = 10, 30.
      const int value = !written ? 255 : (r == 7 || r == 10) ? 30 : 10;
      EXPECT_EQ(kyr_image_row(frame, r)[c], value) << r << " " << c;
    }
  // With the last row in the mask, the last frame row is a copy where that row is set.
  kyr_bit_array_fill(&mask->bit_rows[7], 1);
  ASSERT_TRUE(bDoubleHeightImage(field, mask, frame, frameMask));
  for (int c = 0; c < 4; ++c) {
    EXPECT_TRUE(kyr_bit_array_get(&frameMask->bit_rows[15], c));
    EXPECT_EQ(kyr_image_row(frame, 15)[c], 40);
    EXPECT_FALSE(kyr_bit_array_get(&frameMask->bit_rows[13], c));  // row 6 is not in the mask
  }
  Kyr_Image* small = New(KYR_FORMAT_GREY, KYR_BOOL, 2, 4);
  EXPECT_FALSE(bDoubleHeightImage(field, small, frame, frameMask));
  // An empty field gives an empty frame mask, not the last field's.
  ASSERT_TRUE(kyr_image_set_format_type_dims(field, KYR_FORMAT_GREY, KYR_UCHAR, 0, 4,
                                             kyr_image_min_stride(0, KYR_UCHAR, 4, 4), 1));
  ASSERT_TRUE(kyr_image_set_format_type_dims(mask, KYR_FORMAT_GREY, KYR_BOOL, 0, 4,
                                             kyr_image_min_stride(0, KYR_BOOL, 4, 4), 1));
  ASSERT_TRUE(bDoubleHeightImage(field, mask, frame, frameMask));
  EXPECT_EQ(frame->height, 0u);
  EXPECT_EQ(frameMask->height, 0u);
  EXPECT_EQ(frameMask->width, 4u);
  kyr_image_free_va(field, mask, frame, frameMask, small, nullptr);
}

}  // namespace

namespace {

Kyr_Image* Filled(uint32_t type, int height, int width, float (*value)(int r, int c)) {
  Kyr_Image* image = New(KYR_FORMAT_GREY, type, height, width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      if (type == KYR_FLOAT)
        reinterpret_cast<float*>(kyr_image_row(image, r))[c] = value(r, c);
      else
        kyr_image_row(image, r)[c] = static_cast<unsigned char>(value(r, c));
    }
  return image;
}

TEST(TevraDownResolution, HalvesAndRefusesWhatItCannotDo) {
  Kyr_Image* source = Filled(KYR_UCHAR, 30, 40, [](int r, int c) { return float((r * 7 + c * 3) % 200); });
  Kyr_Image* half = pgiDownResImage(source, 15, 20, DOWNRES_HALVE, nullptr, 0);
  ASSERT_TRUE(half);
  const auto at = [&](int r, int c) { return int(kyr_image_row(source, r)[c]); };
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 20; ++c) {
      const int sum = at(2 * r, 2 * c) + at(2 * r, 2 * c + 1) + at(2 * r + 1, 2 * c) + at(2 * r + 1, 2 * c + 1);
      EXPECT_NEAR(kyr_image_row(half, r)[c], sum / 4.0, 1.0) << r << " " << c;
    }
  EXPECT_FALSE(pgiDownResImage(source, 10, 13, DOWNRES_HALVE, nullptr, 0));     // not a factor of 2
  EXPECT_FALSE(pgiDownResImage(source, 15, 20, 7, nullptr, 0));                 // no such method
  EXPECT_FALSE(pgiDownResImage(source, 31, 20, DOWNRES_GAUSSIAN, nullptr, 1));  // larger than the source
  Kyr_Image* wrongType = New(KYR_FORMAT_GREY, KYR_FLOAT, 15, 20);
  EXPECT_FALSE(pgiDownResImage(source, 15, 20, DOWNRES_HALVE, wrongType, 0));
  EXPECT_FALSE(pgiDownResImage(source, 10, 10, DOWNRES_SINC, nullptr, 4));  // factor 3 is odd
  kyr_image_free_va(source, half, wrongType, nullptr);
}

// A destination made here is packed: a row is its width times the pixel's size, with no rounding.
TEST(TevraDownResolution, ADestinationMadeHereHasPackedRows) {
  Kyr_Image* grey = Filled(KYR_UCHAR, 10, 10, [](int r, int c) { return float(r * 10 + c); });
  Kyr_Image* rgb = New(KYR_FORMAT_RGB, KYR_UCHAR, 6, 6);
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 18; ++k) kyr_image_row(rgb, r)[k] = static_cast<unsigned char>(r * 18 + k);
  Kyr_Image* halfGrey = pgiDownResImage(grey, 5, 5, DOWNRES_HALVE, nullptr, 0);
  Kyr_Image* smoothGrey = pgiDownResImage(grey, 5, 5, DOWNRES_GAUSSIAN, nullptr, 0.5f);
  Kyr_Image* halfRgb = pgiDownResImage(rgb, 3, 3, DOWNRES_HALVE, nullptr, 0);
  ASSERT_TRUE(halfGrey && smoothGrey && halfRgb);
  EXPECT_EQ(halfGrey->stride, 5u);
  EXPECT_EQ(smoothGrey->stride, 5u);
  EXPECT_EQ(halfRgb->stride, 9u);
  // Each row is read at its own stride: row 4, column 4 of the halving is the mean of 88, 89, 98 and 99.
  EXPECT_NEAR(kyr_image_row(halfGrey, 4)[4], 93.5, 1.0);
  // Row 2, pixel 2, green of the colour halving: bytes 13 and 16 of rows 4 and 5, the mean of 85, 88, 103, 106.
  EXPECT_NEAR(kyr_image_row(halfRgb, 2)[2 * 3 + 1], 95.5, 1.0);
  kyr_image_free_va(grey, rgb, halfGrey, smoothGrey, halfRgb, nullptr);
}

// An image the halving refuses is refused before it runs: a destination made here is released once, and one the
// caller gave stays the caller's, whole. The trace is the halving's refusal with code 1 for each caller on top.
TEST(TevraDownResolution, AnImageTheHalvingRefusesLeavesTheDestinationWhole) {
  struct Case {
    uint32_t format, type;
    int code;
  };
  for (const Case c : {Case{KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, KYR_ERR_BAD_IMAGE_FORMAT},
                       Case{KYR_FORMAT_GREY, KYR_INT, KYR_ERR_BAD_IMAGE_TYPE}}) {
    SCOPED_TRACE(c.format);
    KyrTraceCapture trace;
    Kyr_Image* source = New(c.format, c.type, 4, 6);
    kyr_image_fill_zero(source);
    EXPECT_FALSE(pgiDownResImage(source, 2, 3, DOWNRES_HALVE, nullptr, 0));
    Kyr_Image* given = New(c.format, c.type, 2, 3);
    {
      const tevra_test::TraceOn tracing;
      EXPECT_FALSE(pgiDownResImage(source, 2, 3, DOWNRES_HALVE, given, 0));
      EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"pgiDownResImage", KYR_ERR_FAILED, 0},
                                                      {"kyr_image_halve_size", KYR_ERR_FAILED, 0},
                                                      {"halve_size", c.code, 0}}));
    }
    EXPECT_EQ(trace.last_code(), KYR_ERR_FAILED);
    EXPECT_EQ(given->width, 3u);
    kyr_image_fill_zero(given);
    kyr_image_free_va(source, given, nullptr);
  }
}

TEST(TevraDownResolution, GaussianAndSincKeepFlatAndLinearImages) {
  Kyr_Image* flat = Filled(KYR_FLOAT, 64, 64, [](int, int) { return 0.25f; });
  Kyr_Image* ramp = Filled(KYR_FLOAT, 64, 64, [](int, int c) { return float(c); });
  for (const int size : {16, 20, 32}) {  // factors 4, 3.2 and 2
    Kyr_Image* out = pgiDownResImage(flat, size, size, DOWNRES_GAUSSIAN, nullptr, 0.5f);
    ASSERT_TRUE(out) << size;
    Kyr_Image* line = pgiDownResImage(ramp, size, size, DOWNRES_GAUSSIAN, nullptr, 0.5f);
    ASSERT_TRUE(line) << size;
    for (int j = 0; j < size; ++j) {
      EXPECT_NEAR(reinterpret_cast<float*>(kyr_image_row(out, size / 2))[j], 0.25f, 1e-6) << size << " " << j;
      // Away from the edges the output is the ramp at its sample's centre.
      const double centre = (2.0 * j + 1) * 64 / (2.0 * size) - 0.5;
      if (j > 2 && j < size - 3) {
        EXPECT_NEAR(reinterpret_cast<float*>(kyr_image_row(line, size / 2))[j], centre, 0.02) << size << " " << j;
      }
    }
    kyr_image_free_va(out, line, nullptr);
  }
  Kyr_Image* sinc = pgiDownResImage(flat, 16, 16, DOWNRES_SINC, nullptr, 8);
  ASSERT_TRUE(sinc);
  for (int j = 0; j < 16; ++j) EXPECT_NEAR(reinterpret_cast<float*>(kyr_image_row(sinc, 8))[j], 0.25f, 1e-5) << j;
  kyr_image_free_va(flat, ramp, sinc, nullptr);
}

// The Gaussian reads every tap as a pixel record converted to float and converts the mean back: with sigma 0.25 a
// halving has the taps e^-2, e^-2 and 0, so each output is the mean of its two source pixels.
TEST(TevraDownResolution, TheGaussianTakesAnyPixelTypeThroughThePixelConversion) {
  Kyr_Image* ints = New(KYR_FORMAT_GREY, KYR_INT, 1, 4);
  const int32_t intValues[4] = {-(1 << 24), 1 << 26, 5 << 24, 7 << 24};
  std::copy_n(intValues, 4, reinterpret_cast<int32_t*>(kyr_image_row(ints, 0)));
  Kyr_Image* halfInts = pgiDownResImage(ints, 1, 2, DOWNRES_GAUSSIAN, nullptr, 0.125f);
  ASSERT_TRUE(halfInts);
  EXPECT_EQ(reinterpret_cast<int32_t*>(kyr_image_row(halfInts, 0))[0], 3 << 23);
  EXPECT_EQ(reinterpret_cast<int32_t*>(kyr_image_row(halfInts, 0))[1], 6 << 24);
  Kyr_Image* doubles = New(KYR_FORMAT_GREY, KYR_DOUBLE, 1, 4);
  const double doubleValues[4] = {-1.5, 2.25, 0.5, 0.625};
  std::copy_n(doubleValues, 4, reinterpret_cast<double*>(kyr_image_row(doubles, 0)));
  Kyr_Image* halfDoubles = pgiDownResImage(doubles, 1, 2, DOWNRES_GAUSSIAN, nullptr, 0.125f);
  ASSERT_TRUE(halfDoubles);
  EXPECT_EQ(reinterpret_cast<double*>(kyr_image_row(halfDoubles, 0))[0], 0.375);
  EXPECT_EQ(reinterpret_cast<double*>(kyr_image_row(halfDoubles, 0))[1], 0.5625);
  // Eight bits are written by the conversion's truncation: the mean 0.3 is trunc(0.3 × 256) = 76.
  Kyr_Image* bytes = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 2);
  kyr_image_row(bytes, 0)[0] = 51, kyr_image_row(bytes, 0)[1] = 102;  // 0.2 and 0.4
  Kyr_Image* halfBytes = pgiDownResImage(bytes, 1, 1, DOWNRES_GAUSSIAN, nullptr, 0.25f);
  ASSERT_TRUE(halfBytes);
  EXPECT_EQ(kyr_image_row(halfBytes, 0)[0], 76);
  KyrTraceCapture trace;
  Kyr_Image* greyAlpha = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 4, 4);
  kyr_image_fill_zero(greyAlpha);
  EXPECT_FALSE(pgiDownResImage(greyAlpha, 2, 2, DOWNRES_GAUSSIAN, nullptr, 0.5f));
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_IMAGE_FORMAT);
  EXPECT_EQ(trace.last().func, "pgiDownResImageGaussian");
  EXPECT_EQ(trace.last().file, "halden/image/downres");
  kyr_image_free_va(ints, halfInts, doubles, halfDoubles, bytes, halfBytes, greyAlpha, nullptr);
}

// The sinc's source is cut first: an odd factor fails the cut (code 7 there, code 1 for the reduction on top)
// before the pixels are looked at; the cut of an uneven source is a centred view.
TEST(TevraDownResolution, TheSincCutsItsSourceBeforeItChecksThePixels) {
  Kyr_Image* greyAlpha = New(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 30, 30);
  kyr_image_fill_zero(greyAlpha);
  {
    const tevra_test::TraceOn tracing;
    EXPECT_FALSE(pgiDownResImage(greyAlpha, 10, 10, DOWNRES_SINC, nullptr, 4));
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"pgiDownResImageSinc", KYR_ERR_FAILED, 0},
                                                    {"pgiResampledSincImage", KYR_ERR_MISMATCH, 0}}));
    kyr_err_flush_trace();
    EXPECT_FALSE(pgiDownResImage(greyAlpha, 15, 15, DOWNRES_SINC, nullptr, 4));  // even: the format is refused
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"pgiDownResImageSinc", KYR_ERR_BAD_IMAGE_FORMAT, 0}}));
  }
  {
    // Less than twice the destination across (500 to 320) leaves no crop: refused, not a black image.
    Kyr_Image* wide = New(KYR_FORMAT_GREY, KYR_UCHAR, 400, 500);
    kyr_image_fill_zero(wide);
    const tevra_test::TraceOn tracing;
    EXPECT_FALSE(pgiDownResImage(wide, 240, 320, DOWNRES_SINC, nullptr, 4));
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"pgiDownResImageSinc", KYR_ERR_FAILED, 0},
                                                    {"pgiResampledSincImage", KYR_ERR_MISMATCH, 0}}));
    kyr_err_flush_trace();
    kyr_image_free_va(wide, nullptr);
  }
  Kyr_Image* source = Filled(KYR_FLOAT, 33, 35, [](int r, int c) { return float(r * 100 + c); });
  Kyr_Image* destination = New(KYR_FORMAT_GREY, KYR_FLOAT, 8, 8);
  Kyr_Image* cut = pgiResampledSincImage(source, destination);
  ASSERT_TRUE(cut);
  ASSERT_NE(cut, source);
  EXPECT_EQ(cut->width, 32u);
  EXPECT_EQ(cut->height, 32u);
  EXPECT_EQ(At(cut, 0, 0), 1.0f);  // from row (33 - 32) / 2 = 0 and column (35 - 32) / 2 = 1
  EXPECT_EQ(At(cut, 31, 31), 3132.0f);
  Kyr_Image* even = Filled(KYR_FLOAT, 32, 32, [](int, int) { return 0.f; });
  EXPECT_EQ(pgiResampledSincImage(even, destination), even);
  kyr_image_free_va(greyAlpha, cut, source, destination, even, nullptr);
}

// The weights for halving with kernel width 6: a 6 × 6 vision-library matrix, windowed to 0 at its corners.
// Worked by hand with sigma 1 (c = 0.5): the masks are general float masks over the caller's weights, one shared
// for a whole factor, one per output over its own taps otherwise; releasing them leaves the weights.
TEST(TevraDownResolution, GaussianMasksPointIntoTheCallersWeights) {
  struct Case {
    const char* what;
    int taps, count, source;
    std::vector<float> weights;  // what the buffer holds afterwards, all entries' taps
    bool shared;
  };
  for (const Case& c : {
           Case{"factor 3: centred taps", 3, 2, 6, {0.606531f, 1.f, 0.606531f}, true},
           Case{"factor 2: half-pixel taps, the last unused",
                5,
                2,
                4,
                {0.324652f, 0.882497f, 0.882497f, 0.324652f, 0},
                true},
           // Centres at 1.25 and 3.75: phases 0.25 and 0.75 from source pixels 1 and 3.
           Case{"factor 2.5", 3, 2, 5, {0.754840f, 0.969233f, 0.457833f, 0.457833f, 0.969233f, 0.754840f}, false},
       }) {
    SCOPED_TRACE(c.what);
    std::vector<float> weights(size_t(c.taps) * c.count, -1.f);
    Kyr_Mask1D** masks = apCreateMasks(c.taps, c.count, c.source, weights.data(), 1.f);
    ASSERT_NE(masks, nullptr);
    for (int o = 0; o < c.count; ++o) {
      ASSERT_NE(masks[o], nullptr);
      EXPECT_EQ(masks[o]->format, uint32_t(KYR_MASK_GENERAL));
      EXPECT_EQ(masks[o]->type, uint32_t(KYR_FLOAT));
      EXPECT_EQ(masks[o]->size, c.taps);
      EXPECT_EQ(masks[o]->owns_coefficients, 0);
      EXPECT_EQ(masks[o]->coefficients, weights.data() + (c.shared ? 0 : o * c.taps));
    }
    EXPECT_EQ(masks[1] == masks[0], c.shared);
    for (size_t k = 0; k < c.weights.size(); ++k) EXPECT_NEAR(weights[k], c.weights[k], 1e-6) << k;
    vFreeMaskArray(masks, c.count);
    for (size_t k = 0; k < c.weights.size(); ++k) EXPECT_NEAR(weights[k], c.weights[k], 1e-6) << k;
  }
  vFreeMaskArray(nullptr, 4);
}

TEST(TevraDownResolution, SincWeightsAreAMatrixOfTheWindowedSinc) {
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_FLOAT, 30, 30);
  Kyr_Image* destination = New(KYR_FORMAT_GREY, KYR_FLOAT, 15, 15);
  Kyr_Matrix_f* weights = pResampledSincMask(source, destination, 6);
  ASSERT_TRUE(weights);
  ASSERT_EQ(weights->rows, 6u);
  ASSERT_EQ(weights->cols, 6u);
  // The centre taps lie at d = √0.5 from the output centre: sin(π d / 2) / d × Blackman(2 d / 6).
  EXPECT_NEAR(weights->data[2 + 2 * 6], 1.0089770962724205, 1e-6);
  EXPECT_EQ(weights->data[0], 0.0f) << "beyond half the kernel width";
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) EXPECT_EQ(weights->data[a + b * 6], weights->data[b + a * 6]);
  kyr_matf_free(weights);
  kyr_image_free_va(source, destination, nullptr);
}

// Factor 6, kernel width 8: 0.5 / 6 is not exact in single precision, and the weights are those of
// sin(2 pi (float)(0.5 / 6) d) / d x Blackman(2 d / 8), worked out by a separate program in that order.
TEST(TevraDownResolution, SincWeightsOfAFactorThatIsNotAPowerOfTwo) {
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_FLOAT, 60, 60);
  Kyr_Image* destination = New(KYR_FORMAT_GREY, KYR_FLOAT, 10, 10);
  Kyr_Matrix_f* weights = pResampledSincMask(source, destination, 8);
  ASSERT_TRUE(weights);
  ASSERT_EQ(weights->rows, 8u);
  ASSERT_EQ(weights->cols, 8u);
  const float expected[64] = {0.f,
                              0.f,
                              0.000494675885f,
                              0.00340752164f,
                              0.00340752164f,
                              0.000494675885f,
                              0.f,
                              0.f,
                              0.f,
                              0.00340752164f,
                              0.027443191f,
                              0.0605779029f,
                              0.0605779029f,
                              0.027443191f,
                              0.00340752164f,
                              0.f,
                              0.000494675885f,
                              0.027443191f,
                              0.124130353f,
                              0.241396114f,
                              0.241396114f,
                              0.124130353f,
                              0.027443191f,
                              0.000494675885f,
                              0.00340752164f,
                              0.0605779029f,
                              0.241396114f,
                              0.45050469f,
                              0.45050469f,
                              0.241396114f,
                              0.0605779029f,
                              0.00340752164f,
                              0.00340752164f,
                              0.0605779029f,
                              0.241396114f,
                              0.45050469f,
                              0.45050469f,
                              0.241396114f,
                              0.0605779029f,
                              0.00340752164f,
                              0.000494675885f,
                              0.027443191f,
                              0.124130353f,
                              0.241396114f,
                              0.241396114f,
                              0.124130353f,
                              0.027443191f,
                              0.000494675885f,
                              0.f,
                              0.00340752164f,
                              0.027443191f,
                              0.0605779029f,
                              0.0605779029f,
                              0.027443191f,
                              0.00340752164f,
                              0.f,
                              0.f,
                              0.f,
                              0.000494675885f,
                              0.00340752164f,
                              0.00340752164f,
                              0.000494675885f,
                              0.f,
                              0.f};
  for (int k = 0; k < 64; ++k) EXPECT_EQ(weights->data[k], expected[k]) << "element " << k;
  kyr_matf_free(weights);
  kyr_image_free_va(source, destination, nullptr);
}

}  // namespace

namespace {

uint16_t Map(const Kyr_Image* map, int r, int c) { return reinterpret_cast<const uint16_t*>(kyr_image_row(map, r))[c]; }

TEST(TevraChamfer, MeasuresInsideAndOutsideFromTheProcessWideGenerator) {
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 40, 40);
  for (int r = 0; r < 40; ++r) kyr_bit_array_fill(&mask->bit_rows[r], 0);
  for (int r = 10; r < 30; ++r) kyr_bit_array_fill_part(&mask->bit_rows[r], 10, 20, 1);
  Kyr_Image *inside = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1), *again = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1);
  int maximum = 0;
  srandom(17);
  const long firstDraw = random();
  srandom(17);
  ASSERT_TRUE(bImageChamferMap(mask, inside, 1, 12, &maximum));
  EXPECT_NE(random(), firstDraw) << "the map draws from the process-wide generator";
  srandom(17);  // the same draws give the same map
  ASSERT_TRUE(bImageChamferMap(mask, again, 1, 12, nullptr));
  ASSERT_EQ(inside->type, static_cast<uint32_t>(KYR_USHORT));
  EXPECT_GT(maximum, 12);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) EXPECT_EQ(Map(inside, r, c), Map(again, r, c));
  EXPECT_EQ(Map(inside, 10, 20), 2);   // on the edge
  EXPECT_EQ(Map(inside, 5, 5), 0);     // not measured
  EXPECT_EQ(Map(inside, 20, 20), 12);  // deep inside, limited
  for (int c = 10; c < 15; ++c) EXPECT_LE(Map(inside, 20, c), Map(inside, 20, c + 1));
  Kyr_Image* outside = New(KYR_FORMAT_GREY, KYR_USHORT, 40, 40);
  ASSERT_TRUE(bImageChamferMap(mask, outside, 0, 0, nullptr));
  EXPECT_EQ(Map(outside, 20, 20), 0);
  EXPECT_EQ(Map(outside, 20, 9), 2);
  EXPECT_EQ(Map(outside, 9, 9), 3);
  EXPECT_GE(Map(outside, 20, 3), 10);
  {
    // Not a mask: inside, the subwindow's own refusal stays in the trace under the map's; outside, the map's alone.
    const tevra_test::TraceOn tracing;
    KYR_ERR("earlier", KYR_ERR_FAILED, "elsewhere", "", 0);
    EXPECT_FALSE(bImageChamferMap(inside, nullptr, 1, 0, nullptr));
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"bImageChamferMap", KYR_ERR_FAILED, 0},
                                                    {"KYR_IMAGE_GET_ACTIVE_SUBWINDOW", KYR_ERR_ILLEGAL_ARG, 0}}));
    EXPECT_FALSE(bImageChamferMap(inside, nullptr, 0, 0, nullptr));
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"bImageChamferMap", KYR_ERR_FAILED, 0}}));
  }
  kyr_image_free_va(mask, inside, again, outside, nullptr);
}

// A front list that cannot be had or grow fails the map with code 5 and the bytes asked for, after clearing the
// trace: under "bImageChamferMap" while setting up and seeding, under "pgiChamferMap" while propagating.
TEST(TevraChamfer, FrontListsThatFindNoMemoryAreRecorded) {
#ifndef TEVRA_TEST_REFUSES_MEMORY
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
  struct Case {
    const char* what;
    int height, width, inside;
    size_t refuseFrom, refuseTo;
    const char* function;
    int bytes;
  };
  for (const Case c : {Case{"set-up", 10, 10, 1, 8000, 8000, "bImageChamferMap", 8000},
                       Case{"seeding: 3000 edge pixels", 1, 3000, 1, 10000, 20000, "bImageChamferMap", 16000},
                       Case{"propagation: rings about one pixel", 401, 401, 0, 10000, 20000, "pgiChamferMap", 16000}}) {
    Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, c.height, c.width);
    for (int r = 0; r < c.height; ++r) kyr_bit_array_fill(&mask->bit_rows[r], c.inside);
    if (!c.inside) kyr_bit_array_fill_part(&mask->bit_rows[c.height / 2], static_cast<uint32_t>(c.width / 2), 1, 1);
    const tevra_test::TraceOn tracing;
    KYR_ERR("earlier", KYR_ERR_FAILED, "elsewhere", "", 0);
    tevra_test::refusedMemory = {false, c.refuseFrom, c.refuseTo};
    const Kyr_Bool made = bImageChamferMap(mask, nullptr, c.inside, 0, nullptr);
    tevra_test::refusedMemory = {};
    EXPECT_FALSE(made) << c.what;
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{c.function, KYR_ERR_NO_MEMORY, c.bytes}})) << c.what;
    kyr_image_free_va(mask, nullptr);
  }
#endif
}

// The distance and flag arrays of the chamfer map, and the Gaussian's masks, fail their call when memory runs out:
// code 1 for the map; code 5 with eight bytes an output for the masks, then code 1 for the reduction on top.
TEST(TevraImageMemory, ArraysThatFindNoMemoryFailTheCallInsteadOfThrowing) {
#ifndef TEVRA_TEST_REFUSES_MEMORY
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
  Kyr_Image* mask = New(KYR_FORMAT_GREY, KYR_BOOL, 100, 100);
  for (int r = 0; r < 100; ++r) kyr_bit_array_fill(&mask->bit_rows[r], 0);
  kyr_bit_array_fill_part(&mask->bit_rows[50], 50, 1, 1);
  Kyr_Image* map = New(KYR_FORMAT_GREY, KYR_USHORT, 100, 100);
  Kyr_Image* source = New(KYR_FORMAT_GREY, KYR_FLOAT, 40, 40);
  kyr_image_fill_zero(source);
  Kyr_Image* destination = New(KYR_FORMAT_GREY, KYR_FLOAT, 10, 10);
  {
    const tevra_test::TraceOn tracing;
    tevra_test::refusedMemory = {false, 20000, 20000};  // the 100 x 100 distances of two bytes
    const Kyr_Bool measured = bImageChamferMap(mask, map, 0, 0, nullptr);
    tevra_test::refusedMemory = {};
    EXPECT_FALSE(measured);
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"bImageChamferMap", KYR_ERR_FAILED, 0}}));
    kyr_err_flush_trace();
    tevra_test::refusedMemory = {false, 80, 80};  // the array of the ten column masks
    Kyr_Image* reduced = pgiDownResImage(source, 10, 10, DOWNRES_GAUSSIAN, destination, 0.5f);
    tevra_test::refusedMemory = {};
    EXPECT_FALSE(reduced);
    EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"pgiDownResImageGaussian", KYR_ERR_FAILED, 0},
                                                    {"apCreateMasks", KYR_ERR_NO_MEMORY, 80}}));
    // The smoothing's job records (56 bytes each) or its worker handles (24 each) for a thousand processors: the
    // call fails alone in a cleared trace.
    const HaldenCallbackStruct many = [] {
      HaldenCallbackStruct host = tevra_test::HaldenCallbacks(1);
      host.processorCount = [](void*) { return 1000u; };
      return host;
    }();
    Kyr_Image* temporary = New(KYR_FORMAT_GREY, KYR_FLOAT, 1, 1);
    for (const tevra_test::RefusedMemory refused :
         {tevra_test::RefusedMemory{false, 40000, 80000}, tevra_test::RefusedMemory{false, 20000, 30000}}) {
      KYR_ERR_NEW("earlier", KYR_ERR_FAILED, "test", "", 0);
      tevra_test::refusedMemory = refused;
      Kyr_Image* smoothed = pgiThreadedSmoothImage(&many, source, destination, temporary, 1.5);
      tevra_test::refusedMemory = {};
      EXPECT_FALSE(smoothed) << refused.from;
      EXPECT_EQ(KeptTrace(), (std::vector<TraceEntry>{{"pgiThreadedSmoothImage", KYR_ERR_NO_MEMORY, 0}}))
          << refused.from;
    }
    kyr_image_free_va(temporary, nullptr);
  }
  kyr_image_free_va(mask, map, source, destination, nullptr);
#endif
}

}  // namespace
