/*
 * Runs the floating dialog for the locks, weights and target values that hold a solve: the seed
 * path, the seed field of view and the desired distance. Tables tie control ids to lock flags,
 * weight channels and seed components, and clicks, spinner edits, key deletion and the refresh
 * look their controls up in them. Edits go into the scene at the current frame inside an undo
 * step, and RefreshSoftLockDlg reads the controls back. The field of view's lock, weight and seed
 * belong to the camera, the others to the working object.
 */
#include "ui/solver/soft_lock_dialog.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/dialog_items.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/solver/panel_support.h"
#include "ui/solver/solver_panels.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The largest finite float, used as the limit of spinners that are meant to have no practical
// range.
constexpr double kHuge = 3.4028234663852886e38;
// Radians in a degree. Angles are handled in radians here, so limits and steps given in degrees
// are multiplied by it.
constexpr double kDegree = 0.017453292519943295;
// Weight channels are numbered 0 to 2 for position, 3 tilt, 4 pan, 5 roll, then these two. The
// numbers index kWeightAttribute and are passed on to the weight functions.
constexpr int kFovChannel = 6, kDistanceChannel = 7;
// A group is the union of its axes' flags, so one call to LockStep handles a single axis or a
// group.
constexpr int kPositionFlags = SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z;
constexpr int kRotationFlags = SOFTLOCK_TILT | SOFTLOCK_PAN | SOFTLOCK_ROLL;
// The working object's name is appended at each refresh.
constexpr const char* kTitle = "Hard and Soft Lock Controls - ";

// These helpers fix each column's x and width, so a row needs only its ids, texts and height in
// the dialog. Moving a column means changing it here once.
DialogItem LockButton(int id, const char* text, int y) { return dlg::Button(id, text, {32, y, 40, 12}); }
DialogItem Weight(int id, int y) { return dlg::Spin(id, {78, y, 48, 12}); }
// The label starts two units lower than its row and ends level with the spinner: in the row at 91
// it runs from 93 to 103, as 91 + 12 = 103.
DialogItem ValueLabel(const char* text, int y) { return dlg::RightLabel(text, {130, y + 2, 27, 10}); }
DialogItem Value(int id, int y) { return dlg::Spin(id, {160, y, 58, 12}); }
DialogItem Get(int id, const char* text, int y) { return dlg::Button(id, text, {231, y, 32, 12}); }
/// An axis's row: its lock button and weight, then its value's label and spinner.
std::vector<DialogItem> AxisRow(int lockId, const char* lockText, int weightId, const char* valueText, int valueId,
                                int y) {
  return {LockButton(lockId, lockText, y), Weight(weightId, y), ValueLabel(valueText, y), Value(valueId, y)};
}

// Built from pieces because AxisRow returns a whole row as a vector, which Join strings together
// with the single items. The positions of the F/B and U/D lock buttons and weights are those for
// axis mode 0; opening the dialog in another mode exchanges them.
const DialogTemplate kSoftLock{
    IDD_SOFT,
    "Hard and Soft Lock Controls",
    283,
    363,
    dlg::kPopup | WS_VISIBLE,
    dlg::Join({{
                   dlg::Group("Master Controls", {7, 7, 269, 49}),
                   LockButton(IDC_SOFT_ABTN, "All", 20),
                   Weight(IDC_SOFT_ASPN, 20),
                   dlg::Button(IDC_SOFT_BWD, "|<", {171, 19, 16, 15}),
                   dlg::Button(IDC_SOFT_FWD, ">|", {191, 19, 16, 15}),
                   Get(IDC_SOFT_SHOWPATH, "Show", 20),
                   dlg::Check(IDC_SOFT_FREEZE, "Zero-weighted frame", {32, 40, 177, 10}),

                   dlg::Group("Translation Weights", {7, 62, 269, 78}),
                   LockButton(IDC_SOFT_POSBTN, "Pos", 76),
                   Weight(IDC_SOFT_POSSPN, 76),
                   dlg::CenterLabel("Seed Path Values", {130, 76, 90, 10}),
                   Get(IDC_SOFT_GETPATH1, "Get 1f", 84),
                   Get(IDC_SOFT_GETPATHPB, "Get PB", 99),
                   Get(IDC_SOFT_GETPATH, "Get", 114),
               },
               AxisRow(IDC_SOFT_XBTN, "L/R", IDC_SOFT_XSPN, "X", IDC_SOFT_XVSPN, 91),
               AxisRow(IDC_SOFT_YBTN, "F/B", IDC_SOFT_YSPN, "Y", IDC_SOFT_YVSPN, 106),
               AxisRow(IDC_SOFT_ZBTN, "U/D", IDC_SOFT_ZSPN, "Z", IDC_SOFT_ZVSPN, 121),
               {
                   dlg::Group("Rotation Weights", {7, 149, 269, 75}),
                   LockButton(IDC_SOFT_ROTBTN, "Rot", 160),
                   Weight(IDC_SOFT_ROTSPN, 160),
                   dlg::CenterLabel("Seed Path Values", {130, 160, 90, 10}),
               },
               AxisRow(IDC_SOFT_PBTN, "Pan", IDC_SOFT_PSPN, "Pan", IDC_SOFT_PVSPN, 175),
               AxisRow(IDC_SOFT_TBTN, "Tilt", IDC_SOFT_TSPN, "Tilt", IDC_SOFT_TVSPN, 190),
               AxisRow(IDC_SOFT_RBTN, "Roll", IDC_SOFT_RSPN, "Roll", IDC_SOFT_RVSPN, 205),
               {
                   dlg::Group("Overall Distance Constraint Weights", {7, 232, 269, 58}),
                   dlg::CenterLabel("Constrain to:", {130, 243, 90, 10}),
                   Get(IDC_SOFT_GETDIST1, "Get 1f", 242),
               },
               AxisRow(IDC_SOFT_DBTN, "Distance", IDC_SOFT_DSPN, "Dist", IDC_SOFT_DISTSPN, 257),
               {
                   Get(IDC_SOFT_GETDISTPB, "Get PB", 257),
                   Get(IDC_SOFT_GETDIST, "Get", 272),

                   dlg::Group("Field of View/Focal Length Weights", {7, 298, 269, 58}),
                   Get(IDC_SOFT_GETFOV1, "Get 1f", 308),
                   ValueLabel("FOV", 315),
                   Value(IDC_SOFT_FOVSPN, 315),
                   LockButton(IDC_SOFT_FBTN, "FOV/FL", 322),
                   Weight(IDC_SOFT_FSPN, 322),
                   Get(IDC_SOFT_GETFOVPB, "Get PB", 323),
                   ValueLabel("FL", 330),
                   Value(IDC_SOFT_FLSPN, 330),
                   Get(IDC_SOFT_GETFOV, "Get", 338),
               }})};
