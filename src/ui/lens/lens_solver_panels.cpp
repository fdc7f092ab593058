// The solver-controls panels of the advanced lens types. The five are one design: rows of a parameter's name, its
// value at the current frame (each edit keys that frame) and the button that says how the solver treats it, below
// the lens-type drop-down; the anamorphic panels page through their coefficients nine rows at a time. Each panel
// serves only its own types, and hands over to the right one when the camera's type leaves them.

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/lens/lens_param_fields.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/camera/cam_view.h"
#include "ui/lens/advanced_lens.h"
#include "ui/lens/advanced_lens_window.h"
#include "ui/lens/lens_type_combo.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Control ids, the layout and the paging all count on this number. A row's three controls are the
// base ids plus 0 to 8, and a parameter's number is 9 times the page plus the row, so row 2 of the
// second page is parameter 11.
constexpr int kRows = 9;
// A name's position is the mode's stored value. A button offered two modes takes the first two
// names, so the modes that need no keys must stay in front.
constexpr const char* kModeNames[] = {"Manual", "Calculate", "Animate at keys", "Animate by frame"};
constexpr int kModeManual = 0, kModeCalculate = 1, kModeAtKeys = 2;
// Of DeleteObjAdvParmKeys: every key, or the keys from the frame on.
constexpr int kDeleteAll = 8, kDeleteToEnd = 4;

std::vector<ControlTip> SolverPanelTips() {
  return {
      {IDC_PREP_LENSTYPE,
       "Select the lens model to be used. Changing to an incompatible model will clear and reset "
       "all the parameters, so exercise care and set this initially."},
      {IDC_ADL_README, "With great power comes great responsibility... described here."},
      {IDC_ADL_ADDKEYS,
       "Add a key at the current value at the current frame for every parameter in 'Animate at keys' mode, to "
       "indicate that its value should be solved on this frame. If control key is down, add keys on any frame with "
       "an existing key."},
      {IDC_ADL_BWDKEY, "Go backwards to the previous frame containing a key on any of the lens parameters."},
      {IDC_ADL_FWDKEY, "Go forwards to the next frame containing a key on any of the lens parameters."},
      {IDC_ADL_RESET,
       "Reset all parameters to their default value, without removing any keys. If clicked while holding control, "
       "all keys are removed; while holding shift, all following keys are truncated. With control and shift, all keys "
       "are removed and the solving modes are reset also."},
  };
}

// Each panel keeps its tooltips under its own key, so a language file can word them apart. The tables are made as the
// program starts, so that the interface texts know them before any panel opens.
const ControlTipTable kRad4Tips{"advrad4lens", SolverPanelTips()};
const ControlTipTable kModTips{"advmodlens", SolverPanelTips()};
const ControlTipTable kAna6Tips{"advana6lens", SolverPanelTips()};
const ControlTipTable kAna6MergedTips{"advana6Mlens", SolverPanelTips()};
const ControlTipTable kFishTips{"advfishlens", SolverPanelTips()};

// Each panel's own entry points, over the code that they all share.
INT_PTR LensRad4PanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR LensModPanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR LensAna6PanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR LensAna6MPanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR LensFishPanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
void LensRad4PanRefresh(MrvI& scene, HWND panel);
void LensModPanRefresh(MrvI& scene, HWND panel);
void LensAna6PanRefresh(MrvI& scene, HWND panel);
void LensAna6MPanRefresh(MrvI& scene, HWND panel);
void LensFishPanRefresh(MrvI& scene, HWND panel);
void LensAna6PanBuildRows(HWND panel);
void LensAna6MPanBuildRows(HWND panel);

/// One of the five panels.
struct SolverPanelKind {
  // Also the key of the cached dialog template, and the id under which the window is reported as
  // opened and closed.
  int dialogId;
  const char* title;
  const ControlTipTable& tips;
  // KindOfType takes the first panel that lists a type, so a type listed twice would not reach the
  // later panel.
  std::vector<int> types;
  std::vector<const char*> pages;  ///< empty for a panel of one page
  // Null for a panel of one page, which PageOf reads as page 0. A panel with pages needs both this
  // and buildRows, as Command uses them together.
  int* page;                       ///< the page shown, kept for the life of the program
  DLGPROC proc;
  void (*refresh)(MrvI& scene, HWND panel);
  /// A panel of pages sets up the rows of the page shown; the others make their fixed rows as they open.
  void (*buildRows)(HWND panel);
};

// Counted from 0. They stand outside the window's state, so a panel that is closed and opened
// again comes back on the page it was left on.
int anamorphicPage = 0, mergedAnamorphicPage = 0;

