// The "At-Hold Tracker Prep." tool: how the trackers that run into a camera's hold regions (frames on which it only
// turns) are prepared, and Apply, which prepares them. The work and the settings' steps are engine/tracking's.

#include "ui/tracking/hold_tool.h"

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <string>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/tracking/hold_regions.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/tracking/floating_tool.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/toolbar.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"
#include "widgets/widget.h"

namespace {

// The tool's Apply; the template keeps the id the command port knows.
constexpr int kApply = 6;
// Shares the toolbar's undo id; HoldCommand and the tip request in DialogProc both recognise the
// button by it.
constexpr int kUndo = IDC_TB_UNDO;

const DialogTemplate kHoldTool{
    IDD_HOLDTOOL,
    "At-Hold Tracker Prep.",
    138,
    254,
    dlg::kPopup | WS_VISIBLE,
    {
        dlg::Button(kApply, "Apply", {15, 9, 50, 14}).Tip("Apply the preparation tool to the trackers now."),
        dlg::Button(kUndo, "Undo", {75, 9, 50, 14}),
        dlg::Group("Preparation Mode", {7, 30, 124, 64}),
        dlg::FirstRadio(IDC_HOLD_TRUNCATE, "Truncate", {17, 42, 45, 12})
            .Tip("Truncate trackers past the transition region"),
        dlg::Radio(IDC_HOLD_MAKEFAR, "Make Far", {17, 54, 45, 12}).Tip("Convert trackers to far"),
        dlg::Radio(IDC_HOLD_CLONE, "Clone to Far", {17, 66, 63, 12})
            .Tip("Clone trackers at the transition, forming 'far' versions"),
        dlg::Radio(IDC_HOLD_CONVERT, "Convert Some", {17, 78, 61, 12})
            .Tip("Convert some of the trackers at the transition to 'far'"),
        dlg::Spin(IDC_HOLD_FRACSPN, {79, 78, 40, 12}).Tip("Percentage of trackers to be converted to far"),
        dlg::Group("Affected Trackers", {7, 97, 124, 51}),
        dlg::FirstRadio(IDC_HOLD_SELECTED, "Selected", {17, 113, 43, 12})
            .Tip("Prepare only SELECTED applicable trackers"),
        dlg::Radio(IDC_HOLD_ALL, "All Trackers", {17, 130, 53, 12}).Tip("Prepare ALL applicable trackers"),
        dlg::Group("Transitions Considered", {7, 151, 124, 48}),
        dlg::FirstRadio(IDC_HOLD_NEAR, "Nearest Current Frame", {17, 167, 90, 12})
            .Tip("Prepare trackers at the hold transition nearest the current frame"),
        dlg::Radio(IDC_HOLD_EVERY, "All Transitions", {17, 184, 90, 12})
            .Tip("Prepare trackers at every hold transition in one pass"),
        dlg::Check(IDC_HOLD_COMBINE, "Combine Cloned Fars", {26, 205, 83, 12})
            .Tip("Combine cloned far trackers from different hold regions"),
        dlg::Label("Minimum Length", {7, 219, 60, 12}),
        dlg::Spin(IDC_HOLD_LENSPN, {71, 219, 48, 12}).Tip("Minimum length of pre- or post-transition tails"),
        dlg::Label("Far Overlap", {7, 236, 57, 12}),
        dlg::Spin(IDC_HOLD_FARLAPSPN, {71, 236, 48, 12}).Tip("Desired overlap of far trackers into non-hold section"),
    }};

// A button's position here is its HoldMode value, in both directions: LoadControls indexes with
// the stored mode, and HoldCommand turns a button back into a mode. Clone to Far at position 2 is
// stored as 2, so the order must match the enum.
constexpr std::array<int, 4> kModes = {IDC_HOLD_TRUNCATE, IDC_HOLD_MAKEFAR, IDC_HOLD_CLONE, IDC_HOLD_CONVERT};

// Set by the constructor and cleared by the destructor. It does not own the tool; the dialog does,
// through DialogProc.
HoldTool* g_tool = nullptr;

}  // namespace

