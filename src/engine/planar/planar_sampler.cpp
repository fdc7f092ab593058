/*
 * Samples a planar image bilinearly at a batch of frame positions and writes the results as a run
 * of pixels in a planar destination. ZPSamplerFromImage records the source's pointer, strides and
 * window bounds, then ChooseZPSampleRoutine must set the routine before anything calls it. The
 * four exported routines are instances of one template, so a change there reaches every channel
 * count. Sampling only reads the sampler, and nothing reaches the destination until the whole
 * batch is computed.
 */
#include "engine/planar/planar_sampler.h"

#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"

namespace {

/// One bilinear routine for every source channel count: `kIn` source planes, of which the first is a weight when
/// there are 2 or 4.
template <int kIn>
void SampleBilinear(const ZPSampler& s, const PointSpan64& points, PlanarImage& dest, int64_t outIndex) {
  constexpr bool kWeighted = kIn == 2 || kIn == 4;
  constexpr int kOut = kIn <= 2 ? 2 : 4;
  // Holds the count to the stack buffer's 64 columns; a zero or negative count writes nothing.
  const int n = std::clamp(points.x.count, 0, PointSpan64::kCapacity);
  float values[kOut][PointSpan64::kCapacity];
  const float xmin = s.xmin, xmax = s.xmax, ymin = s.ymin, ymax = s.ymax;
  for (int i = 0; i < n; ++i) {
    const float px = points.x[i], py = points.y[i];
    // A position that is not a number samples nothing.
    if (!std::isfinite(px) || !std::isfinite(py)) {
      for (int c = 0; c < kOut; ++c) values[c][i] = 0;
      continue;
    }
    // Whole parts towards zero, kept as floats, and what is left of each.
    const float ix = std::trunc(px), iy = std::trunc(py);
    const float fx = px - ix, fy = py - iy;
    // Clamping before the cast keeps huge finite positions within the integer's range, and
    // subtracting xmin turns a frame column into a source column. With xmin 10 and xmax 19, px
    // 19.25 gives x0 = x1 = 9, so both taps read the last column and fx has no effect.
    const int64_t x0 = static_cast<int64_t>(std::clamp(ix, xmin, xmax) - xmin);
    const int64_t x1 = static_cast<int64_t>(std::clamp(ix + 1.f, xmin, xmax) - xmin);
    const int64_t y0 = static_cast<int64_t>(std::clamp(iy, ymin, ymax) - ymin);
    const int64_t y1 = static_cast<int64_t>(std::clamp(iy + 1.f, ymin, ymax) - ymin);
    // One offset a corner serves every channel.
    const int64_t p = y0 * s.rowStride + x0, q = y0 * s.rowStride + x1, r = y1 * s.rowStride + x0,
                  t = y1 * s.rowStride + x1;
    float v[kIn];
    for (int k = 0; k < kIn; ++k) {
      const float* plane = s.base + k * s.cstride;
      const float top = plane[p] + (plane[q] - plane[p]) * fx;
      const float bottom = plane[r] + (plane[t] - plane[r]) * fx;
      v[k] = top + (bottom - top) * fy;
    }
    const float inX = xmin <= ix && ix <= xmax ? 1.f : 0.f, inY = ymin <= iy && iy <= ymax ? 1.f : 0.f;
    if constexpr (kWeighted) {
      // Only the weight drops to 0 outside; the other channels keep their border values.
      values[0][i] = v[0] * inX * inY;
      for (int c = 1; c < kOut; ++c) values[c][i] = v[c];
    } else {
      values[0][i] = inX * inY;
      for (int c = 1; c < kOut; ++c) values[c][i] = v[c - 1];
    }
  }
  // Planes are spaced by the destination's own size, so outIndex + n must stay within one plane or
  // the run spills into the next channel.
  const int64_t plane = static_cast<int64_t>(dest.wid) * dest.hei;
  for (int c = 0; c < kOut; ++c) std::copy(values[c], values[c] + n, dest.data.data() + outIndex + c * plane);
}

}  // namespace

void ZPSampleBilinear1(const ZPSampler& s, const PointSpan64& points, PlanarImage& dest, int64_t outIndex) {
  SampleBilinear<1>(s, points, dest, outIndex);
}
void ZPSampleBilinear2(const ZPSampler& s, const PointSpan64& points, PlanarImage& dest, int64_t outIndex) {
  SampleBilinear<2>(s, points, dest, outIndex);
}
void ZPSampleBilinear3(const ZPSampler& s, const PointSpan64& points, PlanarImage& dest, int64_t outIndex) {
  SampleBilinear<3>(s, points, dest, outIndex);
}
void ZPSampleBilinear4(const ZPSampler& s, const PointSpan64& points, PlanarImage& dest, int64_t outIndex) {
  SampleBilinear<4>(s, points, dest, outIndex);
}

ZPSampler ZPSamplerFromImage(const PlanarImage& source) {
  ZPSampler s;
  s.base = source.data.data();
  s.rowStride = source.wid;
  s.cstride = static_cast<int64_t>(source.wid) * source.hei;
  s.nchan = source.nchan;
  s.fwid = source.FrameWidth(), s.fhei = source.FrameHeight();
  s.xmin = float(source.xoff), s.ymin = float(source.yoff);
  // Bounds are inclusive: xoff 10 and wid 10 give xmax 19. An empty image puts xmax below xmin,
  // which std::clamp does not allow, so its sampler must not be sampled.
  s.xmax = float(source.xoff + source.wid - 1), s.ymax = float(source.yoff + source.hei - 1);
  s.scale = source.scale, s.maxval = source.maxval;
  return s;
}

void ChooseZPSampleRoutine(ZPSampler& sampler) {
  // A sampler with no routine would leave every warp unfilled, which scores as a match.
  const int nchin = sampler.nchan;
  // Must precede the lookup, which indexes a four-entry table by nchin - 1.
  if (!(nchin >= 1 && nchin <= 4)) AssertFailed("nchin >= 1 && nchin <= 4");
  sampler.sample = ZPSampleBilinearByChannels[nchin - 1];
}
