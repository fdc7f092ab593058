// The Tracker panel. Its controls show the selected trackers at the current frame: a value that they share, or a blank
// spinner and an indeterminate button where they differ. Each edit is one undo step over the whole selection.

#include "ui/tracking/tracker_panel.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <algorithm>
#include <span>

#include "core/language/language.h"
#include "core/math/color.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_run.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/tracking/finalize_dialog.h"
#include "ui/tracking/spinner_step.h"
#include "ui/tracking/tracker_panel_controls.h"
#include "ui/tracking/tracker_panel_layout.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

struct SpinnerSetup {
  int id;
  Spinner::Kind kind;
  double least, initial, most, step;
  int decimals;
};
constexpr SpinnerSetup kSpinners[] = {
    {IDC_TRK_SPNPX, Spinner::eFloat, -1.2, 0, 1.2, 0.001, 4},
    {IDC_TRK_SPNPY, Spinner::eFloat, -1.2, 0, 1.2, 0.001, 4},
    {IDC_TRK_SPNSZ, Spinner::eFloat, 0, 0.02, 1, 0.001, 4},
    {IDC_TRK_SPNASP, Spinner::eFloat, 0.1, 1, 10, 0.01, 4},
    {IDC_TRK_SPNSRX, Spinner::eFloat, 0, 0.015, 1, 0.001, 4},
    {IDC_TRK_SPNSRY, Spinner::eFloat, 0, 0.02, 1, 0.001, 4},
    {IDC_TRK_SPNOFX, Spinner::eFloat, -2.5, 0, 2.5, 0.001, 4},
    {IDC_TRK_SPNOFY, Spinner::eFloat, -2.5, 0, 2.5, 0.001, 4},
    {IDC_TRK_SPNAKEY, Spinner::eInteger, 0, 0, 1000, 1, 0},
    {IDC_TRK_SPNMIX, Spinner::eInteger, 0, 0, 1000, 1, 0},
    {IDC_TRK_SPNWEI, Spinner::eFloat, -5, 1, 10, 0.01, 3},
    {IDC_TRK_SPNGAIN, Spinner::eFloat, 0, 0, 16, 0.01, 3},
    {IDC_TRK_SPNBRITE, Spinner::eFloat, -1, 0, 1, 0.01, 3},
    {IDC_TRK_SPNPIX, Spinner::eFloat, 0, 90, 100, 1, 1},
    {IDC_PLN_SRCHROT, Spinner::eAngle, 0, kDegree, 30 * kDegree, 0.05 * kDegree, 3},
    {IDC_PLN_SRCHSCL, Spinner::ePercent, 0, 0.005, 0.1, 0.0001, 4},
    {IDC_PLN_DRIFT, Spinner::eInteger, 0, 1, 1000, 1, 0},
    {IDC_TRK_SMOOTH, Spinner::eFloat, 0, 0, 100, 1, 1},
};

constexpr int kPlaceholders[] = {IDC_TRK_DUMMYONE, IDC_TRK_DUMMYTWO, IDC_TRK_DUMMYTHREE, IDC_TRK_DUMMYFOUR};

// Of the key lists' DeleteKeys: every key, or those from the frame on in the tracker's direction.
constexpr int kDeleteAll = 8, kDeleteToEnd = 4;
/// The channel that only planar trackers may track.
constexpr int kAlphaChannel = 5;

/// One edit of every selected tracker, as an undo step; false when nothing is selected.
bool EditSelection(MrvI& scene, std::string_view name, const std::function<void(int tracker)>& edit) {
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  if (trackers.empty()) return false;
  Db(scene).Begin();
  for (const int tracker : trackers) edit(tracker);
  Db(scene).Accept(Translate(name));
  Windows(scene).RedrawAll();
  return true;
}

/// A position key at the frame: a planar tracker's plane moves there with it, so that tracking again keeps it.
void PlaceKey(MrvI& scene, int tracker, int frame, const MvPoint& position) {
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.IsTkPlanar(tracker)) {
    SetPlanarKey(scene, tracker, frame, position, false);
    return;
  }
  trackers.SetTkKey(tracker, frame, position);
  trackers.SetTkPos(tracker, frame, trackers.GetTkStatus(tracker, frame) | TK_VALID | TK_KEYED, position);
}

/// A tracked position without a key becomes one, so that a new pattern size does not move the tracker.
void KeyTrackedPosition(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.FindTkKey(tracker, frame) >= 0) return;
  if (const std::optional<MvPoint> tracked = trackers.GetTkValidUV(tracker, frame))
    trackers.SetTkKey(tracker, frame, *tracked);
}

struct SpinnerUndo {
  int id;
  const char* name;
};
constexpr SpinnerUndo kSpinnerUndoNames[] = {
    {IDC_TRK_SPNPX, "Set Key"},          {IDC_TRK_SPNPY, "Set Key"},
    {IDC_TRK_SPNSZ, "Set Tracker Size"}, {IDC_TRK_SPNASP, "Set Tracker Aspect"},
    {IDC_TRK_SPNSRX, "Set Search"},      {IDC_TRK_SPNSRY, "Set Search"},
    {IDC_TRK_SPNOFX, "Set Offset"},      {IDC_TRK_SPNOFY, "Set Offset"},
    {IDC_TRK_SPNWEI, "Tracker Weight"},  {IDC_TRK_SPNAKEY, "Auto-key"},
    {IDC_TRK_SPNMIX, "Mix Zone"},        {IDC_TRK_SPNGAIN, "Gain"},
    {IDC_TRK_SPNBRITE, "Brightness"},    {IDC_TRK_SPNPIX, "Pixels Used %"},
};

