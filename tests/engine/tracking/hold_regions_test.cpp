#include "engine/tracking/hold_regions.h"

#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 60;

/// The camera holds still from frame 30 to the end; the transition region is 2 frames.
class HoldRegions : public SceneTest {
 protected:
  HoldRegions() {
    SetShotLength(0, kFrames);
    scene.SetObjSoftLockKey(0, 30, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
    scene.Put(2, OBJECT, 0, OBJ_TRANSIT);
    scene.Put(6, SCENE, SCENE_HOLD_MINLEN);
    scene.Put(3, SCENE, SCENE_HOLD_FARLAP);
    scene.Put(1, SCENE, SCENE_HOLD_ALL);
    scene.Put(0, SCENE, SCENE_HOLD_EVERY);
  }

  bool Valid(int tracker, int frame) { return scene.GetTkStatus(tracker, frame) & TK_VALID; }
  bool WantsFar(int tracker) { return scene.Get<bool>(TRACKER, tracker, TRACKER_WANTFAR); }
};

TEST_F(HoldRegions, TruncateCutsTrackersPastTheTransition) {
  const int crossing = AddTracker(0, {0.1, 0.1}, 0, kFrames - 1);
  const int brief = AddTracker(0, {0.2, 0.1}, 26, kFrames - 1);  // only 4 moving frames
  const int inside = AddTracker(0, {0.3, 0.1}, 40, 50);
  scene.Put(int(HoldMode::Truncate), SCENE, SCENE_HOLD_MODE);
  ASSERT_TRUE(CanPrepareHolds(scene, 0));
  ASSERT_TRUE(PrepareHoldTrackers(scene, 0, 25));
  EXPECT_FALSE(WantsFar(crossing));
  EXPECT_TRUE(Valid(crossing, 29));
  EXPECT_FALSE(Valid(crossing, 40));
  // Too short a moving tail to stay: it becomes far even in Truncate mode, and so does one wholly in the hold.
  EXPECT_TRUE(WantsFar(brief));
  EXPECT_TRUE(WantsFar(inside));
}

// Make Far keeps the far tracker from 3 frames (the far overlap) before the last moving frame, 29; Convert Some makes
// far the share of the trackers that its fraction asks for.
TEST_F(HoldRegions, MakeFarAndConvertSomeKeepTheFarOverlap) {
  struct Case {
    HoldMode mode;
    double fraction;
    bool far;
  };
  for (const Case c : {Case{HoldMode::MakeFar, 0, true}, Case{HoldMode::ConvertSome, 1, true},
                       Case{HoldMode::ConvertSome, 0, false}}) {
    const int crossing = AddTracker(0, {0.1, 0.1}, 0, kFrames - 1);
    scene.Put(int(c.mode), SCENE, SCENE_HOLD_MODE);
    scene.Put(c.fraction, SCENE, SCENE_HOLD_FRAC);
    ASSERT_TRUE(PrepareHoldTrackers(scene, 0, 25));
    EXPECT_EQ(WantsFar(crossing), c.far) << int(c.mode) << " " << c.fraction;
    if (c.far) {
      EXPECT_FALSE(Valid(crossing, 26));
      EXPECT_TRUE(Valid(crossing, 27));
      EXPECT_TRUE(Valid(crossing, 59));
    } else {
      EXPECT_TRUE(Valid(crossing, 10));
      EXPECT_TRUE(Valid(crossing, 59)) << "left as it was";
    }
  }
}

TEST_F(HoldRegions, OnlyATransitionWithinTenFramesIsConsidered) {
  const auto messages = RecordedMessages::InstallIn(scene);
  AddTracker(0, {0.1, 0.1}, 0, kFrames - 1);
  EXPECT_TRUE(PrepareHoldTrackers(scene, 0, 19));  // 10 frames from the last moving frame, 29
  EXPECT_FALSE(PrepareHoldTrackers(scene, 0, 18));
  EXPECT_EQ(messages->messages.back(), "No nearby transition to consider");
}

TEST_F(HoldRegions, CloneToFarKeepsTheOriginalAndAddsAFarCopy) {
  const int crossing = AddTracker(0, {0.1, 0.1}, 0, kFrames - 1);
  scene.Put(int(HoldMode::CloneToFar), SCENE, SCENE_HOLD_MODE);
  ASSERT_TRUE(PrepareHoldTrackers(scene, 0, 29));
  ASSERT_EQ(scene.Count(TRACKER), 2);
  const int clone = 1;
  EXPECT_EQ(scene.GetTkName(clone), scene.GetTkName(crossing) + " Far");
  EXPECT_TRUE(WantsFar(clone));
  EXPECT_FALSE(WantsFar(crossing));
  // The far copy keeps the hold and the overlap of 3 frames into the moving part.
  EXPECT_TRUE(Valid(clone, 45));
  EXPECT_TRUE(Valid(clone, 27));
  EXPECT_FALSE(Valid(clone, 20));
}

TEST_F(HoldRegions, ApplyIsOneStepOrNone) {
  const int crossing = AddTracker(0, {0.1, 0.1}, 0, kFrames - 1);
  scene.Accept("Scene");
  SetHoldMode(scene, HoldMode::MakeFar);
  SetHoldAllTransitions(scene, true);
  ASSERT_TRUE(ApplyHoldPreparation(scene));
  EXPECT_TRUE(WantsFar(crossing));
  scene.Undo();
  EXPECT_FALSE(WantsFar(crossing));
  SetHoldAllTransitions(scene, false);
  scene.SetFrame(0);
  EXPECT_FALSE(ApplyHoldPreparation(scene));
  EXPECT_FALSE(scene.IsHolding());
}

class NoHolds : public SceneTest {};

TEST_F(NoHolds, LeaveNothingToPrepare) {
  const auto messages = RecordedMessages::InstallIn(scene);
  SetShotLength(0, kFrames);
  EXPECT_FALSE(CanPrepareHolds(scene, 0));
  EXPECT_EQ(messages->messages.back(), "No hold regions defined, use solver panel");
}

}  // namespace