// The Ctrl and Shift hints describe LockStep for the buttons and DeletionMode for the spinners, so
// a change to either belongs here too.
const ControlTipTable kSoftLockTips{
    "softlock",
    {
        {IDC_SOFT_ABTN, "Enable a hard/soft lock on all 6 axes. Ctrl-right-click clear, shift-right-click truncate."},
        {IDC_SOFT_POSBTN, "Enable a hard/soft lock on all 3 position axes"},
        {IDC_SOFT_XBTN, "Enable a hard/soft lock in the left/right direction"},
        {IDC_SOFT_YBTN, "Enable a hard/soft lock in the front/back direction"},
        {IDC_SOFT_ZBTN, "Enable a hard/soft lock in the up/down direction"},
        {IDC_SOFT_ROTBTN, "Enable a hard/soft lock on all 3 rotation axes"},
        {IDC_SOFT_PBTN, "Enable a hard/soft lock on the pan rotation"},
        {IDC_SOFT_TBTN, "Enable a hard/soft lock on the tilt rotation"},
        {IDC_SOFT_RBTN, "Enable a hard/soft lock on the roll rotation"},
        {IDC_SOFT_DBTN, "Enable a soft lock on the camera distance or camera/object distance."},
        {IDC_SOFT_FBTN, "Enable a hard/soft lock on the field of view/focal length"},
        {IDC_SOFT_ASPN,
         "Weight of a soft lock (60 nominal) or hard lock(0). Ctrl-right-click clear, shift-right-click "
         "truncate."},
        {IDC_SOFT_POSSPN, "Weight of a soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_XSPN, "Weight of L/R soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_YSPN, "Weight of F/B soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_ZSPN, "Weight of U/D soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_ROTSPN, "Weight of a soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_PSPN, "Weight of pan soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_TSPN, "Weight of tilt soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_RSPN, "Weight of roll soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_DSPN, "Overall distance value on the current frame"},
        {IDC_SOFT_FSPN, "Weight of FOV/FL soft lock (60 nominal) or hard lock if zero"},
        {IDC_SOFT_XVSPN, "Left/right value of the seed path on the current frame"},
        {IDC_SOFT_YVSPN, "Front/back value of the seed path on the current frame"},
        {IDC_SOFT_ZVSPN, "Up/down value of the seed path on the current frame"},
        {IDC_SOFT_PVSPN, "Pan value of the seed path on the current frame"},
        {IDC_SOFT_TVSPN, "Tilt value of the seed path on the current frame"},
        {IDC_SOFT_RVSPN, "Roll value of the seed path on the current frame"},
        {IDC_SOFT_DISTSPN, "Desired overall distance value"},
        {IDC_SOFT_FOVSPN, "Field of view value on the seed path on the current frame"},
        {IDC_SOFT_FLSPN, "Seed Focal length value. Check that plate width is right!"},
        {IDC_SOFT_SHOWPATH, "Show the seed path in the viewports, instead of solved"},
        {IDC_SOFT_GETPATH1, "Get the current frame of the solved path and save it as the seed path"},
        {IDC_SOFT_GETPATHPB, "Get the 'playback' portion of the solved path and save it as the seed path"},
        {IDC_SOFT_GETPATH, "Get the solved path and save it as the seed path"},
        {IDC_SOFT_GETDIST1, "Get overall distance value on the current frame and save it as the desired value"},
        {IDC_SOFT_GETDISTPB,
         "Get the 'playback' portion of the overall distance values and save them as the desired values"},
        {IDC_SOFT_GETDIST, "Get all overall distance values and save them as the desired values"},
        {IDC_SOFT_GETFOV1, "Get the current frame of the solved FOV/FL and save it as the seed FOV/FL"},
        {IDC_SOFT_GETFOVPB, "Get the 'playback' portion of the solved FOV/FL and save it as the seed FOV/FL"},
        {IDC_SOFT_GETFOV, "Get the solved FOV/FL and save it as the seed FOV/FL"},
        {IDC_SOFT_BWD,
         "Move back to the previous axis, distance, or FOV lock enable key, or axis, distance, or FOV weight "
         "key."},
        {IDC_SOFT_FWD,
         "Move forward to the next axis, distance, or FOV lock enable key, or axis, distance, or FOV weight "
         "key."},
        {IDC_SOFT_FREEZE,
         "Animated. If on, all tracker positions will be unaffected by this (zero-weighted) frame, e.g., if "
         "the frame is low quality and needs camera/object locking to improve it. Use sparingly."},
    }};

// Set when the dialog is initialised. It may still hold a destroyed window's handle, which is why
// SoftLockDialog() tests it.
HWND g_dialog = nullptr;

// Indexed by channel, so the order is fixed: tilt comes before pan, and channel 4 is
// OBJ_SOFT_PWEI. The refresh uses it to find the track whose key it marks.
constexpr int kWeightAttribute[kSoftWeightChannels] = {OBJ_SOFT_XWEI, OBJ_SOFT_YWEI, OBJ_SOFT_ZWEI, OBJ_SOFT_TWEI,
                                                       OBJ_SOFT_PWEI, OBJ_SOFT_RWEI, OBJ_SOFT_FWEI, OBJ_SOFT_DWEI};

