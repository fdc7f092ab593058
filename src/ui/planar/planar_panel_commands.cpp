// What the controls of the two planar panels do. Each change is one undo transaction named for it, applied to every
// selected tracker; a done tracker is left alone with a warning, except by the writes that only concern how it is
// shown (colour, monitor gain and brightness, 3-D size).

#include <cmath>
#include <numbers>
#include <string>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "engine/tracking/track_step.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/planar_motion.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_toolbar.h"
#include "ui/camera/tracker_view.h"
#include "ui/planar/planar_panel.h"
#include "ui/planar/planar_panel_layout.h"
#include "ui/window/commands.h"
#include "ui/window/panels.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/panels/host_panel.h"

namespace {

// Both the colour stored for a tracker and the one shown on the swatch when SetColour is asked for
// the default; the two must stay the same value.
constexpr int kNoOwnColor = 0x818283;

// Undo name of the spinner edit in progress. PlanarPanelSpinner sets it on each write and reads it
// when the step is accepted, which may be a later call, so it has to outlive the call.
std::string pendingSpinnerStep;

// Runs the tracker at the frame the user is on. Callers store their change first, because the run
// has to see the new value, and call it before Accept so that whatever it writes belongs to the
// same undo step.
void Retrack(MrvI& scene, int tracker) { RunTrackerAtFrame(scene, tracker, Focus(scene).CurrentFrame()); }

/// One undo step that changes each selected tracker; `guarded` leaves done ones alone.
template <class Change>
void EditSelected(MrvI& scene, const char* undoName, bool guarded, Change change) {
  // The transaction is opened before the selection is looked at, so a step is accepted even when
  // nothing is selected or every tracker was skipped. `change` must not open or close a
  // transaction of its own.
  Db(scene).Begin();
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    if (guarded && Trackers(scene).IsTkDone(tracker)) {
      Windows(scene).WarnLocked();
      // A locked tracker is skipped, not the whole edit: with trackers 3, 4 and 5 selected and 4
      // done, 3 and 5 still change and one warning is given.
      continue;
    }
    change(tracker);
  }
  // The name is passed in English and translated here, so callers hand over the plain literal.
  Db(scene).Accept(Translate(undoName));
}

/// A tracker setting from a control, then a fresh track at the frame.
template <class T>
void SetSetting(MrvI& scene, int attribute, T value, const char* undoName) {
  // Guarded, since each setting sent through here alters the track itself. The value is put before
  // the run so that the frame is tracked with it.
  EditSelected(scene, undoName, true, [&](int tracker) {
    Db(scene).Put(value, TRACKER, tracker, attribute);
    Retrack(scene, tracker);
  });
}

// The tracker for commands that make sense for one planar at a time. Gives -1 when nothing,
// several trackers or a tracker that is not planar is selected; callers test for a negative result
// and do nothing.
int SelectedPlanar(const MrvI& scene) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  return selected.size() == 1 && Trackers(scene).IsTkPlanar(selected[0]) ? selected[0] : -1;
}

// True for a planar whose motion flags include PLANAR_3D. A tracker with no stored motion reads as
// 0 and so counts as not 3-D; the field of view and aspect refits depend on this test.
bool Is3DPlanar(const MrvI& scene, int tracker) {
  return Trackers(scene).GetTkType(tracker) == TKTYPE_PLANAR &&
         (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D);
}

double ShotAspect(const MrvI& scene) {
  const double aspect = Shots(scene).GetShotAspect(Focus(scene).ActiveShot());
  // A shot without a usable aspect counts as square, so that the pose and corner calculations
  // never receive zero or a negative ratio.
  return aspect > 0 ? aspect : 1;
}

// Collects corners 0 to 3 in the index order SetCornerKey takes, so an array read here can be
// refitted and written back with the same loop.
std::array<MvPoint, 4> CornerKeys(const MrvI& scene, int tracker, int frame) {
  std::array<MvPoint, 4> corners;
  for (int k = 0; k < 4; ++k) corners[k] = GetCornerKey(scene, k, tracker, frame);
  return corners;
}

/// A refit 3-D planar at its frame: every other corner key and the track go, and the refit corners are keyed.
void RekeyRefit(MrvI& scene, int tracker, int frame, const std::array<MvPoint, 4>& corners) {
  // The corners must have been read by the caller before this point, because the keys they came
  // from are deleted here. Clearing comes before keying: in the other order the new keys would go
  // with the old ones. The run comes last, once the fresh keys are the ones to track from.
  DeletePlanarKeys(scene, tracker, frame, kDeleteAllKeys);
  Db(scene).Clear(TRACKER, tracker, TRACKER_HIST);
  ClearPlanarCorners(scene, tracker);
  for (int k = 0; k < 4; ++k) SetCornerKey(scene, k, tracker, frame, corners[k]);
  Retrack(scene, tracker);
}

