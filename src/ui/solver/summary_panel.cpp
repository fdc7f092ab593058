// The Summary panel. It keeps no state of its own: every control is rebuilt from the scene on each refresh, and each
// change is one undo step.

#include "ui/solver/summary_panel.h"

#include <cmath>
#include <cstdio>

#include "core/base/config.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/feature_commands.h"
#include "engine/tracking/hold_regions.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/solver/panel_support.h"
#include "ui/solver/solver_dialog.h"
#include "ui/solver/solver_panels.h"
#include "ui/tracking/blip_progress.h"
#include "ui/tracking/fine_tune_panel.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/tracking/neural_net_choice.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr const char* kAskAutoPlace =
    "Create a coordinate system automatically after full-automatic track and solve? You can change this later via "
    "the preferences.";
constexpr const char* kAskAutoPlaceCaption = "Full-automatic track and solve";
constexpr const char* kIncompleteStereo =
    "Incomplete stereo shot setup. Use 'Shot/Edit Shot' to adjust the stereo setting(s), using 'Shot/Add Shot' to add "
    "another if needed, so that there are only either non-stereo shots, or Left then a Right stereo pairs. ";
constexpr const char* kAutoCaption = "AUTO track and solve";
// Each message box in this file passes its text and caption through Lookup on this table, so the
// constants above serve as the arguments of the lookup and not as the final wording.
const TipTable kSummaryTexts{kAskAutoPlace, kAskAutoPlaceCaption, kIncompleteStereo, kAutoCaption};
// Handed to the Coords button as its item list while the dialog is initialised.
// ShowCoordinateStep, called on each full refresh, then works on that same button.
constexpr const char* kCoordsCaptions[] = {"Coords", "Or", "LR", "FB", "Pl"};
// The preference "autoplace" before the user has answered the question.
constexpr int kAskEachTime = -1;
// Told to the command port's assistants, who then solve themselves.
constexpr int kSolveRequestedEvent = 13;
// Reported by RunAutoTrackWithProgress after each run, whatever the result was, so a listener
// can't take it as a sign of success.
constexpr int kAutoTrackEndedEvent = 17;
// RunLensWorkflow compares this attribute of the camera with kClassicLensModel: 1 selects the
// script "Lens Workflow", any other value "Advanced Lens Workflow".
constexpr int OBJ_LENS_MODEL = 138, kClassicLensModel = 1;

// Rectangles are x, y, width, height in dialog units. The last button starts at 265 and is 12
// high, so it ends at 277, inside the panel's 280; a further row needs a taller panel. Zoom and
// tripod are three-state boxes because UpdateSummaryPanel greys them for modes that are neither on
// nor off.
const DialogTemplate kSummary{
    IDD_SUMMARY,
    "Summary",
    108,
    280,
    dlg::kPanel,
    {
        dlg::Button(IDC_SUMM_RUN_ALL, "AUTO", {26, 15, 53, 23}),
        dlg::Combo(IDC_FEAT_MOTION, {5, 45, 100, 12}),
        dlg::Combo(IDC_FEAT_NNMODEL, {5, 60, 100, 12}).With(CBS_SORT),
        dlg::Check3(IDC_SUMM_ZOOM, "Zoom lens", {5, 75, 60, 12}),
        dlg::Check3(IDC_SUMM_TRIPOD, "On tripod", {5, 90, 60, 12}),
        dlg::Check(IDC_SUMM_CORNERS, "Corners", {5, 105, 60, 12}),
        dlg::Check(IDC_SUMM_FTUNE, "Fine-tune", {5, 120, 60, 12}),
        dlg::Button(IDC_SLV_LOCK_HOLD, "Hold", {70, 90, 35, 12}),
        dlg::Button(IDC_SUMM_FTSET, "Settings", {70, 120, 35, 12}),
        dlg::Button(IDC_SUMM_RUN_AUTO, "TRACK", {5, 140, 48, 12}),
        dlg::Button(IDC_SUMM_SOLVE, "SOLVE", {57, 140, 48, 12}),
        dlg::Button(IDC_SLV_CLEAR, "Clear", {90, 154, 16, 15}),
        dlg::Control("REdit", IDC_SUMM_ERR, "(not solved)", {5, 155, 80, 12}, WS_TABSTOP | ES_AUTOHSCROLL),
        dlg::Check(IDC_SUMM_AUTOCLEAN, "Run tracker cleanup", {5, 175, 100, 12}),
        dlg::Check(IDC_SUMM_ENAUTOPLACE, "Run auto-place", {5, 190, 85, 12}),
        dlg::Button(IDC_SUMM_AUTOPLACE, "Place", {5, 210, 48, 12}),
        dlg::Button(IDC_S3D_TRIGND, "Coords", {57, 210, 48, 12}),
        dlg::Button(IDC_GREEN_SCREEN, "Greenscreen keying", {5, 235, 100, 12}),
        dlg::Button(IDC_SUMM_LENSFLOW, "Lens workflow", {5, 250, 100, 12}),
        dlg::Button(IDC_SUMM_SAVESEQ, "Save sequence", {5, 265, 100, 12}),
    }};
