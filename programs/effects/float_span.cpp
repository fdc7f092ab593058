/*
 * Does arithmetic, clamping, masking, rounding and table lookup on runs of up to 64 floats. Most
 * operations hand a small lambda to one of three templates, which compute whole groups of eight
 * and then set the destination's count from the sources. Rounding picks its path on each call,
 * from the detected processor features and one process-wide switch. The compound operations are
 * built from the simpler ones, with local spans where a source is still needed after a first
 * result is written.
 */
#include "programs/effects/float_span.h"

#include <smmintrin.h>

#include <atomic>
#include <cmath>

#include "core/image/cpu_features.h"

namespace fx {

namespace {

// Shared by the threads that round spans; being atomic, it can be switched while they run without
// a data race.
std::atomic<bool> plainPaths{false};

// Both conditions must hold: the switch is off and the processor reports SSE4.1. The features are
// cached, so asking on each call costs little.
bool UseSse41() { return !plainPaths && (DetectProcessorFeatures() & kFeatureSse41); }

// Rounds a count up to a multiple of eight: 1 gives 8, 9 gives 16 and 64 stays 64. A negative
// count gives 0, so the loops do nothing. A count must not exceed 64, or the loops would run past
// v.
constexpr int Groups(int count) { return (std::max(count, 0) + 7) / 8 * 8; }
int Smallest(int a, int b) { return std::min(a, b); }

template <typename Op>
void Each1(FloatSpan64& d, const FloatSpan64& a, Op op) {
  // The count is taken before the loop and element i depends on element i alone, which is what
  // lets d be the source itself.
  const int n = a.count;
  for (int i = 0; i < Groups(n); ++i) d.v[i] = op(a.v[i]);
  d.count = n;
}
template <typename Op>
void Each2(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, Op op) {
  // With counts 64 and 20 the result has count 20, and elements 0 to 23 are computed.
  const int n = Smallest(a.count, b.count);
  for (int i = 0; i < Groups(n); ++i) d.v[i] = op(a.v[i], b.v[i]);
  d.count = n;
}
template <typename Op>
void Each3(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c, Op op) {
  // The smallest of three counts is found pairwise; as in the other templates, d's count is
  // written last because d may be one of the sources.
  const int n = Smallest(Smallest(a.count, b.count), c.count);
  for (int i = 0; i < Groups(n); ++i) d.v[i] = op(a.v[i], b.v[i], c.v[i]);
  d.count = n;
}

// The plain paths go through 32-bit integers, correcting where the truncation went the wrong way.
float PlainFloor(float a) {
  // The conversion drops the fraction towards zero, which is too high for negative fractions: -1.5
  // becomes -1, is greater than the input and is lowered to -2, while 1.5 becomes 1 and stays. The
  // value must fit in 32 bits.
  const float t = float(int32_t(a));
  return t > a ? t - 1 : t;
}
float PlainRound(float a) { return std::nearbyint(a); }  // the current rounding mode: nearest, ties to even
float PlainCeil(float a) {
  // The mirror case of the floor: 1.5 becomes 1, is less than the input and is raised to 2, while
  // -1.5 becomes -1 and stays.
  const float t = float(int32_t(a));
  return t < a ? t + 1 : t;
}
// Needs no correction, since the conversion itself goes towards zero: -1.5 gives -1.
float PlainTrunc(float a) { return float(int32_t(a)); }

/// Applies an SSE4.1 rounding to whole groups of four.
template <int Mode>
[[gnu::target("sse4.1")]] void RoundSse41(FloatSpan64& d, const FloatSpan64& a) {
  // The target attribute allows the SSE4.1 instruction in this function alone, so callers must ask
  // UseSse41 first. The aligned loads and stores rely on v's 32-byte alignment, and a multiple of
  // eight leaves no remainder for steps of four.
  const int n = Groups(a.count);
  for (int i = 0; i < n; i += 4) _mm_store_ps(d.v + i, _mm_round_ps(_mm_load_ps(a.v + i), Mode | _MM_FROUND_NO_EXC));
  d.count = a.count;
}

/// Applies a 4-lane estimate (baseline SSE) to whole groups of four.
template <__m128 (*Estimate)(__m128)>
void Estimate4(FloatSpan64& d, const FloatSpan64& a) {
  // No feature check guards this loop, as the estimates need baseline SSE only; the plain-path
  // switch has no effect here either.
  const int n = Groups(a.count);
  for (int i = 0; i < n; i += 4) _mm_store_ps(d.v + i, Estimate(_mm_load_ps(a.v + i)));
  d.count = a.count;
}
__m128 Reciprocal4(__m128 x) { return _mm_rcp_ps(x); }
__m128 Rsqrt4(__m128 x) { return _mm_rsqrt_ps(x); }

}  // namespace

uint32_t DetectProcessorFeatures() {
  // Initialised by the first call; the language makes other threads wait for it, so the detection
  // runs once.
  static const uint32_t word = [] {
    const CpuFeatures& found = DetectCpuFeatures();
    // The wide features move above the low eight bits, so that 0x8 there becomes 0x800 in the
    // word. The basic bits must keep to the low eight for the two sets to stay apart.
    return found.basic | (found.wide << 8);
  }();
  return word;
}

// Takes effect at the next rounding call; a span already being rounded finishes on the path it
// began.
void UsePlainSpanPaths(bool plain) { plainPaths = plain; }

// Compares with right and bottom themselves, although they are exclusive bounds elsewhere: for a
// rectangle from (0, 0) to (10, 5), (10, 3) is on the border and (9, 3) is not. Corners count.
bool RectOnBorder(const IntRect& r, int x, int y) {
  return ((x == r.left || x == r.right) && r.top <= y && y <= r.bottom) ||
         ((y == r.top || y == r.bottom) && r.left <= x && x <= r.right);
}

// The empty cases come first because an empty rectangle still has coordinates. Without them, {0,
// 0, 0, 0} joined with {10, 10, 20, 20} would stretch to {0, 0, 20, 20}. When both are empty, b
// keeps its values.
void UnionRectInto(const IntRect& a, IntRect& b) {
  if (RectIsEmpty(a)) return;
  if (RectIsEmpty(b)) {
    b = a;
    return;
  }
  b.left = std::min(a.left, b.left);
  b.top = std::min(a.top, b.top);
  b.right = std::max(a.right, b.right);
  b.bottom = std::max(a.bottom, b.bottom);
}

// The self-check is needed because std::copy_n does not allow the output to start inside the
// input. Elements of d beyond the last copied group keep their old values.
void SpanCopy(FloatSpan64& d, const FloatSpan64& a) {
  if (&d == &a) return;
  d.count = a.count;
  std::copy_n(a.v, Groups(a.count), d.v);
}
void SpanAssign(FloatSpan64& d, const FloatSpan64& a) { SpanCopy(d, a); }

// Reads d's count and leaves it as it is, so the caller sets the count before filling.
void SpanFill(FloatSpan64& d, float s) {
  for (int i = 0; i < Groups(d.count); ++i) d.v[i] = s;
}
// Each element is computed from its index, not by repeated addition, so rounding errors do not
// pile up along the run.
void SpanRamp(FloatSpan64& d, float s, float t) {
  for (int i = 0; i < Groups(d.count); ++i) d.v[i] = s + float(i) * t;
}
void SpanAffine(FloatSpan64& d, const FloatSpan64& a, float s, float t) {
  Each1(d, a, [=](float x) { return x * s + t; });
}
void SpanAdd(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return x + y; });
}
void SpanAddScalar(FloatSpan64& d, const FloatSpan64& a, float s) {
  Each1(d, a, [=](float x) { return x + s; });
}
void SpanSub(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return x - y; });
}
void SpanSubScalar(FloatSpan64& d, const FloatSpan64& a, float s) {
  Each1(d, a, [=](float x) { return x - s; });
}
void SpanMul(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return x * y; });
}
void SpanMulScalar(FloatSpan64& d, const FloatSpan64& a, float s) {
  Each1(d, a, [=](float x) { return x * s; });
}
void SpanDiv(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return x / y; });
}
void SpanDivScalar(FloatSpan64& d, const FloatSpan64& a, float s) {
  Each1(d, a, [=](float x) { return x / s; });
}
// Rounds twice, once for 1/s and once for the product, so the last bits can differ from
// SpanDivScalar.
void SpanMulReciprocal(FloatSpan64& d, const FloatSpan64& a, float s) { SpanMulScalar(d, a, 1 / s); }
// The in-place forms pass a as both destination and source, which the templates allow.
void SpanAddIn(FloatSpan64& a, const FloatSpan64& b) { SpanAdd(a, a, b); }
void SpanAddScalarIn(FloatSpan64& a, float s) { SpanAddScalar(a, a, s); }
void SpanSubIn(FloatSpan64& a, const FloatSpan64& b) { SpanSub(a, a, b); }
void SpanSubScalarIn(FloatSpan64& a, float s) { SpanSubScalar(a, a, s); }
void SpanMulIn(FloatSpan64& a, const FloatSpan64& b) { SpanMul(a, a, b); }
void SpanMulScalarIn(FloatSpan64& a, float s) { SpanMulScalar(a, a, s); }
void SpanDivIn(FloatSpan64& a, const FloatSpan64& b) { SpanDiv(a, a, b); }
void SpanMulReciprocalIn(FloatSpan64& a, float s) { SpanMulReciprocal(a, a, s); }
void SpanMul3(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c) {
  Each3(d, a, b, c, [](float x, float y, float z) { return x * y * z; });
}
void SpanMulMulScalar(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float s) {
  Each2(d, a, b, [=](float x, float y) { return x * y * s; });
}
void SpanMulAdd(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c) {
  Each3(d, a, b, c, [](float x, float y, float z) { return x * y + z; });
}
void SpanMulAddScalar(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float s) {
  Each2(d, a, b, [=](float x, float y) { return x * y + s; });
}
void SpanMulSub(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c) {
  Each3(d, a, b, c, [](float x, float y, float z) { return x * y - z; });
}
void SpanScaleAdd(FloatSpan64& d, const FloatSpan64& a, float s, const FloatSpan64& b) {
  Each2(d, a, b, [=](float x, float y) { return x * s + y; });
}
void SpanScaleSub(FloatSpan64& d, const FloatSpan64& a, float s, const FloatSpan64& b) {
  Each2(d, a, b, [=](float x, float y) { return x * s - y; });
}
void SpanBlend(FloatSpan64& d, const FloatSpan64& a, float s, const FloatSpan64& b, float t) {
  Each2(d, a, b, [=](float x, float y) { return x * s + y * t; });
}
void SpanLerp(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, const FloatSpan64& c) {
  Each3(d, a, b, c, [](float x, float y, float z) { return x + (y - x) * z; });
}
void SpanSumSquares(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return x * x + y * y; });
}
// Squares directly, so 3 and 4 give 5, but an element beyond about 1.8e19 overflows to infinity.
void SpanHypot(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return std::sqrt(x * x + y * y); });
}
void SpanSqrt(FloatSpan64& d, const FloatSpan64& a) {
  Each1(d, a, [](float x) { return std::sqrt(x); });
}
void SpanReciprocal(FloatSpan64& d, const FloatSpan64& a) {
  Each1(d, a, [](float x) { return 1 / x; });
}
void SpanFastReciprocal(FloatSpan64& d, const FloatSpan64& a) { Estimate4<Reciprocal4>(d, a); }
void SpanFastRsqrt(FloatSpan64& d, const FloatSpan64& a) { Estimate4<Rsqrt4>(d, a); }
// std::min returns its first argument when the comparison fails, so a NaN in a passes through and
// a NaN in b gives a's element. SpanMax does the same.
void SpanMin(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return std::min(x, y); });
}
void SpanMinScalar(FloatSpan64& d, const FloatSpan64& a, float s) {
  Each1(d, a, [=](float x) { return std::min(x, s); });
}
void SpanMax(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return std::max(x, y); });
}
void SpanMaxScalar(FloatSpan64& d, const FloatSpan64& a, float s) {
  Each1(d, a, [=](float x) { return std::max(x, s); });
}
// A zero divisor is replaced by 1, so the quotient is the dividend: 6 / 2 gives 3 and 6 / 0 gives
// 6. Negative zero compares equal to zero and is caught too.
void SpanSafeDiv(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  Each2(d, a, b, [](float x, float y) { return x / (y + (y == 0 ? 1.0f : 0.0f)); });
}
void SpanSafeReciprocal(FloatSpan64& d, const FloatSpan64& a) {
  Each1(d, a, [](float x) { return 1 / (x + (x == 0 ? 1.0f : 0.0f)); });
}
// The order of the arguments matters: with lo first in std::max, a NaN fails the comparison and
// comes out as lo. Swapping them would let it through. The other clamps keep the same order.
void SpanClamp(FloatSpan64& d, const FloatSpan64& a, float lo, float hi) {
  Each1(d, a, [=](float x) { return std::min(hi, std::max(lo, x)); });
}
void SpanOffsetClamp(FloatSpan64& d, const FloatSpan64& a, float s, float lo, float hi) {
  Each1(d, a, [=](float x) { return std::min(hi, std::max(lo, x + s)); });
}
// Written out by hand because it yields two spans. The shifted value is held in x before either is
// written, so d may be a; d and m must be different spans. For a = -2, s = 1, lo = 0 and hi = 5, x
// is -1, the mask 0 and d 0.
void SpanOffsetClampMask(FloatSpan64& d, FloatSpan64& m, const FloatSpan64& a, float s, float lo, float hi) {
  const int n = a.count;
  for (int i = 0; i < Groups(n); ++i) {
    const float x = a.v[i] + s;
    m.v[i] = lo <= x && x <= hi ? 1.0f : 0.0f;
    d.v[i] = std::min(hi, std::max(lo, x));
  }
  d.count = m.count = n;
}
void SpanScaleClamp(FloatSpan64& d, const FloatSpan64& a, float s, float hi) {
  Each1(d, a, [=](float x) { return std::min(hi, std::max(0.0f, x * s)); });
}
void SpanMulClamp(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float lo, float hi) {
  Each2(d, a, b, [=](float x, float y) { return std::min(hi, std::max(lo, x * y)); });
}
// Both ends count as inside, and a NaN gives 0 because its comparisons fail.
void SpanInRangeMask(FloatSpan64& d, const FloatSpan64& a, float lo, float hi) {
  Each1(d, a, [=](float x) { return lo <= x && x <= hi ? 1.0f : 0.0f; });
}
// Leaving out hi lets neighbouring ranges share a bound without overlap: 8 belongs to [8, 16) and
// not to [0, 8).
void SpanHalfOpenMask(FloatSpan64& d, const FloatSpan64& a, float lo, float hi) {
  Each1(d, a, [=](float x) { return lo <= x && x < hi ? 1.0f : 0.0f; });
}

