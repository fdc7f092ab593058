// The Tracker panel's refresh: its controls show what the selected trackers share at the current frame.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/math/color.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/planar/planar_keys.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/tracking/tracker_panel_controls.h"
#include "ui/tracking/tracker_panel_layout.h"
#include "ui/tracking/tracker_selection_controls.h"
#include "ui/window/key_map.h"
#include "ui/window/playback.h"
#include "ui/window/tracker_state_tips.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/tooltip.h"

namespace {

/// The Tevra rows, shown in place of Size, Aspect and the placeholders while every selected tracker is a Tevra one.
constexpr int kTevraRows[] = {IDC_PLN_LABELMOTYPE, IDC_PLN_MOTYPE,     IDC_TRK_LABELPIX, IDC_TRK_PIXAUTO,
                              IDC_TRK_SPNPIX,      IDC_PLN_LABELROT,   IDC_PLN_SRCHROT,  IDC_PLN_LABELSCL,
                              IDC_PLN_SRCHSCL,     IDC_PLN_LABELDRIFT, IDC_PLN_DRIFT,    IDC_TRK_LABELSMOOTH,
                              IDC_TRK_SMOOTH};
// The counterpart of kTevraRows: each id here is hidden exactly when those are shown. A control
// that gives up its place to a Tevra row has to be listed here, or the two would be drawn over
// each other.
constexpr int kPatternRows[] = {IDC_TRK_LABELSZ,  IDC_TRK_SPNSZ,    IDC_TRK_LABELASP,   IDC_TRK_SPNASP,
                                IDC_TRK_DUMMYONE, IDC_TRK_DUMMYTWO, IDC_TRK_DUMMYTHREE, IDC_TRK_DUMMYFOUR};

PushButton* ButtonOf(HWND panel, int id) { return PushButton::Find(panel, id); }

void EnableControl(HWND panel, int id, bool on) {
  if (Widget* control = Widget::Find(panel, id)) control->SetEnabled(on);
}

// Writes only when the text differs, so a refresh with unchanged values leaves the field
// untouched. A missing field is skipped.
void ShowText(HWND panel, int id, const std::string& text) {
  if (Editor* field = Widget::Find<Editor>(panel, id); field && field->GetText() != text) field->SetText(text);
}

// No value gives an empty string, which clears the field. A value of 9.6 becomes "9.600 hpix".
// snprintf cuts off a number too long for the buffer and still terminates the text.
std::string FormatError(std::optional<double> pixels) {
  if (!pixels) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3lf hpix", *pixels);
  return text;
}

/// A key at the frame: a corner key for the planar kinds, else a position key.
bool TkHasKeyAt(MrvI& scene, int tracker, int frame) {
  const int kind = Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE);
  if (kind == TKTYPE_PLANAR || kind == TKTYPE_TEVRA) {
    // One keyed corner out of the four is enough to count as a key at this frame.
    for (int corner = 0; corner < 4; ++corner)
      if (IsCornerKeyed(scene, corner, tracker, frame)) return true;
    return false;
  }
  return Trackers(scene).FindTkKey(tracker, frame) >= 0;
}

/// The tooltip of Enable, Backwards or Done for its state, with the button's key in the camera view.
void ShowStateTip(HWND panel, int id, TrackerStateButton kind) {
  const PushButton* button = ButtonOf(panel, id);
  if (!button) return;
  // A button without items keeps its state in checked, one with items in currentItem, so the right
  // one has to be chosen before the state is read.
  const int state = button->items.empty() ? button->checked : button->currentItem;
  // The state is reduced to -1, 0 or 1 for the lookup: item 3 counts as 1, and any negative value
  // as -1.
  TipText tip = TrackerStateTipTexts(kind, state < 0 ? -1 : state != 0 ? 1 : 0);
  if (const std::string key = GetShortcutText(id, kKeysCamera); !key.empty()) {
    tip.translated += "  [Cam: " + key + "]";
    tip.english += "  [Cam: " + key + "]";
  }
  // The English text is the detail that Shift or Control shows.
  SetWindowToolTip(button->window, tip.translated.c_str(), tip.english.c_str());
}

