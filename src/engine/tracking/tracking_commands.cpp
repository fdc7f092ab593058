/*
 * Carries out menu commands on the active shot, the trackers and the interface state. Invalid
 * input returns before anything is changed, so it leaves no undo step. Scene changes are made
 * inside a SceneTransaction and accepted under the name for the undo list, while the automatic key
 * mode goes through the preferences instead.
 */
#include "engine/tracking/tracking_commands.h"

#include <algorithm>
#include <vector>

#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

int TrackOneFrame(MrvI& scene, bool forward) {
  const int shot = Focus(scene).ActiveShot(), frame = Focus(scene).CurrentFrame() + (forward ? 1 : -1);
  // Both ends of the shot are valid frames, so only a step beyond them is refused.
  if (shot < 0 || frame < Shots(scene).GetShotStart(shot) || frame > Shots(scene).GetShotEnd(shot)) return 0;
  SceneTransaction transaction(Db(scene));
  // The frame has to move first, because RunTrackers is given a direction but no frame number.
  Focus(scene).SetFrame(frame);
  const int keys = RunTrackers(scene, forward ? TrackDirection::Forward : TrackDirection::Backward);
  transaction.Accept(forward ? "Track Forwards 1 Frame" : "Track Backwards 1 Frame");
  return keys;
}

void ToggleTrackOnlySelected(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  SceneWide(scene).SetOnlySel(!SceneWide(scene).GetOnlySel());
  // A playback rate of zero counts as forward.
  RunTrackers(scene, UiState(scene).pbrate < 0 ? TrackDirection::Backward : TrackDirection::Forward);
  transaction.Accept("Track Only Selected");
}

void SetPredictionMode(MrvI& scene, int mode) {
  static constexpr const char* kNames[] = {"Prediction mode: steady", "Prediction mode: hand-held",
                                           "Prediction mode: use others", "Prediction mode: re-track"};
  const int shot = Focus(scene).ActiveShot();
  // The mode also indexes kNames, so this check keeps the lookup in bounds, and the names must
  // stay in the order of the modes.
  if (shot < 0 || mode < kPredictSteady || mode > kPredictRetrack) return;
  SceneTransaction transaction(Db(scene));
  Shots(scene).SetShotHandHeld(shot, mode);
  transaction.Accept(kNames[mode]);
}

void ToggleLightInvariantTracking(MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0) return;
  SceneTransaction transaction(Db(scene));
  // Stores 0 or 1, whatever nonzero value stood there before.
  Db(scene).Put(int(!Db(scene).Get<bool>(SHOT, shot, SHOT_LI_TRACKING)), SHOT, shot, SHOT_LI_TRACKING);
  transaction.Accept("Toggle Light-invariant Tracking");
}

void SetAutoKeyMode(MrvI& scene, int mode) {
  static constexpr const char* kNames[] = {"Auto-gen keys: none", "Auto-gen keys: zwts", "Auto-gen keys: all"};
  if (mode < kAutoKeyNone || mode > kAutoKeyAll) return;
  UiState(scene).autogen_mode = mode;
  const WFPrefs prefs;
  prefs.Begin();
  prefs.SetInt(Pref::autogen, mode);
  prefs.Accept(kNames[mode]);
}

void SelectAdjacentTracker(MrvI& scene, bool forward, TrackerSort order) {
  const std::vector<int> list = BuildSortedTrackerList(scene, -1, order);
  if (list.empty()) return;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  // The first selected tracker may be absent from the list; the target then stays the first entry,
  // as with no selection.
  const auto current = selected.empty() ? list.end() : std::ranges::find(list, selected.front());
  int target = list.front();
  if (current != list.end()) {
    const int at = int(current - list.begin()), count = int(list.size());
    // Adding the count before subtracting avoids a negative remainder: of 5 trackers, going back
    // from index 0 gives (0 + 4) % 5 = 4.
    target = list[forward ? (at + 1) % count : (at + count - 1) % count];
  }
  SceneTransaction transaction(Db(scene));
  Trackers(scene).ClearTkSelection();
  Trackers(scene).SetTkSelected(target);
  transaction.Accept(forward ? "Next Tracker" : "Prior Tracker");
}