void SpanRound(FloatSpan64& d, const FloatSpan64& a) {
  // The instruction carries its own rounding mode, while the plain path follows the thread's
  // current one; they agree as long as that is the default, under which 2.5 gives 2 and 3.5 gives
  // 4.
  if (UseSse41()) return RoundSse41<_MM_FROUND_TO_NEAREST_INT>(d, a);
  Each1(d, a, PlainRound);
}
void SpanFloor(FloatSpan64& d, const FloatSpan64& a) {
  // The two paths agree for values that fit in 32 bits, since the plain one converts through
  // int32_t.
  if (UseSse41()) return RoundSse41<_MM_FROUND_TO_NEG_INF>(d, a);
  Each1(d, a, PlainFloor);
}
void SpanCeil(FloatSpan64& d, const FloatSpan64& a) {
  if (UseSse41()) return RoundSse41<_MM_FROUND_TO_POS_INF>(d, a);
  Each1(d, a, PlainCeil);
}
void SpanTrunc(FloatSpan64& d, const FloatSpan64& a) {
  if (UseSse41()) return RoundSse41<_MM_FROUND_TO_ZERO>(d, a);
  Each1(d, a, PlainTrunc);
}
// The product is finished before the rounding starts, so d may be a or b.
void SpanMulRound(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b) {
  SpanMul(d, a, b);
  SpanRound(d, d);
}
// Clamping comes after rounding, so a fractional bound is returned as given: 4.5 rounds to 4, and
// with hi = 2.5 the result is 2.5.
void SpanMulRoundClamp(FloatSpan64& d, const FloatSpan64& a, const FloatSpan64& b, float lo, float hi) {
  SpanMulRound(d, a, b);
  SpanClamp(d, d, lo, hi);
}
// The floor goes to a local span first, and whole is written last, so either output may be a. For
// -1.25 the floor is -2 and the fraction 0.75. A tiny negative input such as -1e-9 gives a
// fraction of 1, because the difference rounds up.
void SpanFloorFrac(FloatSpan64& whole, FloatSpan64& fraction, const FloatSpan64& a) {
  FloatSpan64 floored;
  SpanFloor(floored, a);
  Each2(fraction, a, floored, [](float x, float f) { return x - f; });
  SpanCopy(whole, floored);
}
// For a = 2.75, s = -1 and t = 64 the floor is 2, the scaled fraction 48, the phase 48 and the
// cell 1. The source is read for the last time before phase and cell are written, so either may be
// a.
void SpanCellPhase(FloatSpan64& cell, FloatSpan64& phase, const FloatSpan64& a, float s, float t) {
  FloatSpan64 floored, scaled;
  SpanFloor(floored, a);
  Each2(scaled, a, floored, [=](float x, float f) { return (x - f) * t; });
  SpanFloor(phase, scaled);
  Each1(cell, floored, [=](float f) { return f + s; });
}
// Stops at the count itself, unlike the arithmetic: the elements beyond it may hold indices
// outside the table. Those within the count must be valid indices after truncation.
void SpanGather(FloatSpan64& d, const float* table, const FloatSpan64& index) {
  const int n = index.count;
  for (int i = 0; i < n; ++i) d.v[i] = table[int32_t(index.v[i])];
  d.count = n;
}
// Writes just count offsets, taking the count from x. With strides 16 and 1600, (3.9, 2.2) gives
// 48 + 3200 = 3248.
void SpanPairOffsetsTrunc(int32_t* offsets, const SpanPair& positions, int xStride, int yStride) {
  const int n = SpanPairCount(positions);
  for (int i = 0; i < n; ++i)
    offsets[i] = xStride * int32_t(*SpanElement(positions.x, i)) + yStride * int32_t(*SpanElement(positions.y, i));
}
// Rounds into local spans, leaving the positions unchanged. With strides 16 and 1600, (3.9, 2.2)
// gives 64 + 3200 = 3264, one pixel to the right of the truncated result.
void SpanPairOffsetsRound(int32_t* offsets, const SpanPair& positions, int xStride, int yStride) {
  FloatSpan64 x, y;
  SpanRound(x, positions.x);
  SpanRound(y, positions.y);
  const int n = SpanPairCount(positions);
  for (int i = 0; i < n; ++i) offsets[i] = xStride * int32_t(x.v[i]) + yStride * int32_t(y.v[i]);
}