// The order matters: the refresh and row-building functions at the end of the file pick their
// panel by its index here. The table is built once and stays in place, so panels can hold
// references into it and Refresh can compare entries by address.
const std::array<SolverPanelKind, 5>& SolverPanelKinds() {
  static const std::array<SolverPanelKind, 5> kinds{{
      {IDD_ADVLENSR4,
       "Radial-4th Solver Controls",
       kRad4Tips,
       {kLensRadial4, 6},
       {},
       nullptr,
       LensRad4PanProc,
       LensRad4PanRefresh,
       nullptr},
      {IDD_ADVLMODERN,
       "Radial + Squash Solver Controls",
       kModTips,
       {kLensRadialSquash},
       {},
       nullptr,
       LensModPanProc,
       LensModPanRefresh,
       nullptr},
      {IDD_ADVLENSA6,
       "Anamorphic-6th Solver Controls",
       kAna6Tips,
       {kLensAnamorphic6, 7},
       {"X's", "Y's", "O's"},
       &anamorphicPage,
       LensAna6PanProc,
       LensAna6PanRefresh,
       LensAna6PanBuildRows},
      {IDD_ADVLENSA6MRG,
       "Anamorphic-6th-Merged Solver Controls",
       kAna6MergedTips,
       {5, 8},
       {"C's", "O's"},
       &mergedAnamorphicPage,
       LensAna6MPanProc,
       LensAna6MPanRefresh,
       LensAna6MPanBuildRows},
      {IDD_ADVLENSFISH,
       "Fisheye Solver Controls",
       kFishTips,
       {kLensFisheyeStereographic, kLensFisheyeEquidistant, kLensFisheyeEquisolid, kLensFisheyeOrthographic},
       {},
       nullptr,
       LensFishPanProc,
       LensFishPanRefresh,
       nullptr},
  }};
  return kinds;
}

// Gives null for a type that no panel here serves. The pointer is to the table's own entry, which
// is what lets Refresh test for its own panel by address.
const SolverPanelKind* KindOfType(int type) {
  for (const SolverPanelKind& kind : SolverPanelKinds())
    if (std::ranges::find(kind.types, type) != kind.types.end()) return &kind;
  return nullptr;
}

// Row 0 stands at 37 and row 8 at 157. Asking for row 9, one past the last, gives 172, from which
// the bottom line of controls is placed.
int RowY(int row) { return 37 + 15 * row; }

/// The same layout for all five; the rows and page buttons that a panel doesn't use stay hidden.
std::unique_ptr<DialogTemplate> SolverPanelTemplate(const SolverPanelKind& kind) {
  std::vector<DialogItem> items{
      dlg::Combo(IDC_PREP_LENSTYPE, {7, 7, 120, 12}),
      dlg::Button(IDC_ADL_README, "READ OR CRY", {150, 7, 73, 12}),
      dlg::Label("Calculate:", {150, 23, 73, 12}),
  };
  // All three buttons are made for every panel, so the layouts match. The merged anamorphic panel
  // hides the third, and the panels without pages hide all of them.
  for (int page = 0; page < 3; ++page) {
    const DialogItem button = dlg::Button(IDC_PREP_ANA6S1 + page, page < int(kind.pages.size()) ? kind.pages[page] : "",
                                          {7 + 35 * page, 22, 32, 12});
    items.push_back(page < int(kind.pages.size()) ? button : button.Hidden());
  }
  // Names and mode captions stay empty here, because they depend on the camera's lens type and the
  // page; BuildRows fills them in and hides the rows left over.
  for (int row = 0; row < kRows; ++row) {
    items.push_back(dlg::Label("", {7, RowY(row) + 1, 60, 12}, IDC_PREP_ALPLAB0 + row));
    items.push_back(dlg::Spin(IDC_PREP_ALPSPN0 + row, {70, RowY(row), 75, 12}));
    items.push_back(dlg::Button(IDC_ADL_MODE0 + row, "", {150, RowY(row), 73, 12}));
  }
  // With nine rows this is 172 + 4 = 176, which makes the dialog 195 high. A change to kRows moves
  // the bottom controls and the height along with it.
  const int bottom = RowY(kRows) + 4;
  items.push_back(dlg::Combo(IDC_ADL_SHRMODE, {7, bottom, 78, 12}));
  items.push_back(dlg::Button(IDC_ADL_ADDKEYS, "+Keys", {90, bottom, 36, 12}));
  items.push_back(dlg::Button(IDC_ADL_BWDKEY, "|<", {131, bottom, 22, 12}));
  items.push_back(dlg::Button(IDC_ADL_FWDKEY, ">|", {156, bottom, 22, 12}));
  items.push_back(dlg::Button(IDC_ADL_RESET, "Reset", {185, bottom, 38, 12}));
  return std::make_unique<DialogTemplate>(kind.dialogId, kind.title, 230, bottom + 19, dlg::kPopup, std::move(items));
}

// One for each open window. CreateLensSolverPanel allocates it, WM_INITDIALOG hands it to the
// window, and WM_DESTROY deletes it.
struct PanelState {
  MrvI& scene;
  const SolverPanelKind& kind;
};

