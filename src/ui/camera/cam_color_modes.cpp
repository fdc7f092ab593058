#include "ui/camera/cam_color_modes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/parallel.h"

namespace {

int Stride(int width, int bitCount) { return (width * (bitCount / 8) + 3) & ~3; }

/// Runs `row(y)` over the rows, spread over the workers.
template <typename Row>
void ForRows(int height, const Row& row) {
  ParallelFor(height, row, std::max(32, ParallelChunk(height, 16)));
}

}  // namespace

void ApplyChannel(std::span<uint8_t> rows, int width, int height, int bitCount, int channel) {
  if (channel == kChannelAll) return;
  const int bytes = bitCount / 8, stride = Stride(width, bitCount);
  if (rows.size() < size_t(stride) * height) return;
  // Red is the third byte of blue-first rows and the first of red-first ones.
  const int offset = channel == kChannelRed ? (bytes == 3 ? 2 : 0) : channel == kChannelBlue ? (bytes == 3 ? 0 : 2) : 1;
  ForRows(height, [&](int y) {
    uint8_t* pixel = rows.data() + size_t(y) * stride;
    for (int x = 0; x < width; ++x, pixel += bytes) pixel[0] = pixel[1] = pixel[2] = pixel[offset];
  });
}

void ApplyGamma8(std::span<uint8_t> rows, int width, int height, int bitCount, double gamma, double exposure) {
  if (gamma == 1 && exposure == 0) return;
  const int bytes = bitCount / 8, stride = Stride(width, bitCount);
  if (rows.size() < size_t(stride) * height || !(gamma > 0)) return;
  const float gain = float(255 * std::exp(exposure * 0.5 * std::log(2.0)));
  std::array<uint8_t, 256> table{};
  const float step = 1.0f / 255;
  for (int i = 1; i < 256; ++i)
    table[i] = uint8_t(std::clamp(std::lround(std::pow(i * step, float(1 / gamma)) * gain), 0L, 255L));
  ForRows(height, [&](int y) {
    uint8_t* pixel = rows.data() + size_t(y) * stride;
    for (int x = 0; x < width; ++x, pixel += bytes)
      for (int c = 0; c < 3; ++c) pixel[c] = table[pixel[c]];
  });
}
