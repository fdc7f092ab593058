/*
 * Fills buttons, check boxes, spinners and choice boxes from the selected trackers, one control
 * per call. An update finds the control by its id, reads one value per contributing tracker
 * through a small reader chosen by that id, and merges the values into a shared one or a mixed
 * state. Nothing is remembered between calls, so callers repeat the call after the selection, the
 * frame or a value changes. A control that the window doesn't have ends the call quietly, while an
 * id without a reader is an assertion.
 */
#include "ui/tracking/tracker_selection_controls.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "core/math/transform.h"
#include "core/os/assertion.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_pose.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/planar_motion.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/tracking/tracker_panel_layout.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

bool CreatingTrackers(const MrvI& scene) { return UiState(scene).create_trk_mode != 0; }

// Yes-or-no values are brought to 1 and 0, so two trackers compare equal whatever they store. The
// type and channel numbers are used directly as the position of the button's item.
int ButtonValue(const MrvI& scene, int id, int tracker, int frame) {
  const Scene& db = Db(scene);
  switch (id) {
    case IDC_TRK_DONE: return Trackers(scene).IsTkDone(tracker) ? 1 : 0;
    case IDC_TRK_ENA: return Trackers(scene).TkEnabled(tracker, frame) ? 1 : 0;
    case IDC_TRK_BWD: return Trackers(scene).IsTkBackward(tracker) ? 1 : 0;
    case IDC_TRK_TYPE: return db.Get<int>(TRACKER, tracker, TRACKER_TYPE);
    case IDC_TRK_CHANNEL: return db.Get<int>(TRACKER, tracker, TRACKER_CHANNEL);
    // A tracker that stores no such attribute counts as 0, so it agrees with one that stores 0.
    case IDC_PLN_AUTOMASKBTN: return db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK);
    default: AssertFailed("UpdateStateButton: unsupported control id");
  }
}

// A button without items keeps its state in `checked`, one with items in `currentItem`. Reading
// and writing must pick the same member, or UpdateStateButton would compare the new state with the
// wrong one.
int ButtonShows(const PushButton& button) { return button.items.empty() ? button.checked : button.currentItem; }

void ButtonShow(PushButton& button, int state) {
  if (button.items.empty())
    button.SetChecked(state);
  else
    button.SetCurrentItem(state);
}

/// A value a spinner shows for one tracker, and whether the tracker has a key of it at the frame.
struct SpinnerValue {
  double value;
  bool keyed = false;
};

// The key count is tested first, so the track is fetched just where the tracker has keys of the
// attribute. The cast is there because TrackAt takes a non-const scene; the track is merely
// searched here.
bool TrackKeyed(const MrvI& scene, int tracker, int attribute, int frame) {
  return Db(scene).CountOrZero(TRACKER, tracker, attribute) > 0 &&
         TrackAt(const_cast<MrvI&>(scene), TRACKER, tracker, attribute).FindKey(frame) >= 0;
}

/// The button and check-box ids each shows a tracker value for.
constexpr int kStateButtons[] = {IDC_TRK_ENA,  IDC_TRK_BWD,     IDC_TRK_DONE,
                                 IDC_TRK_TYPE, IDC_TRK_CHANNEL, IDC_PLN_AUTOMASKBTN};
constexpr int kCheckBoxes[] = {IDC_S3D_SEED, IDC_S3D_FAR, IDC_S3D_EXPORTABLE, IDC_TRK_PIXAUTO};

/// The pose of a 3-D planar tracker's corners at the frame; nothing for another tracker.
std::optional<std::optional<PlanarPose>> PlanarPoseOf(const MrvI& scene, int tracker, int frame) {
  // The two optionals say different things. The outer one is empty when the tracker isn't planar
  // or its motion value lacks the PLANAR_3D bit; the inner one is empty when its corners give no
  // pose. The field-of-view row below treats the two cases differently.
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE) != TKTYPE_PLANAR ||
      !(Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D))
    return std::nullopt;
  // A shot aspect of zero or less is replaced by 1 before the pose is computed.
  const double aspect = Shots(scene).GetShotAspect(Trackers(scene).GetTkShot(tracker));
  return PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, frame).ImagePositions(), aspect > 0 ? aspect : 1);
}

// For plain attributes: `fallback` stands in where the tracker stores none, and the value is never
// marked as keyed.
SpinnerValue Number(const MrvI& scene, int tracker, int attribute, double fallback = 0) {
  return {Db(scene).GetOr(fallback, TRACKER, tracker, attribute)};
}

