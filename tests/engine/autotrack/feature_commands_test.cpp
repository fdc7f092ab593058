/*
 * Runs the feature commands on a real scene and checks what they leave in its attributes, blip
 * lists, preferences and undo history. Each test gets a new scene with a synthetic twelve-frame
 * shot, written to a temporary folder and opened from there once the shipped configuration is
 * loaded. Direct Put calls sit between a begin and an accept, while most commands are called bare
 * and form their own undo steps. Frames count from 0, so the last is kFrames - 1.
 */
#include "engine/autotrack/feature_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/config.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kFrames = 12;

class FeatureCommands : public testing::Test {
 protected:
  // A constructor cannot use ASSERT_TRUE, so a shot that fails to open is reported and the test
  // body still runs.
  FeatureCommands() {
    LoadShippedConfig();
    NewScene(scene);
    EXPECT_TRUE(
        OpenShot(scene, 0, synth::Shot({.width = 320, .height = 180, .frames = kFrames}).WriteSequence(folder.Path())));
  }

  // Members are destroyed in reverse order: the scene goes first, then the workers, then the
  // folder with the frames.
  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

TEST_F(FeatureCommands, FindPeelAndDeleteAreEachOneUndoStep) {
  const std::string opened = Snapshot(scene);
  EXPECT_TRUE(FindBlipsInRange(scene, 0, kFrames - 1));
  EXPECT_FALSE(FrameBlips(scene, 0, kFrames - 1).empty());
  PeelAll(scene, false);
  const int trackers = scene.Count(TRACKER);
  EXPECT_GT(trackers, 20);

  scene.Begin();
  // Tracker 0 alone becomes golden, so the deletion below leaves exactly one tracker.
  scene.SetTkSelected(0, true);
  scene.Accept("Select");
  ChangeSelectedToGolden(scene);
  DeleteLeadenTrackers(scene);
  EXPECT_EQ(scene.Count(TRACKER), 1);
  // Five steps: find, peel, select, change to golden, delete. A command that made two steps, or
  // none, would miss the opening snapshot.
  for (int steps = 0; steps < 5; ++steps) scene.Undo();
  EXPECT_TRUE(Snapshot(scene) == opened);

  // An empty range finds nothing but is still a step.
  EXPECT_FALSE(FindBlipsInRange(scene, 5, 4));
  scene.Undo();
  EXPECT_TRUE(Snapshot(scene) == opened);
}

TEST_F(FeatureCommands, OneFrameOfBlipsStopsEnforcingTrailLength) {
  const ScopedPref enforced(Pref::enforceBlipTrail, 1);
  scene.SetFrame(3);
  BlipsThisFrame(scene);
  EXPECT_FALSE(FrameBlips(scene, 0, 3).empty());
  EXPECT_TRUE(FrameBlips(scene, 0, 4).empty());
  EXPECT_EQ(PrefInt(Pref::enforceBlipTrail), 0);
}

TEST_F(FeatureCommands, MotionProfilesAreChosenOnlyFromTheConfiguration) {
  const std::vector<int32_t> profiles = MotionProfiles();
  ASSERT_NE(std::ranges::find(profiles, FourCC("ccf3")), profiles.end());
  EXPECT_EQ(std::ranges::find(profiles, FourCC("glob")), profiles.end());
  SetObjectMotionProfile(scene, FourCC("ccf3"));
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_COCO), FourCC("ccf3"));
  // Choosing a profile also copies its configured values into the object's link parameters.
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT),
            GlobalConfig().Integer(FourCC("ccf3"), FourCC("Mtkc")));
  // A code outside the list is ignored, and the earlier profile stays.
  SetObjectMotionProfile(scene, FourCC("glob"));
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_COCO), FourCC("ccf3"));
}

TEST_F(FeatureCommands, SkippedFramesAreKilledFromTheCurrentFrameOrEverywhere) {
  for (int frame : {2, 6}) {
    scene.SetFrame(frame);
    SkipCurrentFrame(scene);
  }
  scene.SetFrame(4);
  // With false, killing starts at current frame 4: the mark on 6 goes, the one on 2 stays until
  // the call with true.
  KillSkipFrames(scene, false);
  EXPECT_TRUE(scene.IsShotSkipFrame(0, 2));
  EXPECT_FALSE(scene.IsShotSkipFrame(0, 6));
  KillSkipFrames(scene, true);
  EXPECT_FALSE(scene.IsShotSkipFrame(0, 2));
}

TEST_F(FeatureCommands, FineTuneSettingsComeFromFactoryOrPrefsAndHiRezFromItsTable) {
  SetFineTuneToFactory(scene);
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_FTUNE_KSPACE), 8);
  ToggleFineTuneDuringAutoTrack(scene);
  EXPECT_TRUE(scene.Get<bool>(SCENE, SCENE_FTUNE_AUTO));
  scene.Begin();
  // 3 differs from the factory value and from the preference set below, both 8, so finding 3 later
  // proves that the save and the load each happened.
  scene.Put(3, SCENE, SCENE_FTUNE_KSPACE);
  scene.Accept("Spacing");
  const ScopedPref spacing(Pref::ft_kspace, 8);
  SaveFineTuneToPrefs(scene);
  EXPECT_EQ(PrefInt(Pref::ft_kspace), 3);
  SetFineTuneToFactory(scene);
  SetFineTuneFromPrefs(scene);
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_FTUNE_KSPACE), 3);

  for (int choice = 0; choice < int(HiRezChoices().size()); ++choice) {
    SetHiRezChoice(scene, choice);
    EXPECT_EQ(CurrentHiRezChoice(scene), choice) << HiRezChoices()[choice].name;
  }
  // An index past the table falls back to choice 0, stored as 1.
  SetHiRezChoice(scene, 99);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_HIREZ), 1);
  EXPECT_EQ(CurrentHiRezChoice(scene), 0);
}

TEST_F(FeatureCommands, AStopWhileBlippingStillEntersLinkingWhichStopsAtOnceAndLogsItsTimes) {
  // Stops once a third of the frames are reported, and remembers the stages it was told of.
  struct StopPart : Progress {
    std::vector<std::string> stages;
    std::atomic<bool> stopped = false;
    void SetStage(std::string_view name) override { stages.emplace_back(name); }
    // The flag is never reset, so a later stage that reports from 0 again still finds itself
    // cancelled.
    void SetFraction(double fraction) override {
      if (fraction > 0.3) stopped = true;
    }
    bool Cancelled() const override { return stopped; }
  } progress;
  std::vector<std::string> lines;
  std::mutex linesMutex;
  SetStatusLineSink([&](const std::string& text) {
    const std::lock_guard lock(linesMutex);
    lines.push_back(text);
  });
  scene.MondoBegin();
  // A marker value on the last frame, which linking would overwrite if it ran.
  scene.Put(MvPoint{0.25, 0.5}, SHOT, 0, SHOT_AVGVEL, kFrames - 1);
  EXPECT_FALSE(FindAndLinkBlips(scene, 0, 0, kFrames - 1, progress));
  scene.MondoAccept("Find Blips");
  // The sink refers to the local list and mutex, so it must be detached before they go out of
  // scope.
  SetStatusLineSink(nullptr);
  EXPECT_EQ(progress.stages, (std::vector<std::string>{"Computing Blips", "Linking"}));
  // Linking stopped before it touched the range's motion estimates.
  EXPECT_EQ(scene.Get<MvPoint>(SHOT, 0, SHOT_AVGVEL, kFrames - 1).x, 0.25);
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) { return line.starts_with("Blipping: "); }));
}

}  // namespace
