// The Advanced Lens Controls dialog of a Classic lens: which of the classic lens values the solver calculates, and
// their values. With Zooming Distortion the three distortion terms scale with the field of view, so the dialog shows
// them as they apply at the current frame.

#include <cmath>
#include <span>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/lens/advanced_lens.h"
#include "ui/lens/advanced_lens_window.h"
#include "ui/lens/lens_type_combo.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Drives the dialog from two tables: one ties check boxes to bits of the camera's OBJ_CALCLD, the
// other ties spinners to attributes. Setup fills the lens-type list and connects the spinners; a
// refresh then copies the scene's values into the controls, and user input goes back to the scene
// as undo steps. The scene pointer rides in the dialog's user data from WM_INITDIALOG to
// WM_DESTROY, and the camera is looked up afresh for each action, so the dialog follows the
// working object. If that camera is no longer Classic, the refresh asks the main window for a
// replacement.
constexpr double kDegree = 0.017453292519943295;

// The ids link this layout to kCalcBoxes, kValueFields and the tips. ConnectField uses the spinner
// it looks up without a test, so an id listed in kValueFields must have its spinner here.
const DialogTemplate kAdvLensControls{IDD_ADVLENS,
                                      "Advanced Lens Controls",
                                      279,
                                      269,
                                      dlg::kPopup,
                                      {
                                          dlg::Combo(IDC_PREP_LENSTYPE, {7, 8, 100, 14}),
                                          dlg::Label("Calculate:", {12, 26, 58, 12}),
                                          dlg::Button(IDC_ADL_README, "READ OR CRY", {167, 8, 100, 14}),
                                          dlg::Button(IDC_ADL_RESET, "Reset", {125, 8, 24, 14}),
                                          dlg::Check(IDC_ADL_CALCQUADRATIC, "Quadratic Distortion", {7, 42, 129, 12}),
                                          dlg::Spin(IDC_ADL_QUADRATIC, {165, 40, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCCUBIC, "Cubic Distortion", {7, 65, 129, 12}),
                                          dlg::Spin(IDC_ADL_CUBIC, {165, 63, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCQUARTIC, "Quartic Distortion", {7, 86, 129, 14}),
                                          dlg::Spin(IDC_ADL_QUARTIC, {165, 86, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCCTR, "Lens Center", {7, 111, 129, 12}),
                                          dlg::Spin(IDC_ADL_UCENTER, {165, 109, 80, 14}),
                                          dlg::Spin(IDC_ADL_VCENTER, {165, 132, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCECC, "Distortion Eccentricity", {7, 157, 129, 12}),
                                          dlg::Spin(IDC_ADL_ECCENTRICITY, {165, 155, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCSLP, "Anamorphic Squash Slope", {7, 180, 129, 12}),
                                          dlg::Spin(IDC_ADL_SQUASHSLOPE, {165, 178, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCFOV, "Squash Reference FOV", {7, 203, 129, 12}),
                                          dlg::Spin(IDC_ADL_SQUASHFOV, {165, 201, 80, 14}),
                                          dlg::Check(IDC_ADL_CALCROLL, "Rolling Shutter", {7, 226, 129, 12}),
                                          dlg::Spin(IDC_ADL_SHUTTER, {165, 224, 80, 14}),
                                          dlg::Check(IDC_ADL_ZOOMDIST, "Zooming Distortion", {7, 249, 129, 12}),
                                      }};

}  // namespace

const ControlTipTable& AdvancedLensTips() {
  static const ControlTipTable table{
      "advlens",
      {
          {IDC_ADL_CALCQUADRATIC, "Calculate a quadratic distortion value."},
          {IDC_ADL_QUADRATIC,
           "Quadratic distortion value. If Zooming Distortion is on, this value will change with the "
           "zooming lens FOV."},
          {IDC_ADL_CALCCUBIC, "Calculate a cubic distortion value."},
          {IDC_ADL_CUBIC,
           "Cubic distortion value. If Zooming Distortion is on, this value will change with the zooming lens FOV."},
          {IDC_ADL_CALCQUARTIC, "Calculate a quartic distortion value."},
          {IDC_ADL_QUARTIC,
           "Quartic distortion value. If Zooming Distortion is on, this value will change with the zooming lens FOV."},
          {IDC_ADL_CALCCTR, "Calculate the lens center. Requires a complex shot and many trackers!"},
          {IDC_ADL_UCENTER, "Horizontal (U) position of lens center. "},
          {IDC_ADL_VCENTER, "Vertical (V) position of lens center. "},
          {IDC_ADL_CALCECC,
           "Calculate the ratio of the vertical to horizontal distortion, for anamorphic lenses. A quadratic, cubic, "
           "or "
           "quartic distortion value must *already* be nonzero! Requires a complex shot and many trackers!"},
          {IDC_ADL_ECCENTRICITY,
           "The ratio of the vertical to horizontal distortion, for anamorphic lenses.  Default: "
           "1.0. May be negative."},
          {IDC_ADL_CALCSLP,
           "Calculate the ratio of height zoom to width zoom for anamorphic focus-breathing (zoom) "
           "shots. Requires a complex shot and many trackers!"},
          {IDC_ADL_SQUASHSLOPE,
           "The ratio of height zoom to width zoom (slope) for anamorphic focus-breathing (zoom) shots. "},
          {IDC_ADL_CALCFOV,
           "Calculate the field of view where the stated image aspect ratio is exactly right! The slope "
           "must already NOT be 1.0. Requires a very complex shot and many trackers!"},
          {IDC_ADL_SQUASHFOV,
           "The field of view where the stated image aspect ratio is exactly right, i.e., no "
           "squash-slope correction must be applied."},
          {IDC_ADL_ZOOMDIST,
           "When set (for zoom shots), the quadratic, cubic, and quartic distortion values will be "
           "linked to the zooming FOV, so that less distortion is applied on tighter shots."},
          {IDC_ADL_CALCROLL,
           "Calculate a rolling shutter value during the solve. When off, any rolling shutter from the "
           "shot setup panel is applied FIRST, before the solve, and the value at right is ignored."},
          {IDC_ADL_SHUTTER,
           "The rolling shutter value calculated by the solver, if this feature is enabled at left. This value is "
           "different from the value on the shot setup panel, and is unused if the solver calculation is not enabled. "
           "Either way, when rolling shutter is specified or calculated, the 2D and 3D tracker positions will not "
           "match. "},
          {IDC_ADL_RESET,
           "Disable distortion calculations and reset everything to their nominal values, which are NOT "
           "all zeros"},
          {IDC_PREP_LENSTYPE,
           "Select the lens model to be used. Changing to an incompatible model will clear and reset "
           "all the parameters, so exercise care and set this initially."},
          {IDC_ADL_README, "With great power comes great responsibility... described here."},
      }};
  return table;
}

namespace {

// A check box and the OBJ_CALCLD bit it shows and flips.
struct CalcBox {
  int id;
  int bit;
};
// Listing a box here is enough for both directions: the refresh sets its check mark from the bit,
// and Command sends its clicks to ToggleCalculation. Zooming Distortion shares the same word of
// bits although it asks for no calculation; it changes how the three distortion terms are read and
// stored.
const CalcBox kCalcBoxes[] = {
    {IDC_ADL_CALCQUADRATIC, LENSCALC_QUADRATIC}, {IDC_ADL_CALCCUBIC, LENSCALC_CUBIC},
    {IDC_ADL_CALCQUARTIC, LENSCALC_QUARTIC},     {IDC_ADL_CALCCTR, LENSCALC_CENTER},
    {IDC_ADL_CALCECC, LENSCALC_ECCENTRICITY},    {IDC_ADL_CALCSLP, LENSCALC_SQUASH_SLOPE},
    {IDC_ADL_CALCFOV, LENSCALC_SQUASH_FOV},      {IDC_ADL_CALCROLL, LENSCALC_ROLLING},
    {IDC_ADL_ZOOMDIST, LENSCALC_ZOOM_AFFECTS},
};

/// A value field: which attribute it shows, its range, and, for a distortion term, the power of the zoom factor.
struct ValueField {
  int id;
  // Both lens-center rows name the same point attribute, so ShownValue and StoreValue tell them
  // apart by id.
  int attribute;
  int zoomPower;  ///< 0 when the value doesn't follow the zoom
  Spinner::Kind kind;
  // In the units of the attribute, which for the angle field are radians.
  double minimum, initial, maximum, step;
  int decimals;
  // Names the undo step that an edit of the spinner makes.
  const char* undoName;
};
const ValueField kValueFields[] = {
    {IDC_ADL_QUADRATIC, OBJ_DISTORT, 2, Spinner::eFloat, -1, 0, 1, 0.001, 5, "Quadratic Distortion"},
    {IDC_ADL_CUBIC, OBJ_CUBIC, 3, Spinner::eFloat, -1, 0, 1, 0.001, 5, "Cubic Distortion"},
    {IDC_ADL_QUARTIC, OBJ_QUARTIC, 4, Spinner::eFloat, -1, 0, 1, 0.001, 5, "Quartic Distortion"},
    {IDC_ADL_UCENTER, OBJ_LENS_CENTER, 0, Spinner::eFloat, -2, 0, 2, 0.001, 4, "U Lens Center"},
    {IDC_ADL_VCENTER, OBJ_LENS_CENTER, 0, Spinner::eFloat, -2, 0, 2, 0.001, 4, "V Lens Center"},
    {IDC_ADL_ECCENTRICITY, OBJ_ECCENTRICITY, 0, Spinner::eFloat, -10, 1, 10, 0.001, 4, "Distortion Eccentricity"},
    {IDC_ADL_SQUASHSLOPE, OBJ_SQUASH_SLOPE, 0, Spinner::eFloat, -10, 1, 10, 0.001, 4, "Anamorphic Squash Slope"},
    {IDC_ADL_SQUASHFOV, OBJ_SQUASH_FOV, 0, Spinner::eAngle, 0, 60 * kDegree, 160 * kDegree, 0.02 * kDegree, 2,
     "Anamorphic Squash FOV"},
    {IDC_ADL_SHUTTER, OBJ_SOLVED_ROLLING, 0, Spinner::eFloat, -1.25, 0, 1.25, 0.001, 4, "Solver Rolling Shutter"},
};

// Null until WM_INITDIALOG has stored the pointer and again after WM_DESTROY has cleared it.
MrvI* SceneOf(HWND dialog) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

/// tan(fov / 2) at the current frame while the distortion follows the zoom, else 1.
double ZoomFactor(MrvI& scene, int camera) {
  if (!(Db(scene).Get<int>(OBJECT, camera, OBJ_CALCLD) & LENSCALC_ZOOM_AFFECTS)) return 1;
  // The angle is in radians. A field of view of 90 degrees gives tan(45°) = 1, so shown and stored
  // values agree there; 60 degrees gives about 0.577, and the terms shrink as the lens tightens.
  return std::tan(0.5 * Objects(scene).GetObjFOV(camera, Focus(scene).CurrentFrame()));
}

double ShownValue(MrvI& scene, int camera, const ValueField& field) {
  if (field.attribute == OBJ_LENS_CENTER) {
    const MvPoint center = Db(scene).Get<MvPoint>(OBJECT, camera, OBJ_LENS_CENTER);
    return field.id == IDC_ADL_UCENTER ? center.x : center.y;
  }
  // With zooming on and a field of view of 60 degrees, a stored quadratic term of 0.09 shows as
  // 0.09 * 0.577² = 0.03. Fields of power 0 are multiplied by 1 and so show what is stored.
  return Db(scene).Get<double>(OBJECT, camera, field.attribute) * std::pow(ZoomFactor(scene, camera), field.zoomPower);
}

void StoreValue(MrvI& scene, int camera, const ValueField& field, double value) {
  if (field.attribute == OBJ_LENS_CENTER) {
    // The whole point is read and written back, so changing one coordinate keeps the other.
    MvPoint center = Db(scene).Get<MvPoint>(OBJECT, camera, OBJ_LENS_CENTER);
    (field.id == IDC_ADL_UCENTER ? center.x : center.y) = value;
    Db(scene).Put(center, OBJECT, camera, OBJ_LENS_CENTER);
    return;
  }
  // The inverse of ShownValue, taken at the same frame: 0.03 entered at 60 degrees is stored as
  // 0.03 / 0.577² = 0.09. The spinner's range therefore bounds the value as shown, and a shown 1
  // is stored as 3 at that angle.
  Db(scene).Put(value / std::pow(ZoomFactor(scene, camera), field.zoomPower), OBJECT, camera, field.attribute);
}

void RefreshAdvLensDialog(MrvI& scene, HWND dialog) {
  const int camera = AdvLensCamera(scene);
  // With no camera the controls keep what they last showed.
  if (camera < 0) return;
  const int type = Objects(scene).GetObjAdvLensType(camera);
  if (Boxer* types = Boxer::Find(dialog, IDC_PREP_LENSTYPE)) types->SetCurrent(LensTypePosition(type));
  if (type != kLensClassic) {
    // Posted, not sent: the handler closes this very dialog, which must not happen while its
    // refresh is still running. The classic fields are left alone because they don't apply to the
    // new type.
    PostMessage(MainWindowOf(scene), kMsgOpenAdvancedLens);
    return;
  }
  const int bits = Db(scene).Get<int>(OBJECT, camera, OBJ_CALCLD);
  for (const CalcBox& box : kCalcBoxes)
    if (CheckBox* check = Widget::Find<CheckBox>(dialog, box.id)) check->SetChecked((bits & box.bit) != 0);
  const int shot = Db(scene).Get<int>(OBJECT, camera, OBJ_SHOT);
  for (const ValueField& field : kValueFields) {
    Spinner* spinner = Spinner::Find(dialog, field.id);
    if (!spinner) continue;
    spinner->SetValue(ShownValue(scene, camera, field));
    // Marks the three distortion terms as keyed while they follow the zoom, since what they show
    // then depends on the frame.
    spinner->SetKeyed(field.zoomPower > 0 && (bits & LENSCALC_ZOOM_AFFECTS));
  }
  // The solver's shutter value can be edited only while the shot's own rolling shutter is switched
  // off.
  if (Spinner* shutter = Spinner::Find(dialog, IDC_ADL_SHUTTER))
    shutter->SetEnabled(Db(scene).Get<int>(SHOT, shot, SHOT_ENABLE_ROLLING) == 0);
}

/// A box's bit flipped as one step, unless the solve it asks for could not start from the present values.
void ToggleCalculation(MrvI& scene, const CalcBox& box) {
  Scene& db = Db(scene);
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  // The flipped bit is written first and judged afterwards; the transaction lets a refusal take it
  // back without a trace.
  db.Begin();
  // Exclusive or changes this box's bit alone: 0101 with box bit 0100 becomes 0001, and a second
  // click restores 0101.
  const int bits = db.Get<int>(OBJECT, camera, OBJ_CALCLD) ^ box.bit;
  db.Put(bits, OBJECT, camera, OBJ_CALCLD);
  std::string refusal;
  // Refuses only when the click has just set the bit, so switching the calculation off goes
  // through whatever the values are. One nonzero term is enough to pass, and the stored terms are
  // tested, without the zoom factor.
  if (box.id == IDC_ADL_CALCECC && (bits & LENSCALC_ECCENTRICITY) && db.Get<double>(OBJECT, camera, OBJ_DISTORT) == 0 &&
      db.Get<double>(OBJECT, camera, OBJ_CUBIC) == 0 && db.Get<double>(OBJECT, camera, OBJ_QUARTIC) == 0)
    refusal =
        "The quadratic, cubic, and/or quartic distortion values must be nonzero before initiating a solve with "
        "Calculate Eccentricity turned on. Otherwise, the solve will be slow and/or fail. Compute initial distortion "
        "estimates before enabling this."_tr;
  // The comparison is exact: a slope of 1.0, which is also the field's initial value, is refused,
  // while 1.001 is accepted.
  if (box.id == IDC_ADL_CALCFOV && (bits & LENSCALC_SQUASH_FOV) &&
      db.Get<double>(OBJECT, camera, OBJ_SQUASH_SLOPE) == 1.0)
    refusal =
        "The squash slope must not be exactly 1.0 when initiating a solve with Calculate Squash Reference FOV turned "
        "on. Otherwise, the solve will be slow and/or fail. Compute or enter an initial slope estimate before enabling "
        "this."_tr;
  if (!refusal.empty()) {
    // The message appears while the transaction is still open; the cancel that follows drops the
    // new bit.
    MessageBox(MainWindowOf(scene), refusal.c_str(), "Moravelle", MB_OK | MB_ICONEXCLAMATION);
    db.Cancel();
  } else {
    db.Accept("Change distortion settings"_tr);
  }
  // Needed after a refusal as well, so that the clicked box goes back to the bit that is really
  // stored.
  Windows(scene).RedrawAll();
}

void ResetLens(MrvI& scene) {
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  // Both resets lie in one step, so a single undo brings back the lens values together with the
  // advanced parameters.
  Db(scene).Begin();
  Objects(scene).ResetObjLensValues(camera);
  Objects(scene).ResetObjAdvParms(camera, kResetAllParms);
  Db(scene).Accept("Reset lens distortion calculations"_tr);
  Windows(scene).RedrawAll();
}

void Command(MrvI& scene, HWND dialog, int id, int code) {
  // Boxes are matched before the switch and without a look at the notification code; their ids
  // need no case of their own below.
  for (const CalcBox& box : kCalcBoxes)
    if (box.id == id) return ToggleCalculation(scene, box);
  switch (id) {
    case IDC_ADL_RESET: return ResetLens(scene);
    case IDC_ADL_README: return ShowLensReadme(MainWindowOf(scene));
    case IDC_PREP_LENSTYPE:
      // A combo also reports focus changes and the opening and closing of its list; only a changed
      // selection may alter the lens type. The list's row is passed on, and ChangeCameraLensType
      // turns it into a type.
      if (code != CBN_SELCHANGE) return;
      if (const Boxer* types = Boxer::Find(dialog, IDC_PREP_LENSTYPE)) ChangeCameraLensType(scene, types->current);
      return;
    default: return;
  }
}

void ConnectField(MrvI& scene, HWND dialog, const ValueField& field) {
  Spinner* spinner = Spinner::Find(dialog, field.id);
  spinner->Setup(field.kind, false, field.minimum, field.initial, field.maximum, field.step)
      ->SetDecimals(field.decimals);
  // The callbacks ask for the camera each time they run, so an edit lands on the camera that is
  // current then, not on the one present when the dialog opened. StoreValue doesn't check its
  // camera; the enabled test is what stands for that check.
  ConnectSpinnerStep(
      *spinner, scene,
      {.undoName = field.undoName,
       .write = [&scene, &field](double value) { StoreValue(scene, AdvLensCamera(scene), field, value); },
       .enabled = [&scene] { return AdvLensCamera(scene) >= 0; }});
}

INT_PTR AdvLensDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    // Stored before the controls are set up, because messages that arrive in the meantime find the
    // scene through it.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, IDD_ADVLENS);
    const int camera = AdvLensCamera(scene);
    FillLensTypeCombo(camera >= 0 ? Objects(scene).GetObjAdvLensType(camera) : kLensClassic, dialog, IDC_PREP_LENSTYPE);
    // The spinners get their ranges and decimals before OpenedAdvLensWindow runs the refresh that
    // puts values into them.
    for (const ValueField& field : kValueFields) ConnectField(scene, dialog, field);
    // Tips and refresh are passed as callbacks because they have their place between the steps
    // shared by the advanced lens windows: the dialog is shown first, then tipped, raised and
    // filled.
    OpenedAdvLensWindow(
        scene, dialog, IDD_ADVLENS, [dialog] { SetDialogToolTips(AdvancedLensTips(), dialog); },
        [&scene, dialog] { RefreshAdvLensDialog(scene, dialog); });
    return 1;
  }
  MrvI* scene = SceneOf(dialog);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, and more follow
  // WM_DESTROY; without a scene they get the default handling.
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: RefreshAdvLensDialog(*scene, dialog); return 1;
    case WM_COMMAND: {
      // Lives until the end of the case, so it spans the whole command.
      const UIEventScope report(LOWORD(wParam), dialog);
      Command(*scene, dialog, LOWORD(wParam), HIWORD(wParam));
      return 0;
    }
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 0;
    }
    // The dialog is modeless, so it is ended by DestroyWindow; EndDialog is for modal ones. The
    // cleanup waits for WM_DESTROY, which also comes when the window is destroyed without a close.
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_DESTROY:
      // Comes before the pointer is cleared, while both the scene and the window handle can still
      // be used.
      ClosedAdvLensWindow(*scene, dialog, IDD_ADVLENS);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

HWND CreateAdvLensControls(MrvI& scene) {
  // WM_INITDIALOG is handled inside this call, so on return the dialog is already filled and
  // visible. The scene travels as the creation parameter and only its address is kept, so the
  // scene must outlive the dialog.
  return CreateDialogIndirectParam(nullptr, &kAdvLensControls, MainWindowOf(scene), AdvLensDialogProc,
                                   reinterpret_cast<LPARAM>(&scene));
}
