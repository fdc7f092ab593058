/*
 * Builds one table of setting rows and uses it for the advanced solver dialog, its translatable
 * texts and a test for changed settings. Rows address the scene database through placeholder
 * indices, which are bound to the working object and its shot when the dialog opens and again on
 * each refresh. The dialog is modeless: its handle is kept in a file-level variable, and the scene
 * pointer travels through the creation parameter into the window's user data, where later messages
 * pick it up. The change test compares stored values with the current preferences and needs no
 * open dialog.
 */
#include "ui/solver/solver_settings.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <iterator>
#include <vector>

#include "core/base/gui_area_item.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/solver/panel_support.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_gui_interface.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/panels/gui_area.h"
#include "widgets/toolkit_host.h"

namespace {

// The area's extra indices: the working object, then its shot.
constexpr int kRowObject = kXtra0, kRowShot = kXtra1;
// The one button's number.
constexpr int kUnsolveButton = 1;
constexpr const char* kUnsolveScript = "Unsolve frames script";

// The middle value is a placeholder rather than an object number, so one constant row serves
// whichever object is the working one.
constexpr GuiAddress Obj(int attribute) { return {OBJECT, kRowObject, attribute}; }

constexpr const char* kGroup = "Solver";

// The address is empty because the button stores no value. Its "1" is the number held in
// kUnsolveButton, which the dialog procedure compares with the pressed button, so keep the two
// equal.
const GuiAreaItem kUnsolveRow{
    0,
    GuiKind::Button,
    {},
    "unsolve",
    "Unsolve frames",
    "1",
    "",
    "To recover when a long solve develops problems, this clears recently-solved frames and trackers, so you can "
    "correct or remove any problematic trackers, then continue solving in Refine mode.",
    kGroup};
// This value belongs to the shot, so objects on the same shot share it. It has no entry in
// kPreferred, which is why SolverSettingsChanged tests it separately against 1, meaning every
// frame is solved.
const GuiAreaItem kDecimateRow{
    0,
    GuiKind::Integer,
    {SHOT, kRowShot, SHOT_DECIMATE},
    "decimate",
    "Decimate frames",
    "1 120 1",
    "1",
    "Solve only every Nth frame, for a rough cut at long solves. If you use this, typically the number should be "
    "five and under. Most trackers must be long-lived compared to this value to still be able to get a solve.",
    kGroup};

// A setting that new objects and scenes take from a preference. Its kind, key, label, range or choices and default
// are the preference's row; the dialog gives its own, longer tooltip, since here it is the working object's or the
// scene's own value. Where the dialog's spinner or default differs from the preferences panel's, the row says so.
struct PreferredSetting {
  PrefId preference;
  // Object settings give table, row placeholder and attribute. Scene settings have no item number,
  // so their attribute sits in the second place; Same depends on this difference.
  GuiAddress address;
  const char* tooltip;
  const char* params = nullptr;       ///< null: the preference's
  const char* defaultText = nullptr;  ///< null: the preference's
};

// An entry added here appears in the dialog in this order, joins the language texts and takes part
// in SolverSettingsChanged.
const PreferredSetting kPreferred[] = {
    {Pref::maxifrm, Obj(OBJ_MAXIFRM), "Maximum number of frames added per solver pass"},
    {Pref::maxipnt, Obj(OBJ_MAXIPNT),
     "Only if non-zero: Maximum number of points added per solver pass. Useful for tough scenes with many points, to "
     "prevent adding many new points at once from corrupting a good solution.",
     nullptr, "0"},
    {Pref::maxiters,
     {SCENE, SCENE_MAX_ITERS},
     "Maximum iterations/pass: how hard to keep trying to make small improvements, vs stopping and adding more data. "
     "Note that this one is a scene-wide parameter."},
    {Pref::keepWorldSize,
     {SCENE, SCENE_KEEP_WORLD_SIZE},
     "Moravelle normally automatically adjusts the World Size(s) to maximize solving accuracy and stability. This "
     "control disables that, for maximum solving control. Use Edit/Edit Scene Settings for direct control of "
     "dependent parameters, rather than disabling the automatic adjustment."},
    {Pref::stopOnIters,
     {SCENE, SCENE_STOP_ON_ITERS},
     "When set, solving stops if the iteration limit is hit. When off, solving continues as if it was "
     "successful---which it might have been."},
    {Pref::stopOnHPix,
     {SCENE, SCENE_STOP_ON_HPIX},
     "Stops the solve if the hpix error exceeds this limit at the completion of any stage. Set to zero to disable. ",
     "0 100 0.1"},
    {Pref::troubleMode,
     {SCENE, SCENE_TROUBLE_MODE},
     "Describes what action to take if trouble is encountered while solving (after first 10 seconds). 'Advance and "
     "hope' continues to the next pass immediately, in hopes that additional data will help. 'Proceed slowly' is the "
     "pre-2018 behavior, which uses a MUCH slower algorithm that tolerates problematic solves, even if that isn't "
     "useful. 'Always slow' STARTS with the slow and careful algorithm and stays with it, but it is too slow for "
     "large shots.",
     nullptr,
     "0"},
    {Pref::noFarConvert, Obj(OBJ_NO_FAR_CONVERT),
     "What the solver does when it sees a tracker that looks far away. Convert it to far on typical shots. Don't for "
     "low-perspective tracks. Make ZWT for long (360VR?) shots, where it may start far then come near---ZWT keeps it "
     "idle on later Refines."},
    {Pref::glitchMode, Obj(OBJ_GLITCH_MODE),
     "'Allowing a glitch' can result in more reliable solve startups, but might cause a small glitch on the first "
     "solved frame. The First setting allows the glitch initially, but not as additional trackers and frames are "
     "added."},
    {Pref::pntJiggle, Obj(OBJ_PNT_JIGGLE), "Point randomization, percentage of world size."},
    {Pref::fpathJiggle, Obj(OBJ_FPATH_JIGGLE),
     "First-pass path randomization for normal shots, percentage of world size."},
    {Pref::tripodJiggle, Obj(OBJ_TRIPOD_JIGGLE), "First-pass rotation randomization for tripod shots, degrees."},
    {Pref::rpathJiggle, Obj(OBJ_RPATH_JIGGLE), "Remaining-pass path randomization, percentage of world size."},
    {Pref::pntpathJiggle, Obj(OBJ_PNTPATH_JIGGLE), "Point-path randomization, percentage of world size."},
    {Pref::refineJiggle, Obj(OBJ_REFINE_JIGGLE), "Refine mode randomization, percentage of world size."},
    {Pref::startingNormalThres, Obj(OBJ_START_NORMAL_THRES),
     "Affects start/stop frame numbers for normal Automatic solves: smaller value allows them to be closer together, "
     "larger makes them further apart."},
    {Pref::startingTripodThres, Obj(OBJ_START_TRIPOD_THRES),
     "Affects start/stop frame numbers for tripod Automatic solves: smaller value allows them to be closer together, "
     "larger makes them further apart."},
    {Pref::starting360VRThres, Obj(OBJ_START_360VR_THRES),
     "Affects start/stop frame numbers for 360VR Automatic solves: smaller value allows them to be closer together, "
     "larger makes them further apart."},
};

// No preference stands behind these rows, so their ranges and defaults are written out in full.
const GuiAreaItem kObjectRows[] = {
    {0, GuiKind::Float, Obj(OBJ_WEIGHT), "objectWeight", "Overall weight", "0.1 10 0.01 1 3", "1",
     "Object's weight during solving, i.e., compared to other objects.", kGroup},
    {0, GuiKind::Integer, Obj(OBJ_TRANSIT), "transitionFrames", "Transition Frames", "0 100 1", "3",
     "Number of transition frames the tracker's weight is linearly interpolated over when the tracker "
     "appears/disappears.",
     kGroup},
};

// None marks a preference kind that has no control here; PreferenceRow asserts that no listed
// setting has such a kind.
GuiKind ControlKind(PrefKind kind) {
  switch (kind) {
    case PK_INT: return GuiKind::Integer;
    case PK_REAL: return GuiKind::Float;
    case PK_CHECK: return GuiKind::Check;
    case PK_CHOICE: return GuiKind::Choice;
    default: return GuiKind::None;
  }
}

// The reference is taken from a looked-up pointer, so each entry of kPreferred must name a
// preference present in the table.
const PrefTableRow& PreferenceRow(const PreferredSetting& setting) {
  const PrefTableRow* row = FindPref(setting.preference);
  assert(row && ControlKind(row->kind) != GuiKind::None);
  return *row;
}

// Range and default are overridden independently. The stopOnHPix row uses its own "0 100 0.1" with
// the preference's default, while maxipnt keeps the preference's range and sets its default to
// "0".
GuiAreaItem RowOf(const PreferredSetting& setting) {
  const PrefTableRow& preference = PreferenceRow(setting);
  return {0,
          ControlKind(preference.kind),
          setting.address,
          preference.key,
          preference.label,
          setting.params ? setting.params : preference.config,
          setting.defaultText ? setting.defaultText : preference.defaultText,
          setting.tooltip,
          kGroup};
}

std::vector<GuiAreaItem> MakeRows() {
  std::vector<GuiAreaItem> rows{kUnsolveRow, kDecimateRow};
  for (const PreferredSetting& setting : kPreferred) rows.push_back(RowOf(setting));
  rows.insert(rows.end(), std::begin(kObjectRows), std::end(kObjectRows));
  return rows;
}

const DialogTemplate kSolverSettings{
    IDD_SLVGEAR, "Advanced Solver Settings", 201,
    388,         dlg::kPopup | WS_VISIBLE,   {dlg::Area(IDC_GUIAREA, {7, 7, 186, 381})}};

HWND g_dialog = nullptr;

// The order must match kRowObject and kRowShot: with working object 2 on shot 1 the result is {2,
// 1}. A negative shot number becomes 0, so the shot row still gets an index that is not negative.
std::vector<int> Bindings(MrvI& scene) {
  const int object = WorkingObject(scene);
  return {object, std::max(0, Objects(scene).GetObjShot(object))};
}

// Binds again before redrawing, because the working object or its shot may have changed since the
// last time; otherwise the rows would go on addressing the earlier one. With no objects there is
// nothing to bind, and the rows are left as they are.
void Refresh(MrvI& scene, HWND dialog) {
  GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA);
  if (!rows || Db(scene).Count(OBJECT) == 0) return;
  rows->xtra = Bindings(scene);
  rows->Refresh();
}