// Copies the scene's hold settings into the controls. It runs at opening, on a refresh and when a
// spinner edit is abandoned, so changes made elsewhere, such as an undo, show up on the next
// refresh.
void HoldTool::LoadControls() {
  MrvI& scene = scene_;
  const HWND tool = window_;
  const auto setting = [&](int attribute) { return Db(scene).Get<int>(SCENE, attribute); };
  CheckRadioButton(tool, IDC_HOLD_SELECTED, IDC_HOLD_ALL, setting(SCENE_HOLD_ALL) ? IDC_HOLD_ALL : IDC_HOLD_SELECTED);
  CheckRadioButton(tool, IDC_HOLD_NEAR, IDC_HOLD_EVERY, setting(SCENE_HOLD_EVERY) ? IDC_HOLD_EVERY : IDC_HOLD_NEAR);
  const int mode = setting(SCENE_HOLD_MODE);
  // A stored mode outside the table, such as 7, shows as Truncate. CheckRadioButton clears every
  // id from the first to the last given, so the ids of a radio group have to lie together.
  CheckRadioButton(tool, IDC_HOLD_TRUNCATE, IDC_HOLD_CONVERT,
                   mode >= 0 && mode < int(kModes.size()) ? kModes[size_t(mode)] : IDC_HOLD_TRUNCATE);
  CheckDlgButton(tool, IDC_HOLD_COMBINE, setting(SCENE_HOLD_COMBINE) ? BST_CHECKED : BST_UNCHECKED);
  // Combining matters only when clones are made. In other modes the box is greyed but still shows
  // the stored choice.
  EnableWindow(GetDlgItem(tool, IDC_HOLD_COMBINE), mode == int(HoldMode::CloneToFar));
  Spinner* fraction = Spinner::Find(tool, IDC_HOLD_FRACSPN);
  // Stored as a fraction and shown as a percentage: 0.3 appears as 30. The 0.01 scale in kSpinners
  // turns it back when written, so the two factors must stay inverse.
  fraction->SetValue(Db(scene).Get<double>(SCENE, SCENE_HOLD_FRAC) * 100);
  fraction->SetEnabled(mode == int(HoldMode::ConvertSome));
  Spinner::Find(tool, IDC_HOLD_LENSPN)->SetValue(setting(SCENE_HOLD_MINLEN));
  Spinner::Find(tool, IDC_HOLD_FARLAPSPN)->SetValue(setting(SCENE_HOLD_FARLAP));
}

namespace {

// Takes the scene and not the HoldTool, because closing the window deletes that object while this
// call is still running.
void HoldCommand(MrvI& scene, HWND tool, int id) {
  const UIEventScope report(id, tool);
  switch (id) {
    // Returns at once, since the window is gone and has nothing left to refresh.
    case IDCANCEL: DestroyWindow(tool); return;
    case kApply: ApplyHoldPreparation(scene, std::any(tool)); break;
    case kUndo: DoMenuCommand(scene, IDM_EDIT_UNDO); break;
    case IDC_HOLD_TRUNCATE:
    case IDC_HOLD_MAKEFAR:
    case IDC_HOLD_CLONE:
    case IDC_HOLD_CONVERT:
      // The four case labels are the entries of kModes, so the search always finds one; Convert
      // Some gives 3.
      SetHoldMode(scene, HoldMode(std::find(kModes.begin(), kModes.end(), id) - kModes.begin()));
      break;
    case IDC_HOLD_SELECTED:
    case IDC_HOLD_ALL: SetHoldAllTrackers(scene, id == IDC_HOLD_ALL); break;
    case IDC_HOLD_NEAR:
    case IDC_HOLD_EVERY: SetHoldAllTransitions(scene, id == IDC_HOLD_EVERY); break;
    case IDC_HOLD_COMBINE: SetHoldCombineFar(scene, IsDlgButtonChecked(tool, IDC_HOLD_COMBINE) == BST_CHECKED); break;
    default: return;
  }
  // The controls are not reloaded here; greying the percentage or the combine box after a mode
  // change waits for kMsgRefresh to reach DialogProc.
  Windows(scene).RedrawAll();
}

// The most, initial and step fields are in the units the spinner shows; scale converts a shown
// value to the stored one.
struct HoldSpinner {
  int id, attribute;
  Spinner::Kind kind;
  double most, initial, step, scale;
  const char* undoName;
};
// A percentage of 45 is written as 45 * 0.01 = 0.45, while the two lengths are stored as shown. A
// row whose scale is not 1 also needs the reverse factor in LoadControls.
constexpr std::array<HoldSpinner, 3> kSpinners = {{
    {IDC_HOLD_FRACSPN, SCENE_HOLD_FRAC, Spinner::eFloat, 100, 0.3, 0.5, 0.01, "Hold Convert percent"},
    {IDC_HOLD_LENSPN, SCENE_HOLD_MINLEN, Spinner::eInteger, 300, 6, 1, 1, "Hold minimum len"},
    {IDC_HOLD_FARLAPSPN, SCENE_HOLD_FARLAP, Spinner::eInteger, 300, 3, 1, 1, "Hold far overlap"},
}};

}  // namespace