// Null until WM_INITDIALOG has stored the pointer and again once WM_DESTROY has cleared it, so
// callers check before use.
PanelState* StateOf(HWND panel) { return reinterpret_cast<PanelState*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

int PageOf(const SolverPanelKind& kind) { return kind.page ? *kind.page : 0; }

/// What a row of the page shows.
struct RowRole {
  // Hidden is the default, so an empty RowRole means a row with nothing to show. The parameter
  // number has a meaning for the Parameter role alone and is -1 otherwise.
  enum Kind { Hidden, Parameter, AnamorphicDistance, RollingShutter } kind = Hidden;
  int parameter = -1;
};

// The one place that decides what a row stands for. Building, refreshing, stepping modes, writing
// and deleting keys all ask it again with the camera's present type, so they agree on the row's
// meaning without storing it.
RowRole RoleOf(const SolverPanelKind& kind, int type, int row) {
  const int count = LensParamCount(type);
  const int page = PageOf(kind), lastPage = std::max(0, int(kind.pages.size()) - 1);
  // The rolling shutter and the anamorphic distance belong to the last page, which is page 0 for a
  // panel without pages. They are tested before the parameters, so they win the row they claim.
  if (page == lastPage) {
    if (row == RollingShutterRow(type)) return {RowRole::RollingShutter};
    if (row == AnamorphicDistanceRow(type)) return {RowRole::AnamorphicDistance};
  }
  const int parameter = kRows * page + row;
  // Earlier pages may fill all nine rows. On the last page the parameters stop above the
  // anamorphic distance, if the type has one: with it on row 4 of a third page, rows 0 to 3 can
  // show parameters 18 to 21, and rows below it no parameter.
  const bool onPage = page < lastPage || AnamorphicDistanceRow(type) < 0 || row < AnamorphicDistanceRow(type);
  // The count ends the list as well: with 20 parameters, the third page shows numbers 18 and 19 on
  // rows 0 and 1, and row 2 would be number 20, which doesn't exist.
  return onPage && parameter < count ? RowRole{RowRole::Parameter, parameter} : RowRole{};
}

Spinner::Kind SpinnerKind(LensFieldKind kind) {
  switch (kind) {
    case LensFieldKind::Angle: return Spinner::eAngle;
    case LensFieldKind::Real: return Spinner::eReal;
    case LensFieldKind::Number: break;
  }
  return Spinner::eFloat;
}

// Two ranges are set: minimum and maximum are the field's limits, while the normal range goes to
// the spinner's display bounds.
void SetUpField(Spinner& spinner, const LensParamField& field) {
  spinner.Setup(SpinnerKind(field.kind), false, field.minimum, field.initial, field.maximum, field.step)
      ->SetDecimals(field.decimals);
  spinner.displayMinimum = field.normalLow;
  spinner.displayMaximum = field.normalHigh;
}

// The captions go in by mode value, so an item's index is the mode itself and ShowMode can pass
// the stored mode straight on. A count of 2 leaves out both animated modes.
void SetModes(PushButton& button, int count) {
  std::vector<std::string> captions;
  for (int mode = 0; mode < count; ++mode) captions.push_back(Translate(kModeNames[mode]));
  button.SetItems(captions);
}

/// Names, fields and mode buttons of the page shown.
void BuildRows(MrvI& scene, HWND panel, const SolverPanelKind& kind) {
  // Runs as the panel opens and on each change of page. Without a camera there is no lens type to
  // lay the rows out for, so they are left as they stand.
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  const int type = Objects(scene).GetObjAdvLensType(camera);
  for (int row = 0; row < kRows; ++row) {
    const RowRole role = RoleOf(kind, type, row);
    Spinner* field = Spinner::Find(panel, IDC_PREP_ALPSPN0 + row);
    PushButton* mode = PushButton::Find(panel, IDC_ADL_MODE0 + row);
    const bool shown = role.kind != RowRole::Hidden;
    // Visibility is set before unused rows are skipped, in both directions, since a row hidden on
    // one page may be needed on the next.
    for (const int id : {IDC_PREP_ALPLAB0 + row, IDC_PREP_ALPSPN0 + row, IDC_ADL_MODE0 + row})
      ShowWindow(GetDlgItem(panel, id), shown ? SW_SHOW : SW_HIDE);
    if (!shown || !field || !mode) continue;
    switch (role.kind) {
      case RowRole::Parameter:
        SetDlgItemStr(panel, IDC_PREP_ALPLAB0 + row, LensParamName(type, role.parameter));
        SetUpField(*field, LensParamFieldOf(type, role.parameter));
        // A static parameter has one value for the whole shot, so it gets Manual and Calculate but
        // neither of the animated modes.
        SetModes(*mode, IsStaticLensParam(type, role.parameter) ? 2 : 4);
        break;
      case RowRole::AnamorphicDistance:
        SetDlgItemStr(panel, IDC_PREP_ALPLAB0 + row, "Anam.Distance"_tr);
        SetUpField(*field, AnamorphicDistanceField());
        SetModes(*mode, 4);
        break;
      default:
        SetDlgItemStr(panel, IDC_PREP_ALPLAB0 + row, "Rolling shutter"_tr);
        SetUpField(*field, RollingShutterField());
        // Two modes, because the choice is stored as a single flag bit of the camera, either set
        // or clear.
        SetModes(*mode, 2);
        break;
    }
  }
}

bool AnamorphicDistanceKeyed(MrvI& scene, int camera, int frame) {
  // The count is tested first, so that the track is looked up only on a camera that has one
  // stored.
  return Db(scene).CountOrZero(OBJECT, camera, OBJ_ANADIST) > 0 &&
         TrackAt(scene, OBJECT, camera, OBJ_ANADIST).FindKey(frame) >= 0;
}

void ShowField(HWND panel, int row, double value, bool keyed, bool enabled = true) {
  Spinner* field = Spinner::Find(panel, IDC_PREP_ALPSPN0 + row);
  if (!field) return;
  // A value outside the field's limits is shown as the nearest limit: with limits of 0 and 1, 1.3
  // shows as 1. The limits are those that SetUpField gave the row, so the row must have been built
  // for its present role, and the minimum may not exceed the maximum.
  field->SetValue(std::clamp(value, field->minimum, field->maximum));
  field->SetKeyed(keyed);
  field->SetEnabled(enabled);
}

void ShowMode(HWND panel, int row, int mode) {
  if (PushButton* button = PushButton::Find(panel, IDC_ADL_MODE0 + row)) button->SetCurrentItem(mode);
}

// Copies the scene into the controls: the lens type, the checked page button, and each row's
// value, key mark and mode. It doesn't rebuild names or limits, so it relies on BuildRows having
// run for the page shown.
void Refresh(MrvI& scene, HWND panel, const SolverPanelKind& kind) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  const int type = objects.GetObjAdvLensType(camera);
  Boxer* types = Boxer::Find(panel, IDC_PREP_LENSTYPE);
  if (types) types->SetCurrent(LensTypePosition(type));
  // The type now belongs to another panel, so the rows here would be read with the wrong roles.
  // The message is posted, not sent, so this refresh has returned before the main window acts on
  // it and possibly destroys this panel.
  if (KindOfType(type) != &kind) {
    PostMessage(MainWindowOf(scene), kMsgOpenAdvancedLens);
    return;
  }
  // Back to the prompt: the drop-down is a command and shows no state, as the rows may each have a
  // mode of their own.
  if (Boxer* most = Boxer::Find(panel, IDC_ADL_SHRMODE)) most->SetCurrent(0);
  for (int page = 0; page < int(kind.pages.size()); ++page)
    if (PushButton* button = PushButton::Find(panel, IDC_PREP_ANA6S1 + page))
      button->SetChecked(page == PageOf(kind) ? 1 : 0);
  const int frame = Focus(scene).CurrentFrame();
  const int shot = db.Get<int>(OBJECT, camera, OBJ_SHOT);
  for (int row = 0; row < kRows; ++row) {
    const RowRole role = RoleOf(kind, type, row);
    switch (role.kind) {
      case RowRole::Parameter:
        // The value is the one in force at the current frame, whether or not a key lies there; the
        // key mark needs a key on exactly this frame.
        ShowField(panel, row, objects.GetObjAdvParm(role.parameter, camera, frame),
                  objects.FindObjAdvParmKey(role.parameter, camera, frame) >= 0);
        ShowMode(panel, row, objects.GetObjAdvParmMode(role.parameter, camera));
        break;
      case RowRole::AnamorphicDistance:
        ShowField(panel, row, objects.GetObjAnaDist(camera, frame), AnamorphicDistanceKeyed(scene, camera, frame));
        ShowMode(panel, row, db.Get<int>(OBJECT, camera, OBJ_ANADIST_MODE));
        break;
      case RowRole::RollingShutter:
        // One value for the whole shot, so it takes no frame and shows no key mark. The field can
        // be edited only while the shot's own rolling-shutter setting is off.
        ShowField(panel, row, db.Get<double>(OBJECT, camera, OBJ_SOLVED_ROLLING), false,
                  db.Get<int>(SHOT, shot, SHOT_ENABLE_ROLLING) == 0);
        // The flag bit becomes 0 or 1, the indices of Manual and Calculate.
        ShowMode(panel, row, (db.Get<int>(OBJECT, camera, OBJ_CALCLD) & LENSCALC_ROLLING) ? 1 : 0);
        break;
      case RowRole::Hidden: break;
    }
  }
}

