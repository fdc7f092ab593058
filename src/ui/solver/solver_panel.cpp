// The Solver panel: Go!, the solve's error, the master reset, the working object's solving mode, the settings of its
// seeding, its world size and its per-frame axis locks, and the lock, filtering and advanced dialogs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <span>
#include <string>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/solver/panel_support.h"
#include "ui/solver/path_filter_dialog.h"
#include "ui/solver/soft_lock_dialog.h"
#include "ui/solver/solver_panels.h"
#include "ui/solver/solver_settings.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Pairs a text of the mode list with the mode code stored in the scene. The row in kModes is also
// the position in the list: ChangeMode turns position 3 into SOLVEMD_TRIPOD, and RefreshSolvePanel
// searches the other way. Rows may move freely, because only the code is stored.
struct ModeEntry {
  const char* text;
  int mode;
};
// In list order.
constexpr ModeEntry kModes[] = {
    {"Disabled", SOLVEMD_DISABLED},
    {"Automatic", SOLVEMD_AUTOMATIC},
    {"Refine", SOLVEMD_REFINE},
    {"Tripod", SOLVEMD_TRIPOD},
    {"Refine Tripod", SOLVEMD_REFINE_TRIPOD},
    {"Indirectly", SOLVEMD_INDIRECT},
    {"GeoHTrack", SOLVEMD_GEOH},
    {"Individual mocap", SOLVEMD_MOCAP},
    {"Stereo", SOLVEMD_STEREO},
    {"From Seed Points", SOLVEMD_SEED_POINTS},
    {"From Path", SOLVEMD_FROM_PATH},
};
// Lower limit, reset value and upper limit of the world size spinner. WriteSpinner applies the
// lower limit again to the value it stores.
constexpr double kLeastWorldSize = 0.001, kResetWorldSize = 100, kMostWorldSize = 3.4028234663852886e38;

// Rectangles are left, top, width and height, so the error field at 29 with width 76 ends at 105,
// level with the lists at 5 with width 100. The ids tie the controls to RefreshSolvePanel, which
// fills them, and to Command, which answers them.
const DialogTemplate kSolvePanel{IDD_SOLVE_PANEL,
                                 "Solver",
                                 108,
                                 232,
                                 dlg::kPanel,
                                 {
                                     dlg::Button(IDC_SLV_GO, "Go!", {29, 0, 42, 22}),
                                     dlg::Button(IDC_SLV_CLEAR, "Clear", {75, 4, 16, 15}),
                                     dlg::Label("Error", {7, 27, 23, 12}),
                                     dlg::Control("REdit", IDC_SLV_ERR, "(none)", {29, 27, 76, 12},
                                                  WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY | ES_RIGHT),
                                     dlg::Combo(IDC_SLV_MODE, {5, 42, 100, 12}),
                                     dlg::Combo(IDC_SLV_DIREST, {5, 57, 100, 12}),
                                     dlg::Button(IDC_SLV_LOCK_HOLD, "Hold", {80, 87, 25, 12}),
                                     dlg::Check(IDC_SLV_SLOWER, "Slow but sure", {5, 72, 66, 12}),
                                     dlg::Check(IDC_SLV_CONSTRAIN, "Constrain", {5, 87, 66, 12}),
                                     dlg::Check(IDC_SLV_INDEP, "Independent", {5, 102, 66, 12}),
                                     dlg::Label("Begin", {5, 117, 29, 12}),
                                     dlg::Check(IDC_SLV_BEGAUTO, "", {44, 117, 12, 12}),
                                     dlg::Spin(IDC_SLV_SPNBEGF, {57, 117, 48, 12}),
                                     dlg::Label("End", {5, 132, 29, 12}),
                                     dlg::Check(IDC_SLV_ENDAUTO, "", {44, 132, 12, 12}),
                                     dlg::Spin(IDC_SLV_SPNENDF, {57, 132, 48, 12}),
                                     dlg::Label("World size", {5, 147, 43, 12}),
                                     dlg::Check(IDC_SLV_ALLWSZ, "", {44, 147, 12, 12}),
                                     dlg::Spin(IDC_SLV_SPNWSZ, {57, 147, 48, 12}),
                                     dlg::Button(IDC_SLV_FLT, "Filtering", {5, 162, 48, 12}),
                                     dlg::Button(IDC_SLV_GEAR, "Advanced", {57, 162, 48, 12}),
                                     dlg::Title("Axis Locks", {5, 182, 100, 15}),
                                     dlg::Button(IDC_SLV_LOCK_X, "L/R", {5, 197, 23, 12}),
                                     dlg::Button(IDC_SLV_LOCK_Y, "F/B", {31, 197, 23, 12}),
                                     dlg::Button(IDC_SLV_LOCK_Z, "U/D", {57, 197, 23, 12}),
                                     dlg::Button(IDC_SLV_LOCK_FOV, "FOV", {83, 197, 24, 12}),
                                     dlg::Button(IDC_SLV_LOCK_PAN, "Pan", {5, 212, 23, 12}),
                                     dlg::Button(IDC_SLV_LOCK_TILT, "Tilt", {31, 212, 23, 12}),
                                     dlg::Button(IDC_SLV_LOCK_ROLL, "Roll", {57, 212, 23, 12}),
                                     dlg::Button(IDC_SLV_SOFT, "More", {83, 212, 24, 12}),
                                 }};
