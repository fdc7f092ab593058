#include "engine/planar/planar_image.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

double KernelSum(const std::vector<double>& k) { return k[0] + 2 * std::accumulate(k.begin() + 1, k.end(), 0.0); }

}  // namespace

TEST(PlanarKernel, WidthOneKeepsTwoTapsOfTheNormalisedGaussian) {
  // exp(0), exp(-1), exp(-4), exp(-9) normalised; the last falls under 2^-12 and the rest are scaled back to 1.
  const std::vector<double> k = MakeGaussianKernel(1.0);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_NEAR(k[0], 0.5642098577, 1e-7);
  EXPECT_NEAR(k[1], 0.2075612071, 1e-7);
  EXPECT_NEAR(k[2], 0.0103338640, 1e-7);
}

TEST(PlanarKernel, HalfWidthsAndSumsAcrossWidths) {
  struct Case {
    double width;
    size_t taps;  // centre included
  } cases[] = {{0.1, 1}, {0.2, 2}, {0.5, 2}, {1.0, 3}, {2.0, 6}, {0, 1}, {-1, 1}};
  for (const Case& c : cases) {
    const std::vector<double> k = MakeGaussianKernel(c.width);
    EXPECT_EQ(k.size(), c.taps) << c.width;
    EXPECT_NEAR(KernelSum(k), 1.0, 1e-6) << c.width;
    for (size_t i = 1; i < k.size(); ++i) EXPECT_LT(k[i], k[i - 1]) << c.width;
  }
}

TEST(PlanarKernel, BlurKeepsAConstantImageConstant) {
  PlanarImage image(9, 7, 2);
  for (float& v : image.data) v = 0.375f;
  const PlanarImage blurred = BlurPlanarImage(image, 1.7, 0.6);
  ASSERT_EQ(blurred.data.size(), image.data.size());
  for (const float v : blurred.data) EXPECT_NEAR(v, 0.375f, 1e-6);
}
