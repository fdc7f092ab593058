#include "engine/planar/planar_pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PlanarPose, TheApexStandsInFrontOfThePlaneByItsSize) {
  // Facing the camera, height 1 and aspect 4: the apex lies 0.7 in front of the centre, at depth 0.3.
  const PlanarPose pose{0.1, 0.05, 0, 0, 0, 1, 4, 1};
  MvPoint centre;
  const MvPoint apex = PlanarApexPoint(pose, 2, &centre);
  EXPECT_NEAR(centre.x, 0.1, 1e-12);
  EXPECT_NEAR(centre.y, 0.1, 1e-12);
  EXPECT_NEAR(apex.x, 0.1 / 0.3, 1e-12);
  EXPECT_NEAR(apex.y, 2 * 0.05 / 0.3, 1e-12);
}

}  // namespace

namespace {

TEST(PlanarPose, ADraggedCornerMovesToTheNearestValidPlane) {
  std::array<MvPoint, 4> square = {MvPoint{-0.3, -0.3}, {0.3, -0.3}, {-0.3, 0.3}, {0.3, 0.3}};
  const auto kept = square;
  EXPECT_TRUE(MakePlanarCornerValid(square, 3, 1.5));
  EXPECT_EQ(square, kept);

  // Corner 3 pulled inside the others: no plane has that outline until it is moved back out.
  std::array<MvPoint, 4> dented = {MvPoint{-0.3, -0.3}, {0.3, -0.3}, {-0.3, 0.3}, {-0.05, -0.05}};
  ASSERT_TRUE(MakePlanarCornerValid(dented, 3, 1.5));
  const double moved = std::hypot(dented[3].x + 0.05, dented[3].y + 0.05);
  EXPECT_GT(moved, 0.0);
  EXPECT_LT(moved, 0.2 * 1.5 + 1e-9);
  EXPECT_EQ(dented[0], kept[0]);
  EXPECT_TRUE(PlanarPoseFromCorners(dented, 1.5));
}

TEST(PlanarPose, ARefitKeepsAKnownAspect) {
  const PlanarPose pose{0, 0, 0.3, 0.2, 0.1, 0.8, 1.5, 0.6};
  std::array<MvPoint, 4> corners = PlanarCornersFromPose(pose, 1.5);
  corners[3].x += 0.05;
  PlanarPose refit = pose;
  ASSERT_TRUE(RefitPlanarPose(corners, refit, 0, -1, 1.5));
  EXPECT_NEAR(refit.aspect, 1.5, 1e-9);
}

}  // namespace

namespace {

TEST(PlanarPose, ARefitReachesTheFieldOfViewAskedFor) {
  const double aspect = 16.0 / 9;
  const PlanarPose seen{0, 0, 0.3, 0.4, 0.1, 0.5, 1.2, std::tan(0.35)};
  std::array<MvPoint, 4> corners = PlanarCornersFromPose(seen, aspect);
  const auto pose = PlanarPoseFromCorners(corners, aspect);
  ASSERT_TRUE(pose);
  EXPECT_NEAR(pose->tanHalfFov, seen.tanHalfFov, 1e-6);
  PlanarPose refit = *pose;
  ASSERT_TRUE(RefitPlanarPose(corners, refit, 1.0, -1, aspect));
  EXPECT_NEAR(refit.tanHalfFov, std::tan(0.5), 1e-6);
  const auto again = PlanarPoseFromCorners(corners, aspect);
  ASSERT_TRUE(again);
  EXPECT_NEAR(again->tanHalfFov, std::tan(0.5), 0.01);
}

}  // namespace