// The texts promise click gestures that StepAxisLock and ClearSolution carry out, so a change to
// the Shift, Ctrl or right-click handling there needs a change here too.
const ControlTipTable kSolvePanelTips{
    "solvepan",
    {
        {IDC_SLV_GO, "Start solving!"},
        {IDC_SLV_CLEAR,
         "Master solution reset: objects and trackers positions. Shift-click: also resets world sizes. "
         "Ctrl-click: Instead, clears current cam/obj's seed path/fov."},
        {IDC_SLV_MODE, "Solution technique"},
        {IDC_SLV_DIREST, "Rough camera motion or camera sync"},
        {IDC_SLV_SLOWER, "Work harder to find the best initial estimate."},
        {IDC_SLV_CONSTRAIN,
         "Apply coordinate system as constraints, otherwise as alignments. Applies to entire scene, but not to "
         "Advanced Constraints. Use 'Enable Advanced Constraints' on the Advanced Constraints panel to enable "
         "or disable them."},
        {IDC_SLV_LOCK_HOLD,
         "Camera is temporarily holding position, as if on a tripod. Animated. Right-, shift-, or "
         "control-click to delete/truncate/remove all keys."},
        {IDC_SLV_INDEP,
         "Solve this camera or object independently of the rest of the scene. For cameras, this affects both "
         "the camera and any attached objects; the objects may be made independent of this."},
        {IDC_SLV_BEGAUTO, "Select auto seeder's initial frame manually."},
        {IDC_SLV_SPNBEGF, "Auto seeder's manual override initial frame."},
        {IDC_SLV_ENDAUTO, "Select auto seeder's final frame manually."},
        {IDC_SLV_SPNENDF, "Auto seeder's manual override final frame."},
        {IDC_SLV_ALLWSZ,
         "The spinner changes *all* world sizes when checked (usual), or only the current object's world size "
         "when not checked. 'Keyed' (underlined in red) if different than other objects."},
        {IDC_SLV_SPNWSZ, "Rough diameter of the 'world' containing camera and objects. Right-click to reset to 100."},
        {IDC_SLV_FLT, "Launch the path filtering control panel. Lights up if any filtering is being called for."},
        {IDC_SLV_GEAR, "Advanced technical solver settings"},
        // The error's unit is written "hpix" beside the number; this is where a user who hovers over it learns what
        // that is.
        {IDC_SLV_ERR,
         "Post-solving root-mean-square error of the camera or object, in horizontal pixels (hpix): pixels of the "
         "image's width, a vertical miss counted in the same pixels."},
        {IDC_SLV_LOCK_X,
         "Lock the camera/object to each key of the seed path left/right. Animated. (Experts!) Right-, "
         "shift-, or control-click to delete/truncate/remove all keys."},
        {IDC_SLV_LOCK_Y,
         "Lock the camera/object to each key of the seed path front/back. Animated. (Experts!) Right-, "
         "shift-, or control-click to delete/truncate/remove all keys."},
        {IDC_SLV_LOCK_Z,
         "Lock the camera/object to each key of the seed path up/down. Animated. (Experts!) Right-, shift-, "
         "or control-click to delete/truncate/remove all keys."},
        {IDC_SLV_LOCK_FOV,
         "Lock the field of view. Animated. Zoom lenses only. (Experts only!) Right-, shift-, or "
         "control-click to delete/truncate/remove all keys."},
        {IDC_SLV_LOCK_PAN,
         "Lock the camera/object so it is at a specified pan angle. Animated. (Experts only!) Right-, "
         "shift-, or control-click to delete/truncate/remove all keys."},
        {IDC_SLV_LOCK_TILT,
         "Lock the camera/object so it is at a specified tilt angle. Animated. (Experts only!) Right-, "
         "shift-, or control-click to delete/truncate/remove all keys."},
        {IDC_SLV_LOCK_ROLL, "Lock the camera/object so it is at a specified roll angle. Animated. (Experts only!)"},
        {IDC_SLV_SOFT,
         "Bring up the soft-lock control panel. Lights up if path, distance, or field of view constraints are "
         "present on any frame. (Experts only!)"},
    }};

