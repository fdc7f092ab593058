// The Lens panel. It shows the lens of the working object's camera at the current frame; every value is read again
// from the scene at each refresh, and each edit is one undo step (a spinner drag is one step, holding its last value).

#include "ui/lens/lens_panel.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/lens/advanced_lens.h"
#include "ui/lens/lens_lines.h"
#include "ui/lens/lens_type_combo.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The mode stored for "Fixed, with estimate"; LensModeRadio and SetLensMode must agree on it.
constexpr int kLensModeEstimate = 3;
// Radians in one degree. Fields of view are held in radians, so 45 * kDegree is about 0.785.
constexpr double kDegree = 0.017453292519943295;
// Shift and Control widen a key deletion to the shot's end, or to the whole shot.
constexpr int kDeleteToEnd = 4, kDeleteAll = 8;

// The Lens, Lines and Selected Line groups, top to bottom.
const DialogTemplate kLensPanel{
    IDD_LENS_PANEL,
    "",
    108,
    325,
    dlg::kPanel,
    {
        dlg::Title("Lens", {5, 0, 100, 15}),
        dlg::Label("Field of view", {5, 15, 54, 12}),
        dlg::Spin(IDC_LENS_SPNFOV, {56, 15, 49, 12}),
        dlg::Label("Focal length", {5, 30, 55, 12}),
        dlg::Spin(IDC_LENS_SPNFL, {56, 30, 49, 12}),
        dlg::FirstRadio(IDC_LENS_KNOWN, "Known", {5, 45, 50, 12}),
        dlg::Radio(IDC_LENS_FIXED, "Fixed, unknown", {5, 60, 100, 12}),
        dlg::Radio(IDC_LENS_GUESS, "Fixed, with estimate", {5, 75, 100, 12}),
        dlg::Radio(IDC_LENS_ZOOM, "Zooming, unknown", {5, 90, 85, 12}),
        dlg::Button(IDC_LENS_MAKEKEY, "Make Key", {85, 45, 16, 15}),
        dlg::Button(IDC_LENS_SENSOR, "Sensor size", {5, 105, 100, 12}),
        dlg::Combo(IDC_PREP_LENSTYPE, {5, 120, 100, 12}),
        dlg::Label("Distortion", {5, 135, 43, 12}),
        dlg::Spin(IDC_LENS_SPNLD, {56, 135, 49, 12}),
        dlg::Check(IDC_LENS_CALCLD, "Calculate distortion", {5, 150, 100, 12}),
        dlg::Button(IDC_LENS_MOREDIS, "Advanced", {5, 165, 100, 12}),
        dlg::Button(IDC_SUMM_LENSFLOW, "Lens workflow", {5, 180, 100, 12}),
        dlg::Label("Stereo weight", {5, 195, 50, 12}),
        dlg::Spin(IDC_LENS_IDWEISPN, {56, 195, 49, 12}),
        dlg::Title("Lines", {5, 215, 100, 15}),
        dlg::Button(IDC_LENS_ADDCKL, "Add", {5, 228, 16, 15}),
        dlg::Button(IDC_LENS_KILLCKL, "Remove", {25, 228, 16, 15}),
        dlg::Button(IDC_LENS_CKALIGN, "Align", {75, 230, 30, 12}),
        dlg::Title("Selected Line", {5, 250, 100, 15}),
        dlg::Combo(IDC_LENS_CKTYPE, {5, 265, 100, 12}),
        dlg::Label("Length", {5, 280, 27, 12}),
        dlg::Spin(IDC_LENS_CKLENGSPN, {56, 280, 49, 12}),
        dlg::Label("Frame", {5, 295, 27, 12}),
        dlg::Button(IDC_LENS_CKFRAME, "Frame", {56, 295, 49, 12}),
        dlg::Button(IDC_LENS_CKSWAP, "Change direction", {5, 310, 100, 12}),
    },
};