/// The corner keys at the reference frame refitted to the field of view and aspect the tracker now holds.
void AdjustToKnownFovAspect(MrvI& scene, int tracker, double imageAspect) {
  const int reference = Db(scene).GetOr(-1, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  // No reference frame is stored, so there are no corner keys to adjust.
  if (reference < 0) return;
  const PlanarFovAspect held = GetPlanarFovAspect(scene, tracker, reference, imageAspect);
  // Neither a field of view nor an aspect is held, so nothing constrains the corners and they stay
  // as placed.
  if (!held.Any()) return;
  std::array<MvPoint, 4> corners = CornerKeys(scene, tracker, reference);
  // The refit works on a local copy and the keys are written after it succeeds, so a failed fit
  // leaves the keyed corners exactly as they were.
  if (!SetPlanarFOVAspect(corners, held.fov, held.aspect, imageAspect)) return;
  for (int k = 0; k < 4; ++k) SetCornerKey(scene, k, tracker, reference, corners[k]);
  // The reference frame is run first because its corners have just moved. The current frame
  // follows if it is a different one: with the reference at 10 and the user on 25, both are run;
  // on frame 10 one run is enough.
  RunTrackerAtFrame(scene, tracker, reference);
  if (Focus(scene).CurrentFrame() != reference) Retrack(scene, tracker);
}

// Stores the chosen motion type on the selected planars, rebuilds their tracks from the keys and
// then asks about trackers whose corners do not suit a 3-D type. The whole exchange happens inside
// one open transaction, so Cancel in either message box takes back the type and the rebuilt tracks
// of all the trackers, not just the named ones.
void ChangeMotionType(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const Boxer* box = Boxer::Find(panel, IDC_PLN_MOTYPE);
  const int position = box ? box->current : -1;
  // The list position indexes kPlanarMotionTypes, so a missing box, an empty choice or a position
  // past the table's end must stop here.
  if (position < 0 || position >= int(std::size(kPlanarMotionTypes))) return;
  const int code = kPlanarMotionTypes[position].value;
  const double aspect = ShotAspect(scene);
  const int frame = Focus(scene).CurrentFrame();
  std::string infeasible, known;
  std::vector<int> adjustable;
  db.Begin();
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    // Other kinds of tracker in a mixed selection are passed over silently; the lock warning below
    // is kept for done planars.
    if (!Trackers(scene).IsTkPlanar(tracker)) continue;
    if (Trackers(scene).IsTkDone(tracker)) {
      Windows(scene).WarnLocked();
      continue;
    }
    // The type goes in before the rebuild and before Is3DPlanar, which reads the flags back from
    // the scene.
    db.Put(code, TRACKER, tracker, TRACKER_PLANAR_MOTION);
    const int key = PlanarRefKey(scene, tracker, frame);
    // Without a reference key there is nothing to rebuild from; the new type is still kept.
    if (key < 0) continue;
    // The track is made again from the keys: the keyed frames get their corners, the others are tracked anew.
    RebuildPlanarFromKeys(scene, tracker, frame, aspect, key);
    if (!Is3DPlanar(scene, tracker)) continue;
    const std::string name = db.GetS(TRACKER, tracker, TRACKER_NAME);
    // Corners that give no pose make the tracker infeasible, and it is then left out of the
    // adjustment list even if its type has a known field of view or aspect. A tracker therefore
    // turns up in at most one of the two messages.
    if (!PlanarPoseFromCorners(CornerKeys(scene, tracker, key), aspect)) {
      infeasible += (infeasible.empty() ? "" : ", ") + name;
    } else if (code & (PLANAR_KNOWN_FOV | PLANAR_KNOWN_ASPECT)) {
      known += (known.empty() ? "" : ", ") + name;
      adjustable.push_back(tracker);
    }
  }
  // Asked first, so that refusing here spares the user the second question.
  if (!infeasible.empty() &&
      MessageBox(
          MainWindowOf(scene),
          "The following tracker(s) MUST have a corner manually moved to give them feasible 3-D configuration: "_tr +
              infeasible + ". \rTracking of these trackers will be DISABLED until this is done."_tr,
          PlanarPanelText(kPlanarPanelTitle), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
    db.Cancel();
    return;
  }
  if (!known.empty()) {
    const int answer = MessageBox(
        MainWindowOf(scene),
        "Automatically adjust the keyed corners of the following known-FOV or known-aspect trackers accordingly: "_tr +
            known + "? This is necessary to avoid creating a glitch in the tracker's 3D path."_tr,
        PlanarPanelText(kPlanarPanelTitle), MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDCANCEL) {
      db.Cancel();
      return;
    }
    // No differs from Cancel: the motion type is kept and accepted, but the keyed corners stay
    // where they are.
    if (answer == IDYES) {
      for (const int tracker : adjustable) AdjustToKnownFovAspect(scene, tracker, aspect);
    }
  }
  db.Accept("Planar motion type"_tr);
}

/// Swaps the stack keys of the selected planar and its neighbour above or below.
void MoveInStack(MrvI& scene, bool up) {
  Scene& db = Db(scene);
  const int tracker = SelectedPlanar(scene);
  if (tracker < 0) return;
  // Kept in a local because it is needed again after the tracker's own key has been overwritten.
  const int64_t key = GetPlanarStackKey(scene, tracker);
  int neighbour = -1;
  for (const int other : Trackers(scene).ObjTrackers(Trackers(scene).GetTkObject(tracker))) {
    if (other == tracker || !Trackers(scene).IsTkPlanar(other)) continue;
    const int64_t k = GetPlanarStackKey(scene, other);
    // Leaves the planars beyond this one in the wanted direction; of those, the nearest is chosen
    // below. With keys 10, 20 and 40, moving the planar at 10 up passes over itself and picks 20
    // rather than 40, and the two then trade keys. Planars with an equal key are skipped.
    if (up ? k <= key : k >= key) continue;
    if (neighbour < 0 || (up ? k < GetPlanarStackKey(scene, neighbour) : k > GetPlanarStackKey(scene, neighbour)))
      neighbour = other;
  }
  // Already at the end of the stack, so no undo step is made.
  if (neighbour < 0) return;
  db.Begin();
  // The neighbour's key is read before it is replaced on the next line. Exchanging the two
  // existing keys leaves every other planar's place unchanged.
  db.Put(Ruid{GetPlanarStackKey(scene, neighbour)}, TRACKER, tracker, TRACKER_PLANAR_LAYER);
  db.Put(Ruid{key}, TRACKER, neighbour, TRACKER_PLANAR_LAYER);
  db.Accept(up ? "Move planar up in stack"_tr : "Move planar down in stack"_tr);
}

/// A twelve-point smooth inclusion shape on a circle of radius 0.475 about the plane's centre, in front of the rest.
void AddCircleMask(MrvI& scene) {
  const int tracker = SelectedPlanar(scene);
  if (tracker < 0) return;
  Db(scene).Begin();
  // The new points are appended after those already there, so the existing shapes keep their point
  // indices.
  const int n = MaskPointCount(scene, tracker);
  for (int i = 0; i < 12; ++i) {
    // Steps of 30 degrees in plane coordinates, where 0.5, 0.5 is the centre. Point 0 lies at
    // (0.975, 0.5) and point 3 at (0.5, 0.975), so the circle stays 0.025 inside the unit square.
    const double angle = i * std::numbers::pi / 6;
    SetMaskPoint(scene, tracker, n + i, {0.5 + 0.475 * std::cos(angle), 0.5 + 0.475 * std::sin(angle)});
    // The start flag on the first point separates this shape from the one before it. No
    // PLANAR_MASK_HOLE is set, which makes it an inclusion shape.
    SetMaskPointFlags(scene, tracker, n + i, i == 0 ? PLANAR_MASK_START : 0);
  }
  Retrack(scene, tracker);
  Db(scene).Accept("Create circular in-plane mask"_tr);
}

/// The edited in-plane shape: moved, deleted or flipped, with the record following the move.
void EditMaskShape(MrvI& scene, int id) {
  int tracker = -1;
  // Gives the index of the shape's first point and fills in its tracker. Either one negative means
  // no shape is being edited, and no undo step is opened.
  const int first = GetEditedMaskShape(scene, tracker);
  if (first < 0 || tracker < 0) return;
  Db(scene).Begin();
  switch (id) {
    // Moving a shape changes where its points are stored, so the index returned by the move has to
    // be recorded; the old one could then point into another shape.
    case IDC_ROTO_UP: SetEditedMaskShape(scene, tracker, MoveMaskShapeUp(scene, tracker, first)); break;
    case IDC_ROTO_DN: SetEditedMaskShape(scene, tracker, MoveMaskShapeDown(scene, tracker, first)); break;
    case IDC_ROTO_DEL:
      DeleteMaskShape(scene, tracker, first);
      // The recorded shape no longer exists. With -1 stored, the next command stops at the check
      // above instead of acting on whatever took its place.
      SetEditedMaskShape(scene, -1, -1);
      break;
    case IDC_ROTO_POLAR:
      // Polarity is held in the flags of the shape's first point. The exclusive or flips the hole
      // bit and leaves the others, such as the start flag, as they were.
      SetMaskPointFlags(scene, tracker, first, GetMaskPointFlags(scene, tracker, first) ^ PLANAR_MASK_HOLE);
      break;
    default: break;
  }
  Retrack(scene, tracker);
  Db(scene).Accept(id == IDC_ROTO_UP    ? "Move in-plane mask up"_tr
                   : id == IDC_ROTO_DN  ? "Move in-plane mask down"_tr
                   : id == IDC_ROTO_DEL ? "Delete in-plane mask"_tr
                                        : "Toggle in-plane mask polarity"_tr);
}

void SetColour(MrvI& scene, HWND panel, bool toDefault) {
  Swatch* swatch = Swatch::Find(panel, IDC_TRK_COLOR);
  if (!swatch) return;
  // The swatch is updated as well as the trackers, so it shows the default straight away.
  if (toDefault) swatch->SetBackgroundColor(Color::FromPacked(kNoOwnColor));
  const Color color = swatch->GetBackgroundColor();
  // Maps 0 to 1 onto 0 to 255, cutting off the fraction: 0.5 becomes 127. Values outside the range
  // are held at the ends so that one channel cannot spill into the next when packed.
  const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
  // The default is stored as the constant itself, not as the swatch colour read back, since a trip
  // through floats could miss it by one.
  const int packed = toDefault ? kNoOwnColor : int(PackColor(byte(color.r), byte(color.g), byte(color.b)));
  // The user's display flag decides which of the two stored colours is edited; the other keeps its
  // value.
  const int attribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  EditSelected(scene, "Tracker Color", false, [&](int tracker) { Db(scene).Put(packed, TRACKER, tracker, attribute); });
}

void ToggleCreate(MrvI& scene, HWND panel) {
  const PushButton* button = PushButton::Find(panel, IDC_TRK_CREATE);
  // The button's own pressed state decides when there is one, which keeps button and mode in step.
  // Without a button the mode is simply flipped.
  SetPlanarCreateArmed(button ? button->checked != 0 : !PlanarCreateArmed());
  // The boxes are reset when create mode is switched on with nothing selected; in any other case
  // they are left alone.
  if (!PlanarCreateArmed() || !Trackers(scene).SelectedTrackers().empty()) return;
  UiState(scene).delete_trk_mode = 0;
  // The settings of the tracker to be made: a 3-D planar at low detail, without lighting compensation.
  for (const int id : {IDC_PLN_MOTYPE, IDC_PLN_DETAILBOX, IDC_PLN_LIGHTBOX})
    if (Boxer* box = Boxer::Find(panel, id)) {
      box->SetEnabled(true);
      box->SetCurrent(id == IDC_PLN_MOTYPE ? 5 : 0);
    }
}

void Delete(MrvI& scene) {
  // Tests run left to right, so MakeSelectionThing is reached when neither trackers nor mesh parts
  // are selected. If any of them finds something, the main window's ordinary delete command does
  // the work; otherwise the button switches delete mode and turns create mode off.
  if (!Trackers(scene).SelectedTrackers().empty() || Db(scene).Count(SCENE, SCENE_SELMESH) > 0 ||
      MakeSelectionThing(scene)) {
    SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_EDIT_DELETE, 0);
    return;
  }
  SetPlanarCreateArmed(false);
  UiState(scene).delete_trk_mode = !UiState(scene).delete_trk_mode;
}