// The position in this list is itself the value stored in OBJ_AUTOMD, so "Push In" is stored as 5.
// Reordering the texts would change what existing scenes mean; new entries belong at the end.
constexpr const char* kDirections[] = {"Undirected", "Left", "Right", "Upwards", "Downwards", "Push In", "Pull Back"};
// Stored by position as well, as the shot's sync code.
constexpr const char* kSyncModes[] = {"Sync Locked", "Crystal Sync", "Loosely Synced"};

// The axis lock buttons; the field of view and holding belong to the camera.
struct AxisLock {
  // The lock's single bit, used both in the word of locks in force and in the word of keys.
  int id, flag;
  // Names the undo step that a click on the button makes.
  const char* name;
};
// RefreshLocks, Command and the dialog's setup all walk this table, so an entry here is enough to
// make a lock button light, act and toggle. The button must also stand in the template.
constexpr AxisLock kAxisLocks[] = {
    {IDC_SLV_LOCK_X, SOFTLOCK_X, "Solver X-Axis Lock"},
    {IDC_SLV_LOCK_Y, SOFTLOCK_Y, "Solver Y-Axis Lock"},
    {IDC_SLV_LOCK_Z, SOFTLOCK_Z, "Solver Z-Axis Lock"},
    {IDC_SLV_LOCK_ROLL, SOFTLOCK_ROLL, "Solver Roll-Axis Lock"},
    {IDC_SLV_LOCK_PAN, SOFTLOCK_PAN, "Solver Pan-Axis Lock"},
    {IDC_SLV_LOCK_TILT, SOFTLOCK_TILT, "Solver Tilt-Axis Lock"},
    {IDC_SLV_LOCK_FOV, SOFTLOCK_FOV, "Solver FOV-Axis Lock"},
    {IDC_SLV_LOCK_HOLD, SOFTLOCK_HOLD, "Camera holding at position"},
};
// Compares the whole value, so it takes one flag at a time and answers false for a combination of
// flags.
bool OnCamera(int flag) { return flag == SOFTLOCK_FOV || flag == SOFTLOCK_HOLD; }

// Whether the world size spinner changes every object's world size. Kept for the run, never stored.
bool g_allWorldSizes = false;

// False also when the panel has no such box. Command stores the result as the new setting, so it
// relies on the box having changed before its command arrives.
bool Checked(HWND panel, int id) {
  auto* box = Widget::Find<CheckBox>(panel, id);
  return box && box->IsChecked();
}

/// The object, and its stereo partner when it has one.
template <typename Write>
void ForObjectAndOpposite(MrvI& scene, int object, Write write) {
  // The object is written first, then the partner; a negative partner index means there is none.
  // No undo step is opened here, so callers must already be inside one.
  write(object);
  if (const int opposite = Objects(scene).GetObjOpposite(object); opposite >= 0) write(opposite);
}

// The modes in which the begin and end frame controls are enabled. In other modes the controls
// still show the stored values, greyed.
bool SeedsItsFrames(int mode) { return mode == SOLVEMD_AUTOMATIC || mode == SOLVEMD_TRIPOD || mode == SOLVEMD_STEREO; }
// Switching between the two tripod modes is not leaving tripod, so ChangeMode asks nothing then.
bool IsTripod(int mode) { return mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD; }

// An object for which no camera is found stands for itself, so a valid object always gives an
// index that can be read.
int CameraOf(MrvI& scene, int object) {
  const int camera = Objects(scene).GetObjCamera(object);
  return camera >= 0 ? camera : object;
}

/// Shows `texts` in the list, refilling it only when it holds another number of entries.
void ShowChoices(Boxer* list, std::span<const char* const> texts, int current, bool enabled) {
  if (!list) return;
  // The count is enough to tell the two lists apart only because they have seven and three
  // entries. A further list of either length would leave the old texts standing. The selection is
  // set after the refill because it is a position in the new list.
  if (list->Count() != int(texts.size())) list->SetTexts(std::vector<std::string>(texts.begin(), texts.end()), -1);
  list->SetCurrent(current);
  EnableWindow(list->window, enabled);
}

// The comparison is exact, which works because WriteWorldSize gives the objects the very same
// number. Sizes of 100, 100 and 250 differ whichever object is asked about; a scene with a single
// object never differs.
bool WorldSizesDiffer(MrvI& scene, int object) {
  const double own = Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ);
  for (int other = 0; other < Db(scene).Count(OBJECT); ++other)
    if (Db(scene).Get<double>(OBJECT, other, OBJ_WLDSZ) != own) return true;
  return false;
}