// The table is built on the first call and shared by all later ones, so the reference stays good
// after the panel has gone.
const ControlTipTable& LensPanelTips() {
  static const ControlTipTable table{
      "lenspan",
      {
          {IDC_LENS_SPNFOV,
           "Lens field of view (degrees). Do NOT compare to on-set values if distortion is present---run the "
           "Lens/True Field of View script. For fisheyes, this is *your* *desired* field of view of the "
           "linearized output and must be *specified*. Not the same as a fisheye's stated maximum field of "
           "view! Always well less than 180."},
          {IDC_LENS_SPNFL,
           "Lens focal length (mm). Do NOT compare to on-set values if distortion is present---run the "
           "Lens/True Field of View script. For fisheyes, this reflects/changes the 'scale' factor. Inherently "
           "inaccurate for Equisolid lenses, see k1 on wikipedia's fisheye page. Sensor width on Shot/Edit Shot "
           "MUST be correct to use this."},
          {IDC_LENS_KNOWN, "Lens focal length is known (fixed or zooming)"},
          {IDC_LENS_FIXED, "Lens focal length is unknown, but does not zoom."},
          {IDC_LENS_GUESS, "No zoom, and an estimated FOV/FL is set up. Check sensor (plate) width!"},
          {IDC_LENS_ZOOM, "Lens can zoom."},
          {IDC_LENS_MAKEKEY, "Make a key on the focal length."},
          {IDC_PREP_LENSTYPE,
           "Select the lens model to be used. Changing to an incompatible model will clear and reset all the "
           "parameters, so exercise care and set this initially."},
          {IDC_LENS_SPNLD,
           "Lens distortion coefficient, quadratic for traditional mode, or the primary distortion coefficient "
           "for advanced modes."},
          {IDC_LENS_CALCLD,
           "Calculate lens quadratic distortion during solving (with many points). For advanced lens types, "
           "whether the primary distortion coefficient is in Calculate mode."},
          {IDC_LENS_MOREDIS,
           "Launches the control panel for additional lens distortion calculations. Lights up if any "
           "additional items are being calculated."},
          {IDC_SUMM_LENSFLOW, "Run the lens workflow script"},
          {IDC_LENS_IDWEISPN,
           "Weight to keep stereo FOVs the same, 60=nominal, 0=off. Warning: lenses are never *identical*!"},
          {IDC_LENS_ADDCKL, "Add new distortion/alignment lines in camera view."},
          {IDC_LENS_KILLCKL, "Kill the selected distortion/alignment line. Control-click for all."},
          {IDC_LENS_CKALIGN, "Align scene to match lines. Control-click for all. Shift: try harder."},
          {IDC_LENS_CKTYPE,
           "Alignment specific"
           "ations for selected line"},
          {IDC_LENS_CKLENGSPN, "Length of selected line"},
          {IDC_LENS_CKFRAME,
           "Frame at which lines are defined, click to go there, right-click to set to current frame."},
          {IDC_LENS_CKSWAP, "Swap beginning and end of line"},
      }};
  return table;
}

// One per panel: allocated at WM_INITDIALOG, reached through the window's user data and deleted at
// WM_DESTROY. The spinner handlers keep a reference to it.
struct LensPanelState {
  MrvI& scene;
  int dragging = 0;  ///< the spinner whose drag holds the open transaction
};

// Null before WM_INITDIALOG has stored the state and again once WM_DESTROY has cleared it.
LensPanelState* StateOf(HWND panel) {
  return reinterpret_cast<LensPanelState*>(GetWindowLongPtr(panel, GWLP_USERDATA));
}

/// The shot of the working object, which the sensor texts describe.
int WorkingShotOf(const MrvI& scene) { return Objects(scene).GetObjShot(Focus(scene).GetWorkingObject()); }

// Gives -1 both without a working object and for an index past the last object, so callers need
// the one test.
int CameraOf(const MrvI& scene) {
  const int object = Focus(scene).GetWorkingObject();
  return object >= 0 && object < Db(scene).Count(OBJECT) ? Objects(scene).GetObjCamera(object) : -1;
}

/// The camera's lens type. The scene's reader has put every stored type right, so another one here is a fault of the
/// program.
int LensTypeOf(const MrvI& scene, int camera) {
  const int type = Objects(scene).GetObjAdvLensType(camera);
  if (!IsLensType(type)) AssertFailed("IsLensType(type)");
  return type;
}

// Relies on the fisheye types being numbered without a gap between these two, both ends included.
bool IsFisheye(int type) { return type >= kLensFisheyeStereographic && type <= kLensFisheyeOrthographic; }
/// The scale that a fisheye's focal length is reported in.
double FisheyeFactor(int type) {
  return type == kLensFisheyeEquidistant || type == kLensFisheyeOrthographic ? 0.5 : 0.25;
}

// Plate widths are divided by this for display, so a preference of zero or less falls back to 1
// and leaves the stored width as it is.
double PlateScale() {
  const double scale = Prefs().GetDouble(Pref::defaultPlateWidthUnits);
  return scale > 0 ? scale : 1;
}
// Tells the unit from the size of the divisor: 25.4 gives "in" and 1 gives "mm".
const char* PlateUnit() { return PlateScale() > 10 ? "in" : "mm"; }

/// The track shown, and so edited: the seed while nothing is solved or the seed path is shown, as the displayed
/// field of view is chosen.
bool ShowsSeed(const MrvI& scene, int camera) {
  // An empty solved history makes every field of view edit go to the seed. Readers and writers
  // must both ask here, or an edit would change a track other than the one displayed.
  return Db(scene).CountOrZero(OBJECT, camera, OBJ_FOVHIST) == 0 || UiState(scene).SeedPathEditing;
}

// A width of 36 with aspect 1.5 and a plate scale of 1 gives "36.000 x 24.000 mm". An aspect that
// isn't above zero shows a height of 0 and avoids the division.
std::string SensorCaption(const MrvI& scene, int shot) {
  const double plate = Db(scene).Get<double>(SHOT, shot, SHOT_PLATEW) / PlateScale();
  const double aspect = Db(scene).Get<double>(SHOT, shot, SHOT_REFASP);
  char text[96];
  std::snprintf(text, sizeof text, "%.3lf x %.3lf %s", plate, aspect > 0 ? plate / aspect : 0.0, PlateUnit());
  return text;
}

