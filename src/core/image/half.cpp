#include "core/image/half.h"

#include <Imath/half.h>
#include <immintrin.h>

#include <algorithm>

#include "core/image/cpu_features.h"

namespace {

constexpr int kLanes = 8;
constexpr int kBlockPixels = 256;

bool IsAligned(const void* address, uintptr_t bytes) { return reinterpret_cast<uintptr_t>(address) % bytes == 0; }

/// True when the two byte ranges share a byte.
bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const auto first = reinterpret_cast<uintptr_t>(a), second = reinterpret_cast<uintptr_t>(b);
  return first < second + bBytes && second < first + aBytes;
}

// The hardware forms. The conversion instructions carry their rounding in the instruction, so the processor's
// rounding mode does not matter.

/// Converts from value `i` on with `Eight` in unrolled blocks of 64 and 32 values, then eight at a time, and returns
/// where it stopped.
template <auto Eight, typename Source, typename Out>
[[gnu::target("avx,f16c")]] int EightWideBlocks(const Source* source, Out* out, int i, int count) {
  for (; i + 64 <= count; i += 64) {
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += kLanes) Eight(source + i + k, out + i + k);
  }
  for (; i + 32 <= count; i += 32) {
#pragma GCC unroll 4
    for (int k = 0; k < 32; k += kLanes) Eight(source + i + k, out + i + k);
  }
  for (; i + kLanes <= count; i += kLanes) Eight(source + i, out + i);
  return i;
}

/// Eight values into a 16-byte aligned destination.
[[gnu::target("avx,f16c")]] inline void EightFloatsToHalves(const float* source, Half* out) {
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtps_ph(_mm256_loadu_ps(source), _MM_FROUND_TO_NEAREST_INT));
}

[[gnu::target("avx,f16c")]] void FloatsToHalvesF16C(const float* source, Half* out, int count) {
  int i = 0;
  for (; i < count && !IsAligned(out + i, 16); ++i) out[i].bits = _cvtss_sh(source[i], _MM_FROUND_TO_NEAREST_INT);
  i = EightWideBlocks<EightFloatsToHalves>(source, out, i, count);
  for (; i < count; ++i) out[i].bits = _cvtss_sh(source[i], _MM_FROUND_TO_NEAREST_INT);
}

/// Eight values into a 32-byte aligned destination.
[[gnu::target("avx,f16c")]] inline void EightHalvesToFloats(const Half* source, float* out) {
  _mm256_store_ps(out, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source))));
}

[[gnu::target("avx,f16c")]] void HalvesToFloatsF16C(const Half* source, float* out, int count) {
  int i = 0;
  for (; i < count && !IsAligned(out + i, 32); ++i) out[i] = _cvtsh_ss(source[i].bits);
  i = EightWideBlocks<EightHalvesToFloats>(source, out, i, count);
  if (i + 4 <= count) {
    _mm_store_ps(out + i, _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i))));
    i += 4;
  }
  for (; i < count; ++i) out[i] = _cvtsh_ss(source[i].bits);
}

// The portable forms.

/// Half to float through the exact table of all 65,536 halves.
void HalvesToFloatsByTable(const Half* source, float* out, int count) {
  const imath_half_uif_t* table = imath_half_to_float_table;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    out[i] = table[source[i].bits].f;
    out[i + 1] = table[source[i + 1].bits].f;
    out[i + 2] = table[source[i + 2].bits].f;
    out[i + 3] = table[source[i + 3].bits].f;
  }
  for (; i < count; ++i) out[i] = table[source[i].bits].f;
}

__m128i Select(__m128i mask, __m128i chosen, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, otherwise));
}

/// x >> Bits in the lanes whose `amount` has that bit, the bits shifted out kept as a 1 in bit 0 ("jamming"), so
/// that rounding still sees that something below the rounding bit was set.
template <int Bits>
__m128i ShiftRightJamming(__m128i x, __m128i amount) {
  const __m128i bit = _mm_set1_epi32(Bits);
  const __m128i lanes = _mm_cmpeq_epi32(_mm_and_si128(amount, bit), bit);
  const __m128i dropped = _mm_cmpeq_epi32(_mm_and_si128(x, _mm_set1_epi32((1 << Bits) - 1)), _mm_setzero_si128());
  const __m128i shifted = _mm_or_si128(_mm_srli_epi32(x, Bits), _mm_andnot_si128(dropped, _mm_set1_epi32(1)));
  return Select(lanes, shifted, x);
}

