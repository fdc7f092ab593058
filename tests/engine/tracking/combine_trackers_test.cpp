#include "engine/tracking/combine_trackers.h"

#include <gtest/gtest.h>

#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/key_track.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 60;

/// Two trackers of one feature: the first tracked on 0-50 at u = 0.1, the second on 40-59 at u = 0.3.
class CombineTrackersTest : public SceneTest {
 protected:
  CombineTrackersTest() {
    SetShotLength(0, kFrames);
    first = AddTracker(0, 50, 0.1, 0.5);
    second = AddTracker(40, kFrames - 1, 0.3, 0.25);
  }

  int AddTracker(int from, int to, double u, double merit) {
    const int tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, from, true);
    if (to + 1 < kFrames) scene.SetTkEnabled(tracker, to + 1, false);
    for (int frame = from; frame <= to; ++frame) scene.SetTkPos(tracker, frame, kStatusTracked, {u, 0.2}, true, merit);
    return tracker;
  }

  void SelectBoth() {
    scene.SetTkSelected(first);
    scene.SetTkSelected(second);
  }

  int first = -1, second = -1;
};

TEST_F(CombineTrackersTest, OverlapsAreAveragedAndTheRestKept) {
  scene.SetTkName(first, "Corner");
  SelectBoth();
  ASSERT_EQ(CombineTrackers(scene), CombineResult::Done);
  ASSERT_EQ(scene.Count(TRACKER), 1);
  const int combined = 0;
  // The first is valid on more frames, so it ranks best and gives its name.
  EXPECT_EQ(scene.GetTkName(combined), "Corner");
  EXPECT_TRUE(scene.IsTkDone(combined));
  EXPECT_TRUE(scene.IsTkSelected(combined));
  const auto at = [&](int frame) {
    MvPoint position;
    double merit = 0;
    scene.GetTkPos(combined, frame, position, &merit, true);
    return std::pair{position.x, merit};
  };
  EXPECT_NEAR(at(10).first, 0.1, 1e-6);
  EXPECT_NEAR(at(10).second, 0.5, 1e-6);
  EXPECT_NEAR(at(45).first, 0.2, 1e-6);
  EXPECT_NEAR(at(45).second, 0.375, 1e-6);
  EXPECT_NEAR(at(55).first, 0.3, 1e-6);
  EXPECT_NEAR(at(55).second, 0.25, 1e-6);
  EXPECT_TRUE(scene.TkEnabled(combined, 0));
  EXPECT_TRUE(scene.TkEnabled(combined, kFrames - 1));
}

TEST_F(CombineTrackersTest, RefusalsChangeNothingBeforeTheMenuCancels) {
  scene.SetTkSelected(first);
  EXPECT_EQ(CombineTrackers(scene), CombineResult::TooFew);
  EXPECT_STREQ(CombineResultMessage(CombineResult::TooFew), "Select several trackers to be combined");

  scene.Put(1, TRACKER, second, TRACKER_WANTFAR);
  SelectBoth();
  EXPECT_EQ(CombineTrackers(scene), CombineResult::DifferentTypes);
  EXPECT_EQ(scene.Count(TRACKER), 2);
  scene.Put(0, TRACKER, second, TRACKER_WANTFAR);

  // Locked to different x values they conflict; in different axes they join.
  scene.Put(Vector{1, 0, 0}, TRACKER, first, TRACKER_SEED);
  scene.Put(Vector{2, 0, 0}, TRACKER, second, TRACKER_SEED);
  scene.SetTkAxisLocks(first, 1);
  scene.SetTkAxisLocks(second, 1);
  EXPECT_EQ(CombineTrackers(scene), CombineResult::ConflictingLocks);
  scene.Put(Vector{0, 2, 0}, TRACKER, second, TRACKER_SEED);
  scene.SetTkAxisLocks(second, 2);
  ASSERT_EQ(CombineTrackers(scene), CombineResult::Done);
  const Vector seed = scene.GetTkSeed(0);
  EXPECT_EQ(seed.x, 1);
  EXPECT_EQ(seed.y, 2);
}

// The Tevra question comes first, so cancelling it is what the user sees even when the constraints conflict.
TEST_F(CombineTrackersTest, TevraTrackersAreAskedAboutBeforeConstraintsAreCompared) {
  const auto ui = RecordedMessages::InstallIn(scene);
  scene.Put(TKTYPE_TEVRA, TRACKER, second, TRACKER_TYPE);
  scene.Put(Vector{1, 0, 0}, TRACKER, first, TRACKER_SEED);
  scene.Put(Vector{2, 0, 0}, TRACKER, second, TRACKER_SEED);
  scene.SetTkAxisLocks(first, 1);
  scene.SetTkAxisLocks(second, 1);
  SelectBoth();
  ui->answers = {app::kAnswerCancel, app::kAnswerNo};
  EXPECT_EQ(CombineTrackers(scene), CombineResult::Cancelled);
  EXPECT_EQ(CombineTrackers(scene), CombineResult::ConflictingLocks);
  ASSERT_EQ(ui->messages.size(), 2u);
  EXPECT_TRUE(ui->messages[0].starts_with("Convert Tevra trackers to Pattern Match and combine?")) << ui->messages[0];
}