/// The colour each selected tracker is drawn in while unselected.
Color TrackerColor(MrvI& scene, const std::vector<int>& selected) {
  // Stays empty until the first tracker has been looked at, so that any colour value, zero
  // included, can be the shared one.
  std::optional<int> shared;
  const int attribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  for (const int tracker : selected) {
    int color = Db(scene).Get<int>(TRACKER, tracker, attribute);
    // The default marker is resolved before the comparison. A tracker left on the default and one
    // given that same colour explicitly therefore count as equal, while two defaults can differ,
    // for instance when one tracker is a ZWT. The ZWT test comes first, so TRACKER_BLIP matters
    // only for the others.
    if (color == kDefaultColor)
      color = int(PrefColor(Trackers(scene).IsTkZWT(tracker)                         ? UiColor::CamVuZWTTrackers
                            : Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                                     : UiColor::CamVuAutoTrackers));
    // The first mismatch ends the search, and the marker value itself then serves as the colour
    // for a mixed selection.
    if (shared && *shared != color) return Color::FromPacked(kDefaultColor);
    shared = color;
  }
  return Color::FromPacked(shared.value_or(kDefaultColor));
}

/// The total and frame errors of the one selected tracker, in half-pixels across the image width; v runs over the
/// height, so it is scaled by the aspect.
void ShowErrors(MrvI& scene, HWND panel, const std::vector<int>& selected, int frame) {
  // Both stay empty unless exactly one tracker is selected, and the writes at the end then clear
  // the fields. Each is filled separately, so a tracker can show one error without the other.
  std::optional<double> frameError, totalError;
  if (selected.size() == 1) {
    TrackerAccess& trackers = Trackers(scene);
    ShotAccess& shots = Shots(scene);
    const int tracker = selected.front();
    const int camera = Objects(scene).GetObjCamera(trackers.GetTkObject(tracker));
    // The shot comes from the camera of the tracker's object; a tracker without such a camera
    // supplies its shot itself.
    const int shot = camera >= 0 ? Objects(scene).GetObjShot(camera) : trackers.GetTkShot(tracker);
    const double width = shots.GetShotImageSize(shot).width;
    // The aspect is a divisor below, so a zero or negative one is replaced by 1.
    const double aspect = shots.GetShotAspect(shot) > 0 ? shots.GetShotAspect(shot) : 1;
    // Image coordinates run from -1 to +1 across the width, so one unit is half the width: an
    // error of 0.01 in a 1920 pixel image is 0.01 * 0.5 * 1920 = 9.6.
    if (trackers.GetTkSolveStatus(tracker) != TKSOLVE_NONE) totalError = trackers.GetTkError(tracker) * 0.5 * width;
    if (const auto tracked = trackers.GetTkValidUV(tracker, frame)) {
      // In a 360 degree shot half the width covers an angle of pi, so a fraction of pi scales by
      // the same factor as a flat distance: 0.01 of pi in a 4000 pixel wide image gives 20. A flat
      // distance would not do, since the left and right edges of such an image meet.
      if (shots.IsShot360(shot)) {
        const Vector solved = trackers.GetTkSolvedWorld(tracker, frame).value_or(Vector());
        frameError =
            width * 0.5 * PanoramaFrameError(*tracked, Objects(scene).GetObjTransformValue(camera, frame), solved);
      } else if (const auto predicted = trackers.GetTkPredictedUV(tracker, frame)) {
        // With a width of 1920 and an aspect of 1.6, differences of 0.03 in x and 0.064 in y give
        // hypot(0.03, 0.04) = 0.05, which is 48 across the 960 pixel half width.
        frameError = width * 0.5 * std::hypot(tracked->x - predicted->x, (tracked->y - predicted->y) / aspect);
      }
    }
  }
  ShowText(panel, IDC_TRK_TERR, FormatError(totalError));
  ShowText(panel, IDC_TRK_FERR, FormatError(frameError));
}

}  // namespace

