#include "ui/perspective/manipulator_panel.h"

#include <algorithm>
#include <memory>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_windows.h"
#include "ui/perspective/perspect.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/widget.h"

namespace {

// The edit-pivots box carries the id of the command it stands for.
constexpr int kSizeSpinner = IDC_PERSP_MANIP_SIZE, kLineSpinner = IDC_PERSP_MANIP_LINEWIDTH,
              kOrientation = IDC_PERSP_MANIP_ORIENTATION, kResetPivot = IDC_PERSP_MANIP_RESETPIVOT,
              kSnapToGrid = IDC_PERSP_MANIP_SNAPGRID, kRotationIncrement = IDC_PERSP_MANIP_ROTSNAP;

// The panel's texts in the interface language, among them those of the snapping choices that other panels show.
const TipTable kPanelTexts{"Transform Manipulator Properties",
                           "Size",
                           "Manipulator size (pixels)",
                           "Size of the on-screen object positioning manipulator in pixels (shortcut numpad +/-)",
                           "Manipulator line width (pixels)",
                           "Width of lines in the on-screen object positioning manipulator in pixels",
                           "Orientation",
                           "Object",
                           "World",
                           "Grid",
                           "Path",
                           "Manipulator orientation",
                           "Coordinate space the manipulator is oriented to",
                           "Pivoting Modes",
                           "Click-centered Mode",
                           "Rotation and scale manipulators rotate/scale around the mouse cursor position",
                           "Edit pivots mode",
                           "Enter/leave edit pivots mode (shortcut ctrl-p)",
                           "Position Snapping",
                           "Snap to tracker",
                           "Snap to vertex",
                           "Snap to grid",
                           "Rotation Snapping",
                           "Rotate in increments",
                           "Rotation increment in degrees",
                           "Hold ctrl key while rotating to rotate in increments",
                           "Reset pivot",
                           "Reset selected object's pivot position"};

const DialogTemplate kPanel{
    0,
    "Transform Manipulator Properties",
    200,
    196,
    dlg::kPopup & ~DS_CENTER,
    {
        dlg::Title("Size", {7, 4, 186, 12}),
        dlg::Label("Manipulator size (pixels)", {7, 20, 110, 12}),
        dlg::Spin(kSizeSpinner, {120, 19, 73, 12})
            .Tip("Size of the on-screen object positioning manipulator in pixels (shortcut numpad +/-)"),
        dlg::Label("Manipulator line width (pixels)", {7, 36, 110, 12}),
        dlg::Spin(kLineSpinner, {120, 35, 73, 12})
            .Tip("Width of lines in the on-screen object positioning manipulator in pixels"),
        dlg::Title("Orientation", {7, 54, 186, 12}),
        dlg::Label("Manipulator orientation", {7, 70, 110, 12}),
        dlg::Combo(kOrientation, {120, 69, 73, 12}).Tip("Coordinate space the manipulator is oriented to"),
        dlg::Title("Pivoting Modes", {7, 88, 186, 12}),
        dlg::Check(IDM_EDIT_PIVOTS, "Edit pivots mode", {7, 104, 110, 12})
            .Tip("Enter/leave edit pivots mode (shortcut ctrl-p)"),
        dlg::Button(kResetPivot, "Reset pivot", {120, 103, 73, 13}).Tip("Reset selected object's pivot position"),
        dlg::Check(IDC_PERSP_CLICKCENTERED_MODE, "Click-centered Mode", {7, 120, 186, 12})
            .Tip("Rotation and scale manipulators rotate/scale around the mouse cursor position"),
        dlg::Title("Position Snapping", {7, 138, 186, 12}),
        dlg::Check(kSnapToGrid, "Snap to grid", {7, 154, 186, 12}).Tip("Snap to grid"),
        dlg::Title("Rotation Snapping", {7, 170, 186, 12}),
        dlg::Label("Rotation increment in degrees", {7, 182, 110, 12}),
        dlg::Spin(kRotationIncrement, {120, 181, 73, 12}).Tip("Hold ctrl key while rotating to rotate in increments"),
    }};

using Panel = TransformManipulatorPropertiesPanel;
std::unique_ptr<Panel> open;

void SetCheck(HWND dialog, int id, bool on) {
  if ((IsDlgButtonChecked(dialog, id) == BST_CHECKED) != on)
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void Fill(Panel& panel) {
  const HWND dialog = panel.window;
  MrvI& scene = panel.scene;
  if (Spinner* size = Spinner::Find(dialog, kSizeSpinner))
    size->Setup(Spinner::eInteger, false, 10, std::clamp(PrefDouble(Pref::manipulatorSize), 10.0, 1000.0), 1000, 10);
  if (Spinner* line = Spinner::Find(dialog, kLineSpinner))
    line->Setup(Spinner::eInteger, false, 0, std::clamp(PrefDouble(Pref::manipulatorLineWidth), 0.0, 100.0), 100, 1);
  if (Spinner* increment = Spinner::Find(dialog, kRotationIncrement))
    increment->Setup(Spinner::eReal, false, 1, std::clamp(UiState(scene).rotationSnapDegrees, 1.0, 180.0), 180, 5);
  if (Boxer* orientation = Boxer::Find(dialog, kOrientation)) {
    orientation->SetTexts({kPanelTexts.Lookup("Object"), kPanelTexts.Lookup("World"), kPanelTexts.Lookup("Grid"),
                           kPanelTexts.Lookup("Path")},
                          -1);
    orientation->SetCurrent(UiState(scene).path_handles    ? 3
                            : UiState(scene).local_handles ? 0
                            : UiState(scene).grid_handles  ? 2
                                                           : 1);
  }
  SyncManipulatorPanel(scene);
}

void Command(Panel& panel, int id) {
  MrvI& scene = panel.scene;
  const HWND dialog = panel.window;
  switch (id) {
    case IDM_EDIT_PIVOTS:
      UiState(scene).edit_pivots = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
      if (UiState(scene).edit_pivots) UiState(scene).click_centered_rotation = 0;
      SyncManipulatorPanel(scene);
      Windows(scene).RedrawAll();
      break;
    case IDC_PERSP_CLICKCENTERED_MODE:
      panel.Emit(&Panel::requestToggleClickCentredMode);
      // The view's next cursor request takes effect.
      if (UiState(scene).click_centered_rotation) SetCursor(nullptr);
      SyncManipulatorPanel(scene);
      break;
    case kResetPivot: panel.Emit(&Panel::requestSelectedObjectResetPivot); break;
    case kSnapToGrid: UiState(scene).positionSnappingMode = IsDlgButtonChecked(dialog, id) == BST_CHECKED; break;
    default: break;
  }
}

void Spun(Panel& panel, int id) {
  MrvI& scene = panel.scene;
  const Spinner* spinner = Spinner::Find(panel.window, id);
  if (!spinner) return;
  switch (id) {
    case kSizeSpinner:
      SetPref(Pref::manipulatorSize, spinner->Value(), "Set PREF_PERMANIPSZ");
      ApplyPreferences();
      Windows(scene).RedrawAll();
      break;
    case kLineSpinner:
      SetPref(Pref::manipulatorLineWidth, spinner->Value(), "Set PREF_PERMANIPWID");
      ApplyPreferences();
      Windows(scene).RedrawAll();
      break;
    case kRotationIncrement: UiState(scene).rotationSnapDegrees = spinner->Value(); break;
    default: break;
  }
}

void Orient(Panel& panel, int index) {
  MrvI& scene = panel.scene;
  switch (index) {
    case 0: UiState(scene).local_handles = 1, UiState(scene).path_handles = 0; break;
    case 2: UiState(scene).local_handles = UiState(scene).path_handles = 0, UiState(scene).grid_handles = 1; break;
    case 3: UiState(scene).path_handles = 1; break;
    default: UiState(scene).local_handles = UiState(scene).path_handles = UiState(scene).grid_handles = 0; break;
  }
  Windows(scene).RedrawAll();
}

INT_PTR PanelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  Panel* panel = open && open->window == dialog ? open.get() : nullptr;
  if (message == WM_INITDIALOG) {
    if (open) open->window = dialog, Fill(*open);
    return 1;
  }
  if (!panel) return 0;
  switch (message) {
    case WM_COMMAND: Command(*panel, LOWORD(wParam)); return 1;
    case WM_SPINNER_NOTIFY:
      if (wParam & kSpinCommit || wParam & kSpinChange) Spun(*panel, LOWORD(wParam));
      return 1;
    case WM_CLOSE: CloseManipulatorPanels(); return 1;
    default: return 0;
  }
}

}  // namespace