/// The seed position's axis in the user's axes.
SpinnerValue Seed(const MrvI& scene, int tracker, int axis) {
  // The seed is stored in the scene's axes, so it is converted before the coordinate is picked.
  // Picking first would be wrong, as a conversion may swap or negate axes.
  Transform toUser;
  GetAxisModeConversion(scene, nullptr, &toUser);
  return {TransformPoint(Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SEED), toUser)[axis]};
}

/// The tracked position's coordinate at the frame, keyed where the frame is a key; none where it is not tracked.
std::optional<SpinnerValue> Position(const MrvI& scene, int tracker, int frame, bool x) {
  // A frame without a valid position yields no value instead of 0, so the tracker drops out of the
  // comparison and doesn't make the others look different.
  const std::optional<MvPoint> at = Trackers(scene).GetTkValidUV(tracker, frame);
  if (!at) return std::nullopt;
  return SpinnerValue{x ? at->x : at->y, (Trackers(scene).GetTkStatus(tracker, frame) & TK_KEYED) != 0};
}

SpinnerValue Search(const MrvI& scene, int tracker, int frame, bool x) {
  const MvPoint search = Trackers(scene).GetTkSearchSize(tracker, frame);
  return {x ? search.x : search.y, TrackKeyed(scene, tracker, TRACKER_XSRCH, frame)};
}

SpinnerValue Offset(const MrvI& scene, int tracker, int frame, bool x) {
  const MvPoint offset = Trackers(scene).GetTkOffset(tracker, frame);
  return {x ? offset.x : offset.y, Trackers(scene).FindTkOffsetKey(tracker, frame) >= 0};
}

/// A spinner that shows a tracker value: how it reads one tracker's at the frame (none where that tracker has none),
/// and whether automatic trackers, which have no pattern, search, gain, brightness, offset or planar search settings
/// of their own, are left out of it.
struct SpinnerRow {
  int id;
  // Tested against TRACKER_BLIP in UpdateSpinnerFromSelection: a tracker with a blip number of 0
  // or more is automatic and is passed over.
  bool skipsAutomatic;
  // A plain function pointer, so the readers in the table must be lambdas without captures. Their
  // return type has to match exactly, which is why those that build a bare SpinnerValue spell out
  // `Reading`.
  std::optional<SpinnerValue> (*read)(const MrvI& scene, int tracker, int frame);
};

using Reading = std::optional<SpinnerValue>;

