#include "engine/planar/brent_minimize.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(BrentMinimizeTest, NotANumberEverywhereStillEndsAndAnEmptyFunctionThrows) {
  int calls = 0;
  const float x = BrentMinimize(
      [&](float) {
        ++calls;
        return NAN;
      },
      0.1f, 100.0f);
  EXPECT_LE(calls, 101);
  EXPECT_TRUE(std::isfinite(x));
  EXPECT_THROW(BrentMinimize({}, 0, 1), std::bad_function_call);
}
