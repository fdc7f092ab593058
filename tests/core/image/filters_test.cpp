#include "core/image/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/image/cpu_features.h"
#include "core/image/filter_image.h"
#include "core/image/kernels.h"
#include "core/image/resample_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kSize = 21, kMiddle = 10;

/// Mid-grey with a brighter red pixel in the middle.
ImgPtr RedDot() {
  ImgPtr image = ImgBuffer::Create(kSize, kSize, kDepthFloat);
  for (int y = 0; y < kSize; ++y) image->PutRowFloat(0, y, kSize, std::vector(3 * kSize, 0.5f).data());
  static_cast<float*>(image->RowData(kMiddle))[3 * kMiddle] = 1.5f;
  return image;
}

const float* Pixel(const ImgPtr& image, int dx, int dy) {
  return static_cast<float*>(image->RowData(kMiddle + dy)) + 3 * (kMiddle + dx);
}

float Luma(const float* rgb) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

/// The kernel sampler's values at the points (x[i], y[i]), written past a margin of the output image.
std::vector<float> SampleThrough(const FilterImage& image, const ResampleTable& table, const std::vector<float>& x,
                                 const std::vector<float>& y) {
  SampleBlock block;
  block.x.count = block.y.count = int32_t(x.size());
  std::copy(x.begin(), x.end(), block.x.Values());
  std::copy(y.begin(), y.end(), block.y.Values());
  FilterImage out(int(x.size()) + 3, 2);
  SampleKernelBlock(SampleSource::Of(image, table), block, out, out.Stride() + 3);
  EXPECT_EQ(out.Row(1)[2], 0) << "nothing before the output index";
  return {out.Row(1) + 3, out.Row(1) + 3 + x.size()};
}

}  // namespace

TEST(Kernels, WideAndPlainFormsGiveTheSameBits) {
  const auto run = [](int n) {
    RRand48 random(n + 1);
    std::vector<uint16_t> a(4 * n), b(4 * n);
    std::vector<float> x(3 * n), y(3 * n);
    for (auto* row : {&a, &b}) std::ranges::generate(*row, [&] { return uint16_t(random.Next()); });
    for (auto* row : {&x, &y}) std::ranges::generate(*row, [&] { return float(random.NextUniform()); });
    AddScaledU16RGBA(a.data(), 40000, b.data(), n, n % 7 - 3);
    SubtractU16PlusHalf(b.data(), a.data(), n);
    SwapARGB16ToRGBA(a.data(), n);
    LumaOfRGB16(a.data(), b.data(), n);
    AddScaledFloatRGB(x.data(), y.data(), n, 2, 0.3f);
    AddScaledSumFloats(y.data(), x.data(), x.data() + n, n, 0.7f);
    return std::tuple(a, b, x, y);
  };
  for (int n = 0; n <= 200; ++n) {
    const auto wide = run(n);
    HideCpuFeatures(CpuFeatures::AVX2);
    const auto plain = run(n);
    HideCpuFeatures(0);
    ASSERT_EQ(wide, plain) << n;
  }
}