TransformManipulatorPropertiesPanel* OpenManipulatorPanel(MrvI& scene) {
  CloseManipulatorPanels();
  open = std::make_unique<Panel>(scene);
  const HWND window = CreateDialogIndirectParam(nullptr, &kPanel, MainWindowOf(scene), PanelProc);
  if (!window) {
    open.reset();
    return nullptr;
  }
  open->window = window;
  if (Boxer* orientation = Boxer::Find(window, kOrientation)) {
    Panel* panel = open.get();
    orientation->OnChange([panel, orientation](int) { Orient(*panel, orientation->CurrentId()); });
  }
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_PERSP_3DEDIT_POSBUT, 0, true, window);
    if (!edit.RestorePlacement(window)) {
      // No usable saved place: centred on the display that holds the panel.
      POINT corner{0, 0};
      ClientToScreen(window, &corner);
      RECT display{}, bounds{};
      GetDisplayRectAtPoint(corner, &display);
      GetWindowRect(window, &bounds);
      const int x = display.left + ((display.right - display.left) - (bounds.right - bounds.left)) / 2;
      const int y = display.top + ((display.bottom - display.top) - (bounds.bottom - bounds.top)) / 2;
      SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
  }
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return open.get();
}

void CloseManipulatorPanels() {
  if (!open) return;
  const std::unique_ptr<Panel> closing = std::move(open);
  if (closing->window) {
    VuCache::CloseView(closing->window);
    DestroyWindow(closing->window);
  }
  closing->Emit(&Widget::Closed);
}

HWND ManipulatorPanelWindow() { return open ? open->window : nullptr; }

void SyncManipulatorPanel(MrvI& scene) {
  if (!open || !open->window || &open->scene != &scene) return;
  SetCheck(open->window, IDM_EDIT_PIVOTS, UiState(scene).edit_pivots);
  SetCheck(open->window, IDC_PERSP_CLICKCENTERED_MODE, UiState(scene).click_centered_rotation);
  SetCheck(open->window, kSnapToGrid, UiState(scene).positionSnappingMode == 1);
}