// Keyed by control id and attached in WM_INITDIALOG. Each control of kSummary has an entry here,
// so a control added to the template needs one too.
const ControlTipTable kSummaryTips{
    "summarypan",
    {
        {IDC_SUMM_RUN_ALL, "Run the automatic tracker, then solve. Not sure what to push? This is it!"},
        {IDC_FEAT_MOTION, "Set object's motion configuration"},
        {IDC_FEAT_NNMODEL,
         "Change this to select a neural net to find blips for auto-tracking. Neural Nets are much slower "
         "than normal processing, so we can recommend this only if needed, for example when looking for "
         "specific feature types."},
        {IDC_SUMM_ZOOM, "Camera lens zoomed"},
        {IDC_SUMM_TRIPOD, "Camera was mounted on a tripod"},
        {IDC_SUMM_CORNERS, "Locate corners in scene (slow). Use for man-made scenes with few spot features."},
        {IDC_SUMM_FTUNE, "Automatically fine-tune trackers as part of auto-tracking"},
        {IDC_SLV_LOCK_HOLD, "Camera is temporarily holding position, as if on a tripod"},
        {IDC_SUMM_FTSET, "Adjust settings for fine-tuning"},
        {IDC_SUMM_RUN_AUTO, "Run the automatic tracker"},
        {IDC_SUMM_SOLVE, "Run the solver"},
        {IDC_SLV_CLEAR, "Master solution reset: objects and trackers positions."},
        {IDC_SUMM_ERR, "Post-solving root-mean-square error, horizontal pixels"},
        {IDC_SUMM_AUTOCLEAN,
         "Run Track/Clean up trackers automatically during full AUTO track and solves. (Experts!) Set "
         "initially based on preference."},
        {IDC_SUMM_ENAUTOPLACE,
         "Run auto-place automatically during full AUTO track and solves. Set initially based on preference."},
        {IDC_SUMM_AUTOPLACE,
         "Auto-place: automatically assign a coordinate system. With shift, only selected trackers can be on "
         "the ground plane."},
        {IDC_S3D_TRIGND, "Click origin, axis, plane points to define coordinates."},
        {IDC_GREEN_SCREEN, "Launch keying control panel: green, blue, whatever."},
        {IDC_SUMM_LENSFLOW, "Run the post-lens-distortion workflow script"},
        {IDC_SUMM_SAVESEQ, "Save the modified image sequence"},
    }};

// The button ids are the StereoModes values themselves, so the id that ends the dialog is already
// the answer. A mode added here must also be accepted by the test in ChooseStereoModes, or its
// button acts as a cancel. Its value must fit in 16 bits and differ from IDCANCEL, which Escape
// and the close box send.
const DialogTemplate kStereoModes{
    IDD_STEREOMODES,
    "Select the Stereo Solving Modes",
    316,
    164,
    dlg::kPopup,
    {
        dlg::Button(int(StereoModes::AutomaticIndirect), "Automatic/Indirectly", {28, 16, 84, 14}),
        dlg::Label("Start the solving by solving the dominant camera in 3D. Use only if the cameras translate "
                   "substantially during the shot.",
                   {60, 33, 216, 23}),
        dlg::Button(int(StereoModes::StereoStereo), "Stereo/Stereo", {28, 62, 84, 14}),
        dlg::Label("Start the solve based on a single pair of frames; use when the camera does not translate much, "
                   "but there are nearby features.",
                   {60, 78, 216, 23}),
        dlg::Button(int(StereoModes::TripodIndirect), "Tripod/Indirectly", {28, 108, 84, 14}),
        dlg::Label("Use only when ALL trackers are FAR - far from the camera. Creates a double-tripod (2D) solve.",
                   {60, 123, 216, 23}),
    }};

