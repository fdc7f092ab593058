#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "programs/effects/float_span.h"
#include "programs/effects/span_sampler.h"

using namespace fx;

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
    EXPECT_TRUE(std::signbit(d[2]));
    SpanFloorFrac(whole, fraction, a);
    EXPECT_EQ(whole[4], -2);
    EXPECT_FLOAT_EQ(fraction[4], 0.8f);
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
  SpanSafeDiv(d, a, b);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 5);
  EXPECT_EQ(d[2], 0);
  SpanSafeReciprocal(d, b);
  EXPECT_EQ(d[1], 1);
  a.count = 1;
  SpanSafeDiv(d, a, b);
  EXPECT_EQ(d.count, 1);
}

TEST(IntRect, UnionAndBorder) {
  IntRect b{5, 5, 10, 10};
  UnionRectInto({0, 7, 6, 20}, b);
  EXPECT_EQ(b, (IntRect{0, 5, 10, 20}));
  IntRect empty;
  UnionRectInto(b, empty);
  EXPECT_EQ(empty, b);
  UnionRectInto(IntRect{3, 3, 3, 9}, b);
  EXPECT_EQ(b, (IntRect{0, 5, 10, 20}));
  EXPECT_TRUE(RectOnBorder(b, 0, 12));
  EXPECT_FALSE(RectOnBorder(b, 4, 12));
}

namespace {

struct Image {
  int width, height;
  std::vector<float> argb;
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
  EXPECT_EQ(Sample(SampleNearest, s, -1.6f, 2).second, 0);
  EXPECT_EQ(Sample(SampleBilinear, s, -0.2f, 2).second, 0);  // floor -1 is outside
  EXPECT_EQ(Sample(SampleBilinear, s, 9.5f, 2), std::pair(9.0f, 1.0f));
  EXPECT_FLOAT_EQ(Sample(SampleBilinear, s, 3.25f, 2).first, 3.25f);
  for (const KernelKind kind : {KernelKind::Lanczos2, KernelKind::Lanczos3}) {
    UseKernel(s, kind);
    EXPECT_FLOAT_EQ(Sample(SampleKernel, s, 4, 3).first, 4);
    EXPECT_FLOAT_EQ(Sample(SampleKernel, s, -1, 3).first, 0);  // only the inside taps, renormalised
    EXPECT_EQ(Sample(SampleKernel, s, -9, 3).second, 0);       // no tap inside: transparent black
  }
  UseKernel(s, KernelKind::Mitchell);  // 8/9 of the centre and 1/18 of each neighbour: a ramp stays exact
  EXPECT_NEAR(Sample(SampleKernel, s, 4, 3).first, 4, 1e-5);
}
