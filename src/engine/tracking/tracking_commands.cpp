#include "engine/tracking/tracking_commands.h"

#include <algorithm>
#include <vector>

#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

int TrackOneFrame(MrvI& scene, bool forward) {
  const int shot = scene.ActiveShot(), frame = scene.CurrentFrame() + (forward ? 1 : -1);
  if (shot < 0 || frame < scene.GetShotStart(shot) || frame > scene.GetShotEnd(shot)) return 0;
  SceneTransaction transaction(scene);
  scene.SetFrame(frame);
  const int keys = RunTrackers(scene, forward ? TrackDirection::Forward : TrackDirection::Backward);
  transaction.Accept(forward ? "Track Forwards 1 Frame" : "Track Backwards 1 Frame");
  return keys;
}

void ToggleTrackOnlySelected(MrvI& scene) {
  SceneTransaction transaction(scene);
  scene.SetOnlySel(!scene.GetOnlySel());
  RunTrackers(scene, scene.pbrate < 0 ? TrackDirection::Backward : TrackDirection::Forward);
  transaction.Accept("Track Only Selected");
}

void SetPredictionMode(MrvI& scene, int mode) {
  static constexpr const char* kNames[] = {"Prediction mode: steady", "Prediction mode: hand-held",
                                           "Prediction mode: use others", "Prediction mode: re-track"};
  const int shot = scene.ActiveShot();
  if (shot < 0 || mode < kPredictSteady || mode > kPredictRetrack) return;
  SceneTransaction transaction(scene);
  scene.SetShotHandHeld(shot, mode);
  transaction.Accept(kNames[mode]);
}

void ToggleLightInvariantTracking(MrvI& scene) {
  const int shot = scene.ActiveShot();
  if (shot < 0) return;
  SceneTransaction transaction(scene);
  scene.Put(int(!scene.Get<bool>(SHOT, shot, SHOT_LI_TRACKING)), SHOT, shot, SHOT_LI_TRACKING);
  transaction.Accept("Toggle Light-invariant Tracking");
}

void SetAutoKeyMode(MrvI& scene, int mode) {
  static constexpr const char* kNames[] = {"Auto-gen keys: none", "Auto-gen keys: zwts", "Auto-gen keys: all"};
  if (mode < kAutoKeyNone || mode > kAutoKeyAll) return;
  scene.autogen_mode = mode;
  const WFPrefs prefs;
  prefs.Begin();
  prefs.SetInt(Pref::autogen, mode);
  prefs.Accept(kNames[mode]);
}

void SelectNextTracker(MrvI& scene, bool forward, TrackerSort order) {
  const std::vector<int> list = BuildSortedTrackerList(scene, -1, order);
  if (list.empty()) return;
  const std::vector<int> selected = scene.SelectedTrackers();
  const auto current = selected.empty() ? list.end() : std::ranges::find(list, selected.front());
  int target = list.front();
  if (current != list.end()) {
    const int at = int(current - list.begin()), count = int(list.size());
    target = list[forward ? (at + 1) % count : (at + count - 1) % count];
  }
  SceneTransaction transaction(scene);
  scene.ClearTkSelection();
  scene.SetTkSelected(target);
  transaction.Accept(forward ? "Next Tracker" : "Prior Tracker");
}