// Built anew for each request from WM_NOTIFY. The parts are joined with carriage returns, and each
// translated pattern must keep the same conversions in the same order, since the arguments are
// passed by position.
std::string SensorTooltip(const MrvI& scene, int shot) {
  const Scene& db = Db(scene);
  const ShotAccess& shots = Shots(scene);
  const double s = PlateScale(), p = db.Get<double>(SHOT, shot, SHOT_PLATEW);
  // A missing aspect counts as 1 here, so the height shown equals the width, where the button's
  // caption shows 0.
  const double a = db.Get<double>(SHOT, shot, SHOT_REFASP) > 0 ? db.Get<double>(SHOT, shot, SHOT_REFASP) : 1;
  const double squeeze = db.Get<double>(SHOT, shot, SHOT_SQEZ);
  const int rawWidth = shots.GetShotRawWidth(shot), rawHeight = shots.GetShotRawHeight(shot);
  const ShotImageSize image = shots.GetShotImageSize(shot);
  const double fullAspect = shots.GetShotAspect(shot) > 0 ? shots.GetShotAspect(shot) : 1;
  const double full = shots.GetShotBackPlateWidth(shot);
  // Each line's pattern is in the interface language.
  std::string text =
      StringPrintf("Sensor size: %.3lf x %.3lf %s, aspect %.3lg\r"_tr.c_str(), p / s, p / s / a, PlateUnit(), a);
  // Pixel aspect is the image aspect divided by width over height: 1.778 at 1920 x 1080 gives 1,
  // and at 1440 x 1080 about 1.333. A width of zero shows 0.
  text += StringPrintf("Raw image: %d x %d, pixel aspect %.3lg\r"_tr.c_str(), rawWidth, rawHeight,
                       rawWidth > 0 ? a / rawWidth * rawHeight : 0.0);
  // The tolerance lets a squeeze that differs from 1 by no more than 0.001 read as none.
  text += std::fabs(squeeze - 1) > 0.001 ? StringPrintf("Anamorphic squeeze: %.3lf\r"_tr.c_str(), squeeze)
                                         : "Anamorphic squeeze: none"_tr + "\r";
  text += StringPrintf("Preprocessed image: %d x %d, pixel aspect %.3lg\r"_tr.c_str(), image.width, image.height,
                       image.width > 0 ? fullAspect / image.width * image.height : 0.0);
  text += StringPrintf("Full sensor size: %.3lf x %.3lf %s, aspect %.3lg\r"_tr.c_str(), full / s, full / s / fullAspect,
                       PlateUnit(), fullAspect);
  return text + "Click this button to open the 'Shot/Edit Shot' settings."_tr;
}

/// The camera whose identical-FOV weight a stereo pair shares: the left eye.
int StereoWeightOwner(const MrvI& scene, int camera) {
  // A camera without an opposite has no pair, and -1 tells callers to show the weight as 0 and
  // disabled, and to write nothing.
  const int opposite = Objects(scene).GetObjOpposite(camera);
  if (opposite < 0) return -1;
  const int shot = Db(scene).Get<int>(OBJECT, camera, OBJ_SHOT);
  // A shot marked 1 makes this camera the owner; for any other value the opposite one is, so both
  // cameras of a pair read and write the same stored weight.
  return Db(scene).Get<int>(SHOT, shot, SHOT_STEREO) == 1 ? camera : opposite;
}

// A panel without this spinner is passed over. Enabling comes as an argument because
// RefreshLensPanel has enabled every control beforehand.
void ShowSpinner(HWND panel, int id, double value, bool keyed, bool enabled = true) {
  Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner) return;
  spinner->SetValue(value);
  spinner->SetKeyed(keyed);
  spinner->SetEnabled(enabled);
}

/// The radio that shows a lens mode; a mode outside 0 to 3 is a fault.
int LensModeRadio(int mode) {
  // Nothing is returned after the default case, so this depends on AssertFailed not coming back.
  switch (mode) {
    case LENSMODE_KNOWN: return IDC_LENS_KNOWN;
    case LENSMODE_FIXED: return IDC_LENS_FIXED;
    case kLensModeEstimate: return IDC_LENS_GUESS;
    case LENSMODE_ZOOMING: return IDC_LENS_ZOOM;
    default: AssertFailed("lens mode " + std::to_string(mode));
  }
}

/// The distortion spinner's range and decimals follow the camera's lens type as it is now, however the type changed
/// (this panel, the advanced lens window, a script, undo or another camera): the Classic range of -1 to 1 would clamp
/// an advanced lens's primary coefficient. A range already right is left alone.
void SetUpDistortionSpinner(MrvI& scene, HWND panel) {
  Spinner* spinner = Spinner::Find(panel, IDC_LENS_SPNLD);
  if (!spinner) return;
  const int camera = CameraOf(scene);
  const bool classic = camera < 0 || LensTypeOf(scene, camera) == kLensClassic;
  const double most = classic ? 1 : 25;
  // An exact comparison works here because both limits were set from the same whole numbers, 1 or
  // 25. The early return also makes the call cheap enough for every refresh.
  if (spinner->minimum == -most && spinner->maximum == most) return;
  spinner->Setup(Spinner::eFloat, false, -most, 0, most, 0.001)->SetDecimals(classic ? 5 : 6);
}

