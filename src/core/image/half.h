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
