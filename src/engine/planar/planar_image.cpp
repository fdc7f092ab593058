#include "engine/planar/planar_image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "engine/planar/zp_image.h"

namespace {

int ColourPlanes(TrackChannel channel) { return channel == TrackChannel::RGB ? 3 : 1; }

/// One pixel's planes from red, green and blue; rows without an alpha plane give an alpha of 0.
void PutPixel(PlanarImage& image, int x, int y, TrackChannel channel, float r, float g, float b) {
  image.Row(0, y)[x] = 1;
  switch (channel) {
    case TrackChannel::RGB: image.Row(1, y)[x] = r, image.Row(2, y)[x] = g, image.Row(3, y)[x] = b; break;
    case TrackChannel::Red: image.Row(1, y)[x] = r; break;
    case TrackChannel::Green: image.Row(1, y)[x] = g; break;
    case TrackChannel::Blue: image.Row(1, y)[x] = b; break;
    case TrackChannel::Luma: image.Row(1, y)[x] = 0.2126f * r + 0.7152f * g + 0.0722f * b; break;
    case TrackChannel::Alpha: image.Row(1, y)[x] = 0; break;
  }
}

}  // namespace

PlanarImage ExtractPlanarImage(const ImgBuffer& frame, TrackChannel channel) {
  return ExtractPlanarImage(frame, channel, 0, 0, frame.Width() - 1, frame.Height() - 1);
}

PlanarImage ExtractPlanarImage(const ImgBuffer& frame, TrackChannel channel, int x0, int y0, int x1, int y1) {
  ImgRect rect{x0, y0, x1 + 1, y1 + 1};
  const ZPImagePtr samples = ExtractPlanarImage(frame, int(channel), rect);
  if (!samples) return {};
  const bool floating = frame.Depth() == kDepthHalf || frame.Depth() == kDepthFloat;
  return PlanarImageFromZP(*samples, floating && channel != TrackChannel::Alpha ? frame.FloatScale() : 1.f);
}

PlanarImage PlanarImageFromRGB8(const unsigned char* rgb, int width, int height, TrackChannel channel) {
  PlanarImage image(width, height, 1 + ColourPlanes(channel));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
      PutPixel(image, x, y, channel, p[0] / 255.f, p[1] / 255.f, p[2] / 255.f);
    }
  }
  return image;
}

std::vector<double> MakeGaussianKernel(double s) {
  if (!(s > 0)) return {1.0};
  const int n = static_cast<int>(std::nearbyint(s * 3.1));
  // The weights are kept in single precision, as the filters apply them; the sums that normalise them are double.
  std::vector<double> k(n + 1, 1.0);
  double sum = 1;
  for (int i = 1; i <= n; ++i) {
    k[i] = static_cast<float>(std::exp(-std::pow(i * (1 / s), 2)));
    sum += 2 * k[i];
  }
  for (double& v : k) v = static_cast<float>(v * (1 / sum));
  // Tail weights below 2^-12 are dropped, down to a half-width of 1, and the rest scaled back to a sum of 1.
  constexpr double kSmallestWeight = 1.0 / 4096;
  double kept = 1;
  if (n >= 2) {
    while (k.size() > 2 && k.back() < kSmallestWeight) {
      kept -= 2 * k.back();
      k.pop_back();
    }
  }
  if (kept != 1)
    for (double& v : k) v = static_cast<float>(v * (1 / kept));
  return k;
}

PlanarImage BlurPlanarImage(const PlanarImage& image, double sigma) { return BlurPlanarImage(image, sigma, sigma); }

PlanarImage BlurPlanarImage(const PlanarImage& image, double sigmaH, double sigmaV) {
  return SmoothPlanarImage(image, sigmaH * std::numbers::sqrt2, sigmaV * std::numbers::sqrt2);
}

PlanarImage SmoothPlanarImage(const PlanarImage& image, double widthH, double widthV) {
  return FilterPlanarImage(image, MakeGaussianKernel(widthH), MakeGaussianKernel(widthV));
}

void PIPRFilter(PlanarImage& image, std::span<const double> kh, std::span<const double> kv, PlanarImage& scratch) {
  const int nh = static_cast<int>(kh.size()) - 1, nv = static_cast<int>(kv.size()) - 1;
  if (nh < 0 || nv < 0 || (nh == 0 && nv == 0 && kh[0] == 1 && kv[0] == 1) || image.Empty()) return;
  // The scratch holds the first pass with the image's layout: a channel of the same size, lines of the same length
  // (and as many channels, or the first pass would write past it).
  if (scratch.wid * scratch.hei != image.wid * image.hei || scratch.wid != image.wid || scratch.nchan < image.nchan)
    AssertFailed("zout->cstride == cstride && zout->lstride == lstride");
  const int w = image.wid, h = image.hei;
  std::vector<float> fh(kh.begin(), kh.end()), fv(kv.begin(), kv.end());
  ParallelFor(
      image.nchan * h,
      [&](int item) {
        const int c = item / h, y = item % h;
        const float* in = image.Row(c, y);
        float* o = scratch.Row(c, y);
        for (int x = 0; x < w; ++x) {
          float sum = fh[0] * in[x];
          for (int j = 1; j <= nh; ++j) sum += fh[j] * (in[std::max(x - j, 0)] + in[std::min(x + j, w - 1)]);
          o[x] = sum;
        }
      },
      4);
  ParallelFor(
      image.nchan * h,
      [&](int item) {
        const int c = item / h, y = item % h;
        float* o = image.Row(c, y);
        for (int x = 0; x < w; ++x) {
          // The outermost pair first, the centre last.
          float sum = 0;
          for (int j = nv; j >= 1; --j)
            sum += fv[j] * (scratch.Row(c, std::max(y - j, 0))[x] + scratch.Row(c, std::min(y + j, h - 1))[x]);
          o[x] = sum + fv[0] * scratch.Row(c, y)[x];
        }
      },
      4);
}
