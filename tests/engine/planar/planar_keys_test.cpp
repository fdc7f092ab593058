#include "engine/planar/planar_keys.h"

#include <gtest/gtest.h>

#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

/// A planar tracker keyed at frames 10 and 20 with a square of side 0.2.
class PlanarKeys : public SceneTest {
 protected:
  PlanarKeys() {
    SetShotLength(0, 40);
    tracker = scene.NewTracker(0);
    scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
    for (int frame : {10, 20}) {
      for (int corner = 0; corner < 4; ++corner)
        SetCornerKey(scene, corner, tracker, frame, {corner % 2 ? 0.1 : -0.1, corner / 2 ? 0.1 : -0.1});
    }
  }
  int tracker = -1;
};

TEST_F(PlanarKeys, TheReferenceKeyLiesBehindInTheTrackingDirection) {
  EXPECT_EQ(PlanarRefKey(scene, tracker, 15), 10);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 5), 10);
  scene.Put(true, TRACKER, tracker, TRACKER_BWD);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 15), 20);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 5), 10);
  EXPECT_TRUE(HasKeyAt(scene, tracker, 20));
  EXPECT_FALSE(HasKeyAt(scene, tracker, 15));
}

TEST_F(PlanarKeys, DeletingKeepsOneKeyAndMovesTheReference) {
  SetPlanarRefFrame(scene, tracker, 20);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 20, 0), PlanarKeysDeleted::ReferenceMoved);
  EXPECT_FALSE(IsCornerKeyed(scene, 0, tracker, 20));
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 10, 0), PlanarKeysDeleted::None);
  EXPECT_TRUE(IsCornerKeyed(scene, 0, tracker, 10));
}

// The key at a frame goes even when it is the last one, unless the reference frame holds it; its list then keeps the
// default key at frame 0. A frame without a key still loses its tracked result.
TEST_F(PlanarKeys, DeletingAtAFrameClearsItsTrackAndMayTakeTheLastKey) {
  SetPlanarRefFrame(scene, tracker, 10);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 15, TK_TRACKED | TK_ENABLED | TK_VALID, {0, 0});
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 15, 0), PlanarKeysDeleted::Some);
  EXPECT_EQ(scene.GetTkStatus(tracker, 15) & TK_VALID, 0);
  EXPECT_TRUE(IsCornerKeyed(scene, 0, tracker, 10) && IsCornerKeyed(scene, 0, tracker, 20));

  SetPlanarRefFrame(scene, tracker, 30);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 20, 0), PlanarKeysDeleted::Some);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 10, 0), PlanarKeysDeleted::Some);
  for (int corner = 0; corner < 4; ++corner) {
    EXPECT_FALSE(IsCornerKeyed(scene, corner, tracker, 10)) << corner;
    EXPECT_TRUE(IsCornerKeyed(scene, corner, tracker, 0)) << corner;
    EXPECT_EQ(GetCornerKey(scene, corner, tracker, 0), MvPoint{}) << corner;
  }
}

// A walk that takes every key leaves each corner list its default key at frame 0. From the frame on, the reference
// then moves to that key; deleting all keys leaves the reference frame where it was.
TEST_F(PlanarKeys, DeletingEveryKeyInBulkLeavesTheDefaultKey) {
  const auto onlyTheDefault = [&] {
    for (int corner = 0; corner < 4; ++corner) {
      EXPECT_EQ(scene.CountOrZero(TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS + corner), 1) << corner;
      EXPECT_TRUE(IsCornerKeyed(scene, corner, tracker, 0)) << corner;
      EXPECT_EQ(GetCornerKey(scene, corner, tracker, 0), MvPoint{}) << corner;
    }
  };
  SetPlanarRefFrame(scene, tracker, 20);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 5, kDeleteKeysOnward), PlanarKeysDeleted::ReferenceMoved);
  onlyTheDefault();
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME), 0);

  for (int frame : {10, 20})
    for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, frame, {0.1, 0.1});
  for (int corner = 0; corner < 4; ++corner) scene.Delete(1, TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS + corner, 0);
  SetPlanarRefFrame(scene, tracker, 15);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 0, kDeleteAllKeys), PlanarKeysDeleted::Some);
  onlyTheDefault();
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME), 15);
}

