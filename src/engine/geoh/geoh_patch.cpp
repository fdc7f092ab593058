/*
 * Turns part of a video frame into float planes, blurs them, cuts 16 x 16 patches out of them and
 * scores how far two patches differ. ZSampleImage makes the planes, and the filters take them with
 * half-kernels such as ZGaussKernel returns. Sampling and filtering carry the frame origin and
 * scale along, so the patch samplers accept frame coordinates on a filtered image too. Work that
 * cannot fit inside an image is refused rather than padded at the edges.
 */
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
/// The channel mode that takes the frame's alpha plane.
constexpr int kAlphaPlane = 5;

}  // namespace

// The row padding is part of every index: 20 pixels in 3 channels give a cstride of 32 and an
// lstride of 96.
ZFloatImage::ZFloatImage(int width, int height, int channelCount)
    : wid(width),
      hei(height),
      channels(channelCount),
      cstride((width + 15) / 16 * 16),
      lstride(cstride * channelCount),
      pixels(size_t(lstride) * height) {}

std::optional<ZFloatImage> ZSampleImage(const ImgBuffer& image, int channelMode, ZImageRect& rect) {
  rect.x0 = std::clamp(rect.x0, 0, image.Width());
  rect.x1 = std::clamp(rect.x1, 0, image.Width());
  rect.y0 = std::clamp(rect.y0, 0, image.Height());
  rect.y1 = std::clamp(rect.y1, 0, image.Height());
  // An inverted rectangle ends here as well as an empty one, so the sizes below are at least 1.
  if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return std::nullopt;
  // A mono frame has one plane to give, whatever colour mode asks for.
  const int channels = channelMode == GEO_CHANNEL_COLOR && !image.IsMono() ? 3 : 1;
  ZFloatImage out(rect.x1 - rect.x0, rect.y1 - rect.y0, channels);
  out.x0 = rect.x0, out.y0 = rect.y0;
  out.scale = image.FloatScale();
  ParallelFor(out.hei, [&](int y) {
    if (channelMode == kAlphaPlane) {
      // Starting from 255 makes any entry that the read leaves unwritten count as opaque.
      std::vector<uint8_t> alpha(size_t(out.wid), uint8_t{255});
      image.ReadAlphaSpan(rect.x0, rect.y0 + y, out.wid, alpha.data());
      // Dividing by the scale keeps the rule that f * scale * 255 is the 8-bit value: alpha 128 at
      // scale 2 is stored as 128 / 510, about 0.251.
      for (int x = 0; x < out.wid; ++x) out.At(x, y, 0) = alpha[x] / (255 * out.scale);
      return;
    }
    std::vector<float> row(size_t(out.wid) * 3);
    image.GetRowFloat(rect.x0, rect.y0 + y, out.wid, row.data());
    for (int x = 0; x < out.wid; ++x) {
      const float* rgb = &row[size_t(x) * 3];
      if (channels == 3) {
        for (int c = 0; c < 3; ++c) out.At(x, y, c) = rgb[c];
      } else if (channelMode == GEO_CHANNEL_LUMA) {
        out.At(x, y, 0) = kLumaRed * rgb[0] + kLumaGreen * rgb[1] + kLumaBlue * rgb[2];
      } else if (channelMode == GEO_CHANNEL_COLOR) {
        // Only a mono frame gets here, since colour mode on any other frame has three channels.
        out.At(x, y, 0) = rgb[0];
      } else {
        // Modes 1 to 3 become components 0 to 2; the clamp keeps any other mode inside the three
        // floats of the pixel.
        out.At(x, y, 0) = rgb[std::clamp(channelMode - GEO_CHANNEL_RED, 0, 2)];
      }
    }
  });
  return out;
}

std::vector<float> ZGaussKernel(int& halfLength, double sigma) {
  const std::vector<double> kernel = MakeGaussianKernel(sigma);
  // The kernel holds the centre and one side only, so five entries mean a half-length of 4 and a
  // full width of 9.
  halfLength = int(kernel.size()) - 1;
  return {kernel.begin(), kernel.end()};
}