/// The floating Options panel went: unless every panel floats, it comes back docked beside the planar panel.
void OptionsClosed(MrvI& scene) {
  SetPlanarOptionsWanted(false);
  if (UiState(scene).float_panel == FLOAT_MANY) return;
  UiState(scene).secondaryPanel = PANEL_PLANAR_OPTIONS;
  // Posted rather than sent: this can run from the floating window's Closed signal, and the
  // docking then waits for the message loop instead of running inside that signal.
  PostMessage(MainWindowOf(scene), WM_COMMAND, IDM_WINDOW_FLTNONE, 0);
}

/// "More" floats the Options panel in a window of its own, or takes the floating one away again.
void OpenOptions(MrvI& scene) {
  const HWND options = PlanarOptionsWindow(scene);
  const HostPanel* host = options ? Widget::Find<HostPanel>(GetParent(options)) : nullptr;
  // The panel counts as floating when its host is a top-level window, that is without WS_CHILD,
  // and the Options panel is the first item in it. A docked panel fails this test and goes on to
  // be floated.
  if (host && !(GetWindowLong(host->window, GWL_STYLE) & WS_CHILD) && !host->items.empty() &&
      host->items.front()->window == options) {
    ClosePanel(scene, PANEL_PLANAR_OPTIONS);
    return OptionsClosed(scene);
  }
  // When every panel floats there is no docked place to return to, so the panel is opened without
  // the wanted flag or the Closed handler.
  if (UiState(scene).float_panel == FLOAT_MANY) return SetPanel(scene, PANEL_PLANAR_OPTIONS, -1);
  SetPanel(scene, PANEL_PLANAR_OPTIONS, kPanelAlone);
  SetPlanarOptionsWanted(true);
  // The window is looked up again because SetPanel has just opened it. The handler holds the scene
  // by reference, so the scene must outlive the host panel.
  if (const HWND opened = PlanarOptionsWindow(scene))
    if (HostPanel* carrier = Widget::Find<HostPanel>(GetParent(opened)))
      Connect(carrier, &Widget::Closed, [&scene] { OptionsClosed(scene); });
}