/// One step forward or, with a right click, back through `count` modes.
int NextMode(int mode, int count, bool back) {
  // Both directions wrap round: with four modes, back from 0 gives 3 and forward from 3 gives 0.
  // With two modes, either click switches to the other one.
  if (back) return mode < 1 ? count - 1 : mode - 1;
  return mode + 1 >= count ? 0 : mode + 1;
}

void StepMode(MrvI& scene, const SolverPanelKind& kind, int row, bool back) {
  Scene& db = Db(scene);
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  const int type = Objects(scene).GetObjAdvLensType(camera);
  const RowRole role = RoleOf(kind, type, row);
  // Every path through the switch has to close this transaction, by Accept or Cancel.
  db.Begin();
  switch (role.kind) {
    case RowRole::Parameter: {
      const int count = IsStaticLensParam(type, role.parameter) ? 2 : 4;
      Objects(scene).SetObjAdvParmMode(role.parameter, camera,
                                       NextMode(Objects(scene).GetObjAdvParmMode(role.parameter, camera), count, back));
      db.Accept("Set lens param solve mode"_tr);
      break;
    }
    case RowRole::AnamorphicDistance:
      db.Put(NextMode(db.Get<int>(OBJECT, camera, OBJ_ANADIST_MODE), 4, back), OBJECT, camera, OBJ_ANADIST_MODE);
      db.Accept("Set anamorph distance mode"_tr);
      break;
    case RowRole::RollingShutter:
      // The exclusive-or flips this one bit and keeps the other calculation flags in the same
      // field. With two states, left and right clicks come to the same thing, so the direction
      // isn't used.
      db.Put(db.Get<int>(OBJECT, camera, OBJ_CALCLD) ^ LENSCALC_ROLLING, OBJECT, camera, OBJ_CALCLD);
      db.Accept("Rolling shutter mode"_tr);
      break;
    // A row without a role has nothing to change, so the transaction is dropped and no redraw is
    // asked for.
    case RowRole::Hidden: db.Cancel(); return;
  }
  Windows(scene).RedrawAll();
}

