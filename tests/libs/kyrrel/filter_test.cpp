// Convolution and halving against direct computations written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kyrrel/filter/filter.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

// Forms an image with the smallest stride for its width. It sets no pixel values, so each test
// writes the pixels or calls kyr_image_fill_zero before reading. The caller owns the result and
// releases it with free_func or kyr_image_free_va.
Kyr_Image* NewImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 0), 1,
                            nullptr, 0, nullptr, 0);
}

// Reads or writes one channel of one pixel through the row table, with the channels of a pixel
// taken as adjacent elements. With 3 channels, column 5 and k = 1 give element 5 * 3 + 1 = 16 of
// the row. T has to match the element type the image was formed with, and no index is checked
// against the image.
template <typename T>
T& At(const Kyr_Image* image, uint64_t r, uint64_t c, int channels = 1, int k = 0) {
  return reinterpret_cast<T*>(image->row_ptrs[r])[c * channels + k];
}

// The full taps of a mask: w[t + h] weights the sample at offset t.
std::vector<double> Taps(const Kyr_Mask1D* mask) {
  // Rounding down makes an even size behave like the next odd one: size 4 gives h = 2 and five
  // taps, the same as size 5.
  int h = mask->size / 2;
  std::vector<double> w(2 * h + 1);
  // Widens either precision to double, so the reference sums run in double even for float masks.
  auto coefficient = [&](int i) {
    return mask->type == KYR_DOUBLE ? static_cast<const double*>(mask->coefficients)[i]
                                    : static_cast<const float*>(mask->coefficients)[i];
  };
  for (int t = -h; t <= h; ++t) {
    // A symmetric mask stores the centre first and then one side, so a size of 7 needs 4
    // coefficients and offsets -2 and 2 both read coefficient 2.
    if (mask->format == KYR_MASK_SYMMETRIC) w[t + h] = coefficient(std::abs(t));
    // An antisymmetric mask stores no centre, since that tap is zero. Coefficient 0 therefore
    // belongs to offset 1, and the negative offsets take the same value with the sign turned: size
    // 7 stores 3 coefficients, and offset -3 gives minus coefficient 2.
    if (mask->format == KYR_MASK_ANTISYMMETRIC) w[t + h] = t == 0 ? 0 : (t > 0 ? 1 : -1) * coefficient(std::abs(t) - 1);
    // A general mask is applied mirrored, as convolution is defined: with size 7 the sample at
    // offset -3 is weighted by coefficient 6 and the one at offset 3 by coefficient 0.
    if (mask->format == KYR_MASK_GENERAL) w[t + h] = coefficient(h - t);
  }
  return w;
}

// y[k] for one line of n samples under an edge rule.
double Reference(const std::vector<double>& x, const std::vector<double>& w, uint32_t edge, int64_t k, bool zero) {
  // The length is made signed because positions before the first sample are negative; an unsigned
  // comparison would turn them into huge indices.
  auto n = static_cast<int64_t>(x.size());
  int64_t h = static_cast<int64_t>(w.size()) / 2;
  // Finds the input sample under the mask's centre for output k. Shrinking drops h outputs at each
  // end, so output 0 sits on sample h. Growing adds h at each end, so output 0 sits on position
  // -h, before the line starts.
  int64_t p = edge == KYR_EDGE_SHRINK ? k + h : edge == KYR_EDGE_GROW ? k - h : k;
  double sum = 0;
  for (int64_t t = -h; t <= h; ++t) {
    int64_t q = p + t;
    double v;
    // Positions off the line follow the edge rule. Wrapping adds n only once, so it holds while q
    // is at least -n, that is for masks whose half is no longer than the line. Zeros apply to a
    // growing line only when asked for; otherwise the nearest end sample is repeated. Shrinking
    // never leaves the line, because its outputs stop h short of both ends.
    if (q >= 0 && q < n)
      v = x[q];
    else if (edge == KYR_EDGE_WRAP)
      v = x[(q + n) % n];
    else if (edge == KYR_EDGE_GROW && zero)
      v = 0;
    else
      v = x[q < 0 ? 0 : n - 1];
    sum += w[t + h] * v;
  }
  return sum;
}

}  // namespace

TEST(KyrConvolution, GaussianMasksSumToTheirScale) {
  Kyr_Mask1D* d = kyr_gauss_mask_new(KYR_DOUBLE, 1.5, 9, 2.0, nullptr);
  std::vector<double> w = Taps(d);
  double sum = 0;
  for (double v : w) sum += v;
  // The scale is the sum over all nine taps, not over the five stored coefficients, which is why
  // the sum runs over the expanded mask.
  EXPECT_NEAR(sum, 2.0, 1e-15);
  // w[4] is the centre of nine taps and w[5] its neighbour. Their ratio is exp(1 / (2 * sigma *
  // sigma)), free of the scale, and sigma squared is 2.25 here.
  EXPECT_NEAR(w[4] / w[5], std::exp(0.5 / 2.25), 1e-14);
  Kyr_Mask1D* i = kyr_gauss_mask_new(KYR_INT, 1.0, 5, 1000, nullptr);
  auto* c = static_cast<int32_t*>(i->coefficients);
  // Five taps rounded separately can each be off by a half, 2.5 in all. Both the sum and 1000 are
  // whole numbers, so the difference can be 2 at most.
  EXPECT_NEAR(c[0] + 2 * c[1] + 2 * c[2], 1000, 2);
  kyr_mask1D_free(d);
  kyr_mask1D_free(i);

  // Worked by hand: sigma 1, five taps; integer taps round one by one, so 8 bits sum to 257.
  Kyr_Mask1D* u8 = kyr_gauss_mask_new(KYR_UCHAR, 1.0, 5, 256.0, nullptr);
  const auto* b = static_cast<uint8_t*>(u8->coefficients);
  // The unrounded taps are about 103.07, 62.52 and 13.95. Rounding gives 103 + 2 * 63 + 2 * 14 =
  // 257, so integer masks are not corrected to meet their scale exactly.
  EXPECT_EQ(std::vector<int>({b[0], b[1], b[2]}), std::vector<int>({103, 63, 14}));
  Kyr_Mask1D* even = kyr_gauss_mask_new(KYR_DOUBLE, 1.0, 4, 1.0, nullptr);
  // The mask keeps the size it was asked for, yet holds the three coefficients of a five-tap mask:
  // 0.4026 + 2 * 0.2442 + 2 * 0.0545 comes to 1.
  EXPECT_EQ(even->size, 4);
  const auto* e = static_cast<double*>(even->coefficients);
  EXPECT_NEAR(e[0], 0.4026199, 1e-7);
  EXPECT_NEAR(e[1], 0.2442013, 1e-7);
  EXPECT_NEAR(e[2], 0.0544887, 1e-7);
  // A single tap takes the whole scale even with sigma 0, where the Gaussian's exponent would
  // divide by zero; 99.6 rounds to 100.
  Kyr_Mask1D* one = kyr_gauss_mask_new(KYR_USHORT, 0.0, 1, 99.6, nullptr);
  EXPECT_EQ(static_cast<uint16_t*>(one->coefficients)[0], 100);
  kyr_mask1D_free(u8);
  kyr_mask1D_free(even);
  kyr_mask1D_free(one);
  KyrTraceCapture trace;
  EXPECT_EQ(kyr_gauss_mask_new(KYR_SHORT, 1.0, 5, 1.0, nullptr), nullptr);
  // The captured records run from oldest to newest: the cause comes first, then the general
  // failure added on top of it.
  ASSERT_EQ(trace.all().size(), 2u);
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_ILLEGAL_TYPE);
  EXPECT_EQ(trace.all()[1].code, KYR_ERR_FAILED);
}