// A camera is its own camera, so the result equals the active object when a camera is active. The
// result can be negative, which ShowHold, ToggleHold and RunLensWorkflow test for before they read
// the database.
int CameraOfActive(MrvI& scene) { return Objects(scene).GetObjCamera(Focus(scene).ActiveObject()); }
int CurrentShot(MrvI& scene) { return Focus(scene).ActiveShot(); }
// Valid indices run from 0 to Count - 1: with no shots the count is 0 and every index fails. Reads
// of SHOT attributes in this file rely on this test coming first.
bool HasShot(MrvI& scene) { return CurrentShot(scene) >= 0 && CurrentShot(scene) < Db(scene).Count(SHOT); }

template <typename T>
T* Control(HWND panel, int id) {
  // Null when the panel has no such widget of that type; SetCheck and IsChecked turn this into "do
  // nothing" and "not checked".
  return Widget::Find<T>(panel, id);
}
void SetCheck(HWND panel, int id, int state) {
  if (auto* box = Control<CheckBox>(panel, id)) box->SetState(state);
}
bool IsChecked(HWND panel, int id) {
  auto* box = Control<CheckBox>(panel, id);
  return box && box->IsChecked();
}

// A profile's position in the list is its index in MotionProfiles(). Command turns the position
// back into a code and UpdateSummaryPanel turns the code into a position, so sorting or filtering
// the names here would make the user pick the wrong profile. The -1 leaves no entry selected until
// the first refresh.
void FillMotionProfiles(HWND panel) {
  std::vector<std::string> names;
  for (const int32_t code : MotionProfiles()) names.push_back(GlobalConfig().Text(code, FourCC("name")));
  if (auto* box = Control<Boxer>(panel, IDC_FEAT_MOTION)) box->SetTexts(names, -1);
}

void ShowHold(MrvI& scene, HWND panel) {
  auto* hold = Control<PushButton>(panel, IDC_SLV_LOCK_HOLD);
  if (!hold) return;
  const int camera = CameraOfActive(scene);
  // The lock word is read at the current frame, so the button can change from frame to frame. With
  // no camera the word counts as 0, which shows the button unpressed.
  const int word = camera >= 0 ? Db(scene).Get<int>(OBJECT, camera, OBJ_AXIS_LOCK, Focus(scene).CurrentFrame()) : 0;
  // Pressed state and enabling are separate: with a moving object active, the button still shows
  // its camera's hold but can't be clicked. It is enabled only while the camera itself is the
  // active object.
  hold->SetCheckedEnabled((word & SOFTLOCK_HOLD) ? 1 : 0, camera >= 0 && camera == Focus(scene).ActiveObject());
}

/// The Solve of every entry point: all phases from the root, unless an assistant of the command port takes it.
void SolveOrTellAssistant(MrvI& scene, bool fullAuto) {
  // Runs before the choice below, so the phases are selected whether an assistant or the built-in
  // dialog does the solving.
  SolveAllFromRoot(scene);
  if (CallHook(WindowHooks().countAssistants) > 0) {
    // The event's first argument is the scene's auto-place setting for a full AUTO run and 0 for a
    // plain solve, so a plain solve never asks the assistant for placement.
    ReportUIEvent(fullAuto ? Db(scene).Get<int>(SCENE, SCENE_AUTO_PLACE) : 0, nullptr,
                  UIEventType(kSolveRequestedEvent));
    return;
  }
  RunSolverDialog(scene, fullAuto, false);
}

INT_PTR StereoModesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    open_adjust(dialog, IDD_STEREOMODES);
    ReportUIEvent(IDD_STEREOMODES, dialog, UIEventType::DialogOpened);
    // Returning nonzero lets Windows give the keyboard focus to the first control.
    return 1;
  }
  if (message == WM_DESTROY) ReportUIEvent(IDD_STEREOMODES, dialog, UIEventType::DialogClosed);
  if (message == WM_COMMAND) {
    // Every command is reported; only a click chooses.
    const UIEventScope report(LOWORD(wParam), dialog);
    // A high word of 0 is a button click. Escape arrives the same way with IDCANCEL, so it also
    // ends the dialog, and ChooseStereoModes then finds no mode of that value.
    if (HIWORD(wParam) == 0) EndDialog(dialog, LOWORD(wParam));
    return 1;
  }
  return 0;
}