/// Entry 0 of the drop-down is its prompt; the others are the modes. Parameters that may not be animated calculate.
void SetMostModes(MrvI& scene, int entry) {
  const int camera = AdvLensCamera(scene);
  if (camera < 0 || entry <= 0) return;
  const int type = Objects(scene).GetObjAdvLensType(camera);
  // Entry 1 is mode 0, Manual, and entry 4 is mode 3, Animate by frame.
  const int mode = entry - 1;
  Db(scene).Begin();
  // Covers the parameters of all pages in one transaction, but neither the anamorphic distance nor
  // the rolling shutter. For entry 4, mode 3 is at or above kModeAtKeys, so a static parameter is
  // given mode 1, Calculate, while the others get 3.
  for (int n = 0; n < LensParamCount(type); ++n)
    Objects(scene).SetObjAdvParmMode(n, camera,
                                     mode >= kModeAtKeys && IsStaticLensParam(type, n) ? kModeCalculate : mode);
  Db(scene).Accept("Set multiple solve modes"_tr);
  Windows(scene).RedrawAll();
}

/// Without `everyKeyedFrame`, keys the frame for each parameter animated at keys; with it, every frame from this one
/// to the shot's end in the playback direction on which some parameter has a key.
void AddKeysOnAtKeysParams(MrvI& scene, int camera, int frame, bool everyKeyedFrame) {
  // The caller must have a transaction open, as Command does, so that all keys added here are
  // accepted as one change.
  const int type = Objects(scene).GetObjAdvLensType(camera);
  if (type == kLensClassic) return;
  // Each key takes the value that the parameter already has on that frame, so keying marks the
  // frame without altering the value there. Parameters in other modes are passed over.
  const auto keyFrame = [&](int at) {
    for (int n = 0; n < LensParamCount(type); ++n)
      if (Objects(scene).GetObjAdvParmMode(n, camera) == kModeAtKeys)
        Objects(scene).SetObjAdvParmKey(n, camera, at, Objects(scene).GetObjAdvParm(n, camera, at));
  };
  if (!everyKeyedFrame) return keyFrame(frame);
  const int shot = Db(scene).Get<int>(OBJECT, camera, OBJ_SHOT);
  // A playback rate of zero counts as forward.
  const bool forward = UiState(scene).pbrate >= 0;
  const int limit = forward ? Shots(scene).GetShotEnd(shot) : Shots(scene).GetShotStart(shot);
  const int step = forward ? 1 : -1;
  // The loop below ends only on meeting the limit exactly, so a start beyond it would run on. At
  // frame 120 with the shot ending at 100, (100 - 120) * 1 is -20 and nothing is done.
  if ((limit - frame) * step < 0) return;
  for (int at = frame;; at += step) {
    // A key on a parameter in any mode makes the frame count, and the at-keys parameters are then
    // all keyed on it. The test for the limit comes after this, so the last frame is included.
    if (Objects(scene).ObjAdvParmsKeyedAt(camera, at)) keyFrame(at);
    if (at == limit) break;
  }
}

/// To the nearest frame before or after this one with a key on some parameter, or to the end of the shot.
void GoToLensKey(MrvI& scene, int camera, int direction) {
  const int shot = Db(scene).Get<int>(OBJECT, camera, OBJ_SHOT);
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  const int frame = Focus(scene).CurrentFrame();
  const int limit = direction < 0 ? first : last;
  if (frame == limit) return;
  // Starts one frame away, so a key on the current frame doesn't hold the search in place. From
  // frame 40 in a shot of 1 to 100, a next key at 55 stops it at 55; with no key ahead it stops at
  // 100.
  int at = frame + direction;
  while (at != limit && (at - limit) * direction < 0 && !Objects(scene).ObjAdvParmsKeyedAt(camera, at)) at += direction;
  Focus(scene).SetFrame(at);
  for (CamView* view : FindCamViews(scene)) view->CenterOnSelection();
  Windows(scene).RedrawAll();
}

