// A tracker made with a click in the camera view takes its settings from the tracker panel's controls, which show
// the last selected tracker's values, or those the user set up before creating.

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/platform/ids/tracking_control_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_keys.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"

namespace {

/// The panel's spinner of that id, when it is there.
std::optional<double> SpinnerValue(HWND panel, int id) {
  const Spinner* spinner = Widget::Find<Spinner>(panel, id);
  return spinner ? std::optional(spinner->Value()) : std::nullopt;
}

/// A size, which must be positive to track: the spinners of a panel that has shown no tracker yet
/// hold 0, and the new tracker then keeps its own default.
std::optional<double> SizeValue(HWND panel, int id) {
  const auto value = SpinnerValue(panel, id);
  return value && *value > 0 ? value : std::nullopt;
}

void ApplyTrackerPanel(MrvI& scene, HWND panel, int tracker, int frame) {
  Scene& db = Db(scene);
  TrackerAccess& trackers = Trackers(scene);
  // A locked tracker refuses its type, channel and mix; its other values are written all the same.
  const auto unlocked = [&] {
    if (!trackers.IsTkDone(tracker)) return true;
    Windows(scene).WarnLocked();
    return false;
  };
  if (const PushButton* type = PushButton::Find(panel, IDC_TRK_TYPE)) {
    // The planar kinds need a plane set up; they and "no choice" keep the default type.
    const int choice = type->currentItem;
    if (choice >= TKTYPE_MATCH && choice <= TKTYPE_NEURAL && choice != TKTYPE_PLANAR && unlocked())
      db.Put(choice, TRACKER, tracker, TRACKER_TYPE);
  }
  if (const PushButton* channel = PushButton::Find(panel, IDC_TRK_CHANNEL); channel && unlocked())
    db.Put(std::max(channel->currentItem, 0), TRACKER, tracker, TRACKER_CHANNEL);
  const auto size = SizeValue(panel, IDC_TRK_SPNSZ), aspect = SizeValue(panel, IDC_TRK_SPNASP);
  if (size && aspect) trackers.SetTkSizeAspectKey(tracker, frame, *size, *aspect);
  const auto searchX = SizeValue(panel, IDC_TRK_SPNSRX), searchY = SizeValue(panel, IDC_TRK_SPNSRY);
  if (searchX && searchY) trackers.SetTkSearchSizeKey(tracker, frame, {*searchX, *searchY});
  // The spinner shows stops: each halves the gain.
  if (const auto gain = SpinnerValue(panel, IDC_TRK_SPNGAIN)) db.Put(std::exp2(-*gain), TRACKER, tracker, TRACKER_GAIN);
  if (const auto brightness = SpinnerValue(panel, IDC_TRK_SPNBRITE))
    db.Put(*brightness, TRACKER, tracker, TRACKER_BRITE);
  if (const auto autoKey = SpinnerValue(panel, IDC_TRK_SPNAKEY))
    db.Put(int(std::lround(*autoKey)), TRACKER, tracker, TRACKER_AUTOKEY);
  if (const auto mix = SpinnerValue(panel, IDC_TRK_SPNMIX); mix && unlocked())
    db.Put(int(std::lround(*mix)), TRACKER, tracker, TRACKER_MIX);
  if (const PushButton* zwt = PushButton::Find(panel, IDC_TRK_ZWT))
    db.Put(zwt->checked > 0 ? 1 : 0, TRACKER, tracker, TRACKER_ISZWT);
  // The weight holds over the whole shot; zero and negative weights are the user's to give.
  if (const auto weight = SpinnerValue(panel, IDC_TRK_SPNWEI)) trackers.SetTkWeightKey(tracker, 0, *weight);
  if (const Swatch* swatch = Widget::Find<Swatch>(panel, IDC_TRK_COLOR)) {
    // A colour that is one of the defaults leaves the tracker to follow the defaults. Each channel times 255,
    // truncated.
    const Color chosen = swatch->GetBackgroundColor();
    const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
    const PackedColor color = PackColor(byte(chosen.r), byte(chosen.g), byte(chosen.b));
    if (color != PrefColor(UiColor::CamVuTrackers) && color != PrefColor(UiColor::CamVuZWTTrackers) &&
        color != PrefColor(UiColor::CamVuAutoTrackers))
      trackers.SetTkColor(tracker, color);
  }
}

/// The tracker panel's type choice, when it names one.
std::optional<int> ChosenType(HWND panel) {
  const PushButton* type = panel ? PushButton::Find(panel, IDC_TRK_TYPE) : nullptr;
  if (!type || type->currentItem < 0 || type->currentItem == TKTYPE_PLANAR) return std::nullopt;
  return type->currentItem;
}

/// A Tevra tracker starts as the rectangle of its pattern box around the click, tracked against this frame.
void SetUpTevraTracker(MrvI& scene, int tracker, const MvPoint& uv, int frame) {
  const MvPoint half = Trackers(scene).GetTkPatternSize(tracker, frame);
  Db(scene).Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  SetPlanarRefFrame(scene, tracker, frame);
  // Corners in Z order: top left, top right, bottom left, bottom right.
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(scene, corner, tracker, frame,
                 {uv.x + (corner & 1 ? half.x : -half.x), uv.y + (corner & 2 ? half.y : -half.y)});
}

}  // namespace

