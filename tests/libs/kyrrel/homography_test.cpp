/*
 * Fits a 3x3 homography to point pairs: each pair is folded into a symmetric system and raises a
 * running equation count, and the solve takes both. The count starts at zero with each new system.
 * Exact pairs must give back the known matrix, and too low a count must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kyrrel/camera/homog33_fit.h"
#include "libs/kyrrel/trace_capture.h"

TEST(KyrHomography, RecoversARandomHomographyFromFourExactCorners) {
  std::mt19937 random(21);
  std::uniform_real_distribution<double> entry(-0.3, 0.3), corner(-1, 1);
  for (int trial = 0; trial < 50; ++trial) {
    // The first two entries of the last row stay within 0.1 and the points within 1.2, so the
    // mapped third coordinate is at least 1 - 2 * 0.12 = 0.76, clear of zero.
    Kyr_Matrix33 truth{1 + entry(random), entry(random),     entry(random),
                       entry(random),     1 + entry(random), entry(random),
                       entry(random) / 3, entry(random) / 3, 1};
    Kyr_SymEigen* system = kyr_symeigen_form_data(nullptr, 9, nullptr, 0);
    int equations = 0;
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (auto& c : corners) {
      Kyr_Vector3 X{c[0] + 0.2 * corner(random), c[1] + 0.2 * corner(random), 1};
      Kyr_Vector3 x = kyr_mat33_multv3_s(truth, X);
      // The scale of either point does not matter.
      x = {x.x * 3, x.y * 3, x.z * 3};
      ASSERT_TRUE(kyr_homog33_increment_p(system, &X, &x, 1.0, &equations));
    }
    EXPECT_EQ(equations, 8);
    Kyr_Matrix33 h;
    ASSERT_TRUE(kyr_homog33_solve(system, equations, &h));
    EXPECT_NEAR(kyr_mat33_Fnorm_s(h), 1, 1e-12);
    const double* got = &h.xx;
    const double* want = &truth.xx;
    // The solution has norm 1, so dividing by zz brings it to the scale of truth, whose zz is 1.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i] / h.zz, want[i], 1e-9) << trial << " " << i;
    kyr_symeigen_free(system);
  }
}

TEST(KyrHomography, RefusesFewerThanEightEquations) {
  KyrTraceCapture trace;
  Kyr_SymEigen* system = kyr_symeigen_form_data(nullptr, 9, nullptr, 0);
  Kyr_Vector3 p{1, 2, 1};
  int equations = 0;
  for (int i = 0; i < 3; ++i) kyr_homog33_increment_p(system, &p, &p, 1.0, &equations);
  Kyr_Matrix33 h{};
  EXPECT_FALSE(kyr_homog33_solve(system, equations, &h));
  EXPECT_EQ(trace.last().message, "not enough equations");
  // Seven, passed by hand, is the count just under the eight that four pairs give.
  EXPECT_FALSE(kyr_homog33_solve(system, 7, &h));
  EXPECT_EQ(h.xx, 0);
  kyr_symeigen_free(system);
}
