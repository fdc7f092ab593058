#include "engine/geoh/geoh_patch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "engine/planar/planar_image.h"

namespace {

// Rec. 709 luminance weights.
constexpr float kLumaRed = 0.2126f, kLumaGreen = 0.7152f, kLumaBlue = 0.0722f;

}  // namespace

FloatImage::FloatImage(int width, int height, int channelCount)
    : wid(width),
      hei(height),
      channels(channelCount),
      cstride(width),
      lstride(width * channelCount),
      pixels(size_t(width) * height * channelCount) {}

std::optional<FloatImage> ExtractSampleImage(const ImgBuffer& frame, int left, int top, int right, int bottom,
                                             int channelMode) {
  left = std::clamp(left, 0, frame.Width());
  right = std::clamp(right, 0, frame.Width());
  top = std::clamp(top, 0, frame.Height());
  bottom = std::clamp(bottom, 0, frame.Height());
  if (right <= left || bottom <= top) return std::nullopt;
  // A mono frame has one plane to give, whatever colour mode asks for.
  const int channels = channelMode == GEO_CHANNEL_COLOR && !frame.IsMono() ? 3 : 1;
  FloatImage image(right - left, bottom - top, channels);
  image.x0 = left, image.y0 = top;
  ParallelFor(image.hei, [&](int y) {
    std::vector<float> row(size_t(image.wid) * 3);
    frame.GetRowFloat(left, top + y, image.wid, row.data());
    for (int x = 0; x < image.wid; ++x) {
      const float* rgb = &row[size_t(x) * 3];
      if (channels == 3) {
        for (int c = 0; c < 3; ++c) image.At(x, y, c) = rgb[c];
      } else if (channelMode == GEO_CHANNEL_LUMA) {
        image.At(x, y, 0) = kLumaRed * rgb[0] + kLumaGreen * rgb[1] + kLumaBlue * rgb[2];
      } else if (channelMode == GEO_CHANNEL_COLOR) {
        image.At(x, y, 0) = rgb[0];
      } else {
        image.At(x, y, 0) = rgb[std::clamp(channelMode - GEO_CHANNEL_RED, 0, 2)];
      }
    }
  });
  image.scale = frame.FloatScale();
  return image;
}

std::vector<float> GaussHalfKernel(double width) {
  const std::vector<double> kernel = MakeGaussianKernel(width);
  return {kernel.begin(), kernel.end()};
}

FloatImage FilterImage(const FloatImage& image, const std::vector<float>& halfKernel) {
  const int h = int(halfKernel.size()) - 1;
  const int width = std::max(0, image.wid - 2 * h), height = std::max(0, image.hei - 2 * h);
  FloatImage across(width, image.hei, image.channels), out(width, height, image.channels);
  for (int c = 0; c < image.channels; ++c) {
    for (int y = 0; y < image.hei; ++y) {
      for (int x = 0; x < width; ++x) {
        float sum = halfKernel[0] * image.At(x + h, y, c);
        for (int i = 1; i <= h; ++i) sum += halfKernel[i] * (image.At(x + h - i, y, c) + image.At(x + h + i, y, c));
        across.At(x, y, c) = sum;
      }
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        float sum = halfKernel[0] * across.At(x, y + h, c);
        for (int i = 1; i <= h; ++i) sum += halfKernel[i] * (across.At(x, y + h - i, c) + across.At(x, y + h + i, c));
        out.At(x, y, c) = sum;
      }
    }
  }
  out.x0 = image.x0 + h, out.y0 = image.y0 + h;
  out.scale = image.scale;
  return out;
}

namespace {

void Shape(const FloatImage& image, Patch& patch) {
  if (patch.wid != JEOPROBE_SIZE || patch.channels != image.channels)
    patch = Patch(JEOPROBE_SIZE, JEOPROBE_SIZE, image.channels);
}

}  // namespace

