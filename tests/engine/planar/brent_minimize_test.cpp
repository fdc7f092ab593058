#include "engine/planar/brent_minimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(BrentMinimizeTest, FindsMinimaInsideAndAtTheEnds) {
  EXPECT_NEAR(BrentMinimize([](float x) { return (x - 3) * (x - 3); }, 0.1f, 100.0f), 3.0f, 1e-5f);
  EXPECT_NEAR(BrentMinimize([](float x) { return (x - 42) * (x - 42); }, 0.1f, 100.0f), 42.0f, 1e-4f);
  EXPECT_FLOAT_EQ(BrentMinimize([](float x) { return -x; }, 0.1f, 100.0f), 100.0f);
  EXPECT_NEAR(BrentMinimize([](float x) { return x; }, 0.1f, 100.0f), 0.1f, 1e-5f);
}

TEST(BrentMinimizeTest, APointIntervalAsksOnce) {
  int calls = 0;
  EXPECT_EQ(BrentMinimize(
                [&](float x) {
                  ++calls;
                  return x;
                },
                5.0f, 5.0f),
            5.0f);
  EXPECT_EQ(calls, 1);
}

// With NaN from f no comparison holds, so no parabola is taken and no probe is ever better than b: each golden step
// moves lo to b - K (b - lo), and the probes are 100 - 99.9 K^k, worked by hand with K = 0.381966. The gap 99.9 K^k
// first falls under tol2 = 2e-4 at k = 14, so the 15th iteration's test returns b after 15 calls, with no message.
TEST(BrentMinimizeTest, NotANumberEverywhereTakesOnlyGoldenStepsAndAnEmptyFunctionThrows) {
  std::vector<float> probes;
  testing::internal::CaptureStdout();
  const float x = BrentMinimize(
      [&](float u) {
        probes.push_back(u);
        return NAN;
      },
      0.1f, 100.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(x, 100.0f);
  ASSERT_EQ(probes.size(), 15u);
  EXPECT_EQ(probes[0], 100.0f);
  for (size_t k = 1; k < probes.size(); ++k)
    EXPECT_NEAR(probes[k], 100 - 99.9 * std::pow(0.381966, double(k)), 2e-5) << "probe " << k;
  EXPECT_THROW(BrentMinimize({}, 0, 1), std::bad_function_call);
}