/// The Tevra rows' spinners, whose notifications the planar panels' handler takes, with its undo names.
constexpr int kPlanarSpinners[] = {IDC_PLN_SRCHROT, IDC_PLN_SRCHSCL, IDC_PLN_DRIFT, IDC_TRK_SMOOTH};
bool IsPlanarSpinner(int id) { return std::ranges::find(kPlanarSpinners, id) != std::end(kPlanarSpinners); }
PlanarSpinnerHandler planarSpinners = nullptr;

const char* SpinnerUndoName(int id) {
  for (const SpinnerUndo& row : kSpinnerUndoNames)
    if (row.id == id) return row.name;
  return "Tracker setting";
}

void ApplyToSelection(MrvI& scene, const std::function<void(int tracker)>& edit) {
  const int frame = Focus(scene).CurrentFrame();
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    edit(tracker);
    RunTrackerAtFrame(scene, tracker, frame);
  }
}

/// Writes a spinner's value into every selected tracker, inside the open transaction, and tracks each again here.
void SetSpinnerValue(MrvI& scene, int id, double value) {
  const int frame = Focus(scene).CurrentFrame();
  switch (id) {
    case IDC_TRK_SPNPX:
    case IDC_TRK_SPNPY:
      ApplyToSelection(scene, [&](int tracker) {
        MvPoint position = Trackers(scene).GetTkUV(tracker, frame);
        (id == IDC_TRK_SPNPX ? position.x : position.y) = value;
        PlaceKey(scene, tracker, frame, position);
      });
      break;
    case IDC_TRK_SPNSZ:
      ApplyToSelection(scene, [&](int tracker) {
        KeyTrackedPosition(scene, tracker, frame);
        Trackers(scene).SetTkSizeKey(tracker, frame, value);
      });
      break;
    case IDC_TRK_SPNASP:
      ApplyToSelection(scene, [&](int tracker) {
        KeyTrackedPosition(scene, tracker, frame);
        Trackers(scene).SetTkAspectKey(tracker, frame, value);
      });
      break;
    case IDC_TRK_SPNSRX:
    case IDC_TRK_SPNSRY:
      ApplyToSelection(scene, [&](int tracker) {
        MvPoint search = Trackers(scene).GetTkSearchSize(tracker, frame);
        (id == IDC_TRK_SPNSRX ? search.x : search.y) = value;
        Trackers(scene).SetTkSearchSizeKey(tracker, frame, search);
      });
      break;
    case IDC_TRK_SPNOFX:
    case IDC_TRK_SPNOFY:
      ApplyToSelection(scene, [&](int tracker) {
        MvPoint offset = Trackers(scene).GetTkOffset(tracker, frame);
        (id == IDC_TRK_SPNOFX ? offset.x : offset.y) = value;
        Trackers(scene).SetTkOffsetKey(tracker, frame, offset);
      });
      break;
    case IDC_TRK_SPNWEI:
      ApplyToSelection(scene, [&](int tracker) { Trackers(scene).SetTkWeightKey(tracker, frame, value); });
      break;
    case IDC_TRK_SPNAKEY:
      ApplyToSelection(scene,
                       [&](int tracker) { Db(scene).Put(int(std::lround(value)), TRACKER, tracker, TRACKER_AUTOKEY); });
      break;
    case IDC_TRK_SPNMIX:
      ApplyToSelection(scene, [&](int tracker) {
        if (Trackers(scene).IsTkDone(tracker))
          Windows(scene).WarnLocked();
        else
          Db(scene).Put(int(std::lround(value)), TRACKER, tracker, TRACKER_MIX);
      });
      break;
    case IDC_TRK_SPNGAIN:
      ApplyToSelection(scene, [&](int tracker) { Db(scene).Put(std::exp2(-value), TRACKER, tracker, TRACKER_GAIN); });
      break;
    case IDC_TRK_SPNBRITE:
      ApplyToSelection(scene, [&](int tracker) { Db(scene).Put(value, TRACKER, tracker, TRACKER_BRITE); });
      break;
    case IDC_TRK_SPNPIX:
      ApplyToSelection(scene, [&](int tracker) { Db(scene).Put(value, TRACKER, tracker, TRACKER_PIX_PERCENT); });
      break;
    default: break;
  }
}

int DeletionFlags() { return (IsKeyDown(VK_CONTROL) ? kDeleteAll : 0) | (IsKeyDown(VK_SHIFT) ? kDeleteToEnd : 0); }

/// Right-click on Enable, Offset or By Hand: the switch keys at the frame, from it on, or all of them.
void DeleteSwitchKeys(MrvI& scene, int attribute, const char* undoName) {
  const int frame = Focus(scene).CurrentFrame(), flags = DeletionFlags();
  EditSelection(scene, undoName, [&](int tracker) {
    BinKey(Db(scene), {TRACKER, tracker, attribute}).DeleteKeys(frame, flags, Trackers(scene).IsTkBackward(tracker));
    if (attribute == TRACKER_ENA) Trackers(scene).HandInterpolate(tracker, frame, kHandStretch);
  });
}

