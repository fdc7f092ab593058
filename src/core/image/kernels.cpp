/*
 * Runs plain loops over flat sample arrays: scaled sums for filters, grey values, differences,
 * byte order, interleaving, table lookups, bounds and the shading of a face. No state is kept
 * between calls. Most loops are lambdas handed to VectorisedFor or Vectorised, while the sum of
 * many weighted rows and the AVX2 byte difference use intrinsics. The pixel adders with an edge go
 * through AddShifted, which cuts a row into clamped runs for the plain row adders.
 * SumScaledRowsU16 checks the processor before entering its AVX2 form; SumAbsDiffRGBAVX2 leaves
 * that check to its caller.
 */
#include "core/image/kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "core/image/cpu_features.h"

namespace {

constexpr int kMidGrey16 = 32768;

/// Calls `add(out, source, count)` on runs of samples so that output pixel j meets source pixel j - edge, clamped.
template <int Lanes, typename Sample, typename Add>
void AddShifted(Sample* out, const Sample* source, int n, int edge, Add add) {
  if (n <= 0) return;
  // With n = 5 and edge = 2, outputs 0 and 1 repeat pixel 0 and outputs 2 to 4 take pixels 0 to 2.
  // With edge = -2, outputs 0 to 2 take pixels 2 to 4, and 3 and 4 repeat pixel 4. An edge beyond
  // the row leaves the middle run empty.
  const int first = std::clamp(edge, 0, n), end = std::clamp(n + edge, 0, n);
  for (int j = 0; j < first; ++j) add(out + Lanes * j, source, Lanes);
  if (first < end) add(out + Lanes * first, source + Lanes * (first - edge), Lanes * (end - first));
  for (int j = end; j < n; ++j) add(out + Lanes * j, source + Lanes * (n - 1), Lanes);
}

template <typename Real>
std::array<double, 6> BoundsOf(const Real* points, int n) {
  std::array<double, 6> bounds = {1e20, 1e20, 1e20, -1e20, -1e20, -1e20};
  for (int i = 0; i < n; ++i, points += 3) {
    for (int axis = 0; axis < 3; ++axis) {
      // The running bound comes first because a comparison with NaN is false, so a NaN coordinate
      // leaves the bound as it was.
      bounds[axis] = std::min<double>(bounds[axis], points[axis]);
      bounds[axis + 3] = std::max<double>(bounds[axis + 3], points[axis]);
    }
  }
  return bounds;
}

// Swaps mirrored bytes within each value: for Size 4, byte 0 with 3 and 1 with 2. Working on
// bytes, it needs no alignment and no knowledge of the element type.
template <size_t Size>
void ReverseEach(void* values, size_t n) {
  Vectorised([bytes = static_cast<uint8_t*>(values), n] {
    for (uint8_t *value = bytes, *end = bytes + n * Size; value != end; value += Size) {
      for (size_t k = 0; k < Size / 2; ++k) std::swap(value[k], value[Size - 1 - k]);
    }
  });
}

using Float3 = std::array<float, 3>;

/// A 32-bit word of whatever the caller's array holds (floats handed over bit for bit, say).
using Word32 = int32_t __attribute__((may_alias));

float Dot(Float3 a, Float3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Scaled to length 1 by the processor's approximate reciprocal square root; a zero vector stays as it is.
Float3 Unit(Float3 v) {
  const float squared = Dot(v, v);
  // Written as a negation so that NaN returns here too. For zero the estimate would be infinite,
  // and 0 times infinity would turn the vector into NaN.
  if (!(squared > 0)) return v;
  const float scale = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(squared)));
  return {v[0] * scale, v[1] * scale, v[2] * scale};
}

}  // namespace

void AddInts(int32_t* out, const int32_t* source, int n) {
  VectorisedFor(n, [=](int i) { out[i] += source[i]; });
}

void AddScaledU16(uint16_t* out, uint16_t weight, const uint16_t* source, int n) {
  // The product needs 32 unsigned bits, as 65535 * 65535 overflows an int. The fraction is dropped
  // per product, so even weight 65535 turns a source of 65535 into 65534.
  VectorisedFor(n, [=](int i) { out[i] += uint16_t(uint32_t(weight) * source[i] >> 16); });
}