/// AUTO's question, asked once: whether a full-automatic run also places the coordinate system. False on Cancel.
/// Once answered, the scene's own "Run auto-place" box decides, so that unticking it holds for the next AUTO.
bool SettleAutoPlace(MrvI& scene) {
  // Any stored value other than -1 means that the question has been answered, with No as well as
  // with Yes.
  if (PrefInt(Pref::autoplace) != kAskEachTime) return true;
  const int answer = MessageBox(MainWindowOf(scene), kSummaryTexts.Lookup(kAskAutoPlace),
                                kSummaryTexts.Lookup(kAskAutoPlaceCaption), MB_YESNOCANCEL);
  // Cancel leaves before anything is stored, so the next AUTO asks again, and RunFullAutomatic
  // gives up this run.
  if (answer == IDCANCEL) return false;
  const int wanted = answer == IDYES ? 1 : 0;
  // Stored outside the undo step below: undoing that step brings back the scene's box but doesn't
  // make the question appear again.
  SetPref(Pref::autoplace, wanted, "Autoplace setting");
  // Written only when the value differs, so an answer that matches the scene leaves no empty step
  // in the undo list.
  if (Db(scene).Get<int>(SCENE, SCENE_AUTO_PLACE) != wanted)
    UndoStep(scene, "Update autoplace setting", [&] { Db(scene).Put(wanted, SCENE, SCENE_AUTO_PLACE); });
  return true;
}

/// The solving modes of a stereo pair; nullopt when the set-up is incomplete or the user cancels.
std::optional<StereoModes> ChooseStereoModes(MrvI& scene) {
  const int shot = CurrentShot(scene);
  // A scene without a shot passes here too, without a dialog: RunFullAutomatic calls EnsureShot
  // next, which asks for the footage.
  if (!HasShot(scene) || Db(scene).Get<int>(SHOT, shot, SHOT_STEREO) == STEREO_MONO) return StereoModes::Unchanged;
  // Either half of the pair may be the missing one, whichever of the two is active, so both sides
  // are looked up.
  if (Shots(scene).GetStereoLeft(shot) < 0 || Shots(scene).GetStereoRight(shot) < 0) {
    MessageBox(MainWindowOf(scene), kSummaryTexts.Lookup(kIncompleteStereo), kSummaryTexts.Lookup(kAutoCaption), MB_OK);
    return std::nullopt;
  }
  // DialogBoxParam returns -1 when the dialog can't be created. The test below accepts just the
  // three button values, so failure and cancel both become nullopt.
  const INT_PTR choice = DialogBoxParam(kStereoModes, MainWindowOf(scene), StereoModesDlgProc);
  if (choice != int(StereoModes::AutomaticIndirect) && choice != int(StereoModes::StereoStereo) &&
      choice != int(StereoModes::TripodIndirect))
    return std::nullopt;
  return StereoModes(choice);
}

/// Asks for footage when the scene has none; false when it still has none.
bool EnsureShot(MrvI& scene) {
  // A shot with an empty name counts as no footage, even though its index is valid.
  if (HasShot(scene) && !Shots(scene).GetShotName(CurrentShot(scene)).empty()) return true;
  // SendMessage returns only after the command has been handled, so the test below already sees
  // what the user chose. A posted message would be too late.
  SendMessage(MainWindowOf(scene), WM_COMMAND, MAKEWPARAM(IDM_FILE_NEW, 1));
  return HasShot(scene) && !Shots(scene).GetShotName(CurrentShot(scene)).empty();
}

// Called after a completed automatic track and before the solve, so that the solver finds the hold
// trackers in place.
void PrepareHolds(MrvI& scene) {
  const int shot = CurrentShot(scene);
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    // Passes only objects that are their own camera and belong to the active shot; moving objects
    // and the cameras of other shots are left alone.
    if (Objects(scene).GetObjCamera(object) != object || Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) != shot) continue;
    if (!(Objects(scene).ObjAnySoftLock(object) & SOFTLOCK_HOLD)) continue;
    // The step is opened inside the loop, after the tests: each holding camera gets its own undo
    // step, and a shot without holds gets none.
    UndoStep(scene, "Hold Prep Tool",
             [&] { PrepareHoldTrackers(scene, object, Focus(scene).CurrentFrame(), std::any(MainWindowOf(scene))); });
  }
}

