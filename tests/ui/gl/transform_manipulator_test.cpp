// Snapping of the transform manipulator's drags: turns to the increment, moves to the grid.

#include <gtest/gtest.h>

#include <cmath>

#include "ui/gl/transform_manipulator.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

TEST(TransformManipulatorTest, TurnsSnapToTheNearestIncrementHalvesAwayFromZero) {
  TransformManipulator manipulator;
  manipulator.rotationIncrement = 10;
  struct Case {
    double degrees, snapped;
  };
  // Without snapping the angle stays.
  EXPECT_EQ(manipulator.SnapRotation(4.9 * kDegree), 4.9 * kDegree);
  manipulator.snapRotations = true;
  for (const Case& c : {Case{4.9, 0}, Case{5, 10}, Case{-5, -10}, Case{14.9, 10}, Case{-26, -30}, Case{0, 0}})
    EXPECT_NEAR(manipulator.SnapRotation(c.degrees * kDegree), c.snapped * kDegree, 1e-12) << c.degrees;
  manipulator.rotationIncrement = 45;
  EXPECT_NEAR(manipulator.SnapRotation(100 * kDegree), 90 * kDegree, 1e-12);
}

/// Looking straight down on the XY plane: ten pixels a unit, the origin at pixel (200, 150), +Y up the window.
ManipulatorEye TopEye() {
  ManipulatorEye eye;
  eye.toWindow = [](const Vector& p) { return std::optional<MvPoint>({200 + 10 * p.x, 150 - 10 * p.y}); };
  eye.ray = [](const MvPoint& at, Vector& origin, Vector& direction) {
    origin = {(at.x - 200) / 10, (150 - at.y) / 10, 100};
    direction = {0, 0, -1};
  };
  eye.pixelSize = 0.1;
  eye.eye = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 100});
  eye.orthographic = true;
  eye.sizePixels = 100;
  return eye;
}

TEST(TransformManipulatorTest, AMoveSnapsThePivotsCoordinateToTheGridCutTowardZero) {
  const ManipulatorEye eye = TopEye();
  TransformManipulator manipulator;
  manipulator.Place(Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3.7, 1.2, 0}), HandleSet::Position);
  const MvPoint grip = *eye.toWindow({6, 1.2, 0});
  struct Case {
    double pixels;
    bool snap;
  };
  // From 3.7, 3.3 and 3.8 units on go to 7 on a grid of 1; 5.2 back goes to -1 (toward zero), not -2.
  for (const Case& c : {Case{33, false}, Case{33, true}, Case{38, true}, Case{-52, true}, Case{-52, false}}) {
    manipulator.snapToGrid = c.snap;
    manipulator.gridStep = c.snap ? 1 : 10;
    manipulator.BeginDrag(ManipulatorComponent::PositionX, grip);
    const TransformManipulator::Edit edit = manipulator.DragTo(eye, grip + MvPoint{c.pixels, 0}, false, false);
    ASSERT_FALSE(edit.empty);
    EXPECT_EQ(edit.value.y, 0);
    EXPECT_EQ(edit.value.z, 0);
    const double expected = c.snap ? std::trunc(3.7 + c.pixels / 10) : 3.7 + c.pixels / 10;
    EXPECT_NEAR(3.7 + edit.value.x, expected, 1e-9) << c.pixels << " " << c.snap;
    manipulator.EndDrag();
  }
}

}  // namespace