int Direction(const MrvI& scene, int tracker) { return Trackers(scene).IsTkBackward(tracker) ? 1 : 0; }

/// One button, check box or drop-down of the panel. `id` tells rows that share a handler apart; `code` is the
/// control's notification (a right click, a press, a new selection).
struct PlanarCommand {
  int id;
  void (*run)(MrvI& scene, HWND panel, int id, int code);
};

/// A right click deletes the enable keys at the frame (all of them with Control, those onward with Shift).
void EnableCommand(MrvI& scene, HWND, int, int code) {
  // Any other notification toggles enabling through the shared tracker action; what follows is the
  // right click.
  if (code != PushButton::kRightClicked) {
    Action(scene, IDC_TRK_ENA, 0);
    return;
  }
  const int frame = Focus(scene).CurrentFrame();
  // Control is tested first, so with both keys held all the enable keys go. With neither key the
  // flags are 0. The tracker's direction is passed along with them.
  const int flags = IsKeyDown(VK_CONTROL) ? kDeleteAllKeys : IsKeyDown(VK_SHIFT) ? kDeleteKeysOnward : 0;
  EditSelected(scene, "Delete tracker enable keys", false, [&](int tracker) {
    BinKey(Db(scene), {TRACKER, tracker, TRACKER_ENA}).DeleteKeys(frame, flags, Direction(scene, tracker));
  });
}