void Refresh(MrvI& scene, HWND panel);

/// The wait cursor while the automatic tracker runs.
class WaitCursor {
 public:
  // SetCursor returns the cursor it replaces, which the destructor puts back on every way out of
  // the scope.
  WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }
  // A copy would restore the old cursor when it dies, while the first object is still waiting.
  WaitCursor(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// A left click flips the hold at the current frame and keys it there; a right click, with remove
// set, takes the key away. Without a camera it returns before an undo step is opened.
void ToggleHold(MrvI& scene, bool remove) {
  const int camera = CameraOfActive(scene);
  if (camera < 0) return;
  const int frame = Focus(scene).CurrentFrame();
  UndoStep(scene, "Camera holding at position", [&] {
    const int word = Db(scene).Get<int>(OBJECT, camera, OBJ_AXIS_LOCK, frame);
    const int flags = word & SOFTLOCK_ALL;
    // The lock word packs two sets of bits: the flags in the low part and, shifted up by
    // SOFTLOCK_KEY_SHIFT, the mask of keyed channels. Hold is stripped from the mask here so that
    // both branches start alike, while the other channels' bits pass through unchanged.
    const int mask = (word >> SOFTLOCK_KEY_SHIFT) & SOFTLOCK_ALL & ~SOFTLOCK_HOLD;
    if (remove) {
      // With hold absent from the mask, the hold key at this frame goes, and the keys of other
      // channels stay.
      Objects(scene).SetObjSoftLockKey(camera, frame, flags, mask);
    } else {
      // From no flags and no keys, the first click writes flag and key for hold. A second click on
      // the same frame clears the flag but keeps the key, which is a key that says "not holding",
      // unlike a removed one.
      Objects(scene).SetObjSoftLockKey(camera, frame, flags ^ SOFTLOCK_HOLD, mask | SOFTLOCK_HOLD);
    }
  });
}

// The box has already changed when this runs, so IsChecked gives the wanted state and the scene
// still holds the old mode. Begin must be matched by Accept or Cancel on each path.
void SetTripod(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int object = Focus(scene).ActiveObject();
  const int mode = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  // Leaving tripod mode may make the trackers normal again: that belongs to the same undo step.
  db.Begin();
  int next;
  if (IsChecked(panel, IDC_SUMM_TRIPOD)) {
    // Refining survives the switch in both directions: SOLVEMD_REFINE becomes
    // SOLVEMD_REFINE_TRIPOD and back. Any other mode, including those shown as a grey box, becomes
    // plain SOLVEMD_TRIPOD.
    next = mode == SOLVEMD_REFINE ? SOLVEMD_REFINE_TRIPOD : SOLVEMD_TRIPOD;
  } else if (ConfirmLeaveTripod(scene, object)) {
    next = mode == SOLVEMD_REFINE_TRIPOD ? SOLVEMD_REFINE : SOLVEMD_AUTOMATIC;
  } else {
    // The user declined, so the open step is dropped. The refresh then sets the box back to
    // checked from the unchanged scene mode.
    db.Cancel();
    return Refresh(scene, panel);
  }
  db.Put(next, OBJECT, object, OBJ_SOLVEMD);
  db.Accept("Set solving mode");
  Windows(scene).RedrawAll();
}

void RunLensWorkflow(MrvI& scene) {
  const int camera = CameraOfActive(scene);
  // Without a camera this is false, which selects the advanced script.
  const bool classic = camera >= 0 && Db(scene).Get<int>(OBJECT, camera, OBJ_LENS_MODEL) == kClassicLensModel;
  // When no command is found for the script name, the button does nothing. The command is posted,
  // so it runs after this click has been handled.
  if (const auto command =
          CallHook(WindowHooks().findScriptCommand, scene, classic ? "Lens Workflow" : "Advanced Lens Workflow"))
    PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(*command));
}