// The part of the refresh that depends on the current frame, together with the solve's error. It
// runs on each refresh with a valid working object, even a partial one.
void RefreshLocks(MrvI& scene, HWND panel, int object) {
  const int camera = CameraOf(scene, object), frame = Focus(scene).CurrentFrame();
  // Two lock words are needed because a moving object's panel also shows locks that are kept on
  // its camera. When the working object is the camera, both words are the same.
  const int own = Objects(scene).GetObjSoftLocked(object, frame),
            cameras = Objects(scene).GetObjSoftLocked(camera, frame);
  // Each button takes its bit from the word that owns it. With a moving object selected whose
  // camera is holding, Hold lights although the object's own word lacks the bit.
  for (const AxisLock& lock : kAxisLocks)
    if (auto* button = PushButton::Find(panel, lock.id))
      button->SetChecked(((OnCamera(lock.flag) ? cameras : own) & lock.flag) ? 1 : 0);
  // The lens mode is the camera's, like the lock itself, so the button follows the camera's lens
  // even while a moving object is selected.
  EnableDlgItem(panel, IDC_SLV_LOCK_FOV, Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE) == 2);
  // Hold can be changed only while the camera itself is the working object; for a moving object
  // the button just shows the state.
  EnableDlgItem(panel, IDC_SLV_LOCK_HOLD, object == camera);
  // Four decimals: an error of 0.51234 reads "0.5123 hpix". A longer number would be cut to the
  // buffer, still terminated.
  char error[64];
  std::snprintf(error, sizeof error, "%.4lf hpix", Db(scene).Get<double>(OBJECT, object, OBJ_SCNERR));
  if (auto* field = Widget::Find<Editor>(panel, IDC_SLV_ERR)) field->SetText(error);
}

// Copies the working object's state into the controls. It serves the dialog's setup, the messages
// that HandlePanelMessage passes on, and the handlers that must put a control back to what the
// scene holds.
void RefreshSolvePanel(MrvI& scene, HWND panel, int flags) {
  Scene& db = Db(scene);
  const int object = Focus(scene).GetWorkingObject();
  // Without a valid working object the controls keep what they last showed.
  if (object < 0 || object >= db.Count(OBJECT)) return;
  RefreshLocks(scene, panel, object);
  // Bit 0 asks for the short refresh: the locks and the error are up to date by now, and the mode,
  // the boxes and the spinners stay as they are.
  if (flags & 1) return;
  const int mode = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  // A stored mode that is not in the table leaves the list's selection unchanged.
  for (size_t i = 0; i < std::size(kModes); ++i)
    if (kModes[i].mode == mode) Boxer::Find(panel, IDC_SLV_MODE)->SetCurrent(int(i));
  // One list serves two settings, chosen by the stored mode. ChangeSecondChoice makes the same
  // test when it writes, and the two must agree, or a sync mode would be stored as a direction. In
  // modes such as Refine the directions are visible but disabled.
  auto* second = Boxer::Find(panel, IDC_SLV_DIREST);
  if (mode == SOLVEMD_MOCAP)
    ShowChoices(second, kSyncModes, db.Get<int>(SHOT, Objects(scene).GetObjShot(object), SHOT_SYNC), true);
  else
    ShowChoices(second, kDirections, db.Get<int>(OBJECT, object, OBJ_AUTOMD),
                mode == SOLVEMD_AUTOMATIC || mode == SOLVEMD_STEREO);
  const auto check = [&](int id, bool on) {
    if (auto* box = Widget::Find<CheckBox>(panel, id)) box->SetChecked(on);
  };
  // Any nonzero effort ticks the box, while a click stores just 0 or 1.
  check(IDC_SLV_SLOWER, db.Get<int>(OBJECT, object, OBJ_EFFORT) != 0);
  // A setting of the scene, so it reads the same whichever object is selected.
  check(IDC_SLV_CONSTRAIN, db.Get<int>(SCENE, SCENE_CONSTRAIN) != 0);
  check(IDC_SLV_INDEP, db.Get<int>(OBJECT, object, OBJ_INDEPENDENT) != 0);
  const bool seeds = SeedsItsFrames(mode);
  for (const auto& [box, spinner, automatic, frame] :
       {std::tuple{IDC_SLV_BEGAUTO, IDC_SLV_SPNBEGF, OBJ_AUTOBEG, OBJ_STARTF},
        std::tuple{IDC_SLV_ENDAUTO, IDC_SLV_SPNENDF, OBJ_AUTOEND, OBJ_ENDF}}) {
    // The box means "manual" while the scene stores "automatic", so the sense is reversed:
    // OBJ_AUTOBEG of 0 shows a tick. Command reverses it again when it writes.
    const bool manual = db.Get<int>(OBJECT, object, automatic) == 0;
    check(box, manual);
    EnableDlgItem(panel, box, seeds);
    if (auto* spin = Spinner::Find(panel, spinner)) spin->SetValue(db.Get<int>(OBJECT, object, frame));
    // In Automatic mode with OBJ_AUTOEND at 1, the box can be clicked but the spinner is greyed,
    // showing the stored end frame until the user ticks the box.
    EnableDlgItem(panel, spinner, seeds && manual);
  }
  // With one object, "all" and "this one" are the same, so the box is clear and disabled.
  // g_allWorldSizes keeps its value meanwhile and shows again once there is a second object.
  const bool several = db.Count(OBJECT) >= 2;
  if (auto* size = Spinner::Find(panel, IDC_SLV_SPNWSZ)) {
    size->SetValue(db.Get<double>(OBJECT, object, OBJ_WLDSZ));
    // The key mark is borrowed here: it says that another object has a different world size, not
    // that the value is animated.
    size->SetKeyed((g_allWorldSizes || several) && WorldSizesDiffer(scene, object));
  }
  check(IDC_SLV_ALLWSZ, several && g_allWorldSizes);
  EnableDlgItem(panel, IDC_SLV_ALLWSZ, several);
  const auto light = [&](int id, bool on) {
    if (auto* button = PushButton::Find(panel, id)) button->SetChecked(on ? 1 : 0);
  };
  light(IDC_SLV_FLT, db.Get<int>(OBJECT, object, OBJ_FILTCTL) != 0);
  light(IDC_SLV_SOFT, (Objects(scene).ObjAnySoftLock(object) & SOFTLOCK_ALL) != 0);
  // Lit while any advanced setting differs from its preference.
  light(IDC_SLV_GEAR, SolverSettingsChanged(scene));
}

