// Half floats (IEEE 754 binary16). Half to float is exact; float to half rounds to nearest, ties to even. The results
// are the same with and without the processor's conversion instructions. Counts of 0 or less do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/parallel.h"

/// Laid out like the half type of image libraries.
struct Half {
  uint16_t bits;
  bool operator==(const Half&) const = default;
};

float HalfToFloat(Half value);
Half FloatToHalf(float value);

void FloatsToHalves(const float* source, Half* out, int count);
void HalvesToFloats(const Half* source, float* out, int count);
/// out[i] = source[i * step] / 255.
void BytesToHalves(const uint8_t* source, int step, Half* out, int count);

// These write R, G, B halves for each pixel, each the integer sample times `scale`.
void Rgba8ToHalves(const uint8_t* source, Half* out, int pixels, float scale);
void Bgr8ToHalves(const uint8_t* source, Half* out, int pixels, float scale);
/// Four values a pixel, as in a 16-bit row.
void Rgb16ToHalves(const uint16_t* source, Half* out, int pixels, float scale);

/// A rectangle of half pixels spread into rows of floats, one row of the rectangle per item.
struct ZSampleTask : ParallelTask {
  using RowConverter = void (*)(const ZSampleTask& task, int y);

  void Run(int first, int count, int thread) override;

  const Half* source = nullptr;  ///< The first pixel of row 0 of the rectangle.
  int32_t sourceStride = 0;      ///< Halves between the starts of two source rows.
  float* destination = nullptr;  ///< The first value of row 0.
  int32_t count = 0;             ///< Pixels a row.
  int32_t planeOffset = 0;       ///< Floats between the R, G and B planes of one destination row.
  int32_t destinationStride = 0;
  RowConverter convert = nullptr;
};

// These convert row y of the task's source into row y of its destination. All but the last read R, G, B halves for
// each pixel.
/// Into the three planes.
void HalfRgbRowToPlanes(const ZSampleTask& task, int y);
/// The one channel (0, 1 or 2).
template <int Channel>
void HalfChannelRowToFloat(const ZSampleTask& task, int y);
/// Rec. 709 weights.
void HalfRgbRowToLuma(const ZSampleTask& task, int y);
/// One half for each pixel.
void HalfMonoRowToFloat(const ZSampleTask& task, int y);
/// The colour converters by channel selection: 0 the three planes, 1 red, 2 green, 3 blue, 4 luma.
extern const ZSampleTask::RowConverter kHalfRgbRowConverters[5];
