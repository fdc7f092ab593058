#include "engine/lens/solver_lens.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "support/numeric/derivative_checker.h"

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

// The solved types give their derivatives at the point the distortion itself reaches, also where its iteration needs
// many steps: a point three lens-frame units out is more than a dozen of the longest steps away from its start.
TEST(SolverLens, PartialsOfTheSolvedTypesStandAtTheDistortedPointFarOut) {
  const double diagonal = std::sqrt(kAspect * kAspect + 1);
  for (const int type : {kLensStdRadial4, kLensStdAnamorphic6, kLensStdMergedAnamorphic6}) {
    LensParams params = DefaultLensParams(type);
    params.advParams[0] = 0.01;
    const SolverLens lens(params, kAspect);
    const MvPoint far{3 * diagonal / kAspect, 0};
    LensJacobian dPoint;
    MvPoint dParams[kMaxLensParams];
    EXPECT_LT(Distance(lens.DistortPartials(far, kFocal, dPoint, dParams), lens.Distort(far, kFocal)), 1e-12)
        << LensTypeName(type);
  }
}

// The image point of each model by the ideal point and by each of its parameters.
TEST(SolverLens, DerivativesAgreeWithCentralDifferences) {
  for (int type = 2; type <= kLensTypeCount; ++type) {
    for (const LensParams& params : {Bent(type), DefaultLensParams(type)}) {
      for (const MvPoint& q : kPoints) {
        const SolverLens lens(params, kAspect);
        LensJacobian dPoint;
        MvPoint dParams[kMaxLensParams];
        EXPECT_LT(Distance(lens.DistortPartials(q, kFocal, dPoint, dParams), lens.Distort(q, kFocal)), 1e-12);
        const int count = LensParamCount(type);
        // The unknowns are the ideal point's x and y, then the type's parameters.
        LambdaResidual distortion(
            std::string("distortion of type ") + std::to_string(type), 2, 2 + count,
            [&](std::span<const double> x, std::span<double> image, double* jacobian) {
              LensParams moved = params;
              for (int k = 0; k < count; ++k) moved.advParams[k] += x[2 + k];
              const SolverLens at(moved, kAspect);
              const MvPoint p = at.DistortPartials(q + MvPoint{x[0], x[1]}, kFocal, dPoint, dParams);
              image[0] = p.x;
              image[1] = p.y;
              for (int k = 0; jacobian && k < 2 + count; ++k) {
                const MvPoint slope = k == 0 ? dPoint.dx : k == 1 ? dPoint.dy : dParams[k - 2];
                jacobian[k] = slope.x;
                jacobian[2 + count + k] = slope.y;
              }
              return true;
            });
        std::vector<std::string> names = {"ideal x", "ideal y"};
        for (int k = 0; k < count; ++k) names.push_back(LensParamName(type, k));
        distortion.NameUnknowns(std::move(names));
        EXPECT_TRUE(DerivativesAgree(distortion, {}, {.absoluteTolerance = 5e-8})) << LensTypeName(type);
      }
    }
  }
}

