/*
 * Checks the element-wise float arithmetic, the rectangle helpers and the image sampler against
 * small results worked by hand. Span builds an input from a list and ExpectSpan compares a
 * result's count and elements with another list. For the sampler, Ramp makes an image whose
 * colours tell their own position, and Sample reads one point of it through the filter it is
 * given. UsePlainSpanPaths sets a state that outlasts the call, so the tests that run both paths
 * set it back to false before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/image/resample_kernels.h"
#include "programs/effects/float_span.h"
#include "programs/effects/span_sampler.h"

using namespace fx;

// The eight values mix exact halves, negatives, a whole number and one just below 1, the places
// where rounding, flooring and truncating differ.
TEST(FloatSpan, RoundsHalfwaysToEvenOnBothPaths) {
  for (const bool plain : {false, true}) {
    UsePlainSpanPaths(plain);
    FloatSpan64 a, d, whole, fraction, cell, phase;
    a.count = 8;
    const float values[8] = {2.5f, -2.5f, -0.5f, 1.49f, -1.2f, 3.0f, 0.999f, -7.75f};
    std::memcpy(a.v, values, sizeof values);
    SpanRound(d, a);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(d[1], -2);
    EXPECT_EQ(d[2], 0);
    // Negative zero compares equal to 0, so only the sign bit shows that -0.5 kept its sign.
    EXPECT_TRUE(std::signbit(d[2]));
    // The fraction is measured up from the floor and so is not negative: -1.2 gives -2 and 0.8.
    SpanFloorFrac(whole, fraction, a);
    EXPECT_EQ(whole[4], -2);
    EXPECT_FLOAT_EQ(fraction[4], 0.8f);
    // The cell is the floor plus the offset -1, so 3.0 gives 2. The phase is the fraction times
    // 64, cut down rather than rounded: 0.999 gives 63.9 and so 63, which keeps it below 64, and
    // -7.75 has the fraction 0.25 and gives 16.
    SpanCellPhase(cell, phase, a, -1, 64);
    EXPECT_EQ(cell[5], 2);
    EXPECT_EQ(phase[5], 0);
    EXPECT_EQ(phase[6], 63);
    EXPECT_EQ(phase[7], 16);
  }
  UsePlainSpanPaths(false);
}

TEST(FloatSpan, SafeDivisionNeverGivesInfinity) {
  FloatSpan64 a, b, d;
  a.count = b.count = 3;
  a[0] = 4, a[1] = 5, a[2] = 0;
  b[0] = 2, b[1] = 0, b[2] = 0;
  // A zero divisor counts as 1: 5 / 0 gives 5 and 0 / 0 gives 0, and the reciprocal of 0 below is
  // 1.
  SpanSafeDiv(d, a, b);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 5);
  EXPECT_EQ(d[2], 0);
  SpanSafeReciprocal(d, b);
  EXPECT_EQ(d[1], 1);
  // With a at one element and b still at three, the result takes the smaller count.
  a.count = 1;
  SpanSafeDiv(d, a, b);
  EXPECT_EQ(d.count, 1);
}

namespace {

// The list must fit the span's storage, as std::copy checks no bound. Elements past the list are
// not written here.
FloatSpan64 Span(std::initializer_list<float> values) {
  FloatSpan64 span;
  span.count = int(values.size());
  std::copy(values.begin(), values.end(), span.v);
  return span;
}

// The comparison is exact, so wanted values must be ones the arithmetic reaches without rounding
// error. A wrong count leaves only this helper, and the calling test goes on. By the time the
// message is built i has already moved on, hence i - 1.
void ExpectSpan(const FloatSpan64& d, std::initializer_list<float> want, const char* what) {
  ASSERT_EQ(d.count, int(want.size())) << what;
  int i = 0;
  for (const float w : want) EXPECT_EQ(d[i++], w) << what << " element " << i - 1;
}

}  // namespace

// Worked by hand over a = (6, -3, 0.5), b = (2, 4, -0.25), c = (1, -1, 2), s = 4, t = 0.5.
TEST(FloatSpan, ArithmeticTable) {
  const FloatSpan64 a = Span({6, -3, 0.5f}), b = Span({2, 4, -0.25f}), c = Span({1, -1, 2});
  FloatSpan64 d;
  SpanAdd(d, a, b), ExpectSpan(d, {8, 1, 0.25f}, "add");
  SpanAddScalar(d, a, 4), ExpectSpan(d, {10, 1, 4.5f}, "add scalar");
  SpanSub(d, a, b), ExpectSpan(d, {4, -7, 0.75f}, "sub");
  SpanSubScalar(d, a, 4), ExpectSpan(d, {2, -7, -3.5f}, "sub scalar");
  SpanMulScalar(d, a, 4), ExpectSpan(d, {24, -12, 2}, "mul scalar");
  SpanDiv(d, a, b), ExpectSpan(d, {3, -0.75f, -2}, "div");
  SpanDivScalar(d, a, 4), ExpectSpan(d, {1.5f, -0.75f, 0.125f}, "div scalar");
  SpanMulReciprocal(d, a, 4), ExpectSpan(d, {1.5f, -0.75f, 0.125f}, "mul reciprocal");
  // The product comes first, then c is taken off: 6 * 2 - 1 = 11. The scale forms work alike with
  // the scalar as factor: 6 * 4 - 2 = 22.
  SpanMulSub(d, a, b, c), ExpectSpan(d, {11, -11, -2.125f}, "mul sub");
  SpanScaleSub(d, a, 4, b), ExpectSpan(d, {22, -16, 2.25f}, "scale sub");
  SpanReciprocal(d, b), ExpectSpan(d, {0.5f, 0.25f, -4}, "reciprocal");
  SpanSqrt(d, Span({9, 0.25f, 0})), ExpectSpan(d, {3, 0.5f, 0}, "sqrt");
  // NaN is unequal even to itself, so ExpectSpan can't check this one.
  SpanSqrt(d, Span({-4}));
  EXPECT_TRUE(std::isnan(d[0]));
  SpanMin(d, a, b), ExpectSpan(d, {2, -3, -0.25f}, "min");
  SpanMinScalar(d, a, 0.5f), ExpectSpan(d, {0.5f, -3, 0.5f}, "min scalar");
  SpanMax(d, a, b), ExpectSpan(d, {6, 4, 0.5f}, "max");
  SpanMaxScalar(d, a, 0), ExpectSpan(d, {6, 0, 0.5f}, "max scalar");
  // The two masks differ only at the upper bound: the element 1 gives 0 here and 1 in the closed
  // form.
  SpanHalfOpenMask(d, Span({-1, 0, 0.5f, 1, 2}), 0, 1), ExpectSpan(d, {0, 1, 1, 0, 0}, "half-open mask");
  SpanInRangeMask(d, Span({-1, 0, 0.5f, 1, 2}), 0, 1), ExpectSpan(d, {0, 1, 1, 1, 0}, "closed mask");

  // The destination-last forms compute the same.
  SpanAdd(a, b, &d), ExpectSpan(d, {8, 1, 0.25f}, "add, destination last");
  SpanAddScalar(a, 4, d), ExpectSpan(d, {10, 1, 4.5f}, "add scalar, destination last");
  SpanSub(a, b, &d), ExpectSpan(d, {4, -7, 0.75f}, "sub, destination last");
  SpanSubScalar(a, 4, d), ExpectSpan(d, {2, -7, -3.5f}, "sub scalar, destination last");
  SpanMul(a, b, &d), ExpectSpan(d, {12, -12, -0.125f}, "mul, destination last");
  SpanMulScalar(a, 4, d), ExpectSpan(d, {24, -12, 2}, "mul scalar, destination last");
  SpanDiv(a, b, &d), ExpectSpan(d, {3, -0.75f, -2}, "div, destination last");
  SpanScaleAdd(a, 4, b, d), ExpectSpan(d, {26, -8, 1.75f}, "scale add, destination last");
  // Scales, then adds the constant: 6 * 4 + 0.5 = 24.5.
  SpanAffine(a, 4, 0.5f, d), ExpectSpan(d, {24.5f, -11.5f, 2.5f}, "affine, destination last");
  SpanScaleSub(a, 4, b, d), ExpectSpan(d, {22, -16, 2.25f}, "scale sub, destination last");
}

// Two sources give the smaller count, one source and scalars its own, in place the smaller of a's and b's.
TEST(FloatSpan, CountsAndInPlaceForms) {
  const FloatSpan64 b = Span({2, 4});
  FloatSpan64 a = Span({6, -3, 0.5f}), d;
  SpanAdd(d, a, b);
  EXPECT_EQ(d.count, 2);
  SpanAddScalar(d, b, 1);
  EXPECT_EQ(d.count, 2);
  // Adding the two-element b cuts a itself to two elements, so a is built anew before the next
  // steps.
  SpanAddIn(a, b), ExpectSpan(a, {8, 1}, "add in");
  a = Span({6, -3, 0.5f});
  // From here each step works on the result of the one before, so their order matters. The first
  // element runs 6, 7, 5, 4, 2 and, divided by 0.5, 4.
  SpanAddScalarIn(a, 1), ExpectSpan(a, {7, -2, 1.5f}, "add scalar in");
  SpanSubIn(a, b), ExpectSpan(a, {5, -6}, "sub in");
  SpanSubScalarIn(a, 1), ExpectSpan(a, {4, -7}, "sub scalar in");
  SpanDivIn(a, b), ExpectSpan(a, {2, -1.75f}, "div in");
  SpanMulReciprocalIn(a, 0.5f), ExpectSpan(a, {4, -3.5f}, "mul reciprocal in");
}

TEST(FloatSpan, InitialisingAndCopying) {
  SpanTriple t;
  SetSpanTripleCount(t, 5);
  // Initialising sets each count to the full 64, whatever was set before: 5 here, and 6 for the
  // pair below.
  InitSpanTriple(t);
  EXPECT_EQ(SpanCount(t.x) + SpanCount(t.y) + SpanCount(t.w), 3 * 64) << "every member whole";
  SpanPair p;
  // 70 elements leave 6 after a full set of 64.
  SetSpanPairCount(p, SpanSetCount(70, 64));
  EXPECT_EQ(SpanPairCount(p), 6);
  InitSpanPair(p);
  EXPECT_EQ(SpanCount(p.x) + SpanCount(p.y), 128);
  *SpanElement(p.x, 9) = 2.5f;
  EXPECT_EQ(p.x[9], 2.5f);
  EXPECT_EQ(SpanElement(p.y, 3), &p.y[0] + 3);

  // Three elements copy as a group of eight: the ninth keeps what d held.
  FloatSpan64 a = Span({1, 2, 3}), d;
  for (int i = 0; i < 16; ++i) d[i] = -1;
  // Both elements lie past a's count of 3. Index 7 is still in the first group of eight and gets
  // copied, index 8 is not.
  a[7] = 8, a[8] = 9;
  SpanCopy(d, a);
  EXPECT_EQ(SpanCount(d), 3);
  ExpectSpan(d, {1, 2, 3}, "copy");
  EXPECT_EQ(d[7], 8);
  EXPECT_EQ(d[8], -1);
  FloatSpan64 e = Span({4, 5, 6, 7, 8, 9, 10, 11, 12});
  SpanAssign(e, a);
  ExpectSpan(e, {1, 2, 3}, "assign");
  SpanCopy(e, e);
  ExpectSpan(e, {1, 2, 3}, "copy onto itself");
}

TEST(FloatSpan, CeilingAndRoundedOffsetsOnBothPaths) {
  for (const bool plain : {false, true}) {
    UsePlainSpanPaths(plain);
    FloatSpan64 d;
    // Seven elements don't fill a group of eight. The ceiling of -0.5 may be -0, which compares
    // equal to 0.
    SpanCeil(d, Span({1.2f, -1.2f, 3, -0.5f, 0, 7.999f, -7}));
    ExpectSpan(d, {2, -1, 3, 0, 0, 8, -7}, plain ? "ceil, plain" : "ceil");
    SpanPair at;
    at.x = Span({2.5f, 3.5f, -0.5f, 1.4f});
    at.y = Span({0.5f, 1.5f, 2.6f, -1.5f});
    int32_t offsets[4];
    // Each offset is the rounded x times 4 plus the rounded y times 100: 4 * 4 + 2 * 100 = 216.
    // Points before the origin give negative offsets, as 1 * 4 - 2 * 100 = -196.
    SpanPairOffsetsRound(offsets, at, 4, 100);
    // x rounds to 2, 4, -0, 1 and y to 0, 2, 3, -2 (halves to even).
    EXPECT_EQ(offsets[0], 8);
    EXPECT_EQ(offsets[1], 216);
    EXPECT_EQ(offsets[2], 300);
    EXPECT_EQ(offsets[3], -196);
  }
  UsePlainSpanPaths(false);
}

// The estimates agree with the exact values to about 12 bits (relative error well under 2^-11).
TEST(FloatSpan, FastEstimatesHoldTwelveBits) {
  const FloatSpan64 a = Span({1, 4, 0.01f, 1e6f, 3, 0.5f});
  FloatSpan64 reciprocal, rsqrt;
  SpanFastReciprocal(reciprocal, a);
  SpanFastRsqrt(rsqrt, a);
  ASSERT_EQ(reciprocal.count, 6);
  ASSERT_EQ(rsqrt.count, 6);
  for (int i = 0; i < a.count; ++i) {
    // The inputs are all positive, so the exact values can serve as the scale of the tolerance
    // below.
    const double exact = 1.0 / a[i], exactRoot = 1.0 / std::sqrt(double(a[i]));
    EXPECT_NEAR(reciprocal[i], exact, exact / 2048) << a[i];
    EXPECT_NEAR(rsqrt[i], exactRoot, exactRoot / 2048) << a[i];
  }
}

TEST(IntRect, UnionAndBorder) {
  IntRect b{5, 5, 10, 10};
  UnionRectInto({0, 7, 6, 20}, b);
  EXPECT_EQ(b, (IntRect{0, 5, 10, 20}));
  // An empty destination takes the source over whole.
  IntRect empty;
  UnionRectInto(b, empty);
  EXPECT_EQ(empty, b);
  // This one has no width and must leave b alone; taken as a real rectangle it would pull the top
  // from 5 to 3.
  UnionRectInto(IntRect{3, 3, 3, 9}, b);
  EXPECT_EQ(b, (IntRect{0, 5, 10, 20}));
  // b's left edge is at 0. None of its edges is at 4 or 12, and reaching beyond those limits
  // doesn't count.
  EXPECT_TRUE(RectOnBorder(b, 0, 12));
  EXPECT_FALSE(RectOnBorder(b, 4, 12));
}

namespace {

struct Image {
  int width, height;
  std::vector<float> argb;
  // The sampler points into argb without owning it, so the image must outlive it and argb must not
  // be resized meanwhile. A pixel is four floats, 16 bytes, and rows follow each other without
  // padding.
  SpanSampler Sampler() const {
    SpanSampler s;
    s.pixels = reinterpret_cast<const uint8_t*>(argb.data());
    s.rowBytes = width * 16;
    s.pixelBytes = 16;
    s.bitDepth = 32;
    s.width = width;
    s.height = height;
    s.colourMax = 1e10f;
    s.alphaMax = 1;
    return s;
  }
};

// Alpha is 1 everywhere, red is x, green y and blue their sum, so a sampled red value reads back
// the x it came from.
Image Ramp(int width, int height) {
  Image image{width, height, std::vector<float>(size_t(width) * size_t(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float* p = &image.argb[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = 1, p[1] = float(x), p[2] = float(y), p[3] = float(x + y);
    }
  return image;
}

/// Red and alpha of single samples.
std::pair<float, float> Sample(void (*sample)(const SpanSampler&, const SpanPair&, void*), const SpanSampler& s,
                               float x, float y) {
  // One point only, as out has room for a single pixel of four floats, alpha first.
  SpanPair at;
  SetSpanPairCount(at, 1);
  at.x[0] = x, at.y[0] = y;
  float out[4];
  sample(s, at, out);
  return {out[1], out[0]};
}

}  // namespace

// The edge rules of each filter, and kernels that reproduce a pixel centre.
TEST(SpanSampler, EdgesAndCentres) {
  const Image image = Ramp(10, 6);
  SpanSampler s = image.Sampler();
  EXPECT_EQ(Sample(SampleNearest, s, -0.5f, 2), std::pair(0.0f, 1.0f));  // rounds to -0: in range
  // Rounds to -2, outside the image, so alpha is 0.
  EXPECT_EQ(Sample(SampleNearest, s, -1.6f, 2).second, 0);
  EXPECT_EQ(Sample(SampleBilinear, s, -0.2f, 2).second, 0);  // floor -1 is outside
  // The floor, 9, is the last column and its right neighbour is outside, yet the edge pixel comes
  // back undimmed with full alpha.
  EXPECT_EQ(Sample(SampleBilinear, s, 9.5f, 2), std::pair(9.0f, 1.0f));
  EXPECT_FLOAT_EQ(Sample(SampleBilinear, s, 3.25f, 2).first, 3.25f);
  for (const KernelKind kind : {KernelKind::Lanczos2, KernelKind::Lanczos3}) {
    // The kernel has to be set before SampleKernel is called.
    UseKernel(s, kind);
    EXPECT_FLOAT_EQ(Sample(SampleKernel, s, 4, 3).first, 4);
    EXPECT_FLOAT_EQ(Sample(SampleKernel, s, -1, 3).first, 0);  // only the inside taps, renormalised
    EXPECT_EQ(Sample(SampleKernel, s, -9, 3).second, 0);       // no tap inside: transparent black
  }
  // Every filter samples through the weights its table holds, the bicubic ones in their process-wide storage.
  for (const auto& [kind, kernel] : {std::pair(KernelKind::Lanczos2, ResampleKernel::Lanczos2),
                                     std::pair(KernelKind::Lanczos3, ResampleKernel::Lanczos3),
                                     std::pair(KernelKind::Mitchell, ResampleKernel::Mitchell)}) {
    UseKernel(s, kind);
    EXPECT_EQ(s.kernel, GetResampleTable(kernel).Weights(0, 0));
    EXPECT_EQ(KernelTable(kind), s.kernel);
  }
  EXPECT_EQ(KernelTable(KernelKind::Mitchell), SampleWeightsFloat);
  UseKernel(s, KernelKind::Mitchell);  // 8/9 of the centre and 1/18 of each neighbour: a ramp stays exact
  // Along x this is 4 * 8/9 + (3 + 5) / 18 = 4.
  EXPECT_NEAR(Sample(SampleKernel, s, 4, 3).first, 4, 1e-5);
}
