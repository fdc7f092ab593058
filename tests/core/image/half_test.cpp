#include "core/image/half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/image/cpu_features.h"

namespace {

/// The forms a conversion can take on this machine: the portable one always, the processor's when it has F16C.
std::vector<bool> Forms() {
  HideCpuFeatures(0);
  std::vector<bool> hardware = {false};
  if (HasCpuFeature(CpuFeatures::F16C) && HasCpuFeature(CpuFeatures::AVX)) hardware.push_back(true);
  return hardware;
}

void UseForm(bool hardware) { HideCpuFeatures(hardware ? 0u : uint32_t(CpuFeatures::F16C)); }

float FloatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }

bool IsNanHalf(Half half) { return (half.bits & 0x7C00) == 0x7C00 && (half.bits & 0x03FF) != 0; }

/// Converts `values` with FloatsToHalves starting `offset` halves into the destination, so that every alignment of
/// the destination is met.
std::vector<Half> ToHalves(const std::vector<float>& values, int offset) {
  std::vector<Half> out(values.size() + 16);
  FloatsToHalves(values.data(), out.data() + offset, int(values.size()));
  return {out.begin() + offset, out.begin() + offset + ptrdiff_t(values.size())};
}

}  // namespace

// Round to nearest, ties to even, in either form and whatever the processor's rounding mode: overflow to infinity at
// 65520, subnormals rounded the same way and magnitudes of 2^-25 and below flushed to a zero of their sign.
TEST(HalfConversions, FloatsRoundToNearestEvenInEitherForm) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, uint16_t>> cases = {
      {65519.99f, 0x7BFF},
      {65520, 0x7C00},
      {-70000, 0xFC00},
      {inf, 0x7C00},
      {-inf, 0xFC00},
      {2.9802322e-8f, 0},
      {-2.9802322e-8f, 0x8000},
      {3e-8f, 0x0001},
      {1, 0x3C00},
      {1 + 0x1p-11f, 0x3C00},
      {1 + 0x3p-11f, 0x3C02},
      {0x1p-14f, 0x0400},
      {0x1.8p-24f, 0x0002},
      {0x1.4p-23f, 0x0002},
      {0x1.000002p-25f, 0x0001},
      {0x1.ffep-15f, 0x0400},
      {-0x1.ffcp-15f, 0x8400},
      {0.1f, 0x2E66},
      {-0.0f, 0x8000},
      {65504, 0x7BFF},
      {0x1.ff8p-15f, 0x03FF},
      {1e30f, 0x7C00},
      {0x1.004p0f, 0x3C01},
      {0x1.ff4p-15f, 0x03FE},
  };
  std::vector<float> values;
  for (int repeat = 0; repeat < 6; ++repeat)
    for (const auto& [value, bits] : cases) values.push_back(value);
  for (const bool hardware : Forms()) {
    UseForm(hardware);
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
      for (int offset = 0; offset < 8; ++offset) {
        std::fesetround(mode);
        const std::vector<Half> halves = ToHalves(values, offset);
        std::fesetround(FE_TONEAREST);
        for (size_t i = 0; i < values.size(); ++i)
          ASSERT_EQ(halves[i].bits, cases[i % cases.size()].second)
              << "hardware " << hardware << " mode " << mode << " offset " << offset << " value " << values[i];
      }
    }
    const std::vector<Half> nans = ToHalves({std::nanf(""), -std::nanf(""), FloatOfBits(0x7F800001)}, 0);
    for (const Half nan : nans) EXPECT_TRUE(IsNanHalf(nan)) << hardware;
  }
  HideCpuFeatures(0);
}

// Across the whole range of floats, and at the rounding boundaries of every half, both forms give what the scalar
// conversion gives; and every half comes back as the exact float in both forms.
TEST(HalfConversions, BothFormsAgreeWithTheScalarConversion) {
  std::vector<float> values;
  for (uint64_t bits = 0; bits <= 0xFFFFFFFF; bits += 4093) values.push_back(FloatOfBits(uint32_t(bits)));
  for (uint32_t half = 0; half < 0x7C00; ++half) {
    // The float half-way between this half and the next, and its neighbours.
    const uint32_t low = std::bit_cast<uint32_t>(HalfToFloat({uint16_t(half)}));
    const uint32_t high = std::bit_cast<uint32_t>(HalfToFloat({uint16_t(half + 1)}));
    const float middle = (FloatOfBits(low) + FloatOfBits(high)) / 2;
    for (const float sign : {1.0f, -1.0f}) {
      values.push_back(sign * middle);
      values.push_back(sign * std::nextafter(middle, 0.0f));
      values.push_back(sign * std::nextafter(middle, 1e9f));
    }
  }
  std::vector<Half> all(0x10000);
  for (uint32_t bits = 0; bits < 0x10000; ++bits) all[bits] = {uint16_t(bits)};
  for (const bool hardware : Forms()) {
    UseForm(hardware);
    const std::vector<Half> halves = ToHalves(values, 3);
    for (size_t i = 0; i < values.size(); ++i) {
      const Half expected = FloatToHalf(values[i]);
      if (std::isnan(values[i]))
        ASSERT_TRUE(IsNanHalf(halves[i])) << std::bit_cast<uint32_t>(values[i]);
      else
        ASSERT_EQ(halves[i].bits, expected.bits)
            << "hardware " << hardware << " float bits " << std::hex << std::bit_cast<uint32_t>(values[i]);
    }
    std::vector<float> floats(0x10000 + 8);
    HalvesToFloats(all.data(), floats.data() + 1, 0x10000);
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
      const float expected = HalfToFloat(all[bits]), got = floats[bits + 1];
      if (std::isnan(expected))
        ASSERT_TRUE(std::isnan(got)) << bits;
      else
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << hardware << " " << bits;
    }
  }
  HideCpuFeatures(0);
}