void RunUnsolveScript(MrvI& scene) {
  // The command is posted, not sent, so the button's message handler finishes before the main
  // window acts on it. If the hook yields no command, nothing happens.
  if (const auto command = CallHook(WindowHooks().findScriptCommand, scene, kUnsolveScript))
    PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(*command));
}

INT_PTR SolverGearDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The scene pointer is stored first, since every later message reads it back from here.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    g_dialog = dialog;
    if (GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA))
      rows->Setup(std::make_unique<MvGUInterface>(scene), SolverSettingRows(), Bindings(scene));
    open_adjust(dialog, IDD_SLVGEAR);
    OpenFloatingDialog(scene, dialog, IDC_SLV_GEAR);
    Refresh(scene, dialog);
    ReportUIEvent(IDD_SLVGEAR, dialog, UIEventType::DialogOpened);
    return 1;
  }
  auto* scene = reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  // Messages that arrive before WM_INITDIALOG find no scene pointer yet and are left to the
  // default handling.
  if (!scene) return 0;
  GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA);
  switch (message) {
    case WM_COMMAND: {
      // A named local, so it lasts until the return and spans the OnCommand call; an unnamed
      // temporary would end on this line.
      const UIEventScope report(LOWORD(wParam), dialog);
      return rows && rows->OnCommand(wParam);
    }
    case kMsgRefresh: Refresh(*scene, dialog); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    // An edited value can affect what other windows show, so all the scene's windows are redrawn,
    // not just this dialog.
    case kMsgAreaChanged: Windows(*scene).RedrawAll(); return 1;
    case kMsgAreaButton:
      if (int(wParam) == kUnsolveButton) RunUnsolveScript(*scene);
      return 1;
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_DESTROY: CloseFloatingDialog(*scene, dialog, IDD_SLVGEAR, g_dialog); return 0;
    default:
      // The area is offered the message first; the themed handling gets what it does not take.
      if (rows && rows->HandleMessage(message, wParam)) return 1;
      return ThemedDialogMessage(dialog, message, wParam);
  }
}

