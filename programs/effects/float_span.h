// Runs of up to 64 floats, the unit in which both effects map and sample a row, and the rectangles they trade with
// the host. Every operation works on whole groups of eight, so up to seven elements beyond the count are computed
// too; their values are never used.
#pragma once

#include <algorithm>
#include <cstdint>

namespace fx {

struct alignas(32) FloatSpan64 {
  static constexpr int kCapacity = 64;
  int32_t count = kCapacity;
  alignas(32) float v[kCapacity] = {};

  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};
static_assert(alignof(FloatSpan64) == 32);

struct SpanPair {
  FloatSpan64 x, y;
};
/// Positions with a weight, as the image mapper samples them.
struct SpanTriple {
  FloatSpan64 x, y, w;
};

/// Makes a span whole: count 64. A span's elements are copied only through SpanCopy or SpanAssign.
inline void SpanInit(FloatSpan64& s) { s.count = FloatSpan64::kCapacity; }
inline void InitSpanPair(SpanPair& pair) {
  SpanInit(pair.x);
  SpanInit(pair.y);
}
inline void InitSpanTriple(SpanTriple& triple) {
  SpanInit(triple.x);
  SpanInit(triple.y);
  SpanInit(triple.w);
}
/// The address of element i.
inline float* SpanElement(FloatSpan64& s, int i) { return &s.v[i]; }
inline const float* SpanElement(const FloatSpan64& s, int i) { return &s.v[i]; }
inline int SpanCount(const FloatSpan64& s) { return s.count; }
/// d = a: the count and the elements up to the end of the count's last group of eight.
void SpanCopy(FloatSpan64& d, const FloatSpan64& a);
void SpanAssign(FloatSpan64& d, const FloatSpan64& a);

/// min(total - start, 64).
inline int SpanSetCount(int total, int start) { return std::min(total - start, FloatSpan64::kCapacity); }
inline void SetSpanPairCount(SpanPair& pair, int count) { pair.x.count = pair.y.count = count; }
inline void SetSpanTripleCount(SpanTriple& triple, int count) {
  triple.x.count = triple.y.count = triple.w.count = count;
}
inline int SpanPairCount(const SpanPair& pair) { return pair.x.count; }

/// Exclusive right and bottom: the layout of the host's long rectangle.
struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const IntRect&) const = default;
};
inline bool RectIsEmpty(const IntRect& r) { return r.left >= r.right || r.top >= r.bottom; }
/// Whether (x, y) lies on one of the rectangle's edges.
bool RectOnBorder(const IntRect& r, int x, int y);
/// b becomes the union of a and b; an empty one leaves the other.
void UnionRectInto(const IntRect& a, IntRect& b);

/// The processor's features, detected once (bit 0x1 SSE4.1 ... 0x800 AVX-512 VL); only SSE4.1 picks a code path.
uint32_t DetectProcessorFeatures();
inline constexpr uint32_t kFeatureSse41 = 0x1;
/// Hides SSE4.1, so that the plain paths can be compared with it.
void UsePlainSpanPaths(bool plain);

