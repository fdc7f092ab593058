#include "engine/tracking/combine_trackers.h"

#include <gtest/gtest.h>

#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/tracker.h"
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

}  // namespace