namespace {

/// Lanes [first, n) of SumScaledRowsU16, one at a time.
void SumScaledRowsU16Tail(uint16_t* out, std::span<const uint16_t* const> rows, std::span<const uint16_t> weights,
                          int first, int n) {
  for (int j = first; j < n; ++j) {
    uint16_t sum = 0;
    for (size_t k = 0; k < weights.size(); ++k) sum += uint16_t(uint32_t(weights[k]) * rows[k][j] >> 16);
    out[j] = sum;
  }
}

// Both forms walk the weights from the two ends inwards, so that a symmetric pair takes one broadcast; addition
// wrapping at 16 bits gives the same sum in any order.
int SumScaledRowsU16Sse2(uint16_t* out, std::span<const uint16_t* const> rows, std::span<const uint16_t> weights,
                         int n) {
  const auto load = [](const uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const int count = int(weights.size());
  int j = 0;
  // As in the wide form, the last vector ends at the row's end.
  for (; j < n && n >= 8; j += 8) {
    // With n = 20 the vectors start at 0, 8 and 12. Lanes 12 to 15 are computed twice, which is
    // harmless because sums are stored, not added to `out`.
    j = std::min(j, n - 8);
    __m128i sum = _mm_setzero_si128();
    for (int low = 0, high = count - 1; low <= high; ++low, --high) {
      const __m128i weight = _mm_set1_epi16(int16_t(weights[low]));
      sum = _mm_add_epi16(sum, _mm_mulhi_epu16(weight, load(rows[low] + j)));
      // An odd count meets at its middle weight, which must be added once: five weights go as (0,
      // 4), (1, 3), then 2 alone.
      if (low == high) break;
      const __m128i other = weights[high] == weights[low] ? weight : _mm_set1_epi16(int16_t(weights[high]));
      sum = _mm_add_epi16(sum, _mm_mulhi_epu16(other, load(rows[high] + j)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), sum);
  }
  // This is n for rows of 8 lanes or more and 0 for shorter ones, which are left whole to the
  // scalar tail.
  return j;
}

// Four vectors of lanes at a time share each weight's broadcast and the walk over the rows; then one at a time.
[[gnu::target("avx2")]] int SumScaledRowsU16Avx2(uint16_t* out, std::span<const uint16_t* const> rows,
                                                 std::span<const uint16_t> weights, int n) {
  using Wide = const __m256i*;
  constexpr int kGroup = 4, kWide = 16;
  const int count = int(weights.size());
  int j = 0;
  for (; j + kGroup * kWide <= n; j += kGroup * kWide) {
    __m256i sums[kGroup] = {};
    for (int low = 0, high = count - 1; low <= high; ++low, --high) {
      const __m256i weight = _mm256_set1_epi16(int16_t(weights[low]));
      for (int g = 0; g < kGroup; ++g)
        sums[g] =
            _mm256_add_epi16(sums[g], _mm256_mulhi_epu16(weight, _mm256_loadu_si256(Wide(rows[low] + j + g * kWide))));
      if (low == high) break;
      const __m256i other = weights[high] == weights[low] ? weight : _mm256_set1_epi16(int16_t(weights[high]));
      for (int g = 0; g < kGroup; ++g)
        sums[g] =
            _mm256_add_epi16(sums[g], _mm256_mulhi_epu16(other, _mm256_loadu_si256(Wide(rows[high] + j + g * kWide))));
    }
    for (int g = 0; g < kGroup; ++g) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + g * kWide), sums[g]);
  }
  // The last vector ends at the row's end, and writes again what the one before it wrote of the lanes they share.
  for (; j < n && n >= kWide; j += kWide) {
    // With n = 100 the grouped loop covers lanes 0 to 63, and these vectors start at 64, 80 and
    // 84.
    j = std::min(j, n - kWide);
    __m256i sum = _mm256_setzero_si256();
    for (int low = 0, high = count - 1; low <= high; ++low, --high) {
      const __m256i weight = _mm256_set1_epi16(int16_t(weights[low]));
      sum = _mm256_add_epi16(sum, _mm256_mulhi_epu16(weight, _mm256_loadu_si256(Wide(rows[low] + j))));
      if (low == high) break;
      const __m256i other = weights[high] == weights[low] ? weight : _mm256_set1_epi16(int16_t(weights[high]));
      sum = _mm256_add_epi16(sum, _mm256_mulhi_epu16(other, _mm256_loadu_si256(Wide(rows[high] + j))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), sum);
  }
  return j;
}

}  // namespace

void SumScaledRowsU16(uint16_t* out, std::span<const uint16_t* const> rows, std::span<const uint16_t> weights, int n) {
  if (n <= 0) return;
  // The AVX2 form may run only after this check, since its instructions fault on a processor
  // without them. It returns 0 for rows under 16 lanes, so the tail then does the whole row.
  const int done = HasCpuFeature(CpuFeatures::AVX2) ? SumScaledRowsU16Avx2(out, rows, weights, n)
                                                    : SumScaledRowsU16Sse2(out, rows, weights, n);
  SumScaledRowsU16Tail(out, rows, weights, done, n);
}

void AddScaledS16(int16_t* out, int16_t weight, const int16_t* source, int n) {
  // The shift rounds towards minus infinity: weight 16384, a quarter, adds 0 for a source of 3 but
  // -1 for a source of -3.
  VectorisedFor(n, [=](int i) { out[i] = int16_t(out[i] + (weight * source[i] >> 16)); });
}

void AddScaledU16RGBA(uint16_t* out, uint16_t weight, const uint16_t* source, int n, int edge) {
  AddShifted<4>(out, source, n, edge, [=](auto* to, auto* from, int count) { AddScaledU16(to, weight, from, count); });
}

void AddScaledFloats(float* out, const float* source, int n, float weight) {
  VectorisedFor(n, [=](int i) { out[i] += weight * source[i]; });
}

void AddScaledFloatRGB(float* out, const float* source, int n, int edge, float weight) {
  AddShifted<3>(out, source, n, edge,
                [=](auto* to, auto* from, int count) { AddScaledFloats(to, from, count, weight); });
}

void AddScaledSumFloats(float* out, const float* a, const float* b, int n, float weight) {
  VectorisedFor(n, [=](int i) { out[i] += weight * (a[i] + b[i]); });
}

// Overwriting `out` lets this start a filter sum without clearing the row first;
// AddScaledSumFloats can then add further pairs.
void SetScaledSumFloats(float* out, const float* a, const float* b, int n, float weight) {
  VectorisedFor(n, [=](int i) { out[i] = weight * (a[i] + b[i]); });
}

void SubtractFloatsPlusHalf(float* out, const float* source, int n) {
  VectorisedFor(n, [=](int i) { out[i] = out[i] - source[i] + 0.5f; });
}

void SubtractU16PlusHalf(uint16_t* out, const uint16_t* source, int n) {
  // The arithmetic is done in int, so it can go below zero before the clamp: 100 - 50000 + 32768 =
  // -17132 becomes 0, and equal samples give 32768.
  VectorisedFor(n, [=](int i) { out[i] = uint16_t(std::clamp(out[i] - source[i] + kMidGrey16, 0, 65535)); });
}

void LumaOfRGB16(const uint16_t* pixels, uint16_t* out, int n) {
  VectorisedFor(n, [=](int i) { out[i] = uint16_t((pixels[4 * i] + 2 * pixels[4 * i + 1] + pixels[4 * i + 2]) >> 2); });
}

void LumaOf3Lane16(const uint16_t* pixels, uint16_t* out, int n) {
  VectorisedFor(n, [=](int i) { out[i] = uint16_t((pixels[3 * i] + 2 * pixels[3 * i + 1] + pixels[3 * i + 2]) >> 2); });
}

// Multiplying before the shift keeps the quarters: a sum of 5 gives 1285 >> 2 = 321, where
// shifting first would give 257.
void LumaOf3Lane8As16(const uint8_t* pixels, uint16_t* out, int n) {
  // 257 (r + 2g + b) >> 2 is the sum of the widened samples shifted, and stays within 18 bits.
  VectorisedFor(
      n, [=](int i) { out[i] = uint16_t(257 * (pixels[3 * i] + 2 * pixels[3 * i + 1] + pixels[3 * i + 2]) >> 2); });
}

void FlipSign16(uint16_t* out, const uint16_t* in, int n) {
  // Flipping the top bit equals adding 32768 modulo 65536, so a second call restores the samples.
  VectorisedFor(n, [=](int i) { out[i] = in[i] ^ kMidGrey16; });
}

int SumAbsDiffRGB8(const uint8_t* a, const uint8_t* b, int n) {
  return Vectorised([=] {
    int sum = 0;
    for (int i = 0; i < 3 * n; ++i) sum += std::abs(a[i] - b[i]);
    return sum;
  });
}

[[gnu::target("avx2")]] int SumAbsDiffRGBAVX2(const uint8_t* a, const uint8_t* b, int n) {
  using Wide = const __m256i*;
  using Narrow = const __m128i*;
  const int bytes = 3 * n;
  __m256i wide = _mm256_setzero_si256();
  __m128i narrow = _mm_setzero_si128();
  int i = 0;
  // Each 48 bytes are a 32-byte and a 16-byte difference.
  for (; i + 48 <= bytes; i += 48) {
    // The instruction yields a 64-bit sum for each 8 bytes, so the running lanes cannot overflow
    // on any int-sized row.
    wide = _mm256_add_epi64(wide, _mm256_sad_epu8(_mm256_loadu_si256(Wide(a + i)), _mm256_loadu_si256(Wide(b + i))));
    narrow =
        _mm_add_epi64(narrow, _mm_sad_epu8(_mm_loadu_si128(Narrow(a + i + 32)), _mm_loadu_si128(Narrow(b + i + 32))));
  }
  __m128i lanes = _mm_add_epi64(narrow, _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1)));
  // The two remaining 64-bit halves are folded together by shifting the upper one down 8 bytes.
  int sum = int(_mm_cvtsi128_si64(_mm_add_epi64(lanes, _mm_srli_si128(lanes, 8))));
  for (; i < bytes; ++i) sum += std::abs(a[i] - b[i]);
  return sum;
}

