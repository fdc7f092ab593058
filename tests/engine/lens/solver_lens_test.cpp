#include "engine/lens/solver_lens.h"

#include <gtest/gtest.h>

namespace {

constexpr double kAspect = 1.78, kFocal = 1.6;
constexpr MvPoint kPoints[] = {{0, 0}, {0.7, -0.4}, {-0.3, 0.8}, {-0.6, -0.65}};

LensParams Bent(int type) {
  LensParams lens = DefaultLensParams(type);
  lens.squeeze = 1.3;
  for (int i = 0; i < LensParamCount(type); ++i) lens.advParams[i] += 0.03 * std::sin(1 + 2.3 * i);
  return lens;
}

void ExpectRoundTrips(const LensParams& params) {
  const SolverLens lens(params, kAspect);
  for (const MvPoint& q : kPoints) {
    bool there, back;
    const MvPoint p = lens.Distort(q, kFocal, &there);
    EXPECT_LT(Distance(lens.Undistort(p, kFocal, &back), q), 1e-8) << "type " << params.advLensType;
    EXPECT_TRUE(there && back);
    EXPECT_GT(Distance(p, q), 1e-4);
  }
}

TEST(SolverLens, EveryTypeUndoesItsOwnDistortion) {
  for (int type = 2; type <= kLensTypeCount; ++type) ExpectRoundTrips(Bent(type));
  ExpectRoundTrips({.quadratic = -0.05, .centerU = 0.01});
  ExpectRoundTrips({.quadratic = -0.05,
                    .cubic = 0.02,
                    .quartic = -0.004,
                    .centerV = 0.02,
                    .squashSlope = 0.8,
                    .zoomingDistortion = true});
  ExpectRoundTrips({.quadratic = 0.05, .cubic = 0.3, .quartic = 0.01, .centerU = 0.01, .eccentricity = -1.5});
}

TEST(SolverLens, DerivativesAgreeWithFiniteDifferences) {
  constexpr double kStep = 1e-6;
  for (int type = 2; type <= kLensTypeCount; ++type) {
    for (const LensParams& params : {Bent(type), DefaultLensParams(type)}) {
      for (const MvPoint& q : kPoints) {
        const auto slope = [&](const MvPoint& dq, int param) {
          const auto at = [&](double step) {
            LensParams moved = params;
            if (param >= 0) moved.advParams[param] += step;
            return SolverLens(moved, kAspect).Distort(q + dq * step, kFocal);
          };
          return (at(kStep) - at(-kStep)) / (2 * kStep);
        };
        const SolverLens lens(params, kAspect);
        LensJacobian dPoint;
        MvPoint dParams[kMaxLensParams];
        EXPECT_LT(Distance(lens.DistortPartials(q, kFocal, dPoint, dParams), lens.Distort(q, kFocal)), 1e-12);
        EXPECT_LT(Distance(dPoint.dx, slope({1, 0}, -1)) + Distance(dPoint.dy, slope({0, 1}, -1)), 1e-7) << type;
        for (int k = 0; k < LensParamCount(type); ++k) {
          EXPECT_LT(Distance(dParams[k], slope({}, k)), 1e-7) << type << " " << LensParamName(type, k);
        }
      }
    }
  }
}

TEST(SolverLens, ScalesAndCentresActAsDefined) {
  LensParams params = DefaultLensParams(kLensStdAnamorphic6);
  params.squeeze = 2;
  params.advParams[18] = 0.1;
  params.advParams[20] = 1.5;
  EXPECT_LT(Distance(SolverLens(params, kAspect).Undistort({0.5, 0.3}, kFocal), {0.6, 0.3}), 1e-12);
  params = DefaultLensParams(kLensRadialSquash);
  params.advParams[4] = 2;
  EXPECT_LT(Distance(SolverLens(params, kAspect).Distort({0.5, 0.3}, kFocal), {0.5, 0.15}), 1e-12);
  params = DefaultLensParams(kLensRadial4);
  params.advParams[2] = 0.1;  // V2 pushes upward, which is toward negative y
  EXPECT_LT(SolverLens(params, kAspect).Distort({0.5, 0}, kFocal).y, 0);
}

TEST(SolverLens, PointsPastTheFoldAreInvalid) {
  const auto distorts = [](const LensParams& params, double x) {
    bool valid;
    SolverLens(params, 1).Distort({x, 0}, kFocal, &valid);
    return valid;
  };
  EXPECT_TRUE(distorts({.quadratic = -0.2}, 1.29));
  EXPECT_FALSE(distorts({.quadratic = -0.2}, 1.30));
  EXPECT_NEAR(SolverLens({.quadratic = -0.2}, 1).Undistort({3, 0}, kFocal).x, std::sqrt(1 / 0.6), 1e-12);
  for (const int type : {kLensRadial4, kLensStdRadial4, kLensAnamorphic6, kLensRadialSquash}) {
    LensParams params = DefaultLensParams(type);
    params.advParams[0] = -0.5;
    EXPECT_TRUE(distorts(params, 0.5));
    EXPECT_FALSE(distorts(params, 1.3)) << type;
  }
  const SolverLens orthographic(DefaultLensParams(kLensFisheyeOrthographic), 1);
  EXPECT_GT(orthographic.UndistortBounds(kFocal, {2, 2, 3, 3}).left, 1e29);
  EXPECT_EQ(SolverLens().DistortBounds(kFocal), (MvRectD{-1, -1, 1, 1}));
}

TEST(QuarticInverter, StopsAtTheFirstFold) {
  EXPECT_EQ(CountRootsInInterval({1, 0, -3, 0, 1}, 0, 2), 2);
  EXPECT_EQ(CountRootsInInterval({1, 0, -3, 0, 1}, 0, 1), 1);
  EXPECT_LT(IsolateRoot({1, 0, -3, 0, 1}, 0, 2)->back(), 1.6);
  QuarticInverter inverter{.c = -1, .b = 0.2};
  inverter.FindLimit(2);
  inverter.BuildTable(true);
  EXPECT_NEAR(inverter.limit, 0.618, 1e-3);
  double ratio;
  EXPECT_TRUE(inverter.Invert(inverter.Value(0.4), ratio));
  EXPECT_NEAR(ratio * inverter.Value(0.4), 0.4, 1e-8);
  EXPECT_FALSE(inverter.Invert(1, ratio));
  EXPECT_EQ(ratio, inverter.edgeRatio);
}

TEST(LensTypes, TablesAreConsistent) {
  for (int type = 1; type <= kLensTypeCount; ++type) EXPECT_EQ(LensTypeAtPosition(LensTypePosition(type)), type);
  EXPECT_STREQ(LensParamName(4, 6), "V Center");
  EXPECT_EQ(LensParamName(4, 7), nullptr);
  EXPECT_EQ(LensCenterParamIndex(7), 18);
  EXPECT_TRUE(IsLensPlacementParam(8, 13));
  EXPECT_EQ(LensParamRescaleFactor(6, 4, 2), 8);
}

}  // namespace
