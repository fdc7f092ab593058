// Resampling a host world at up to 64 positions at once: nearest, bilinear, and the tabulated kernels (Lanczos-2,
// Lanczos-3, Mitchell-Netravali) that the program's other resamplers share. Positions are pixel coordinates of the
// source buffer with centres at integers. Pixels are A, R, G, B in memory; values are filtered as stored.
#pragma once

#include <cstdint>

#include "programs/effects/float_span.h"

namespace fx {

enum class KernelKind { Lanczos2, Lanczos3, Mitchell };

struct SpanSampler {
  const uint8_t* pixels = nullptr;
  int32_t rowBytes = 0;
  int32_t pixelBytes = 0;  // 4, 8 or 16
  int32_t bitDepth = 0;    // 8, 16 or 32
  int32_t width = 0, height = 0;
  float colourMax = 0, alphaMax = 0;  // the kernel filter's upper limits
  int32_t tapsX = 0, tapsY = 0;
  int32_t tapOffsetX = 0, tapOffsetY = 0;
  float phases = 0;
  float phaseStride = 0;
  const float* kernel = nullptr;
};

/// The three kernel tables, built once for the process; any thread may ask.
const float* KernelTable(KernelKind kind);
/// Fills the kernel fields of a sampler.
void UseKernel(SpanSampler& sampler, KernelKind kind);

struct ChannelSpans {
  FloatSpan64 red, green, blue, alpha;
};
/// The pixels at integer positions that lie in the world.
void GatherPixels(const SpanSampler& sampler, const SpanPair& positions, ChannelSpans& out);
/// Writes the count pixels of `in`, one after another; integer depths truncate.
void StorePixels(const SpanSampler& sampler, const ChannelSpans& in, void* destination);

/// A position rounding to one pixel outside repeats the edge; farther out it is transparent black.
void SampleNearest(const SpanSampler& sampler, const SpanPair& positions, void* destination);
/// Transparent black left of or above the first pixel centre's cell and from the right and bottom edges on.
void SampleBilinear(const SpanSampler& sampler, const SpanPair& positions, void* destination);
/// Taps outside the world are dropped and the rest renormalised.
void SampleKernel(const SpanSampler& sampler, const SpanPair& positions, void* destination);
// The image mapper's variants multiply the result by each position's weight.
void SampleNearest(const SpanSampler& sampler, const SpanTriple& positions, void* destination);
void SampleBilinear(const SpanSampler& sampler, const SpanTriple& positions, void* destination);
void SampleKernel(const SpanSampler& sampler, const SpanTriple& positions, void* destination);

}  // namespace fx