void AccumulateBytes16(uint16_t* sums, const uint8_t* source, int n) {
  // A sum holds 257 full bytes, 257 * 255 = 65535, before it wraps.
  VectorisedFor(n, [=](int i) { sums[i] += source[i]; });
}

void ScaleSums16To8(uint8_t* out, const uint16_t* sums, uint32_t multiplier, int n) {
  // A multiplier up to 65536 keeps the product within 32 bits. For four passes of 255, 1020 *
  // 16384 >> 16 = 255.
  VectorisedFor(n, [=](int i) { out[i] = uint8_t(std::min(sums[i] * multiplier >> 16, 255u)); });
}

std::array<uint16_t, 4> WeightedSumRGBA16(const uint16_t* pixels, const int16_t* weights, int n) {
  return Vectorised([=] {
    int32_t sums[4] = {};
    for (int i = 0; i < n; ++i) {
      // Centring on mid-grey bounds each product by 2^30, and the sums fit while the absolute
      // weights total less than 65536, which is 4.0. Weights that do not add up to 1 therefore
      // scale the distance from mid-grey: 40000 at weight 8192 gives 7232 / 2 + 32768 = 36384.
      for (int c = 0; c < 4; ++c) sums[c] += (pixels[4 * i + c] - kMidGrey16) * weights[i];
    }
    std::array<uint16_t, 4> result;
    for (int c = 0; c < 4; ++c) result[c] = uint16_t(std::clamp((sums[c] >> 14) + kMidGrey16, 0, 65535));
    return result;
  });
}