// One row per supported spinner. A new spinner needs a row here and nothing else, unless its value
// needs special treatment as the weight does.
constexpr SpinnerRow kSpinners[] = {
    {IDC_TRK_SPNPX, false, [](const MrvI& s, int t, int f) { return Position(s, t, f, true); }},
    {IDC_TRK_SPNPY, false, [](const MrvI& s, int t, int f) { return Position(s, t, f, false); }},
    {IDC_TRK_SPNSZ, true,
     [](const MrvI& s, int t, int f) -> Reading {
       return SpinnerValue{Trackers(s).GetTkSize(t, f), Trackers(s).FindTkPatternSizeKey(t, f) >= 0};
     }},
    {IDC_TRK_SPNASP, true,
     [](const MrvI& s, int t, int f) -> Reading {
       // Size and aspect share the pattern-size key, so both spinners show the keyed mark at the
       // same frames.
       return SpinnerValue{Trackers(s).GetTkAspect(t, f), Trackers(s).FindTkPatternSizeKey(t, f) >= 0};
     }},
    {IDC_TRK_SPNSRX, true, [](const MrvI& s, int t, int f) -> Reading { return Search(s, t, f, true); }},
    {IDC_TRK_SPNSRY, true, [](const MrvI& s, int t, int f) -> Reading { return Search(s, t, f, false); }},
    {IDC_TRK_SPNGAIN, true,
     [](const MrvI& s, int t, int) -> Reading {
       // The spinner shows the gain as a negated power of two: a stored 1 shows 0, 0.5 shows 1 and
       // 2 shows -1. The floor of 1e-9 keeps the logarithm finite for a stored 0, which shows
       // about 29.9.
       return SpinnerValue{-std::log2(std::max(1e-9, Db(s).Get<double>(TRACKER, t, TRACKER_GAIN)))};
     }},
    {IDC_TRK_SPNBRITE, true, [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_BRITE); }},
    {IDC_TRK_SPNAKEY, false, [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_AUTOKEY); }},
    {IDC_TRK_SPNMIX, false, [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_MIX); }},
    {IDC_S3D_SEEDX, false, [](const MrvI& s, int t, int) -> Reading { return Seed(s, t, 0); }},
    {IDC_S3D_SEEDY, false, [](const MrvI& s, int t, int) -> Reading { return Seed(s, t, 1); }},
    {IDC_S3D_SEEDZ, false, [](const MrvI& s, int t, int) -> Reading { return Seed(s, t, 2); }},
    {IDC_TRK_SPNWEI, false,
     [](const MrvI& s, int t, int f) -> Reading {
       return SpinnerValue{Trackers(s).GetTkWeight(t, f), TrackKeyed(s, t, TRACKER_WEIGHT, f)};
     }},
    {IDC_TRK_SPNPIX, false, [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_PIX_PERCENT, 90); }},
    {IDC_TRK_SPNOFX, true, [](const MrvI& s, int t, int f) -> Reading { return Offset(s, t, f, true); }},
    {IDC_TRK_SPNOFY, true, [](const MrvI& s, int t, int f) -> Reading { return Offset(s, t, f, false); }},
    {IDC_PLN_SRCHROT, true,
     [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_PLANAR_ROT_RANGE); }},
    {IDC_PLN_SRCHSCL, true,
     [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_PLANAR_SCALE_RANGE); }},
    {IDC_PLN_AMDIFF, false,
     [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_PLANAR_AUTOMASK_DIFF); }},
    {IDC_PLN_AMCOVER, false,
     [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_PLANAR_AUTOMASK_COVER); }},
    {IDC_PLN_AMSPREAD, false,
     [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_PLANAR_AUTOMASK_SPREAD); }},
    {IDC_PLN_FOV, false,
     [](const MrvI& s, int t, int f) -> Reading {
       const std::optional<std::optional<PlanarPose>> pose = PlanarPoseOf(s, t, f);
       // A tracker without a 3-D planar motion is left out, but one whose corners give no pose
       // takes part with 0.
       if (!pose) return std::nullopt;
       // The pose holds the tangent of half the angle, so the full angle in radians is twice the
       // arctangent: a tangent of 1 gives about 1.571, a right angle.
       return SpinnerValue{*pose ? 2 * std::atan((*pose)->tanHalfFov) : 0.0};
     }},
    {IDC_PLN_ASPECT, false,
     [](const MrvI& s, int t, int f) -> Reading { return SpinnerValue{GetPlanarAspect(s, t, f)}; }},
    {IDC_PLN_DRIFT, true,
     [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_DRIFT_REDUCTION, 1); }},
    {IDC_TRK_SMOOTH, true, [](const MrvI& s, int t, int) -> Reading { return Number(s, t, TRACKER_SMOOTHING_LEVEL); }},
};

const SpinnerRow& SpinnerRowOf(int id) {
  for (const SpinnerRow& row : kSpinners)
    if (row.id == id) return row;
  AssertFailed("UpdateSpinnerFromSelection: unsupported control id");
}

// Returns the stored number as it is; the caller compares it with 0, so two different nonzero
// values still count as the same state.
int CheckFlag(const MrvI& scene, int id, int tracker) {
  const Scene& db = Db(scene);
  switch (id) {
    case IDC_S3D_SEED: return db.Get<int>(TRACKER, tracker, TRACKER_ISSEED);
    case IDC_S3D_FAR: return db.Get<int>(TRACKER, tracker, TRACKER_WANTFAR);
    case IDC_S3D_EXPORTABLE: return db.Get<int>(TRACKER, tracker, TRACKER_EXPORTABLE);
    case IDC_TRK_PIXAUTO: return db.GetOr(0, TRACKER, tracker, TRACKER_AUTO_PIX_PERCENT);
    default: AssertFailed("UpdateCheckFromSelection: unsupported control id");
  }
}

}  // namespace

void UpdateStateButton(MrvI& scene, HWND window, int id, bool disable) {
  // For -1 the window is the button, and its own id says what it shows.
  PushButton* button = Widget::Find<PushButton>(window, id);
  // Has to follow the lookup, which needs the -1 to find the window itself. From here on `id`
  // selects the value to read.
  if (id == -1) id = GetDlgCtrlID(window);
  // Checked before the test for a null button, so an unsupported id is noticed in a window without
  // that button too.
  if (std::ranges::find(kStateButtons, id) == std::end(kStateButtons))
    AssertFailed("UpdateStateButton: unsupported control id");
  if (!button) return;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  const int frame = Focus(scene).CurrentFrame();
  if (selected.empty()) {
    // While trackers are being created the button belongs to the next tracker: its state is left
    // alone and `disable` is ignored.
    if (CreatingTrackers(scene)) {
      button->Enable(true);
      return;
    }
    ButtonShow(*button, -1);
    button->Enable(false);
    return;
  }
  // Once the state is -1 it stays so, whatever follows: values 1, 0, 1 go from 1 to -1 and remain
  // there.
  int state = ButtonValue(scene, id, selected.front(), frame);
  for (const int tracker : selected)
    if (ButtonValue(scene, id, tracker, frame) != state) state = -1;
  // The button repaints itself when its state or enabled state changes.
  if (ButtonShows(*button) != state) ButtonShow(*button, state);
  button->Enable(!disable);
}