/// The tracker panel's own buttons and the playback buttons.
void SharedAction(MrvI& scene, HWND, int id, int) { Action(scene, id, 0); }

/// Play acts on its release, as the play bar's own Play button would; a press while playing stops there and then.
void PlayCommand(MrvI& scene, HWND panel, int, int code) { PanelPlayCommand(scene, panel, code); }

void CreateCommand(MrvI& scene, HWND panel, int, int) { ToggleCreate(scene, panel); }

void DeleteCommand(MrvI& scene, HWND, int, int) { Delete(scene); }

void ColourCommand(MrvI& scene, HWND panel, int, int code) { SetColour(scene, panel, code == Swatch::kRightClicked); }

void ChannelCommand(MrvI& scene, HWND panel, int id, int) {
  if (const PushButton* button = PushButton::Find(panel, id))
    SetSetting(scene, TRACKER_CHANNEL, button->currentItem, "Planar Channel");
}

void AutoMaskCommand(MrvI& scene, HWND panel, int id, int) {
  if (const PushButton* button = PushButton::Find(panel, id))
    SetSetting(scene, TRACKER_PLANAR_AUTOMASK, button->currentItem, "Planar AutoMask enable");
}

// A choice of the monitor view, not of a tracker: nothing is written to the scene and no undo step
// is made.
void ShowRgbCommand(MrvI&, HWND panel, int id, int) {
  if (const PushButton* button = PushButton::Find(panel, id)) SetPlanarViewShowsRGB(button->checked);
}

/// Detail, lighting and alpha polarity; without a selected tracker the choice is kept for the next one made.
void ChoiceCommand(MrvI& scene, HWND panel, int id, int code) {
  const Boxer* box = Boxer::Find(panel, id);
  if (code != CBN_SELCHANGE || !box || box->current < 0) return;
  if (Trackers(scene).SelectedTrackers().empty()) return;
  // The list position itself is the stored value here, unlike the motion type, whose position is
  // first looked up in a table of codes. Any id other than the detail and lighting boxes is taken
  // as alpha polarity, so a new drop-down needs its own case in both choices.
  SetSetting(scene,
             id == IDC_PLN_DETAILBOX  ? TRACKER_PLANAR_DETAIL
             : id == IDC_PLN_LIGHTBOX ? TRACKER_PLANAR_LIGHTING
                                      : TRACKER_PLANAR_ALPHA,
             box->current,
             id == IDC_PLN_DETAILBOX  ? "Planar Detail"
             : id == IDC_PLN_LIGHTBOX ? "Planar Lighting"
                                      : "Alpha polarity");
}

void MotionTypeCommand(MrvI& scene, HWND panel, int, int code) {
  if (code != CBN_SELCHANGE || Trackers(scene).SelectedTrackers().empty()) return;
  ChangeMotionType(scene, panel);
}