// A deletion at a frame past the tracked results clears nothing there and leaves their list as long as it was.
TEST_F(PlanarKeys, DeletingPastTheTrackedResultsLeavesTheirListAlone) {
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 15, TK_TRACKED | TK_ENABLED | TK_VALID, {0, 0});
  const int results = scene.CountOrZero(TRACKER, tracker, TRACKER_HIST);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, results + 5, {0, 0});
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, results + 5, 0), PlanarKeysDeleted::Some);
  EXPECT_EQ(scene.CountOrZero(TRACKER, tracker, TRACKER_HIST), results);
}

TEST_F(PlanarKeys, AFrameWithoutKeyOrTrackHasNoShapeToMove) {
  EXPECT_FALSE(SetPlanarKey(scene, tracker, 12, {0.3, 0.2}, true));
  EXPECT_FALSE(SetPlanarKey(scene, tracker, 12, {0.3, 0.2}, false));
  MakeKeyAt(scene, tracker, 12);
  EXPECT_FALSE(HasKeyAt(scene, tracker, 12));
}

// Flags 4 (from the frame on) and 8 (all) keep one key, and the reference frame's key under flag 8.
TEST_F(PlanarKeys, DeletingOnwardOrAllKeepsTheKeysItMust) {
  const auto keyed = [&] {
    std::vector<int> frames;
    for (int frame = 0; frame < 40; ++frame)
      if (IsCornerKeyed(scene, 0, tracker, frame)) frames.push_back(frame);
    return frames;
  };
  SetPlanarRefFrame(scene, tracker, 10);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 30, {0, 0});
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 15, kDeleteKeysOnward), PlanarKeysDeleted::Some);
  EXPECT_EQ(keyed(), (std::vector<int>{10}));
  EXPECT_FALSE(IsCornerKeyed(scene, 3, tracker, 30));
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 10, 0), PlanarKeysDeleted::None) << "the only key, at the reference";

  for (int frame : {20, 30})
    for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, frame, {0, 0});
  SetPlanarRefFrame(scene, tracker, 20);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 0, kDeleteAllKeys), PlanarKeysDeleted::Some);
  EXPECT_EQ(keyed(), (std::vector<int>{20}));
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 0, kDeleteAllKeys), PlanarKeysDeleted::None);

  scene.Put(true, TRACKER, tracker, TRACKER_DONE);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 20, 0), PlanarKeysDeleted::None);
}

TEST_F(PlanarKeys, ATevraTrackerTracksAgainstTheFrameBeforeWhenThatIsTracked) {
  scene.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 15), 10);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 14, TK_TRACKED | TK_ENABLED | TK_VALID, {0, 0});
  EXPECT_EQ(PlanarRefKey(scene, tracker, 15), 14);
  EXPECT_EQ(NearestPlanarKeyFrame(scene, tracker, 15), 10);
  EXPECT_EQ(PlanarRefKey(scene, tracker, 20), 20) << "a key is its own reference";
}

// When its reference key goes, a Tevra tracker takes the tracked frame behind it; deleting any other key leaves the
// reference where it is, keyed or not.
TEST_F(PlanarKeys, ATevraTrackerMovesItsReferenceToTheTrackedFrameBehindIt) {
  scene.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 30, {0, 0});
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 19, TK_TRACKED | TK_ENABLED | TK_VALID, {0, 0});
  SetPlanarRefFrame(scene, tracker, 20);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 20, 0), PlanarKeysDeleted::ReferenceMoved);
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME), 19);
  EXPECT_EQ(DeletePlanarKeys(scene, tracker, 30, 0), PlanarKeysDeleted::Some);
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME), 19);
}

