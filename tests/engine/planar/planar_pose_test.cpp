#include "engine/planar/planar_pose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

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

namespace {

// A rectangle 3 wide and 2 high, turned 0.4 radians about the vertical and 0.2 about the horizontal, its centre 10
// units ahead and a little off axis, seen by a camera of 60 degrees horizontal view: its corners are projected here by
// hand, and the 3-D planar tracker on them must give back that plane.
class PlanarPlacementTest : public SceneTest {
 protected:
  static constexpr double kFov = 1.0471975511965976, kWidth = 3, kHeight = 2;
  PlanarPlacementTest() {
    SetShotLength(0, 5);
    aspect = scene.GetShotAspect(0);
    tracker = scene.NewTracker(0);
    scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
    scene.SetPlanarMotionType(tracker, 1);
    SetPlanarRefFrame(scene, tracker, 0);
    scene.Put(kHeight, TRACKER, tracker, TRACKER_PLANAR_SIZE);
    // Image-style camera axes: x right, y down, z ahead.
    const double ay = 0.4, ax = 0.2;
    across = {std::cos(ay), 0, -std::sin(ay)};
    down = {std::sin(ax) * std::sin(ay), std::cos(ax), std::sin(ax) * std::cos(ay)};
    centre = {1.2, -0.7, 10};
    const double e = std::tan(kFov / 2);
    for (int corner = 0; corner < 4; ++corner) {
      const Vector p =
          centre + across * ((corner & 1 ? 0.5 : -0.5) * kWidth) + down * ((corner & 2 ? 0.5 : -0.5) * kHeight);
      // The tracked corner, homogeneous: the image point times its depth.
      scene.Put(Vector(p.x / e, aspect * p.y / e, p.z), TRACKER, tracker, TRACKER_PLANAR_CORNERS + corner, 0);
    }
    scene.SetTkEnabled(tracker, 0, true);
    scene.SetTkPos(tracker, 0, TK_VALID, {0, 0});
  }
  int tracker = -1;
  double aspect = 1;
  Vector across, down, centre;
};

TEST_F(PlanarPlacementTest, TheCornersGiveBackThePlaneItsSizeAndTheFieldOfView) {
  const std::optional<PlanarPlacement> plane = GetPlanarPose(scene, tracker, 0, PlanarPoseFrame::Camera);
  ASSERT_TRUE(plane);
  EXPECT_NEAR(plane->fov, kFov, 1e-6);
  EXPECT_NEAR(plane->height, kHeight, 1e-9);
  EXPECT_NEAR(plane->width, kWidth, 1e-6);
  // The camera's own axes: y up, looking down -z.
  const auto camera = [](const Vector& v) { return Vector(v.x, -v.y, -v.z); };
  const Transform& xf = plane->transform;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(xf.t[i], camera(centre)[i], 1e-6) << i;
    EXPECT_NEAR(xf.row[0][i], camera(across)[i], 1e-6) << i;
    EXPECT_NEAR(xf.row[1][i], -camera(down)[i], 1e-6) << i;
  }
  // In the world the plane's centre is where the camera carries it.
  const std::optional<PlanarPlacement> world = GetPlanarPose(scene, tracker, 0, PlanarPoseFrame::World);
  ASSERT_TRUE(world);
  const Transform eye = scene.GetObjTransformValue(scene.GetObjCamera(scene.GetTkObject(tracker)), 0);
  EXPECT_NEAR(Length(world->transform.t - TransformPoint(xf.t, eye)), 0, 1e-9);
}

// A plane tracked before the solve keeps the field of view its corners imply, here 60 degrees; once the camera is
// solved with another, the plane is placed as that camera sees it: the corners of the rectangle in the world, seen
// through the camera with the solved field of view, lie on the tracked corners, while its own field of view stays 60
// degrees.
TEST_F(PlanarPlacementTest, ASolvedCameraSeesThePlaneOnItsTrackedCorners) {
  const int camera = scene.GetObjCamera(scene.GetTkObject(tracker));
  const auto worst = [&](double solvedFov) -> double {
    scene.SetObjSolvedFOV(camera, 0, solvedFov, KEY_VALID);
    const std::optional<PlanarPlacement> plane = GetPlanarPose(scene, tracker, 0, PlanarPoseFrame::World);
    EXPECT_TRUE(plane);
    if (!plane) return INFINITY;
    EXPECT_NEAR(plane->fov, kFov, 1e-6);
    const Transform eye = Transform::Invert(scene.GetObjTransformValue(camera, 0));
    const std::array<MvPoint, 4> tracked = GetPlanarCorners(scene, tracker, 0).ImagePositions();
    const double e = std::tan(solvedFov / 2);
    double most = 0;
    for (int corner = 0; corner < 4; ++corner) {
      const Vector local{(corner & 1 ? 0.5 : -0.5) * plane->width, (corner & 2 ? -0.5 : 0.5) * plane->height, 0};
      // In the camera's own axes: x right, y up, looking down -z.
      const Vector seen = TransformPoint(TransformPoint(local, plane->transform), eye);
      const MvPoint image{seen.x / (-seen.z * e), -aspect * seen.y / (-seen.z * e)};
      most = std::max(most, std::hypot(image.x - tracked[corner].x, image.y - tracked[corner].y));
    }
    return most;
  };
  EXPECT_LT(worst(kFov), 1e-6);
  // Four corners that show a rectangle at 60 degrees show none exactly at 80: the nearest one lies within 0.5 % of the
  // image's width of them, where the plane under its own field of view lay 11 % off.
  EXPECT_LT(worst(80 * std::numbers::pi / 180), 0.01);
}

