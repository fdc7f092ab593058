// The innermost loops of image and number work. Each picks its widest form for the processor by itself, and all forms
// give the same results. Counts of 0 or less do nothing; arrays need no alignment and must not overlap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

void AddInts(int32_t* out, const int32_t* source, int n);

/// out += (weight * source) >> 16, wrapping at 16 bits.
void AddScaledU16(uint16_t* out, uint16_t weight, const uint16_t* source, int n);
/// out = the sum over k of (weights[k] * rows[k]) >> 16, wrapping at 16 bits, as `weights.size()` calls of
/// AddScaledU16 on a zeroed row would give. The sums stay in registers, and equal weights of a symmetric filter share
/// one. `rows` holds a pointer for each weight.
void SumScaledRowsU16(uint16_t* out, std::span<const uint16_t* const> rows, std::span<const uint16_t> weights, int n);
void AddScaledS16(int16_t* out, int16_t weight, const int16_t* source, int n);
/// As AddScaledU16 on n four-lane pixels, output j taking source pixel j - edge, clamped to the row.
void AddScaledU16RGBA(uint16_t* out, uint16_t weight, const uint16_t* source, int n, int edge);

/// out += weight * source.
void AddScaledFloats(float* out, const float* source, int n, float weight);
/// The same on n three-float pixels, with the edge rule of AddScaledU16RGBA.
void AddScaledFloatRGB(float* out, const float* source, int n, int edge, float weight);
/// out += weight * (a + b), and out = weight * (a + b): the taps of a symmetric filter.
void AddScaledSumFloats(float* out, const float* a, const float* b, int n, float weight);
void SetScaledSumFloats(float* out, const float* a, const float* b, int n, float weight);

/// Differences around mid-grey: out = out - source + half of white. The 16-bit form saturates.
void SubtractFloatsPlusHalf(float* out, const float* source, int n);
void SubtractU16PlusHalf(uint16_t* out, const uint16_t* source, int n);

/// (R + 2G + B) >> 2 of four-lane pixels.
void LumaOfRGB16(const uint16_t* pixels, uint16_t* out, int n);
/// The same of three-lane pixels, green in the middle, from stored 16-bit samples or from 8-bit ones widened as
/// v * 257: the grey of the 16-bit form, made without it.
void LumaOf3Lane16(const uint16_t* pixels, uint16_t* out, int n);
void LumaOf3Lane8As16(const uint8_t* pixels, uint16_t* out, int n);
/// Between unsigned and offset signed samples; may work in place.
void FlipSign16(uint16_t* out, const uint16_t* in, int n);
/// Over the bytes of n three-byte pixels.
int SumAbsDiffRGB8(const uint8_t* a, const uint8_t* b, int n);
/// The same sum with AVX2 instructions, 16 pixels (48 bytes) at a time; n is a multiple of 16. Only for processors
/// that have AVX2.
int SumAbsDiffRGBAVX2(const uint8_t* a, const uint8_t* b, int n);
void AccumulateBytes16(uint16_t* sums, const uint8_t* source, int n);
/// out = min(255, (sums * multiplier) >> 16), the multiplier being 65536 / passes.
void ScaleSums16To8(uint8_t* out, const uint16_t* sums, uint32_t multiplier, int n);
/// The clamped, weighted sum of n four-lane pixels; a weight of 16384 is 1.
std::array<uint16_t, 4> WeightedSumRGBA16(const uint16_t* pixels, const int16_t* weights, int n);

/// One damped Jacobi step of u - alpha * Laplacian(u) = source on n floats of an RGB row, with step factor `beta`.
/// `row` and `out` have a guard pixel at each end; those of `out` are refreshed. Returns the largest change.
float DenoiseRowStep(const float* above, const float* row, const float* below, int n, const float* source, float* out,
                     float alpha, float beta);

/// Minimum x, y, z, then maximum x, y, z of n points; 1e20 and -1e20 for none.
std::array<double, 6> BoundsOfFloat3(const float* points, int n);
std::array<double, 6> BoundsOfDouble3(const double* points, int n);

/// 1 when the n bytes of a and b are equal, else 0.
int BytesEqual(const void* a, const void* b, size_t n);

// Byte order, in place.
void ByteSwap16(uint16_t& value);
void ByteSwap32(uint32_t& value);
void ByteSwap32Array(void* values, size_t n);
void ByteSwap64Array(void* values, size_t n);
/// Big-endian A, R, G, B pixels become native R, G, B, A.
void SwapARGB16ToRGBA(uint16_t* pixels, int n);

/// Packs two lanes as (a, b) pairs, as they are or rounded (ties to even). The first copies any 32-bit words bit for
/// bit, floats among them.
void InterleaveInts(const int32_t* a, const int32_t* b, int n, int32_t* out);
void RoundInterleaveFloats(const float* a, const float* b, int n, int32_t* out);
/// out = table[index], truncating; the indices must lie in the table. The table's words are copied bit for bit, so it
/// may hold floats.
void GatherByFloatIndex(int32_t* out, const int32_t* table, const float* indices, int n);
/// Elements data[start] .. data[start + count - 1] are in use; start lets a caller align the first of them.
template <typename Element>
struct LaneArray {
  int32_t count = 0;
  int32_t start = 0;
  Element* data = nullptr;
};

/// Up to 64 projected points as coordinate lanes: point i is at data[start + i] of each lane.
struct PointBatch {
  struct Lane {
    int32_t start = 0;
    float data[73] = {};
  };
  int32_t count = 0;
  Lane x, y, z;
};

/// The batch's (x, y) pairs into `out` (2 × count values), as they are or rounded (ties to even). Returns the count.
int InterleaveXY(const PointBatch& batch, float* out);
int InterleaveXYRounded(const PointBatch& batch, int32_t* out);
/// destination gets index's count and data[start + i] = table[trunc(index i)]; the indices must lie in the table.
LaneArray<int32_t>& GatherByFloatIndex(LaneArray<int32_t>& destination, const int32_t* table,
                                       const LaneArray<const float>& index);
/// out = xStep * trunc(x) + yStep * trunc(y).
void LinearIndexFromFloats(const float* x, const float* y, int n, int xStep, int yStep, int32_t* out);

/// Shades face `index` against the direction `light`: each of its `count` vectors is taken as it is (a unit direction)
/// where `asIs` is set, else as a point seen from the face's `centre` (vector − centre, normalised); their positive
/// cosines with the normalised `light` are summed and divided by the count. Lengths are normalised with the
/// processor's approximate reciprocal square root. Without vectors the factor is the negated cosine of the
/// centre's direction. When given, `colours` receives factor × `colour` (four floats) at 4 × index, and `packed` the
/// three rounded, clamped bytes of factor × colour × 255 (the first channel lowest) or-ed with `flags` at index.
/// Returns the factor.
float ShadeFace(int index, const float colour[4], int count, const std::array<float, 3>* vectors, const uint8_t* asIs,
                uint32_t flags, std::array<float, 3> centre, std::array<float, 3> light, float* colours,
                uint32_t* packed);