// Changes made here go to the scene and not to the controls, which are set again by a refresh. The
// code is the notification: combo boxes act only on CBN_SELCHANGE, and the Hold button tells left
// from right clicks by it.
void Command(MrvI& scene, HWND panel, int id, int code) {
  // A double-click comes after the click that its first press made: the click has acted already.
  if (code == PushButton::kDoubleClicked) return;
  const int object = Focus(scene).ActiveObject();
  switch (id) {
    case IDC_SUMM_RUN_ALL: return RunFullAutomatic(scene, true);
    case IDC_SUMM_RUN_AUTO: return RunFullAutomatic(scene, false);
    case IDC_SUMM_SOLVE: NoteLongOperation(false); return SolveOrTellAssistant(scene, false);
    case IDC_SUMM_ZOOM: {
      const int camera = CameraOfActive(scene);
      // A click on a grey box also ends in one of these two modes, so a lens mode that the box
      // can't show is replaced.
      const int mode = IsChecked(panel, id) ? LENSMODE_ZOOMING : LENSMODE_FIXED;
      return UndoStep(scene, "Set lens mode", [&] { Db(scene).Put(mode, OBJECT, camera, OBJ_LENSMODE); });
    }
    case IDC_SUMM_TRIPOD: return SetTripod(scene, panel);
    case IDC_FEAT_MOTION: {
      if (code != CBN_SELCHANGE) return;
      const auto profiles = MotionProfiles();
      // This list was filled by SetTexts, so the id is the position in MotionProfiles(). The range
      // test below also drops the -1 of an empty selection.
      const int position = Control<Boxer>(panel, id)->CurrentId();
      if (position >= 0 && position < int(profiles.size())) SetObjectMotionProfile(scene, profiles[size_t(position)]);
      return Windows(scene).RedrawAll();
    }
    case IDC_FEAT_NNMODEL:
      if (code != CBN_SELCHANGE) return;
      SetNeuralNetModel(scene, Control<Boxer>(panel, id)->CurrentId());
      // The refresh reads the selection back through NeuralNetSelection, so the list shows the
      // model that is in force after the call.
      return Refresh(scene, panel);
    case IDC_S3D_TRIGND: return StepCoordinateSetup(scene, panel, id);
    case IDC_GREEN_SCREEN:
      // Sets the shot up for keying when it isn't yet, and opens the keying panel, or closes it when it is open.
      if (HasShot(scene)) ToggleGreenScreenPanel(scene);
      return Windows(scene).RedrawAll();
    case IDC_SLV_LOCK_HOLD: return ToggleHold(scene, code == PushButton::kRightClicked);
    case IDC_SUMM_FTUNE:
      ToggleFineTuneDuringAutoTrack(scene);  // its own undo step
      return Windows(scene).RedrawAll();
    case IDC_SUMM_LENSFLOW: return RunLensWorkflow(scene);
    case IDC_SUMM_FTSET: return ToggleFineTunePanel(scene);
    case IDC_SUMM_SAVESEQ: return Action(scene, IDM_SHOT_SAVESEQ);
    case IDC_SLV_CLEAR:
      return UndoStep(scene, "Master solution reset", [&] { ResetSolve(scene, SolveReset::AskAboutRefine); });
    case IDC_SUMM_AUTOPLACE: return Action(scene, IDC_SUMM_AUTOPLACE);
    case IDC_SUMM_CORNERS: {
      if (!HasShot(scene)) return;
      const int shot = CurrentShot(scene);
      // Toggled from the shot's stored value, not from the box, so the result doesn't depend on
      // what the control shows.
      const int corners = Db(scene).Get<int>(SHOT, shot, SHOT_DO_CORNERS) ? 0 : 1;
      UndoStep(scene, "Set do-corners mode", [&] { Db(scene).Put(corners, SHOT, shot, SHOT_DO_CORNERS); });
      // The preference follows the last click but lies outside the undo step: undo restores the
      // shot's setting and leaves the preference.
      return SetPref(Pref::corners, corners, "Corners when auto-tracking");
    }
    case IDC_SUMM_AUTOCLEAN:
    case IDC_SUMM_ENAUTOPLACE: {
      const int value = IsChecked(panel, id) ? 1 : 0;
      const bool clean = id == IDC_SUMM_AUTOCLEAN;
      return UndoStep(scene, clean ? "Set auto-clean enable" : "Set auto-autoplace enable",
                      [&] { Db(scene).Put(value, SCENE, clean ? SCENE_AUTO_CLEAN : SCENE_AUTO_PLACE); });
    }
    default: (void)object;
  }
}