void UpdateSpinnerFromSelection(MrvI& scene, HWND window, int id, bool disable) {
  UpdateSpinnerFromSelection(scene, window, id, disable, CreatingTrackers(scene));
}

void UpdateSpinnerFromSelection(MrvI& scene, HWND window, int id, bool disable, bool creating) {
  // The row is looked up before the spinner, so an unsupported id asserts even where the window
  // has no such spinner.
  const SpinnerRow& row = SpinnerRowOf(id);
  Spinner* spinner = Spinner::Find(window, id);
  // A click leaves the focus on the spinner, which still shows the selection's values; only what the user is typing
  // or dragging is kept.
  if (!spinner || spinner->IsEditing()) return;
  const int frame = Focus(scene).CurrentFrame();
  std::optional<double> common;
  bool any = false, differ = false, keyed = false, allZeroWeighted = true;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    if (row.skipsAutomatic && Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0) continue;
    const std::optional<SpinnerValue> value = row.read(scene, tracker, frame);
    if (!value) continue;
    // One contributing tracker with a key at the frame is enough for the mark, even if the values
    // differ and the spinner goes blank.
    keyed |= value->keyed;
    allZeroWeighted &= Trackers(scene).IsTkZWT(tracker);
    // Compares with the first contributing value, and exactly: 3, 3, 5 sets `differ` while
    // `common` stays 3. Values a rounding error apart count as different too.
    if (any && value->value != *common) differ = true;
    if (!any) common = value->value;
    any = true;
  }
  // Reached with an empty selection, and also when the selected trackers were all passed over, for
  // example automatic ones for the pattern size.
  if (!any) {
    spinner->SetBlank(!creating);
    spinner->SetEnabled(creating);
    return;
  }
  spinner->SetKeyed(keyed);
  spinner->SetEnabled(!disable);
  // A value to drag shows the dragging cursor; a blank or narrow spinner the ordinary one.
  const auto showCursor = [spinner] {
    // Reads `blank`, so it must run after SetBlank on either path below.
    spinner->hoverCursor =
        spinner->ClientRect().Width() >= 20 && !spinner->blank ? CursorShape::Move : CursorShape::Default;
  };
  if (differ) {
    spinner->SetBlank(true);
    return showCursor();
  }
  // The value is limited to the spinner's range for display; the trackers keep what they store.
  double shown = std::clamp(*common, spinner->minimum, spinner->maximum);
  // A negative weight shows as 0 even where the spinner's minimum would let it through.
  if (id == IDC_TRK_SPNWEI && shown < 0) shown = 0;
  spinner->SetValue(shown);
  // A weight spinner goes blank when the contributing trackers all report IsTkZWT, although they
  // agree on a value. SetBlank(false) also ends the blank state left by an earlier mixed
  // selection.
  spinner->SetBlank(id == IDC_TRK_SPNWEI && allZeroWeighted);
  showCursor();
}

void UpdateCheckFromSelection(MrvI& scene, HWND window, int id, bool disable) {
  if (std::ranges::find(kCheckBoxes, id) == std::end(kCheckBoxes))
    AssertFailed("UpdateCheckFromSelection: unsupported control id");
  CheckBox* box = Widget::Find<CheckBox>(window, id);
  if (!box) return;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.empty()) {
    if (CreatingTrackers(scene)) {
      box->SetEnabled(true);
      return;
    }
    box->SetState(BST_INDETERMINATE);
    box->SetEnabled(false);
    return;
  }
  // Reduced to true or false before comparing, so stored values 1 and 2 both count as checked.
  const bool first = CheckFlag(scene, id, selected.front()) != 0;
  const bool differ = std::ranges::any_of(selected, [&](int t) { return (CheckFlag(scene, id, t) != 0) != first; });
  box->SetState(differ ? BST_INDETERMINATE : first ? BST_CHECKED : BST_UNCHECKED);
  box->SetEnabled(!disable);
}