TEST(KyrConvolution, RowsAndColumnsMatchADirectSumForEveryRuleAndMaskKind) {
  // The fixed seed repeats the same masks and pixels on each run, so a failing combination can be
  // run again.
  std::mt19937 random(4);
  std::uniform_real_distribution<double> value(-2, 2);
  const uint32_t kinds[] = {KYR_MASK_SYMMETRIC, KYR_MASK_ANTISYMMETRIC, KYR_MASK_GENERAL};
  for (uint32_t type : {KYR_FLOAT, KYR_DOUBLE})
    for (uint32_t kind : kinds)
      for (uint32_t edge : {KYR_EDGE_SHRINK, KYR_EDGE_REPEAT, KYR_EDGE_WRAP, KYR_EDGE_GROW}) {
        // Growing is supported for symmetric float masks only. The other combinations return null,
        // which the tests of failures below check, so they are left out of this comparison.
        if (edge == KYR_EDGE_GROW && (kind != KYR_MASK_SYMMETRIC || type == KYR_DOUBLE)) continue;
        for (bool columns : {false, true}) {
          SCOPED_TRACE(testing::Message() << type << " kind " << kind << " edge " << edge << " columns " << columns);
          Kyr_Mask1D* mask = kyr_mask1D_form_gen(nullptr, kind, type, nullptr, 7);
          // Number of coefficients that each kind stores for seven taps: the centre and one side,
          // one side alone, or all seven. Taps relies on the same layout.
          int stored = kind == KYR_MASK_SYMMETRIC ? 4 : kind == KYR_MASK_ANTISYMMETRIC ? 3 : 7;
          for (int k = 0; k < stored; ++k) {
            if (type == KYR_FLOAT)
              static_cast<float*>(mask->coefficients)[k] = static_cast<float>(value(random));
            else
              static_cast<double*>(mask->coefficients)[k] = value(random);
          }
          // The sides differ so that mixing up rows and columns changes the result, and both
          // exceed the seven taps, so the mask is applied at its full length.
          Kyr_Image* image = NewImage(KYR_FORMAT_RGB, type, 11, 13);
          for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 13; ++c)
              for (int k = 0; k < 3; ++k) {
                if (type == KYR_FLOAT)
                  At<float>(image, r, c, 3, k) = static_cast<float>(value(random));
                else
                  At<double>(image, r, c, 3, k) = value(random);
              }
          image->alpha_mode = 0;
          // Both directions have the same signature, so one pointer serves for the rest of the
          // loop. Only the mapping of line and sample to row and column changes below.
          auto convolve = columns ? kyr_image_convolve1Dy_q : kyr_image_convolve1Dx_q;
          Kyr_Image* out = convolve(image, KYR_CHANNEL_ALL, edge, mask, nullptr);
          ASSERT_TRUE(out);
          std::vector<double> w = Taps(mask);
          // A line is what the mask runs along: a row of 13 samples for the x direction, a column
          // of 11 for the y direction.
          uint64_t lines = columns ? 13 : 11, n = columns ? 11 : 13;
          uint64_t out_n = columns ? out->height : out->width;
          // Seven taps have a half of 3, so shrinking loses 3 samples at each end and growing
          // gains 3 at each end.
          EXPECT_EQ(out_n, edge == KYR_EDGE_SHRINK ? n - 6 : edge == KYR_EDGE_GROW ? n + 6 : n);
          for (uint64_t l = 0; l < lines; ++l)
            for (int k = 0; k < 3; ++k) {
              // Each channel is gathered into a line of its own, because the mask must step from
              // pixel to pixel and not across the interleaved channels.
              std::vector<double> x(n);
              for (uint64_t s = 0; s < n; ++s) {
                uint64_t r = columns ? s : l, c = columns ? l : s;
                x[s] = type == KYR_FLOAT ? At<float>(image, r, c, 3, k) : At<double>(image, r, c, 3, k);
              }
              for (uint64_t o = 0; o < out_n; ++o) {
                uint64_t r = columns ? o : l, c = columns ? l : o;
                double got = type == KYR_FLOAT ? At<float>(out, r, c, 3, k) : At<double>(out, r, c, 3, k);
                // Single precision keeps 1e-6 of the magnitude of the result.
                double want = Reference(x, w, edge, static_cast<int64_t>(o), false);
                // The tolerance grows with the expected value but never falls below 1e-6, so
                // results near zero, where terms cancel, are not held to an impossible relative
                // error.
                ASSERT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want))) << l << " " << o;
              }
            }
          // The argument list ends at the null pointer; without it the call would read past its
          // arguments.
          kyr_image_free_va(image, out, nullptr);
          kyr_mask1D_free(mask);
        }
      }
}