// Brings every control in line with the scene and writes nothing to it. It runs after commands, on
// kMsgRefresh and after a cancelled drag, so a control that an abandoned edit left wrong is put
// right here.
void RefreshLensPanel(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  const int camera = CameraOf(scene);
  const bool has = camera >= 0;
  // All children are enabled first and the exceptions disabled further down: the stereo weight
  // without a pair, and the line controls without a selection. Running this loop later would
  // switch those on again. Without a camera everything is disabled and the old values stay.
  for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, has);
  if (!has) return;
  const int frame = Focus(scene).CurrentFrame();
  const int type = LensTypeOf(scene, camera);
  const double plate = Shots(scene).GetShotBackPlateWidth(objects.GetObjShot(camera));
  const FOVKey key = objects.GetObjFOVKey(camera, frame, PATH_DISPLAYED);
  const bool fovKeyed = key.status == KEY_KEYED;
  ShowSpinner(panel, IDC_LENS_SPNFOV, key.fov, fovKeyed);
  if (IsFisheye(type)) {
    // For a fisheye, parameter 4 stands in for the focal length: a plate of 36, a factor of 0.5
    // and a scale of 0.6 show 30. A scale of zero shows 0 and skips the division. The key mark
    // follows this parameter's own keys, not those of the field of view.
    const double scale = objects.GetObjAdvParm(4, camera, frame);
    ShowSpinner(panel, IDC_LENS_SPNFL, scale != 0 ? plate * FisheyeFactor(type) / scale : 0,
                objects.FindObjAdvParmKey(4, camera, frame) >= 0);
  } else {
    // Half the plate over the tangent of half the angle: a plate of 36 at 90 degrees gives 18. The
    // focal length isn't stored for these types, so it shares the field of view's key mark.
    ShowSpinner(panel, IDC_LENS_SPNFL, 0.5 * plate / std::tan(0.5 * key.fov), fovKeyed);
  }
  const int mode = db.Get<int>(OBJECT, camera, OBJ_LENSMODE);
  // Windows clears every button from the first id to the last before checking one, so the four
  // radio ids must lie in one run.
  CheckRadioButton(panel, IDC_LENS_KNOWN, IDC_LENS_ZOOM, LensModeRadio(mode));
  if (PushButton* sensor = PushButton::Find(panel, IDC_LENS_SENSOR))
    sensor->SetText(SensorCaption(scene, WorkingShotOf(scene)));
  const int owner = StereoWeightOwner(scene, camera);
  // This value isn't tracked over time, so it is never marked as keyed.
  ShowSpinner(panel, IDC_LENS_IDWEISPN, owner >= 0 ? db.Get<double>(OBJECT, owner, OBJ_IDENTIWEI) : 0, false,
              owner >= 0);
  if (Boxer* types = Boxer::Find(panel, IDC_PREP_LENSTYPE)) types->SetCurrent(LensTypePosition(type));
  CheckBox* calculate = Widget::Find<CheckBox>(panel, IDC_LENS_CALCLD);
  // The range must be right before the value goes in below: an advanced coefficient of 3 would be
  // cut to 1 by a range left over from a Classic camera.
  SetUpDistortionSpinner(scene, panel);
  if (type == kLensClassic) {
    ShowSpinner(panel, IDC_LENS_SPNLD, db.Get<double>(OBJECT, camera, OBJ_DISTORT), false);
    // One bit among several in the same field; the others count towards the "Advanced" button.
    if (calculate) calculate->SetChecked((db.Get<int>(OBJECT, camera, OBJ_CALCLD) & LENSCALC_QUADRATIC) != 0);
  } else {
    ShowSpinner(panel, IDC_LENS_SPNLD, objects.GetObjAdvParm(0, camera, frame),
                objects.FindObjAdvParmKey(0, camera, frame) >= 0);
    // Mode 1 is shown checked and 0 unchecked. Any other mode gets the third, indeterminate state,
    // so it isn't mistaken for calculating.
    const int parameterMode = objects.GetObjAdvParmMode(0, camera);
    if (calculate)
      calculate->SetState(parameterMode == 1 ? BST_CHECKED : parameterMode ? BST_INDETERMINATE : BST_UNCHECKED);
  }
  // The key glyph is filled while the field of view is keyed at this frame.
  if (PushButton* makeKey = PushButton::Find(panel, IDC_LENS_MAKEKEY)) makeKey->SetIcon(fovKeyed ? "key-on" : "key");
  // Lit while something beyond the primary distortion is being calculated.
  const bool more = type == kLensClassic ? db.Get<int>(OBJECT, camera, OBJ_CALCLD) >= 2
                                         : IsFisheye(type) || !objects.ObjLensAtDefaults(camera);
  // For Classic, a stored value of 1 leaves the button dark while 2 or 3 lights it. A fisheye
  // lights it whatever its parameters are, and other types do so once the lens is away from its
  // defaults.
  if (PushButton* advanced = PushButton::Find(panel, IDC_LENS_MOREDIS)) advanced->SetChecked(more ? 1 : 0);
  // Comes after the loop that enabled every child, as it disables the line controls that need a
  // selection.
  RefreshLensLines(scene, panel);
}

