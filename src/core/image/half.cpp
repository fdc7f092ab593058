#include "core/image/half.h"

#define IMATH_HALF_NO_LOOKUP_TABLE
#include <Imath/half.h>
#include <immintrin.h>

#include <algorithm>

#include "core/image/cpu_features.h"

namespace {

constexpr int kLanes = 8;
constexpr int kBlockPixels = 256;

// The hardware forms convert whole groups of eight and return how many values that was.

[[gnu::target("avx,f16c")]] int FloatsToHalvesF16C(const float* source, Half* out, int count) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT));
  }
  return i;
}

[[gnu::target("avx,f16c")]] int HalvesToFloatsF16C(const Half* source, float* out, int count) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i))));
  }
  return i;
}

bool HasHardwareHalves() { return HasCpuFeature(kCpuF16C) && HasCpuFeature(kCpuAVX); }

/// Writes `value(pixel, channel)` as halves, a block at a time.
template <int Channels, typename Value>
void WriteHalves(Half* out, int pixels, Value value) {
  float block[Channels * kBlockPixels];
  for (int first = 0; first < pixels; first += kBlockPixels) {
    const int count = std::min(kBlockPixels, pixels - first);
    VectorisedFor(count, [=, &block](int i) {
      for (int c = 0; c < Channels; ++c) block[Channels * i + c] = value(first + i, c);
    });
    FloatsToHalves(block, out + Channels * first, Channels * count);
  }
}

/// Calls `use(pixel, rgb)` with each pixel as floats.
template <typename Use>
void ReadRgbHalves(const Half* source, int pixels, Use use) {
  float block[3 * kBlockPixels];
  for (int first = 0; first < pixels; first += kBlockPixels) {
    const int count = std::min(kBlockPixels, pixels - first);
    HalvesToFloats(source + 3 * first, block, 3 * count);
    VectorisedFor(count, [=, &block](int i) { use(first + i, block + 3 * i); });
  }
}

}  // namespace

float HalfToFloat(Half value) { return imath_half_to_float(value.bits); }

Half FloatToHalf(float value) { return {imath_float_to_half(value)}; }

void FloatsToHalves(const float* source, Half* out, int count) {
  int i = HasHardwareHalves() ? FloatsToHalvesF16C(source, out, count) : 0;
  for (; i < count; ++i) out[i] = FloatToHalf(source[i]);
}

void HalvesToFloats(const Half* source, float* out, int count) {
  int i = HasHardwareHalves() ? HalvesToFloatsF16C(source, out, count) : 0;
  for (; i < count; ++i) out[i] = HalfToFloat(source[i]);
}

void BytesToHalves(const uint8_t* source, int step, Half* out, int count) {
  WriteHalves<1>(out, count, [=](int i, int) { return source[i * step] * (1.0f / 255); });
}

void Rgba8ToHalves(const uint8_t* source, Half* out, int pixels, float scale) {
  WriteHalves<3>(out, pixels, [=](int i, int c) { return source[4 * i + c] * scale; });
}

void Bgr8ToHalves(const uint8_t* source, Half* out, int pixels, float scale) {
  WriteHalves<3>(out, pixels, [=](int i, int c) { return source[3 * i + 2 - c] * scale; });
}

void Rgb16ToHalves(const uint16_t* source, Half* out, int pixels, float scale) {
  WriteHalves<3>(out, pixels, [=](int i, int c) { return source[4 * i + c] * scale; });
}

namespace {

const Half* SourceRow(const ZSampleTask& task, int y) { return task.source + ptrdiff_t(y) * task.sourceStride; }
float* DestinationRow(const ZSampleTask& task, int y) {
  return task.destination + ptrdiff_t(y) * task.destinationStride;
}

}  // namespace

void ZSampleTask::Run(int first, int rows, int /*thread*/) {
  for (int y = first; y < first + rows; ++y) convert(*this, y);
}

void HalfRgbRowToPlanes(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  const ptrdiff_t planeOffset = task.planeOffset;
  ReadRgbHalves(SourceRow(task, y), task.count, [=](int i, const float* rgb) {
    for (int c = 0; c < 3; ++c) out[i + c * planeOffset] = rgb[c];
  });
}

template <int Channel>
void HalfChannelRowToFloat(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  ReadRgbHalves(SourceRow(task, y), task.count, [=](int i, const float* rgb) { out[i] = rgb[Channel]; });
}

template void HalfChannelRowToFloat<0>(const ZSampleTask&, int);
template void HalfChannelRowToFloat<1>(const ZSampleTask&, int);
template void HalfChannelRowToFloat<2>(const ZSampleTask&, int);

void HalfRgbRowToLuma(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  ReadRgbHalves(SourceRow(task, y), task.count,
                [=](int i, const float* rgb) { out[i] = (0.2126f * rgb[0] + 0.7152f * rgb[1]) + 0.0722f * rgb[2]; });
}

void HalfMonoRowToFloat(const ZSampleTask& task, int y) {
  if (task.count > 0) HalvesToFloats(SourceRow(task, y), DestinationRow(task, y), task.count);
}

const ZSampleTask::RowConverter kHalfRgbRowConverters[5] = {
    HalfRgbRowToPlanes, HalfChannelRowToFloat<0>, HalfChannelRowToFloat<1>, HalfChannelRowToFloat<2>, HalfRgbRowToLuma};