// Flags of 0 ask for a full refresh rather than the shorter one of playback.
void Refresh(MrvI& scene, HWND panel) { UpdateSummaryPanel(scene, panel, 0); }

INT_PTR SummaryDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // WM_INITDIALOG is the only message that carries the scene pointer, so it is kept with the
    // window. The panel doesn't own the scene, which must outlive it.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(panel, IDD_SUMMARY);
    if (auto* automatic = Control<PushButton>(panel, IDC_SUMM_RUN_ALL)) automatic->monster = true;
    // The lists and captions are filled before UpdateSummaryPanel runs below, because that call
    // selects entries in them.
    FillMotionProfiles(panel);
    if (auto* coords = Control<PushButton>(panel, IDC_S3D_TRIGND))
      coords->SetItems({std::begin(kCoordsCaptions), std::end(kCoordsCaptions)});
    if (auto* hold = Control<PushButton>(panel, IDC_SLV_LOCK_HOLD)) hold->SetToggles(true);
    if (auto* clear = Control<PushButton>(panel, IDC_SLV_CLEAR)) clear->SetIcon("clear");
    if (auto* models = Control<Boxer>(panel, IDC_FEAT_NNMODEL)) FillNeuralNetList(*models, NeuralNetSelection(scene));
    if (auto* error = Control<Editor>(panel, IDC_SUMM_ERR)) {
      error->SetReadOnly(true);
      error->SetAlignment(TextAlign::Right);
    }
    SetDialogToolTips(kSummaryTips, panel);
    UpdateSummaryPanel(scene, panel, 0);
    ReportUIEvent(IDD_SUMMARY, panel, UIEventType::DialogOpened);
    return 1;
  }
  return HandlePanelMessage(panel, message, wParam, UpdateSummaryPanel, Command);
}

}  // namespace

// The dialog is modeless and the call returns at once, with the controls already filled by
// WM_INITDIALOG. The result is null when Windows can't create the panel.
HWND CreateSummaryPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kSummary, host, SummaryDlgProc, reinterpret_cast<LPARAM>(&scene));
}

