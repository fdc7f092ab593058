/*
 * Blurs 16-bit images with separable Gaussian kernels and takes ring-weighted means around single
 * pixels. GetBlipFilterSize turns a blip size and the shot's settings into the sizes BlurImage16
 * needs, which filters along rows, then down columns, into a workspace the caller keeps.
 * MakeRingKernel prepares weights and a normaliser that Mean then applies at a pixel. Rows are
 * padded to multiples of eight samples for the vector code.
 */
#include "engine/autotrack/blips/blip_filters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/image/easy_dib.h"
#include "core/image/kernels.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr int kLanes = 8, kLargestBlip = 1001;

int Padded(int samples) { return (samples + kLanes - 1) & -kLanes; }

}  // namespace

Image16 NewImage16(int width, int height) {
  // The eight extra samples keep Mean's loads inside the buffer when its ring touches the bottom
  // right corner, as it reads up to 7 samples past the ring.
  return {width, height, Padded(width), std::vector<uint16_t>(size_t(Padded(width)) * height + kLanes)};
}

std::vector<uint16_t> MakeGaussianKernel16(int size, bool wide) {
  const double width = ((size - 1) / 2 + 1) * 2.0 / 3;
  // For size 21, width is 7.33, so the radius is 21 (43 taps), or 23 (47 taps) when wide.
  const int radius = int(std::lrint(wide ? 3.1 * width : 2.8 * width + 0.499));
  std::vector<double> weights;
  for (int i = -radius; i <= radius; ++i) weights.push_back(std::exp(-i * i / (width * width)));
  const double scale = 65536 / std::accumulate(weights.begin(), weights.end(), 0.0);
  std::vector<uint16_t> taps;
  for (double weight : weights) taps.push_back(uint16_t(std::min(std::rint(scale * weight), 65535.0)));
  // Rounding can push the sum above 65536; the centre tap gives up the excess, while a shortfall
  // stays.
  taps[radius] -= uint16_t(std::max(std::accumulate(taps.begin(), taps.end(), 0) - 65536, 0));
  return taps;
}

BlipFilterSize GetBlipFilterSize(const MrvI& scene, int shot, int blipSize) {
  const auto odd = [](double size) { return int(std::lrint(std::clamp<double>(size, 3, kLargestBlip))) | 1; };
  const int stored = Db(scene).Get<int>(SHOT, shot, SHOT_16BITOUT);
  const int depth = stored < 0 ? Db(scene).Get<int>(SHOT, shot, SHOT_16BITSRC) : stored;
  // Size 12 at aspect 2 gives 13 across, and 13 / 2 gives 7 down.
  return {odd(blipSize), odd(odd(blipSize) / Shots(scene).GetShotAspect(shot)), depth != 0};
}

const Image16& BlurImage16(const Image16& image, const BlipFilterSize& size, BlurWorkspace& workspace) {
  const auto across = MakeGaussianKernel16(size.across, size.wide), down = MakeGaussianKernel16(size.down, size.wide);
  const int rowCount = int(down.size()), borderX = int(across.size()) / 2, borderY = rowCount / 2;
  Image16& output = workspace.output;
  // Only the interior is rewritten below, so a change of borders needs a fresh image, or old
  // values would remain in the edges that must be 0.
  if (output.width != image.width || output.height != image.height || workspace.borderX != borderX ||
      workspace.borderY != borderY)
    output = NewImage16(image.width, image.height);
  workspace.borderX = borderX;
  workspace.borderY = borderY;
  const int length = image.width - 2 * borderX;
  if (length <= 0) return output;

  // Only the last few horizontally filtered rows are kept, so that both passes stay in the cache.
  workspace.rows.resize(size_t(Padded(length)) * rowCount);
  const auto ringRow = [&](int y) { return &workspace.rows[size_t(y % rowCount) * Padded(length)]; };
  std::vector<const uint16_t*> taps(std::max(across.size(), down.size()));
  for (int y = 0; y < image.height; ++y) {
    // Each tap gets the same row shifted by one more sample, which turns the weighted sum of rows
    // into a horizontal filter.
    for (size_t tap = 0; tap < across.size(); ++tap) taps[tap] = image.Row(y) + tap;
    SumScaledRowsU16(ringRow(y), std::span(taps).first(across.size()), across, length);
    // With 9 rows, y = 8 completes rows 0 to 8 and yields output row 4; row 9 then overwrites row
    // 0.
    const int top = y + 1 - rowCount;
    if (top < 0) continue;
    for (int tap = 0; tap < rowCount; ++tap) taps[tap] = ringRow(top + tap);
    SumScaledRowsU16(output.Row(top + borderY) + borderX, std::span(taps).first(rowCount), down, length);
  }
  return output;
}

RingKernel MakeRingKernel(int width, int height) {
  RingKernel ring{width, height, Padded(width), std::vector<uint16_t>(size_t(Padded(width)) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double radius = std::hypot((2.0 * x + 2) / (width + 1) - 1, (2.0 * y + 2) / (height + 1) - 1);
      // The weight is 0 at both rims and peaks at radius 0.75.
      if (radius >= 0.5 && radius <= 1)
        ring.weights[y * ring.stride + x] = uint16_t(std::lrint(32767 * std::sin(-2 * kPi * radius)));
    }
  }
  ring.normaliser = 65536 / std::accumulate(ring.weights.begin(), ring.weights.end(), 0.0);
  return ring;
}

int RingKernel::Mean(const Image16& image, int x, int y) const {
  const auto load = [](const uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const uint16_t *weight = weights.data(), *row = image.Row(y - height / 2) + x - width / 2;
  __m128i sums = _mm_setzero_si128();
  for (int i = 0; i < height; ++i, row += image.stride) {
    // Weights up to 32767 keep the high halves of the products below 32768, since the pairwise add
    // reads them as signed. Padding weights are 0, so samples past the ring don't count.
    for (int j = 0; j < stride; j += kLanes, weight += kLanes)
      sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_mulhi_epu16(load(weight), load(row + j)), _mm_set1_epi16(1)));
  }
  // Unsigned, because a 1001 x 1001 ring on full white brings each lane to about 3.1e9; the total
  // needs more than 32 bits, hence the double.
  uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return int(std::lrint((double(lanes[0]) + lanes[1] + lanes[2] + lanes[3]) * normaliser));
}

void Image16ToDIB(const Image16& image, EasyDIB& bitmap) {
  bitmap.Create(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) std::fill_n(bitmap.Row(y) + 3 * x, 3, uint8_t(image.Row(y)[x] >> 8));
  }
}