namespace {

/// How a toggle reads its state from one tracker at the frame: 1 on, 0 off.
std::function<int(int)> TrackerToggleReader(MrvI& scene, int id, int frame) {
  // The returned reader keeps a reference to the scene and a copy of the frame, so it is meant for
  // use within the calling function and not for keeping.
  switch (id) {
    case IDC_S3D_SEED: return [&scene](int t) { return int(Db(scene).Get<int>(TRACKER, t, TRACKER_ISSEED) != 0); };
    case IDC_S3D_FAR: return [&scene](int t) { return int(Db(scene).Get<int>(TRACKER, t, TRACKER_WANTFAR) != 0); };
    case IDC_S3D_PEG:
      // Pegging is one bit of the lock value, so the other lock bits don't affect the toggle.
      return [&scene](int t) { return int((Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK) & TKLOCK_PEGGED) != 0); };
    case IDC_TRK_HASOFF: return [&scene, frame](int t) { return int(Trackers(scene).TkOffsetActive(t, frame)); };
    case IDC_TRK_CLIFF:
      return [&scene](int t) { return int(Db(scene).Get<int>(TRACKER, t, TRACKER_CLIFFHANGER) != 0); };
    case IDC_TRK_HANDANIM: return [&scene, frame](int t) { return int(Trackers(scene).TkHandAnimated(t, frame)); };
    // Only the toggles above are refreshed here.
    default: MV_ASSERT(0); return {};
  }
}

}  // namespace

void RefreshTrackerToggle(MrvI& scene, HWND panel, int id, bool disable) {
  const std::function<int(int)> read = TrackerToggleReader(scene, id, Focus(scene).CurrentFrame());
  PushButton* button = Widget::Find<PushButton>(panel, id);
  if (!button) return;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  // Starts as mixed, which also covers an empty selection. Unlike the check boxes above, these
  // buttons make no exception for creating trackers: without a selection they are disabled.
  int state = -1;
  if (!selected.empty()) {
    const int first = read(selected.front());
    if (std::ranges::all_of(selected, [&](int t) { return read(t) == first; })) state = first;
  }
  button->SetCheckedEnabled(state, !selected.empty() && !disable);
}

void UpdatePlanarChoice(const MrvI& scene, HWND window, int id, bool locked, bool includeTevra) {
  Boxer* box = Boxer::Find(window, id);
  if (!box) return;
  const int attribute = id == IDC_PLN_MOTYPE      ? TRACKER_PLANAR_MOTION
                        : id == IDC_PLN_LIGHTBOX  ? TRACKER_PLANAR_LIGHTING
                        : id == IDC_PLN_DETAILBOX ? TRACKER_PLANAR_DETAIL
                        : id == IDC_PLN_ALPHAPOL  ? TRACKER_PLANAR_ALPHA
                                                  : -1;
  if (attribute < 0) AssertFailed("UpdatePlanarChoice: unsupported control id");
  std::vector<int> considered;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    const int kind = Trackers(scene).GetTkType(tracker);
    // Other kinds of tracker in the selection are skipped and don't make the choice mixed.
    if (kind != TKTYPE_PLANAR && !(includeTevra && kind == TKTYPE_TEVRA)) continue;
    considered.push_back(tracker);
  }
  if (considered.empty()) {
    const PushButton* create = PushButton::Find(window, IDC_TRK_CREATE);
    box->SetEnabled(create && create->checked != 0);
    return;
  }
  std::optional<int> common;
  bool differ = false;
  for (const int tracker : considered) {
    const int value = Db(scene).GetOr(0, TRACKER, tracker, attribute);
    // Each value is compared with the one before it. As `differ` is never cleared, this finds the
    // same differences as comparing with the first: 2, 2, 3, 3 sets it at the third.
    differ |= common && *common != value;
    common = value;
  }
  // `common` has a value here because `considered` isn't empty. For lighting, detail and alpha
  // polarity the stored number is itself the position in the box.
  int position = differ ? -1 : *common;
  if (id == IDC_PLN_MOTYPE && !differ) {
    // Motion types are stored as values and not as positions, so the box's list is searched. A
    // value that the list doesn't hold leaves -1, the same as a mixed selection.
    position = -1;
    // The box that counts Tevra trackers, the tracker panel's, holds the Tevra models only: a motion type shared by
    // planar and Tevra trackers is looked up among them too, since its place among the planar motion types would
    // pick another entry of that shorter list.
    if (includeTevra) {
      for (size_t i = 0; i < kMotionModels.size(); ++i)
        if (kMotionModels[i].value == *common) position = int(i);
    } else {
      for (size_t i = 0; i < std::size(kPlanarMotionTypes); ++i)
        if (kPlanarMotionTypes[i].value == *common) position = int(i);
    }
  }
  box->SetEnabled(!locked);
  box->SetCurrent(position);
}