void ChangeMode(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int position = Boxer::Find(panel, IDC_SLV_MODE)->CurrentId();
  // Also guards the index into kModes just below, since an empty selection gives a negative
  // position.
  if (position < 0 || position >= int(std::size(kModes))) return;
  const int object = Focus(scene).GetWorkingObject(), next = kModes[position].mode;
  const int current = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  // The step opens before the question, so whatever ConfirmLeaveTripod changes in the scene
  // belongs to the same undo step and goes away with Cancel.
  db.Begin();
  // Asked only on the way out: Tripod to Refine asks, Tripod to Refine Tripod or Automatic to
  // Tripod does not.
  if (IsTripod(current) && !IsTripod(next) && !ConfirmLeaveTripod(scene, object)) {
    db.Cancel();
    // The list already shows the refused choice; reading the scene again puts the old mode back.
    return RefreshSolvePanel(scene, panel, 0);
  }
  db.Put(next, OBJECT, object, OBJ_SOLVEMD);
  // Modes that a stereo pair takes together. Any other, such as Automatic, is set on the working
  // object alone and its partner keeps the mode it had.
  const bool pairs = next == SOLVEMD_REFINE || next == SOLVEMD_REFINE_TRIPOD || next == SOLVEMD_DISABLED ||
                     next == SOLVEMD_STEREO || next == SOLVEMD_MOCAP;
  if (const int opposite = Objects(scene).GetObjOpposite(object); pairs && opposite >= 0)
    db.Put(next, OBJECT, opposite, OBJ_SOLVEMD);
  db.Accept("Solver Mode");
  Windows(scene).RedrawAll();
}

/// The direction hint of the initial estimate, or in Individual mocap the shot's sync mode.
void ChangeSecondChoice(MrvI& scene, HWND panel) {
  const int object = Focus(scene).GetWorkingObject(), position = Boxer::Find(panel, IDC_SLV_DIREST)->CurrentId();
  // Nothing is selected in the list, so there is nothing to store.
  if (position < 0) return;
  // Decided by the stored mode, as in RefreshSolvePanel, because that mode decided which texts the
  // list holds.
  if (Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_MOCAP) {
    const int shot = Objects(scene).GetObjShot(object);
    return UndoStep(scene, "Shot Sync Mode", [&] { Shots(scene).SetShotSyncCode(shot, position); });
  }
  UndoStep(scene, "Direction Estimate", [&] {
    ForObjectAndOpposite(scene, object, [&](int o) { Db(scene).Put(position, OBJECT, o, OBJ_AUTOMD); });
  });
}

