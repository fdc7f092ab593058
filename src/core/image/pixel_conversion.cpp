#include "core/image/pixel_conversion.h"

#include <immintrin.h>

#include <array>

// Eight pixels are 24 samples, handled as three groups of eight. With red and blue exchanged, group g takes all of its
// samples from the 16 that start at sample 4g, so one byte shuffle reorders it.

namespace {

constexpr int kPixelsAtOnce = 8;
constexpr int kGroups = 3;

constexpr auto kGroupShuffles = [] {
  std::array<std::array<int8_t, 16>, kGroups> shuffles{};
  for (int i = 0; i < 8 * kGroups; ++i) shuffles[i / 8][i % 8] = int8_t(i + 2 - 2 * (i % 3) - 4 * (i / 8));
  return shuffles;
}();

[[gnu::target("avx2")]] __m128i Reorder(__m128i window, int group) {
  return _mm_shuffle_epi8(window, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroupShuffles[group].data())));
}

[[gnu::target("avx2")]] __m128i ScaleToWords(const float* in, __m256 factor) {
  // With NaN first, the maximum is its second operand.
  const __m256 positive = _mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(in), factor), _mm256_setzero_ps());
  const __m256i whole = _mm256_cvtps_epi32(_mm256_min_ps(positive, _mm256_set1_ps(255)));
  return _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
}

}  // namespace

[[gnu::target("avx2")]] int ConvertLeadingPixelsAvx2(const uint8_t* in, float* out, int n, float factor) {
  int done = 0;
  for (; done + kPixelsAtOnce <= n; done += kPixelsAtOnce, in += 3 * kPixelsAtOnce) {
    for (int group = 0; group < kGroups; ++group, out += 8) {
      const __m128i bytes = Reorder(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * group)), group);
      _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), _mm256_set1_ps(factor)));
    }
  }
  return done;
}

[[gnu::target("avx2")]] int ConvertLeadingPixelsAvx2(const float* in, uint8_t* out, int n, float factor) {
  const __m256 factors = _mm256_set1_ps(factor);
  int done = 0;
  for (; done + kPixelsAtOnce <= n; done += kPixelsAtOnce, in += 3 * kPixelsAtOnce) {
    const __m128i a = ScaleToWords(in, factors), b = ScaleToWords(in + 8, factors), c = ScaleToWords(in + 16, factors);
    const __m128i first = _mm_packus_epi16(a, b), last = _mm_packus_epi16(b, c);
    const __m128i windows[kGroups] = {first, _mm_alignr_epi8(_mm_srli_si128(last, 8), first, 4), last};
    for (int group = 0; group < kGroups; ++group, out += 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), Reorder(windows[group], group));
    }
  }
  return done;
}