/// The modifiers held in the event being handled (GetKeyState), not those held as it is handled.
int ModifierFlags() { return (IsKeyDown(VK_CONTROL) ? kDeleteAll : 0) | (IsKeyDown(VK_SHIFT) ? kDeleteToEnd : 0); }

void ResetParameters(MrvI& scene) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  const int flags = ModifierFlags();
  db.Begin();
  // The flags pick one of three actions: none held resets values and keeps the keys, both held (8
  // | 4 = 12) resets everything, and one held deletes keys.
  if (flags == 0) {
    objects.ResetObjAdvParms(camera, kResetParmKeyValues);
    db.Accept("Reset advanced lens key values"_tr);
  } else if (flags == (kDeleteAll | kDeleteToEnd)) {
    objects.ResetObjLensValues(camera);
    objects.ResetObjAdvParms(camera, kResetAllParms);
    db.Accept("Reset lens distortion calculations"_tr);
  } else {
    // Here the flags are 8 for control or 4 for shift. The loop goes through all the type's
    // parameters, not just those on the page shown.
    for (int n = 0; n < LensParamCount(objects.GetObjAdvLensType(camera)); ++n)
      objects.DeleteObjAdvParmKeys(n, camera, Focus(scene).CurrentFrame(), flags);
    db.Accept("Delete advanced lens keys"_tr);
  }
  Windows(scene).RedrawAll();
}

void Command(PanelState& state, HWND panel, int id, int code) {
  MrvI& scene = state.scene;
  const int camera = AdvLensCamera(scene);
  // The row is the id's distance from the first mode button. PushButton reports a right click
  // through the notification code, which turns the step backwards.
  if (id >= IDC_ADL_MODE0 && id < IDC_ADL_MODE0 + kRows)
    return StepMode(scene, state.kind, id - IDC_ADL_MODE0, code == PushButton::kRightClicked);
  if (id >= IDC_PREP_ANA6S1 && id < IDC_PREP_ANA6S1 + int(state.kind.pages.size()) && state.kind.page) {
    *state.kind.page = id - IDC_PREP_ANA6S1;
    // The rows must be rebuilt before the refresh, which clamps values to the fields' limits; in
    // the other order the new page's values would meet the old page's limits.
    state.kind.buildRows(panel);
    SendMessage(panel, kMsgRefresh);
    return;
  }
  switch (id) {
    case IDC_PREP_LENSTYPE:
      // A combo box sends other notifications under the same id, such as opening its list; only a
      // new selection may change the lens.
      if (code != CBN_SELCHANGE) return;
      if (const Boxer* types = Boxer::Find(panel, id)) ChangeCameraLensType(scene, types->current);
      return;
    case IDC_ADL_SHRMODE:
      if (code != CBN_SELCHANGE) return;
      if (const Boxer* most = Boxer::Find(panel, id)) SetMostModes(scene, most->current);
      return;
    case IDC_ADL_ADDKEYS:
      // Checked before Begin, so that leaving early can't strand an open transaction.
      if (camera < 0) return;
      Db(scene).Begin();
      AddKeysOnAtKeysParams(scene, camera, Focus(scene).CurrentFrame(), IsKeyDown(VK_CONTROL));
      Db(scene).Accept("Add keys on at-keys parameters"_tr);
      Windows(scene).RedrawAll();
      return;
    case IDC_ADL_BWDKEY:
    case IDC_ADL_FWDKEY:
      if (camera >= 0) GoToLensKey(scene, camera, id == IDC_ADL_BWDKEY ? -1 : 1);
      return;
    case IDC_ADL_RESET: return ResetParameters(scene);
    case IDC_ADL_README: return ShowLensReadme(MainWindowOf(scene));
    default: return;
  }
}

/// Writes a row's field at the current frame, inside the open transaction.
void WriteField(MrvI& scene, const SolverPanelKind& kind, int row, double value) {
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  const int type = Objects(scene).GetObjAdvLensType(camera);
  const RowRole role = RoleOf(kind, type, row);
  const int frame = Focus(scene).CurrentFrame();
  switch (role.kind) {
    // Writes a key at the current frame, even where the parameter had none; the rolling shutter,
    // having a single value, is overwritten in place.
    case RowRole::Parameter: Objects(scene).SetObjAdvParmKey(role.parameter, camera, frame, value); break;
    case RowRole::AnamorphicDistance: Objects(scene).SetObjAnaDistKey(camera, frame, value); break;
    case RowRole::RollingShutter: Db(scene).Put(value, OBJECT, camera, OBJ_SOLVED_ROLLING); break;
    case RowRole::Hidden: break;
  }
}