float DenoiseRowStep(const float* above, const float* row, const float* below, int n, const float* source, float* out,
                     float alpha, float beta) {
  if (n <= 0) return 0;
  const int32_t largest = Vectorised([=, gain = beta / (4 * alpha + 1)] {
    // Non-negative floats order like their bit patterns, and a maximum of integers vectorises.
    int32_t largestBits = 0;
    for (int i = 0; i < n; ++i) {
      // An offset of 3 floats reaches the same channel of the pixel to the left or right; at the
      // row's ends these reads fall on the guard pixels.
      const float neighbours = above[i] + below[i] + row[i - 3] + row[i + 3];
      // With alpha = 1 and beta = 1 the gain is 0.2: a value of 10 equal to its source, with
      // neighbours summing to 20, changes by 0.2 * (40 - 20) = 4 and becomes 6.
      const float change = gain * ((row[i] - source[i]) + alpha * (4 * row[i] - neighbours));
      out[i] = row[i] - change;
      // Taking the absolute value clears the sign bit, without which negative changes would
      // compare as negative integers. A NaN's pattern lies above infinity's, so it survives as the
      // maximum.
      largestBits = std::max(largestBits, std::bit_cast<int32_t>(std::abs(change)));
    }
    return largestBits;
  });
  // The end pixels are repeated into the guards, so that a following step reading `out` as its
  // `row` sees no slope across the ends. This needs n to be at least 3.
  std::copy_n(out, 3, out - 3);
  std::copy_n(out + n - 3, 3, out + n);
  return std::bit_cast<float>(largest);
}

std::array<double, 6> BoundsOfFloat3(const float* points, int n) { return BoundsOf(points, n); }

std::array<double, 6> BoundsOfDouble3(const double* points, int n) { return BoundsOf(points, n); }

// Testing n first keeps memcmp from being called for empty ranges, whose pointers may be null.
int BytesEqual(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0 ? 1 : 0; }

void ByteSwap16(uint16_t& value) { value = __builtin_bswap16(value); }

void ByteSwap32(uint32_t& value) { value = __builtin_bswap32(value); }

void ByteSwap32Array(void* values, size_t n) { ReverseEach<4>(values, n); }

void ByteSwap64Array(void* values, size_t n) { ReverseEach<8>(values, n); }