bool JeoSamplePatchAligned(const FloatImage& image, Patch& patch, double x, double y) {
  const int c0 = int(x - 7.5), r0 = int(y - 7.5);
  const double fx = (x - 7.5) - c0, fy = (y - 7.5) - r0;
  const int i = c0 - image.x0, j = r0 - image.y0;
  if (i < 0 || j < 0 || i > image.wid - 17 || j > image.hei - 17) return false;
  Shape(image, patch);
  const float w00 = float((1 - fx) * (1 - fy)), w10 = float(fx * (1 - fy)), w01 = float((1 - fx) * fy),
              w11 = float(fx * fy);
  for (int c = 0; c < image.channels; ++c) {
    for (int k = 0; k < JEOPROBE_SIZE; ++k) {
      for (int m = 0; m < JEOPROBE_SIZE; ++m) {
        patch.At(m, k, c) = w00 * image.At(i + m, j + k, c) + w10 * image.At(i + m + 1, j + k, c) +
                            w01 * image.At(i + m, j + k + 1, c) + w11 * image.At(i + m + 1, j + k + 1, c);
      }
    }
  }
  return true;
}

bool JeoSamplePatch(const FloatImage& image, Patch& patch, double x, double y, MvPoint direction) {
  const long gx = std::lround(x - image.x0), gy = std::lround(y - image.y0);
  if (gx < 12 || gx > image.wid - 13 || gy < 12 || gy > image.hei - 13) return false;
  Shape(image, patch);
  const double u = direction.x, v = direction.y;
  for (int k = 0; k < JEOPROBE_SIZE; ++k) {
    for (int m = 0; m < JEOPROBE_SIZE; ++m) {
      const double sx = (x - image.x0) + u * (m - 7.5) - v * (k - 7.5);
      const double sy = (y - image.y0) + v * (m - 7.5) + u * (k - 7.5);
      const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
      const float fx = float(sx - ix), fy = float(sy - iy);
      for (int c = 0; c < image.channels; ++c) {
        const float top = image.At(ix, iy, c) + fx * (image.At(ix + 1, iy, c) - image.At(ix, iy, c));
        const float low = image.At(ix, iy + 1, c) + fx * (image.At(ix + 1, iy + 1, c) - image.At(ix, iy + 1, c));
        patch.At(m, k, c) = top + fy * (low - top);
      }
    }
  }
  return true;
}

double JeoComparePatch(const Patch& reference, const Patch& patch, const Patch& window) {
  if (reference.wid != JEOPROBE_SIZE || reference.hei != JEOPROBE_SIZE || patch.cstride != reference.cstride ||
      patch.lstride != reference.lstride)
    AssertFailed(
        "zref->wid == JEOPROBE_SIZE && zref->hei == JEOPROBE_SIZE && zcmp->cstride == cstride && "
        "zcmp->lstride == lstride");
  if (reference.channels != 1 && reference.channels != 3) AssertFailed("0");
  double sum = 0;
  for (int k = 0; k < JEOPROBE_SIZE; ++k) {
    for (int m = 0; m < JEOPROBE_SIZE; ++m) {
      const float w = window.At(m, k, 0);
      for (int c = 0; c < reference.channels; ++c) sum += std::abs(w * (reference.At(m, k, c) - patch.At(m, k, c)));
    }
  }
  return sum;
}

const Patch& JeoWindow() {
  static const Patch window = [] {
    Patch made(JEOPROBE_SIZE, JEOPROBE_SIZE, 1);
    constexpr double kFalloff = std::numbers::pi / (15 * std::numbers::sqrt2);
    for (int i = 0; i < JEOPROBE_SIZE; ++i) {
      for (int j = 0; j < JEOPROBE_SIZE; ++j)
        made.At(j, i, 0) = float(std::cos(std::hypot(i - 7.5, j - 7.5) * kFalloff));
    }
    return made;
  }();
  return window;
}

double JeoWindowNormaliser() {
  static const double normaliser = [] {
    double sum = 0;
    for (const float w : JeoWindow().pixels) sum += w;
    return 1 / sum;
  }();
  return normaliser;
}
