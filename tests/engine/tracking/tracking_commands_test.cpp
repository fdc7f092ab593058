/*
 * Runs the track commands on a rendered shot of three frames with one keyed tracker, in one scene
 * that carries its state from block to block. First comes stepping a frame back and forward with
 * an undo, which needs the tracker already run at frame 0, and then the switches: prediction mode,
 * lighting invariance, only-selected and the auto-key mode.
 */
#include "engine/tracking/tracking_commands.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

namespace {

TEST(TrackingCommands, StepTheFrameAndSetTheTrackMenusSwitches) {
  LoadShippedConfig();
  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, synth::Shot({.width = 320, .height = 180, .frames = 3}).WriteSequence(folder.Path())));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkKey(tracker, 0, {0.1, 0.4});
  RunTrackers(scene, TrackDirection::Either, 0);
  scene.Accept("Tracker");

  EXPECT_EQ(TrackOneFrame(scene, false), 0);  // nothing before the first frame
  EXPECT_EQ(scene.CurrentFrame(), 0);
  TrackOneFrame(scene, true);
  EXPECT_EQ(scene.CurrentFrame(), 1);
  EXPECT_TRUE(scene.GetTkStatus(tracker, 1) & TK_VALID);
  // A single undo takes the tracked position at frame 1 away again, so the step is undoable as a
  // whole.
  scene.Undo();
  EXPECT_FALSE(scene.GetTkStatus(tracker, 1) & TK_VALID);

  SetPredictionMode(scene, kPredictUseOthers);
  // 7 is refused without a change: the mode set just before stays stored.
  SetPredictionMode(scene, 7);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_HANDHELD), kPredictUseOthers);
  const bool invariant = scene.Get<bool>(SHOT, 0, SHOT_LI_TRACKING);
  ToggleLightInvariantTracking(scene);
  EXPECT_NE(scene.Get<bool>(SHOT, 0, SHOT_LI_TRACKING), invariant);
  ToggleTrackOnlySelected(scene);
  EXPECT_TRUE(scene.GetOnlySel());

  const ScopedPref autogen(Pref::autogen, kAutoKeyNone);
  SetAutoKeyMode(scene, kAutoKeyZWTs);
  // The mode has to arrive in two places, the preference and the scene's own copy.
  EXPECT_EQ(PrefInt(Pref::autogen), kAutoKeyZWTs);
  EXPECT_EQ(scene.autogen_mode, kAutoKeyZWTs);
}

}  // namespace