void SwapARGB16ToRGBA(uint16_t* pixels, int n) {
  VectorisedFor(n, [=](int i) {
    uint16_t argb[4];
    // The pixel is copied first because the writes below replace lanes still to be read. Outputs 0
    // to 2 then take lanes 1 to 3, and output 3 wraps round to lane 0, the alpha.
    std::copy_n(pixels + 4 * i, 4, argb);
    for (int c = 0; c < 4; ++c) pixels[4 * i + c] = __builtin_bswap16(argb[(c + 1) % 4]);
  });
}

void InterleaveInts(const int32_t* a, const int32_t* b, int n, int32_t* out) {
  // Reading floats through a plain int32_t pointer would break the aliasing rule; Word32 is
  // exempt, which InterleaveXY relies on.
  const auto* first = reinterpret_cast<const Word32*>(a);
  const auto* second = reinterpret_cast<const Word32*>(b);
  auto* pairs = reinterpret_cast<Word32*>(out);
  VectorisedFor(n, [=](int i) {
    pairs[2 * i] = first[i];
    pairs[2 * i + 1] = second[i];
  });
}

void RoundInterleaveFloats(const float* a, const float* b, int n, int32_t* out) {
  VectorisedFor(n, [=](int i) {
    // nearbyint follows the current rounding mode; under the default one, 2.5 gives 2 and 3.5
    // gives 4.
    out[2 * i] = int32_t(std::nearbyint(a[i]));
    out[2 * i + 1] = int32_t(std::nearbyint(b[i]));
  });
}

void GatherByFloatIndex(int32_t* out, const int32_t* table, const float* indices, int n) {
  const auto* words = reinterpret_cast<const Word32*>(table);
  auto* looked = reinterpret_cast<Word32*>(out);
  VectorisedFor(n, [=](int i) { looked[i] = words[int(indices[i])]; });
}

int InterleaveXY(const PointBatch& batch, float* out) {
  // The coordinates are copied bit for bit, as words.
  InterleaveInts(reinterpret_cast<const int32_t*>(batch.x.data + batch.x.start),
                 reinterpret_cast<const int32_t*>(batch.y.data + batch.y.start), batch.count,
                 reinterpret_cast<int32_t*>(out));
  return batch.count;
}

int InterleaveXYRounded(const PointBatch& batch, int32_t* out) {
  RoundInterleaveFloats(batch.x.data + batch.x.start, batch.y.data + batch.y.start, batch.count, out);
  return batch.count;
}

LaneArray<int32_t>& GatherByFloatIndex(LaneArray<int32_t>& destination, const int32_t* table,
                                       const LaneArray<const float>& index) {
  // Only the count is taken over: `start` and `data` stay the destination's own, and its storage
  // must already have room for that many elements from `start`.
  destination.count = index.count;
  GatherByFloatIndex(destination.data + destination.start, table, index.data + index.start, index.count);
  return destination;
}

void LinearIndexFromFloats(const float* x, const float* y, int n, int xStep, int yStep, int32_t* out) {
  // Both coordinates are truncated before they are multiplied: with steps 1 and 640, (3.9, 2.7)
  // gives 3 + 1280 = 1283, so the fraction of y cannot leak into x.
  VectorisedFor(n, [=](int i) { out[i] = xStep * int(x[i]) + yStep * int(y[i]); });
}

float ShadeFace(int index, const float colour[4], int count, const Float3* vectors, const uint8_t* asIs, uint32_t flags,
                Float3 centre, Float3 light, float* colours, uint32_t* packed) {
  light = Unit(light);
  float factor = 0;
  if (count > 0) {
    for (int k = 0; k < count; ++k) {
      const Float3& v = vectors[k];
      const Float3 toward = asIs[k] ? v : Unit(Float3{v[0] - centre[0], v[1] - centre[1], v[2] - centre[2]});
      // A vector turned away from the light adds nothing but still counts in the divisor: cosines
      // 1 and -0.5 give a factor of 0.5.
      factor += std::max(Dot(toward, light), 0.0f);
    }
    if (count > 1) factor /= float(count);
  } else {
    // This factor is not clamped, so it can be negative in `colours` and in the returned value.
    factor = -Dot(Unit(centre), light);
  }
  if (colours)
    for (int c = 0; c < 4; ++c) colours[4 * index + c] = factor * colour[c];
  if (packed) {
    // Clamping before the unsigned cast turns a negative product into 0. With factor 0.5 and
    // colour 1, 127.5 rounds to 128. The low 24 bits of `flags` should be clear, since the bytes
    // are or-ed into them.
    for (int c = 0; c < 3; ++c) flags |= uint32_t(std::clamp(std::lrint(factor * colour[c] * 255), 0L, 255L)) << 8 * c;
    packed[index] = flags;
  }
  return factor;
}