TEST(KyrConvolution, EightBitRowsRoundAndRefuseUnknownChannels) {
  Kyr_Mask1D* mask = kyr_gauss_mask_new(KYR_FLOAT, 1.0, 3, 1.0, nullptr);
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 1, 5);
  const unsigned char row[5] = {0, 0, 200, 0, 0};
  // A single lit pixel leaves one non-zero product in each sum, so each output near it is one tap
  // times 200.
  std::memcpy(image->row_ptrs[0], row, 5);
  Kyr_Image* out = kyr_image_convolve1Dx_q(image, KYR_CHANNEL_INTENSITY, KYR_EDGE_REPEAT, mask, nullptr);
  ASSERT_TRUE(out);
  const float* c = static_cast<const float*>(mask->coefficients);
  // Float results are rounded to nearest when stored as bytes. The taps are about 0.452 and 0.274,
  // so 90.4 becomes 90 and 54.8 becomes 55; plain truncation would give 54 for the second.
  EXPECT_EQ(out->row_ptrs[0][2], static_cast<int>(200 * c[0] + 0.5f));
  EXPECT_EQ(out->row_ptrs[0][1], static_cast<int>(200 * c[1] + 0.5f));
  KyrTraceCapture trace;
  // A grey image has no red channel: the call returns null and its newest record names the channel
  // as the cause.
  EXPECT_FALSE(kyr_image_convolve1Dx_q(image, KYR_CHANNEL_RED, KYR_EDGE_REPEAT, mask, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_CHANNEL);
  kyr_image_free_va(image, out, nullptr);
  kyr_mask1D_free(mask);
}

TEST(KyrPyramid, HalvingAndLevelsMatchBlockAverages) {
  std::mt19937 random(8);
  // Both sides are odd, so halving has to drop a last row or column: heights go 33, 16, 8, 4 and
  // widths 47, 23, 11, 5.
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 33, 47);
  for (int r = 0; r < 33; ++r)
    for (int c = 0; c < 47; ++c) At<float>(image, r, c) = std::uniform_real_distribution<float>(0, 1)(random);
  Kyr_ImagePyramid* pyramid = nullptr;
  ASSERT_TRUE(kyr_image_pyramid_build(image, nullptr, 4, 0, 4, nullptr, nullptr, &pyramid));
  for (int k = 1; k < 4; ++k) {
    // Each level is checked against the stored level below it and not against the source image, so
    // an error shows at the level where it arises.
    const Kyr_Image* below = pyramid[k - 1].image;
    const Kyr_Image* level = pyramid[k].image;
    ASSERT_EQ(level->height, below->height / 2);
    ASSERT_EQ(level->width, below->width / 2);
    for (uint64_t r = 0; r < level->height; ++r)
      for (uint64_t c = 0; c < level->width; ++c) {
        // The sum is made in double so that the expected mean adds no single-precision rounding of
        // its own. Since the level's sides are rounded down, 2 * r + 1 and 2 * c + 1 stay inside
        // the level below.
        double mean = (double(At<float>(below, 2 * r, 2 * c)) + At<float>(below, 2 * r, 2 * c + 1) +
                       At<float>(below, 2 * r + 1, 2 * c) + At<float>(below, 2 * r + 1, 2 * c + 1)) /
                      4;
        EXPECT_NEAR(At<float>(level, r, c), mean, 1e-6);
      }
  }
  // The source image is still freed by this test at the end, so this call has to leave it alive.
  kyr_image_pyramid_free(pyramid, 4, 0);

  // Integer blocks round halves up.
  Kyr_Image* bytes = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 2, 2);
  const unsigned char px[12] = {1, 0, 255, 2, 0, 255, 2, 1, 255, 2, 0, 254};
  // Copying both rows in one go needs the two six-byte rows to lie next to each other, with no
  // padding between them.
  std::memcpy(bytes->pix_data, px, 12);
  Kyr_Image* half = kyr_image_halve_size(bytes, nullptr);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->row_ptrs[0][0], 2);  // 7/4 = 1.75
  EXPECT_EQ(half->row_ptrs[0][1], 0);  // 1/4
  // The four values total 255 * 3 + 254 = 1019; adding 2 before dividing by 4 gives 255, where
  // truncating 254.75 would give 254.
  EXPECT_EQ(half->row_ptrs[0][2], 255);
  kyr_image_free_va(image, bytes, half, nullptr);
}

TEST(KyrPyramid, MasksCountValidPixelsAndWeightTheMean) {
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_USHORT, 4, 4);
  Kyr_Image* mask = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 4, 4);
  mask->fill_func(mask, 0);
  // Pixel values are 100 times their index in reading order, so the top-left block holds 0, 100,
  // 400 and 500.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) At<uint16_t>(image, r, c) = static_cast<uint16_t>(100 * (r * 4 + c));
  // Three valid pixels in the top-left block, all four in the bottom-right one.
  kyr_image_bit_fill_row(mask, 0, 0, 2, 1);
  kyr_image_bit_fill_row(mask, 1, 0, 1, 1);
  kyr_image_bit_fill_row(mask, 2, 2, 2, 1);
  kyr_image_bit_fill_row(mask, 3, 2, 2, 1);
  Kyr_Image *out = nullptr, *out_mask = nullptr;
  // In this mode the output mask holds the number of valid pixels in each block instead of one
  // bit, and the mean is taken over the valid pixels alone.
  ASSERT_TRUE(halve_size(image, mask, 1, 2, &out, &out_mask, 2));
  EXPECT_EQ(out_mask->type, KYR_USHORT);
  EXPECT_EQ(At<uint16_t>(out_mask, 0, 0), 3);
  // The 1 is half the divisor 3, rounded down, and makes the division round to nearest: 501 / 3 =
  // 167, while 500 / 3 would truncate to 166.
  EXPECT_EQ(At<uint16_t>(out, 0, 0), (0 + 100 + 400 + 1) / 3);
  EXPECT_EQ(At<uint16_t>(out_mask, 1, 1), 4);
  EXPECT_EQ(At<uint16_t>(out_mask, 0, 1), 0);
  Kyr_Image *strict = nullptr, *strict_mask = nullptr;
  // With mode 0 and a threshold of 4, a block needs all its pixels: the top-left one with three
  // valid pixels is cleared and the bottom-right one is kept.
  ASSERT_TRUE(halve_size(image, mask, 0, 4, &strict, &strict_mask, 4));
  EXPECT_EQ(strict_mask->type, KYR_BOOL);
  EXPECT_EQ(kyr_bit_array_get(&strict_mask->bit_rows[0], 0), 0);
  EXPECT_EQ(kyr_bit_array_get(&strict_mask->bit_rows[1], 1), 1);
  Kyr_ImagePyramid* pyramid = nullptr;
  ASSERT_TRUE(kyr_image_pyramid_build(image, mask, 3, 1, 1, nullptr, nullptr, &pyramid));
  // The pyramid gives a bit mask at this level, unlike the count mask from halve_size above. The
  // sides go 4, 2, 1, so the third level is a single pixel.
  EXPECT_EQ(pyramid[1].mask->type, KYR_BOOL);
  EXPECT_EQ(pyramid[2].mask->width, 1u);
  kyr_image_pyramid_free(pyramid, 3, 0);
  kyr_image_free_va(image, mask, out, out_mask, strict, strict_mask, nullptr);
}