int Working(MrvI& scene) { return WorkingObject(scene); }
// A negative camera index falls back to the object itself, so callers can use the result as an
// object index without testing it.
int CameraOf(MrvI& scene, int object) {
  const int camera = Objects(scene).GetObjCamera(object);
  return camera >= 0 ? camera : object;
}
int Axes(MrvI& scene) { return Db(scene).Get<int>(SCENE, SCENE_AXES); }

// The lock buttons with their flags and undo names; the field of view's belongs to the camera.
struct LockEntry {
  // `flags` holds one flag or a group's several; `name` is what the undo step is called.
  int id, flags;
  const char* name;
};
// Command finds the clicked control here by id, and the refresh lights buttons from the same
// flags. "All" covers the six path axes and leaves out field of view, distance and the
// zero-weighted frame. The FOV entry must keep exactly SOFTLOCK_FOV, since Command compares
// against it to choose the camera.
constexpr LockEntry kLocks[] = {
    {IDC_SOFT_XBTN, SOFTLOCK_X, "Solver X-Axis Lock"},
    {IDC_SOFT_YBTN, SOFTLOCK_Y, "Solver Y-Axis Lock"},
    {IDC_SOFT_ZBTN, SOFTLOCK_Z, "Solver Z-Axis Lock"},
    {IDC_SOFT_TBTN, SOFTLOCK_TILT, "Solver Tilt-Axis Lock"},
    {IDC_SOFT_PBTN, SOFTLOCK_PAN, "Solver Pan-Axis Lock"},
    {IDC_SOFT_RBTN, SOFTLOCK_ROLL, "Solver Roll-Axis Lock"},
    {IDC_SOFT_FBTN, SOFTLOCK_FOV, "Solver FOV-Axis Lock"},
    {IDC_SOFT_DBTN, SOFTLOCK_DISTANCE, "Solver Distance Lock"},
    {IDC_SOFT_FREEZE, SOFTLOCK_FREEZE, "Solver Zero-Weight Frame"},
    {IDC_SOFT_POSBTN, kPositionFlags, "All Position locks"},
    {IDC_SOFT_ROTBTN, kRotationFlags, "All Rotation locks"},
    {IDC_SOFT_ABTN, kPositionFlags | kRotationFlags, "All locks"},
};

// The weight spinners with their channels, their undo name and the name of their key deletion.
struct WeightEntry {
  int id;
  // An initializer_list does not own its numbers. Here they live as long as the table at namespace
  // scope; an entry built inside a function and returned would point to numbers that are gone.
  std::initializer_list<int> channels;
  const char* name;
  const char* deleted;
};
// A group spinner lists several channels: its value is written to each, and its key deletion goes
// through the same list. "All Weights" names channels 0 to 5, so field of view and distance keep
// their own weights.
const WeightEntry kWeights[] = {
    {IDC_SOFT_XSPN, {0}, "L/R Weight", "Deleted L/R Weight Key"},
    {IDC_SOFT_YSPN, {1}, "F/B Weight", "Deleted F/B Weight Key"},
    {IDC_SOFT_ZSPN, {2}, "U/D Weight", "Deleted U/D Weight Key"},
    {IDC_SOFT_POSSPN, {0, 1, 2}, "Position Weight", "Deleted Position Weight Keys"},
    {IDC_SOFT_TSPN, {3}, "Tilt Weight", "Deleted Tilt Weight Key"},
    {IDC_SOFT_PSPN, {4}, "Pan Weight", "Deleted Pan Weight Key"},
    {IDC_SOFT_RSPN, {5}, "Roll Weight", "Deleted Roll Weight Key"},
    {IDC_SOFT_ROTSPN, {4, 3, 5}, "Rotation Weight", "Deleted Rotation Weight Keys"},
    {IDC_SOFT_ASPN, {0, 1, 2, 4, 3, 5}, "All Weights", "Deleted All Weight Keys"},
    {IDC_SOFT_FSPN, {kFovChannel}, "Focal Weight", "Deleted FOV/FL Weight Key"},
    {IDC_SOFT_DSPN, {kDistanceChannel}, "Distance Weight", "Deleted Distance Weight Key"},
};
// Null means the id is no weight spinner; WriteValue, ValueName and DeleteKey rely on that to go
// on to the other kinds of value.
const WeightEntry* FindWeight(int id) {
  for (const WeightEntry& entry : kWeights)
    if (entry.id == id) return &entry;
  return nullptr;
}
// Channel 6 of an object is read and written on its camera, while channel 7, the distance, stays
// with the object. Writing, deleting and showing weights must all ask here, or they would touch
// different tracks.
int ChannelOwner(MrvI& scene, int object, int channel) {
  return channel == kFovChannel ? CameraOf(scene, object) : object;
}

// The seed value spinners: which display component or angle they edit.
struct SeedEntry {
  // `component` counts in display axes for 0 to 2, so for those it is not the number of the stored
  // x, y or z channel; SeedBit translates.
  int id;
  int component;  // 0-2 L/R, F/B, U/D; 3 tilt, 4 pan, 5 roll
  const char* name;
};
// Looked up by id or walked whole, so the order of the entries is free. The component numbers are
// not: they index the refresh's value array.
constexpr SeedEntry kSeeds[] = {
    {IDC_SOFT_XVSPN, 0, "L/R Value"},  {IDC_SOFT_YVSPN, 1, "F/B Value"}, {IDC_SOFT_ZVSPN, 2, "U/D Value"},
    {IDC_SOFT_TVSPN, 3, "Tilt Value"}, {IDC_SOFT_PVSPN, 4, "Pan Value"}, {IDC_SOFT_RVSPN, 5, "Roll Value"},
};
const SeedEntry* FindSeed(int id) {
  for (const SeedEntry& entry : kSeeds)
    if (entry.id == id) return &entry;
  return nullptr;
}
/// The not-keyed bit of a display component: F/B and U/D show z and y outside axis mode 0.
int SeedBit(int axes, int component) {
  // In axis mode 1, F/B (component 1) gives the bit of channel 2, which is z, and U/D gives that
  // of channel 1, which is y.
  if (component == 1) return HexKey::UnkeyedBit(axes == 0 ? 1 : 2);
  if (component == 2) return HexKey::UnkeyedBit(axes == 0 ? 2 : 1);
  // L/R and the three angles have the same number as component and as channel.
  return HexKey::UnkeyedBit(component);
}
// Returns a reference into the key, so the caller can assign through it. Whatever is not 3 or 4
// counts as roll, so only components 3 to 5 may be passed.
double& Angle(HexKey& key, int component) { return component == 3 ? key.tilt : component == 4 ? key.pan : key.roll; }