// The best tracker gives the size pair of each default; the rest of the new tracker's default elements are its own.
TEST_F(CombineTrackersTest, TheBestTrackerGivesOnlyTheSizesOfItsDefaults) {
  const GenKey fresh = scene.GetListDefault<GenKey>(TRACKER, scene.NewTracker(0), TRACKER_SIZE);
  DeleteTrackers(scene, std::vector{2});
  for (const int attribute : {TRACKER_SIZE, TRACKER_XSRCH}) {
    scene.SetListDefault(GenKey{{0.05, 0.04, 9}, -1, KEY_LINEAR}, TRACKER, first, attribute);
    TrackAt(scene, TRACKER, first, attribute).SetKey2(10, {0.07, 0.06});
  }
  SelectBoth();
  ASSERT_EQ(CombineTrackers(scene), CombineResult::Done);
  for (const int attribute : {TRACKER_SIZE, TRACKER_XSRCH}) {
    const GenKey given = scene.GetListDefault<GenKey>(TRACKER, 0, attribute);
    EXPECT_EQ(given.value[0], 0.05);
    EXPECT_EQ(given.value[1], 0.04);
    EXPECT_EQ(given.value[2], fresh.value[2]);
    EXPECT_EQ(given.keyType, fresh.keyType);
    const MvPoint keyed = TrackAt(scene, TRACKER, 0, attribute).Get2(10);
    EXPECT_NEAR(keyed.x, 0.07, 1e-12);
    EXPECT_NEAR(keyed.y, 0.06, 1e-12);
  }
}

// A third tracker on 40-55 at u = 0.3 merged into the first (0-50 at u = 0.1).
TEST_F(CombineTrackersTest, MergingAveragesTheOverlapAndJoinsTheSettings) {
  const int from = AddTracker(40, 55, 0.3, 0.25);
  scene.Put(true, TRACKER, from, TRACKER_EXPORTABLE);
  scene.SetTkSolved(from, {1, 0, 0}, TKSOLVE_STATIC);
  scene.SetTkSolved(first, {3, 0, 0}, TKSOLVE_STATIC);
  scene.Put(TKLOCK_X | TKLOCK_Y | TKLOCK_PEGGED, TRACKER, from, TRACKER_AXLOCK);
  scene.Put(0x20, TRACKER, first, TRACKER_AXLOCK);
  scene.SetTkWeightKey(first, 10, 0.5);
  scene.SetTkWeightKey(from, 10, 1);
  scene.SetTkWeightKey(first, 20, 0.5);
  scene.SetTkWeightKey(from, 20, -1);
  MergeTracker(scene, from, first);

  EXPECT_TRUE(scene.IsTkDone(first));
  const auto u = [&](int frame) { return scene.GetTkValidUV(first, frame).value_or(MvPoint{-9, -9}).x; };
  EXPECT_NEAR(u(10), 0.1, 1e-6);
  EXPECT_NEAR(u(45), 0.2, 1e-6);
  EXPECT_NEAR(u(53), 0.3, 1e-6);
  EXPECT_FALSE(scene.GetTkValidUV(first, 56));
  EXPECT_TRUE(scene.TkEnabled(first, 0));
  EXPECT_TRUE(scene.TkEnabled(first, 55));
  EXPECT_FALSE(scene.TkEnabled(first, 56));
  EXPECT_TRUE(scene.Get<bool>(TRACKER, first, TRACKER_EXPORTABLE));
  EXPECT_LT(Distance(scene.GetTkSolved(first), Vector(2, 0, 0)), 1e-9);
  EXPECT_EQ(scene.GetTkLocks(first), TKLOCK_X | TKLOCK_Y | TKLOCK_PEGGED | 0x20) << "its own other bits stay";
  EXPECT_DOUBLE_EQ(scene.GetTkWeight(first, 10), 0.5);
  EXPECT_DOUBLE_EQ(scene.GetTkWeight(first, 20), 0);
}

TEST_F(CombineTrackersTest, SplittingAForwardTrackerHandsOnTheFramesFromTheSplit) {
  const std::string name = scene.GetTkName(first);
  const int rest = SplitTracker(scene, first, 25);
  EXPECT_EQ(scene.GetTkName(rest).rfind("split"), scene.GetTkName(rest).size() - 5) << scene.GetTkName(rest);
  EXPECT_TRUE(scene.TkEnabled(first, 24));
  EXPECT_FALSE(scene.TkEnabled(first, 25));
  EXPECT_FALSE(scene.TkEnabled(first, 40));
  EXPECT_FALSE(scene.TkEnabled(rest, 24));
  EXPECT_TRUE(scene.TkEnabled(rest, 25));
  EXPECT_GE(scene.FindTkKey(rest, 25), 0);
  EXPECT_NEAR(scene.GetTkKey(rest, scene.FindTkKey(rest, 25)).x, 0.1, 1e-6);
  EXPECT_EQ(scene.GetTkName(first), name);
}

