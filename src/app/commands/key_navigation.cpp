// The play bar's Back Key and Forward Key: the current frame moves to the previous or next frame on which the
// selection has a key. Which keys count follows what is being worked on: the roto panel's spline, a selected camera
// or object (its field of view while the lens panel is up, its GeoH keys when it is a jointed mesh), a 2-D curve's
// control point, or else the selected trackers.

#include <functional>

#include <algorithm>
#include <optional>

#include "core/platform/ids/window_control_ids.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/planar/planar_keys.h"
#include "engine/roto/curves.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/window_hooks.h"

namespace {

/// Where the time bar puts the frame arrived at, as a share of its width: ahead of the way the user is going.
constexpr double kBackwardPlace = 0.25, kForwardPlace = 0.75;

bool TrackerKeyedAt(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  const bool offsets = trackers.TkHasOffsetActiveKeys(tracker);
  const bool offsetKey =
      offsets && (trackers.FindTkOffsetKey(tracker, frame) >= 0 || trackers.FindTkOffsetActiveKey(tracker, frame) >= 0);
  // While nudges move offsets, the offset keys are asked in place of the search-size key; the other keys still count.
  if (UiState(scene).editOffsets && offsets) {
    if (offsetKey) return true;
  } else if (TrackAt(scene, TRACKER, tracker, TRACKER_XSRCH).FindKey(frame) >= 0) {
    return true;
  }
  // A planar tracker is keyed by its corners.
  if (trackers.IsTkPlanar(tracker)) return HasKeyAt(scene, tracker, frame);
  return trackers.FindTkPatternSizeKey(tracker, frame) >= 0 || trackers.TkIsKeyed(tracker, frame) || offsetKey;
}

/// Whether the selection has a key at a frame; empty when the roto panel has no spline to ask.
using KeyTest = std::function<bool(int frame)>;

/// A jointed mesh keeps key frames of its own: the nearest one before or after, -1 for none.
std::optional<int> GeoHKeyFrame(MrvI& scene, bool forward) {
  const ThingPtr thing = MakeSelectionThing(scene);
  if (UiState(scene).primaryPanel == PANEL_ROTO || UiState(scene).primaryPanel == PANEL_LENS || !thing ||
      (thing->Kind() != THING_CAMERA && thing->Kind() != THING_OBJECT) || thing->ObjectIndex() < 0)
    return std::nullopt;
  const int object = thing->ObjectIndex();
  if (Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) != SOLVEMD_GEOH) return std::nullopt;
  const int frame = Focus(scene).CurrentFrame();
  return forward ? NextGeoKeyedFrame(scene, object, frame) : PrevGeoKeyedFrame(scene, object, frame);
}

KeyTest SelectionKeys(MrvI& scene) {
  if (UiState(scene).primaryPanel == PANEL_ROTO) {
    const int spline = GetCurrentSpline(scene);
    if (spline < 0) return {};
    return {[&scene, spline](int frame) { return IsSplineKeyedAt(scene, spline, frame); }};
  }
  const ThingPtr thing = MakeSelectionThing(scene);
  if (thing && (thing->Kind() == THING_CAMERA || thing->Kind() == THING_OBJECT) && thing->ObjectIndex() >= 0) {
    const int object = thing->ObjectIndex();
    if (UiState(scene).primaryPanel == PANEL_LENS)
      return {[&scene, object](int frame) {
        return Objects(scene).GetObjFOVKey(object, frame, PATH_DISPLAYED).status == KEY_KEYED;
      }};
    return {[&scene, object](int frame) {
      return Objects(scene).GetObjPathKeyType(object, frame, PATH_DISPLAYED) == KEY_KEYED;
    }};
  }
  if (thing && thing->Kind() == THING_CURVE && thing->CurveIndex() >= 0 && thing->PartIndex() >= 0) {
    const int curve = thing->CurveIndex(), point = thing->PartIndex();
    return {[&scene, curve, point](int frame) { return IsCurveKeyed(scene, curve, point, frame); }};
  }
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  return {[&scene, trackers](int frame) {
    for (const int tracker : trackers)
      if (TrackerKeyedAt(scene, tracker, frame)) return true;
    return false;
  }};
}

/// The frame that Back Key or Forward Key goes to: the nearest keyed frame strictly inside the shot, else its end.
int KeyTarget(MrvI& scene, bool forward) {
  const int shot = Focus(scene).ActiveShot();
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot),
            frame = Focus(scene).CurrentFrame();
  if (const std::optional<int> geoh = GeoHKeyFrame(scene, forward))
    return *geoh < 0 ? (forward ? last : first) : forward ? std::min(*geoh, last) : std::max(*geoh, first);
  const KeyTest keyed = SelectionKeys(scene);
  // Without the roto panel's spline there is nothing to look for: the start, which SetFrame keeps inside the shot.
  if (!keyed) return 0;
  if (forward) {
    for (int f = frame + 1; f < last; ++f)
      if (keyed(f)) return f;
    return last;
  }
  for (int f = frame - 1; f > first; --f)
    if (keyed(f)) return f;
  return first;
}

void StepToKey(MrvI& scene, bool forward) {
  FocusAccess& focus = Focus(scene);
  const int shot = focus.ActiveShot();
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  const int frame = focus.CurrentFrame();
  if (frame == (forward ? Shots(scene).GetShotEnd(shot) : Shots(scene).GetShotStart(shot))) return;
  const int target = KeyTarget(scene, forward);
  focus.SetFrame(target);
  ScrollTimeBarToFrame(scene, focus.CurrentFrame(), forward ? kForwardPlace : kBackwardPlace);
  CallHook(WindowHooks().centerCamViews, scene);
}

void RegisterKeyNavigation() {
  RegisterCommands({{IDC_PB_BACKKEY, [](MrvI& scene) { StepToKey(scene, false); }},
                    {IDC_PB_FWDKEY, [](MrvI& scene) { StepToKey(scene, true); }}});
}
const Feature kKeyNavigation(RegisterKeyNavigation);

}  // namespace
