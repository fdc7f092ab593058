#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/math/euler.h"
#include "core/math/handed.h"
#include "core/math/matrix.h"
#include "core/math/single_precision.h"
#include "core/math/spline.h"
#include "core/math/vertex_streams.h"
#include "core/os/assertion.h"
#include "support/core/damaged_files.h"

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
    Transform::RemoveRoll(xf);
    EXPECT_LT(Gap(xf, PathAnglesToRotation({tilt, 1.1, 0}, true)), 1e-12);
  }
}

// Worked by hand: a camera looking along +Y, tilted down by p and rolled by r about its backward axis, comes back
// with the rows (1, 0, 0), (0, sin p, cos p), (0, -cos p, sin p), whatever the roll, past a quarter turn too.
TEST(Transform, RemovingRollBringsTheViewUprightAndKeepsItsDirection) {
  const double p = 40 * kPi / 180, c = std::cos(p), s = std::sin(p);
  const Transform upright = Transform::FromRows({1, 0, 0}, {0, s, c}, {0, -c, s}, {3, -4, 5});
  for (const double degrees : {0.0, 30.0, 150.0, -100.0, 180.0}) {
    const double r = degrees * kPi / 180;
    Transform xf = upright;
    xf.row[0] = upright.row[0] * std::cos(r) + upright.row[1] * std::sin(r);
    xf.row[1] = upright.row[1] * std::cos(r) - upright.row[0] * std::sin(r);
    xf.row[2] = upright.row[2] * 2;  // the backward axis need not be of unit length
    Transform::RemoveRoll(xf);
    EXPECT_LT(Gap(xf, upright), 1e-12) << degrees;
  }
}

// Looking straight down, the old right axis's horizontal part stays the right axis. Nearly straight down (the level
// right axis under 0.001 long), that part stays level and the view direction loses its part along it: with the
// backward axis (0.0005, 0, 1) and the old right axis (1, 0, 0.3), the view looks straight down.
TEST(Transform, LevellingLookingStraightDownKeepsTheOldRightAxisLevel) {
  Transform down = Transform::FromRows({0.6, 0.8, 0.3}, {0, 0, 0}, {0, 0, 3});
  LevelTransform(down);
  EXPECT_LT(Gap(down, Transform::FromRows({0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1})), 1e-12);
  Transform nearly = Transform::FromRows({1, 0, 0.3}, {0, 1, 0}, {0.0005, 0, 1}, {2, 3, 4});
  Transform::RemoveRoll(nearly);
  EXPECT_LT(Gap(nearly, Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 3, 4})), 1e-12);
  // Tilted in the old right axis's own plane, the view keeps its direction but for that axis's part.
  const double n = std::hypot(0.0006, 1);
  Transform across = Transform::FromRows({0.6, 0.8, 0}, {0, 0, 1}, {-0.0006 * 0.8, 0.0006 * 0.6, 1});
  LevelTransform(across);
  EXPECT_EQ(across.row[0].z, 0);
  EXPECT_LT(Distance(across.row[2], Vector{-0.0006 * 0.8, 0.0006 * 0.6, 1} / n), 1e-12);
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