// The plate width belongs to the shot, so the way goes from the camera to its shot. It turns field
// of view into focal length and back.
double BackPlate(MrvI& scene, int camera) {
  return Shots(scene).GetShotBackPlateWidth(Objects(scene).GetObjShot(camera));
}
FOVKey SeedFOVAt(MrvI& scene, int camera, int frame) { return Objects(scene).GetObjFOVKey(camera, frame, PATH_SEED); }

// A control that is not found is passed over, so a refresh does not depend on each of them being
// there.
void SetSpinner(HWND dialog, int id, double value, bool keyed) {
  if (auto* spinner = Spinner::Find(dialog, id)) {
    spinner->SetValue(value);
    spinner->SetKeyed(keyed);
  }
}
// Callers pass a masked flag word. Converting it to bool first makes any flag, whatever its value,
// light the button as 1.
void Light(HWND dialog, int id, bool on) {
  if (auto* button = PushButton::Find(dialog, id)) button->SetChecked(on ? 1 : 0);
}

// --- Locks ---

/// A click toggles the flags at the frame (a group switches all off when any is on), Ctrl clears them over the
/// shot, Shift truncates them from the frame and a right click removes their key at the frame.
void LockStep(MrvI& scene, int owner, int frame, int flags, bool group, bool rightClick) {
  ObjectAccess& objects = Objects(scene);
  // Two masks describe the frame: which flags are on, and which of them have a key here. A key for
  // one flag must pass the others' bits on unchanged.
  const int locked = objects.GetObjSoftLocked(owner, frame), marks = objects.GetObjSoftKeyed(owner, frame);
  // The modifiers are tested before the kind of click, so they work with the left and right button
  // alike. With both held, Ctrl wins and the truncation starts at frame 0.
  if (IsKeyDown(VK_CONTROL)) return objects.TruncateObjSoftLock(owner, 0, flags);
  if (IsKeyDown(VK_SHIFT)) return objects.TruncateObjSoftLock(owner, frame, flags);
  // Removing the key takes away only its marks; the on and off states are passed as they were
  // read.
  if (rightClick) return objects.SetObjSoftLockKey(owner, frame, locked, marks & ~flags);
  // A group switches off when any of its flags is on, like a single flag.
  const bool on = !(locked & flags);
  (void)group;
  // With only X on, a click on Pos switches X, Y and Z off; the next click switches the three on.
  // The marks are added either way, because switching off is a key too.
  objects.SetObjSoftLockKey(owner, frame, on ? locked | flags : locked & ~flags, marks | flags);
}

// --- Copying solved values into the targets ---

enum class Target { Path, FOV, Distance };
// The frames to copy: the whole shot, the playback range as far as it lies in the shot, or the
// current frame alone.
enum class Span { Shot, Playback, Frame };

// Copies solved values over a span into the seed path, the seed field of view or the desired
// distance, as one undo step. Only frames whose solved key is KEY_KEYED are copied; at the others
// the target gets no new value.
void GetSolved(MrvI& scene, Target target, Span span) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  const int object = Working(scene), camera = CameraOf(scene, object), shot = objects.GetObjShot(object);
  const int frame = Focus(scene).CurrentFrame();
  int first = db.Get<int>(SHOT, shot, SHOT_START), last = db.Get<int>(SHOT, shot, SHOT_END);
  // Keeps the part of the playback range inside the shot: a shot of 0 to 200 with playback 50 to
  // 300 gives 50 to 200. Ranges that do not meet leave first greater than last.
  if (span == Span::Playback)
    first = std::max(first, UiState(scene).playStart), last = std::min(last, UiState(scene).playEnd);
  // A single frame replaces both ends, and below it skips the question.
  if (span == Span::Frame) first = last = frame;
  const std::string ask[] = {kSolverMessageTexts.Lookup("Get solved path and save as seed path?"),
                             kSolverMessageTexts.Lookup("Get solved FOV and save as seed FOV?"),
                             kSolverMessageTexts.Lookup("Get solved distance and save as constraint?")};
  static constexpr const char* kNames[] = {"Get solved path and save as seed path",
                                           "Get solved FOV and save as seed FOV",
                                           "Get solved distance and save as constraint"};
  static constexpr const char* kFrameNames[] = {"Get 1f solved path and save as seed path",
                                                "Get 1f solved FOV and save as seed FOV",
                                                "Get 1f solved distance and save as constraint"};
  // The three text arrays are indexed by the enum's value, so their order must stay path, field of
  // view, distance.
  const int which = int(target);
  if (span != Span::Frame) {
    const std::string caption = objects.GetObjName(target == Target::FOV ? camera : object);
    // The question comes before Begin, so no transaction is open while the message box waits, and
    // a refusal leaves nothing to undo.
    if (MessageBox(MainWindowOf(scene), ask[which], caption.c_str(), MB_OKCANCEL) != IDOK) return;
    // An empty range ends here, before an undo step without content could be made.
    if (first > last) return;
  }
  db.Begin();
  for (int at = first; at <= last; ++at) {
    if (target == Target::Path) {
      HexKey key = objects.GetObjHex(object, at, PATH_CURRENT);
      if (key.status != KEY_KEYED) continue;
      key.keyTypes &= ~(0x3F << 8);
      objects.PutObjHex(object, at, key, PATH_SEED);
    } else if (target == Target::FOV) {
      // The seed is stored on the camera even when the working object is something else, as the
      // solved field of view is read from there.
      const FOVKey solved = objects.GetObjFOVKey(camera, at, PATH_CURRENT);
      if (solved.status == KEY_KEYED) objects.SetObjSeedFOV(camera, at, solved.fov, KEY_KEYED);
    } else {
      const HexKey here = objects.GetObjHex(object, at, PATH_CURRENT);
      if (here.status != KEY_KEYED) continue;
      // A camera's distance is measured from the origin, another object's from its camera at the
      // same frame. With the object at (4, 6, 3) and the camera at (1, 2, 3) the difference is (3,
      // 4, 0) and the distance 5.
      double x = here.x, y = here.y, z = here.z;
      if (!objects.IsCamera(object)) {
        const HexKey base = objects.GetObjHex(camera, at, PATH_CURRENT);
        x -= base.x, y -= base.y, z -= base.z;
      }
      objects.SetObjDistCnsKey(object, at, std::sqrt(x * x + y * y + z * z));
    }
  }
  // Interpolating once after the loop is enough, as the frames between depend on the finished
  // keys. It has to happen before Accept to belong to the same undo step.
  if (target == Target::Path) objects.InterpolateObjPath(object, true);
  if (target == Target::FOV) objects.InterpolateObjFOV(camera, true);
  db.Accept(span == Span::Frame ? kFrameNames[which] : kNames[which]);
  Windows(scene).RedrawAll();
}