void UpdateSummaryPanel(MrvI& scene, HWND panel, int flags) {
  Scene& db = Db(scene);
  // Comes before the playback test because the hold depends on the current frame; the settings
  // below don't, so playback can skip them.
  ShowHold(scene, panel);
  if (flags & kSummaryPlaybackOnly) return;
  const int object = Focus(scene).ActiveObject();
  // Without a valid active object the remaining controls keep what they last showed.
  if (object < 0 || object >= db.Count(OBJECT)) return;
  SetCheck(panel, IDC_SUMM_AUTOCLEAN, db.Get<int>(SCENE, SCENE_AUTO_CLEAN) ? BST_CHECKED : BST_UNCHECKED);
  SetCheck(panel, IDC_SUMM_ENAUTOPLACE, db.Get<int>(SCENE, SCENE_AUTO_PLACE) ? BST_CHECKED : BST_UNCHECKED);
  const int mode = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  SetCheck(panel, IDC_SUMM_TRIPOD,
           mode == SOLVEMD_AUTOMATIC || mode == SOLVEMD_REFINE       ? BST_UNCHECKED
           : mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD ? BST_CHECKED
                                                                     : BST_INDETERMINATE);
  const int camera = CameraOfActive(scene);
  // The -1 stands for "no camera" and matches neither lens mode, so the zoom box turns grey.
  const int lens = camera >= 0 ? db.Get<int>(OBJECT, camera, OBJ_LENSMODE) : -1;
  SetCheck(panel, IDC_SUMM_ZOOM,
           lens == LENSMODE_FIXED     ? BST_UNCHECKED
           : lens == LENSMODE_ZOOMING ? BST_CHECKED
                                      : BST_INDETERMINATE);
  const double error = db.Get<double>(OBJECT, object, OBJ_SCNERR);
  char text[64] = "Not solved";
  // An error of exactly 0 means unsolved. %lg keeps six significant digits, so 1.23456789 reads
  // "Error: 1.23457 hpix", well within the 64 bytes.
  if (error != 0) std::snprintf(text, sizeof text, "Error: %lg hpix", error);
  if (auto* field = Control<Editor>(panel, IDC_SUMM_ERR)) field->SetText(text);
  if (auto* motion = Control<Boxer>(panel, IDC_FEAT_MOTION)) {
    const auto profiles = MotionProfiles();
    const int code = db.Get<int>(OBJECT, object, OBJ_COCO);
    // Stays -1 when the object's code isn't among the profiles, which clears the selection instead
    // of showing a wrong name.
    int position = -1;
    for (size_t i = 0; i < profiles.size(); ++i)
      if (profiles[i] == code) position = int(i);
    motion->SetCurrent(position);
  }
  if (auto* models = Control<Boxer>(panel, IDC_FEAT_NNMODEL)) {
    const int model = NeuralNetSelection(scene);
    // Set only on a difference, so a refresh leaves a list that is already right untouched.
    if (models->CurrentId() != model) models->SetCurrent(model);
  }
  ShowCoordinateStep(scene, panel, IDC_S3D_TRIGND);
  SetCheck(panel, IDC_SUMM_FTUNE, db.Get<int>(SCENE, SCENE_FTUNE_AUTO) ? BST_CHECKED : BST_UNCHECKED);
  // Tested once and used to short-circuit the two reads below, which would otherwise use an
  // invalid shot index.
  const bool shot = HasShot(scene);
  SetCheck(panel, IDC_SUMM_CORNERS,
           shot && db.Get<int>(SHOT, CurrentShot(scene), SHOT_DO_CORNERS) ? BST_CHECKED : BST_UNCHECKED);
  if (auto* keying = Control<PushButton>(panel, IDC_GREEN_SCREEN))
    keying->SetChecked(shot && db.Get<int>(SHOT, CurrentShot(scene), SHOT_SCNENA) ? 1 : 0);
}

// Needs a valid active shot, since its start and end frames are read without a test;
// RunFullAutomatic calls EnsureShot first. The tracker itself shows no progress here: it gets the
// blip and fine-tune stages as two runners that do.
AutoTrackResult RunAutoTrackWithProgress(MrvI& scene, StereoModes stereo) {
  const int shot = Focus(scene).ActiveShot();
  const AutoTrackResult result = RunAutoTrack(
      scene,
      {.stereo = stereo,
       .runBlips = BlipProgressRunner(scene, shot, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot)),
       .runFineTune = FineTuneProgressRunner(scene)});
  // Snooping clients of the command port learn that a run has ended.
  ReportUIEvent(0, MainWindowOf(scene), UIEventType(kAutoTrackEndedEvent));
  return result;
}

// Serves both AUTO (solve true) and TRACK (solve false). All questions come first, in the order
// auto-place, stereo modes, footage, so that a cancel at any of them leaves before tracking has
// begun. After that come tracking, hold preparation, redraw and, for AUTO, the solve.
void RunFullAutomatic(MrvI& scene, bool solve) {
  if (solve && !SettleAutoPlace(scene)) return;
  const auto stereo = ChooseStereoModes(scene);
  if (!stereo || !EnsureShot(scene)) return;
  NoteLongOperation(false);
  AutoTrackResult result;
  {
    // The inner block ends the wait cursor before the redraw and before a solver dialog can open.
    const WaitCursor wait;
    result = RunAutoTrackWithProgress(scene, *stereo);
    // Holds are prepared only after a complete run; a stopped run or a cancelled fine-tune adds no
    // hold trackers.
    if (result == AutoTrackResult::Done) PrepareHolds(scene);
  }
  if (result == AutoTrackResult::Stopped) return NoteLongOperation(true);
  Windows(scene).RedrawAll();
  // Placed after the redraw, because trackers found before the cancel should still appear, but
  // ahead of the solve, which is skipped.
  if (result == AutoTrackResult::FineTuneCancelled) return;
  if (solve) return SolveOrTellAssistant(scene, true);
  // Only TRACK gets this far: a window that was minimised during the run is brought back to show
  // that it has ended.
  if (IsIconic(MainWindowOf(scene))) ShowWindow(MainWindowOf(scene), SW_RESTORE);
  NoteLongOperation(true);
}