/// The master solution reset, with Shift also of the world sizes; with Ctrl instead the seed path is cleared.
void ClearSolution(MrvI& scene) {
  // Control is tested first, so Control with Shift clears the seed path and leaves the solution
  // and the world sizes alone.
  if (!IsKeyDown(VK_CONTROL)) {
    // Read before the step begins, so the key counts as it was at the click, however long the
    // reset takes.
    const bool worldSizes = IsKeyDown(VK_SHIFT);
    return UndoStep(scene, "Master solution reset", [&] {
      ResetSolve(scene, SolveReset::AskAboutRefine);
      // These sizes return to the user's preference, whereas a right click on the spinner returns
      // to the fixed 100. Every object is reset here, whether or not the "all" box is ticked.
      if (worldSizes)
        for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
          Db(scene).Put(PrefDouble(Pref::worldSize), OBJECT, object, OBJ_WLDSZ);
    });
  }
  const int object = Focus(scene).GetWorkingObject();
  const bool camera = Objects(scene).IsCamera(object);
  // For a camera, Yes clears path and field of view, No clears the path only and Cancel does
  // nothing. Other objects have no field of view to ask about, so they get OK and Cancel, and the
  // IDYES test below cannot succeed for them.
  const int answer =
      camera ? MessageBox(MainWindowOf(scene), kSolverMessageTexts.Lookup("Clear seed fov as well as seed path?"),
                          "Moravelle", MB_YESNOCANCEL)
             : MessageBox(MainWindowOf(scene), kSolverMessageTexts.Lookup("Clear seed path"), "Moravelle", MB_OKCANCEL);
  // The question comes before the undo step, so a refusal leaves no step behind.
  if (answer == IDCANCEL) return;
  UndoStep(scene, "Clear seed path", [&] {
    Objects(scene).ClearSeedPathKeys(object);
    // Interpolation must follow the clearing, or the path would be worked out from keys that are
    // about to go.
    Objects(scene).InterpolateObjPath(object, true);
    if (camera && answer == IDYES) {
      Objects(scene).ClearObjSeedFOVKeys(object);
      Objects(scene).InterpolateObjFOV(object, true);
    }
  });
}

/// Ctrl clears the flag over the shot, Shift from the frame on, a right click removes its key at the frame and a
/// click toggles and keys it there.
void StepAxisLock(MrvI& scene, const AxisLock& lock, bool rightClick) {
  // Field of view and Hold are written to the camera even when one of its objects is selected,
  // matching where RefreshLocks reads them.
  const int object = Focus(scene).GetWorkingObject(), target = OnCamera(lock.flag) ? CameraOf(scene, object) : object;
  const int frame = Focus(scene).CurrentFrame();
  UndoStep(scene, lock.name, [&] {
    // One word holds two sets of the same bits: the locks in force in the low part, and above
    // SOFTLOCK_KEY_SHIFT the locks that have a key at this frame.
    const int word = Db(scene).Get<int>(OBJECT, target, OBJ_AXIS_LOCK, frame);
    // Both sets are written back whole, so the other locks must be carried along. With F/B in
    // force but not keyed here, a click on L/R gives both locks in force and a key for L/R alone.
    // A right click drops only the key bit and passes the locks in force unchanged.
    const int flags = word & SOFTLOCK_ALL, keys = (word >> SOFTLOCK_KEY_SHIFT) & SOFTLOCK_ALL;
    // The modifiers come before the mouse button, so Control or Shift truncates with either
    // button.
    if (IsKeyDown(VK_CONTROL))
      Objects(scene).TruncateObjSoftLock(target, 0, lock.flag);
    else if (IsKeyDown(VK_SHIFT))
      Objects(scene).TruncateObjSoftLock(target, frame, lock.flag);
    else if (rightClick)
      Objects(scene).SetObjSoftLockKey(target, frame, flags, keys & ~lock.flag);
    else
      Objects(scene).SetObjSoftLockKey(target, frame, flags ^ lock.flag, keys | lock.flag);
  });
}

void Command(MrvI& scene, HWND panel, int id, int code) {
  // The lock buttons are served first because, unlike the rest, they act on right clicks.
  for (const AxisLock& lock : kAxisLocks)
    if (lock.id == id) return StepAxisLock(scene, lock, code == PushButton::kRightClicked);
  // The two lists are let through because their code is a list notification, compared with
  // CBN_SELCHANGE below, and not a button's code.
  if (code == PushButton::kRightClicked && id != IDC_SLV_MODE && id != IDC_SLV_DIREST) return;
  const int object = Focus(scene).GetWorkingObject();
  switch (id) {
    case IDC_SLV_GO: NoteLongOperation(false); return Action(scene, IDC_SLV_GO);
    case IDC_SLV_CLEAR: return ClearSolution(scene);
    case IDC_SLV_GEAR: return ToggleSolverSettings(scene);
    case IDC_SLV_FLT: return LaunchFiltering(scene);
    case IDC_SLV_SOFT: return LaunchSoftLock(scene);
    case IDC_SLV_MODE:
      // Lists send other notifications too, which must not write to the scene.
      if (code == CBN_SELCHANGE) ChangeMode(scene, panel);
      return;
    case IDC_SLV_DIREST:
      if (code == CBN_SELCHANGE) ChangeSecondChoice(scene, panel);
      return;
    // A choice of the panel and not of the scene, so it makes no undo step and the panel has to be
    // refreshed directly.
    case IDC_SLV_ALLWSZ: g_allWorldSizes = Checked(panel, id); return RefreshSolvePanel(scene, panel, 0);
    case IDC_SLV_SLOWER:
      return UndoStep(scene, "Slow but sure", [&] {
        ForObjectAndOpposite(scene, object,
                             [&](int o) { Db(scene).Put(Checked(panel, id) ? 1 : 0, OBJECT, o, OBJ_EFFORT); });
      });
    case IDC_SLV_CONSTRAIN:
      return UndoStep(scene, "Set Constrains/Alignments",
                      [&] { Db(scene).Put(Checked(panel, id) ? 1 : 0, SCENE, SCENE_CONSTRAIN); });
    case IDC_SLV_INDEP:
      return UndoStep(scene, "Set solve-independently", [&] {
        ForObjectAndOpposite(scene, object,
                             [&](int o) { Db(scene).Put(Checked(panel, id) ? 1 : 0, OBJECT, o, OBJ_INDEPENDENT); });
      });
    case IDC_SLV_BEGAUTO:
      // A ticked box means a manual frame and so stores 0. Only the working object is written; its
      // stereo partner keeps its own setting.
      return UndoStep(scene, "Begin-frame auto",
                      [&] { Db(scene).Put(Checked(panel, id) ? 0 : 1, OBJECT, object, OBJ_AUTOBEG); });
    case IDC_SLV_ENDAUTO:
      return UndoStep(scene, "End-frame auto",
                      [&] { Db(scene).Put(Checked(panel, id) ? 0 : 1, OBJECT, object, OBJ_AUTOEND); });
    default: return;
  }
}