// The halving's failures carry the lines that its traces have always shown, a refusal of a pixel type one line for
// each format; refusals start a trace of their own, and the callers' records go on top.
TEST(KyrPyramid, FailuresAreRecordedAtTheirLines) {
  struct Record {
    const char* func;
    int code, line;
  };
  const struct Case {
    uint32_t format, type;
    int line;
  } refusals[] = {
      {KYR_FORMAT_GREY, KYR_SHORT, 8853},   {KYR_FORMAT_RGB, KYR_SHORT, 8886},
      {KYR_FORMAT_RGBA, KYR_SHORT, 8918},   {KYR_FORMAT_BGR, KYR_SHORT, 8951},
      {KYR_FORMAT_BGRA, KYR_SHORT, 8983},   {KYR_FORMAT_VFIELD2D, KYR_INT, 9007},
      {KYR_FORMAT_VFIELD3D, KYR_INT, 9031}, {KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 9040},
  };
  // Compares the whole trace, from oldest to newest, and not just its end. A failed size check
  // leaves only this lambda, which keeps the loop from indexing past the records while the calling
  // test goes on.
  const auto expect = [](const KyrTraceCapture& trace, const std::vector<Record>& newest) {
    const std::vector<KyrTraceRecord>& all = trace.all();
    ASSERT_EQ(all.size(), newest.size());
    for (size_t k = 0; k < newest.size(); ++k) {
      EXPECT_EQ(all[k].func, newest[k].func);
      EXPECT_EQ(all[k].code, newest[k].code);
      EXPECT_EQ(all[k].line, newest[k].line) << all[k].func;
      EXPECT_EQ(all[k].file, "image_pyramid");
    }
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.type);
    Kyr_Image* image = NewImage(c.format, c.type, 4, 4);
    ASSERT_TRUE(image);
    kyr_image_fill_zero(image);
    // The grey-alpha format is refused as a format, whatever its pixel type; the other entries use
    // formats that are accepted and fail on the type.
    const int code = c.format == KYR_FORMAT_GREY_ALPHA ? KYR_ERR_BAD_IMAGE_FORMAT : KYR_ERR_BAD_IMAGE_TYPE;
    {
      // The inner scope ends this capture before the pyramid call opens its own, so each trace
      // holds the records of one call.
      KyrTraceCapture trace;
      EXPECT_EQ(kyr_image_halve_size(image, nullptr), nullptr);
      expect(trace, {{"halve_size", code, c.line}, {"kyr_image_halve_size", KYR_ERR_FAILED, 9069}});
    }
    KyrTraceCapture trace;
    Kyr_ImagePyramid* pyramid = nullptr;
    EXPECT_FALSE(kyr_image_pyramid_build(image, nullptr, 2, 0, 4, nullptr, nullptr, &pyramid));
    // The same inner record now lies under the pyramid's own, which shows that the pyramid reaches
    // halve_size directly and not through kyr_image_halve_size.
    expect(trace, {{"halve_size", code, c.line}, {"kyr_image_pyramid_build", KYR_ERR_FAILED, 9170}});
    // A failed build still leaves a pointer that the test hands to the free call with the number
    // of levels it asked for, so the build must leave it in a state that can be released.
    kyr_image_pyramid_free(pyramid, 2, 0);
    image->free_func(image);
  }
}

// Calls outside the ranges a pyramid is made for are refused rather than run over memory or wrap a sum.
TEST(KyrPyramid, APyramidWithoutLevelsAndCountsPastSixteenBitsAreRefused) {
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_USHORT, 2, 2);
  Kyr_Image* counts = NewImage(KYR_FORMAT_GREY, KYR_USHORT, 2, 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) At<uint16_t>(image, r, c) = 60000, At<uint16_t>(counts, r, c) = 20000;
  {
    KyrTraceCapture trace;
    Kyr_ImagePyramid stale{};
    // The pointer starts out non-null, so the null check below proves that the failed build wrote
    // to it and did not merely leave it alone.
    Kyr_ImagePyramid* pyramid = &stale;
    EXPECT_FALSE(kyr_image_pyramid_build(image, nullptr, 0, 0, 4, nullptr, nullptr, &pyramid));
    EXPECT_EQ(pyramid, nullptr);
    EXPECT_EQ(trace.last().code, KYR_ERR_NO_MEMORY);
    EXPECT_EQ(trace.last().line, 9130);
    kyr_image_pyramid_free(pyramid, 0, 1);  // touches no level
  }
  // Four counts of 20000 total 80000, which neither a count nor the weighted sums of 16-bit values can hold.
  KyrTraceCapture trace;
  Kyr_Image *out = nullptr, *out_mask = nullptr;
  EXPECT_FALSE(halve_size(image, counts, 1, 1, &out, &out_mask, 1));
  // Neither output is handed over on failure, so the same two variables can be passed again below
  // without losing an image.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_mask, nullptr);
  EXPECT_EQ(trace.last().func, "halve_size");
  EXPECT_EQ(trace.last().line, 9048);
  // Three counts of 20000 and one of 5535 make 65535, the largest a 16-bit count can hold. The
  // weighted sum, 60000 * 65535 = 3932100000, still fits 32 unsigned bits, whereas 60000 * 80000
  // would not.
  At<uint16_t>(counts, 1, 1) = 5535;  // 65535 in all
  ASSERT_TRUE(halve_size(image, counts, 1, 1, &out, &out_mask, 1));
  EXPECT_EQ(At<uint16_t>(out_mask, 0, 0), 65535);
  EXPECT_EQ(At<uint16_t>(out, 0, 0), 60000);
  kyr_image_free_va(image, counts, out, out_mask, nullptr);
}