/// The button's state after the click that stepped it; -1 when it shows no common state.
int ButtonState(HWND panel, int id) {
  const PushButton* button = PushButton::Find(panel, id);
  return button ? button->currentItem : -1;
}

/// Every tracked frame without a key gets one where it was tracked.
void BakeTkTrack(MrvI& scene, int tracker) {
  TrackerAccess& trackers = Trackers(scene);
  const int shot = trackers.GetTkShot(tracker);
  for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot); ++frame) {
    const int status = trackers.GetTkStatus(tracker, frame);
    if (!(status & TK_VALID) || (status & TK_KEYED)) continue;
    const MvPoint at = trackers.GetTkUV(tracker, frame);
    trackers.SetTkKey(tracker, frame, at);
    trackers.SetTkPos(tracker, frame, status | TK_KEYED, at);
  }
}

/// A tracker that stops being a Tevra one would be tracked afresh as its new kind; once it has tracked frames besides
/// its reference frame, it is locked, and the user may keep those positions as keys.
void LockFormerTevraTrack(MrvI& scene, int tracker, int kind) {
  const int shot = Trackers(scene).GetTkShot(tracker);
  const int reference = Db(scene).GetOr(-1, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot); ++frame) {
    if (frame == reference || !(Trackers(scene).GetTkStatus(tracker, frame) & TK_VALID)) continue;
    const std::string question =
        "The track will be locked to prevent the Tevra data being retracked as "_tr +
        Translate(kTrackerKindNames[size_t(kind)]) +
        ". Would you like to additionally bake the Tevra positions (set them as keyframes), so the track can be "
        "safely added to in other frames."_tr;
    if (MessageBox(MainWindowOf(scene), question, "Moravelle: Convert Tevra trackers"_tr, MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
      BakeTkTrack(scene, tracker);
    Db(scene).Put(1, TRACKER, tracker, TRACKER_DONE);
    return;
  }
}

void SetKind(MrvI& scene, HWND panel, bool rightClick) {
  Scene& db = Db(scene);
  int kind = ButtonState(panel, IDC_TRK_TYPE);
  if (kind < 0 || kind >= int(kTrackerKindNames.size())) return;
  // A right click swaps the two pattern kinds, or the two spots.
  if (rightClick && kind <= TKTYPE_SYMMETRIC) kind = TKTYPE_SYMMETRIC - kind;
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  const int frame = Focus(scene).CurrentFrame();
  db.Begin();
  // Turning to Neural Net, or a right click on it, asks which model the trackers track with, even with none selected.
  if (kind == TKTYPE_NEURAL) ChooseNeuralNetModel(scene);
  for (const int tracker : trackers) {
    const int old = db.Get<int>(TRACKER, tracker, TRACKER_TYPE);
    if (Trackers(scene).IsTkDone(tracker))
      Windows(scene).WarnLocked();
    else
      db.Put(kind, TRACKER, tracker, TRACKER_TYPE);
    // Only a change away from Tevra converts; a right click on a Tevra tracker leaves its kind and its corners.
    if (old == TKTYPE_TEVRA && kind != TKTYPE_TEVRA) {
      // The plane's centre, keyed where its corners are, is what the new kind goes on from.
      KeyPlanarCentre(scene, tracker);
      LockFormerTevraTrack(scene, tracker, kind);
    }
    // A locked tracker keeps its data; one that is Tevra already (a right click at this state) keeps its corner keys,
    // which setting it up afresh would throw away.
    if (kind == TKTYPE_TEVRA && old != TKTYPE_TEVRA && !Trackers(scene).IsTkDone(tracker)) {
      // The plane goes where the tracker is keyed at this frame, else where it was tracked, else the best guess.
      MvPoint at;
      if (const int key = Trackers(scene).FindTkKey(tracker, frame); key >= 0)
        at = Trackers(scene).GetTkKey(tracker, key);
      else if (const std::optional<MvPoint> known = Trackers(scene).GetTkValidUV(tracker, frame))
        at = *known;
      else
        GetTkGuessUV(scene, tracker, frame, at);
      MakeTevraTracker(scene, tracker, at, frame, Trackers(scene).GetTkPatternSize(tracker, frame));
    }
    RunTrackerAtFrame(scene, tracker, frame);
  }
  db.Accept(Translate("Tracker Type"));
  Windows(scene).RedrawAll();
}

/// Channel 5 (alpha) serves only the planar kinds; the others keep theirs. All are tracked again.
void SetChannel(MrvI& scene, HWND panel) {
  const int channel = ButtonState(panel, IDC_TRK_CHANNEL);
  if (channel < 0) return;
  const int frame = Focus(scene).CurrentFrame();
  EditSelection(scene, "Tracker Channel", [&](int tracker) {
    const int kind = Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE);
    if (channel != kAlphaChannel || kind == TKTYPE_PLANAR || kind == TKTYPE_TEVRA) {
      if (Trackers(scene).IsTkDone(tracker))
        Windows(scene).WarnLocked();
      else
        Db(scene).Put(channel, TRACKER, tracker, TRACKER_CHANNEL);
    }
    RunTrackerAtFrame(scene, tracker, frame);
  });
}