// --- Stepping between keys ---

void StepToKey(MrvI& scene, int direction) {
  // The working object follows the selection, so its shot need not be the active one that holds the current frame.
  const int object = Working(scene), shot = Objects(scene).GetObjShot(object), current = Focus(scene).CurrentFrame();
  // The limits come from the working object's own shot, and the search stays inside them.
  const int first = Db(scene).Get<int>(SHOT, shot, SHOT_START), last = Db(scene).Get<int>(SHOT, shot, SHOT_END);
  const int end = direction < 0 ? first : last;
  // Already at the end in this direction: neither the frame nor the views are touched.
  if (current == end) return;
  // A current frame outside the shot starts from the nearest end. In a shot of 10 to 100, frame 5
  // stepping forward starts at 10 and looks at 11 first.
  const int frame = std::clamp(current, first, last);
  // Without a key on the way the step goes to the end of the shot, so the loop need not look at
  // the end frame itself. With keys at 20 and 40 and a shot ending at 100, forward steps from 20
  // go to 40 and then to 100.
  int found = end;
  // The desired distance is set in this dialog too, so its keys are stops beside the locks' own.
  const GenKeyTrack distance = scene.Track(OBJECT, object, OBJ_DISTCNS);
  for (int at = frame + direction; direction < 0 ? at > end : at < end; at += direction)
    if (Objects(scene).ObjSoftKeyAt(object, at) || distance.IsKeyed(at)) {
      found = at;
      break;
    }
  // Only the current frame changes, so there is no undo step.
  Focus(scene).SetFrame(found);
  CallHook(WindowHooks().centerCamViews, scene);
  Windows(scene).RedrawAll();
}

// --- Spinners ---

void WriteSeedValue(MrvI& scene, const SeedEntry& entry, double value) {
  ObjectAccess& objects = Objects(scene);
  const int object = Working(scene), frame = Focus(scene).CurrentFrame(), axes = Axes(scene);
  // The whole key is read, one part changed and the whole key put back, so the remaining values at
  // this frame are kept.
  HexKey key = objects.GetObjHex(object, frame, PATH_SEED);
  if (key.status != KEY_KEYED) {
    // A frame without a key becomes one with each channel marked as not keyed. The branches below
    // then clear the marks of the edited group, so a first pan value keys the rotation and leaves
    // the position unkeyed.
    key.keyTypes = DefaultKeyTypeMask();
    for (int channel = 0; channel < HexKey::kChannels; ++channel) key.keyTypes |= HexKey::UnkeyedBit(channel);
    key.status = KEY_KEYED;
  }
  if (entry.component < 3) {
    // The edit happens in display axes and is converted back, because a shown component may be
    // another stored one, or its negative. In axis mode 1, a U/D value of 5 stores y as -5.
    DisplayAxes shown = ToDisplayAxes(axes, key.x, key.y, key.z);
    (entry.component == 0 ? shown.lr : entry.component == 1 ? shown.fb : shown.ud) = value;
    FromDisplayAxes(axes, shown, key.x, key.y, key.z);
    // The three position channels become keyed together: an L/R value also keys F/B and U/D at
    // what they were.
    for (int channel = 0; channel < 3; ++channel) key.keyTypes &= ~HexKey::UnkeyedBit(channel);
  } else {
    Angle(key, entry.component) = value;
    // Likewise, one angle keys tilt, pan and roll together.
    for (int channel = 3; channel < 6; ++channel) key.keyTypes &= ~HexKey::UnkeyedBit(channel);
  }
  objects.PutObjHex(object, frame, key, PATH_SEED);
  // Interpolation works from the stored keys, so it comes after the key is put.
  objects.InterpolateObjPath(object, true);
}

