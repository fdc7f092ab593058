#include "engine/solve/zero_weighted.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "engine/phases/phase.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class ZeroWeightedTest : public SceneTest {
 protected:
  ZeroWeightedTest() {
    MakeSolvedScene(scene, {.frames = 30, .trackers = 8});
    for (int t = 0; t < scene.Count(TRACKER); ++t) truth.push_back(scene.GetTkSolved(t));
  }

  void Forget(int tracker) {
    scene.Put(true, TRACKER, tracker, TRACKER_ISZWT);
    scene.Put(Vector{}, TRACKER, tracker, TRACKER_SOLVE);
    scene.Put(TKSOLVE_NONE, TRACKER, tracker, TRACKER_ISSOLVED);
  }

  void ExpectNear(const Vector& a, const Vector& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
  }

  // A tracker of `camera` seen at the point on the frames given, placed by the projections worked out here.
  int SeeAt(int camera, const Vector& point, std::initializer_list<int> frames, bool spherical) {
    const int tracker = scene.NewTracker(camera);
    const double aspect = scene.GetShotAspect(scene.GetObjShot(camera));
    for (const int frame : frames) {
      const Vector c = TransformPoint(point, Transform::Invert(scene.GetObjTransformValue(camera, frame)));
      MvPoint uv;
      if (spherical) {
        // Longitude from the view axis -Z towards +X, latitude downwards, both as fractions of the half image.
        uv = {std::atan2(c.x, -c.z) / kPi, std::asin(-c.y / Length(c)) / (kPi / 2)};
      } else {
        const double focal = 1 / std::tan(scene.GetObjFOV(camera, frame) / 2);
        uv = {focal * c.x / -c.z, -aspect * focal * c.y / -c.z};
      }
      scene.SetTkEnabled(tracker, frame, true);
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, uv);
    }
    return tracker;
  }

  std::vector<Vector> truth;
};

TEST_F(ZeroWeightedTest, ATrackerIsPlacedWhereItsRaysMeet) {
  for (int t = 0; t < scene.Count(TRACKER); ++t) Forget(t);
  // In parallel, as the tracking step does: each call stores only its own tracker.
  const ParallelServer server(4);
  ParallelFor(
      scene.Count(TRACKER), [&](int t) { SolveTrackerZWT(scene, t); }, 1);
  for (int t = 0; t < scene.Count(TRACKER); ++t) {
    EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_STATIC);
    ExpectNear(scene.GetTkSolved(t), truth[t], 1e-6);
    EXPECT_LT(scene.GetTkError(t), 1e-6);
  }
}

// Many trackers at once on several workers, some locked to others that are being solved at the same time, and none
// with results stored before: the same answers as one at a time.
TEST_F(ZeroWeightedTest, TrackersSolvedTogetherAgreeWithTrackersSolvedAlone) {
  const int count = scene.Count(TRACKER);
  for (int copy = 0; copy < 3; ++copy) {
    for (int t = 0; t < count; ++t) {
      const int extra = scene.NewTracker(0);
      scene.SetTkEnabled(extra, 0, true);
      for (int frame = 0; frame < 30; ++frame) {
        MvPoint uv;
        const int status = scene.GetTkPos(t, frame, uv);
        scene.SetTkPos(extra, frame, status, uv);
      }
      if (copy == 0) {  // drawn to the tracker it copies, which is solved alongside
        scene.Put(t, TRACKER, extra, TRACKER_LINK);
        scene.Put(TKLOCK_X, TRACKER, extra, TRACKER_AXLOCK);
      }
    }
  }
  for (int t = 0; t < scene.Count(TRACKER); ++t) {
    scene.Put(true, TRACKER, t, TRACKER_ISZWT);
    if (t < count) Forget(t);
  }
  const auto solveAll = [&](int workers) {
    const ParallelServer server(workers);
    scene.UpdateObjZWTs(0);
    std::vector<Vector> solved;
    for (int t = 0; t < scene.Count(TRACKER); ++t) solved.push_back(scene.GetTkSolved(t));
    return solved;
  };
  const std::vector<Vector> together = solveAll(8);
  for (int t = 0; t < count; ++t) ExpectNear(together[t], truth[t], 1e-6);
  for (int t = count; t < std::ssize(together); ++t) {
    EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_STATIC);
    ExpectNear(together[t], truth[t % count], 1e-6);
  }
  EXPECT_EQ(solveAll(1), together);
}

// The switch for solving zero-weighted trackers as they are tracked does not govern an explicit update.
TEST_F(ZeroWeightedTest, UpdatingAnObjectSolvesItsZeroWeightedTrackersWhileAutomaticSolvingIsOff) {
  scene.enable_zwt_calc = 0;
  Forget(2);
  scene.UpdateObjZWTs(0);
  EXPECT_EQ(scene.GetTkSolveStatus(2), TKSOLVE_STATIC);
  ExpectNear(scene.GetTkSolved(2), truth[2], 1e-6);
}