TEST(Kernels, SummedRowsAndDirectGreyMatchTheirStepwiseForms) {
  RRand48 random(7);
  const auto words = [&](size_t n) {
    std::vector<uint16_t> values(n);
    std::ranges::generate(values, [&] { return uint16_t(random.Next()); });
    return values;
  };
  // Symmetric weights as a blur has them, then uneven ones, with as many rows as weights.
  const std::vector<uint16_t> symmetric = {900, 7000, 30000, 65535, 30000, 7000, 900}, uneven = words(6);
  for (const auto& weights : {symmetric, uneven}) {
    const std::vector<uint16_t> source = words(weights.size() * 140);
    std::vector<const uint16_t*> rows;
    for (size_t k = 0; k < weights.size(); ++k) rows.push_back(source.data() + 140 * k + k % 3);
    for (int n = 0; n <= 137; ++n) {
      std::vector<uint16_t> stepwise(n + 1, 0);
      for (size_t k = 0; k < weights.size(); ++k) AddScaledU16(stepwise.data(), weights[k], rows[k], n);
      for (const uint32_t hidden : {0u, uint32_t(CpuFeatures::AVX2)}) {
        HideCpuFeatures(hidden);
        std::vector<uint16_t> summed(n + 1, 0);
        SumScaledRowsU16(summed.data(), rows, weights, n);
        HideCpuFeatures(0);
        ASSERT_EQ(summed, stepwise) << n << " " << hidden;
      }
    }
  }
  for (const int depth : {kDepth8, kDepth16}) {
    const int width = 37;
    ImgPtr image = ImgBuffer::Create(width, 1, depth);
    image->PutRow16(0, 0, width, words(4 * width).data());
    std::vector<uint16_t> wide(4 * width), stepwise(width), direct(width);
    image->GetRow16(0, 0, width, wide.data());
    LumaOfRGB16(wide.data(), stepwise.data(), width);
    if (depth == kDepth8)
      LumaOf3Lane8As16(static_cast<const uint8_t*>(image->RowData(0)), direct.data(), width);
    else
      LumaOf3Lane16(static_cast<const uint16_t*>(image->RowData(0)), direct.data(), width);
    EXPECT_EQ(direct, stepwise) << depth;
  }
}

TEST(Kernels, EdgesSaturationAndByteOrder) {
  using Words = std::vector<uint16_t>;
  const float ramp[] = {1, 0, 0, 2, 0, 0, 3, 0, 0};
  for (const auto& [edge, expected] : {std::pair(1, 112), {-1, 233}, {9, 111}, {-9, 333}}) {
    float out[9] = {};
    AddScaledFloatRGB(out, ramp, 3, edge, 1);
    EXPECT_EQ(100 * out[0] + 10 * out[3] + out[6], expected);
  }
  Words words = {100, 40000};
  SubtractU16PlusHalf(words.data(), Words{40000, 100}.data(), 2);
  AddScaledU16(words.data(), 32768, Words{65535, 4}.data(), 2);
  EXPECT_EQ(words, (Words{32767, 1}));
  words = {0x0100, 0x0200, 0x0300, 0x0400};
  SwapARGB16ToRGBA(words.data(), 1);
  EXPECT_EQ(words, (Words{2, 3, 4, 1}));
  ByteSwap64Array(words.data(), 1);
  EXPECT_EQ(words, (Words{0x100, 0x400, 0x300, 0x200}));
  const int16_t lobes[] = {20480, -4096};
  EXPECT_EQ(WeightedSumRGBA16(Words{0, 65535, 100, 8, 100, 0, 100, 4}.data(), lobes, 2),
            (std::array<uint16_t, 4>{0, 65535, 100, 9}));
}

