// Conversion of pixel runs between any two sample types and layouts, for the buffers that store pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/image/cpu_features.h"
#include "core/image/half.h"

/// `Lanes` samples a pixel, of which one is grey, or the first three are colour.
template <typename SampleType, int Lanes, bool BlueFirst = false>
struct PixelLayout {
  using Sample = SampleType;
  using AsFloat = PixelLayout<float, Lanes, BlueFirst>;
  static constexpr int kLanes = Lanes;
  static constexpr bool kMono = Lanes == 1;

  /// The lane of channel 0 (red), 1 (green) or 2 (blue).
  static constexpr int Lane(int channel) { return kMono ? 0 : BlueFirst ? 2 - channel : channel; }
};

/// The sample value that stands for white at float scale 1.
template <typename Sample>
inline constexpr float kWhiteSample = std::is_integral_v<Sample> ? (sizeof(Sample) == 1 ? 255 : 65535) : 1;

/// `factor` multiplies between integers and floats. NaN becomes 0.
template <typename To, typename From>
To ConvertSample(From value, [[maybe_unused]] float factor) {
  if constexpr (std::is_same_v<From, To>) {
    return value;
  } else if constexpr (std::is_same_v<To, float>) {
    return value * factor;
  } else if constexpr (std::is_same_v<From, float>) {
    // Adding 2^23 leaves no fraction bits, which rounds to nearest even in a form that vectorises.
    constexpr float kRounder = 0x1p23f;
    const float scaled = value * factor;
    const float positive = scaled > 0 ? scaled : 0;
    return To(int32_t(((positive < kWhiteSample<To> ? positive : kWhiteSample<To>)+kRounder) - kRounder));
  } else {
    return To(sizeof(To) == 2 ? value * 257 : value >> 8);
  }
}

// Between 8-bit rows and float rows, the busiest conversion and one that the compiler vectorises poorly. These need
// AVX2, convert whole groups of pixels and return how many pixels that was.
int ConvertLeadingPixelsAvx2(const uint8_t* in, float* out, int n, float factor);
int ConvertLeadingPixelsAvx2(const float* in, uint8_t* out, int n, float factor);

inline constexpr int kHalfBlockPixels = 512;

/// Calls `use(floats, first, count)` for blocks of half pixels converted to floats.
template <int Lanes, typename Use>
void ForEachFloatBlock(const Half* in, int n, Use use) {
  float block[Lanes * kHalfBlockPixels];
  for (int first = 0; first < n; first += kHalfBlockPixels) {
    const int count = std::min(kHalfBlockPixels, n - first);
    HalvesToFloats(in + Lanes * first, block, Lanes * count);
    use(block, first, count);
  }
}

/// Colour becomes grey by its green. `scale` is the buffer's float scale.
template <typename From, typename To>
void ConvertPixels(const typename From::Sample* in, typename To::Sample* out, int n, float scale) {
  using In = typename From::Sample;
  using Out = typename To::Sample;
  if constexpr (std::is_same_v<From, To>) {
    std::copy_n(in, n * From::kLanes, out);
  } else if constexpr (std::is_same_v<In, Half> && std::is_same_v<typename From::AsFloat, To>) {
    HalvesToFloats(in, out, n * From::kLanes);
  } else if constexpr (std::is_same_v<Out, Half> && std::is_same_v<typename To::AsFloat, From>) {
    FloatsToHalves(in, out, n * To::kLanes);
  } else if constexpr (std::is_same_v<In, Half>) {
    ForEachFloatBlock<From::kLanes>(in, n, [=](const float* block, int first, int count) {
      ConvertPixels<typename From::AsFloat, To>(block, out + To::kLanes * first, count, scale);
    });
  } else if constexpr (std::is_same_v<Out, Half>) {
    float block[To::kLanes * kHalfBlockPixels];
    for (int first = 0; first < n; first += kHalfBlockPixels) {
      const int count = std::min(kHalfBlockPixels, n - first);
      ConvertPixels<From, typename To::AsFloat>(in + From::kLanes * first, block, count, scale);
      FloatsToHalves(block, out + To::kLanes * first, To::kLanes * count);
    }
  } else {
    const float factor = std::is_same_v<In, float> ? scale * kWhiteSample<Out> : 1 / (scale * kWhiteSample<In>);
    if constexpr (From::kLanes == 3 && To::kLanes == 3 && From::Lane(0) != To::Lane(0) &&
                  requires { ConvertLeadingPixelsAvx2(in, out, n, factor); }) {
      const int done = HasCpuFeature(CpuFeatures::AVX2) ? ConvertLeadingPixelsAvx2(in, out, n, factor) : 0;
      in += 3 * done;
      out += 3 * done;
      n -= done;
    }
    VectorisedFor(n, [=](int i) {
      for (int c = To::kMono ? 1 : 0; c <= (To::kMono ? 1 : 2); ++c) {
        out[To::kLanes * i + To::Lane(c)] = ConvertSample<Out>(in[From::kLanes * i + From::Lane(c)], factor);
      }
    });
  }
}

/// (R + 2G + B) / 4 of three-lane colour pixels.
template <typename Sample>
void ColorToLuma(const Sample* in, float* out, int n) {
  if constexpr (std::is_same_v<Sample, Half>) {
    // ((G + G) + R + B) × 0.25, summed in that order.
    ForEachFloatBlock<3>(in, n, [=](const float* rgb, int first, int count) {
      VectorisedFor(count, [=](int i) {
        out[first + i] = (((rgb[3 * i + 1] + rgb[3 * i + 1]) + rgb[3 * i]) + rgb[3 * i + 2]) * 0.25f;
      });
    });
  } else {
    constexpr float kFactor = 1 / (4 * kWhiteSample<Sample>);
    VectorisedFor(n, [=](int i) { out[i] = (2 * in[3 * i + 1] + (in[3 * i] + in[3 * i + 2])) * kFactor; });
  }
}