TEST_F(ZeroWeightedTest, ATrackerSeenOnOneFrameIsLeftUnsolved) {
  const int t = 0;
  Forget(t);
  scene.Put(Vector{1, 2, 3}, TRACKER, t, TRACKER_SOLVE);
  for (int frame = 1; frame < 30; ++frame) scene.SetTkPos(t, frame, 0, {});
  scene.Put(0.5, TRACKER, t, TRACKER_ERR);
  SolveTrackerZWT(scene, t);
  EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_NONE);
  EXPECT_EQ(scene.GetTkSolved(t), Vector{});
  EXPECT_EQ(scene.GetTkError(t), 0);
}

TEST_F(ZeroWeightedTest, LockedAxesKeepTheirSeedsAndTheRestIsSolved) {
  const int t = 1;
  Forget(t);
  scene.Put(Vector{truth[t].x, 0, 0}, TRACKER, t, TRACKER_SEED);
  scene.Put(TKLOCK_X, TRACKER, t, TRACKER_AXLOCK);
  SolveTrackerZWT(scene, t);
  ExpectNear(scene.GetTkSolved(t), truth[t], 1e-6);

  scene.Put(Vector{1, 2, 3}, TRACKER, t, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, t, TRACKER_AXLOCK);
  SolveTrackerZWT(scene, t);
  EXPECT_EQ(scene.GetTkSolved(t), (Vector{1, 2, 3}));
  EXPECT_GT(scene.GetTkError(t), 0);
}

TEST_F(ZeroWeightedTest, AFarTrackerIsADirectionAtTheWorldSize) {
  const int t = 2;
  Forget(t);
  scene.Put(1, TRACKER, t, TRACKER_WANTFAR);
  SolveTrackerZWT(scene, t);
  const Vector far = scene.GetTkSolved(t);
  EXPECT_NEAR(Length(far), scene.GetObjWorldSize(0), 1e-9);
  EXPECT_EQ(scene.Get<int>(TRACKER, t, TRACKER_GOTFAR), 1);
}

// On a 360-degree shot an image position is a direction: the rays meet at the point, with nothing to refine.
TEST_F(ZeroWeightedTest, A360TrackerIsPlacedWhereItsDirectionsMeet) {
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  const Vector point{4, -7, 3};
  const int seen = SeeAt(0, point, {0, 9, 18, 27}, true);
  SolveTrackerZWT(scene, seen);
  EXPECT_EQ(scene.GetTkSolveStatus(seen), TKSOLVE_STATIC);
  ExpectNear(scene.GetTkSolved(seen), point, 1e-6);
  EXPECT_LT(scene.GetTkError(seen), 1e-9);

  // One frame gives two rows: too few alone, enough once two axes are locked to their seeds.
  const int once = SeeAt(0, point, {12}, true);
  SolveTrackerZWT(scene, once);
  EXPECT_EQ(scene.GetTkSolveStatus(once), TKSOLVE_NONE);
  scene.Put(Vector{point.x, point.y, 50}, TRACKER, once, TRACKER_SEED);
  scene.Put(TKLOCK_X | TKLOCK_Y, TRACKER, once, TRACKER_AXLOCK);
  SolveTrackerZWT(scene, once);
  EXPECT_EQ(scene.GetTkSolveStatus(once), TKSOLVE_STATIC);
  ExpectNear(scene.GetTkSolved(once), point, 1e-3);
}

// The two trackers of a stereo pair are one point seen from both cameras: one frame of each is enough.
TEST_F(ZeroWeightedTest, AStereoPairIsOnePointSeenFromBothEyes) {
  const int right = AddRightEye();
  for (int frame = 0; frame < 30; ++frame) {
    scene.SetObjTransform(right, frame,
                          {scene.GetObjTransformValue(0, frame) * Transform::Translation({6, 0, 0}), KEY_VALID},
                          PATH_SOLVED);
    scene.SetObjSolvedFOV(right, frame, 0.8, KEY_VALID);
  }
  const Vector point{2, -3, 1};
  const int left = SeeAt(0, point, {7}, false), other = SeeAt(right, point, {7}, false);
  // The right eye's tracker is drawn to the left eye's, which makes the left one the primary of the pair.
  scene.Put(left, TRACKER, other, TRACKER_LINK);
  scene.Put(TKLOCK_XYZ, TRACKER, other, TRACKER_AXLOCK);
  ASSERT_EQ(scene.GetTkOpposite(other), left);
  // Either one asked for, both get the same position and error. The tracks are single precision and the baseline
  // is short for the distance, hence the tolerance.
  SolveTrackerZWT(scene, other);
  for (const int t : {left, other}) {
    EXPECT_EQ(scene.GetTkSolveStatus(t), TKSOLVE_STATIC);
    ExpectNear(scene.GetTkSolved(t), point, 1e-4);
    EXPECT_LT(scene.GetTkError(t), 1e-6);
  }
  EXPECT_EQ(scene.GetTkSolved(left), scene.GetTkSolved(other));
  EXPECT_EQ(scene.GetTkError(left), scene.GetTkError(other));
}

}  // namespace