std::string FieldUndoName(MrvI& scene, const SolverPanelKind& kind, int row) {
  const int camera = AdvLensCamera(scene);
  const int type = camera >= 0 ? Objects(scene).GetObjAdvLensType(camera) : kLensClassic;
  const RowRole role = RoleOf(kind, type, row);
  if (role.kind == RowRole::AnamorphicDistance) return "Set anamorphic distance"_tr;
  if (role.kind == RowRole::RollingShutter) return "Set rolling shutter"_tr;
  // May be null, and adding a null pointer to a std::string is undefined, hence the empty text in
  // the line below.
  const char* name = role.kind == RowRole::Parameter ? LensParamName(type, role.parameter) : nullptr;
  return "Set lens "_tr + (name ? name : "") + " (solver)"_tr;
}

void DeleteFieldKeys(MrvI& scene, const SolverPanelKind& kind, int row) {
  Scene& db = Db(scene);
  const int camera = AdvLensCamera(scene);
  if (camera < 0) return;
  const RowRole role = RoleOf(kind, Objects(scene).GetObjAdvLensType(camera), row);
  const int frame = Focus(scene).CurrentFrame(), flags = ModifierFlags();
  // The rolling shutter has no keys, so a right click on it opens no transaction and merely
  // redraws.
  if (role.kind == RowRole::Parameter) {
    db.Begin();
    Objects(scene).DeleteObjAdvParmKeys(role.parameter, camera, frame, flags);
    db.Accept("Delete advanced lens keys"_tr);
  } else if (role.kind == RowRole::AnamorphicDistance) {
    db.Begin();
    Objects(scene).DeleteObjAnaDistKeys(camera, frame, flags);
    db.Accept("Delete anamorphic distance keys"_tr);
  }
  Windows(scene).RedrawAll();
}

/// A drag keeps one transaction open and replaces its change with each new value.
void ConnectField(PanelState& state, HWND panel, int row) {
  Spinner* field = Spinner::Find(panel, IDC_PREP_ALPSPN0 + row);
  MrvI& scene = state.scene;
  const SolverPanelKind& kind = state.kind;
  // Shared by the four handlers below, which outlive this call: a copied bool would give each
  // handler its own, and a reference to a local would dangle. Each row has its own flag.
  auto dragging = std::make_shared<bool>(false);
  Connect(field, &Spinner::Pressed, [&scene, dragging] {
    *dragging = true;
    Db(scene).Begin();
    // Marks the point inside the transaction to which each new value of the drag first returns.
    Db(scene).SubStart();
  });
  Connect(field, &Spinner::ValueChanged, [&scene, &kind, row, dragging](double value, bool) {
    if (*dragging) {
      // Takes back the previous value of this drag before the next is written, so a drag through
      // 0.10, 0.11 and 0.12 is accepted as one change to 0.12. An edit without a drag takes the
      // other branch and is a transaction of its own.
      Db(scene).SubCancel();
    } else {
      Db(scene).Begin();
    }
    WriteField(scene, kind, row, value);
    if (!*dragging) Db(scene).Accept(FieldUndoName(scene, kind, row));
    Windows(scene).RedrawAll();
  });
  Connect(field, &Spinner::Released, [&scene, &kind, row, dragging] {
    // Reads and clears the flag in one step. A release without a drag does nothing, and once
    // either this handler or the one for cancelling has closed the transaction, the other finds
    // the flag clear and can't close it again.
    if (!std::exchange(*dragging, false)) return;
    Db(scene).Accept(FieldUndoName(scene, kind, row));
    Windows(scene).RedrawAll();
  });
  Connect(field, &Spinner::Cancelled, [&scene, dragging] {
    if (!std::exchange(*dragging, false)) return;
    // Abandons the whole transaction, so the value from before the drag returns.
    Db(scene).Cancel();
    Windows(scene).RedrawAll();
  });
  Connect(field, &Spinner::KeyRightClicked, [&scene, &kind, row] { DeleteFieldKeys(scene, kind, row); });
}

void Open(PanelState& state, HWND panel) {
  MrvI& scene = state.scene;
  open_adjust(panel, state.kind.dialogId);
  const int camera = AdvLensCamera(scene);
  const int type = camera >= 0 ? Objects(scene).GetObjAdvLensType(camera) : kLensClassic;
  // The fisheye panel serves four lens types, so its title follows the type and not the fixed text
  // of the table.
  if (state.kind.dialogId == IDD_ADVLENSFISH) SetWindowText(panel, Translate(FisheyeControlsTitle(type)));
  FillLensTypeCombo(type, panel, IDC_PREP_LENSTYPE);
  // The prompt goes in first, which shifts the modes by one; SetMostModes takes that one off
  // again.
  std::vector<std::string> most{Translate("(Set most to...)")};
  for (const char* mode : kModeNames) most.push_back(Translate(mode));
  if (Boxer* box = Boxer::Find(panel, IDC_ADL_SHRMODE)) box->SetTexts(most, 0);
  BuildRows(scene, panel, state.kind);
  // Connected after the rows are built, so no edit handler is attached while the fields are set
  // up. All nine are connected once, hidden ones too, since a change of page rebuilds rows without
  // reconnecting; the handlers keep just the row number and look up its role at each edit.
  for (int row = 0; row < kRows; ++row) ConnectField(state, panel, row);
  for (const auto& [id, glyph] : {std::pair{IDC_ADL_BWDKEY, "previous-key"}, {IDC_ADL_FWDKEY, "next-key"}}) {
    if (PushButton* button = PushButton::Find(panel, id)) {
      // Holding the button down walks on from key to key.
      button->SetAutoRepeat(true);
      button->SetIcon(glyph);
    }
  }
  // Both callbacks refer to the panel's state, so they may be called only until WM_DESTROY deletes
  // it.
  OpenedAdvLensWindow(
      scene, panel, state.kind.dialogId, [&state, panel] { SetDialogToolTips(state.kind.tips, panel, true); },
      [&state, panel] { state.kind.refresh(state.scene, panel); });
}