TEST(Kernels, PointPairsRoundTiesToEvenAndGathersTruncate) {
  // Nine points take one vector step and one single step.
  const std::vector<float> x = {2.5f, 3.5f, -1.5f, 0.49f, -0.5f, 7, 1e6f, -2.51f, 0.5f};
  const std::vector<float> y = {0, 1, 2, 3, 4, 5, 6, 7, 8.5f};
  const std::vector<int32_t> rounded = {2, 0, 4, 1, -2, 2, 0, 3, 0, 4, 7, 5, 1000000, 6, -3, 7, 0, 8};
  const std::vector<float> indices = {2.9f, -0.5f, 0, 1.999f, 3, 3.5f, 0.1f, 2, 1};
  const std::vector<int32_t> table = {10, 11, 12, 13}, gathered = {12, 10, 10, 11, 13, 13, 10, 12, 11};
  for (const uint32_t hidden : {0u, uint32_t(CpuFeatures::AVX2)}) {
    HideCpuFeatures(hidden);
    std::vector<int32_t> pairs(18), whole(18), looked(9);
    const std::vector<int32_t> xi = {2, 3, -1, 0, -5, 7, 1000000, -2, 5}, yi = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    InterleaveInts(xi.data(), yi.data(), 9, pairs.data());
    RoundInterleaveFloats(x.data(), y.data(), 9, whole.data());
    GatherByFloatIndex(looked.data(), table.data(), indices.data(), 9);
    // The same through a point batch and lane arrays whose first elements lie past their starts.
    PointBatch batch{9, {3, {}}, {5, {}}, {}};
    std::copy(x.begin(), x.end(), batch.x.data + 3);
    std::copy(y.begin(), y.end(), batch.y.data + 5);
    std::vector<float> floatPairs(18);
    std::vector<int32_t> batchWhole(18), laneLooked(11, -1);
    EXPECT_EQ(InterleaveXY(batch, floatPairs.data()), 9);
    EXPECT_EQ(InterleaveXYRounded(batch, batchWhole.data()), 9);
    std::vector<float> shifted = {99};
    shifted.insert(shifted.end(), indices.begin(), indices.end());
    LaneArray<int32_t> destination{0, 2, laneLooked.data()};
    EXPECT_EQ(&GatherByFloatIndex(destination, table.data(), {9, 1, shifted.data()}), &destination);
    HideCpuFeatures(0);
    EXPECT_EQ(destination.count, 9);
    EXPECT_EQ(std::vector(laneLooked.begin() + 2, laneLooked.end()), gathered) << hidden;
    EXPECT_EQ(laneLooked[1], -1);
    EXPECT_EQ(batchWhole, rounded) << hidden;
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(floatPairs[2 * i], x[i]);
      EXPECT_EQ(floatPairs[2 * i + 1], y[i]);
    }
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(pairs[2 * i], xi[i]);
      EXPECT_EQ(pairs[2 * i + 1], yi[i]);
    }
    EXPECT_EQ(whole, rounded) << hidden;
    EXPECT_EQ(looked, gathered) << hidden;
  }
}

// Hand-worked: a face at centre (0, 0, 2) whose normal points at the eye, (0, 0, −1).
TEST(Kernels, AFacesShadeIsTheMeanPositiveCosineOfItsLights) {
  using V = std::array<float, 3>;
  // Lengths go through the approximate reciprocal square root, good to about 12 bits.
  constexpr float kApprox = 1e-3f;
  const float colour[4] = {1, 0.4f, 0.2f, 1};
  const V centre{0, 0, 2}, normal{0, 0, -4};
  // A unit direction along the normal (cosine 1), a point at the eye (the direction −centre: cosine 1) and a light
  // from behind (cosine −1, counted as 0): (1 + 1 + 0) / 3.
  const V lights[3] = {{0, 0, -1}, {0, 0, 0}, {0, 0, 1}};
  const uint8_t asIs[3] = {1, 0, 1};
  std::vector<float> colours(8, -1);
  std::vector<uint32_t> packed(2, 0);
  EXPECT_NEAR(ShadeFace(1, colour, 3, lights, asIs, 0x1000000, centre, normal, colours.data(), packed.data()), 2.0f / 3,
              kApprox);
  EXPECT_NEAR(colours[4], 2.0f / 3, kApprox);
  EXPECT_NEAR(colours[5], 0.8f / 3, kApprox);
  EXPECT_EQ(colours[0], -1);  // only the face's own slots
  EXPECT_EQ(packed[1], 0x1000000u | 170u | 68u << 8 | 34u << 16);
  // A vector taken as it is is not normalised: one of length 2 counts twice.
  const V longer[1] = {{0, 0, -2}};
  EXPECT_NEAR(ShadeFace(0, colour, 1, longer, asIs, 0, centre, normal, nullptr, nullptr), 2, 2 * kApprox);
  // One light: the sum itself; none: the negated cosine of the centre's direction, here −(−1).
  EXPECT_NEAR(ShadeFace(0, colour, 1, lights, asIs, 0, centre, normal, nullptr, nullptr), 1, kApprox);
  EXPECT_NEAR(ShadeFace(0, colour, 0, nullptr, nullptr, 0, centre, normal, nullptr, packed.data()), 1, kApprox);
  EXPECT_EQ(packed[0], 255u | 102u << 8 | 51u << 16);
}