// Element-wise operations. d may be a source. Two or three sources give d the smallest count, one source and scalars
// give d the source's count, and the in-place forms (a ← ...) give a the smaller of a's and b's counts.
void SpanFill(FloatSpan64& d, float s);
/// d[i] = s + i·t over d's count.
void SpanRamp(FloatSpan64& d, float s, float t);
void SpanAffine(FloatSpan64& d, const FloatSpan64& a, float s, float t);  // a·s + t
void SpanAdd(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanAddScalar(FloatSpan64& d, const FloatSpan64& a, float s);
void SpanSub(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanSubScalar(FloatSpan64& d, const FloatSpan64& a, float s);
void SpanMul(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanMulScalar(FloatSpan64& d, const FloatSpan64& a, float s);
void SpanDiv(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanDivScalar(FloatSpan64& d, const FloatSpan64& a, float s);
/// a·(1/s): one division, then a multiplication per element.
void SpanMulReciprocal(FloatSpan64& d, const FloatSpan64& a, float s);
void SpanAddIn(FloatSpan64& a, const FloatSpan64& b);
void SpanAddScalarIn(FloatSpan64& a, float s);
void SpanSubIn(FloatSpan64& a, const FloatSpan64& b);
void SpanSubScalarIn(FloatSpan64& a, float s);
void SpanMulIn(FloatSpan64& a, const FloatSpan64& b);
void SpanMulScalarIn(FloatSpan64& a, float s);
void SpanDivIn(FloatSpan64& a, const FloatSpan64& b);
void SpanMulReciprocalIn(FloatSpan64& a, float s);
void SpanMul3(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c);
void SpanMulMulScalar(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float s);
void SpanMulAdd(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c);  // a·b + c
void SpanMulAddScalar(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float s);         // a·b + s
void SpanMulSub(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c);  // a·b − c
void SpanScaleAdd(FloatSpan64& d, const FloatSpan64& a, float s, const FloatSpan64& b);             // a·s + b
void SpanScaleSub(FloatSpan64& d, const FloatSpan64& a, float s, const FloatSpan64& b);             // a·s − b
void SpanBlend(FloatSpan64& d, const FloatSpan64& a, float s, const FloatSpan64& b, float t);       // a·s + b·t
void SpanLerp(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c);    // a + (b − a)·c
void SpanSumSquares(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanHypot(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanSqrt(FloatSpan64& d, const FloatSpan64& a);
void SpanReciprocal(FloatSpan64& d, const FloatSpan64& a);  // 1/a
/// a / (b + 1 where b = 0): never infinite from a zero divisor.
void SpanSafeDiv(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
/// 1 / (a + 1 where a = 0).
void SpanSafeReciprocal(FloatSpan64& d, const FloatSpan64& a);
/// The processor's estimates of 1/a and 1/√a, four lanes at a time (about 12 bits).
void SpanFastReciprocal(FloatSpan64& d, const FloatSpan64& a);
void SpanFastRsqrt(FloatSpan64& d, const FloatSpan64& a);
void SpanMin(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanMinScalar(FloatSpan64& d, const FloatSpan64& a, float s);
void SpanMax(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanMaxScalar(FloatSpan64& d, const FloatSpan64& a, float s);
void SpanClamp(FloatSpan64& d, const FloatSpan64& a, float lo, float hi);
void SpanOffsetClamp(FloatSpan64& d, const FloatSpan64& a, float s, float lo, float hi);
/// d = clamp(a + s, lo, hi) and m = 1 where lo ≤ a + s ≤ hi, else 0.
void SpanOffsetClampMask(FloatSpan64& d, FloatSpan64& m, const FloatSpan64& a, float s, float lo, float hi);
void SpanScaleClamp(FloatSpan64& d, const FloatSpan64& a, float s, float hi);  // clamp(a·s, 0, hi)
void SpanMulClamp(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float lo, float hi);
void SpanInRangeMask(FloatSpan64& d, const FloatSpan64& a, float lo, float hi);
/// 1 where lo ≤ a < hi, else 0.
void SpanHalfOpenMask(FloatSpan64& d, const FloatSpan64& a, float lo, float hi);
// Rounding: nearest with ties to even, through SSE4.1 when the processor has it.
void SpanRound(FloatSpan64& d, const FloatSpan64& a);
void SpanFloor(FloatSpan64& d, const FloatSpan64& a);
void SpanCeil(FloatSpan64& d, const FloatSpan64& a);
void SpanTrunc(FloatSpan64& d, const FloatSpan64& a);
void SpanMulRound(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b);
void SpanMulRoundClamp(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float lo, float hi);
/// floor(a) and a − floor(a).
void SpanFloorFrac(FloatSpan64& whole, FloatSpan64& fraction, const FloatSpan64& a);
/// floor(a) + s and floor((a − floor(a))·t).
void SpanCellPhase(FloatSpan64& cell, FloatSpan64& phase, const FloatSpan64& a, float s, float t);
/// d[i] = table[trunc(index[i])].
void SpanGather(FloatSpan64& d, const float* table, const FloatSpan64& index);
/// Byte offsets xStride·trunc(x) + yStride·trunc(y) of a pair of positions.
void SpanPairOffsetsTrunc(int32_t* offsets, const SpanPair& positions, int xStride, int yStride);
/// Byte offsets xStride·round(x) + yStride·round(y), rounding to nearest with ties to even.
void SpanPairOffsetsRound(int32_t* offsets, const SpanPair& positions, int xStride, int yStride);

// The same operations with the destination last; they compute what the destination-first forms do. The
// destination of the forms whose operands are all spans is passed by address, so that a call names one form only.
void SpanAdd(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d);
void SpanAddScalar(const FloatSpan64& a, float s, FloatSpan64& d);
void SpanSub(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d);
void SpanSubScalar(const FloatSpan64& a, float s, FloatSpan64& d);
void SpanMul(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d);
void SpanMulScalar(const FloatSpan64& a, float s, FloatSpan64& d);
void SpanDiv(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d);
void SpanScaleAdd(const FloatSpan64& a, float s, const FloatSpan64& b, FloatSpan64& d);
void SpanAffine(const FloatSpan64& a, float s, float t, FloatSpan64& d);
void SpanScaleSub(const FloatSpan64& a, float s, const FloatSpan64& b, FloatSpan64& d);

}  // namespace fx