// Resolves the placeholders as Bindings does, then compares exactly, with no tolerance for real
// numbers. With working object 2, {OBJECT, kRowObject, OBJ_MAXIFRM} reads that attribute of object
// 2. T selects the type read from the database as well as the type compared.
template <typename T>
bool Same(MrvI& scene, const GuiAddress& at, T preference) {
  const int object = WorkingObject(scene);
  const int item = at.GSA1 == kRowObject ? object
                   : at.GSA1 == kRowShot ? std::max(0, Objects(scene).GetObjShot(object))
                                         : at.GSA1;
  // For the scene, GSA1 is the attribute itself, so the item worked out above must not be used.
  if (at.GSA0 == SCENE) return Db(scene).Get<T>(SCENE, at.GSA1) == preference;
  return Db(scene).Get<T>(at.GSA0, item, at.GSA2) == preference;
}

}  // namespace

std::span<const GuiAreaItem> SolverSettingRows() {
  // The preference table is constant, so the rows are made once.
  static const std::vector<GuiAreaItem> rows = MakeRows();
  // The span views the static vector, so it stays valid after the call.
  return rows;
}

namespace {

GuiItemText ItemOf(const GuiAreaItem& row) {
  const GuiAddress& at = row.address;
  return {int(row.type), {at.GSA0, at.GSA1, at.GSA2, at.GSA3}, row.params, row.label};
}

/// The rows' labels and tooltips for the interface-language files. The dialog's area shows each text through
/// Translate, so each is also listed under its own English.
struct SolverSettingTexts {
  // The lambda is called on the spot, so the table receives its complete list while the member is
  // being initialized.
  GuiDescTable labels{"solveropts", [] {
                        std::vector<GuiItemText> items;
                        for (const GuiAreaItem& row : SolverSettingRows()) items.push_back(ItemOf(row));
                        return items;
                      }()};
  // Each tip is keyed through the same ItemOf as its label, so the two tables agree on which row a
  // text belongs to.
  ControlTipTable tips{"solveroptsTT", [] {
                         std::vector<ControlTip> rows;
                         for (const GuiAreaItem& row : SolverSettingRows())
                           rows.push_back({ItemOf(row).Key(), row.tooltip});
                         return rows;
                       }()};
  // A deque leaves existing records in place when more are added at the end, whereas a growing
  // vector would relocate them.
  std::deque<TipRecord> shown;

