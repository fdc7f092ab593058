#include "engine/planar/planar_pose.h"

#include <gtest/gtest.h>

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