// Frame 30 of the first tracker jumps to u = 0.2 and back.
TEST_F(CombineTrackersTest, GlitchesAreMendedAtTheEndsAndInsideARun) {
  scene.SetTkPos(first, 30, kStatusTracked, {0.2, 0.2}, true, 0.5);
  EXPECT_NEAR(GetTkStep(scene, first, 30, 0).value(), 0.1, 1e-6);
  EXPECT_FALSE(GetTkStep(scene, first, 0, 0));
  // Both the step into the spike and the one out of it point at frame 30.
  EXPECT_TRUE(FixTkGlitchAt(scene, first, 31, 0, false));
  ASSERT_GE(scene.FindTkKey(first, 30), 0);
  EXPECT_NEAR(scene.GetTkKey(first, scene.FindTkKey(first, 30)).x, 0.1, 1e-6);

  // The last frame of a forward run is switched off; the first hands its key one frame inward.
  EXPECT_TRUE(FixTkGlitch(scene, first, 50, false));
  EXPECT_FALSE(scene.TkEnabled(first, 50));
  EXPECT_TRUE(scene.TkEnabled(first, 49));
  EXPECT_TRUE(FixTkGlitch(scene, first, 0, false));
  EXPECT_FALSE(scene.TkEnabled(first, 0));
  EXPECT_TRUE(scene.TkEnabled(first, 1));
  EXPECT_GE(scene.FindTkKey(first, 1), 0);

  // A locked tracker is mended only when forced, and stays locked.
  scene.SetTkPos(second, 45, kStatusTracked, {0.9, 0.2}, true, 0.5);
  scene.Put(true, TRACKER, second, TRACKER_DONE);
  EXPECT_FALSE(FixTkGlitch(scene, second, 45, false));
  EXPECT_LT(scene.FindTkKey(second, 45), 0);
  EXPECT_TRUE(FixTkGlitch(scene, second, 45, true));
  EXPECT_GE(scene.FindTkKey(second, 45), 0);
  EXPECT_TRUE(scene.IsTkDone(second));
}

TEST_F(CombineTrackersTest, LinkingAcrossAStereoPairNamesThePairAlike) {
  const int rightCamera = AddRightEye();
  scene.Put(0, SHOT, 0, SHOT_STDOMIN);
  const auto pair = [&](const char* leftName, const char* rightName) {
    const int left = scene.NewTracker(0), right = scene.NewTracker(rightCamera);
    scene.SetTkName(left, leftName);
    scene.SetTkName(right, rightName);
    scene.ClearTkSelection();
    scene.SetTkSelected(left);
    LinkStereoPair(scene, right);
    return std::pair{left, right};
  };
  scene.SetTkName(first, "Tracker57");
  const auto [left, right] = pair("Tracker12", "Tracker40");
  EXPECT_EQ(scene.GetTkName(left), "Tracker58L");
  EXPECT_EQ(scene.GetTkName(right), "Tracker58R");
  // The left eye dominates: the right tracker holds the link, locked on all three axes.
  EXPECT_EQ(scene.Get<int>(TRACKER, right, TRACKER_LINK), left);
  EXPECT_LT(scene.Get<int>(TRACKER, left, TRACKER_LINK), 0);
  EXPECT_EQ(scene.GetTkLocks(right) & TKLOCK_ANY, TKLOCK_XYZ);

  // With the right eye dominant (Center-Right) the left tracker holds it.
  scene.Put(3, SHOT, 0, SHOT_STDOMIN);
  const auto [corner, other] = pair("Corner", "Tracker40");
  EXPECT_EQ(scene.GetTkName(corner), "CornerL");
  EXPECT_EQ(scene.GetTkName(other), "CornerR");
  EXPECT_EQ(scene.Get<int>(TRACKER, corner, TRACKER_LINK), other);

  // Within one object: the link, and with the flag the distance between the solved positions.
  scene.SetTkSolved(first, {0, 0, 0}, TKSOLVE_STATIC);
  scene.SetTkSolved(second, {3, 4, 0}, TKSOLVE_STATIC);
  scene.ClearTkSelection();
  scene.SetTkSelected(second);
  LinkStereoPair(scene, first, true);
  EXPECT_EQ(scene.Get<int>(TRACKER, second, TRACKER_LINK), first);
  EXPECT_DOUBLE_EQ(scene.Get<double>(TRACKER, second, TRACKER_DIST), 5);
  EXPECT_EQ(scene.GetTkLocks(second) & TKLOCK_ANY, 0) << "no locks within one object";
}

}  // namespace