TEST(ResampleTables, EntriesAreNormalised) {
  for (auto kernel : {ResampleKernel::Lanczos2, ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
    const ResampleTable& table = GetResampleTable(kernel);
    for (int entry = 0; entry < 64 * 64; ++entry) {
      const float* weights = table.Weights(entry % 64, entry / 64);
      const int16_t* fixed = table.FixedWeights(entry % 64, entry / 64);
      ASSERT_NEAR(std::accumulate(weights, weights + table.stride, 0.0), 1, 1e-6);
      ASSERT_EQ(std::accumulate(fixed, fixed + table.stride, 0), 16384);
    }
  }
  const ResampleTable& lanczos3 = GetResampleTable(ResampleKernel::Lanczos3);
  const ResampleTable& lanczos2 = GetResampleTable(ResampleKernel::Lanczos2);
  EXPECT_EQ(lanczos3.FixedWeights(32, 32)[lanczos3.FixedIndex(14)], 6121);
  EXPECT_EQ(lanczos2.FixedWeights(32, 32)[lanczos2.FixedIndex(1)], -576);
  EXPECT_FLOAT_EQ(GetResampleTable(ResampleKernel::Mitchell).Weights(0, 0)[5], 64.0f / 81);
  EXPECT_EQ(GetResamplingNames()[ResamplingIndexOf({8, ResampleKernel::Lanczos3})], "Lanczos3 x 8");
  EXPECT_EQ(ResamplingIndexOf({2, ResampleKernel::Lanczos3}), 0);
}

// The Lanczos kernels divide by the double constant pi squared times the squared distance, not by the squared angle,
// which rounds differently in the last bits.
TEST(ResampleTables, LanczosDividesByPiSquaredTimesDistanceSquared) {
  constexpr double kPiSquared = 9.869604401089358;
  int differ = 0;
  for (int support : {2, 3}) {
    const auto kernel = support == 2 ? ResampleKernel::Lanczos2 : ResampleKernel::Lanczos3;
    for (int step = 1; step < 64 * support; ++step) {
      const double d = step / 64.0;
      const double angle = std::numbers::pi * d;
      const double third = support == 2 ? 1.5707963267948966 : 1.0471975511965976;
      const double expected = support * std::sin(angle) * std::sin(third * d) / (kPiSquared * (d * d));
      ASSERT_EQ(ResampleKernelWeight(kernel, d), expected) << support << " " << d;
      differ += expected != support * std::sin(angle) * std::sin(angle / support) / (angle * angle);
    }
  }
  // The distances include some where the two forms part.
  EXPECT_GT(differ, 0);
}

TEST(ResampleTables, HoldTheHandWorkedEntries) {
  const ResampleTable& lanczos2 = GetResampleTable(ResampleKernel::Lanczos2);
  const ResampleTable& lanczos3 = GetResampleTable(ResampleKernel::Lanczos3);
  const ResampleTable& mitchell = SampleWeightTables();
  // Per axis -1/16, 9/16, 9/16, -1/16 at half a pixel.
  const std::vector<int16_t> halfway = {64,   -576, -576, 64,   -576, 5184, 5184, -576,
                                        -576, 5184, 5184, -576, 64,   -576, -576, 64};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lanczos2.FixedWeights(32, 32)[lanczos2.FixedIndex(i)], halfway[i]) << i;
  EXPECT_NEAR(lanczos2.Weights(32, 32)[0], 1.0 / 256, 1e-7);
  // At whole pixels the Lanczos kernels interpolate: the base pixel alone in fixed point. The float weights keep
  // what the sine of a multiple of pi leaves: per axis 2*sin(pi)/pi^2 = 2.4816e-17 at one pixel for Lanczos-2,
  // 3*sin(pi)*sin(pi/3)/pi^2 = 3.2238e-17 at one and 3*sin(2pi)*sin(2pi/3)/(4pi^2) = -1.6119e-17 at two for
  // Lanczos-3 (sin(pi) = 1.2246e-16 and sin(2pi) = -2.4493e-16 in double).
  const std::vector<double> axis2 = {2.4816e-17, 1, 2.4816e-17, 0};
  const std::vector<double> axis3whole = {-1.6119e-17, 3.2238e-17, 1, 3.2238e-17, -1.6119e-17, 0};
  for (const ResampleTable* table : {&lanczos2, &lanczos3}) {
    const std::vector<double>& axis = table == &lanczos2 ? axis2 : axis3whole;
    const int base = table->firstTap * (table->taps + 1);
    for (int i = 0; i < table->taps * table->taps; ++i) {
      const double expected = axis[i / table->taps] * axis[i % table->taps];
      EXPECT_NEAR(table->Weights(0, 0)[i], expected, std::abs(expected) * 1e-4) << i;
      EXPECT_EQ(table->FixedWeights(0, 0)[table->FixedIndex(i)], i == base ? 16384 : 0) << i;
    }
    EXPECT_NE(table->Weights(0, 0)[base + 1], 0);
  }
  // Lanczos-3 at half a pixel, per axis.
  const double axis3[] = {0.02446, -0.13587, 0.61141, 0.61141, -0.13587, 0.02446};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(lanczos3.Weights(32, 32)[6 * r + c], axis3[r] * axis3[c], 2e-5);
  // Mitchell blurs at whole pixels: per axis 1/18, 8/9, 1/18, 0.
  const double axisM[] = {1.0 / 18, 8.0 / 9, 1.0 / 18, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mitchell.Weights(0, 0)[i], axisM[i / 4] * axisM[i % 4], 1e-7) << i;
  // At half a pixel the rounding excess of 4 comes off the first of the four equal central weights.
  for (int i : {6, 9, 10}) EXPECT_EQ(mitchell.Weights(32, 32)[i], mitchell.Weights(32, 32)[5]);
  EXPECT_EQ(mitchell.FixedWeights(32, 32)[mitchell.FixedIndex(5)],
            mitchell.FixedWeights(32, 32)[mitchell.FixedIndex(10)] - 4);
}