// Called with the transaction open. During a drag ConnectUndoSpinner cancels the previous value
// before the next is written, so each call starts from the scene as it was before the drag and
// must not build on an earlier call.
void WriteValue(MrvI& scene, int id, double value) {
  ObjectAccess& objects = Objects(scene);
  const int object = Working(scene), camera = CameraOf(scene, object), frame = Focus(scene).CurrentFrame();
  if (const WeightEntry* weight = FindWeight(id)) {
    // A group writes the same value to each of its channels, each on the object that owns it.
    for (const int channel : weight->channels)
      objects.SetObjSoftWeightKey(channel, ChannelOwner(scene, object, channel), frame, value);
  } else if (id == IDC_SOFT_DISTSPN) {
    objects.SetObjDistCnsKey(object, frame, value);
  } else if (const SeedEntry* seed = FindSeed(id)) {
    WriteSeedValue(scene, *seed, value);
  } else if (id == IDC_SOFT_FOVSPN || id == IDC_SOFT_FLSPN) {
    // Focal length is stored as an angle: twice the arc tangent of half the plate width over the
    // length. A plate of 36 with a length of 35 gives 2 * atan(18 / 35), about 54.4 degrees. The
    // lower bound of 1e-9 keeps the division from meeting zero.
    const double fov =
        id == IDC_SOFT_FOVSPN ? value : 2 * std::atan(0.5 * BackPlate(scene, camera) / std::max(value, 1e-9));
    objects.SetObjSeedFOV(camera, frame, fov, KEY_KEYED);
    // The seed between keys has to be computed again after each new key, inside the same undo
    // step.
    objects.InterpolateObjFOV(camera, true);
  }
}

// Asked when a value is accepted. An id that matches nothing else is called focal length, so a new
// spinner needs its own case before the last line.
const char* ValueName(int id) {
  if (const WeightEntry* weight = FindWeight(id)) return weight->name;
  if (const SeedEntry* seed = FindSeed(id)) return seed->name;
  if (id == IDC_SOFT_DISTSPN) return "Distance Value";
  return id == IDC_SOFT_FOVSPN ? "Field of View" : "Focal Length";
}

// Weights and distances follow the modifier keys and may lose several keys at once; the seed path
// and seed field of view change at the current frame only.
void DeleteKey(MrvI& scene, int id) {
  const int object = Working(scene), camera = CameraOf(scene, object), frame = Focus(scene).CurrentFrame();
  if (const WeightEntry* weight = FindWeight(id)) {
    // Read once before the step, so a group's channels are deleted in the same mode even if a
    // modifier is released meanwhile.
    const int mode = DeletionMode();
    return UndoStep(scene, weight->deleted, [&] {
      for (const int channel : weight->channels)
        Objects(scene).DeleteObjSoftWeightKeys(channel, ChannelOwner(scene, object, channel), frame, mode);
    });
  }
  if (id == IDC_SOFT_DISTSPN)
    return UndoStep(scene, "Deleted Distance Constraint Key",
                    [&] { Objects(scene).DeleteObjDistCnsKeys(object, frame, DeletionMode()); });
  if (const SeedEntry* seed = FindSeed(id)) {
    return UndoStep(scene, "Deleted seed path key", [&] {
      HexKey key = Objects(scene).GetObjHex(object, frame, PATH_SEED);
      // Deleting marks just the one channel as not keyed, whereas writing a value keys its whole
      // group. The other channels keep their marks, and the interpolation runs over the changed
      // key.
      key.keyTypes |= SeedBit(Axes(scene), seed->component);
      Objects(scene).PutObjHex(object, frame, key, PATH_SEED);
      Objects(scene).InterpolateObjPath(object, true);
    });
  }
  const FOVKey current = SeedFOVAt(scene, camera, frame);
  // With no key here, returning before UndoStep avoids an empty entry in the undo history.
  if (current.status != KEY_KEYED) return;
  UndoStep(scene, "Deleted FOV key", [&] {
    // The value stays and only the status drops from keyed to valid; the interpolation that
    // follows no longer finds a key at this frame.
    Objects(scene).SetObjSeedFOV(camera, frame, current.fov, KEY_VALID);
    Objects(scene).InterpolateObjFOV(camera, true);
  });
}

void ConnectSpinner(MrvI& scene, HWND dialog, int id) {
  // May be null; ConnectUndoSpinner then returns without connecting anything.
  Spinner* spinner = Spinner::Find(dialog, id);
  // A change of the seed field of view is a spinal edit when spinal editing is on, whether dragged, typed or stepped:
  // it starts when the undo step opens, updates after each value is written, and ends before the step is accepted
  // (or is abandoned before it is cancelled).
  UndoSpinnerHooks spinal;
  // For other spinners the four hooks stay empty, and ConnectUndoSpinner skips empty ones.
  if (id == IDC_SOFT_FOVSPN || id == IDC_SOFT_FLSPN)
    spinal = {.begin = [&scene] { SpinalBegin(scene, SpinalEdit::SeedFov); },
              .changed = [&scene] { SpinalUpdate(scene); },
              .end = [&scene] { SpinalEnd(scene); },
              .cancel = [&scene] { SpinalCancel(scene); }};
  // The callbacks hold the id by value but the scene by reference, so the scene must outlive the
  // dialog.
  ConnectUndoSpinner(
      scene, spinner, [&scene, id](double value) { WriteValue(scene, id, value); }, [id] { return ValueName(id); },
      [&scene, id] { DeleteKey(scene, id); }, std::move(spinal));
}

