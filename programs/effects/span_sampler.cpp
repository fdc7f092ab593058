/*
 * Turns a span of source positions into finished pixels in the destination. Each filter derives
 * integer pixel positions, clamps them into the world, gathers the channels as floats, combines
 * them, multiplies by a mask or normaliser and hands the result to StorePixels. Clamping keeps the
 * reads inside the buffer, while the masks, taken from the positions before clamping, decide what
 * counts. A sampler needs its image fields set for all filters, and UseKernel must have run on it
 * before SampleKernel.
 */
#include "programs/effects/span_sampler.h"

#include <cstring>

#include "core/image/resample_kernels.h"

namespace fx {

namespace {

const ResampleTable& TableOf(KernelKind kind) {
  switch (kind) {
    case KernelKind::Lanczos3: return GetResampleTable(ResampleKernel::Lanczos3);
    case KernelKind::Mitchell: return GetResampleTable(ResampleKernel::Mitchell);
    // Lanczos2 comes through here, as would a value outside the enum.
    default: return GetResampleTable(ResampleKernel::Lanczos2);
  }
}

float ChannelAt(const SpanSampler& s, const uint8_t* pixel, int channel) {
  // channel 0 alpha, 1 red, 2 green, 3 blue, as stored
  switch (s.bitDepth) {
    case 8: return float(pixel[channel]);
    case 16: {
      uint16_t value;
      // Copying the bytes avoids an unaligned or wrongly typed read; the value is taken in the
      // machine's own byte order.
      std::memcpy(&value, pixel + channel * 2, 2);
      return float(value);
    }
    default: {
      float value;
      std::memcpy(&value, pixel + channel * 4, 4);
      return value;
    }
  }
}

void Multiply(ChannelSpans& c, const FloatSpan64& factor) {
  SpanMulIn(c.red, factor);
  SpanMulIn(c.green, factor);
  SpanMulIn(c.blue, factor);
  SpanMulIn(c.alpha, factor);
}

void MultiplyRound(const SpanSampler& s, ChannelSpans& c, const FloatSpan64& factor) {
  // Float pixels keep their fractions. Integer depths are rounded here because StorePixels
  // truncates: a blended 99.8 would otherwise be stored as 99.
  if (s.bitDepth == 32) return Multiply(c, factor);
  SpanMulRound(c.red, c.red, factor);
  SpanMulRound(c.green, c.green, factor);
  SpanMulRound(c.blue, c.blue, factor);
  SpanMulRound(c.alpha, c.alpha, factor);
}

/// A pair of spans copied from two others.
SpanPair PairOf(const FloatSpan64& x, const FloatSpan64& y) {
  SpanPair pair;
  InitSpanPair(pair);
  SpanCopy(pair.x, x);
  SpanCopy(pair.y, y);
  return pair;
}

/// The nearest pixels, masked; `weight`, when given, multiplies the mask.
void Nearest(const SpanSampler& s, const SpanPair& positions, const FloatSpan64* weight, void* destination) {
  SpanPair rounded;
  InitSpanPair(rounded);
  SpanRound(rounded.x, positions.x);
  SpanRound(rounded.y, positions.y);
  FloatSpan64 mask, inY;
  // The range reaches one pixel past each side. In a world 100 wide, a position rounding to -1
  // passes and is then clamped to column 0, while -2 is masked to zero.
  SpanInRangeMask(mask, rounded.x, -1, float(s.width));
  SpanInRangeMask(inY, rounded.y, -1, float(s.height));
  SpanMulIn(mask, inY);
  if (weight) SpanMulIn(mask, *weight);
  // Must follow the mask, which would pass everywhere on clamped values. Masked positions are
  // gathered too, so they also need a place inside the world.
  SpanClamp(rounded.x, rounded.x, 0, float(s.width - 1));
  SpanClamp(rounded.y, rounded.y, 0, float(s.height - 1));
  ChannelSpans c;
  GatherPixels(s, rounded, c);
  Multiply(c, mask);
  StorePixels(s, c, destination);
}

void Bilinear(const SpanSampler& s, const SpanPair& positions, const FloatSpan64* weight, void* destination) {
  FloatSpan64 fx, tx, fy, ty;
  // Position 2.25 splits into column 2 and fraction 0.25, so column 2 counts for 0.75 and column 3
  // for 0.25.
  SpanFloorFrac(fx, tx, positions.x);
  SpanFloorFrac(fy, ty, positions.y);
  SpanPair p00, p11;
  InitSpanPair(p00);
  InitSpanPair(p11);
  SpanClamp(p00.x, fx, 0, float(s.width - 1));
  SpanClamp(p00.y, fy, 0, float(s.height - 1));
  // At the last column the right neighbour clamps back onto that column, so the blend there
  // repeats the edge and reads nothing beyond the row.
  SpanOffsetClamp(p11.x, fx, 1, 0, float(s.width - 1));
  SpanOffsetClamp(p11.y, fy, 1, 0, float(s.height - 1));
  ChannelSpans c00, c10, c01, c11;
  GatherPixels(s, p00, c00);
  GatherPixels(s, PairOf(p11.x, p00.y), c10);
  GatherPixels(s, PairOf(p00.x, p11.y), c01);
  GatherPixels(s, p11, c11);
  ChannelSpans value;
  // Arguments are the top left, top right, bottom left and bottom right corners: the two rows are
  // blended across first, then the results downwards.
  const auto lerp = [&](FloatSpan64& out, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c,
                        const FloatSpan64& d) {
    FloatSpan64 top, bottom;
    SpanLerp(top, a, b, tx);
    SpanLerp(bottom, c, d, tx);
    SpanLerp(out, top, bottom, ty);
  };
  lerp(value.red, c00.red, c10.red, c01.red, c11.red);
  lerp(value.green, c00.green, c10.green, c01.green, c11.green);
  lerp(value.blue, c00.blue, c10.blue, c01.blue, c11.blue);
  lerp(value.alpha, c00.alpha, c10.alpha, c01.alpha, c11.alpha);
  FloatSpan64 mask, inY;
  // Tests the floors as they were before clamping, since p00 and p11 lie inside for every
  // position.
  SpanInRangeMask(mask, fx, 0, float(s.width - 1));
  SpanInRangeMask(inY, fy, 0, float(s.height - 1));
  SpanMulIn(mask, inY);
  if (weight) SpanMulIn(mask, *weight);
  MultiplyRound(s, value, mask);
  StorePixels(s, value, destination);
}

void Kernel(const SpanSampler& s, const SpanPair& positions, const FloatSpan64* weight, void* destination) {
  FloatSpan64 baseX, phaseX, baseY, phaseY, record;
  // The base is the pixel of the first tap, to which the loops add i and j; the phase picks the
  // tabulated set of weights for the position's place within its cell.
  SpanCellPhase(baseX, phaseX, positions.x, float(-s.tapOffsetX), s.phases);
  SpanCellPhase(baseY, phaseY, positions.y, float(-s.tapOffsetY), s.phases);
  // Finds where each position's weights start in the table. Phases vary fastest along x: phaseY 2
  // and phaseX 3 give (2 * phases + 3) * phaseStride.
  SpanBlend(record, phaseY, s.phases * s.phaseStride, phaseX, s.phaseStride);
  ChannelSpans sum;
  FloatSpan64 weights;
  // These spans are added to below, so they need their count and zeros before the first tap.
  for (FloatSpan64* span : {&sum.red, &sum.green, &sum.blue, &sum.alpha, &weights}) {
    span->count = SpanCount(positions.x);
    SpanFill(*span, 0);
  }
  // Runs on across rows and is not reset, because a record holds its weights row by row. Swapping
  // the two loops would pair weights with the wrong pixels.
  int tap = 0;
  for (int j = 0; j < s.tapsY; ++j) {
    SpanPair at;
    InitSpanPair(at);
    FloatSpan64 validY;
    SpanOffsetClampMask(at.y, validY, baseY, float(j), 0, float(s.height - 1));
    for (int i = 0; i < s.tapsX; ++i, ++tap) {
      FloatSpan64 validX, w;
      SpanOffsetClampMask(at.x, validX, baseX, float(i), 0, float(s.width - 1));
      ChannelSpans c;
      GatherPixels(s, at, c);
      SpanGather(w, s.kernel + tap, record);
      // A tap outside the world was gathered from the clamped edge pixel; a zero in either mask
      // takes it out of both the colour sums and the weight sum.
      SpanMul3(w, w, validX, validY);
      SpanMulAdd(sum.red, w, c.red, sum.red);
      SpanMulAdd(sum.green, w, c.green, sum.green);
      SpanMulAdd(sum.blue, w, c.blue, sum.blue);
      SpanMulAdd(sum.alpha, w, c.alpha, sum.alpha);
      for (int k = 0; k < SpanCount(weights); ++k) *SpanElement(weights, k) += *SpanElement(w, k);
    }
  }
  FloatSpan64 n;
  // Makes up for dropped taps: if those left add up to 0.8, the sums are multiplied by 1.25. With
  // every tap dropped the weight sum is 0, which a plain division could not take.
  SpanSafeReciprocal(n, weights);
  // The position's weight goes in after normalising; applied to each tap, it would cancel out in
  // the division.
  if (weight) SpanMulIn(n, *weight);
  // These kernels have negative lobes, so a sharp edge can overshoot below 0 or above the maximum.
  // Without the clamp, integer depths would wrap when stored.
  if (s.bitDepth == 32) {
    SpanMulClamp(sum.red, sum.red, n, 0, s.colourMax);
    SpanMulClamp(sum.green, sum.green, n, 0, s.colourMax);
    SpanMulClamp(sum.blue, sum.blue, n, 0, s.colourMax);
    SpanMulClamp(sum.alpha, sum.alpha, n, 0, s.alphaMax);
  } else {
    SpanMulRoundClamp(sum.red, sum.red, n, 0, s.colourMax);
    SpanMulRoundClamp(sum.green, sum.green, n, 0, s.colourMax);
    SpanMulRoundClamp(sum.blue, sum.blue, n, 0, s.colourMax);
    SpanMulRoundClamp(sum.alpha, sum.alpha, n, 0, s.alphaMax);
  }
  StorePixels(s, sum, destination);
}

}  // namespace

// The bicubic table keeps its weights in process-wide storage, not in its own vectors: Weights finds either.
const float* KernelTable(KernelKind kind) { return TableOf(kind).Weights(0, 0); }

// Sets the same taps and offset for both axes and leaves the image fields alone. The sampler
// borrows the table's weights and does not own them.
void UseKernel(SpanSampler& sampler, KernelKind kind) {
  const ResampleTable& table = TableOf(kind);
  sampler.tapsX = sampler.tapsY = table.taps;
  sampler.tapOffsetX = sampler.tapOffsetY = table.firstTap;
  sampler.phases = float(ResampleTable::kPhases);
  sampler.phaseStride = float(table.stride);
  sampler.kernel = table.Weights(0, 0);
}

void GatherPixels(const SpanSampler& s, const SpanPair& positions, ChannelSpans& out) {
  int32_t offsets[FloatSpan64::kCapacity];
  // Nothing checks the positions here: callers clamp them first, as an outside position would read
  // beyond the buffer.
  SpanPairOffsetsTrunc(offsets, positions, s.pixelBytes, s.rowBytes);
  const int n = SpanPairCount(positions);
  for (FloatSpan64* span : {&out.red, &out.green, &out.blue, &out.alpha}) span->count = n;
  for (int i = 0; i < n; ++i) {
    const uint8_t* pixel = s.pixels + offsets[i];
    out.alpha[i] = ChannelAt(s, pixel, 0);
    out.red[i] = ChannelAt(s, pixel, 1);
    out.green[i] = ChannelAt(s, pixel, 2);
    out.blue[i] = ChannelAt(s, pixel, 3);
  }
}

void StorePixels(const SpanSampler& s, const ChannelSpans& in, void* destination) {
  auto* to = static_cast<uint8_t*>(destination);
  for (int i = 0; i < SpanCount(in.red); ++i, to += s.pixelBytes) {
    const float values[4] = {in.alpha[i], in.red[i], in.green[i], in.blue[i]};
    for (int c = 0; c < 4; ++c) {
      if (s.bitDepth == 8) {
        // Goes through int32_t because converting an out-of-range float straight to a byte is
        // undefined. The fraction is cut off, so 254.9 is stored as 254.
        to[c] = uint8_t(int32_t(values[c]));
      } else if (s.bitDepth == 16) {
        const uint16_t value = uint16_t(int32_t(values[c]));
        std::memcpy(to + c * 2, &value, 2);
      } else {
        std::memcpy(to + c * 4, &values[c], 4);
      }
    }
  }
}

void SampleNearest(const SpanSampler& s, const SpanPair& p, void* d) { Nearest(s, p, nullptr, d); }
void SampleBilinear(const SpanSampler& s, const SpanPair& p, void* d) { Bilinear(s, p, nullptr, d); }
void SampleKernel(const SpanSampler& s, const SpanPair& p, void* d) { Kernel(s, p, nullptr, d); }
void SampleNearest(const SpanSampler& s, const SpanTriple& p, void* d) { Nearest(s, PairOf(p.x, p.y), &p.w, d); }
void SampleBilinear(const SpanSampler& s, const SpanTriple& p, void* d) { Bilinear(s, PairOf(p.x, p.y), &p.w, d); }
void SampleKernel(const SpanSampler& s, const SpanTriple& p, void* d) { Kernel(s, PairOf(p.x, p.y), &p.w, d); }

}  // namespace fx