void ShowTrackerButtonState(HWND panel, int id, int state) {
  if (PushButton* button = PushButton::Find(panel, id)) button->SetChecked(state);
}

// Data flows one way, from the scene to the controls. The order matters in places: some controls
// are refreshed first and then read back to decide the state of later ones, so moving a block can
// make it work from the previous refresh's values.
void UpdateTrackerPanel(MrvI& scene, HWND panel) {
  TrackerAccess& trackers = Trackers(scene);
  InterfaceState& uiState = UiState(scene);
  const int frame = Focus(scene).CurrentFrame();
  const std::vector<int> selected = trackers.SelectedTrackers();
  const bool any = !selected.empty();
  // all_of is true for an empty list, so without the test for any an empty selection would bring
  // up the Tevra rows.
  const bool allTevra = any && std::ranges::all_of(selected, [&](int t) {
                          return Db(scene).Get<int>(TRACKER, t, TRACKER_TYPE) == TKTYPE_TEVRA;
                        });

  for (const int id : kTevraRows) ShowWindow(GetDlgItem(panel, id), allTevra ? SW_SHOW : SW_HIDE);
  for (const int id : kPatternRows) ShowWindow(GetDlgItem(panel, id), allTevra ? SW_HIDE : SW_SHOW);
  ShowTrackerButtonState(panel, IDC_TRK_CREATE, uiState.create_trk_mode ? 1 : 0);
  ShowTrackerButtonState(panel, IDC_TRK_DELETE, uiState.delete_trk_mode ? 1 : 0);
  // Play and the frame field follow playback with the play bar's own controls.
  UpdatePlayButtons(scene);

  // Done is refreshed first because its resulting state governs many controls below. It gets false
  // itself, so that being done does not count against the button that undoes it.
  UpdateStateButton(scene, panel, IDC_TRK_DONE, false);
  const PushButton* doneButton = ButtonOf(panel, IDC_TRK_DONE);
  // Only state 1 counts as done; any other state, or a missing button, leaves done false.
  const bool done = doneButton && (doneButton->items.empty() ? doneButton->checked : doneButton->currentItem) == 1;
  RefreshTrackerToggle(scene, panel, IDC_TRK_HASOFF, done);
  RefreshTrackerToggle(scene, panel, IDC_TRK_HANDANIM, done);
  if (PushButton* now = ButtonOf(panel, IDC_MAKEKEY)) {
    if (done) {
      now->SetCheckedEnabled(0, false);
    } else {
      // Shown pressed only if every selected tracker has a key at this frame. The test for any
      // keeps an empty selection from looking keyed.
      now->SetCheckedEnabled(any && std::ranges::all_of(selected, [&](int t) { return TkHasKeyAt(scene, t, frame); }),
                             any);
    }
  }
  EnableControl(panel, IDC_TRK_FINAL, !done && any);
  EnableControl(panel, IDC_TRK_CLONEOFF, any);
  UpdateStateButton(scene, panel, IDC_TRK_ENA, done);
  UpdateStateButton(scene, panel, IDC_TRK_BWD, done);
  // New trackers get the preferred kind while the selection doesn't say one.
  if (PushButton* type = ButtonOf(panel, IDC_TRK_TYPE); type && uiState.create_trk_mode && type->currentItem < 0)
    type->SetCurrentItem(PrefInt(Pref::defaultTrackerType));
  UpdateStateButton(scene, panel, IDC_TRK_TYPE, done);
  UpdateStateButton(scene, panel, IDC_TRK_CHANNEL, done);
  RefreshTrackerToggle(scene, panel, IDC_TRK_CLIFF, done);

  for (const int id : {IDC_TRK_SPNPX, IDC_TRK_SPNPY, IDC_TRK_SPNSZ, IDC_TRK_SPNASP, IDC_TRK_SPNSRX, IDC_TRK_SPNSRY,
                       IDC_TRK_SPNAKEY, IDC_TRK_SPNMIX, IDC_TRK_SPNOFX, IDC_TRK_SPNOFY})
    UpdateSpinnerFromSelection(scene, panel, id, done);
  // Monitor gain, brightness and weight are not tied to done, unlike the spinners above.
  for (const int id : {IDC_TRK_SPNGAIN, IDC_TRK_SPNBRITE, IDC_TRK_SPNWEI})
    UpdateSpinnerFromSelection(scene, panel, id, false);

  // Also true when nothing is selected, because allTevra needs at least one tracker. The Tevra
  // controls are refreshed even while hidden.
  const bool notTevra = !allTevra;
  UpdatePlanarChoice(scene, panel, IDC_PLN_MOTYPE, notTevra, true);
  UpdateCheckFromSelection(scene, panel, IDC_TRK_PIXAUTO, notTevra);
  for (const int id : {IDC_PLN_SRCHROT, IDC_PLN_SRCHSCL, IDC_PLN_DRIFT, IDC_TRK_SMOOTH})
    UpdateSpinnerFromSelection(scene, panel, id, notTevra);
  // Read only after the check box was refreshed above, since its state decides how the percentage
  // spinner is treated. Any nonzero state counts as automatic.
  const CheckBox* autoPixels = Widget::Find<CheckBox>(panel, IDC_TRK_PIXAUTO);
  UpdateSpinnerFromSelection(scene, panel, IDC_TRK_SPNPIX, notTevra || (autoPixels && autoPixels->state != 0));

  // These tips read the buttons' states, so they must follow the UpdateStateButton calls for the
  // same three buttons.
  ShowStateTip(panel, IDC_TRK_ENA, TrackerStateButton::Enable);
  ShowStateTip(panel, IDC_TRK_BWD, TrackerStateButton::Backwards);
  ShowStateTip(panel, IDC_TRK_DONE, TrackerStateButton::Done);

  const auto zeroWeighted = std::ranges::count_if(selected, [&](int t) { return trackers.IsTkZWT(t); });
  // ssize is signed like the count, so the subtraction mixes no signed and unsigned values. With
  // three trackers selected and one of them zero-weighted, weighted is 2 and the button reads
  // "ZWT?" and is pressed; with none selected both counts are 0 and it is disabled.
  const auto weighted = std::ssize(selected) - zeroWeighted;
  if (PushButton* zwt = ButtonOf(panel, IDC_TRK_ZWT)) {
    zwt->SetText(zeroWeighted > 0 && weighted > 0 ? "ZWT?" : "ZWT");
    zwt->SetCheckedEnabled(zeroWeighted > 0 ? 1 : 0, zeroWeighted > 0 || weighted > 0);
  }
  EnableControl(panel, IDC_TRK_EXACT, !done);
  if (CheckBox* edit = Widget::Find<CheckBox>(panel, IDC_TRK_EDITOFF)) {
    edit->SetChecked(uiState.editOffsets != 0);
    edit->SetEnabled(!done);
  }

  if (Swatch* swatch = Swatch::Find(panel, IDC_TRK_COLOR)) {
    swatch->SetEnabled(any);
    // With nothing selected the swatch is disabled and keeps its last colour.
    if (any) swatch->SetBackgroundColor(TrackerColor(scene, selected));
  }
  ShowErrors(scene, panel, selected, frame);
  // RDW_UPDATENOW has the monitor painted before this call returns instead of at the next paint
  // message, so the picture keeps pace with the frame.
  RedrawWindow(GetDlgItem(panel, IDC_TRK_MONITOR), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}