TEST(KyrConvolution, UnsupportedRulesFailWithoutLeavingAnImage) {
  KyrTraceCapture trace;
  Kyr_Mask1D* mask = kyr_mask1D_form_gen(nullptr, KYR_MASK_ANTISYMMETRIC, KYR_FLOAT, nullptr, 3);
  static_cast<float*>(mask->coefficients)[0] = 1;
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 4, 6);
  kyr_image_fill_zero(image);
  EXPECT_FALSE(kyr_image_convolve1Dx_q(image, KYR_CHANNEL_ALL, KYR_EDGE_GROW, mask, nullptr));
  // The oldest record holds the cause, and the newest comes from the function that was called,
  // however many lie between them.
  ASSERT_GE(trace.all().size(), 2u);
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_ILLEGAL_TYPE);
  EXPECT_EQ(trace.all().back().func, "kyr_image_convolve1Dx_q");
  Kyr_Mask1D copy{};
  // A format value that is none of the known kinds has to be refused by the copy, since the format
  // decides how many coefficients there are.
  mask->format = 7;
  EXPECT_FALSE(kyr_mask1D_copy_q(mask, &copy));
  EXPECT_EQ(trace.last().message, "convolution mask format");
  // The true format is put back before the mask is freed, so the free call sees the mask as it was
  // formed.
  mask->format = KYR_MASK_ANTISYMMETRIC;
  kyr_mask1D_free(mask);
  image->free_func(image);
}

TEST(KyrConvolution, WorkedRowsAndColumnsUnderEachEdgeRule) {
  // The stored 0.5 and 0.25 stand for the taps 0.25, 0.5, 0.25. They sum to 1, so the straight
  // ramp 1 to 5 passes unchanged wherever the mask stays inside the line.
  Kyr_Mask1D* mask = kyr_mask1D_form_gen(nullptr, KYR_MASK_SYMMETRIC, KYR_FLOAT, nullptr, 3);
  static_cast<float*>(mask->coefficients)[0] = 0.5f;
  static_cast<float*>(mask->coefficients)[1] = 0.25f;
  const float samples[5] = {1, 2, 3, 4, 5};
  Kyr_Image* row = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 1, 5);
  Kyr_Image* column = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 5, 1);
  std::memcpy(row->row_ptrs[0], samples, sizeof samples);
  // The column image is one sample wide, so each row takes a single float.
  for (int i = 0; i < 5; ++i) std::memcpy(column->row_ptrs[i], &samples[i], sizeof(float));
  row->offset_x = column->offset_y = 10;
  // At the first sample, repeating gives 0.25 * 1 + 0.5 * 1 + 0.25 * 2 = 1.25, while wrapping
  // takes the 5 from the far end: 0.25 * 5 + 0.5 * 1 + 0.25 * 2 = 2.25. The offset moves with the
  // first output: the half of 1 turns 10 into 11 when shrinking and 9 when growing.
  const struct {
    uint32_t edge;
    std::vector<float> out;
    int32_t offset;
  } cases[] = {
      {KYR_EDGE_REPEAT, {1.25f, 2, 3, 4, 4.75f}, 10},
      {KYR_EDGE_WRAP, {2.25f, 2, 3, 4, 3.75f}, 10},
      {KYR_EDGE_SHRINK, {2, 3, 4}, 11},
      {KYR_EDGE_GROW, {1, 1.25f, 2, 3, 4, 4.75f, 5}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    Kyr_Image* x = kyr_image_convolve1Dx_q(row, KYR_CHANNEL_ALL, c.edge, mask, nullptr);
    Kyr_Image* y = kyr_image_convolve1Dy_q(column, KYR_CHANNEL_ALL, c.edge, mask, nullptr);
    ASSERT_TRUE(x && y);
    ASSERT_EQ(x->width, c.out.size());
    ASSERT_EQ(y->height, c.out.size());
    EXPECT_EQ(x->offset_x, c.offset);
    EXPECT_EQ(y->offset_y, c.offset);
    for (size_t k = 0; k < c.out.size(); ++k) {
      EXPECT_FLOAT_EQ(reinterpret_cast<float*>(x->row_ptrs[0])[k], c.out[k]);
      EXPECT_FLOAT_EQ(reinterpret_cast<float*>(y->row_ptrs[k])[0], c.out[k]);
    }
    kyr_image_free_va(x, y, nullptr);
  }
  kyr_image_free_va(row, column, nullptr);
  kyr_mask1D_free(mask);
}

