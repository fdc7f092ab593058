#include <gtest/gtest.h>
#include <cmath>

#include "core/math/euler.h"
#include "core/math/handed.h"
#include "core/math/spline.h"

namespace {

double Gap(const Transform& a, const Transform& b) {
  double gap = 0;
  for (int i = 0; i < 4; ++i) gap += Distance(a[i], b[i]);
  return gap;
}

Transform FromDegrees(const Vector& degrees, RotationOrder order) {
  return AnglesToTransform(degrees / kDegreesPerRadian, order);
}

TEST(Transform, ComposesInOrderAndInverts) {
  const Transform a = Transform::FromRows({2, 1, 0}, {0, 1, 3}, {1, 0, 1}, {4, 5, 6}), b = RotationZ(0.4);
  const Vector p{1, -2, 3};
  EXPECT_LT(Distance(TransformPoint(p, b * a), TransformPoint(TransformPoint(p, a), b)), 1e-12);
  EXPECT_EQ(Transform::Compose(a, b), b * a);
  EXPECT_LT(Gap(Transform::Invert(a) * a, Transform{}), 1e-12);
  EXPECT_EQ(Transform::Invert(Transform::Scaling({1, 0, 1})), Transform::Scaling({0, 0, 0}));
  EXPECT_LT(Gap(RotationAboutAxis({0, 0, 1}, 0.4), RotationZ(-0.4)), 1e-12);
}

TEST(Transform, LevellingRemovesOnlyTheRoll) {
  for (const double tilt : {0.3, -kPi / 2}) {
    Transform xf = PathAnglesToRotation({tilt, 1.1, tilt > 0 ? 0.5 : 0}, true);
    LevelTransform(xf);
    EXPECT_LT(Gap(xf, PathAnglesToRotation({tilt, 1.1, 0}, true)), 1e-12);
  }
}

TEST(Euler, AnglesReproduceTheRotationInEveryOrderEvenAtThePoles) {
  constexpr int kMiddleAxis[] = {1, 2, 0, 2, 0, 1, 0};
  for (int code = 0; code < 7; ++code) {
    const auto order = static_cast<RotationOrder>(code);
    for (const double middle : {35.0, 90.0, -90.0}) {
      Vector degrees{20, -130, 75};
      degrees[kMiddleAxis[code]] = middle;
      const Transform xf = FromDegrees(degrees, order);
      const Vector back = TransformToAngles(xf, order) * kDegreesPerRadian;
      EXPECT_LT(Gap(FromDegrees(back, order), xf), 1e-9) << code << " " << middle;
      // Unwrapping toward the original, a turn away, must arrive there.
      const Vector previous = degrees + Vector{360, -720, 0};
      EXPECT_LT(Distance(UnwrapAngles(back, previous, order), previous), 1e-9) << code << " " << middle;
    }
  }
  EXPECT_EQ(UnwrapAngles({10, 20, 30}, {190, 160, 210}), Vector(170, 200, 210));
  EXPECT_NEAR(AnglesToTransformXYZ({0.1, 0.2, 0.3})[0][1], std::cos(0.2) * std::sin(0.3), 1e-15);
}

TEST(Handed, ConvertsAxesAndPathAngles) {
  EXPECT_EQ(HandedToTransform(false, {1, 2, 3}, {}, AxisMode::YUp).t, Vector(1, -3, 2));
  EXPECT_EQ(HandedToTransform(false, {1, 2, 3}, {}, AxisMode::YUpLeft).t, Vector(1, 3, 2));
  EXPECT_LT(Distance(PathAnglesToRotation({}, true)[2], {0, -1, 0}), 1e-15);
  EXPECT_LT(Distance(PathAnglesToRotation({0, kPi / 2, 0}, false)[0], {0, 1, 0}), 1e-15);
  for (const bool camera : {false, true}) {
    const Vector position{1, 2, 3}, angles{0.4, -2.5, 1.2};
    Vector p, a;
    HandedFromTransform(HandedToTransform(camera, position, angles, AxisMode::YUp), camera, &p, &a, AxisMode::YUp);
    EXPECT_LT(Distance(p, position) + Distance(a, angles), 1e-12);
  }
}

// The two angle conventions written out by hand, element by element, for angles away from every special case.
TEST(Handed, PathAnglesFollowTheWrittenOutMatrices) {
  const double tilt = 0.3, pan = -1.1, roll = 2.2;
  const double st = std::sin(tilt), ct = std::cos(tilt), sp = std::sin(pan), cp = std::cos(pan), sr = std::sin(roll),
               cr = std::cos(roll);
  const Vector object[3] = {{cp * cr - st * sp * sr, sp * cr + st * cp * sr, -ct * sr},
                            {-ct * sp, ct * cp, st},
                            {cp * sr + st * sp * cr, sp * sr - st * cp * cr, ct * cr}};
  const Vector k[3] = {{cp * cr + st * sp * sr, ct * sr, st * cp * sr - sp * cr},
                       {st * sp * cr - cp * sr, ct * cr, sp * sr + st * cp * cr},
                       {sp * ct, -st, ct * cp}};
  const Transform objectRotation = PathAnglesToRotation({tilt, pan, roll}, false);
  const Transform cameraRotation = PathAnglesToRotation({tilt, pan, roll}, true);
  for (int row = 0; row < 3; ++row) {
    EXPECT_LT(Distance(objectRotation[row], object[row]), 1e-15) << row;
    // The camera turn about X moves the columns: (a, b, c) becomes (a, -c, b).
    EXPECT_LT(Distance(cameraRotation[row], {k[row].x, -k[row].z, k[row].y}), 1e-15) << row;
  }
}

TEST(Spline, NaturalEndsSlopesAndExtrapolation) {
  const double x[] = {0, 1, 2}, y[] = {0, 1, 0};
  double y2[3], value, slope;
  SplineSecondDerivatives(x, y, 3, y2);
  EXPECT_DOUBLE_EQ(CubicSplineEval(x, y, y2, 3, 0.5), 0.6875);
  EXPECT_EQ(CubicSplineEval(x, y, y2, 3, 9), 0);
  EXPECT_EQ(CubicSplineEvalSlope(x, y, y2, 3, &value, &slope, -1), SplinePlace::AtOrBeforeFirst);
  EXPECT_DOUBLE_EQ(value, -1.5);
  EXPECT_EQ(CubicSplineEvalSlope(x, y, y2, 3, nullptr, &slope, 2), SplinePlace::AtOrAfterLast);
  EXPECT_DOUBLE_EQ(slope, -1.5);
}

TEST(Spline, PeriodicIsSmoothAcrossTheSeam) {
  const double x[] = {0, 1, 2.5, 3, 5}, y[] = {1, 4, -2, 0.5};
  for (const int n : {2, 4}) {
    double y2[4];
    SplineSecondDerivativesPeriodic(x, y, n, y2);
    const auto at = [&](double q) { return CubicSplineEvalPeriodic(x, y, y2, n, q); };
    EXPECT_NEAR(at(0.7), at(0.7 - 3 * x[n]), 1e-12);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(at(x[k] + 1e-5) - y[k], y[k] - at(x[k] - 1e-5), 1e-8);
  }
}

}  // namespace
