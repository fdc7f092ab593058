#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr float kMarkedFom = 0.777f;

class MixingRefresh : public testing::Test {
 protected:
  MixingRefresh() {
    LoadShippedConfig();
    NewScene(scene);
    EXPECT_TRUE(
        OpenShot(scene, 0, synth::Shot({.width = 160, .height = 90, .frames = 20}).WriteSequence(folder.Path())));
    scene.Begin();
    tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, 0, true);
    scene.SetTkKey(tracker, 10, {0.1, 0.2});
    scene.SetTkKey(tracker, 13, {0.1, 0.2});
    // Frame 7 is switched off; every other frame holds a marked tracking result.
    scene.SetTkEnabled(tracker, 7, false);
    scene.SetTkEnabled(tracker, 8, true);
    for (int frame = 0; frame < 20; ++frame) {
      if (frame != 10 && frame != 13)
        scene.Put(TrackerHist{TK_TRACKED | TK_VALID, 0.1f, 0.2f, kMarkedFom}, TRACKER, tracker, TRACKER_HIST, frame);
    }
  }

  /// The frames whose marked result was tracked again.
  std::vector<int> Retracked() const {
    std::vector<int> frames;
    for (int frame = 0; frame < 20; ++frame) {
      const auto entry = scene.Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
      if (frame != 10 && frame != 13 && entry.fom != kMarkedFom) frames.push_back(frame);
    }
    return frames;
  }

  TempFolder folder;
  ParallelServer server{1};
  MrvI scene;
  int tracker = -1;
};

// After the key at 10 moves, the blends beside it are tracked again: forward up to the next key, backward up to the
// disabled frame, never more than the mixing length less one on a side.
TEST_F(MixingRefresh, RetracksBesideTheKeyUpToAKeyADisabledFrameOrTheMixingLength) {
  struct Case {
    int mix, step;
    std::vector<int> retracked;
  };
  for (const Case& c : {Case{1, 1, {}}, Case{5, 1, {11, 12}}, Case{5, -1, {8, 9}}, Case{2, -1, {9}}}) {
    SCOPED_TRACE(testing::Message() << "mix " << c.mix << " step " << c.step);
    for (int frame : Retracked())
      scene.Put(TrackerHist{TK_TRACKED | TK_VALID, 0.1f, 0.2f, kMarkedFom}, TRACKER, tracker, TRACKER_HIST, frame);
    scene.Put(c.mix, TRACKER, tracker, TRACKER_MIX);
    UpdateTkMixing(scene, tracker, 10, c.step);
    EXPECT_EQ(Retracked(), c.retracked);
  }
}

// With auto-smooth on, a key change refreshes both sides; a locked tracker or one without mixing is left alone.
TEST_F(MixingRefresh, AKeyChangeRefreshesBothSidesOfTheKey) {
  UiState(scene).autosmooth = true;
  scene.Put(5, TRACKER, tracker, TRACKER_MIX);
  RefreshTkSolve(scene, tracker, 10);
  EXPECT_EQ(Retracked(), (std::vector<int>{8, 9, 11, 12}));
  for (int frame : Retracked())
    scene.Put(TrackerHist{TK_TRACKED | TK_VALID, 0.1f, 0.2f, kMarkedFom}, TRACKER, tracker, TRACKER_HIST, frame);
  scene.Put(0, TRACKER, tracker, TRACKER_MIX);
  RefreshTkSolve(scene, tracker, 10);
  scene.Put(5, TRACKER, tracker, TRACKER_MIX);
  scene.Put(1, TRACKER, tracker, TRACKER_DONE);
  RefreshTkSolve(scene, tracker, 10);
  EXPECT_TRUE(Retracked().empty());
}

}  // namespace
