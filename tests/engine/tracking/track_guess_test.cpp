#include "engine/tracking/track_guess.h"

#include <gtest/gtest.h>

#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 60;

/// Forward trackers of a steady shot; the stay-alive limit is the factory 10 frames.
class TrackGuess : public SceneTest {
 protected:
  TrackGuess() { SetShotLength(0, kFrames); }

  int AddTracker() {
    const int tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, 0, true);
    return tracker;
  }
  void Track(int tracker, int frame, MvPoint at) { scene.SetTkPos(tracker, frame, kStatusTracked, at, true); }

  MvPoint Guess(int tracker, int frame, bool expected = true) {
    MvPoint position{9, 9};
    EXPECT_EQ(GetTkGuessUV(scene, tracker, frame, position), expected) << frame;
    return position;
  }
};

TEST_F(TrackGuess, SteadyShotsContinueTheTrack) {
  const int tracker = AddTracker();
  Track(tracker, 20, {0.1, 0.2});
  EXPECT_NEAR(Guess(tracker, 21).x, 0.1, 1e-6);
  // Two positions: the straight line on.
  Track(tracker, 21, {0.12, 0.2});
  EXPECT_NEAR(Guess(tracker, 22).x, 0.14, 1e-6);
  // Eight and more on a parabola u = 0.001 (f - 20)^2: the fit is exact.
  for (int frame = 20; frame < 30; ++frame) Track(tracker, frame, {0.001 * (frame - 20) * (frame - 20), 0});
  EXPECT_NEAR(Guess(tracker, 30).x, 0.1, 1e-6);
  // A key at the frame wins.
  scene.SetTkKey(tracker, 30, {-0.5, 0.5}, true);
  EXPECT_NEAR(Guess(tracker, 30).x, -0.5, 1e-6);
}

TEST_F(TrackGuess, ANearestPositionTooFarBackIsGivenButNotUsable) {
  const int tracker = AddTracker();
  Track(tracker, 10, {0.3, 0.4});
  EXPECT_NEAR(Guess(tracker, 22, false).x, 0.3, 1e-6);
  EXPECT_NEAR(Guess(tracker, 20, true).x, 0.3, 1e-6);  // the extrapolation reaches 10 frames back
  scene.Put(1, SHOT, 0, SHOT_IS_SURVEY);
  scene.Put(kPredictHandHeld, SHOT, 0, SHOT_HANDHELD);
  Guess(tracker, 11, true);
  Guess(tracker, 12, false);

  const MvPoint nothing = Guess(AddTracker(), 30, false);
  EXPECT_EQ(nothing.x, 0);
  EXPECT_EQ(nothing.y, 0);
}

TEST_F(TrackGuess, UsingOthersFollowsTheirMotion) {
  scene.Put(kPredictUseOthers, SHOT, 0, SHOT_HANDHELD);
  const int tracker = AddTracker();
  Track(tracker, 9, {0, 0});
  const MvPoint others[] = {{0.5, 0.5}, {-0.5, 0.5}, {0.5, -0.5}};
  for (int i = 0; i < 2; ++i) {
    const int other = AddTracker();
    Track(other, 9, others[i]);
    Track(other, 10, others[i] + MvPoint{0.01, 0});
  }
  EXPECT_NEAR(Guess(tracker, 10).x, 0.01, 1e-6);
  EXPECT_NEAR(Guess(tracker, 10).y, 0, 1e-6);

  // Three and more: the affine motion, here a scale by 1.1 about (0.1, 0.1) that carries (0, 0) to (-0.01, -0.01).
  scene.Put(-1, SHOT, 0, SHOT_HANDHELD);
  for (int i = 0; i < 3; ++i) {
    const int other = AddTracker();
    Track(other, 19, others[i]);
    Track(other, 20, MvPoint{0.1, 0.1} + (others[i] - MvPoint{0.1, 0.1}) * 1.1);
  }
  Track(tracker, 19, {0, 0});
  scene.Put(kPredictUseOthers, SHOT, 0, SHOT_HANDHELD);
  EXPECT_NEAR(Guess(tracker, 20).x, -0.01, 1e-6);
  EXPECT_NEAR(Guess(tracker, 20).y, -0.01, 1e-6);
}

TEST_F(TrackGuess, ASpotTrackerMatchesItsLastTrackedFrameAndAPatternItsKey) {
  const int tracker = AddTracker();
  scene.SetTkKey(tracker, 5, {0, 0}, true);
  scene.SetTkKey(tracker, 25, {0, 0}, true);
  Track(tracker, 5, {0, 0});
  Track(tracker, 14, {0, 0});
  scene.Put(TKTYPE_MATCH, TRACKER, tracker, TRACKER_TYPE);
  EXPECT_EQ(GetTkRefFrame(scene, tracker, 15), 5);
  EXPECT_EQ(GetTkRefFrame(scene, tracker, 15, true), 25);
  scene.Put(TKTYPE_BLACK_SPOT, TRACKER, tracker, TRACKER_TYPE);
  EXPECT_EQ(GetTkRefFrame(scene, tracker, 15), 14);
}

// A hierarchy that is being live-solved moves its trackers away from their last solve, so its own trackers, the root's
// included, are searched for as if unsolved.
TEST_F(TrackGuess, ASolvedTrackerIsLookedForAtItsSolveUnlessItsHierarchyIsLiveSolving) {
  const int tracker = AddTracker();
  Track(tracker, 10, {0.5, 0.5});
  scene.SetTkSolved(tracker, {0, 100, 0}, TKSOLVE_STATIC);
  scene.search_from_solved = 1;
  const auto solved = scene.GetTkPredictedUV(tracker, 11);
  ASSERT_TRUE(solved);
  EXPECT_LT(Distance(Guess(tracker, 11), *solved), 1e-9);
  scene.Put(SOLVEMD_GEOH, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(1, OBJECT, 0, OBJ_GEO_LIVE_SOLVE);
  EXPECT_LT(Distance(Guess(tracker, 11), {0.5, 0.5}), 1e-9);
  scene.search_from_solved = 0;
  scene.Put(0, OBJECT, 0, OBJ_GEO_LIVE_SOLVE);
  EXPECT_LT(Distance(Guess(tracker, 11), {0.5, 0.5}), 1e-9);
}

}  // namespace