// These forward to the forms above and so keep their rules on counts and shared spans. A
// destination passed by address must not be null.
void SpanAdd(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d) { SpanAdd(*d, a, b); }
void SpanAddScalar(const FloatSpan64& a, float s, FloatSpan64& d) { SpanAddScalar(d, a, s); }
void SpanSub(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d) { SpanSub(*d, a, b); }
void SpanSubScalar(const FloatSpan64& a, float s, FloatSpan64& d) { SpanSubScalar(d, a, s); }
void SpanMul(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d) { SpanMul(*d, a, b); }
void SpanMulScalar(const FloatSpan64& a, float s, FloatSpan64& d) { SpanMulScalar(d, a, s); }
void SpanDiv(const FloatSpan64& a, const FloatSpan64& b, FloatSpan64* d) { SpanDiv(*d, a, b); }
void SpanScaleAdd(const FloatSpan64& a, float s, const FloatSpan64& b, FloatSpan64& d) { SpanScaleAdd(d, a, s, b); }
void SpanAffine(const FloatSpan64& a, float s, float t, FloatSpan64& d) { SpanAffine(d, a, s, t); }
void SpanScaleSub(const FloatSpan64& a, float s, const FloatSpan64& b, FloatSpan64& d) { SpanScaleSub(d, a, s, b); }

}  // namespace fx