TEST(KyrConvolution, MembersRecordTheirOwnFailuresUnderTheEntry) {
  Kyr_Mask1D* single = kyr_gauss_mask_new(KYR_FLOAT, 1.0, 3, 1.0, nullptr);
  Kyr_Mask1D* wide = kyr_gauss_mask_new(KYR_DOUBLE, 1.0, 3, 1.0, nullptr);
  // Each case gives one call on a 6 x 6 grey image. The same channel can be accepted in one
  // direction and refused in the other: X on a float image fails along rows but succeeds along
  // columns.
  struct Case {
    uint32_t type, channel, edge;
    bool columns;
    const Kyr_Mask1D* mask;
    std::vector<std::pair<std::string, int>> newest;  // the last records, oldest first; empty: it succeeds
  } cases[] = {
      {KYR_SHORT,
       KYR_CHANNEL_ALL,
       KYR_EDGE_REPEAT,
       false,
       single,
       {{"image_convolve1Dx_gl_gl", KYR_ERR_BAD_IMAGE_TYPE}, {"kyr_image_convolve1Dx_q", KYR_ERR_FAILED}}},
      {KYR_FLOAT,
       KYR_CHANNEL_X,
       KYR_EDGE_REPEAT,
       false,
       single,
       {{"image_convolve1Dx_gl_v3D", KYR_ERR_BAD_IMAGE_TYPE}, {"kyr_image_convolve1Dx_q", KYR_ERR_FAILED}}},
      {KYR_FLOAT, KYR_CHANNEL_X, KYR_EDGE_REPEAT, true, single, {}},
      {KYR_UCHAR,
       KYR_CHANNEL_Y,
       KYR_EDGE_REPEAT,
       true,
       single,
       {{"image_convolve1Dy_gl_v3D", KYR_ERR_FAILED}, {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED}}},
      {KYR_DOUBLE,
       KYR_CHANNEL_ALL,
       KYR_EDGE_GROW,
       true,
       wide,
       {{"kyr_convolve1D_d", KYR_ERR_ILLEGAL_TYPE},
        {"image_convolve1Dy_gl_gl", KYR_ERR_FAILED},
        {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED}}},
      {KYR_FLOAT,
       KYR_CHANNEL_ALL,
       7,
       false,
       single,
       {{"kyr_convolve1D_f", KYR_ERR_ILLEGAL_TYPE},
        {"image_convolve1Dx_gl_gl", KYR_ERR_FAILED},
        {"kyr_image_convolve1Dx_q", KYR_ERR_FAILED}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.channel << " " << c.edge << " " << c.columns);
    Kyr_Image* image = NewImage(KYR_FORMAT_GREY, c.type, 6, 6);
    kyr_image_fill_zero(image);
    // The capture starts after the image is made, so only what the convolution records is looked
    // at.
    KyrTraceCapture trace;
    Kyr_Image* out = c.columns ? kyr_image_convolve1Dy_q(image, c.channel, c.edge, c.mask, nullptr)
                               : kyr_image_convolve1Dx_q(image, c.channel, c.edge, c.mask, nullptr);
    EXPECT_EQ(out != nullptr, c.newest.empty());
    const auto& all = trace.all();
    ASSERT_GE(all.size(), c.newest.size());
    for (size_t k = 0; k < c.newest.size(); ++k) {
      // Counts back from the end of the trace, so older records from deeper calls may come before
      // the expected ones without failing the case.
      const KyrTraceRecord& r = all[all.size() - c.newest.size() + k];
      EXPECT_EQ(r.func, c.newest[k].first);
      EXPECT_EQ(r.code, c.newest[k].second);
    }
    if (out) out->free_func(out);
    image->free_func(image);
  }
  kyr_mask1D_free(single);
  kyr_mask1D_free(wide);
}

// The column convolution's records carry the lines that its traces have always shown.
TEST(KyrConvolution, AHeldTraceKeepsTheMembersNameAfterTheCall) {
  Kyr_Mask1D* mask = kyr_gauss_mask_new(KYR_FLOAT, 1.0, 3, 1.0, nullptr);
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_SHORT, 6, 6);
  kyr_image_fill_zero(image);
  // Emptying the trace first makes positions 1 and 2 belong to the call below.
  kyr_err_flush_trace();
  kyr_err_trace_on = 1;
  EXPECT_FALSE(kyr_image_convolve1Dx_q(image, KYR_CHANNEL_ALL, KYR_EDGE_REPEAT, mask, nullptr));
  // The memory of anything the call made and freed is handed out again before the trace is read.
  std::vector<std::string> reused(16, std::string(23, 'z'));
  const char *entry = nullptr, *member = nullptr;
  // Positions count from the newest record: 1 is the entry function and 2 the member beneath it,
  // the reverse of the order in a capture.
  EXPECT_EQ(kyr_err_get_error(1, &entry, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kyr_err_get_error(2, &member, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(entry, "kyr_image_convolve1Dx_q");
  // The member's name has 23 characters, as many as each filler string, so a name kept in freed
  // memory would probably be overwritten and read back as a run of z.
  EXPECT_STREQ(member, "image_convolve1Dx_gl_gl");
  // The switch and the trace are global, so both are reset here to keep later tests from seeing
  // these records.
  kyr_err_trace_on = 0;
  kyr_err_flush_trace();
  image->free_func(image);
  kyr_mask1D_free(mask);
}

TEST(KyrConvolution, ColumnFailuresAreRecordedAtTheirLines) {
  Kyr_Mask1D* single = kyr_gauss_mask_new(KYR_FLOAT, 1.0, 3, 1.0, nullptr);
  Kyr_Mask1D* wide = kyr_gauss_mask_new(KYR_DOUBLE, 1.0, 3, 1.0, nullptr);
  // Seven taps exceed the six rows of the images below, which leads to the case where the mask
  // would have to be shortened.
  Kyr_Mask1D* longer = kyr_gauss_mask_new(KYR_DOUBLE, 1.0, 7, 1.0, nullptr);
  // A line of 0 marks a record for which only the function and code are compared.
  struct Record {
    const char* func;
    int code, line;
  };
  struct Case {
    uint32_t format, type, channel, edge;
    const Kyr_Mask1D* mask;
    std::vector<Record> newest;  // oldest first
  } cases[] = {
      {KYR_FORMAT_GREY,
       KYR_SHORT,
       KYR_CHANNEL_ALL,
       KYR_EDGE_REPEAT,
       single,
       {{"image_convolve1Dy_gl_gl", KYR_ERR_BAD_IMAGE_TYPE, 5568}, {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED, 9643}}},
      {KYR_FORMAT_GREY,
       KYR_UCHAR,
       KYR_CHANNEL_X,
       KYR_EDGE_REPEAT,
       single,
       {{"image_convolve1Dy_gl_v3D", KYR_ERR_FAILED, 7873}, {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED, 9643}}},
      {KYR_FORMAT_GREY,
       KYR_DOUBLE,
       KYR_CHANNEL_ALL,
       KYR_EDGE_GROW,
       wide,
       {{"kyr_convolve1D_d", KYR_ERR_ILLEGAL_TYPE, 0},
        {"image_convolve1Dy_gl_gl", KYR_ERR_FAILED, 5486},
        {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED, 9643}}},
      // A one-channel member: each channel's call has a line of its own.
      {KYR_FORMAT_RGB,
       KYR_FLOAT,
       KYR_CHANNEL_GREEN,
       7,
       single,
       {{"kyr_convolve1D_f", KYR_ERR_ILLEGAL_TYPE, 0},
        {"image_convolve1Dy_rgb_gl", KYR_ERR_FAILED, 5913},
        {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED, 9643}}},
      {KYR_FORMAT_RGBA,
       KYR_FLOAT,
       KYR_CHANNEL_ALPHA,
       7,
       single,
       {{"kyr_convolve1D_f", KYR_ERR_ILLEGAL_TYPE, 0},
        {"image_convolve1Dy_rgba_gl", KYR_ERR_FAILED, 6396},
        {"kyr_image_convolve1Dy_q", KYR_ERR_FAILED, 9643}}},
      {KYR_FORMAT_RGB,
       KYR_FLOAT,
       KYR_CHANNEL_ALPHA,
       KYR_EDGE_REPEAT,
       single,
       {{"kyr_image_convolve1Dy_q", KYR_ERR_CHANNEL, 9553}}},
      {KYR_FORMAT_BGRA,
       KYR_FLOAT,
       KYR_CHANNEL_X,
       KYR_EDGE_REPEAT,
       single,
       {{"kyr_image_convolve1Dy_q", KYR_ERR_CHANNEL, 9630}}},
      {KYR_FORMAT_VFIELD2D,
       KYR_FLOAT,
       KYR_CHANNEL_ALL,
       KYR_EDGE_REPEAT,
       single,
       {{"kyr_image_convolve1Dy_q", KYR_ERR_BAD_IMAGE_FORMAT, 9637}}},
      // A mask at least as long as the column is shortened, which only a symmetric float one may be.
      {KYR_FORMAT_GREY,
       KYR_FLOAT,
       KYR_CHANNEL_ALL,
       KYR_EDGE_REPEAT,
       longer,
       {{"kyr_image_convolve1Dy_q", KYR_ERR_CHANNEL, 9480}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.type << " " << c.channel << " " << c.edge);
    Kyr_Image* image = NewImage(c.format, c.type, 6, 6);
    kyr_image_fill_zero(image);
    KyrTraceCapture trace;
    // No case here may produce an image, so there is no output to free.
    Kyr_Image* out = kyr_image_convolve1Dy_q(image, c.channel, c.edge, c.mask, nullptr);
    EXPECT_EQ(out, nullptr);
    const auto& all = trace.all();
    ASSERT_GE(all.size(), c.newest.size());
    for (size_t k = 0; k < c.newest.size(); ++k) {
      const KyrTraceRecord& r = all[all.size() - c.newest.size() + k];
      EXPECT_EQ(r.func, c.newest[k].func);
      EXPECT_EQ(r.code, c.newest[k].code);
      if (c.newest[k].line == 0) continue;  // the primitive's own record
      EXPECT_EQ(r.file, "convolve1D");
      EXPECT_EQ(r.line, c.newest[k].line) << r.func;
    }
    image->free_func(image);
  }
  for (Kyr_Mask1D* mask : {single, wide, longer}) kyr_mask1D_free(mask);
}

TEST(KyrPyramid, WorkedBlocksOfVectorFieldsAndFourChannelImages) {
  // One 2 x 2 block a case; the values are worked by hand.
  struct Case {
    const char* what;
    uint32_t format, type;
    std::vector<double> block;  // four pixels, channels of each in turn
    std::vector<double> out;
    Kyr_HalveRoutine routine;  // the member routine the dispatcher runs for the pair
  };
  // Integer blocks use (sum + 2) / 4 with C++ division, which drops the fraction toward zero. Four
  // times -2 gives -6 / 4 = -1 and four times -5 gives -18 / 4 = -4, so a constant negative
  // component does not keep its value; four times 5 gives 22 / 4 = 5. The alpha values total 510,
  // and 512 / 4 = 128.
  const Case cases[] = {
      {"signed components truncate toward zero",
       KYR_FORMAT_VFIELD3D,
       KYR_SHORT,
       {-2, 2, -1, -2, 2, -1, -2, 2, -1, -2, 2, -1},
       {-1, 2, 0},
       halve_size_vfield3D_s},
      {"signed components round to nearest above zero",
       KYR_FORMAT_VFIELD3D,
       KYR_SHORT,
       {5, -5, 0, 5, -5, 0, 5, -5, 0, 5, -5, 0},
       {5, -4, 0},
       halve_size_vfield3D_s},
      {"alpha is halved like a colour",
       KYR_FORMAT_RGBA,
       KYR_UCHAR,
       {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 0, 13, 23, 33, 0},
       {12, 22, 32, 128},
       halve_size_rgba_uc},
      {"BGRA as RGBA",
       KYR_FORMAT_BGRA,
       KYR_UCHAR,
       {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 0, 13, 23, 33, 0},
       {12, 22, 32, 128},
       halve_size_rgba_uc},
      {"a constant float field keeps its vector",
       KYR_FORMAT_VFIELD2D,
       KYR_FLOAT,
       {3, -2, 3, -2, 3, -2, 3, -2},
       {3, -2},
       halve_size_vfield2D_f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kyr_Image* image = NewImage(c.format, c.type, 2, 2);
    // The block lists four pixels, so its length gives the channels: 12 values make 3 and 8 make
    // 2.
    const size_t channels = c.block.size() / 4;
    for (size_t p = 0; p < 4; ++p)
      for (size_t k = 0; k < channels; ++k) {
        // Pixels 0 and 1 go to the first row, 2 and 3 to the second. The step between columns is
        // the library's pixel size in bytes, so a pixel may be larger than its channels.
        unsigned char* at = image->row_ptrs[p / 2] + (p % 2) * kyr_image_pixel_size(c.format, c.type);
        const double v = c.block[p * channels + k];
        if (c.type == KYR_SHORT) reinterpret_cast<int16_t*>(at)[k] = static_cast<int16_t>(v);
        if (c.type == KYR_UCHAR) at[k] = static_cast<unsigned char>(v);
        if (c.type == KYR_FLOAT) reinterpret_cast<float*>(at)[k] = static_cast<float>(v);
      }
    Kyr_Image* half = kyr_image_halve_size(image, nullptr);
    ASSERT_TRUE(half);
    for (size_t k = 0; k < channels; ++k) {
      const unsigned char* at = half->row_ptrs[0];
      double got = c.type == KYR_SHORT   ? reinterpret_cast<const int16_t*>(at)[k]
                   : c.type == KYR_UCHAR ? at[k]
                                         : reinterpret_cast<const float*>(at)[k];
      EXPECT_EQ(got, c.out[k]) << k;
    }
    // The member routine alone, given its output formed and zeroed, writes the same pixel and answers 1.
    Kyr_Image* direct = NewImage(c.format, c.type, 1, 1);
    kyr_image_fill_zero(direct);
    EXPECT_EQ(c.routine(image, nullptr, 0, 4, direct, nullptr, 4), 1);
    // Compares every byte of the pixel, including any that the channel check above does not read.
    EXPECT_EQ(std::memcmp(direct->row_ptrs[0], half->row_ptrs[0], kyr_image_pixel_size(c.format, c.type)), 0);
    kyr_image_free_va(image, half, direct, nullptr);
  }
}

// The worked blocks of each case of the member rule, placed past the first 32-bit word of the mask rows (output
// column 33, source columns 66 and 67) and beside a block of other values, so that reading a wrong word or bit
// shows.
TEST(KyrPyramid, EachCaseOfTheMemberRuleGivesItsWorkedBlockBeyondTheFirstMaskWord) {
  struct Case {
    const char* what;
    // In mode 0 the valid threshold decides. The last threshold decides for count masks, where it
    // is held against the sum of the counts: 1 + 3 = 4 passes 2 but not 5.
    uint32_t mode, valid, count;
    bool count_mask;
    uint8_t block[4];
    uint16_t weights[4];  // the mask bits, or the counts of a count mask
    uint8_t out;
    uint16_t out_mask;  // the output bit, or the output count
  };
  // Mode 0 divides by four even when pixels are invalid: (100 + 200) / 4 = 75, not 150. Counting
  // divides by the valid pixels: (10 + 20 + 31 + 1) / 3 gives 20. A count mask weights each pixel:
  // (100 * 1 + 40 * 3) / 4 = 55. A block below its threshold gives 0 in both image and mask.
  const Case cases[] = {
      {"strict, all valid", 0, 4, 4, false, {1, 2, 2, 2}, {1, 1, 1, 1}, 2, 1},
      {"strict in the counting mode, one invalid", 1, 4, 4, false, {1, 2, 2, 2}, {1, 1, 1, 0}, 0, 0},
      {"partial average divides by four", 0, 2, 2, false, {100, 9, 9, 200}, {1, 0, 0, 1}, 75, 1},
      {"partial average below the threshold", 0, 2, 2, false, {100, 9, 9, 200}, {1, 0, 0, 0}, 0, 0},
      {"counted mean of three", 1, 2, 2, false, {10, 20, 31, 99}, {1, 1, 1, 0}, 20, 3},
      {"counted: all four pass any threshold", 1, 2, 5, false, {0, 0, 1, 1}, {1, 1, 1, 1}, 1, 4},
      {"count-weighted mean", 1, 2, 2, true, {100, 7, 40, 9}, {1, 0, 3, 0}, 55, 4},
      {"count-weighted below the threshold", 1, 2, 5, true, {100, 7, 40, 9}, {1, 0, 3, 0}, 0, 0},
  };
  constexpr uint64_t kCol = 33;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The width of 69 holds the tested block and one odd column after it, which halving drops, so
    // the output is 34 wide and column 33 is its last.
    Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 2 * kCol + 3);
    Kyr_Image* mask = NewImage(KYR_FORMAT_GREY, c.count_mask ? KYR_USHORT : KYR_BOOL, 2, 2 * kCol + 3);
    kyr_image_fill_zero(mask);
    // Every other pixel 250 and valid (count 2), so that a neighbour read in place of the block changes the result.
    for (uint64_t col = 0; col < image->width; ++col)
      for (uint64_t r = 0; r < 2; ++r) {
        At<uint8_t>(image, r, col) = 250;
        if (c.count_mask)
          At<uint16_t>(mask, r, col) = 2;
        else
          kyr_image_bit_fill_row(mask, r, col, 1, 1);
      }
    // Overwrites the block after the fill; a weight of 0 clears the bit set above, so the block's
    // validity depends on the case alone.
    for (int b = 0; b < 4; ++b) {
      const uint64_t r = b / 2, col = 2 * kCol + b % 2;
      At<uint8_t>(image, r, col) = c.block[b];
      if (c.count_mask)
        At<uint16_t>(mask, r, col) = c.weights[b];
      else
        kyr_image_bit_fill_row(mask, r, col, 1, c.weights[b]);
    }
    Kyr_Image *out = nullptr, *out_mask = nullptr;
    ASSERT_TRUE(halve_size(image, mask, c.mode, c.valid, &out, &out_mask, c.count));
    ASSERT_EQ(out->width, kCol + 1);
    EXPECT_EQ(At<uint8_t>(out, 0, kCol), c.out);
    EXPECT_EQ(At<uint8_t>(out, 0, kCol - 1), 250);
    // The type of the output mask depends on the arguments of the case, so the check follows the
    // type it finds.
    if (out_mask->type == KYR_BOOL) {
      EXPECT_EQ(kyr_bit_array_get(&out_mask->bit_rows[0], kCol), c.out_mask);
      EXPECT_EQ(kyr_bit_array_get(&out_mask->bit_rows[0], kCol - 1), 1);
    } else {
      EXPECT_EQ(At<uint16_t>(out_mask, 0, kCol), c.out_mask);
      // The neighbouring block is fully valid: four bits count 4, and four counts of 2 add up to
      // 8.
      EXPECT_EQ(At<uint16_t>(out_mask, 0, kCol - 1), c.count_mask ? 8 : 4);
    }
    kyr_image_free_va(image, mask, out, out_mask, nullptr);
  }
}

// Bit images: a block of k set bits, at every position of the words, gives a set bit exactly when k = 4 or k is at
// least the valid threshold.
TEST(KyrPyramid, BitImagesCountTheSetBitsOfEachBlockAcrossTheWords) {
  constexpr uint64_t kWidth = 140;  // 70 blocks: output bits in three words
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, kWidth);
  kyr_image_fill_zero(image);
  // Block j holds j mod 5 set bits, filled in block order.
  for (uint64_t j = 0; j < kWidth / 2; ++j)
    for (uint64_t b = 0; b < j % 5; ++b) kyr_image_bit_fill_row(image, b / 2, 2 * j + b % 2, 1, 1);
  // Threshold 0 sets the output bit even for an empty block, and threshold 4 asks for a full one.
  for (uint32_t valid = 0; valid <= 4; ++valid) {
    SCOPED_TRACE(valid);
    // A new zeroed output for each threshold keeps bits set in one round from passing for results
    // of the next.
    Kyr_Image* out = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 1, kWidth / 2);
    kyr_image_fill_zero(out);
    // The bits counted here are the image's own pixels, with no mask given, and the threshold that
    // matters is the valid one.
    EXPECT_EQ(halve_size_gl_b(image, nullptr, 0, valid, out, nullptr, 0), 1);
    for (uint64_t j = 0; j < kWidth / 2; ++j) {
      const uint32_t k = j % 5;
      EXPECT_EQ(kyr_bit_array_get(&out->bit_rows[0], static_cast<uint32_t>(j)), k == 4 || k >= valid) << j;
    }
    out->free_func(out);
  }
  image->free_func(image);
}