// An undistorted radial lens takes a shortcut through its core; a lens whose coefficients are negative zeros takes the
// general path. Away from zero coordinates both must give the same bits, as every solve relies on.
TEST(SolverLens, AnUndistortedRadialLensGivesTheGeneralFormsBits) {
  LensParams shortcut = DefaultLensParams(kLensStdRadial4), general = shortcut;
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(shortcut.advParams[k], 0);
    general.advParams[k] = -0.0;
  }
  const SolverLens fast(shortcut, kAspect), slow(general, kAspect);
  const auto same = [](const MvPoint& a, const MvPoint& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
  };
  // Small and large points, on every side, some far enough out that Newton's steps are shortened.
  for (const MvPoint& q : {MvPoint{0.7, -0.4}, MvPoint{-0.3, 0.8}, MvPoint{-0.6, -0.65}, MvPoint{1e-9, 3e-7},
                           MvPoint{0.013, -0.0271}, MvPoint{2.5, 1.75}, MvPoint{-40.0, 12.0}, MvPoint{1e200, -1e200}}) {
    SCOPED_TRACE(testing::Message() << q.x << ", " << q.y);
    bool fastValid, slowValid;
    EXPECT_TRUE(same(fast.Distort(q, kFocal, &fastValid), slow.Distort(q, kFocal, &slowValid)));
    EXPECT_EQ(fastValid, slowValid);
    EXPECT_TRUE(same(fast.Undistort(q, kFocal, &fastValid), slow.Undistort(q, kFocal, &slowValid)));
    EXPECT_EQ(fastValid, slowValid);
    LensJacobian fastPoint, slowPoint;
    MvPoint fastParams[kMaxLensParams], slowParams[kMaxLensParams];
    EXPECT_TRUE(same(fast.DistortPartials(q, kFocal, fastPoint, fastParams),
                     slow.DistortPartials(q, kFocal, slowPoint, slowParams)));
    EXPECT_TRUE(same(fastPoint.dx, slowPoint.dx) && same(fastPoint.dy, slowPoint.dy));
    for (int k = 0; k < LensParamCount(kLensStdRadial4); ++k) EXPECT_TRUE(same(fastParams[k], slowParams[k])) << k;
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

// The rotation turns into the lens frame and back with the squeeze between the two turns: with no squeeze an
// undistorted rotated lens maps every point to itself, with one it does not.
TEST(SolverLens, TheSqueezeActsBetweenTheRotations) {
  LensParams params = DefaultLensParams(kLensStdAnamorphic6);
  params.advParams[22] = 0.3;
  params.squeeze = 1;
  const SolverLens plain(params, kAspect);
  params.squeeze = 1.3;
  const SolverLens squeezed(params, kAspect);
  for (const MvPoint& p : kPoints) {
    EXPECT_LT(Distance(plain.Undistort(p, kFocal), p), 1e-12);
    EXPECT_LT(Distance(plain.Distort(p, kFocal), p), 1e-8);
    if (p != MvPoint{}) {
      EXPECT_GT(Distance(squeezed.Undistort(p, kFocal), p), 1e-3);
    }
  }
}

// The anamorphic coefficients act in polar form: a single c_nm scales the lens-frame point by 1 + c r^m cos(n phi),
// r and phi taken in the frame that maps the image corner to unit length with y turned over.
TEST(SolverLens, AnamorphicCoefficientsActInPolarForm) {
  const double d = std::sqrt(kAspect * kAspect + 1);
  struct Term {
    int index, power, harmonic;
  };
  for (const Term& term : {Term{1, 2, 2}, Term{3, 4, 2}, Term{4, 4, 4}, Term{6, 6, 2}, Term{7, 6, 4}, Term{8, 6, 6}}) {
    for (const int type : {kLensAnamorphic6, kLensMergedAnamorphic6}) {
      LensParams params = DefaultLensParams(type);
      params.advParams[term.index] = 0.07;
      if (type == kLensAnamorphic6) params.advParams[9 + term.index] = 0.07;
      const SolverLens lens(params, kAspect);
      for (const MvPoint& q : kPoints) {
        const double x = q.x * kAspect / d, y = -q.y / d, r = std::hypot(x, y), phi = std::atan2(y, x);
        const double factor = 1 + 0.07 * std::pow(r, term.power) * std::cos(term.harmonic * phi);
        EXPECT_LT(Distance(lens.Distort(q, kFocal), q * factor), 1e-12) << type << " " << term.index;
      }
    }
  }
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
  // One edge at a time, without its end point: the longer side of the image gets the more samples.
  struct Case {
    double aspect;
    MvPoint to;
    double reach;
  };
  for (const Case c :
       {Case{2, {1, -1}, 0.99}, Case{1, {1, -1}, 0.98}, Case{0.5, {-1, 1}, 0.99}, Case{2, {-1, 1}, 0.98}}) {
    MvRectD box{1e30, 1e30, -1e30, -1e30};
    SolverLens({}, c.aspect).UndistortEdgeBounds(box, {-1, -1}, c.to, kFocal);
    EXPECT_NEAR(c.to.x > 0 ? box.right : box.bottom, c.reach, 1e-12) << c.aspect;
  }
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

// A rising f reaches 5 % past the radius asked for (10 for none); a pure quadratic term folds at 1 / sqrt(-3c).
TEST(QuarticInverter, LimitsOfMonotonicAndQuadraticCurves) {
  struct Case {
    double c, radius, limit, limit2;
    bool limited;
  };
  for (const Case& k : {Case{0.1, 2, 2.1, 1e10, false}, Case{0.1, 0, 10, 1e10, false},
                        Case{-0.1, 2, 1 / std::sqrt(0.3), 1 / std::sqrt(0.3), true},
                        Case{-0.1, 50, 1 / std::sqrt(0.3), 1 / std::sqrt(0.3), true}}) {
    QuarticInverter inverter{.c = k.c};
    EXPECT_NEAR(inverter.FindLimit(k.radius), inverter.Value(k.limit), 1e-12) << k.c << " " << k.radius;
    EXPECT_NEAR(inverter.limit, k.limit, 1e-12);
    EXPECT_NEAR(inverter.limit2, k.limit2, 1e-12);
    EXPECT_NEAR(inverter.limitSquared, k.limited ? k.limit * k.limit : 1e10, 1e-12);
    EXPECT_EQ(inverter.limited, k.limited);
    inverter.BuildTable(false);
    EXPECT_EQ(inverter.distorted.size(), 50u);
    double ratio = 0;
    for (const double at : {0.0, -1.0}) {
      EXPECT_TRUE(inverter.Invert(at, ratio));
      EXPECT_EQ(ratio, 1);
    }
  }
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