// Without AVX2 the fixed-point groups of 8 hold their even places first; read through FixedIndex they are the
// row-order weights.
TEST(ResampleTables, InterleaveFixedPointWeightsWithoutAvx2) {
  for (auto kernel : {ResampleKernel::Lanczos2, ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
    HideCpuFeatures(CpuFeatures::AVX2);
    const ResampleTable narrow = BuildResampleTable(kernel);
    HideCpuFeatures(0);
    const ResampleTable& rows = GetResampleTable(kernel);
    ASSERT_TRUE(narrow.interleaved);
    const int16_t* entry = rows.FixedWeights(5, 9);
    int16_t rowOrder[8];
    for (int i = 0; i < 8; ++i) rowOrder[i] = entry[rows.FixedIndex(i)];
    const std::vector<int16_t> expected = narrow.interleaved
                                              ? std::vector<int16_t>{rowOrder[0], rowOrder[2], rowOrder[4], rowOrder[6],
                                                                     rowOrder[1], rowOrder[3], rowOrder[5], rowOrder[7]}
                                              : std::vector<int16_t>(rowOrder, rowOrder + 8);
    EXPECT_EQ(std::vector(narrow.FixedWeights(5, 9), narrow.FixedWeights(5, 9) + 8), expected);
    for (size_t entryStart = 0; entryStart < narrow.fixed.size(); entryStart += size_t(narrow.stride)) {
      for (int tap = 0; tap < narrow.stride; ++tap) {
        ASSERT_EQ(narrow.fixed[entryStart + size_t(narrow.FixedIndex(tap))],
                  rows.FixedWeights(0, 0)[entryStart + size_t(rows.FixedIndex(tap))]);
      }
    }
    EXPECT_EQ(narrow.floats, std::vector(rows.Weights(0, 0), rows.Weights(0, 0) + narrow.floats.size()));
  }
}

// The bicubic sets are the process-wide tables, [vertical phase][horizontal phase], that every sampler of the
// Mitchell kernel reads.
TEST(ResampleTables, TheBicubicSetsAreTheProcessWideTables) {
  const ResampleTable& bicubic = GetResampleTable(ResampleKernel::Mitchell);
  ASSERT_EQ(&bicubic, &SampleWeightTables());
  EXPECT_EQ(bicubic.Weights(0, 0), SampleWeightsFloat);
  EXPECT_EQ(bicubic.FixedWeights(0, 0), SampleWeights16);
  EXPECT_TRUE(bicubic.floats.empty() && bicubic.fixed.empty());
  const ResampleTable own = BuildResampleTable(ResampleKernel::Mitchell);
  ASSERT_EQ(own.floats.size(), 64u * 64 * 16);
  EXPECT_TRUE(std::equal(own.floats.begin(), own.floats.end(), SampleWeightsFloat));
  EXPECT_TRUE(std::equal(own.fixed.begin(), own.fixed.end(), SampleWeights16));
  // Vertical phase 0, horizontal phase 32: the rows weigh 1/18, 8/9, 1/18, 0, the columns are symmetric.
  const float* set = SampleWeightsFloat + (0 * 64 + 32) * 16;
  const double rowWeights[] = {1.0 / 18, 8.0 / 9, 1.0 / 18, 0};
  for (int row = 0; row < 4; ++row) {
    EXPECT_NEAR(std::accumulate(set + 4 * row, set + 4 * row + 4, 0.0), rowWeights[row], 1e-6) << row;
    EXPECT_EQ(set[4 * row], set[4 * row + 3]) << row;
    EXPECT_EQ(set[4 * row + 1], set[4 * row + 2]) << row;
  }
  const int16_t* fixed = SampleWeights16 + (0 * 64 + 32) * 16;
  EXPECT_EQ(std::accumulate(fixed, fixed + 16, 0), 16384);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(fixed[bicubic.FixedIndex(i)], 0) << i;
}

TEST(FilterImage, SmoothingAndWarpingKeepARamp) {
  FilterImage ramp(50, 20);
  for (int y = 0; y < 20; ++y) std::iota(ramp.Row(y), ramp.Row(y) + 50, 3.0f * y);
  const float taps[] = {0.5f, 0.125f, 0.125f};
  const FilterImage smooth = FilterVertically(FilterHorizontally(ramp, taps), taps);
  EXPECT_EQ(smooth.Width() * 100 + smooth.Height(), 4616);
  EXPECT_EQ(smooth.Row(15)[45], ramp.Row(17)[47]);
  for (int kernel = 0; kernel < 4; ++kernel) {
    FilterImage out(70, 5);
    WarpFilterImage(ramp, {0.5f, 0.25f, 4, 6}, ResampleKernel(kernel), out);
    EXPECT_NEAR(out.Row(2)[69], 38.5 + 3 * 6.5, 1e-3) << kernel;
    WarpFilterImage(ramp, {1, 1, 60, 30}, ResampleKernel(kernel), out);
    EXPECT_NEAR(out.Row(0)[0], ramp.Row(19)[49], 1e-3) << kernel;
  }
}

// The kernel sampler divides by its weights: a table whose entries add up to two still keeps a flat image's level,
// and one whose weights cancel out gives the plain weighted sum.
TEST(FilterImage, TheKernelSamplerIsNormalisedByItsWeightsAndSumsInTapOrder) {
  FilterImage flat(12, 12);
  for (int y = 0; y < 12; ++y) std::fill_n(flat.Row(y), 12, 100.0f);
  ResampleTable doubled = GetResampleTable(ResampleKernel::Lanczos2);
  for (float& weight : doubled.floats) weight *= 2;
  ResampleTable cancelling = doubled;
  std::fill(cancelling.floats.begin(), cancelling.floats.end(), 0.0f);
  for (size_t entry = 0; entry < cancelling.floats.size(); entry += size_t(cancelling.stride)) {
    cancelling.floats[entry] = 0.5f;
    cancelling.floats[entry + 1] = -0.5f;
  }
  const std::vector<float> x = {5.3f, 6.0f}, y = {4.7f, 6.0f};
  EXPECT_EQ(SampleThrough(flat, doubled, x, y), (std::vector<float>{100, 100}));
  EXPECT_FLOAT_EQ(SampleThrough(flat, cancelling, x, y)[0], 0);

  // Summed in one pass row by row: the 2s beside a large pixel are each lost against it, where adding a column of
  // them first would keep their 8.
  ResampleTable ones = doubled;
  for (size_t entry = 0; entry < ones.floats.size(); entry += size_t(ones.stride)) {
    std::fill_n(ones.floats.begin() + ptrdiff_t(entry), 16, 1.0f);
  }
  FilterImage peak(12, 12);
  peak.Row(2)[2] = 1e8f;
  for (int row = 2; row < 6; ++row) peak.Row(row)[3] = 2;
  EXPECT_EQ(SampleThrough(peak, ones, {3.0f}, {3.0f})[0], 6250000.0f);
}

// Both samplers take a block of points at once; each point must come out as the per-point formula gives it, bit for
// bit: bilinear from the truncated position with every corner clamped, the kernel from the floored position and its
// phase, summed in tap order and divided by the weights.
TEST(FilterImage, TheBlockSamplersMatchTheirPerPointFormulas) {
  constexpr int kWidth = 23, kHeight = 17;
  RRand48 random(7);
  FilterImage image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) std::generate_n(image.Row(y), kWidth, [&] { return float(random.NextUniform()); });
  const auto at = [&](int x, int y) { return image.Row(std::clamp(y, 0, kHeight - 1))[std::clamp(x, 0, kWidth - 1)]; };
  const auto bilinear = [&](float u, float v) {
    const int xi = int(u), yi = int(v);
    const float fx = u - float(xi), fy = v - float(yi);
    const float top = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * fx;
    const float bottom = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * fx;
    return top + (bottom - top) * fy;
  };
  const auto kernel = [&](const ResampleTable& table, float u, float v) {
    const int px = int(std::floor((u - std::floor(u)) * 64)), py = int(std::floor((v - std::floor(v)) * 64));
    const float* weights = table.floats.data() + (py * 64 + px) * table.stride;
    float sum = 0, weightSum = 0;
    for (int j = 0; j < table.taps; ++j) {
      for (int i = 0; i < table.taps; ++i) {
        const float w = weights[j * table.taps + i];
        sum += w * at(int(std::floor(u)) - table.firstTap + i, int(std::floor(v)) - table.firstTap + j);
        weightSum += w;
      }
    }
    return std::clamp(weightSum == 0 ? sum : sum / weightSum, 0.0f, 1e10f);
  };
  // A whole block, reaching a little past every edge.
  SampleBlock block;
  block.x.count = block.y.count = FloatStream::kCapacity;
  for (int i = 0; i < FloatStream::kCapacity; ++i) {
    block.x.Values()[i] = float(random.NextUniform() * (kWidth + 3) - 1.5);
    block.y.Values()[i] = float(random.NextUniform() * (kHeight + 3) - 1.5);
  }
  block.x.Values()[0] = float(kWidth - 1);
  block.y.Values()[1] = -0.25f;
  for (const uint32_t hidden : {0u, uint32_t(CpuFeatures::AVX2)}) {
    HideCpuFeatures(hidden);
    FilterImage out(FloatStream::kCapacity, 5);
    SampleBilinearBlock(SampleSource::Of(image), block, out, 0);
    for (const ResampleKernel kind : {ResampleKernel::Lanczos2, ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
      SampleKernelBlock(SampleSource::Of(image, GetResampleTable(kind)), block, out, (1 + int(kind)) * out.Stride());
    }
    HideCpuFeatures(0);
    for (int i = 0; i < FloatStream::kCapacity; ++i) {
      const float u = block.x.Values()[i], v = block.y.Values()[i];
      EXPECT_EQ(out.Row(0)[i], bilinear(u, v)) << u << ", " << v << " hidden " << hidden;
      for (const ResampleKernel kind : {ResampleKernel::Lanczos2, ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
        EXPECT_EQ(out.Row(1 + int(kind))[i], kernel(GetResampleTable(kind), u, v)) << int(kind) << " at " << u;
      }
    }
  }
}

TEST(Denoise, SolvesItsEquation) {
  const ParallelServer server(3);
  const ImgPtr image = RedDot();
  image->AllocateAlpha();
  std::fill_n(image->AlphaData(), kSize * kSize, 51);
  const ImgPtr smooth = DenoiseImage(image, false, true, 2);
  EXPECT_NEAR(*Pixel(smooth, 0, 0) + 2 * 4 * (*Pixel(smooth, 0, 0) - *Pixel(smooth, 1, 0)), 1.5, 2e-3);
  EXPECT_EQ(Pixel(smooth, 0, 0)[1], 0.5f);
  EXPECT_EQ(smooth->AlphaAt(3, 3), 0.2);
  EXPECT_EQ(DenoiseImage(image, true, false, 2), image);
  EXPECT_EQ(*Pixel(image, 2, 1), *Pixel(smooth, 2, 1));
}

TEST(LumaChromaBlur, BlursEachPartByItsOwnRadius) {
  const ImgPtr image = RedDot(), chroma = LumaChromaBlur(image, true, 0, 2, 2);
  EXPECT_EQ(*Pixel(image, 0, 0), 1.5f);
  EXPECT_NEAR(Luma(Pixel(chroma, 0, 0)), Luma(Pixel(image, 0, 0)), 1e-6);
  EXPECT_GT(*Pixel(chroma, 1, 0), 0.55f);

  EXPECT_EQ(LumaChromaBlur(image, false, 2, 2, 2), image);
  const float peak = *Pixel(image, 0, 0) - 0.5f;
  EXPECT_NEAR(peak, 1 / (2 * M_PI), 1e-3);
  EXPECT_NEAR(*Pixel(image, 2, 0) - 0.5f, peak / M_E, 1e-5);
  EXPECT_NEAR(*Pixel(image, 0, 1) - 0.5f, peak / M_E, 1e-5);
}

TEST(Grow, ChangesRunsAlongRowsAndColumns) {
  const std::tuple<Bytes, int, Bytes> cases[] = {{{0, 0, 0, 9, 0, 0, 0}, 2, {0, 255, 255, 9, 255, 255, 0}},
                                                 {{0, 9, 0, 0}, 1, {0, 9, 255, 0}},
                                                 {{0, 0, 0, 9}, 2, {0, 0, 0, 9}},
                                                 {{9, 0, 0, 9, 0}, 2, {9, 255, 255, 9, 255}},
                                                 {{9, 9, 9, 9, 9, 0}, -2, {0, 0, 9, 0, 0, 0}},
                                                 {{0, 9, 9, 9, 9, 9}, -1, {0, 0, 9, 9, 0, 9}}};
  for (const auto& [before, amount, after] : cases) {
    const int n = int(before.size());
    const ImgPtr row = ImgBuffer::CreateMono(n, 1, kDepth8), column = ImgBuffer::CreateMono(1, n, kDepth8);
    row->PutMonoRow8(0, 0, n, before.data());
    for (int i = 0; i < n; ++i) column->PutMonoRow8(0, i, 1, &before[i]);
    grow(*row, amount, amount);
    grow(*column, amount, amount);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(row->GetChannel8(0, i, 0), after[i]);
      EXPECT_EQ(column->GetChannel8(0, 0, i), after[i]);
    }
  }
}
