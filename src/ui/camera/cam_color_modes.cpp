#include "ui/camera/cam_color_modes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"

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

namespace {

constexpr int kTableTop = 65535;

/// 2^(exposure / 2): the exposure is in half stops.
double ExposureGain(double exposure) { return std::exp(exposure * 0.5 * std::log(2.0)); }

/// Runs `convert(y, row)` for every image row, `row` pointing at its bitmap row, which counts from the bottom.
template <typename Convert>
void ForBitmapRows(const ImgBuffer& image, std::vector<uint8_t>& pixels, const Convert& convert) {
  const int width = image.Width(), height = image.Height();
  pixels.resize(size_t(width) * height * 4);
  ForRows(height, [&](int y) { convert(y, pixels.data() + size_t(height - 1 - y) * width * 4); });
}

}  // namespace

void ApplyGamma16(const ImgBuffer& image, std::vector<uint8_t>& pixels, double gamma, double exposure) {
  if (!(gamma > 0)) gamma = 1;
  const double gain = 255 * ExposureGain(exposure);
  std::vector<uint8_t> table(kTableTop + 1);
  for (int i = 1; i <= kTableTop; ++i)
    table[i] = uint8_t(std::clamp(std::lround(std::pow(double(i) / kTableTop, 1 / gamma) * gain), 0L, 255L));
  const int width = image.Width();
  ForBitmapRows(image, pixels, [&](int y, uint8_t* out) {
    // Four values a pixel: red, green, blue and a spare lane.
    std::vector<uint16_t> row(size_t(width) * 4);
    image.GetRow16(0, y, width, row.data());
    for (int x = 0; x < width; ++x, out += 4) {
      for (int c = 0; c < 3; ++c) out[c] = table[row[4 * x + c]];
      out[3] = 255;
    }
  });
}

void ApplyGammaFloat(const ImgBuffer& image, std::vector<uint8_t>& pixels, double gamma, double exposure) {
  if (!(gamma > 0)) gamma = 1;
  const double gain = ExposureGain(exposure);
  // The input that reaches white; the whole table is spent below it.
  const double white = std::pow(1 / gain, gamma), step = white / kTableTop;
  std::vector<uint8_t> table(kTableTop + 1);
  for (int i = 1; i <= kTableTop; ++i)
    table[i] = uint8_t(std::clamp(std::lround(std::pow(i * step, 1 / gamma) * 255 * gain), 0L, 255L));
  const auto scale = float(kTableTop / white);
  const int width = image.Width();
  ForBitmapRows(image, pixels, [&](int y, uint8_t* out) {
    std::vector<float> row(size_t(width) * 3);
    image.GetRowFloat(0, y, width, row.data());
    for (int x = 0; x < width; ++x, out += 4) {
      for (int c = 0; c < 3; ++c) {
        // NaN reads as black.
        const float v = row[3 * x + c] * scale;
        out[c] = table[v > 0 ? size_t(std::lround(std::min(v, float(kTableTop)))) : 0];
      }
      out[3] = 255;
    }
  });
}
