/*
 * Slides a window over a search region and gives each placement an integer score: its summed
 * difference from a pattern, its brightness under a cosine bump, or its difference from its own
 * half turn. Each matcher hands its score function to a ScoreGrid, then gives Best a full-scale
 * sum. The 16-bit matchers first repack their pixels into contiguous runs.
 */
#include "engine/tracking/match/pixel_matchers.h"

#include <algorithm>
#include <cmath>

#include "core/image/kernels.h"

namespace {

constexpr double kFullDifference8 = 3 * 255, kFullDifference16 = 3 * 65535;

template <class Region>
IPoint SizeOf(const Region& region) {
  return {region.width, region.height};
}

/// Three samples a pixel and no padding, so that a run of pixels is one run of samples.
std::vector<uint16_t> PackedSamples(const ShotRegion16& region, bool mirrored = false) {
  std::vector<uint16_t> samples(size_t(3) * region.width * region.height);
  uint16_t* out = samples.data();
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x, out += 3)
      std::copy_n(region.Row(y) + ShotRegion16::kLanes * (mirrored ? region.width - 1 - x : x), 3, out);
  }
  return samples;
}

/// Exact for runs of up to 65,537 samples.
uint32_t SumAbsDiff(const uint16_t* a, const uint16_t* b, int count) {
  // 65,537 * 65,535 is exactly 2^32 - 1. Callers pass three samples a pixel, so a row may have up
  // to 21,845 pixels.
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += static_cast<uint16_t>(std::max(a[i], b[i]) - std::min(a[i], b[i]));
  return sum;
}

void BuildSpotWeights(IPoint size, SpotWindowCache& cache) {
  cache = {size, {}, 0};
  for (int y = 0; y < size.y; ++y) {
    for (int x = 0; x < size.x; ++x) {
      // Pixel centres stay strictly inside -1 to 1, so the outermost ones still count: a width of
      // 3 gives -0.5, 0 and 0.5.
      const double radius = std::hypot((2.0 * x + 2) / (size.x + 1) - 1, (2.0 * y + 2) / (size.y + 1) - 1);
      cache.weights.push_back(radius <= 1 ? static_cast<uint16_t>(std::lrint(65535 * std::cos(radius * kPi / 2))) : 0);
      // The score of a window filled with 65535, but for the rounding down of each product in
      // LocateSpot.
      cache.normaliser += cache.weights.back() * (65535.0 / 65536);
    }
  }
}

}  // namespace

PatternMatch MatchPatternSAD8(const RGBImage& search, const RGBImage& pattern) {
  const auto score = [&](int x, int y) {
    int64_t sum = 0;
    for (int row = 0; row < pattern.height; ++row)
      sum += SumAbsDiffRGB8(search.Row(y + row) + 3 * x, pattern.Row(row), pattern.width);
    return sum;
  };
  return ScoreGrid(SizeOf(search), SizeOf(pattern)).Fill(score).Best(kFullDifference8 * pattern.width * pattern.height);
}

PatternMatch MatchPatternSAD16(const ShotRegion16& search, const ShotRegion16& pattern) {
  const std::vector<uint16_t> region = PackedSamples(search), wanted = PackedSamples(pattern);
  const auto score = [&](int x, int y) {
    int64_t sum = 0;
    for (int row = 0; row < pattern.height; ++row) {
      sum += SumAbsDiff(&region[3 * (size_t(y + row) * search.width + x)], &wanted[3 * size_t(row) * pattern.width],
                        3 * pattern.width);
    }
    return sum;
  };
  return ScoreGrid(SizeOf(search), SizeOf(pattern))
      .Fill(score)
      .Best(kFullDifference16 * pattern.width * pattern.height);
}

PatternMatch LocateSpot(const ShotRegion16& search, IPoint window, SpotWindowCache& cache, int polarity) {
  // The weights depend on the window's size alone, so a cache kept between calls is rebuilt only
  // when that changes.
  if (cache.size != window) BuildSpotWeights(window, cache);
  std::vector<uint16_t> luma(size_t(search.width) * search.height);
  for (int y = 0; y < search.height; ++y)
    LumaOfRGB16(search.Row(y), luma.data() + size_t(y) * search.width, search.width);
  const auto score = [&](int x, int y) {
    int64_t sum = 0;
    for (int row = 0; row < window.y; ++row) {
      const uint16_t* values = &luma[size_t(y + row) * search.width + x];
      const uint16_t* weights = &cache.weights[size_t(row) * window.x];
      uint32_t rowSum = 0;
      // The product of two 16-bit values just fits 32 unsigned bits; the shift then leaves room to
      // add up a row.
      for (int i = 0; i < window.x; ++i) rowSum += uint32_t{values[i]} * weights[i] >> 16;
      sum += rowSum;
    }
    // The sign decides whether bright or dark spots rank first.
    return polarity * sum;
  };
  return ScoreGrid(SizeOf(search), window).Fill(score).Best(cache.normaliser);
}

PatternMatch SymmetricMatch(const SymmetricMatchImage& search, IPoint window) {
  const std::vector<uint16_t> region = PackedSamples(search), mirrored = PackedSamples(search, true);
  const auto score = [&](int x, int y) {
    // The mirrored column of the window's last pixel: with a search width of 20, a window of 5 and
    // x = 3, column 12 holds original column 7.
    const int mirroredX = search.width - window.x - x;
    int64_t sum = 0;
    // The lower half would repeat the same pairs. Of 5 rows, 0 meets 4, 1 meets 3, and 2 meets its
    // own reverse.
    for (int row = 0; row < (window.y + 1) / 2; ++row) {
      sum += SumAbsDiff(&region[3 * (size_t(y + row) * search.width + x)],
                        &mirrored[3 * (size_t(y + window.y - 1 - row) * search.width + mirroredX)], 3 * window.x);
    }
    return sum;
  };
  return ScoreGrid(SizeOf(search), window).Fill(score).Best(kFullDifference16 * window.x * window.y);
}