// The lead-in to an aligned destination, the unrolled blocks and the tail together write exactly the run asked for,
// wherever the destination starts; a count of 0 or less writes nothing.
TEST(HalfConversions, RunsWriteExactlyTheirCountWhereverTheyStart) {
  std::vector<float> source(300);
  for (size_t i = 0; i < source.size(); ++i) source[i] = float(i) * 0.75f - 100;
  std::vector<Half> halfSource(source.size());
  for (size_t i = 0; i < source.size(); ++i) halfSource[i] = FloatToHalf(source[i]);
  const Half halfMark{0x7E77};
  const float floatMark = -12345;
  for (const bool hardware : Forms()) {
    UseForm(hardware);
    for (const int count : {-3, 0, 1, 3, 4, 5, 7, 8, 9, 12, 31, 32, 33, 40, 63, 64, 65, 100, 107, 137, 255}) {
      for (int offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(testing::Message() << "hardware " << hardware << " count " << count << " offset " << offset);
        std::vector<Half> halves(300, halfMark);
        std::vector<float> floats(300, floatMark);
        FloatsToHalves(source.data(), halves.data() + offset, count);
        HalvesToFloats(halfSource.data(), floats.data() + offset, count);
        for (int i = 0; i < 300; ++i) {
          const int at = i - offset;
          const bool inRun = at >= 0 && at < count;
          ASSERT_EQ(halves[i], inRun ? halfSource[at] : halfMark) << i;
          ASSERT_EQ(floats[i], inRun ? HalfToFloat(halfSource[at]) : floatMark) << i;
        }
      }
    }
  }
  HideCpuFeatures(0);
}

// Integer samples become floats, are scaled in single precision and rounded to halves; byte rows reorder B, G, R to
// R, G, B, and the fourth value of an RGBA or 16-bit pixel is not taken as colour.
TEST(HalfConversions, IntegerSamplesAreScaledThenRounded) {
  constexpr int kPixels = 37;
  std::vector<uint8_t> rgba(4 * kPixels), bgr(3 * kPixels);
  std::vector<uint16_t> wide(4 * kPixels);
  for (int i = 0; i < kPixels; ++i) {
    for (int c = 0; c < 4; ++c) rgba[4 * i + c] = uint8_t(i * 7 + c * 60);
    for (int c = 0; c < 3; ++c) bgr[3 * i + c] = uint8_t(i * 5 + c * 10);
    for (int c = 0; c < 4; ++c) wide[4 * i + c] = uint16_t(c == 3 ? 0xFFFF : i * 1771 + c * 65535 / 3);
  }
  bgr[0] = 10, bgr[1] = 20, bgr[2] = 30;
  wide[0] = 65535;
  const float k255 = 1.0f / 255;
  for (const bool hardware : Forms()) {
    UseForm(hardware);
    SCOPED_TRACE(hardware);
    std::vector<Half> out(3 * kPixels);
    Rgba8ToHalves(rgba.data(), out.data(), kPixels, k255);
    for (int i = 0; i < 3 * kPixels; ++i) ASSERT_EQ(out[i], FloatToHalf(rgba[i / 3 * 4 + i % 3] * k255)) << i;
    Bgr8ToHalves(bgr.data(), out.data(), kPixels, k255);
    EXPECT_EQ(out[0], FloatToHalf(30 * k255));
    EXPECT_EQ(out[2], FloatToHalf(10 * k255));
    for (int i = 0; i < 3 * kPixels; ++i) ASSERT_EQ(out[i], FloatToHalf(bgr[i / 3 * 3 + 2 - i % 3] * k255)) << i;
    const float k65535 = 1.0f / 65535;
    Rgb16ToHalves(wide.data(), out.data(), kPixels, k65535);
    EXPECT_EQ(out[0].bits, 0x3C00);
    for (int i = 0; i < 3 * kPixels; ++i) ASSERT_EQ(out[i], FloatToHalf(wide[i / 3 * 4 + i % 3] * k65535)) << i;

    // Alpha from its own plane, and from the fourth byte of RGBA pixels.
    const std::vector<uint8_t> levels = {255, 0, 128, 1, 254, 77, 200, 3, 9};
    std::vector<Half> alpha(levels.size() + 1, Half{0x1234});
    BytesToHalves(levels.data(), 1, alpha.data(), int(levels.size()));
    EXPECT_EQ(alpha[0].bits, 0x3C00);
    EXPECT_EQ(alpha[1].bits, 0);
    EXPECT_EQ(HalfToFloat(alpha[2]), 0.501953125f);
    for (size_t i = 0; i < levels.size(); ++i) ASSERT_EQ(alpha[i], FloatToHalf(levels[i] * k255));
    EXPECT_EQ(alpha.back().bits, 0x1234);
    std::vector<Half> fourth(kPixels);
    BytesToHalves(rgba.data() + 3, 4, fourth.data(), kPixels);
    for (int i = 0; i < kPixels; ++i) ASSERT_EQ(fourth[i], FloatToHalf(rgba[4 * i + 3] * k255)) << i;
  }
  HideCpuFeatures(0);
}