/// Whether the 3-D size is the plane's width or its height, stored as the size's sign.
void SizeSideCommand(MrvI& scene, HWND, int id, int) {
  const bool width = id == IDC_PLN_WIDTH;
  EditSelected(scene, width ? "Set to width controls" : "Set to height controls", !width, [&](int tracker) {
    const double size = Db(scene).GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SIZE);
    // A positive size is a height and a negative one a width. Choosing width turns 2.5 into -2.5;
    // choosing it again finds nothing above zero and writes nothing. A size of 0 has no sign to
    // flip and is left.
    if (width ? size > 0 : size < 0) Db(scene).Put(-size, TRACKER, tracker, TRACKER_PLANAR_SIZE);
  });
}

void StackCommand(MrvI& scene, HWND, int id, int) { MoveInStack(scene, id == IDC_PLN_UP); }

void CreateMaskCommand(MrvI&, HWND, int, int) { SetPlanarMaskCreateArmed(!PlanarMaskCreateArmed()); }

void MaskShapeCommand(MrvI& scene, HWND, int id, int) { EditMaskShape(scene, id); }

void CircleMaskCommand(MrvI& scene, HWND, int, int) { AddCircleMask(scene); }

void MoreCommand(MrvI& scene, HWND, int, int) {
  // With Control held, the "Planar Tracking" script toolbar instead.
  if (IsKeyDown(VK_CONTROL)) {
    if (const int bar = FindScriptByTitle(Scripts().toolbars, "Planar Tracking"); bar >= 0)
      OpenScriptToolbar(Scripts().toolbars[size_t(bar)].path, scene, MainWindowOf(scene));
    return;
  }
  OpenOptions(scene);
}

// Connects control ids with handlers for PlanarPanelCommand. Give a control one row: the search
// does not stop at the first match, so a second row would run a second action. Rows that share a
// handler depend on the id it is passed.
const PlanarCommand kPlanarCommands[] = {
    {IDC_TRK_ENA, EnableCommand},      {IDC_TRK_BWD, SharedAction},         {IDC_TRK_DONE, SharedAction},
    {IDC_PB_REWIND, SharedAction},     {IDC_PB_BACK1, SharedAction},        {IDC_PB_FWD1, SharedAction},
    {IDC_PB_TOEND, SharedAction},      {IDC_PB_BACKKEY, SharedAction},      {IDC_PB_FWDKEY, SharedAction},
    {IDC_PB_PLAY, PlayCommand},        {IDC_TRK_CREATE, CreateCommand},     {IDC_TRK_DELETE, DeleteCommand},
    {IDC_TRK_COLOR, ColourCommand},    {IDC_TRK_CHANNEL, ChannelCommand},   {IDC_PLN_AUTOMASKBTN, AutoMaskCommand},
    {IDC_PLN_SHOWRGB, ShowRgbCommand}, {IDC_PLN_DETAILBOX, ChoiceCommand},  {IDC_PLN_LIGHTBOX, ChoiceCommand},
    {IDC_PLN_ALPHAPOL, ChoiceCommand}, {IDC_PLN_MOTYPE, MotionTypeCommand}, {IDC_PLN_WIDTH, SizeSideCommand},
    {IDC_PLN_HEIGHT, SizeSideCommand}, {IDC_PLN_UP, StackCommand},          {IDC_PLN_DN, StackCommand},
    {IDC_ROTO_CRE, CreateMaskCommand}, {IDC_ROTO_UP, MaskShapeCommand},     {IDC_ROTO_DN, MaskShapeCommand},
    {IDC_ROTO_DEL, MaskShapeCommand},  {IDC_ROTO_POLAR, MaskShapeCommand},  {IDC_ROTO_CIR, CircleMaskCommand},
    {IDC_PLN_MORE, MoreCommand},
};

}  // namespace

// Entry point for buttons, check boxes and drop-downs. An id that is not in the table changes
// nothing, but the windows are redrawn all the same.
void PlanarPanelCommand(MrvI& scene, HWND panel, int id, int code) {
  for (const PlanarCommand& command : kPlanarCommands)
    if (command.id == id) command.run(scene, panel, id, code);
  Windows(scene).RedrawAll();
}