// Around the square of side 0.2 moved to the target, with a search size of 0.1 by 0.1: a square of side 0.3.
TEST_F(PlanarKeys, TheSearchRegionIsKeyedAroundTheMovedQuad) {
  scene.SetTkSearchSizeKey(tracker, 10, {0.1, 0.1});
  for (int corner = 0; corner < 4; ++corner)  // as tracking stores them at the key
    scene.Put(Vector(corner % 2 ? 0.1 : -0.1, corner / 2 ? 0.1 : -0.1, 0), TRACKER, tracker,
              TRACKER_PLANAR_CORNERS + corner, 10);
  ASSERT_NEAR(scene.GetTkSearchSize(tracker, 10).x, 0.1, 1e-9);
  ASSERT_TRUE(SetPlanarKey(scene, tracker, 10, {0.3, 0.2}, true));
  const MvPoint centre = GetPlanarCorners(scene, tracker, 10).PlanePoint(scene.GetPlanarRefPoint(tracker));
  const MvPoint shift = MvPoint{0.3, 0.2} - centre;
  const MvPoint expected[] = {{-0.15, -0.15}, {0.15, -0.15}, {-0.15, 0.15}, {0.15, 0.15}};
  for (int corner = 0; corner < 4; ++corner) {
    EXPECT_TRUE(IsSearchKeyed(scene, corner, tracker, 10));
    const MvPoint at = GetSearchKey(scene, corner, tracker, 10);
    EXPECT_NEAR(at.x, expected[corner].x + shift.x, 1e-6) << corner;
    EXPECT_NEAR(at.y, expected[corner].y + shift.y, 1e-6) << corner;
  }
}

}  // namespace

namespace {

void PutCorners(MrvI& scene, int tracker, int frame, const std::array<MvPoint, 4>& p) {
  for (int k = 0; k < 4; ++k) scene.Put(Vector{p[k].x, p[k].y, 1}, TRACKER, tracker, TRACKER_PLANAR_CORNERS + k, frame);
}

}  // namespace

TEST_F(PlanarKeys, ThePlaneAspectComesFromItsEdgesItsPoseOrItsKnownAspect) {
  const double imageAspect = scene.GetShotAspect(0);
  SetPlanarRefFrame(scene, tracker, 10);
  // 0.4 across and 0.2 down in normalised units: across counts the image aspect over.
  PutCorners(scene, tracker, 10, {MvPoint{-0.2, -0.1}, {0.2, -0.1}, {-0.2, 0.1}, {0.2, 0.1}});
  EXPECT_NEAR(GetPlanarRefAspect(scene, tracker), 2 * imageAspect, 1e-12);
  EXPECT_NEAR(GetPlanarAspect(scene, tracker, 10), 2 * imageAspect, 1e-12);
  EXPECT_EQ(GetPlanarAspect(scene, tracker, 30), 1);  // no corners there

  // A plane of aspect 1.5 tilted away: its edges are foreshortened, its pose is not.
  const PlanarPose pose{0, 0, 0.3, 0.2, 0.1, 0.8, 1.5, 0.6};
  PutCorners(scene, tracker, 10, PlanarCornersFromPose(pose, imageAspect));
  scene.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  EXPECT_NEAR(GetPlanarRefAspect(scene, tracker), 1.5, 1e-6);
  EXPECT_NEAR(GetPlanarAspect(scene, tracker, 10), 1.5, 1e-6);

  scene.Put(PLANAR_3D | PLANAR_KNOWN_ASPECT, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene.SetTkAspectKey(tracker, 10, 1.25);
  EXPECT_NEAR(GetPlanarRefAspect(scene, tracker), 1.25, 1e-9);
}

TEST_F(PlanarKeys, ClearingTheCornersSparesADoneTracker) {
  PutCorners(scene, tracker, 12, {MvPoint{-0.2, -0.1}, {0.2, -0.1}, {-0.2, 0.1}, {0.2, 0.1}});
  scene.Put(1, TRACKER, tracker, TRACKER_DONE);
  EXPECT_FALSE(ClearPlanarCorners(scene, tracker));
  EXPECT_EQ(GetPlanarCorners(scene, tracker, 12).corners[1].x, 0.2);
  scene.Put(0, TRACKER, tracker, TRACKER_DONE);
  EXPECT_TRUE(ClearPlanarCorners(scene, tracker));
  EXPECT_EQ(GetPlanarCorners(scene, tracker, 12).corners[1].x, 0);
}

namespace {

// The track follows the corners at its valid frames within the range asked for; the frames keyed by position or by
// corner 0 move their position key with it. The reference point a quarter across and half down of the square
// (-0.2, -0.1) .. (0.2, 0.1): (-0.1, 0) by hand.
TEST_F(PlanarKeys, TheTrackAndItsKeysFollowTheCorners) {
  const std::array<MvPoint, 4> square = {MvPoint{-0.2, -0.1}, {0.2, -0.1}, {-0.2, 0.1}, {0.2, 0.1}};
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkKey(tracker, 12, {0.5, 0.5});
  for (const int frame : {5, 10, 12, 14, 20}) {
    PutCorners(scene, tracker, frame, square);
    scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0.5, 0.5});
  }
  scene.SetTkPos(tracker, 14, TK_TRACKED | TK_ENABLED, {0.5, 0.5});  // not valid there
  scene.SetPlanarRefPoint(tracker, {0.25, 0.5});
  PlanarToTrack(scene, tracker, 8, 200);
  MvPoint at;
  scene.GetTkPos(tracker, 5, at, nullptr, true);
  EXPECT_NEAR(at.x, 0.5, 1e-6);  // before the range
  for (const int frame : {10, 12, 20}) {
    SCOPED_TRACE(frame);
    scene.GetTkPos(tracker, frame, at, nullptr, true);
    EXPECT_NEAR(at.x, -0.1, 1e-6);
    EXPECT_NEAR(at.y, 0, 1e-6);
    ASSERT_TRUE(scene.TkIsKeyed(tracker, frame));
    EXPECT_NEAR(scene.GetTkKeyAt(tracker, frame).x, -0.1, 1e-6);
  }
  scene.GetTkPos(tracker, 14, at, nullptr, true);
  EXPECT_NEAR(at.x, 0.5, 1e-6);
  EXPECT_FALSE(scene.TkIsKeyed(tracker, 14));

  // A done tracker and no tracker are left alone.
  scene.SetPlanarRefPoint(tracker, {0.5, 0.5});
  scene.Put(1, TRACKER, tracker, TRACKER_DONE);
  PlanarToTrack(scene, tracker);
  PlanarToTrack(scene, -1);
  scene.GetTkPos(tracker, 10, at, nullptr, true);
  EXPECT_NEAR(at.x, -0.1, 1e-6);
}