// Sets up the spinners before LoadControls fills them, and joins the floating windows last, so the
// main window's refreshes begin only once the tool is complete.
HoldTool::HoldTool(MrvI& scene, HWND window) : scene_(scene), window_(window) {
  g_tool = this;
  open_adjust(window, IDD_HOLDTOOL);
  for (const HoldSpinner& setting : kSpinners) {
    Spinner* spinner = Spinner::Find(window, setting.id);
    spinner->Setup(setting.kind, false, 0, setting.initial, setting.most, setting.step);
    // The row is copied because the callbacks outlive the loop. The abandoned callback holds this,
    // so it is valid only as long as the tool is.
    ConnectSpinnerStep(*spinner, scene,
                       {.undoName = setting.undoName,
                        .write =
                            [&scene, setting](double value) {
                              PutSceneSetting(scene, setting.attribute, setting.kind == Spinner::eInteger,
                                              value * setting.scale);
                            },
                        .abandoned = [this] { LoadControls(); }});
  }
  {
    // Where it was left, keeping its size.
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_HOLDTOOL, 0, true, window);
    // Only the left and top are used. A missing place, or one without width, leaves the window
    // where it was created.
    if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right)
      SetWindowPos(window, nullptr, placement->left, placement->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Undo names the step it would take when its tip shows.
  SetWindowToolTip(GetDlgItem(window, kUndo), kToolTipCallback);
  LoadControls();
  JoinFloatingWindows(scene, window, IDD_HOLDTOOL);
}

// Called from WM_DESTROY, while the window handle is still valid for the closing report. The
// comparison keeps one tool from clearing a pointer that already belongs to another.
HoldTool::~HoldTool() {
  LeaveFloatingWindows(scene_, window_, IDD_HOLDTOOL);
  if (g_tool == this) g_tool = nullptr;
}

// Owns the HoldTool: it is created at WM_INITDIALOG, kept in the window's user data and deleted at
// WM_DESTROY.
INT_PTR HoldTool::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The pointer is stored only once the constructor has returned, so messages sent to the window
    // during construction find null and get the default handling.
    SetWindowLongPtr(window, GWLP_USERDATA,
                     reinterpret_cast<LONG_PTR>(new HoldTool(*reinterpret_cast<MrvI*>(lParam), window)));
    return 1;
  }
  auto* tool = reinterpret_cast<HoldTool*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (!tool) return 0;
  switch (message) {
    case kMsgRefresh:
      // Bit 0 of wParam asks for the controls to be left alone: 0 or 2 reloads them, 1 or 3 does
      // not. The message counts as handled either way.
      if (!(wParam & 1)) tool->LoadControls();
      return 1;
    case WM_COMMAND: HoldCommand(tool->scene_, window, LOWORD(wParam)); return 1;
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
      // Here idFrom holds a window handle instead of a control id, so it is compared with the
      // button's handle.
      if (!info || info->hdr.code != TTN_GETDISPINFO ||
          reinterpret_cast<HWND>(info->hdr.idFrom) != GetDlgItem(window, kUndo))
        return 0;
      // Static because the tooltip reads the strings through the pointers set below after this
      // call has returned. They stay valid until the next request overwrites them.
      static TipText text;
      text = UndoStepTip(tool->scene_, false);
      info->lpszText = text.translated.c_str();
      info->lParam = reinterpret_cast<LPARAM>(text.english.c_str());
      return 1;
    }
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, window);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(window); return 1;
    case WM_DESTROY:
      VuCache::CloseView(window);
      // Cleared before the delete, because further messages such as WM_NCDESTROY still follow and
      // must not reach a freed object.
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      delete tool;
      return 0;
    default: return ThemedDialogMessage(window, message, wParam);
  }
}

// Null when no tool exists or its window is already gone.
HWND HoldTool::Window() { return g_tool && IsWindow(g_tool->window_) ? g_tool->window_ : nullptr; }

// Acts as a toggle: a second launch closes the open tool. The usage event is logged on every call,
// including those that close the tool or are turned away.
void HoldTool::Launch(MrvI& scene) {
  LogUsageEvent("LaunchHoldTool");
  if (!CanPrepareHolds(scene, Focus(scene).ActiveObject(), std::any(MainWindowOf(scene)))) return;
  if (const HWND open = Window()) return void(DestroyWindow(open));
  // The dialog is modeless, so this returns with the tool open. The scene travels as the lParam
  // that WM_INITDIALOG hands to the constructor, which keeps a reference, so it must outlive the
  // tool.
  CreateDialogIndirectParam(nullptr, &kHoldTool, MainWindowOf(scene), DialogProc, reinterpret_cast<LPARAM>(&scene));
}