void SetupSpinners(MrvI& scene, HWND dialog) {
  // Half a percent of the object's world size: 0.5 for a size of 100. Position and distance steps
  // thus suit the scale of the scene as it is when the dialog opens.
  const double step = 0.005 * Objects(scene).GetObjWorldSize(Working(scene));
  // Sets a spinner's range, start value and step, then connects its callbacks.
  const auto setup = [&](int id, Spinner::Kind kind, double least, double initial, double most, double by) {
    if (auto* spinner = Spinner::Find(dialog, id)) {
      spinner->Setup(kind, false, least, initial, most, by);
    }
    ConnectSpinner(scene, dialog, id);
  };
  // Weights run from 0 to 120 in steps of 0.5; the refresh caps what it shows at the same 120.
  // Only the distance weight starts at 60 instead of 0.
  for (const WeightEntry& weight : kWeights)
    setup(weight.id, Spinner::eFloat, 0, weight.id == IDC_SOFT_DSPN ? 60 : 0, 120, 0.5);
  for (const int id : {IDC_SOFT_XVSPN, IDC_SOFT_YVSPN, IDC_SOFT_ZVSPN})
    setup(id, Spinner::eReal, -kHuge, 0, kHuge, step);
  setup(IDC_SOFT_DISTSPN, Spinner::eReal, -kHuge, 20, kHuge, step);
  for (const int id : {IDC_SOFT_PVSPN, IDC_SOFT_TVSPN, IDC_SOFT_RVSPN})
    setup(id, Spinner::eAngle, -kHuge, 0, kHuge, 0.05 * kDegree);
  // The limits are 1 and 135 degrees, in radians, which keeps the half angle between 0 and 90
  // degrees, where its tangent is positive and finite.
  setup(IDC_SOFT_FOVSPN, Spinner::eAngle, kDegree, 45 * kDegree, 135 * kDegree, 0.01 * kDegree);
  // The upper limit of 1000 is also the cap the refresh puts on the computed focal length, so the
  // two should change together.
  setup(IDC_SOFT_FLSPN, Spinner::eFloat, 1, 35, 1000, 0.02);
}

void Command(MrvI& scene, HWND dialog, int id, int code) {
  const int object = Working(scene), frame = Focus(scene).CurrentFrame();
  // Locks come first because they are the controls here that act on a right click; the return for
  // right clicks below would swallow it.
  for (const LockEntry& lock : kLocks) {
    if (lock.id != id) continue;
    // The field of view's lock is kept on the camera; the groups and other flags go to the working
    // object.
    const int owner = lock.flags == SOFTLOCK_FOV ? CameraOf(scene, object) : object;
    const bool group = lock.id == IDC_SOFT_POSBTN || lock.id == IDC_SOFT_ROTBTN || lock.id == IDC_SOFT_ABTN;
    return UndoStep(scene, lock.name,
                    [&] { LockStep(scene, owner, frame, lock.flags, group, code == PushButton::kRightClicked); });
  }
  if (code == PushButton::kRightClicked) return;
  switch (id) {
    case IDC_SOFT_SHOWPATH:
      // An interface setting, not scene data, so it is switched without an undo step.
      UiState(scene).SeedPathEditing = !UiState(scene).SeedPathEditing;
      return Windows(scene).RedrawAll();
    case IDC_SOFT_BWD: return StepToKey(scene, -1);
    case IDC_SOFT_FWD: return StepToKey(scene, 1);
    case IDC_SOFT_GETPATH: return GetSolved(scene, Target::Path, Span::Shot);
    case IDC_SOFT_GETPATHPB: return GetSolved(scene, Target::Path, Span::Playback);
    case IDC_SOFT_GETPATH1: return GetSolved(scene, Target::Path, Span::Frame);
    case IDC_SOFT_GETFOV: return GetSolved(scene, Target::FOV, Span::Shot);
    case IDC_SOFT_GETFOVPB: return GetSolved(scene, Target::FOV, Span::Playback);
    case IDC_SOFT_GETFOV1: return GetSolved(scene, Target::FOV, Span::Frame);
    case IDC_SOFT_GETDIST: return GetSolved(scene, Target::Distance, Span::Shot);
    case IDC_SOFT_GETDISTPB: return GetSolved(scene, Target::Distance, Span::Playback);
    case IDC_SOFT_GETDIST1: return GetSolved(scene, Target::Distance, Span::Frame);
    default: return;
  }
  (void)dialog;
}

// Sets the dialog up once and hands later messages to the shared floating-dialog code, with the
// refresh and Command as callbacks.
INT_PTR SoftLockDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Has to come first: PanelScene reads the scene from here, and until then messages get 0 and
    // default handling.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    g_dialog = dialog;
    open_adjust(dialog, IDD_SOFT);
    // Ranges and start values are set before the first refresh, which then replaces the start
    // values with the scene's.
    SetupSpinners(scene, dialog);
    for (const LockEntry& lock : kLocks)
      if (auto* button = PushButton::Find(dialog, lock.id)) button->SetToggles(true);
    for (const auto& [id, glyph] : {std::pair{IDC_SOFT_BWD, "previous-key"}, {IDC_SOFT_FWD, "next-key"}})
      if (auto* button = PushButton::Find(dialog, id)) button->SetAutoRepeat(true)->SetIcon(glyph);
    const int swap = Axes(scene) != 0;
    SwapControlPositions(swap, dialog, IDC_SOFT_YBTN, IDC_SOFT_ZBTN);
    SwapControlPositions(swap, dialog, IDC_SOFT_YSPN, IDC_SOFT_ZSPN);
    SetDialogToolTips(kSoftLockTips, dialog);
    OpenFloatingDialog(scene, dialog, IDM_LAUNCH_SOFTLOCK);
    RefreshSoftLockDlg(scene, dialog);
    ReportUIEvent(IDD_SOFT, dialog, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(dialog);
  if (!scene) return 0;
  return HandleFloatingDialogMessage(*scene, dialog, message, wParam, IDD_SOFT, g_dialog, RefreshSoftLockDlg,
                                     [&](int id, int code) { Command(*scene, dialog, id, code); });
}

}  // namespace

// Mode 0 shows the axes as stored, mode 1 shows z as F/B and -y as U/D, any other mode z as F/B
// and y as U/D. The point (1, 2, 3) becomes (1, 2, 3), (1, 3, -2) and (1, 3, 2).
DisplayAxes ToDisplayAxes(int axes, double x, double y, double z) {
  const double a = axes == 0 ? 1 : 0, b = axes == 0 ? 0 : 1, c = axes == 0 ? 0 : axes == 1 ? -1 : 1;
  return {x, a * y + b * z, a * z + c * y};
}