/// The world size of every object with the flag on, else of the object and its stereo partner.
void WriteWorldSize(MrvI& scene, int object, double value) {
  // The loop reaches the stereo partner too, so it needs no separate write. Like
  // ForObjectAndOpposite, this expects the caller to have opened the undo step.
  if (g_allWorldSizes)
    for (int other = 0; other < Db(scene).Count(OBJECT); ++other) Db(scene).Put(value, OBJECT, other, OBJ_WLDSZ);
  else
    ForObjectAndOpposite(scene, object, [&](int o) { Db(scene).Put(value, OBJECT, o, OBJ_WLDSZ); });
  // Flushed after the writes, so whatever is drawn next is built with the new size.
  Windows(scene).FlushGLCaches();
}

/// Writes a spinner's value. A begin or end frame is kept within the shot, and the current frame moves to it.
void WriteSpinner(MrvI& scene, Spinner* spinner, int id, double value) {
  const int object = Focus(scene).GetWorkingObject();
  // Handled before the shot is looked up, since a size has nothing to do with frames. An entry of
  // 0 or less is stored as 0.001, so the world size never becomes zero or negative by this route.
  if (id == IDC_SLV_SPNWSZ) return WriteWorldSize(scene, object, std::max(value, kLeastWorldSize));
  const int shot = Objects(scene).GetObjShot(object);
  // Rounded first, then limited: in a shot running from 0 to 99, an entry of 120.4 becomes 120 and
  // then 99.
  const int frame = std::clamp(int(std::lround(value)), Db(scene).Get<int>(SHOT, shot, SHOT_START),
                               Db(scene).Get<int>(SHOT, shot, SHOT_END));
  // Shows the frame that is really stored when rounding or the shot's limits changed the entry.
  if (frame != value) spinner->SetValue(frame);
  Db(scene).Put(frame, OBJECT, object, id == IDC_SLV_SPNBEGF ? OBJ_STARTF : OBJ_ENDF);
  // Must follow the write, because the count reads the begin and end frames back from the scene.
  ReportTrackersInCommon(scene);
  Focus(scene).SetFrame(frame);
}

// Asked for through a function instead of being fixed at setup, since the name of a world size
// step depends on whether the "all" box is ticked at the time.
const char* SpinnerStepName(int id) {
  if (id == IDC_SLV_SPNBEGF) return "Begin Frame";
  if (id == IDC_SLV_SPNENDF) return "End Frame";
  return g_allWorldSizes ? "All world sizes" : "World Size";
}

void ResetWorldSize(MrvI& scene) {
  const int object = Focus(scene).GetWorkingObject();
  UndoStep(scene, g_allWorldSizes ? "Reset world sizes" : "Reset world size", [&] {
    Db(scene).Put(kResetWorldSize, OBJECT, object, OBJ_WLDSZ);
    WriteWorldSize(scene, object, kResetWorldSize);
  });
}

// The handlers keep a reference to the scene and a pointer to the spinner, so both must last as
// long as the connection. The id is copied.
void ConnectSpinner(MrvI& scene, HWND panel, int id) {
  Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner) return;
  // Only the world size has a reset action; the frame spinners are given an empty function.
  ConnectUndoSpinner(
      scene, spinner, [&scene, spinner, id](double value) { WriteSpinner(scene, spinner, id, value); },
      [id] { return SpinnerStepName(id); },
      id == IDC_SLV_SPNWSZ ? std::function<void()>([&scene] { ResetWorldSize(scene); }) : std::function<void()>());
}