namespace {

/// Rows [first, first + count) of one pass of a symmetric kernel of half-length h: along rows (`across`), the output
/// 2h narrower, or along columns, 2h lower.
void FilterPass(const ZFloatImage& in, ZFloatImage& out, std::span<const float> kernel, int h, bool across, int first,
                int count) {
  const int dx = across ? 1 : 0, dy = across ? 0 : 1;
  for (int c = 0; c < in.channels; ++c) {
    for (int y = first; y < first + count; ++y) {
      for (int x = 0; x < out.wid; ++x) {
        // Output pixel 0 is centred on input pixel h, so the reads span 0 to 2h there and end on
        // the last input pixel at the far side. That is why no bounds test is needed.
        const int cx = x + h * dx, cy = y + h * dy;
        float sum = kernel[0] * in.At(cx, cy, c);
        for (int i = 1; i <= h; ++i)
          sum += kernel[i] * (in.At(cx - i * dx, cy - i * dy, c) + in.At(cx + i * dx, cy + i * dy, c));
        out.At(x, y, c) = sum;
      }
    }
  }
}

std::optional<ZFloatImage> Filter(const ZFloatImage& image, std::span<const float> kernelH, int hwidH,
                                  std::span<const float> kernelV, int hwidV, bool parallel) {
  const int width = image.wid - 2 * hwidH, height = image.hei - 2 * hwidV;
  if (width <= 0 || height <= 0) return std::nullopt;
  constexpr int kRowsAChunk = 4;
  const auto pass = [&](const ZFloatImage& in, ZFloatImage& out, std::span<const float> kernel, int h, bool across) {
    if (!parallel) return FilterPass(in, out, kernel, h, across, 0, out.hei);
    ParallelForRanges(
        out.hei, [&](int first, int count, int) { FilterPass(in, out, kernel, h, across, first, count); }, kRowsAChunk);
  };
  // The first pass keeps the full height because the column pass needs the extra rows: 40 x 30
  // with half-lengths 4 and 3 goes through 32 x 30 to 32 x 24.
  ZFloatImage rows(width, image.hei, image.channels), out(width, height, image.channels);
  pass(image, rows, kernelH, hwidH, true);
  pass(rows, out, kernelV, hwidV, false);
  out.x0 = image.x0 + hwidH, out.y0 = image.y0 + hwidV;
  out.scale = image.scale;
  return out;
}

}  // namespace

std::optional<ZFloatImage> ZFilterImage(const ZFloatImage& image, std::span<const float> kernelH, int hwidH,
                                        std::span<const float> kernelV, int hwidV) {
  if (hwidH < 1 || hwidV < 1) AssertFailed("hwidH >= 1 && hwidV >= 1");
  return Filter(image, kernelH, hwidH, kernelV, hwidV, false);
}

std::optional<ZFloatImage> ZFilterImageParallel(const ZFloatImage& image, std::span<const float> kernelH, int hwidH,
                                                std::span<const float> kernelV, int hwidV) {
  // A single zero half-length is accepted here; that pass then only multiplies by kernel[0].
  if (hwidH == 0 && hwidV == 0) return std::nullopt;
  return Filter(image, kernelH, hwidH, kernelV, hwidV, true);
}

namespace {

// Reuses the patch's storage when its shape already fits, so sampling repeatedly into one patch
// does not allocate each time.
void Shape(const ZFloatImage& image, Patch& patch) {
  if (patch.wid != JEOPROBE_SIZE || patch.channels != image.channels)
    patch = Patch(JEOPROBE_SIZE, JEOPROBE_SIZE, image.channels);
}

}  // namespace

bool JeoSamplePatchAligned(const ZFloatImage& image, Patch& patch, double x, double y) {
  // The centre of 16 samples lies between the eighth and ninth, 7.5 from the first. For x = 100.25
  // the first sample is at 92.75: column 92 with weight 0.25 and column 93 with 0.75.
  const int c0 = int(x - 7.5), r0 = int(y - 7.5);
  const double fx = (x - 7.5) - c0, fy = (y - 7.5) - r0;
  const int i = c0 - image.x0, j = r0 - image.y0;
  // Columns i to i + 16 are read, so an image 17 wide allows only i = 0. The patch is still
  // untouched when this fails.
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

bool JeoSamplePatch(const ZFloatImage& image, Patch& patch, double x, double y, MvPoint direction) {
  const long gx = std::lround(x - image.x0), gy = std::lround(y - image.y0);
  // The corners lie 7.5 * sqrt(2), about 10.6, from the centre; rounding adds up to 0.5 and the
  // bilinear neighbour one more, which 12 covers. This holds only while the direction is no longer
  // than 1.
  if (gx < 12 || gx > image.wid - 13 || gy < 12 || gy > image.hei - 13) return false;
  Shape(image, patch);
  const double u = direction.x, v = direction.y;
  for (int k = 0; k < JEOPROBE_SIZE; ++k) {
    for (int m = 0; m < JEOPROBE_SIZE; ++m) {
      // Direction (1, 0) gives an upright patch; with (0, 1) the patch's columns advance down the
      // image.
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
      // One window plane weights all channels. The sum is not normalised, so it grows with the
      // channel count.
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
      // The angle reaches pi / 2 at the corners, r = 7.5 * sqrt(2), so the weight falls from about
      // 0.99 beside the centre to about 0 there.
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
    // The sum over raw storage is right only because a width of 16 leaves no padding in the rows.
    for (const float w : JeoWindow().pixels) sum += w;
    return 1 / sum;
  }();
  return normaliser;
}