// On a matrix that is not quite a rotation the entries each order reads show: the middle angle is that of its sine
// entry against the length of the two entries the table names, and a camera's tilt follows its ZXY row.
TEST(Euler, MiddleAngleReadsTheEntriesOfItsOrder) {
  struct Row {
    int hRow1, hCol1, hRow2, hCol2, sineRow, sineCol;
    double sign;
  };
  constexpr Row kTable[] = {{0, 0, 0, 1, 0, 2, -1}, {0, 0, 0, 2, 0, 1, 1},  {1, 0, 1, 1, 1, 2, 1},
                            {1, 1, 1, 2, 1, 0, -1}, {0, 1, 1, 1, 2, 1, -1}, {0, 0, 1, 0, 2, 0, 1}};
  constexpr int kMiddleAxis[] = {1, 2, 0, 2, 0, 1};
  const Transform sheared = Transform::FromRows({0.9, 0.3, -0.2}, {-0.1, 1.2, 0.4}, {0.35, -0.5, 0.8});
  for (int code = 0; code < 6; ++code) {
    const Row& r = kTable[code];
    const double h = std::hypot(sheared[r.hRow1][r.hCol1], sheared[r.hRow2][r.hCol2]);
    EXPECT_DOUBLE_EQ(TransformToAngles(sheared, static_cast<RotationOrder>(code))[kMiddleAxis[code]],
                     std::atan2(r.sign * sheared[r.sineRow][r.sineCol], h))
        << code;
  }
  const Transform unturned = Transform::FromRows({1, 0, 0}, {0, 0, -1}, {0, 1, 0}) * sheared;
  EXPECT_DOUBLE_EQ(RotationToPathAngles(sheared, true).x,
                   std::atan2(-unturned[2][1], std::hypot(unturned[0][1], unturned[1][1])));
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

TEST(Checks, MisshapenInputsReportTheirConditions) {
  const damage::ChecksThrow checksThrow;
  EXPECT_EQ(damage::FailedCheckText([] { VectorFromMatrix(Matrix(1, 3)); }), "mat.m == 3 && mat.n == 1");
  EXPECT_EQ(damage::FailedCheckText([] {
              Matrix a(2, 3), d, v;
              JacobiEigen(a, d, v);
            }),
            "matA.m == matA.n");
  // Knots at the same place leave an interval of no width, which a query that compares with nothing reaches.
  EXPECT_EQ(damage::FailedCheckText([] {
              const double x[] = {0, 1, 1}, y[] = {0, 1, 2}, y2[] = {0, 0, 0};
              CubicSplineEval(x, y, y2, 3, std::numeric_limits<double>::quiet_NaN());
            }),
            "h");
}

TEST(VertexStreams, SplitsABlockByCoordinateOnAlignedValues) {
  Vector positions[6];
  for (int i = 0; i < 6; ++i) positions[i] = {double(i), 10.0 + i, 20.0 + i};
  VertexStreams streams;
  streams.SetCount(6);
  for (VertexStream* stream : {&streams.x, &streams.y, &streams.z}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->Values()) % 32, 0u);
    stream->Values()[6] = stream->Values()[7] = -1;
  }
  TransformVertexBlock(streams, positions);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Vector(streams.x.Values()[i], streams.y.Values()[i], streams.z.Values()[i]), positions[i]) << i;
  }
  // The rest of the last group of four is zero, not read from beyond the block.
  EXPECT_EQ(streams.z.Values()[7], 0);
}

TEST(VertexStreams, FloatStreamsTakeEachPositionToTheNearestFloat) {
  Vector positions[5];
  for (int i = 0; i < 5; ++i) positions[i] = {0.1 * i, 5e6 + 0.25 * i, -1.0 / 3};
  FloatVertexStreams streams;
  streams.SetCount(5);
  for (FloatVertexStream* stream : {&streams.x, &streams.y, &streams.z}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->Values()) % 32, 0u);
    EXPECT_EQ(stream->Values(), stream->storage + stream->offset);
    stream->Values()[5] = -1;
  }
  LoadPointsToFloatSoA(streams, positions);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(streams.x.Values()[i], float(0.1 * i)) << i;
    EXPECT_EQ(streams.y.Values()[i], float(5e6 + 0.25 * i)) << i;
    EXPECT_EQ(streams.z.Values()[i], -1.0f / 3) << i;
  }
  EXPECT_EQ(streams.x.Values()[5], 0);
}

// Neighbouring roundings are what an optimised build may pack into one vector; the seed is opaque to the optimiser so
// that nothing is rounded while compiling.
TEST(SinglePrecision, RoundsNeighbouringMembersInOptimisedBuildsToo) {
  volatile double seed = 0.1;
  std::vector<MvPoint> points(3, MvPoint{seed, -7 * seed});
  for (MvPoint& point : points) {
    point.x = RoundedToSingle(point.x * 0.99);
    point.y = RoundedToSingle(point.y * 0.98);
  }
  for (const MvPoint& point : points) EXPECT_EQ(point, (MvPoint{float(0.1 * 0.99), float(-0.7 * 0.98)}));
  const Vector vector = RoundedToSingle(Vector{seed, 2 * seed, 3 * seed});
  EXPECT_EQ(vector, (Vector{float(0.1), float(0.2), float(0.1 * 3)}));
  EXPECT_EQ(RoundedToSingle(MvPoint{seed, seed}), (MvPoint{float(0.1), float(0.1)}));
}

}  // namespace
