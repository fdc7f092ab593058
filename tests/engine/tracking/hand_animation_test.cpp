#include <gtest/gtest.h>

#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 50;

/// A forward tracker tracked at u = 0 up to frame 20 and from 41 on, hand-animated from 21, with keys at 30 (u = 0.1)
/// and 40 (u = 0). v stays at 0.5 throughout.
class HandAnimation : public SceneTest {
 protected:
  HandAnimation() {
    SetShotLength(0, kFrames);
    tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, 0, true);
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame <= 20 || frame >= 41) scene.SetTkPos(tracker, frame, kStatusTracked, {0, 0.5}, true);
    }
    scene.SetTkHandAnimated(tracker, 21, true);
  }

  void AddKeys() {
    scene.SetTkKey(tracker, 30, {0.1, 0.5}, true);
    scene.SetTkKey(tracker, 40, {0, 0.5}, true);
  }

  MvPoint At(int frame) const {
    MvPoint position;
    scene.GetTkPos(tracker, frame, position, nullptr, true);
    return position;
  }

  int tracker = -1;
};

// The natural spline through (20, 0), (30, 0.1), (40, 0), (41, 0), worked by hand: the second derivatives at 30 and
// 40 solve 40 M1 + 10 M2 = -0.12 and 10 M1 + 22 M2 = 0.06, so M1 = -0.00415385 and M2 = 0.00461538.
TEST_F(HandAnimation, TheSplineJoinsTheTrackedPartsOnBothSides) {
  scene.SetTkHandAnimated(tracker, 41, false);
  AddKeys();
  scene.HandInterpolate(tracker, 25, kHandStretch);
  EXPECT_NEAR(At(25).x, 0.0759615, 1e-6);
  EXPECT_NEAR(At(35).x, 0.0471154, 1e-6);
  EXPECT_NEAR(At(25).y, 0.5, 1e-6);
  for (int frame = 21; frame <= 40; ++frame)
    EXPECT_EQ(scene.GetTkStatus(tracker, frame), frame == 30 || frame == 40 ? kStatusKeyed : kStatusTracked) << frame;
  EXPECT_NEAR(At(30).x, 0.1, 1e-6);
  EXPECT_NEAR(At(41).x, 0, 1e-6);
}

TEST_F(HandAnimation, WithoutAnOffSwitchTheStretchEndsAtTheNextKey) {
  AddKeys();
  scene.SetTkPos(tracker, 35, kStatusLost, {0.9, 0.9}, true);
  scene.HandInterpolate(tracker, 25, kHandStretch);
  // Only (20, 0) and (30, 0.1) carry the spline, a straight line; frame 35 lies beyond the stretch.
  EXPECT_NEAR(At(25).x, 0.05, 1e-6);
  EXPECT_EQ(scene.GetTkStatus(tracker, 35), kStatusLost);
}

TEST_F(HandAnimation, AStretchWithNothingToFollowLiesAtTheOrigin) {
  // Hand-animated from the first frame with no key, and nothing tracked after it: no anchor and no point.
  for (int frame = 0; frame < kFrames; ++frame) scene.SetTkPos(tracker, frame, kStatusLost, {0.3, 0.3}, true);
  scene.SetTkHandAnimated(tracker, 0, true);
  scene.SetTkHandAnimated(tracker, 10, false);
  scene.HandInterpolate(tracker, 4, kHandStretch);
  for (int frame = 0; frame < 10; ++frame) {
    EXPECT_EQ(scene.GetTkStatus(tracker, frame), kStatusTracked) << frame;
    EXPECT_EQ(At(frame).x, 0) << frame;
    EXPECT_EQ(At(frame).y, 0) << frame;
  }
}

TEST_F(HandAnimation, AFrameOutsideTheStretchRefreshesOnlyItsNeighbour) {
  scene.SetTkHandAnimated(tracker, 41, false);
  scene.SetTkPos(tracker, 30, kStatusTracked, {0.7, 0.7}, true);
  scene.HandInterpolate(tracker, 20, kHandFrame);
  EXPECT_NEAR(At(30).x, 0.7, 1e-6);
  scene.HandInterpolate(tracker, 20, kHandStretch);
  EXPECT_NEAR(At(30).x, 0, 1e-6);  // the line from (20, 0) to (41, 0)
  EXPECT_NEAR(At(20).y, 0.5, 1e-6);
}

}  // namespace