// The spinners are used without a null check, so the template must hold all of them. The limits of
// 1 and 175 degrees keep the tangent in RefreshLensPanel above zero and finite, and the lowest
// focal length of 1 keeps ApplySpinner from dividing by zero.
void SetUpSpinners(MrvI& scene, HWND panel) {
  Spinner::Find(panel, IDC_LENS_SPNFOV)
      ->Setup(Spinner::eAngle, false, kDegree, 45 * kDegree, 175 * kDegree, 0.01 * kDegree)
      ->SetDecimals(3);
  Spinner::Find(panel, IDC_LENS_SPNFL)->Setup(Spinner::eFloat, false, 1, 35, 1000, 0.02)->SetDecimals(3);
  Spinner::Find(panel, IDC_LENS_IDWEISPN)->Setup(Spinner::eFloat, false, 0, 0, 120, 0.5)->SetDecimals(3);
  SetUpDistortionSpinner(scene, panel);
}

/// Writes a spinner's value at the current frame, inside the open transaction.
void ApplySpinner(MrvI& scene, int id, double value) {
  // The caller owns the transaction: ConnectSpinner begins it before each call and accepts or
  // cancels it afterwards. Without a camera nothing is written.
  ObjectAccess& objects = Objects(scene);
  const int camera = CameraOf(scene);
  if (camera < 0) return;
  const int frame = Focus(scene).CurrentFrame();
  const int type = LensTypeOf(scene, camera);
  const bool seed = ShowsSeed(scene, camera);
  // Keys whichever track is displayed, then interpolates it so that the frames around the new key
  // follow.
  const auto keyFov = [&](double fov) {
    Objects(scene).SetObjFOV(camera, frame, fov, KEY_KEYED, seed ? PATH_SEED : PATH_SOLVED);
    Objects(scene).InterpolateObjFOV(camera, seed, true);
  };
  const double plate = Shots(scene).GetShotBackPlateWidth(objects.GetObjShot(camera));
  switch (id) {
    case IDC_LENS_SPNFOV: keyFov(value); break;
    case IDC_LENS_SPNFL:
      // The reverse of what RefreshLensPanel shows, and the two must change together. On a plate
      // of 36, a fisheye with factor 0.5 set to 30 stores a scale of 0.6; another lens set to 18
      // keys 90 degrees.
      if (IsFisheye(type))
        objects.SetObjAdvParmKey(4, camera, frame, plate * FisheyeFactor(type) / value);
      else
        keyFov(2 * std::atan(0.5 * plate / value));
      break;
    case IDC_LENS_SPNLD:
      // Classic has one coefficient for the whole shot, while the other types key parameter 0 at
      // the current frame.
      if (type == kLensClassic)
        Db(scene).Put(value, OBJECT, camera, OBJ_DISTORT);
      else
        objects.SetObjAdvParmKey(0, camera, frame, value);
      // Runs for both kinds of lens, and after the write, so that it works from the new
      // coefficient.
      Trackers(scene).UpdateObjZWTs(camera);
      break;
    case IDC_LENS_IDWEISPN:
      // The value may land on the opposite camera, since the pair shares the owner's weight.
      if (const int owner = StereoWeightOwner(scene, camera); owner >= 0)
        Db(scene).Put(value, OBJECT, owner, OBJ_IDENTIWEI);
      break;
    default: AssertFailed("a spinner of the lens panel");
  }
}

// Returns the untranslated key, which callers pass to Translate. The default covers the distortion
// spinner, so a new spinner needs a case of its own.
const char* SpinnerUndoName(int id) {
  switch (id) {
    case IDC_LENS_SPNFOV: return "Field of View";
    case IDC_LENS_SPNFL: return "Focal Length";
    case IDC_LENS_IDWEISPN: return "Identical-FOV Weight";
    default: return "Lens Distort";
  }
}