void SetColor(MrvI& scene, HWND panel, bool toDefault) {
  Swatch* swatch = Swatch::Find(panel, IDC_TRK_COLOR);
  if (!swatch) return;
  if (toDefault) swatch->SetBackgroundColor(Color::FromPacked(kDefaultColor));
  const Color color = swatch->GetBackgroundColor();
  const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
  const int packed = toDefault ? kDefaultColor : int(PackColor(byte(color.r), byte(color.g), byte(color.b)));
  const int attribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  EditSelection(scene, "Tracker Color", [&](int tracker) { Db(scene).Put(packed, TRACKER, tracker, attribute); });
}

/// A flag of each selected tracker set to the button's pressed state; a locked tracker is left alone.
void SetFlag(MrvI& scene, HWND panel, int id, int attribute, const char* undoName, bool guarded) {
  const PushButton* button = PushButton::Find(panel, id);
  const CheckBox* box = Widget::Find<CheckBox>(panel, id);
  const int on = button ? (button->checked > 0 ? 1 : 0) : box && box->IsChecked() ? 1 : 0;
  EditSelection(scene, undoName, [&](int tracker) {
    if (guarded && Trackers(scene).IsTkDone(tracker))
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(on, TRACKER, tracker, attribute);
  });
}

/// Copies of the selected trackers, to carry other offsets; the originals are locked and the copies selected.
void CloneOffsetTrackers(MrvI& scene) {
  const std::vector<int> sources = Trackers(scene).SelectedTrackers();
  const bool withOffsets =
      std::ranges::any_of(sources, [&](int t) { return Trackers(scene).TkHasOffsetActiveKeys(t); });
  bool clearOffsets = false;
  if (withOffsets) {
    const int answer = MessageBox(
        MainWindowOf(scene), "About to clone the selected trackers, clear the offset channels in the new trackers?"_tr,
        "Moravelle", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    clearOffsets = answer == IDYES;
  } else if (MessageBox(MainWindowOf(scene), "About to clone selected trackers, proceed?"_tr, "Moravelle",
                        MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return;
  }
  const int frame = Focus(scene).CurrentFrame();
  Db(scene).Begin();
  std::vector<int> clones;
  for (const int source : sources) {
    clones.push_back(Trackers(scene).CloneTracker(source, "cln1", false));
    if (!Trackers(scene).IsTkDone(source)) Db(scene).Put(1, TRACKER, source, TRACKER_DONE);
  }
  Trackers(scene).RebuildObjTrackerLists();
  Trackers(scene).UpdateTkCache();
  for (const int clone : clones) {
    if (Trackers(scene).IsTkDone(clone)) SetTkDone(scene, clone, false);
    if (clearOffsets) {
      Trackers(scene).DeleteTkOffsetActiveKeys(clone, frame, kDeleteAll);
      Trackers(scene).DeleteTkOffsetKeys(clone, frame, kDeleteAll);
    }
    RunTrackerAtFrame(scene, clone, frame);
  }
  Trackers(scene).ClearTkSelection();
  for (const int clone : clones) Trackers(scene).SetTkSelected(clone);
  Db(scene).Accept("Clone trackers"_tr);
  Windows(scene).RedrawAll();
}

void SetMotionModel(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const Boxer* list = Boxer::Find(panel, IDC_PLN_MOTYPE);
  if (!list || list->current < 0 || list->current >= int(kMotionModels.size())) return;
  const int value = kMotionModels[size_t(list->current)].value;
  const int frame = Focus(scene).CurrentFrame();
  const int shot = Focus(scene).ActiveShot();
  const double aspect = shot >= 0 && Shots(scene).GetShotAspect(shot) > 0 ? Shots(scene).GetShotAspect(shot) : 1;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.empty()) return;
  std::string infeasible;
  db.Begin();
  for (const int tracker : selected) {
    const int kind = db.Get<int>(TRACKER, tracker, TRACKER_TYPE);
    if (kind != TKTYPE_TEVRA && kind != TKTYPE_PLANAR) continue;
    if (Trackers(scene).IsTkDone(tracker)) {
      Windows(scene).WarnLocked();
      continue;
    }
    db.Put(value, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    if (kind == TKTYPE_PLANAR && !RebuildPlanarFromKeys(scene, tracker, frame, aspect)) {
      // A planar tracker's track is made again from its corner keys; a 3-D one needs corners that a pose fits.
      infeasible += (infeasible.empty() ? "" : ", ") + db.GetS(TRACKER, tracker, TRACKER_NAME);
    }
  }
  if (!infeasible.empty() &&
      MessageBox(
          MainWindowOf(scene),
          "The following tracker(s) MUST have a corner manually moved to give them feasible 3-D configuration: "_tr +
              infeasible + ". \rTracking of these trackers will be DISABLED until this is done."_tr,
          "Moravelle Planar Perspective Tracker"_tr, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
    db.Cancel();
    Windows(scene).RedrawAll();
    return;
  }
  db.Accept(Translate("Planar motion type"));
  Windows(scene).RedrawAll();
}

/// What follows a button: the views redrawn and the panel read again, or nothing more.
enum class Then { Refresh, Nothing };

/// One button or drop-down of the panel. `id` tells rows that share a handler apart; `code` is the control's
/// notification (a right click, a new selection).
struct TrackerButton {
  int id;
  Then (*run)(MrvI& scene, HWND panel, int id, int code);
};

bool RightClick(int code) { return code == PushButton::kRightClicked; }

Then ToggleCreate(MrvI& scene, HWND panel, int, int) {
  InterfaceState& uiState = UiState(scene);
  // The mode follows the button's latch: a click flips it, a right click and a double click's second notification
  // leave it, and the refresh keeps the latch in step with the mode.
  const PushButton* create = PushButton::Find(panel, IDC_TRK_CREATE);
  uiState.create_trk_mode = create && create->checked > 0 ? 1 : 0;
  uiState.delete_trk_mode = 0;
  Windows(scene).RedrawAll();
  UpdateTrackerPanel(scene, panel);
  // A new tracker starts enabled and runs in the playback direction.
  ShowTrackerButtonState(panel, IDC_TRK_ENA, 1);
  ShowTrackerButtonState(panel, IDC_TRK_BWD, uiState.pbrate < 0 ? 1 : 0);
  if (uiState.create_trk_mode && Trackers(scene).SelectedTrackers().empty())
    if (Boxer* list = Boxer::Find(panel, IDC_PLN_MOTYPE)) {
      EnableWindow(list->window, true);
      list->SetCurrent(int(kMotionModels.size()) - 1);
    }
  return Then::Nothing;
}

/// The selection goes as the Edit menu's Delete takes it; with nothing selected the button is a mode.
Then DeleteButton(MrvI& scene, HWND, int, int) {
  if (MakeSelectionThing(scene) || !Trackers(scene).SelectedTrackers().empty() ||
      Db(scene).Count(SCENE, SCENE_SELMESH) > 0) {
    SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_EDIT_DELETE);
  } else {
    UiState(scene).create_trk_mode = 0;
    UiState(scene).delete_trk_mode = !UiState(scene).delete_trk_mode;
  }
  return Then::Refresh;
}

Then LockButton(MrvI& scene, HWND, int, int) {
  Action(scene, IDC_TRK_DONE, 0);
  return Then::Refresh;
}

Then DirectionButton(MrvI& scene, HWND, int, int) {
  // The shared "Tracker Backwards": locked trackers refuse, the others track again and playback follows them.
  Action(scene, IDC_TRK_BWD, 0);
  return Then::Refresh;
}

/// The toggles act on a click and a right click only: a double click's second notification changes nothing, so the
/// first click's toggle stands.
Then EnableButton(MrvI& scene, HWND, int, int code) {
  if (RightClick(code))
    DeleteSwitchKeys(scene, TRACKER_ENA, "Delete tracker enable keys");
  else if (code == PushButton::kClicked)
    Action(scene, IDC_TRK_ENA, 0);
  return Then::Refresh;
}

Then FinalizeButton(MrvI& scene, HWND, int, int) {
  FinalizeTrackers(scene, MainWindowOf(scene));
  return Then::Refresh;
}

Then ZwtButton(MrvI& scene, HWND, int, int) {
  Action(scene, IDC_TRK_ZWT, 0);
  return Then::Refresh;
}

/// A right click takes the key away; with Shift, every key from here on.
Then KeyButton(MrvI& scene, HWND, int, int code) {
  if (code == PushButton::kClicked)
    Action(scene, IDC_MAKEKEY, 0);
  else if (RightClick(code))
    Action(scene, GetAsyncKeyState(VK_SHIFT) < 0 ? IDK_TRUNCATE_KEYS : IDK_REMOVE_KEY, 0);
  return Then::Refresh;
}

Then KindButton(MrvI& scene, HWND panel, int, int code) {
  SetKind(scene, panel, RightClick(code));
  return Then::Refresh;
}

Then ChannelButton(MrvI& scene, HWND panel, int, int) {
  SetChannel(scene, panel);
  return Then::Refresh;
}

Then ColorButton(MrvI& scene, HWND panel, int, int code) {
  SetColor(scene, panel, RightClick(code));
  return Then::Refresh;
}

Then OffsetButton(MrvI& scene, HWND, int, int code) {
  if (RightClick(code)) {
    DeleteSwitchKeys(scene, TRACKER_HASOFF, "Delete offset active keys");
    return Then::Refresh;
  }
  if (code == PushButton::kClicked) Action(scene, IDC_TRK_HASOFF, 0);
  return Then::Refresh;
}

Then HandAnimationButton(MrvI& scene, HWND, int, int code) {
  if (RightClick(code))
    DeleteSwitchKeys(scene, TRACKER_HANDANIM, "Delete hand-animation keys");
  else if (code == PushButton::kClicked)
    Action(scene, IDC_TRK_HANDANIM, 0);
  return Then::Refresh;
}

Then CloneOffsetButton(MrvI& scene, HWND, int, int) {
  CloneOffsetTrackers(scene);
  return Then::Refresh;
}

Then EditOffsetsButton(MrvI& scene, HWND, int, int) {
  UiState(scene).editOffsets = UiState(scene).editOffsets ? 0 : 1;
  return Then::Refresh;
}

Then CliffhangerButton(MrvI& scene, HWND panel, int id, int) {
  SetFlag(scene, panel, id, TRACKER_CLIFFHANGER, "Cliffhanger", true);
  return Then::Refresh;
}

Then AutoPixelsButton(MrvI& scene, HWND panel, int id, int) {
  SetFlag(scene, panel, id, TRACKER_AUTO_PIX_PERCENT, "Auto Pixels Used", false);
  return Then::Refresh;
}

Then ExactButton(MrvI& scene, HWND, int, int) {
  Action(scene, IDC_TRK_EXACT, 0);
  return Then::Refresh;
}

Then MotionModelList(MrvI& scene, HWND panel, int, int code) {
  if (code == CBN_SELCHANGE) SetMotionModel(scene, panel);
  return Then::Refresh;
}

/// Play leaves the redrawing during playback to the play command; the panel is read again afterwards. A click or a
/// right click hands this button's latch to the play bar's Play, which then plays or stops: a click has flipped the
/// latch, a right click has not, so a right click leaves playback as it is.
Then PlayButton(MrvI& scene, HWND panel, int, int code) {
  if (code != PushButton::kClicked && code != PushButton::kRightClicked) {
    PanelPlayCommand(scene, panel, code);
    return Then::Refresh;
  }
  const HWND bar = WindowState(scene).playBarDialog;
  const PushButton* own = PushButton::Find(panel, IDC_PB_PLAY);
  if (PushButton* main = bar ? PushButton::Find(bar, IDC_PB_PLAY) : nullptr; main && own)
    main->SetChecked(own->checked);
  Action(scene, IDC_PB_PLAY, 0);
  return Then::Refresh;
}

/// The frame-stepping buttons are the shared actions of their ids.
Then StepButton(MrvI& scene, HWND, int id, int) {
  Action(scene, id, 0);
  return Then::Refresh;
}

const TrackerButton kTrackerButtons[] = {
    {IDC_TRK_CREATE, ToggleCreate},
    {IDC_TRK_DELETE, DeleteButton},
    {IDC_TRK_DONE, LockButton},
    {IDC_TRK_BWD, DirectionButton},
    {IDC_TRK_ENA, EnableButton},
    {IDC_TRK_FINAL, FinalizeButton},
    {IDC_TRK_ZWT, ZwtButton},
    {IDC_MAKEKEY, KeyButton},
    {IDC_TRK_TYPE, KindButton},
    {IDC_TRK_CHANNEL, ChannelButton},
    {IDC_TRK_COLOR, ColorButton},
    {IDC_TRK_HASOFF, OffsetButton},
    {IDC_TRK_HANDANIM, HandAnimationButton},
    {IDC_TRK_CLONEOFF, CloneOffsetButton},
    {IDC_TRK_EDITOFF, EditOffsetsButton},
    {IDC_TRK_CLIFF, CliffhangerButton},
    {IDC_TRK_PIXAUTO, AutoPixelsButton},
    {IDC_TRK_EXACT, ExactButton},
    {IDC_PLN_MOTYPE, MotionModelList},
    {IDC_PB_PLAY, PlayButton},
    {IDC_PB_REWIND, StepButton},
    {IDC_PB_BACK1, StepButton},
    {IDC_PB_FWD1, StepButton},
    {IDC_PB_TOEND, StepButton},
    {IDC_PB_BACKKEY, StepButton},
    {IDC_PB_FWDKEY, StepButton},
};

/// One command of the panel. An id the panel has no control for (the command port can send any id to any window)
/// runs nothing, so that no main-menu command, Delete among them, starts from here; the panel is read again all the
/// same.
void TrackerPanelCommand(MrvI& scene, HWND panel, int id, int code) {
  const auto button = std::ranges::find(kTrackerButtons, id, &TrackerButton::id);
  if (button != std::end(kTrackerButtons) && button->run(scene, panel, id, code) == Then::Nothing) return;
  Windows(scene).RedrawAll();
  UpdateTrackerPanel(scene, panel);
}

MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

/// A right click on a spinner deletes the selection's keys of that value: at the frame, from it on, or all.
void DeleteSpinnerKeys(MrvI& scene, int id) {
  const int frame = Focus(scene).CurrentFrame(), flags = DeletionFlags();
  const auto retrack = [&](int tracker) { RunTrackerAtFrame(scene, tracker, frame); };
  switch (id) {
    case IDC_TRK_SPNPX:
    case IDC_TRK_SPNPY:
      if (flags & kDeleteToEnd) return Action(scene, IDK_TRUNCATE_KEYS, 0);
      EditSelection(scene, "Remove position key(s)", [&](int tracker) {
        const int key = Trackers(scene).FindTkKey(tracker, frame);
        if (key < 0) return;
        if (Trackers(scene).IsTkDone(tracker)) return Windows(scene).WarnLocked();
        Trackers(scene).DeleteTkKey(tracker, key);
        retrack(tracker);
      });
      break;
    case IDC_TRK_SPNSZ:
    case IDC_TRK_SPNASP:
      EditSelection(scene, "Delete size key(s)", [&](int tracker) {
        Trackers(scene).DeleteTkPatternSizeKeys(tracker, frame, flags);
        retrack(tracker);
      });
      break;
    case IDC_TRK_SPNSRX:
    case IDC_TRK_SPNSRY:
      EditSelection(scene, "Delete search key(s)", [&](int tracker) {
        Trackers(scene).DeleteTkSearchSizeKeys(tracker, frame, flags);
        retrack(tracker);
      });
      break;
    case IDC_TRK_SPNOFX:
    case IDC_TRK_SPNOFY:
      EditSelection(scene, "Delete offset key(s)", [&](int tracker) {
        Trackers(scene).DeleteTkOffsetKeys(tracker, frame, flags);
        retrack(tracker);
      });
      break;
    case IDC_TRK_SPNWEI:
      EditSelection(scene, "Delete weight key(s)",
                    [&](int tracker) { Trackers(scene).DeleteTkWeightKeys(tracker, frame, flags); });
      break;
    default: break;
  }
}

/// Once a run: smoothing over many frames re-tracks them at every key, which can make the interface lag.
void WarnOfLargeSmoothing(MrvI& scene, double frames) {
  static bool warned = false;
  if (warned || frames < PrefInt(Pref::smoothWarning)) return;
  warned = true;
  static const std::string text =
      "Warning: large Key Smooth values may cause the interface to become laggy. If so, reduce the value or turn off "
      "Track/Smooth after keying.\r \rThis message is shown only once, controlled by a preference."_tr;
  PostMessage(MainWindowOf(scene), kMsgShowMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

/// A right click never puts a spinner back to its initial value, which would be written to the selection: on the
/// keyed settings it deletes keys, keyed at this frame or not, and elsewhere it does nothing.
void ConnectKeyDeletion(MrvI& scene, HWND panel) {
  for (const SpinnerSetup& setup : kSpinners)
    if (Spinner* spinner = Spinner::Find(panel, setup.id)) spinner->rightClickResets = false;
  for (const int id : kPlaceholders)
    if (Spinner* spinner = Spinner::Find(panel, id)) spinner->rightClickResets = false;
  for (const int id : {IDC_TRK_SPNPX, IDC_TRK_SPNPY, IDC_TRK_SPNSZ, IDC_TRK_SPNASP, IDC_TRK_SPNSRX, IDC_TRK_SPNSRY,
                       IDC_TRK_SPNOFX, IDC_TRK_SPNOFY, IDC_TRK_SPNWEI})
    Connect(Spinner::Find(panel, id), &Spinner::RightClicked, [&scene, panel, id] {
      DeleteSpinnerKeys(scene, id);
      UpdateTrackerPanel(scene, panel);
    });
}

/// The buttons show icons, their texts serving as their descriptions; Now, ZWT, Cliff and By Hand keep their texts.
/// A button that shows the selection's state has an icon for each state.
void SetButtonIcons(HWND panel) {
  const auto find = [panel](int id) { return PushButton::Find(panel, id); };
  for (const auto& [id, icon] :
       {std::pair{IDC_TRK_CREATE, "create"}, std::pair{IDC_TRK_DELETE, "delete"}, std::pair{IDC_TRK_FINAL, "finalize"}})
    if (PushButton* button = find(id)) button->SetIcon(icon);
  for (const auto& [id, released, pressed] :
       {std::tuple{IDC_TRK_ENA, "disabled", "enabled"}, std::tuple{IDC_TRK_BWD, "track-forward", "track-backward"},
        std::tuple{IDC_TRK_DONE, "unlock", "lock"}})
    if (PushButton* button = find(id)) button->SetCheckIcons(released, pressed);
  constexpr const char* kChannelIcons[] = {"channel-rgb",  "channel-red",  "channel-green",
                                           "channel-blue", "channel-luma", "channel-alpha"};
  constexpr const char* kKindIcons[] = {
      "tracker-pattern", "tracker-black-spot", "tracker-white-spot", "tracker-symmetric", "planar",
      "neural",          "tracker-corner"};
  for (const auto& [id, icons] : {std::pair{IDC_TRK_CHANNEL, std::span<const char* const>(kChannelIcons)},
                                  std::pair{IDC_TRK_TYPE, std::span<const char* const>(kKindIcons)}})
    if (PushButton* button = find(id))
      for (size_t i = 0; i < button->items.size() && i < icons.size(); ++i) button->items[i].icon = icons[i];
}

void SetUpControls(MrvI& scene, HWND panel) {
  open_adjust(panel, IDD_TRACKER_PANEL);
  MakeMonitorSquare(panel);
  SendMessage(GetDlgItem(panel, IDC_TRK_MONITOR), kMsgSetScene, 0, reinterpret_cast<LPARAM>(&scene));
  for (const int id : {IDC_TRK_CREATE, IDC_TRK_DELETE, IDC_TRK_DONE, IDC_TRK_BWD, IDC_TRK_ENA, IDC_TRK_ZWT, IDC_MAKEKEY,
                       IDC_TRK_HASOFF, IDC_TRK_HANDANIM, IDC_TRK_CLIFF})
    if (PushButton* button = PushButton::Find(panel, id)) button->SetToggles();
  const auto translated = [](std::span<const char* const> names) {
    std::vector<std::string> texts;
    for (const char* name : names) texts.push_back(Translate(name));
    return texts;
  };
  // Channel and Type list their states to pick from; the pick is then a click at that state.
  PushButton* channel = PushButton::Find(panel, IDC_TRK_CHANNEL);
  channel->SetItems(translated(kChannelNames));
  channel->flyout = true;
  PushButton* type = PushButton::Find(panel, IDC_TRK_TYPE);
  type->SetItems(translated(kTrackerKindNames));
  type->flyout = true;
  // After the lists, whose states carry icons of their own.
  SetButtonIcons(panel);
  for (const SpinnerSetup& setup : kSpinners) {
    Spinner* spinner = Spinner::Find(panel, setup.id);
    if (!spinner) continue;
    spinner->Setup(setup.kind, false, setup.least, setup.initial, setup.most, setup.step)->SetDecimals(setup.decimals);
    // Left unconnected, a spinner notifies the panel, which hands the planar ones on.
    if (IsPlanarSpinner(setup.id)) continue;
    ConnectSpinnerStep(*spinner, scene,
                       {.undoName = SpinnerUndoName(setup.id),
                        .write = [&scene, id = setup.id](double value) { SetSpinnerValue(scene, id, value); },
                        .enabled = [&scene] { return !Trackers(scene).SelectedTrackers().empty(); },
                        .abandoned = [&scene, panel] { UpdateTrackerPanel(scene, panel); }});
  }
  ConnectKeyDeletion(scene, panel);
  Spinner* mix = Spinner::Find(panel, IDC_TRK_SPNMIX);
  Connect(mix, &Spinner::ValueChanged, [&scene, mix](double, bool dragging) {
    if (!dragging) WarnOfLargeSmoothing(scene, mix->Value());
  });
  Connect(mix, &Spinner::Released, [&scene, mix] { WarnOfLargeSmoothing(scene, mix->Value()); });
  for (const int id : kPlaceholders) {
    Spinner* placeholder = Spinner::Find(panel, id);
    placeholder->SetBlank(true);
    placeholder->SetEnabled(false);
  }
  std::vector<std::string> models;
  for (const MotionModel& model : kMotionModels) models.push_back(model.text);
  Boxer::Find(panel, IDC_PLN_MOTYPE)->SetTexts(models, -1);
  Swatch* swatch = Swatch::Find(panel, IDC_TRK_COLOR);
  swatch->SetBackgroundColor(Color::FromPacked(kDefaultColor));
  Connect(swatch, &Swatch::ColorChanged, [&scene, panel](const Color&) {
    SetColor(scene, panel, false);
    UpdateTrackerPanel(scene, panel);
  });
  Connect(swatch, &Swatch::RightClicked, [&scene, panel] {
    SetColor(scene, panel, true);
    UpdateTrackerPanel(scene, panel);
  });
  for (const int id : {IDC_TRK_FERR, IDC_TRK_TERR})
    if (Editor* field = Widget::Find<Editor>(panel, id)) field->SetReadOnly(true);
  SetupPlayControls(scene, panel);
  // Play tells its press too, so that a press while playing stops at once instead of waiting for the release.
  PushButton::Find(panel, IDC_PB_PLAY)->notifyPress = true;
  // While the panel is open, stepping and playing in the playback direction track the selected trackers.
  ++WindowState(scene).trackWhilePlaying;
  SetDialogToolTips(TrackerPanelTips(), panel, true);
}

INT_PTR TrackerPanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    auto& scene = *reinterpret_cast<MrvI*>(lParam);
    SetUpControls(scene, panel);
    UpdateTrackerPanel(scene, panel);
    ReportUIEvent(IDD_TRACKER_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: UpdateTrackerPanel(*scene, panel); return 0;
    case WM_SPINNER_NOTIFY:
      if (const Spinner* spinner = Spinner::Find(reinterpret_cast<HWND>(lParam));
          planarSpinners && IsPlanarSpinner(LOWORD(wParam)))
        planarSpinners(*scene, panel, LOWORD(wParam), HIWORD(wParam), spinner ? spinner->Value() : 0);
      return 0;
    case WM_DESTROY:
      // Clicks in the camera view no longer make or delete trackers once the panel is gone.
      UiState(*scene).create_trk_mode = 0;
      UiState(*scene).delete_trk_mode = 0;
      --WindowState(*scene).trackWhilePlaying;
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      {
        const UIEventScope report(id, panel);
        if (id == IDC_PB_FRAME) {
          if (HIWORD(wParam) == EN_KILLFOCUS || HIWORD(wParam) == EN_RETURN) GoToTypedFrame(*scene, panel);
          Windows(*scene).RedrawAll();
          UpdateTrackerPanel(*scene, panel);
        } else {
          TrackerPanelCommand(*scene, panel, id, HIWORD(wParam));
        }
      }
      SetLastCommandId(id);
      return 0;
    }
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}
}  // namespace

void MakeMonitorSquare(HWND panel) {
  const HWND monitor = GetDlgItem(panel, IDC_TRK_MONITOR);
  if (!monitor) return;
  const RECT box = GetRectInParent(monitor);
  const int width = box.right - box.left, height = box.bottom - box.top, side = std::min(width, height);
  if (width == height) return;
  MoveWindow(monitor, box.left + (width - side) / 2, box.top + (height - side) / 2, side, side);
}

double PanoramaFrameError(const MvPoint& tracked, const Transform& worldFromCamera, const Vector& solved) {
  const Vector ray = TransformDirection(PanoramaDirection(tracked), worldFromCamera);
  Vector toPoint = solved - worldFromCamera.t;
  if (const double length = Length(toPoint); length > 0) toPoint = toPoint / length;
  return std::atan2(Length(Cross(ray, toPoint)), Dot(ray, toPoint)) / kPi;
}

void SetTrackerPanelPlanarSpinners(PlanarSpinnerHandler handler) { planarSpinners = handler; }

HWND CreateTrackerPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &TrackerPanelTemplate(PrefBool(Pref::widetrkvu)), host, TrackerPanelDlgProc,
                                   reinterpret_cast<LPARAM>(&scene));
}