INT_PTR SolvePanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Kept with the window because lParam carries the scene in this one message only, and
    // HandlePanelMessage is given the panel but no scene.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(panel, IDD_SOLVE_PANEL);
    if (auto* go = PushButton::Find(panel, IDC_SLV_GO)) go->monster = true;
    if (auto* clear = PushButton::Find(panel, IDC_SLV_CLEAR)) clear->SetIcon("clear");
    std::vector<std::string> modes;
    for (const ModeEntry& entry : kModes) modes.push_back(entry.text);
    // The texts must be in place before the first refresh, which selects one of them by position.
    Boxer::Find(panel, IDC_SLV_MODE)->SetTexts(modes, -1);
    if (auto* error = Widget::Find<Editor>(panel, IDC_SLV_ERR)) error->SetReadOnly(true);
    Spinner::Find(panel, IDC_SLV_SPNWSZ)
        ->Setup(Spinner::eFloat, false, kLeastWorldSize, kResetWorldSize, kMostWorldSize, 1);
    for (const int id : {IDC_SLV_SPNBEGF, IDC_SLV_SPNENDF})
      Spinner::Find(panel, id)->Setup(Spinner::eFrame, false, 0, 0, 1e8, 1);
    for (const int id : {IDC_SLV_SPNBEGF, IDC_SLV_SPNENDF, IDC_SLV_SPNWSZ}) ConnectSpinner(scene, panel, id);
    for (const AxisLock& lock : kAxisLocks)
      if (auto* button = PushButton::Find(panel, lock.id)) button->SetToggles(true);
    SetDialogToolTips(kSolvePanelTips, panel);
    // Full refresh, after the lists are filled and the spinners have their ranges.
    RefreshSolvePanel(scene, panel, 0);
    ReportUIEvent(IDD_SOLVE_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  return HandlePanelMessage(panel, message, wParam, RefreshSolvePanel, Command);
}

}  // namespace

// The scene travels by address through the creation parameter, so it must outlive the panel.
HWND CreateSolverPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kSolvePanel, host, SolvePanelDlgProc, reinterpret_cast<LPARAM>(&scene));
}

// Counts the working object's trackers that are valid at both its begin and end frames, which
// helps in choosing the pair of seed frames. Empty when there is no valid working object.
std::string TrackersInCommonText(MrvI& scene) {
  Scene& db = Db(scene);
  const int object = Focus(scene).GetWorkingObject();
  if (object < 0 || object >= db.Count(OBJECT)) return {};
  const int begin = db.Get<int>(OBJECT, object, OBJ_STARTF), end = db.Get<int>(OBJECT, object, OBJ_ENDF);
  const bool tripod = IsTripod(db.Get<int>(OBJECT, object, OBJ_SOLVEMD));
  int common = 0, far = 0, zeroWeighted = 0;
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    // Only the two end frames matter; a tracker that is lost in between still counts.
    if (!(Trackers(scene).GetTkStatus(tracker, begin) & TK_VALID) ||
        !(Trackers(scene).GetTkStatus(tracker, end) & TK_VALID))
      continue;
    // The order puts each tracker in one group: a zero-weighted far tracker counts as
    // zero-weighted. Of 12 trackers valid at both frames, 2 zero-weighted and 3 others far, 7 are
    // in common. In the tripod modes far trackers count fully, which makes it 10.
    if (db.Get<int>(TRACKER, tracker, TRACKER_ISZWT) != 0)
      ++zeroWeighted;
    else if (db.Get<int>(TRACKER, tracker, TRACKER_WANTFAR) != 0 && !tripod)
      ++far;
    else
      ++common;
  }
  // Frames are stored without the offset that the interface displays, so it is added for the text
  // alone: with an offset of 1, stored frame 0 reads as 1.
  const int offset = Shots(scene).GetFrameUIOffset(Objects(scene).GetObjShot(object));
  char text[200];
  // The length is where the second part is appended. Even with the longest numbers both parts come
  // to about 120 characters, so the length stays below the buffer's 200 and the remaining size
  // cannot wrap round.
  const int length = std::snprintf(text, sizeof text, "%d Trackers in common between frames %d and %d", common,
                                   begin + offset, end + offset);
  if (far || zeroWeighted)
    std::snprintf(text + length, sizeof text - size_t(length), ", ignoring %d far and %d ZWT", far, zeroWeighted);
  return text;
}

// With no text to show, the status line keeps its last message.
void ReportTrackersInCommon(MrvI& scene) {
  if (const std::string text = TrackersInCommonText(scene); !text.empty()) ShowStatus(text);
}