// The inverse of ToDisplayAxes with the same three factors: in mode 1, (1, 3, -2) returns to (1,
// 2, 3). The factors are 0, 1 or -1, so going there and back does not round. Change both functions
// together.
void FromDisplayAxes(int axes, const DisplayAxes& shown, double& x, double& y, double& z) {
  const double a = axes == 0 ? 1 : 0, b = axes == 0 ? 0 : 1, c = axes == 0 ? 0 : axes == 1 ? -1 : 1;
  x = shown.lr;
  y = a * shown.fb + c * shown.ud;
  z = b * shown.fb + a * shown.ud;
}

// Exchanges two controls' places while their ids stay, so the tables, tips and handlers keep
// working. Calling it twice puts them back.
void SwapControlPositions(int swap, HWND dialog, int a, int b) {
  if (!swap) return;
  const HWND first = GetDlgItem(dialog, a), second = GetDlgItem(dialog, b);
  if (!first || !second) return;
  RECT one, two;
  // Both places are read before either control moves; otherwise the second would be sent to where
  // it already is.
  GetWindowRect(first, &one);
  GetWindowRect(second, &two);
  POINT p1{one.left, one.top}, p2{two.left, two.top};
  // GetWindowRect gives screen coordinates, but a child window is placed in its parent's client
  // coordinates.
  ScreenToClient(dialog, &p1);
  ScreenToClient(dialog, &p2);
  // The zero size is ignored because of SWP_NOSIZE, and SWP_NOZORDER keeps the order that the Tab
  // key follows.
  SetWindowPos(first, nullptr, p2.x, p2.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(second, nullptr, p1.x, p1.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Null both before the first opening and after the window is gone, whatever the stored handle
// says.
HWND SoftLockDialog() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void LaunchSoftLock(MrvI& scene) {
  // A second launch closes the open dialog, so there is at most one for g_dialog to hold.
  if (const HWND open = SoftLockDialog()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  CreateDialogIndirectParam(nullptr, &kSoftLock, MainWindowOf(scene), SoftLockDlgProc,
                            reinterpret_cast<LPARAM>(&scene));
}

void RefreshSoftLockDlg(MrvI& scene, HWND dialog) {
  ObjectAccess& objects = Objects(scene);
  // Without objects the working index would still be 0, so nothing may be read before this test.
  if (!dialog || Db(scene).Count(OBJECT) == 0) return;
  const int object = Working(scene), camera = CameraOf(scene, object), frame = Focus(scene).CurrentFrame();
  const std::string title = kTitle + objects.GetObjName(object);
  // Writing the title only when it differs spares the caption a repaint at each refresh.
  if (GetWindowText(dialog) != title) SetWindowText(dialog, title);

  const int locked = objects.GetObjSoftLocked(object, frame);
  if (auto* box = Widget::Find<CheckBox>(dialog, IDC_SOFT_FREEZE)) box->SetChecked(locked & SOFTLOCK_FREEZE);
  // A group lights when any of its flags is on, the same test LockStep uses, so a lit button is
  // one that a click switches off. The zero-weighted frame is a check box and the field of view is
  // read from the camera, so both are handled apart.
  for (const LockEntry& lock : kLocks)
    if (lock.id != IDC_SOFT_FREEZE && lock.id != IDC_SOFT_FBTN) Light(dialog, lock.id, locked & lock.flags);
  Light(dialog, IDC_SOFT_FBTN, objects.GetObjSoftLocked(camera, frame) & SOFTLOCK_FOV);
  // The button can be used only with a camera as the working object and its lens mode at 2.
  EnableDlgItem(dialog, IDC_SOFT_FBTN,
                Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE) == 2 && objects.IsCamera(object));
  Light(dialog, IDC_SOFT_SHOWPATH, UiState(scene).SeedPathEditing);

  // Each weight, and the groups as the largest of theirs, keyed when any is.
  for (const WeightEntry& weight : kWeights) {
    // Weights of 60, 0 and 30 on the three position axes show as 60 for Pos, marked as keyed if
    // any of the three has a key at this frame.
    double value = 0;
    bool keyed = false;
    for (const int channel : weight.channels) {
      const int owner = ChannelOwner(scene, object, channel);
      value = std::max(value, objects.GetObjSoftWeight(channel, owner, frame));
      keyed |= TrackAt(scene, OBJECT, owner, kWeightAttribute[channel]).IsKeyed(frame);
    }
    SetSpinner(dialog, weight.id, std::min(value, 120.0), keyed);
  }
  SetSpinner(dialog, IDC_SOFT_DISTSPN, std::max(0.0, objects.GetObjDistCns(object, frame)),
             TrackAt(scene, OBJECT, object, OBJ_DISTCNS).IsKeyed(frame));

  const FOVKey fov = SeedFOVAt(scene, camera, frame);
  const bool fovKeyed = fov.status == KEY_KEYED;
  SetSpinner(dialog, IDC_SOFT_FOVSPN, fov.fov, fovKeyed);
  // The inverse of the conversion in WriteValue: 18 / tan(27.2 degrees) gives about 35 for a plate
  // of 36. As the angle nears 0 the quotient grows without bound, and the cap turns it into 1000.
  SetSpinner(dialog, IDC_SOFT_FLSPN, std::min(0.5 * BackPlate(scene, camera) / std::tan(fov.fov / 2), 1000.0),
             fovKeyed);

  const HexKey seed = objects.GetObjHex(object, frame, PATH_SEED);
  // When the frame has no key, the stored marks do not count: ~0 sets each bit, so the six
  // spinners show as not keyed.
  const int unkeyed = seed.status == KEY_KEYED ? seed.keyTypes : ~0;
  const int axes = Axes(scene);
  const DisplayAxes shown = ToDisplayAxes(axes, seed.x, seed.y, seed.z);
  // The order must follow SeedEntry's components, with tilt before pan, because the loop below
  // indexes by them.
  const double values[] = {shown.lr, shown.fb, shown.ud, seed.tilt, seed.pan, seed.roll};
  for (const SeedEntry& entry : kSeeds)
    SetSpinner(dialog, entry.id, values[entry.component], !(unkeyed & SeedBit(axes, entry.component)));
}