INT_PTR SolverPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<PanelState*>(lParam);
    // Stored before Open, so that messages reaching the panel while it is being set up already
    // find their state.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    Open(*state, panel);
    return 1;
  }
  PanelState* state = StateOf(panel);
  // Windows sends a dialog some messages before WM_INITDIALOG and after WM_DESTROY. Returning 0
  // leaves those to the default handling.
  if (!state) return 0;
  switch (message) {
    case kMsgRefresh: state->kind.refresh(state->scene, panel); return 1;
    case WM_COMMAND: {
      const UIEventScope report(int(wParam), panel);
      Command(*state, panel, LOWORD(wParam), HIWORD(wParam));
      return 0;
    }
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, panel);
      return 0;
    }
    // The panel is a modeless dialog, so it ends with DestroyWindow, not EndDialog.
    case WM_CLOSE: DestroyWindow(panel); return 1;
    case WM_DESTROY:
      // The order counts: the close report still needs the state, then the window's pointer is
      // cleared so that later messages find none, and only then is the state deleted.
      ClosedAdvLensWindow(state->scene, panel, state->kind.dialogId);
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      delete state;
      return 0;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

// The index is a position in SolverPanelKinds, from 0 to 4, and isn't checked.
const SolverPanelKind& KindAt(int index) { return SolverPanelKinds()[size_t(index)]; }

INT_PTR LensRad4PanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return SolverPanelProc(panel, message, wParam, lParam);
}
INT_PTR LensModPanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return SolverPanelProc(panel, message, wParam, lParam);
}
INT_PTR LensAna6PanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return SolverPanelProc(panel, message, wParam, lParam);
}
INT_PTR LensAna6MPanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return SolverPanelProc(panel, message, wParam, lParam);
}
INT_PTR LensFishPanProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return SolverPanelProc(panel, message, wParam, lParam);
}

// The numbers in these five follow the order of the table; moving an entry there means changing
// them here, or a panel would refresh as another kind and ask to be replaced.
void LensRad4PanRefresh(MrvI& scene, HWND panel) { Refresh(scene, panel, KindAt(0)); }
void LensModPanRefresh(MrvI& scene, HWND panel) { Refresh(scene, panel, KindAt(1)); }
void LensAna6PanRefresh(MrvI& scene, HWND panel) { Refresh(scene, panel, KindAt(2)); }
void LensAna6MPanRefresh(MrvI& scene, HWND panel) { Refresh(scene, panel, KindAt(3)); }
void LensFishPanRefresh(MrvI& scene, HWND panel) { Refresh(scene, panel, KindAt(4)); }

// The table's function takes only the window, so the scene comes from the window's state; without
// a state nothing is built.
void LensAna6PanBuildRows(HWND panel) {
  if (const PanelState* state = StateOf(panel)) BuildRows(state->scene, panel, KindAt(2));
}
void LensAna6MPanBuildRows(HWND panel) {
  if (const PanelState* state = StateOf(panel)) BuildRows(state->scene, panel, KindAt(3));
}

}  // namespace

// Gives null for a type without a solver panel, so the caller must allow for that.
HWND CreateLensSolverPanel(MrvI& scene, int type) {
  const SolverPanelKind* kind = KindOfType(type);
  if (!kind) return nullptr;
  // Made once, as a template can be found by its id while it lives.
  static std::map<int, std::unique_ptr<DialogTemplate>> templates;
  // Looking up an id for the first time makes an empty entry, which the next line fills. Types
  // that share a panel share its template.
  std::unique_ptr<DialogTemplate>& layout = templates[kind->dialogId];
  if (!layout) layout = SolverPanelTemplate(*kind);
  // The new state travels as the parameter of WM_INITDIALOG; from there the window owns it and
  // deletes it in WM_DESTROY.
  return CreateDialogIndirectParam(nullptr, layout.get(), MainWindowOf(scene), kind->proc,
                                   reinterpret_cast<LPARAM>(new PanelState{scene, *kind}));
}