/// Imath's float-to-half rounding of four values in integer operations on their bit patterns: every case is worked
/// out in every lane and each lane keeps its own.
__m128i FourFloatsToHalves(__m128 values) {
  const __m128i one = _mm_set1_epi32(1);
  const __m128i bits = _mm_castps_si128(values);
  const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
  const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));

  // Normal halves: the exponent rebiased and the 13 dropped mantissa bits rounded to nearest, ties to even. A carry
  // out of the mantissa moves to the next exponent, up to infinity.
  const __m128i odd = _mm_and_si128(_mm_srli_epi32(magnitude, 13), one);
  const __m128i rebiased = _mm_sub_epi32(magnitude, _mm_set1_epi32(0x38000000));
  const __m128i normal = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(rebiased, _mm_set1_epi32(0x0FFF)), odd), 13);

  // Subnormal halves: the mantissa with its leading 1 shifted right by 0x7E - exponent (14 to 24 places), first by
  // the part above 14, then by 14 with rounding to nearest, ties to even.
  __m128i mantissa = _mm_or_si128(_mm_and_si128(magnitude, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x00800000));
  const __m128i beyond14 = _mm_sub_epi32(_mm_set1_epi32(0x70), _mm_srli_epi32(magnitude, 23));
  mantissa = ShiftRightJamming<1>(mantissa, beyond14);
  mantissa = ShiftRightJamming<2>(mantissa, beyond14);
  mantissa = ShiftRightJamming<4>(mantissa, beyond14);
  mantissa = ShiftRightJamming<8>(mantissa, beyond14);
  const __m128i whole = _mm_srli_epi32(mantissa, 14);
  const __m128i rest = _mm_and_si128(mantissa, _mm_set1_epi32(0x3FFF));
  const __m128i roundUp =
      _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(rest, _mm_set1_epi32(0x1FFF)), _mm_and_si128(whole, one)), 14);
  const __m128i subnormal = _mm_add_epi32(whole, roundUp);

  // Too large, infinite or NaN: an infinity, or a NaN that keeps the top of its payload and at least one bit of it.
  const __m128i isNan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000));
  const __m128i payload = _mm_srli_epi32(_mm_and_si128(magnitude, _mm_set1_epi32(0x007FFFFF)), 13);
  const __m128i nanBits = _mm_or_si128(payload, _mm_and_si128(_mm_cmpeq_epi32(payload, _mm_setzero_si128()), one));
  const __m128i infinite = _mm_or_si128(_mm_set1_epi32(0x7C00), _mm_and_si128(isNan, nanBits));

  // Magnitudes of 2^-25 and below are zero.
  __m128i result = _mm_and_si128(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x33000000)), subnormal);
  result = Select(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x387FFFFF)), normal, result);
  result = Select(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x477FEFFF)), infinite, result);
  result = _mm_or_si128(result, sign);
  // Sign-extend the low 16 bits so that the saturating pack keeps them as they are.
  result = _mm_srai_epi32(_mm_slli_epi32(result, 16), 16);
  return _mm_packs_epi32(result, result);
}

void FloatsToHalvesPortable(const float* source, Half* out, int count) {
  int i = 0;
  if (!Overlaps(source, size_t(count) * sizeof(float), out, size_t(count) * sizeof(Half))) {
    for (; i + 4 <= count; i += 4) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), FourFloatsToHalves(_mm_loadu_ps(source + i)));
    }
  }
  for (; i < count; ++i) out[i] = FloatToHalf(source[i]);
}

bool HasHardwareHalves() { return HasCpuFeature(CpuFeatures::F16C) && HasCpuFeature(CpuFeatures::AVX); }

/// Writes `value(pixel, channel)` as halves, a block at a time.
template <int Channels, typename Value>
void WriteHalves(Half* out, int pixels, Value value) {
  float block[Channels * kBlockPixels];
  for (int first = 0; first < pixels; first += kBlockPixels) {
    const int count = std::min(kBlockPixels, pixels - first);
    VectorisedFor(count, [=, &block](int i) {
      for (int c = 0; c < Channels; ++c) block[Channels * i + c] = value(first + i, c);
    });
    FloatsToHalves(block, out + Channels * first, Channels * count);
  }
}

}  // namespace

float HalfToFloat(Half value) { return imath_half_to_float(value.bits); }

Half FloatToHalf(float value) { return {imath_float_to_half(value)}; }

void FloatsToHalves(const float* source, Half* out, int count) {
  if (count <= 0) return;
  if (HasHardwareHalves()) return FloatsToHalvesF16C(source, out, count);
  FloatsToHalvesPortable(source, out, count);
}

void HalvesToFloats(const Half* source, float* out, int count) {
  if (count <= 0) return;
  // Without the instructions this goes through the table, so that no caller needs a fallback of its own.
  if (HasHardwareHalves()) return HalvesToFloatsF16C(source, out, count);
  HalvesToFloatsByTable(source, out, count);
}

void BytesToHalves(const uint8_t* source, int step, Half* out, int count) {
  WriteHalves<1>(out, count, [=](int i, int) { return source[i * step] * (1.0f / 255); });
}

void Rgba8ToHalves(const uint8_t* source, Half* out, int pixels, float scale) {
  WriteHalves<3>(out, pixels, [=](int i, int c) { return source[4 * i + c] * scale; });
}

void Bgr8ToHalves(const uint8_t* source, Half* out, int pixels, float scale) {
  WriteHalves<3>(out, pixels, [=](int i, int c) { return source[3 * i + 2 - c] * scale; });
}

void Rgb16ToHalves(const uint16_t* source, Half* out, int pixels, float scale) {
  WriteHalves<3>(out, pixels, [=](int i, int c) { return source[4 * i + c] * scale; });
}