TEST_F(PlanarPlacementTest, ANegativeSizeIsTheWidthAndOtherTrackersHaveNoPlane) {
  scene.Put(-kWidth, TRACKER, tracker, TRACKER_PLANAR_SIZE);
  const std::optional<PlanarPlacement> plane = GetPlanarPose(scene, tracker, 0, PlanarPoseFrame::World);
  ASSERT_TRUE(plane);
  EXPECT_NEAR(plane->width, kWidth, 1e-6);
  EXPECT_NEAR(plane->height, kHeight, 1e-6);
  EXPECT_FALSE(GetPlanarPose(scene, tracker, 1, PlanarPoseFrame::World));  // not tracked there
  scene.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  EXPECT_FALSE(GetPlanarPose(scene, tracker, 0, PlanarPoseFrame::World));
}

}  // namespace

namespace {

// A plane seen with a 50-degree view, 1.25 wide for each unit of height: corner 3 is pulled off its place, and the
// nudge must bring the outline back to the field of view and aspect asked for, moving nothing but corner 3.
TEST(PlanarPose, ANudgedCornerGivesBackTheFieldOfViewAndAspectAskedFor) {
  const double aspect = 1.5, tanHalf = std::tan(25 * std::numbers::pi / 180);
  const PlanarPose seen{0.05, -0.02, 0.35, -0.25, 0.1, 0.6, 1.25, tanHalf};
  std::array<MvPoint, 4> corners = PlanarCornersFromPose(seen, aspect);
  corners[3] = corners[3] + MvPoint{0.03, -0.02};
  const auto pulled = corners;
  const auto off = PlanarPoseFromCorners(pulled, aspect);
  ASSERT_TRUE(off);
  ASSERT_GT(std::abs(off->tanHalfFov - tanHalf), 0.01);

  struct Case {
    double fov, planeAspect;
    bool fovHeld, aspectHeld;
  };
  for (const Case c : {Case{50 * std::numbers::pi / 180, 1.25, true, true},
                       Case{50 * std::numbers::pi / 180, 0, true, false}, Case{0, 1.25, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.fov << " " << c.planeAspect);
    std::array<MvPoint, 4> nudged = pulled;
    ASSERT_TRUE(AdjustPlanarCornerForFOV(3, nudged, c.fov, c.planeAspect, aspect));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(nudged[k], pulled[k]);
    EXPECT_LE(std::abs(nudged[3].x - pulled[3].x), 0.1);
    EXPECT_LE(std::abs(nudged[3].y - pulled[3].y), 0.1);
    const auto pose = PlanarPoseFromCorners(nudged, aspect);
    ASSERT_TRUE(pose);
    if (c.fovHeld) {
      EXPECT_NEAR(pose->tanHalfFov, tanHalf, 2e-3);
    }
    if (c.aspectHeld) {
      EXPECT_NEAR(pose->aspect, 1.25, 2e-3);
    }
  }

  // Nothing asked for, or the present values kept: the corner stays.
  for (const double value : {0.0, -1.0}) {
    std::array<MvPoint, 4> kept = pulled;
    ASSERT_TRUE(AdjustPlanarCornerForFOV(3, kept, value, value, aspect));
    EXPECT_NEAR(kept[3].x, pulled[3].x, 1e-9);
    EXPECT_NEAR(kept[3].y, pulled[3].y, 1e-9);
  }

  // Corners that are no plane's are refused and left alone.
  std::array<MvPoint, 4> flat = {MvPoint{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  EXPECT_FALSE(AdjustPlanarCornerForFOV(1, flat, 1.0, 1.0, aspect));
  EXPECT_EQ(flat[1], MvPoint{});
}

}  // namespace

namespace {

// The three answers of the pose fit, worked by hand. An axis-aligned rectangle shows no perspective; a quad whose
// sides would need an imaginary focal length gets the flat stand-in.
TEST(PlanarPose, TheFitTellsPerspectiveNoneOrAFlatStandIn) {
  const double a = 2;  // image y is twice y'
  PlanarPose pose;
  ASSERT_EQ(PlanarPoseFromCorners({MvPoint{-0.4, -0.2}, {0.4, -0.2}, {-0.4, 0.3}, {0.4, 0.3}}, pose, a), -1);
  EXPECT_EQ(pose.tanHalfFov, 1);
  EXPECT_NEAR(pose.cx, 0, 1e-12);
  EXPECT_NEAR(pose.cy, 0.025, 1e-12);
  EXPECT_NEAR(pose.ax, 0, 1e-12);
  EXPECT_NEAR(pose.ay, 0, 1e-12);
  EXPECT_NEAR(pose.az, 0, 1e-12);
  EXPECT_NEAR(pose.height, 0.25, 1e-12);
  EXPECT_NEAR(pose.aspect, 3.2, 1e-12);

  // In y': (0.2, 0.1), (0.6, 0.1), (0.2, 0.5), (0.5, 0.45), for which alpha = 1.2, beta = 1.4 and q = -0.67.
  ASSERT_EQ(PlanarPoseFromCorners({MvPoint{0.2, 0.2}, {0.6, 0.2}, {0.2, 1.0}, {0.5, 0.9}}, pose, a), 0);
  EXPECT_NEAR(pose.cx, 0.375, 1e-12);
  EXPECT_NEAR(pose.cy, 0.2875, 1e-12);
  EXPECT_EQ(pose.ax, 0);
  EXPECT_EQ(pose.ay, 0);
  EXPECT_NEAR(pose.az, std::atan2(-0.0125, 0.175), 1e-12);
  const double height = (0.4 + std::sqrt(0.1325)) / 2;
  EXPECT_NEAR(pose.height, height, 1e-12);
  EXPECT_NEAR(pose.aspect, (0.4 + std::sqrt(0.0925)) / 2 / height, 1e-12);
  EXPECT_EQ(pose.tanHalfFov, 1);
  EXPECT_FALSE(PlanarPoseFromCorners({MvPoint{0.2, 0.2}, {0.6, 0.2}, {0.2, 1.0}, {0.5, 0.9}}, a));

  // A pose in perspective comes back from its own corners with status 1; a field of view of exactly 90 degrees is
  // perspective all the same.
  const PlanarPose seen{0.05, -0.02, 0.3, -0.25, 0.2, 0.6, 1.4, 1};
  ASSERT_EQ(PlanarPoseFromCorners(PlanarCornersFromPose(seen, a), pose, a), 1);
  EXPECT_NEAR(pose.tanHalfFov, 1, 1e-9);
  EXPECT_NEAR(pose.ax, 0.3, 1e-9);
  EXPECT_NEAR(pose.ay, -0.25, 1e-9);
  EXPECT_NEAR(pose.az, 0.2, 1e-9);
  EXPECT_NEAR(pose.height, 0.6, 1e-9);
}

// Facing the camera at focal length 2 (e = 0.5), height 1 and aspect 2: corners (+-1, +-0.5, 2) in camera space. A
// plane turned edge-on puts a corner behind the camera, whose image point is its homogeneous x, y as they stand.
TEST(PlanarPose, CornersComeAsHomogeneousPointsAndImagePoints) {
  const double a = 1.5;
  std::array<Vector, 4> h;
  std::array<MvPoint, 4> p;
  PlanarCornersFromPose({0, 0, 0, 0, 0, 1, 2, 0.5}, h, &p, a);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(h[k].x, k & 1 ? 1 : -1, 1e-12);
    EXPECT_NEAR(h[k].y, (k & 2 ? 0.5 : -0.5) * a, 1e-12);
    EXPECT_NEAR(h[k].z, 1, 1e-12);
    EXPECT_NEAR(p[k].x, h[k].x, 1e-12);
    EXPECT_NEAR(p[k].y, h[k].y, 1e-12);
  }
  PlanarCornersFromPose({0, 0, 0, 1.4, 0, 1, 4, 1}, h, &p, a);
  EXPECT_NEAR(h[1].z, 1 - 2 * std::sin(1.4), 1e-12);
  ASSERT_LT(h[1].z, 0);
  EXPECT_NEAR(p[1].x, 2 * std::cos(1.4), 1e-12);
  EXPECT_NEAR(p[1].y, -0.5 * a, 1e-12);
  PlanarCornersFromPose({0, 0, 0, 1.4, 0, 1, 4, 1}, h, nullptr, a);  // no image points asked for
}

}  // namespace
