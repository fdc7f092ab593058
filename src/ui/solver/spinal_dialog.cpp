/*
 * Runs the floating window that controls spinal editing. The settings live in the scene, not in
 * the window: a control reads the whole settings record, changes one member and writes the record
 * back as an undo step, and a refresh copies the scene's values into the controls. The lock-weight
 * spinner also drives a live spinal edit, so it manages its own transaction, while the two time
 * spinners share the common undo wiring. The spinal engine reaches the status lines and the mode
 * button through display hooks, which are installed when the window opens and removed when it
 * closes.
 */
#include "ui/solver/spinal_dialog.h"

#include <memory>

#include "core/language/language.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/ui_colors.h"
#include "core/prefs/wf_prefs.h"
#include "engine/solve/spinal.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/solver/panel_support.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/tooltip.h"

namespace {

// What "Restore Defaults" gives.
constexpr SpinalSettings kFactorySettings{.weight = 15, .dragSeconds = 1, .doneSeconds = 5, .updateAll = false};

// Positions and sizes are in dialog units. The two centred labels start empty and are filled
// through ShowLine.
const DialogTemplate kSpinal{IDD_SPINAL,
                             "Spinal Editing Controls",
                             144,
                             198,
                             dlg::kPopup | WS_VISIBLE,
                             {
                                 dlg::Button(IDC_SPINAL_ENABLE, "Enable", {32, 7, 36, 14}),
                                 dlg::Button(IDC_SLV_GO, "Finish", {78, 7, 36, 14}),
                                 dlg::Label("Lock Weight", {29, 29, 40, 12}),
                                 dlg::Spin(IDC_SPINAL_WEISPN, {74, 29, 48, 12}),
                                 dlg::Label("Drag time (sec)", {20, 45, 50, 12}),
                                 dlg::Spin(IDC_SPINAL_DRAGSPN, {74, 45, 48, 12}),
                                 dlg::Label("Time at release", {19, 61, 50, 12}),
                                 dlg::Spin(IDC_SPINAL_DONESPN, {74, 61, 48, 12}),
                                 dlg::Check(IDC_SPINAL_UPDATE, "Update ZWTs, lights, etc on drag", {12, 80, 122, 10}),
                                 dlg::CenterLabel("", {7, 94, 130, 12}, IDC_SPINAL_MSG1),
                                 dlg::CenterLabel("", {7, 108, 130, 12}, IDC_SPINAL_MSG2),
                                 dlg::Group("Preferences Controls", {7, 125, 127, 67}),
                                 dlg::Button(IDC_SPINAL_SETPREFS, "Set Prefs", {37, 139, 60, 14}),
                                 dlg::Button(IDC_SPINAL_GETPREFS, "Get from Prefs", {37, 155, 60, 14}),
                                 dlg::Button(IDC_SPINAL_DEFAULTS, "Restore Defaults", {37, 171, 60, 14}),
                             }};

const ControlTipTable kSpinalTips{
    "spinal",
    {
        {IDC_SPINAL_ENABLE, "Turn spinal path editing on and off"},
        {IDC_SPINAL_WEISPN, "Set the (soft) lock weight assigned when moving the camera/object for spinal editing"},
        {IDC_SPINAL_DRAGSPN, "Time in seconds allowed to update the solution before getting another mouse position"},
        {IDC_SPINAL_DONESPN, "Time in seconds allowed for refining the solution when the mouse is released"},
        {IDC_SPINAL_UPDATE, "Whether or not ZWTs, lights, etc should be updated while the mouse is dragged"},
        {IDC_SPINAL_SETPREFS, "Store the current spinal settings as the system preferences"},
        {IDC_SPINAL_GETPREFS, "Restore the spinal settings from the preferences"},
        {IDC_SPINAL_DEFAULTS, "Restore the spinal settings to the factory defaults"},
        {IDC_SLV_GO, "Finish the solve with a final 'Go!' solver run"},
    }};

// Set while the dialog is initialised. Code that can run without a window, such as the display
// hooks and ToggleMode, must test it first.
HWND g_dialog = nullptr;

// Any nonzero integer counts as true for the update-all preference; Set Prefs stores it as 1 or 0.
SpinalSettings PreferredSettings() {
  return {.weight = PrefDouble(PREF_SPINAL_WEIGHT),
          .dragSeconds = PrefDouble(PREF_SPINAL_DRAG),
          .doneSeconds = PrefDouble(PREF_SPINAL_DONE),
          .updateAll = PrefInt(PREF_SPINAL_UPDALL) != 0};
}

void ShowLine(MrvI&, int line, const std::string& text) {
  if (g_dialog) SetDlgItemStr(g_dialog, line == 1 ? IDC_SPINAL_MSG1 : IDC_SPINAL_MSG2, text);
}

// Paints the mode button in the busy colour while an edit is running and in the latched colour
// otherwise. It does nothing when the window or the button is absent.
void Highlight(MrvI&, bool editing) {
  auto* button = g_dialog ? PushButton::Find(g_dialog, IDC_SPINAL_ENABLE) : nullptr;
  if (!button) return;
  // Colour 0 is the button face of a latched button, as the mode button is drawn while spinal editing is on.
  button->SetBackgroundColor(
      Color::FromPacked(PrefColor(editing ? UiColor::SpinalEditBusy : UiColor::ButtonCheckedMiddle)));
  InvalidateRect(button->window, nullptr, true);
}

// Handles the buttons and the check box; the spinners are connected separately and do not pass
// through here. Changes to the scene's settings are undo steps, while Set Prefs commits a change
// of the preferences instead.
void Command(MrvI& scene, int id) {
  switch (id) {
    case IDC_SPINAL_ENABLE: {
      auto* button = PushButton::Find(g_dialog, IDC_SPINAL_ENABLE);
      // The index of the button's item is used directly as the mode's number, so the items Off,
      // Align and Solve must stay in the order of SpinalMode. Without a button the number is 0.
      SetSpinalMode(scene, SpinalMode(button ? button->currentItem : 0));
      Windows(scene).RedrawAll();
      return;
    }
    case IDC_SLV_GO:
      NoteLongOperation(false);
      Action(scene, IDC_SLV_GO);
      return;
    case IDC_SPINAL_UPDATE: {
      // The whole record is read first, so that the weight and both times are written back
      // unchanged beside the new flag.
      SpinalSettings settings = ReadSpinalSettings(scene);
      settings.updateAll = IsDlgButtonChecked(g_dialog, IDC_SPINAL_UPDATE) == BST_CHECKED;
      return UndoStep(scene, "Update all on drag", [&] { WriteSpinalSettings(scene, settings); });
    }
    case IDC_SPINAL_SETPREFS: {
      const SpinalSettings settings = ReadSpinalSettings(scene);
      // The four values are set on one preferences object and committed together, as a single
      // change with one name.
      PresetTransaction transaction;
      const WFPrefs prefs = Prefs();
      prefs.SetDouble(PREF_SPINAL_WEIGHT, settings.weight);
      prefs.SetDouble(PREF_SPINAL_DRAG, settings.dragSeconds);
      prefs.SetDouble(PREF_SPINAL_DONE, settings.doneSeconds);
      prefs.SetInt(PREF_SPINAL_UPDALL, settings.updateAll ? 1 : 0);
      transaction.Commit(prefs.Change("Set spinal settings"));
      Windows(scene).RedrawAll();
      return;
    }
    case IDC_SPINAL_GETPREFS:
      return UndoStep(scene, "Set spinal to preferences", [&] { WriteSpinalSettings(scene, PreferredSettings()); });
    case IDC_SPINAL_DEFAULTS:
      // Ignores the preferences and overwrites all four settings: weight 15, 1 second while
      // dragging, 5 seconds at release and no update of the rest on drag.
      return UndoStep(scene, "Set spinal to system defaults", [&] { WriteSpinalSettings(scene, kFactorySettings); });
    default: return;
  }
}

/// The lock-weight spinner's drag is a spinal edit of the weights at the frame, one undo step from press to release.
void ConnectWeightSpinner(MrvI& scene, Spinner* spinner) {
  if (!spinner) return;
  spinner->rightClickResets = false;
  // True while a transaction and its spinal edit are open. The four handlers below share it, and
  // it is held by a shared pointer because they outlive this function.
  auto open = std::make_shared<bool>(false);
  Connect(spinner, &Spinner::Pressed, [&scene, open, spinner] {
    SpinnerDragBegins(scene, *spinner);
    if (!*open) {
      Db(scene).Begin();
      *open = true;
      // Begun once for a drag; the changes that follow only update the running edit.
      SpinalBegin(scene, SpinalEdit::Weight);
    }
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::ValueChanged, [&scene, open](double value, bool dragging) {
    // A typed value comes without a press: its edit begins here, as a drag's does on the press.
    const bool wasOpen = *open;
    // Takes back what the previous drag position wrote, so that each change starts from the state
    // at the press. A drag from 15 through 16 to 18 leaves one undo step, from 15 to 18.
    if (wasOpen) Db(scene).Cancel();
    Db(scene).Begin();
    *open = true;
    // A drag's spinal edit keeps running while the transaction around it is cancelled and
    // reopened, so it must not be begun again here.
    if (!wasOpen) SpinalBegin(scene, SpinalEdit::Weight);
    SpinalSettings settings = ReadSpinalSettings(scene);
    settings.weight = value;
    WriteSpinalSettings(scene, settings);
    // Called after the new weight is in the scene, so that the update can work from it.
    SpinalUpdate(scene);
    // A change outside a drag is complete at once. The spinal edit ends before the transaction is
    // accepted, so that anything written at its end belongs to the same undo step.
    if (!dragging) {
      SpinalEnd(scene);
      Db(scene).Accept("Spinal editing weight");
      *open = false;
    }
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Released, [&scene, open] {
    // False when a change outside a drag has already accepted the step; then only the drag itself
    // is left to close.
    if (*open) {
      SpinalEnd(scene);
      Db(scene).Accept("Spinal editing weight");
    }
    *open = false;
    SpinnerDragEnds(scene);
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Cancelled, [&scene, open] {
    // The spinal edit is dropped first, and then the transaction that holds its changes is rolled
    // back.
    SpinalCancel(scene);
    if (*open) Db(scene).Cancel();
    *open = false;
    SpinnerDragEnds(scene);
    Windows(scene).RedrawAll();
  });
}

// Serves both time spinners: the captured id selects the member to write, dragSeconds for the drag
// spinner and doneSeconds otherwise. The name is kept as a bare pointer, so it must outlive the
// window, as a string literal does.
void ConnectTimeSpinner(MrvI& scene, HWND dialog, int id, PrefId pref, const char* name) {
  Spinner* spinner = Spinner::Find(dialog, id);
  if (!spinner) return;
  // The range is 0 to 100 seconds, with the preference as the initial value.
  spinner->Setup(Spinner::eFloat, false, 0, PrefDouble(pref), 100, 0.01);
  ConnectUndoSpinner(
      scene, spinner,
      [&scene, id](double value) {
        SpinalSettings settings = ReadSpinalSettings(scene);
        (id == IDC_SPINAL_DRAGSPN ? settings.dragSeconds : settings.doneSeconds) = value;
        WriteSpinalSettings(scene, settings);
      },
      [name] { return name; });
}

void Refresh(MrvI& scene, HWND dialog) { SpinalDlgRefresh(scene, dialog); }

// The scene arrives as the creation parameter and is stored in the window's user data. Messages
// that come before WM_INITDIALOG find no scene and return 0.
INT_PTR SpinalDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(dialog, IDD_SPINAL);
    g_dialog = dialog;
    if (Spinner* weight = Spinner::Find(dialog, IDC_SPINAL_WEISPN)) {
      weight->Setup(Spinner::eFloat, false, 0, PrefDouble(PREF_SPINAL_WEIGHT), 120, 0.5);
      ConnectWeightSpinner(scene, weight);
    }
    ConnectTimeSpinner(scene, dialog, IDC_SPINAL_DRAGSPN, PREF_SPINAL_DRAG, "Spinal editing drag time");
    ConnectTimeSpinner(scene, dialog, IDC_SPINAL_DONESPN, PREF_SPINAL_DONE, "Spinal editing release time");
    if (auto* mode = PushButton::Find(dialog, IDC_SPINAL_ENABLE)) mode->SetItems({"Off", "Align", "Solve"});
    {
      // Takes up the mode saved at the last closing, or 0 when none is stored. The block ends this
      // edit of the view state before OpenFloatingDialog is called with the same id.
      ViewStateEdit edit;
      VuCache::ExamineView(edit, IDM_LAUNCH_SPINAL, 0);
      SetSpinalMode(scene, SpinalMode(int(edit.GetDouble("spinal_mode", 0))));
    }
    OpenFloatingDialog(scene, dialog, IDM_LAUNCH_SPINAL);
    // The mode was set before the hooks were in place, so the refresh below is what brings the
    // button into line with it.
    SpinalDisplayHooks() = {ShowLine, Highlight};
    SetDialogToolTips(kSpinalTips, dialog);
    SpinalDlgRefresh(scene, dialog);
    ReportUIEvent(IDD_SPINAL, dialog, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(dialog);
  if (!scene) return 0;
  if (message == WM_SAVEVIEWSTATE) {
    ViewStateEdit edit;
    // Adds the mode to the window's saved entry, under the name that the opening reads.
    if (VuCache::SaveViewState(edit, dialog)) edit.SetDouble("spinal_mode", double(int(GetSpinalMode(*scene))));
    return 1;
  }
  if (message == WM_DESTROY) {
    // The closing saves the window's state, the mode among it, so that the next opening takes the mode up again;
    // only then is spinal editing turned off.
    const INT_PTR handled = HandleFloatingDialogMessage(*scene, dialog, message, wParam, IDD_SPINAL, g_dialog, Refresh,
                                                        [&](int id, int) { Command(*scene, id); });
    // Removed before the mode is turned off, so that nothing is drawn through them into a window
    // that is being destroyed.
    SpinalDisplayHooks() = {};
    SetSpinalMode(*scene, SpinalMode::Off);
    return handled;
  }
  return HandleFloatingDialogMessage(*scene, dialog, message, wParam, IDD_SPINAL, g_dialog, Refresh,
                                     [&](int id, int) { Command(*scene, id); });
}

// Choosing the mode already in force turns editing off, and choosing the other one switches
// straight to it: Solve during Align gives Solve, and Solve again gives Off. It works with the
// window closed too.
void ToggleMode(MrvI& scene, SpinalMode mode) {
  SetSpinalMode(scene, GetSpinalMode(scene) == mode ? SpinalMode::Off : mode);
  if (g_dialog) SpinalDlgRefresh(scene, g_dialog);
}

}  // namespace

HWND SpinalDialog() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void ToggleSpinalDialog(MrvI& scene) {
  // WM_CLOSE lets the dialog go through its normal closing, which saves its state and turns the
  // mode off.
  if (const HWND open = SpinalDialog()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  // The template is in memory, so no module handle is needed. The dialog keeps only the scene's
  // address, so the scene must outlive it.
  CreateDialogIndirectParam(nullptr, &kSpinal, MainWindowOf(scene), SpinalDlgProc, reinterpret_cast<LPARAM>(&scene));
}

void SpinalDlgRefresh(MrvI& scene, HWND dialog) {
  if (!dialog) return;
  const SpinalSettings settings = ReadSpinalSettings(scene);
  const auto show = [&](int id, double value) {
    if (Spinner* spinner = Spinner::Find(dialog, id)) spinner->SetValue(value);
  };
  show(IDC_SPINAL_WEISPN, settings.weight);
  show(IDC_SPINAL_DRAGSPN, settings.dragSeconds);
  show(IDC_SPINAL_DONESPN, settings.doneSeconds);
  if (auto* box = Widget::Find<CheckBox>(dialog, IDC_SPINAL_UPDATE)) box->SetChecked(settings.updateAll);
  if (auto* mode = PushButton::Find(dialog, IDC_SPINAL_ENABLE)) {
    const int state = int(GetSpinalMode(scene));
    // The item is set only when it differs, while the latched look is set at every refresh: on for
    // Align and Solve, off for Off.
    if (mode->currentItem != state) mode->SetCurrentItem(state);
    mode->SetChecked(state != 0);
  }
}

namespace {

// In each row the first function runs the command, and the last tells whether its window is open
// or its mode is on.
void RegisterSpinalCommands() {
  RegisterCommands({
      {IDM_LAUNCH_SPINAL, ToggleSpinalDialog, {}, [](MrvI&) { return SpinalDialog() != nullptr; }},
      {IDM_EDIT_SPINAL,
       [](MrvI& scene) { ToggleMode(scene, SpinalMode::Solve); },
       {},
       [](MrvI& scene) { return GetSpinalMode(scene) == SpinalMode::Solve; }},
      {IDM_EDIT_SPINAL_PA,
       [](MrvI& scene) { ToggleMode(scene, SpinalMode::Align); },
       {},
       [](MrvI& scene) { return GetSpinalMode(scene) == SpinalMode::Align; }},
  });
}

// The constructor hands over the registration function during static initialisation, so nothing
// has to call this file by name.
const Feature kSpinalFeature(RegisterSpinalCommands);

}  // namespace