// Scripts and a view of no main window make trackers too, with the panel closed: they keep the new tracker's own
// defaults rather than stop the program.
void ApplyTrackerPanelSettings(MrvI& scene, int tracker, int frame) {
  if (!MainWindowOf(scene)) return;
  if (const HWND panel = WindowState(scene).panelWindows[PANEL_TRACKER])
    ApplyTrackerPanel(scene, panel, tracker, frame);
}

void EnableTrackerFrom(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  const int shot = trackers.GetTkShot(tracker);
  if (shot < 0 || shot >= Db(scene).Count(SHOT) || !Db(scene).Get<int>(SHOT, shot, SHOT_IS_SURVEY))
    return trackers.SetTkEnabled(tracker, frame, true);
  // The next frame in the tracking direction keeps the state it had.
  const int next = frame + (trackers.IsTkBackward(tracker) ? -1 : 1);
  const bool after = trackers.TkEnabled(tracker, next);
  trackers.SetTkEnabled(tracker, frame, true);
  if (next >= 0) trackers.SetTkEnabled(tracker, next, after);
}

int CreateTrackerAt(CamView& view, const MvPoint& uv) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  const int tracker = Trackers(scene).NewTracker(view.objectIndex);
  if (!Trackers(scene).IsTkDone(tracker))
    Db(scene).Put(UiState(scene).pbrate < 0 ? 1 : 0, TRACKER, tracker, TRACKER_BWD);
  else
    Windows(scene).WarnLocked();
  EnableTrackerFrom(scene, tracker, frame);
  ApplyTrackerPanelSettings(scene, tracker, frame);
  Trackers(scene).SetTkKey(tracker, frame, uv);
  // The panel's Tevra choice, or the default type when the panel names none, makes a planar tracker.
  const HWND panel = MainWindowOf(scene) ? WindowState(scene).panelWindows[PANEL_TRACKER] : nullptr;
  const int type = ChosenType(panel).value_or(Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE));
  if (type == TKTYPE_TEVRA) SetUpTevraTracker(scene, tracker, uv, frame);
  // A tripod solve has every point far away.
  const int solveMode = Db(scene).Get<int>(OBJECT, view.objectIndex, OBJ_SOLVEMD);
  if (solveMode == SOLVEMD_TRIPOD || solveMode == SOLVEMD_REFINE_TRIPOD)
    Db(scene).Put(1, TRACKER, tracker, TRACKER_WANTFAR);
  RunTrackerAtFrame(scene, tracker, frame);
  Trackers(scene).ClearTkSelection();
  Trackers(scene).SetTkSelected(tracker);
  Trackers(scene).UpdateTkCache();
  return tracker;
}
