#include "engine/tracking/track_editing.h"

#include <gtest/gtest.h>

#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 60;
using Ranges = std::vector<std::pair<int, int>>;

/// A forward tracker switched on at 10 and off at 41, tracked on 10 to 40 from a key at 10.
class TrackEditing : public SceneTest {
 protected:
  TrackEditing() {
    SetShotLength(0, kFrames);
    tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, 10, true);
    scene.SetTkEnabled(tracker, 41, false);
    scene.SetTkKey(tracker, 10, {0.1, 0.2}, true);
    for (int frame = 0; frame < kFrames; ++frame)
      scene.SetTkPos(tracker, frame, frame == 10 ? kStatusKeyed : kStatusTracked, {0.001 * frame, 0.2}, true);
  }

  std::vector<int> KeyFrames() const {
    std::vector<int> frames;
    for (const TrackerKey& key : scene.List<TrackerKey>(TRACKER, tracker, TRACKER_KEY)) frames.push_back(key.frame);
    return frames;
  }

  int tracker = -1;
};

TEST_F(TrackEditing, TurningBackwardKeysWhereBackwardTrackingStarts) {
  SetTkBackward(scene, tracker, false);
  EXPECT_EQ(KeyFrames(), std::vector<int>{10});

  SetTkBackward(scene, tracker, true);
  EXPECT_TRUE(scene.IsTkBackward(tracker));
  // Frames outside 10-40 read as disabled, so the backward walk meets the run first at 40.
  EXPECT_EQ(KeyFrames(), (std::vector<int>{10, 40}));
  EXPECT_EQ(GetTkEnabledRanges(scene, tracker, 0, kFrames - 1), (Ranges{{0, 40}}));
}

// A frame keyed for its offset key counts as a key: a run that starts soon after it needs no key of its own.
TEST_F(TrackEditing, AnOffsetKeyKeysItsFrameAndCountsAsANearbyKey) {
  for (int frame = 24; frame <= 26; ++frame) scene.SetTkPos(tracker, frame, 0, {}, true);
  scene.SetTkOffsetKey(tracker, 30, {0.01, 0});
  SetTkBackward(scene, tracker, true);
  EXPECT_EQ(KeyFrames(), (std::vector<int>{10, 30, 40}));
}

TEST_F(TrackEditing, OneFrameIsSwitchedAlone) {
  SetTkEnabledAtFrame(scene, tracker, 15, false);
  EXPECT_TRUE(scene.TkEnabled(tracker, 14));
  EXPECT_FALSE(scene.TkEnabled(tracker, 15));
  EXPECT_TRUE(scene.TkEnabled(tracker, 16));
  SetTkEnabledAtFrame(scene, tracker, 50, true);
  EXPECT_EQ(GetTkEnabledRanges(scene, tracker, 0, 100), (Ranges{{10, 14}, {16, 40}, {50, 50}}));
  EXPECT_EQ(GetTkEnabledRanges(scene, tracker, 12, 35), (Ranges{{12, 14}, {16, 35}}));
}

TEST_F(TrackEditing, DeletingKeysKeepsOrDropsTheirPositions) {
  scene.SetTkKey(tracker, 20, {0.3, 0.3}, true);
  scene.SetTkPos(tracker, 20, kStatusKeyed, {0.3, 0.3}, true);
  DeleteTkKeyRange(scene, tracker, 15, 25, true);
  EXPECT_EQ(KeyFrames(), std::vector<int>{10});
  EXPECT_EQ(scene.GetTkStatus(tracker, 20), kStatusTracked);
  EXPECT_NEAR(scene.GetTkUV(tracker, 20, true).x, 0.3, 1e-6);
  DeleteTkKeyRange(scene, tracker, 0, 10, false);
  EXPECT_TRUE(KeyFrames().empty());
  EXPECT_EQ(scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, 10).status, 0);
}

TEST_F(TrackEditing, LockingDropsPositionsOnDisabledFramesForGood) {
  scene.Put(5, TRACKER, tracker, TRACKER_BLIP);
  scene.Put(10, TRACKER, tracker, TRACKER_BLFRM);
  // An automatic tracker has no search area of its own; it gets the usual one when it becomes supervised.
  scene.SetListDefault(GenKey{}, TRACKER, tracker, TRACKER_XSRCH);
  SetTkEnabledAtFrame(scene, tracker, 25, false);  // a gap between two enabled ranges
  SetTkDone(scene, tracker, true);
  const auto stored = [&](int frame) { return scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame).status; };
  EXPECT_EQ(stored(5), TK_TRACKED);
  EXPECT_EQ(stored(45), TK_TRACKED);
  EXPECT_EQ(stored(25), TK_TRACKED);
  EXPECT_EQ(stored(20), kStatusTracked);
  EXPECT_EQ(stored(26), kStatusTracked);
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_BLIP), -1);
  EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_BLFRM), -1);
  const auto search = scene.GetListDefault<GenKey>(TRACKER, tracker, TRACKER_XSRCH);
  EXPECT_EQ(search.value[0], 0.015);
  EXPECT_EQ(search.value[1], 0.02);

  // A locked tracker refuses edits of its track.
  DeleteTkKeyRange(scene, tracker, 0, kFrames, false);
  EXPECT_EQ(KeyFrames(), std::vector<int>{10});
  SetTkDone(scene, tracker, false);
  EXPECT_EQ(stored(5), TK_TRACKED);
}

}  // namespace