// One spinner notification. Bit 1 opens the undo step, 2 writes the value and 4 accepts it; a call
// with 7 does all three, while a longer edit spreads them over several calls. Exactly 8 cancels
// the open step, and 16 is the request to delete keys, which is handled apart.
void PlanarPanelSpinner(MrvI& scene, HWND panel, int id, int flags, double value) {
  TrackerAccess& trackers = Trackers(scene);
  Scene& db = Db(scene);
  WindowAccess& windows = Windows(scene);
  if (flags == 8) {
    db.Cancel();
    windows.RedrawAll();
    return;
  }
  const int frame = Focus(scene).CurrentFrame();
  // Leaves before the begin, write and accept bits are looked at, because EditSelected opens and
  // accepts its own step. The two search-size spinners have keys to delete; for other spinners
  // this is just a redraw.
  if (flags & 16) {
    if (id != IDC_TRK_SPNSRX && id != IDC_TRK_SPNSRY) return windows.RedrawAll();
    const int mode = IsKeyDown(VK_CONTROL) ? kDeleteAllKeys : IsKeyDown(VK_SHIFT) ? kDeleteKeysOnward : 0;
    EditSelected(scene, "Delete search key(s)", true, [&](int tracker) {
      Trackers(scene).DeleteTkSearchSizeKeys(tracker, frame, mode);
      Retrack(scene, tracker);
    });
    windows.RedrawAll();
    return;
  }
  if (flags & 1) db.Begin();
  if (flags & 2) {
    const double aspect = ShotAspect(scene);
    struct Write {
      int id;
      const char* name;
      bool guarded, retrack;
    };
    // One row for each spinner: its undo name, whether done trackers are refused, and whether the
    // frame is tracked again afterwards. Each id here also needs its case in the switch below, or
    // the step would be accepted with no value stored.
    static constexpr Write kWrites[] = {
        {IDC_TRK_SPNSRX, "Set X Search Size", true, true},
        {IDC_TRK_SPNSRY, "Set Y Search Size", true, true},
        {IDC_TRK_SPNGAIN, "Gain", false, false},
        {IDC_TRK_SPNBRITE, "Brightness", false, false},
        {IDC_PLN_SRCHROT, "Set Rotation Search Range", true, true},
        {IDC_PLN_SRCHSCL, "Set Scale Search Range", true, true},
        {IDC_PLN_SIZE, "Set planar 3D width or height", false, false},
        {IDC_PLN_AMDIFF, "Set Auto-Mask Difference", true, true},
        {IDC_PLN_AMCOVER, "Set Auto-Mask Coverage", true, true},
        {IDC_PLN_AMSPREAD, "Set Auto-Mask Spread", true, true},
        {IDC_PLN_FOV, "Set Planar FOV", true, true},
        {IDC_PLN_ASPECT, "Set Planar Aspect", true, true},
        {IDC_PLN_DRIFT, "Set Drift Reduction", false, true},
        {IDC_TRK_SMOOTH, "Set Smoothing Level", false, true},
    };
    const Write* write = nullptr;
    for (const Write& w : kWrites)
      if (w.id == id) write = &w;
    if (!write) {
      // Nothing was written: the step this notification would have ended is closed without one.
      if (flags & 4) db.Cancel();
      return windows.RedrawAll();
    }
    pendingSpinnerStep = write->name;
    const CheckBox* widthBox = Widget::Find<CheckBox>(panel, IDC_PLN_WIDTH);
    // The box decides the sign under which a 3-D size is stored, in the same way as
    // SizeSideCommand: 3 entered as a width becomes -3.
    const bool width = widthBox && widthBox->IsChecked();
    for (const int tracker : trackers.SelectedTrackers()) {
      if (write->guarded && trackers.IsTkDone(tracker)) {
        windows.WarnLocked();
        continue;
      }
      // Both axes are read because a search-size key holds the pair; the spinner replaces one and
      // the other is written back unchanged.
      const MvPoint size = trackers.GetTkSearchSize(tracker, frame);
      const int reference = db.GetOr(-1, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
      const int motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
      switch (id) {
        case IDC_TRK_SPNSRX: trackers.SetTkSearchSizeKey(tracker, frame, {value, size.y}); break;
        case IDC_TRK_SPNSRY: trackers.SetTkSearchSizeKey(tracker, frame, {size.x, value}); break;
        // The spinner counts in powers of two and the stored gain runs the other way: 0 gives 1, 1
        // gives 0.5 and -1 gives 2.
        case IDC_TRK_SPNGAIN: db.Put(std::exp2(-value), TRACKER, tracker, TRACKER_GAIN); break;
        case IDC_TRK_SPNBRITE: db.Put(value, TRACKER, tracker, TRACKER_BRITE); break;
        case IDC_PLN_SRCHROT: db.Put(value, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE); break;
        case IDC_PLN_SRCHSCL: db.Put(value, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE); break;
        case IDC_PLN_SIZE: db.Put(width ? -value : value, TRACKER, tracker, TRACKER_PLANAR_SIZE); break;
        case IDC_PLN_AMDIFF: db.Put(value, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_DIFF); break;
        case IDC_PLN_AMCOVER: db.Put(value, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_COVER); break;
        case IDC_PLN_AMSPREAD: db.Put(value, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_SPREAD); break;
        // Stored as a whole number, rounded to the nearest: 2.6 becomes 3.
        case IDC_PLN_DRIFT: db.Put(int(std::lround(value)), TRACKER, tracker, TRACKER_DRIFT_REDUCTION); break;
        case IDC_TRK_SMOOTH: db.Put(value, TRACKER, tracker, TRACKER_SMOOTHING_LEVEL); break;
        case IDC_PLN_FOV:
          // Only where the field of view is the tracker's own: at its main frame unless it is known, or on a zoom.
          if (Is3DPlanar(scene, tracker) &&
              ((frame == reference && !(motion & PLANAR_KNOWN_FOV)) || (motion & PLANAR_ZOOM))) {
            // The aspect the tracker holds stays; 0 keeps the one its corners imply. Corners that imply no plane
            // stay as they are, and the other keys and the track still go.
            std::array<MvPoint, 4> corners = CornerKeys(scene, tracker, frame);
            SetPlanarFOVAspect(corners, value, GetPlanarFovAspect(scene, tracker, frame, aspect).aspect, aspect);
            RekeyRefit(scene, tracker, frame, corners);
          }
          break;
        case IDC_PLN_ASPECT:
          // The aspect is keyed at any frame and for any selected tracker that is not done. The
          // corners are refitted only for a 3-D planar at its reference frame, and the refit keeps
          // the field of view the tracker holds.
          trackers.SetTkAspectKey(tracker, frame, value);
          if (Is3DPlanar(scene, tracker) && frame == reference) {
            std::array<MvPoint, 4> corners = CornerKeys(scene, tracker, frame);
            SetPlanarFOVAspect(corners, GetPlanarFovAspect(scene, tracker, frame, aspect).fov, value, aspect);
            RekeyRefit(scene, tracker, frame, corners);
          }
          break;
        default: break;
      }
      if (write->retrack) Retrack(scene, tracker);
    }
  }
  // The name comes from the latest write, so an accept that arrives without a value of its own
  // still gets the right label.
  if (flags & 4) db.Accept(Translate(pendingSpinnerStep));
  windows.RedrawAll();
}

void PlanarListSwapped(MrvI& scene, int first, int second) {
  Scene& db = Db(scene);
  const std::vector<int> stack = ListPlanarStack(scene, Focus(scene).ActiveObject());
  if (first < 0 || second < 0 || first >= int(stack.size()) || second >= int(stack.size())) return;
  // Both keys are read before either is written; reading the second after the first write would
  // give both planars the same place.
  const Ruid a = GetPlanarStackKey(scene, stack[first]), b = GetPlanarStackKey(scene, stack[second]);
  db.Begin();
  db.Put(a, TRACKER, stack[second], TRACKER_PLANAR_LAYER);
  db.Put(b, TRACKER, stack[first], TRACKER_PLANAR_LAYER);
  // The exchange is the same whichever row comes first; the order of the two arguments decides
  // just the name of the step.
  db.Accept(first < second ? "Move planar up in stack"_tr : "Move planar down in stack"_tr);
  Windows(scene).RedrawAll();
}

// `row` counts in the order of ListPlanarStack for the active object. A click outside the rows
// still clears the selection, and clearing and selecting together make one undo step.
void PlanarListClicked(MrvI& scene, int row) {
  const std::vector<int> stack = ListPlanarStack(scene, Focus(scene).ActiveObject());
  Db(scene).Begin();
  Trackers(scene).ClearTkSelection();
  if (row >= 0 && row < int(stack.size())) Trackers(scene).SetTkSelected(stack[row]);
  Db(scene).Accept("Select planar tracker"_tr);
  Windows(scene).RedrawAll();
}

void PlanarListDoubleClicked(MrvI& scene, int row) {
  Scene& db = Db(scene);
  const std::vector<int> stack = ListPlanarStack(scene, Focus(scene).ActiveObject());
  if (row < 0 || row >= int(stack.size())) return;
  std::string name = db.GetS(TRACKER, stack[row], TRACKER_NAME);
  // The name is asked for before the transaction begins, so dismissing the prompt leaves nothing
  // to cancel.
  if (!PromptForText(name, "Set Name", MainWindowOf(scene))) return;
  db.Begin();
  db.PutS(name, TRACKER, stack[row], TRACKER_NAME);
  db.Accept("Set tracker name"_tr);
  Windows(scene).RedrawAll();
}

void PlanarListDelete(MrvI& scene, int row) {
  const std::vector<int> stack = ListPlanarStack(scene, Focus(scene).ActiveObject());
  if (row < 0 || row >= int(stack.size())) return;
  Db(scene).Begin();
  const int tracker = stack[row];
  // The deletion takes a span, so the single index is passed as a range of one. It points at the
  // local variable, which lives until the call returns.
  DeleteTrackers(scene, std::span(&tracker, 1));
  Db(scene).Accept("Delete tracker"_tr);
  Windows(scene).RedrawAll();
}