  SolverSettingTexts() {
    for (const GuiAreaItem& row : SolverSettingRows())
      for (const char* text : {row.label, row.tooltip})
        if (*text) shown.emplace_back(text, text);
  }
};

}  // namespace

// The static local makes repeated calls harmless: the first builds the tables, later ones do
// nothing, and the texts stay registered until the program ends.
void RegisterSolverSettingTexts() { static const SolverSettingTexts texts; }

// The stored handle is checked with IsWindow as well, so a window that has been destroyed counts
// as closed.
HWND SolverSettingsDialog() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void ToggleSolverSettings(MrvI& scene) {
  // WM_CLOSE is sent, so the dialog is already destroyed when this returns.
  if (const HWND open = SolverSettingsDialog()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  // The dialog keeps this scene's address, so the scene must outlive it.
  CreateDialogIndirectParam(nullptr, &kSolverSettings, MainWindowOf(scene), SolverGearDlgProc,
                            reinterpret_cast<LPARAM>(&scene));
}

bool SolverSettingsChanged(MrvI& scene) {
  // Without objects there is no working object to read from, so nothing counts as changed.
  if (Db(scene).Count(OBJECT) == 0) return false;
  const int object = WorkingObject(scene), shot = Objects(scene).GetObjShot(object);
  // Unlike Bindings, an invalid shot is skipped here instead of being replaced by 0, so another
  // shot's value cannot decide the result.
  if (shot >= 0 && shot < Db(scene).Count(SHOT) && Db(scene).Get<int>(SHOT, shot, SHOT_DECIMATE) != 1) return true;
  for (const PreferredSetting& setting : kPreferred) {
    // Real preferences are compared as doubles; integers, checks and choices all go through int.
    // The comparison is with the user's current preference, so a row's own defaultText plays no
    // part.
    const bool same = PreferenceRow(setting).kind == PK_REAL
                          ? Same(scene, setting.address, PrefDouble(setting.preference))
                          : Same(scene, setting.address, PrefInt(setting.preference));
    if (!same) return true;
  }
  return false;
}