// Acts on a right click of a spinner's key mark. What gets deleted depends on the lens type as
// well as the spinner: a fisheye's focal length is parameter 4, while for other lenses it is the
// field of view itself.
void DeleteKeys(MrvI& scene, int id) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  const int camera = CameraOf(scene);
  if (camera < 0) return;
  const int frame = Focus(scene).CurrentFrame();
  const int type = LensTypeOf(scene, camera);
  // Control every key of the shot, Shift those from the frame on. The field of view's span takes both together as the
  // frame's own key alone; the parameter tracks let Control win.
  const bool control = GetKeyState(VK_CONTROL) & 0x8000, shift = GetKeyState(VK_SHIFT) & 0x8000;
  // Parameter tracks get both bits when both keys are held, 4 and 8 making 12, whereas the field
  // of view gets 0 in that case.
  const int flags = (control ? kDeleteAll : 0) | (shift ? kDeleteToEnd : 0);
  const int fovFlags = control && shift ? 0 : flags;
  db.Begin();
  if (id == IDC_LENS_SPNFL && IsFisheye(type)) {
    objects.DeleteObjAdvParmKeys(4, camera, frame, flags);
    db.Accept("Delete FL/Scale key(s)"_tr);
  } else if (id == IDC_LENS_SPNFOV || id == IDC_LENS_SPNFL) {
    const bool seed = ShowsSeed(scene, camera);
    objects.DeleteObjFOVKeys(camera, frame, fovFlags, seed);
    // Deleting leaves the frames between the remaining keys to be filled in again, within the same
    // undo step.
    objects.InterpolateObjFOV(camera, seed, true);
    db.Accept("Delete FOV key(s)"_tr);
  } else if (id == IDC_LENS_SPNLD && type != kLensClassic) {
    objects.DeleteObjAdvParmKeys(0, camera, frame, flags);
    db.Accept("Delete distortion key(s)"_tr);
  } else {
    // Classic distortion and the stereo weight have no keys. Cancelling closes the transaction
    // opened above without adding an undo step.
    db.Cancel();
  }
}