// A tracker made planar gets the "2D TRSA" motion, Luma and a square of half-size s about the centre: s across and
// s x A down in image units.
TEST_F(PlanarKeys, MakingATrackerPlanarKeysASquareOnlyWhereThereWasNone) {
  const double imageAspect = scene.GetShotAspect(0);
  const int fresh = scene.NewTracker(0);
  scene.Put(TKTYPE_PLANAR, TRACKER, fresh, TRACKER_TYPE);
  MakeTrackerPlanar(scene, fresh, {0.3, -0.2}, 7, 0.05f);
  EXPECT_EQ(scene.Get<int>(TRACKER, fresh, TRACKER_PLANAR_MOTION), 14);
  EXPECT_EQ(scene.Get<int>(TRACKER, fresh, TRACKER_CHANNEL), 4);
  EXPECT_EQ(scene.Get<int>(TRACKER, fresh, TRACKER_PLANAR_REFFRAME), 7);
  const float b = 0.05f * float(imageAspect);
  EXPECT_NEAR(GetCornerKey(scene, 0, fresh, 7).x, 0.25, 1e-6);
  EXPECT_NEAR(GetCornerKey(scene, 0, fresh, 7).y, -0.2 - b, 1e-6);
  EXPECT_NEAR(GetCornerKey(scene, 3, fresh, 7).x, 0.35, 1e-6);
  EXPECT_NEAR(GetCornerKey(scene, 3, fresh, 7).y, -0.2 + b, 1e-6);
  EXPECT_DOUBLE_EQ(scene.Get<double>(TRACKER, fresh, TRACKER_PLANAR_ASPECT_RANGE), PrefDouble(Pref::plnhaspmax));

  // The keyed tracker of the fixture keeps its corners.
  MakeTrackerPlanar(scene, tracker, {0.3, -0.2}, 7, 0.05f);
  EXPECT_FALSE(IsCornerKeyed(scene, 0, tracker, 7));
  EXPECT_NEAR(GetCornerKey(scene, 0, tracker, 10).x, -0.1, 1e-6);
}

TEST_F(PlanarKeys, SpinningByAnUnknownModeStops) { EXPECT_DEATH(SpinPlanar(scene, tracker, 3), "0"); }

}  // namespace
