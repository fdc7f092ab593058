#include "engine/autotrack/blips/spot_detector.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "core/image/cpu_features.h"
#include "engine/autotrack/blips/blips.h"

namespace {

constexpr int kLeastContrast = 257, kFitRadius = 2;
constexpr double kLeastRoundness = 0.2;

/// Two bits for each of eight pixels: set where one is an extreme along both its row and its column.
unsigned LikelyExtremes(const uint16_t* pixels, int stride) {
  const auto load = [pixels](int offset) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + offset)), _mm_set1_epi16(-0x8000));
  };
  const __m128i centre = load(0), left = load(-1), right = load(1), up = load(-stride), down = load(stride);
  const __m128i peaks = _mm_andnot_si128(_mm_cmpgt_epi16(_mm_max_epi16(right, down), centre),
                                         _mm_cmpgt_epi16(centre, _mm_max_epi16(left, up)));
  const __m128i pits = _mm_andnot_si128(_mm_cmplt_epi16(_mm_min_epi16(right, down), centre),
                                        _mm_cmplt_epi16(centre, _mm_min_epi16(left, up)));
  return unsigned(_mm_movemask_epi8(_mm_or_si128(peaks, pits)));
}

/// The same bits for sixteen pixels.
[[gnu::target("avx2")]] unsigned LikelyExtremesAvx2(const uint16_t* pixels, int stride) {
  // Lambdas would not take this function's instruction set, so the loads are spelt out.
  using Wide = const __m256i*;
  const __m256i flip = _mm256_set1_epi16(-0x8000);
  const __m256i centre = _mm256_xor_si256(_mm256_loadu_si256(Wide(pixels)), flip);
  const __m256i left = _mm256_xor_si256(_mm256_loadu_si256(Wide(pixels - 1)), flip);
  const __m256i right = _mm256_xor_si256(_mm256_loadu_si256(Wide(pixels + 1)), flip);
  const __m256i up = _mm256_xor_si256(_mm256_loadu_si256(Wide(pixels - stride)), flip);
  const __m256i down = _mm256_xor_si256(_mm256_loadu_si256(Wide(pixels + stride)), flip);
  const __m256i peaks = _mm256_andnot_si256(_mm256_cmpgt_epi16(_mm256_max_epi16(right, down), centre),
                                            _mm256_cmpgt_epi16(centre, _mm256_max_epi16(left, up)));
  const __m256i pits = _mm256_andnot_si256(_mm256_cmpgt_epi16(centre, _mm256_min_epi16(right, down)),
                                           _mm256_cmpgt_epi16(_mm256_min_epi16(left, up), centre));
  return unsigned(_mm256_movemask_epi8(_mm256_or_si256(peaks, pits)));
}

/// `sign` is 1 for a peak and -1 for a pit. One of the neighbours later in raster order may be level with it.
bool IsExtreme(const uint16_t* pixel, int stride, int sign) {
  int level = 0;
  for (int offset : {1, stride - 1, stride, stride + 1}) {
    const int overEarlier = sign * (*pixel - pixel[-offset]), overLater = sign * (*pixel - pixel[offset]);
    if (overEarlier <= 0 || overLater < 0) return false;
    level += overLater == 0;
  }
  return level <= 1;
}

/// The top of the parabola through a strict extreme and its two neighbours.
double SubPixelOffset(const uint16_t* pixel, int step) {
  return 0.5 * (pixel[-step] - pixel[step]) / (pixel[-step] + pixel[step] - 2 * *pixel);
}

}  // namespace

// On this window the terms of a xx + 2b xy + c yy + 2d x + 2e y + g are orthogonal once xx and yy lose their mean of
// 2, so each least-squares coefficient is one weighted sum.
bool FitBlipPeak(const uint16_t* pixel, int stride) {
  int xx = 0, xy = 0, yy = 0, x = 0, y = 0;
  for (int j = -kFitRadius; j <= kFitRadius; ++j) {
    const uint16_t* row = pixel + j * stride;
    const int sum = row[-2] + row[-1] + row[0] + row[1] + row[2], slope = 2 * (row[2] - row[-2]) + row[1] - row[-1];
    xx += 2 * (row[-2] + row[2] - row[0]) - row[-1] - row[1];
    xy += j * slope;
    yy += (j * j - 2) * sum;
    x += slope;
    y += j * sum;
  }
  const double a = xx / 70.0, b = xy / 200.0, c = yy / 70.0, d = x / 100.0, e = y / 100.0, det = a * c - b * b;
  if (det <= 0 || std::abs(b * e - c * d) >= kFitRadius * det || std::abs(b * d - a * e) >= kFitRadius * det)
    return false;
  const double mean = std::abs(a + c), spread = std::sqrt(4 * b * b + (a - c) * (a - c));
  return mean - spread >= kLeastRoundness * (mean + spread);
}

std::vector<Blip> DetectSpots(const Image16& grey, const BlipFilterSize& size, int polarity, BlurWorkspace& workspace) {
  const Image16& smooth = BlurImage16(grey, size, workspace);
  // Clear of the blur's black border, beside which everything would look like a peak.
  const int marginX = std::max(size.across - 1, workspace.borderX + kFitRadius);
  const int marginY = std::max(size.down - 1, workspace.borderY + kFitRadius);
  const int endX = grey.width - marginX, stride = smooth.stride;
  std::vector<Blip> blips;
  if (marginX >= endX) return blips;
  const RingKernel ring = MakeRingKernel(2 * size.across - 1, 2 * size.down - 1);

  const auto consider = [&](int x, int y) {
    const uint16_t* pixel = smooth.Row(y) + x;
    const int sign = *pixel > pixel[-1] ? 1 : -1;
    if (sign * polarity < 0 || !IsExtreme(pixel, stride, sign) || !FitBlipPeak(pixel, stride)) return;
    const int contrast = std::abs(ring.Mean(grey, x, y) - *pixel);
    if (contrast < kLeastContrast) return;
    blips.push_back({.u = float(2 * (x + SubPixelOffset(pixel, 1) + 0.5) / grey.width - 1),
                     .v = float(2 * (y + SubPixelOffset(pixel, stride) + 0.5) / grey.height - 1),
                     .type = int16_t(sign > 0 ? kBlipBright : 0),
                     .size = uint16_t(size.across),
                     .amplitude = uint16_t(contrast)});
  };
  // Both scans pass the candidates on in raster order.
  const auto scan = [&](int lanes, auto likelyExtremes) {
    for (int y = marginY; y < grey.height - marginY; ++y) {
      const uint16_t* row = smooth.Row(y);
      for (int x = marginX; x < endX; x += lanes) {
        for (unsigned bits = likelyExtremes(row + x, stride) & 0x55555555u; bits != 0; bits &= bits - 1) {
          if (const int at = x + std::countr_zero(bits) / 2; at < endX) consider(at, y);
        }
      }
    }
  };
  if (HasCpuFeature(CpuFeatures::AVX2))
    scan(16, LikelyExtremesAvx2);
  else
    scan(8, LikelyExtremes);
  return blips;
}

void KeepStrongestBlips(std::vector<Blip>& blips, double target) {
  constexpr int kBins = 384, kBinWidth = 64;
  std::array<int, kBins> histogram{};
  for (const Blip& blip : blips) ++histogram[std::min(blip.amplitude / kBinWidth, kBins - 1)];
  int bin = kBins - 1;
  for (int sum = histogram[bin]; bin > 0 && sum < std::rint(target);) sum += histogram[--bin];
  std::erase_if(blips, [bin](const Blip& blip) { return blip.amplitude < bin * kBinWidth; });
}