// Wires one spinner so that a drag passes through Pressed, any number of ValueChanged, then
// Released or Cancelled, with a transaction open throughout. A typed or stepped value arrives as
// ValueChanged alone and is completed there. The handlers refer to the panel's state, so they must
// not run after it is deleted.
void ConnectSpinner(LensPanelState& state, HWND panel, int id) {
  Spinner* spinner = Spinner::Find(panel, id);
  MrvI& scene = state.scene;
  // Dragging the field of view of a solved camera with spinal editing on re-solves around it as it goes.
  const bool fov = id == IDC_LENS_SPNFOV || id == IDC_LENS_SPNFL;
  // Opens the transaction that the first ValueChanged will cancel. Recording the id lets the other
  // handlers tell this drag from events that don't belong to it.
  Connect(spinner, &Spinner::Pressed, [&state, id, fov] {
    state.dragging = id;
    Db(state.scene).Begin();
    if (fov) SpinalBegin(state.scene, SpinalEdit::LensFov);
    // A spinal edit keys the field of view where the drag starts.
    Windows(state.scene).RedrawAll();
  });
  Connect(spinner, &Spinner::ValueChanged, [&state, &scene, id, fov](double value, bool dragging) {
    const bool held = state.dragging == id;
    // Takes back the previous value of this drag before the next one is written, so each starts
    // from the scene as it was when pressed. Dragging from 35 through 36 to 40 leaves one undo
    // step, from 35 to 40.
    if (held) Db(scene).Cancel();
    Db(scene).Begin();
    // A typed or stepped value is a whole edit of its own: begun, changed and ended at once.
    const bool whole = !held && !dragging;
    if (whole && fov) SpinalBegin(scene, SpinalEdit::LensFov);
    ApplySpinner(scene, id, value);
    // Follows ApplySpinner, because the new solve has to see the value just written.
    if (fov && (held || whole)) SpinalUpdate(scene);
    if (whole) {
      // Ends the spinal edit while the transaction is still open, so that what it changes falls
      // into the same undo step.
      if (fov) SpinalEnd(scene);
      Db(scene).Accept(Translate(SpinnerUndoName(id)));
    }
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Released, [&state, &scene, id, fov] {
    // A release without a matching press has no transaction to accept.
    if (state.dragging != id) return;
    state.dragging = 0;
    if (fov) SpinalEnd(scene);
    Db(scene).Accept(Translate(SpinnerUndoName(id)));
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Cancelled, [&state, &scene, panel, id, fov] {
    if (state.dragging != id) return;
    state.dragging = 0;
    // The spinal edit is called off before the transaction is rolled back, the same order as in
    // Released.
    if (fov) SpinalCancel(scene);
    Db(scene).Cancel();
    RefreshLensPanel(scene, panel);
    // The views drew the dragged value.
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::KeyRightClicked, [&scene, id] {
    DeleteKeys(scene, id);
    Windows(scene).RedrawAll();
  });
}

// Changes how the lens is solved, asking first where a solved track is affected. When the user
// backs out, the radio already shows the new choice; the refresh that RunCommand does afterwards
// sets it back to the stored mode.
void SetLensMode(MrvI& scene, int id) {
  Scene& db = Db(scene);
  const int camera = CameraOf(scene);
  if (camera < 0) return;
  const bool solved = db.CountOrZero(OBJECT, camera, OBJ_FOVHIST) > 0;
  bool copy = false;
  if (id == IDC_LENS_KNOWN && solved) {
    // Asked before Begin, so cancelling leaves no transaction open. No still changes the mode, but
    // the solved values are dropped without being copied.
    const int answer = MessageBox(MainWindowOf(scene), "Copy solved FOV history to be the known seed FOV?"_tr,
                                  "Moravelle", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    copy = answer == IDYES;
  }
  if (id == IDC_LENS_GUESS && solved &&
      MessageBox(
          MainWindowOf(scene),
          "Be sure to put your guess at the first frame of the\rseed track. The solved track is being displayed"_tr,
          "Moravelle", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  db.Begin();
  switch (id) {
    case IDC_LENS_KNOWN:
      // The copy has to come before the history is cleared, as the history is its source.
      if (copy) Objects(scene).CopySolvedFOVToSeed(camera);
      // With the history empty, ShowsSeed turns true, so from here on the panel's field of view
      // edits go to the seed. The other modes leave the history in place.
      db.Clear(OBJECT, camera, OBJ_FOVHIST);
      db.Put(LENSMODE_KNOWN, OBJECT, camera, OBJ_LENSMODE);
      break;
    case IDC_LENS_FIXED: db.Put(LENSMODE_FIXED, OBJECT, camera, OBJ_LENSMODE); break;
    case IDC_LENS_ZOOM: db.Put(LENSMODE_ZOOMING, OBJECT, camera, OBJ_LENSMODE); break;
    // Takes IDC_LENS_GUESS, the one remaining id that RunCommand passes here.
    default: db.Put(kLensModeEstimate, OBJECT, camera, OBJ_LENSMODE); break;
  }
  db.Accept("Lens Mode"_tr);
}

// The button works as a toggle on the current frame's key, going by the displayed track.
void MakeFovKey(MrvI& scene) {
  ObjectAccess& objects = Objects(scene);
  const int camera = CameraOf(scene);
  if (camera < 0) return;
  const int frame = Focus(scene).CurrentFrame();
  const FOVKey key = objects.GetObjFOVKey(camera, frame, PATH_DISPLAYED);
  const bool seed = ShowsSeed(scene, camera);
  Db(scene).Begin();
  // An existing key is turned into a plain valid value rather than deleted, and the interpolation
  // that follows works it out again from the keys around it.
  if (key.status == KEY_KEYED) {
    objects.SetObjFOV(camera, frame, key.fov, KEY_VALID, seed ? PATH_SEED : PATH_SOLVED);
    objects.InterpolateObjFOV(camera, seed, true);
  } else {
    objects.SetObjSeedFOV(camera, frame, key.fov, KEY_KEYED);
    objects.InterpolateObjFOV(camera, true, true);
  }
  Db(scene).Accept("Make FOV Key"_tr);
}

// The box has already changed when this runs, so its state is read as the wish of the user and
// then written to the scene.
void SetCalculateDistortion(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int camera = CameraOf(scene);
  CheckBox* box = Widget::Find<CheckBox>(panel, IDC_LENS_CALCLD);
  if (camera < 0 || !box) return;
  const bool on = box->IsChecked();
  db.Begin();
  if (LensTypeOf(scene, camera) == kLensClassic) {
    const int bits = db.Get<int>(OBJECT, camera, OBJ_CALCLD);
    // Sets or clears the quadratic bit and keeps the rest, which hold other calculations switched
    // on for this camera.
    db.Put(on ? bits | LENSCALC_QUADRATIC : bits & ~LENSCALC_QUADRATIC, OBJECT, camera, OBJ_CALCLD);
  } else {
    // Writes 1 or 0 and no other mode, so a parameter that was shown as indeterminate loses that
    // mode with a click.
    Objects(scene).SetObjAdvParmMode(0, camera, on ? 1 : 0);
  }
  db.Accept("Calc Distortion"_tr);
}

// Looks the script up by name through a hook, and does nothing when no command comes back. The
// command is posted, so it starts after this handler has returned. Without a camera the Classic
// workflow is chosen.
void RunLensWorkflow(MrvI& scene) {
  const int camera = CameraOf(scene);
  const bool classic = camera < 0 || LensTypeOf(scene, camera) == kLensClassic;
  if (const auto command =
          CallHook(WindowHooks().findScriptCommand, scene, classic ? "Lens Workflow" : "Advanced Lens Workflow"))
    PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(*command));
}

void RunCommand(MrvI& scene, HWND panel, int id, int code) {
  // Lives until the function returns, so the early returns below are covered too.
  const UIEventScope report(id, panel);
  // The line groups get the first look at each command. They redraw the scene's windows themselves
  // where something may have changed, so only the panel needs refreshing here.
  if (RunLensLinesCommand(scene, panel, id, code)) return RefreshLensPanel(scene, panel);
  switch (id) {
    case IDC_LENS_KNOWN:
    case IDC_LENS_FIXED:
    case IDC_LENS_GUESS:
    case IDC_LENS_ZOOM: SetLensMode(scene, id); break;
    case IDC_LENS_MAKEKEY: MakeFovKey(scene); break;
    case IDC_LENS_CALCLD: SetCalculateDistortion(scene, panel); break;
    // Sent rather than posted, so the call comes back once the main window has handled it. There
    // is no redraw or refresh here.
    case IDC_LENS_SENSOR: SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_SHOT_EDIT, 0); return;
    case IDC_PREP_LENSTYPE:
      // The combo sends other notifications as well, such as opening its list; without this test
      // they would change the lens.
      if (code != CBN_SELCHANGE) return;
      if (Boxer* types = Boxer::Find(panel, IDC_PREP_LENSTYPE)) ChangeCameraLensType(scene, types->current);
      break;
    case IDC_LENS_MOREDIS: OpenAdvLensDialog(scene, false); return;
    case IDC_SUMM_LENSFLOW: return RunLensWorkflow(scene);
    default: return;
  }
  // Reached by every command that may have edited the scene, cancelled ones included, so the
  // controls end up showing what is stored.
  Windows(scene).RedrawAll();
  RefreshLensPanel(scene, panel);
}

// Every message other than WM_INITDIALOG needs the state that it creates. The set-up order
// matters: ranges before handlers, handlers before the first refresh, and the opened report at the
// very end.
INT_PTR LensPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto& scene = *reinterpret_cast<MrvI*>(lParam);
    auto* state = new LensPanelState{scene};
    // Stored before the controls are touched, so a message that the set-up itself causes already
    // finds the state.
    SetWindowLongPtr(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    open_adjust(panel, IDD_LENS_PANEL);
    const int camera = CameraOf(scene);
    // The list is filled even without a camera, as Classic, so it is ready when a camera becomes
    // the working object.
    FillLensTypeCombo(camera >= 0 ? Objects(scene).GetObjAdvLensType(camera) : kLensClassic, panel, IDC_PREP_LENSTYPE);
    SetUpSpinners(scene, panel);
    // Connected after SetUpSpinners, so that setting a range can't reach a handler that edits the
    // scene.
    for (const int id : {IDC_LENS_SPNFOV, IDC_LENS_SPNFL, IDC_LENS_SPNLD, IDC_LENS_IDWEISPN})
      ConnectSpinner(*state, panel, id);
    SetUpLensLines(scene, panel);
    for (const auto& [id, glyph] :
         {std::pair{IDC_LENS_MAKEKEY, "key"}, {IDC_LENS_ADDCKL, "plus"}, {IDC_LENS_KILLCKL, "minus"}})
      if (PushButton* button = PushButton::Find(panel, id)) button->SetIcon(glyph);
    SetDialogToolTips(LensPanelTips(), panel);
    // The sensor button describes the working object's shot as it is each time its tip shows.
    SetWindowToolTip(GetDlgItem(panel, IDC_LENS_SENSOR), kToolTipCallback);
    // Comes before the report, so that a listener finds the controls filled in.
    RefreshLensPanel(scene, panel);
    ReportUIEvent(IDD_LENS_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  LensPanelState* state = StateOf(panel);
  // Messages that come before the state exists, or after it has gone, are left unhandled.
  if (!state) return 0;
  switch (message) {
    case kMsgRefresh: RefreshLensPanel(state->scene, panel); return 1;
    case WM_DESTROY:
      // A panel destroyed in the middle of a drag gets no Released, so the open transaction is
      // cancelled here and the half-made edit is dropped.
      if (state->dragging) Db(state->scene).Cancel();
      EndLensLines(state->scene);
      // Cleared before the delete, so a late message sees null instead of freed memory.
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      delete state;
      return 0;
    case WM_NOTIFY: {
      auto* request = reinterpret_cast<NMTTDISPINFO*>(lParam);
      if (!request || request->hdr.code != TTN_GETDISPINFO) return 0;
      // Static because the tooltip reads the text through the pointer after this handler has
      // returned. The text holds until the next request replaces it.
      static std::string tip;
      // The tools are registered by window, so idFrom carries a window handle, from which the
      // control id is taken.
      tip = GetDlgCtrlID(reinterpret_cast<HWND>(request->hdr.idFrom)) == IDC_LENS_SENSOR
                ? SensorTooltip(state->scene, WorkingShotOf(state->scene))
                : "tooltip???";
      request->lpszText = tip.data();
      return 0;
    }
    case WM_COMMAND:
      RunCommand(state->scene, panel, LOWORD(wParam), HIWORD(wParam));
      // Recorded after the command has run. The key manager's own command is left out, so the id
      // recorded before it stays.
      if (LOWORD(wParam) != IDM_EDIT_KEYMGR) SetLastCommandId(LOWORD(wParam));
      return 1;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

}  // namespace

// The scene's address travels as the creation parameter and reaches LensPanelProc as lParam of
// WM_INITDIALOG, so the scene must outlive the panel.
HWND CreateLensPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kLensPanel, host, LensPanelProc, reinterpret_cast<LPARAM>(&scene));
}

// Calls each text's accessor once for its effect and ignores the result. The static guard makes
// repeated calls harmless, so it can run both at start-up and from elsewhere.
void RegisterLensPanelTexts() {
  static const bool registered = [] {
    LensPanelTips();
    AdvancedLensTips();
    LensReadme();
    return true;
  }();
  static_cast<void>(registered);
}

namespace {

// Before any panel exists.
const bool kLensPanelTextsRegistered = (RegisterLensPanelTexts(), true);

}  // namespace
