// The patches of an areal map's block matching: cut from a frame, halved, and searched for by their least sum of
// absolute differences.

#include <climits>
#include <cstring>

#include "core/image/cpu_features.h"
#include "core/image/kernels.h"
#include "engine/autotrack/blips/areal_map.h"

namespace {

constexpr int kRowPixelMultiple = 16;

/// Sizes `out` for a patch of that many pixels, keeping its buffer when it is large enough.
void ShapePatch(RGBImage& out, int width, int height) {
  out.rect = {0, 0, width, height};
  out.width = width;
  out.height = height;
  out.stride = (width + kRowPixelMultiple - 1) / kRowPixelMultiple * kRowPixelMultiple;
  const size_t bytes = size_t(out.stride) * height * 3;
  if (out.samples.size() < bytes) out.samples.resize(bytes);
}

int RowDifference(const uint8_t* a, const uint8_t* b, int pixels) {
  return HasCpuFeature(CpuFeatures::AVX2) ? SumAbsDiffRGBAVX2(a, b, pixels) : SumAbsDiffRGB8(a, b, pixels);
}

}  // namespace

void CopyRGBRect(const RGBImage& image, int x, int y, int width, int height, RGBImage& out) {
  ShapePatch(out, width, height);
  for (int row = 0; row < height; ++row) std::memcpy(out.Row(row), image.Row(y + row) + 3 * x, size_t(width) * 3);
}

void HalveRGBImage(const RGBImage& image, RGBImage& out) {
  ShapePatch(out, image.width / 2, image.height / 2);
  for (int row = 0; row < out.height; ++row) {
    const uint8_t *upper = image.Row(2 * row), *lower = image.Row(2 * row + 1);
    uint8_t* half = out.Row(row);
    for (int i = 0; i < 3 * out.width; ++i) {
      // Byte i of the half row comes from the same channel of the two pixels above it on each of the two rows.
      const int at = i / 3 * 6 + i % 3;
      half[i] = uint8_t((upper[at] + upper[at + 3] + lower[at] + lower[at + 3]) >> 2);
    }
  }
}

BlockSearchResult SearchBlockSAD(const RGBImage& templ, const RGBImage& window, IPoint start, IPoint counts,
                                 IPoint& best, int* leastSum, IPoint* runnerUp) {
  if (counts.x < 0 || counts.y < 0) return kBlockNotSearched;
  std::vector<int32_t> sums(size_t(counts.x) * counts.y, 0);
  for (int cy = 0; cy < counts.y; ++cy) {
    for (int cx = 0; cx < counts.x; ++cx) {
      int32_t& sum = sums[size_t(cy) * counts.x + cx];
      for (int row = 0; row < templ.height; ++row)
        sum += RowDifference(templ.Row(row), window.Row(start.y + cy + row) + 3 * (start.x + cx), templ.width);
    }
  }
  const IPoint none = start - IPoint{1, 1};
  if (counts.x == 0 || counts.y == 0) {
    if (runnerUp) *runnerUp = none;
    return kBlockNotSearched;
  }
  IPoint bestOffset{}, secondOffset = {-1, -1};
  int32_t least = sums[0], second = INT32_MAX;
  for (int cy = 0; cy < counts.y; ++cy) {
    for (int cx = 0; cx < counts.x; ++cx) {
      if (cx == 0 && cy == 0) continue;
      const int32_t sum = sums[size_t(cy) * counts.x + cx];
      if (sum < least) {
        second = least, secondOffset = bestOffset;
        least = sum, bestOffset = {cx, cy};
      } else if (sum < second) {
        second = sum, secondOffset = {cx, cy};
      }
    }
  }
  best = start + bestOffset;
  if (leastSum) *leastSum = least;
  if (runnerUp) *runnerUp = secondOffset.x < 0 ? none : start + secondOffset;
  const auto onEdge = [](int offset, int count) { return offset == 0 || offset == count - 1; };
  return onEdge(bestOffset.x, counts.x) || onEdge(bestOffset.y, counts.y) ? kBlockOnBorder : kBlockInside;
}
