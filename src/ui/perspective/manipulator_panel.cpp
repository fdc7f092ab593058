/*
 * Builds the window with the on-screen manipulator's settings, and opens and closes it. The
 * constructor stacks the controls in titled groups, fills them from the preferences and the
 * scene's interface state, connects their handlers, then sizes, places and shows the window. Size
 * and line width go through SetManipulatorPref as undoable preference changes. Orientation, pivot
 * editing, grid snapping and the rotation increment are written straight to the interface state,
 * while the pivot reset and the click-centred mode are emitted as requests. SyncCheckBoxes copies
 * the state back into the check boxes.
 */
#include "ui/perspective/manipulator_panel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_windows.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/layout/relative_layout.h"

namespace {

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

// Falls back to the English text when the lookup gives nothing, so a string without a table entry
// still shows.
std::string Text(std::string_view english) {
  std::string text = kPanelTexts.Lookup(english);
  return text.empty() ? std::string(english) : text;
}

/// The tooltip in the interface language, with the English text beside it.
void SetTip(Widget* widget, std::string_view english) { widget->SetToolTip(Text(english), english); }

// Writes only on a difference, so syncing a box that already matches the state makes no SetChecked
// call.
void SetCheck(CheckBox* box, bool on) {
  if (box->IsChecked() != on) box->SetChecked(on);
}

/// A manipulator preference, as one undo step of the preferences. The transaction is opened here, so that its
/// breadcrumb names the handler that made the change (`where`, the caller's place).
void SetManipulatorPref(MrvI& scene, PrefId pref, double value, const char* undoName,
                        std::source_location where = std::source_location::current()) {
  // The transaction has to be open before the value is written and committed before the
  // preferences are applied. The redraw comes last, so the views repaint with the new value in
  // force.
  PresetTransaction transaction(where);
  Prefs().SetDouble(pref, value);
  transaction.Commit(Prefs().Change(undoName));
  ApplyPreferences();
  Windows(scene).RedrawAll();
}

}  // namespace

// The order matters: the view is opened first because its saved placement is read further down,
// and the window is sized before it is centred because centring measures it. The edit is committed
// only at the end.
TransformManipulatorPropertiesPanel::TransformManipulatorPropertiesPanel(MrvI& owner) : scene(owner) {
  SetTitle(Text("Transform Manipulator Properties"));
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_PERSP_3DEDIT_POSBUT, 0, true, window);

  // The layout unit, 20 pixels at scale 1. At scale 1.5 it is 30, which gives margins of 15,
  // spacing of 7 (integer division) and a label column of 150.
  const int u = int(std::lround(scale * 20));
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->SetMargins(u / 2);
  layout->spacing = u / 4;
  const RelativeLayout::Stretching across(RelativeLayout::Stretch::Horizontal, 1.0f);
  bool first = true;
  // The first item anchors the column at the top left and each later one goes below the item
  // before it, so the order of the calls below is the order on screen.
  const auto place = [&](Widget* item) {
    if (first)
      layout->Append(item, RelativeLayout::Position::TopLeft, across);
    else
      layout->AddRelativeTo(item, RelativeLayout::Side::Below, RelativeLayout::Align::Auto, -1, nullptr, across);
    first = false;
  };
  const auto title = [&](std::string_view english) {
    auto* group = Add<WidgetGroupTitle>(Text(english));
    group->SetHeight(u);
    place(group);
  };
  // The controls' column takes what the label column of five units leaves of the panel's width.
  const auto labelled = [&]<typename T>(T*& item, std::string_view label, std::string_view tip) {
    // Assigns the panel's own member through the reference, so the member can be used as soon as
    // this call returns.
    item = Add<T>(Text(label), LabelColumn{5 * u});
    SetTip(item, tip);
    place(item);
  };
  // For initial values only; the handlers capture just the panel and fetch the state anew each
  // time they run.
  InterfaceState& state = UiState(scene);

  title("Size");
  labelled(size, "Manipulator size (pixels)",
           "Size of the on-screen object positioning manipulator in pixels (shortcut numpad +/-)");
  // Clamps what is shown, not what is stored: a preference of 5 appears as 10, and stays 5 until
  // the spinner changes.
  size->control->Setup(Spinner::eInteger, false, 10, std::clamp(PrefDouble(Pref::manipulatorSize), 10.0, 1000.0), 1000,
                       10);
  size->control->defaultValue = 400;
  // Connected after Setup, so filling in the initial value cannot run the handler and record an
  // undo step.
  Connect(size->control, &Spinner::ValueChanged, [this](double value, bool) {
    SetManipulatorPref(scene, Pref::manipulatorSize, value, "Set PREF_PERMANIPSZ");
  });
  labelled(lineWidth, "Manipulator line width (pixels)",
           "Width of lines in the on-screen object positioning manipulator in pixels");
  lineWidth->control->Setup(Spinner::eInteger, false, 0, std::clamp(PrefDouble(Pref::manipulatorLineWidth), 0.0, 100.0),
                            100, 1);
  lineWidth->control->defaultValue = 5;
  Connect(lineWidth->control, &Spinner::ValueChanged, [this](double value, bool) {
    SetManipulatorPref(scene, Pref::manipulatorLineWidth, value, "Set PREF_PERMANIPWID");
  });

  title("Orientation");
  labelled(orientation, "Manipulator orientation", "Coordinate space the manipulator is oriented to");
  // Several flags can be set at once, so the order of the tests decides: path, then local, then
  // grid, and world when none is set. With local and grid both set the choice is 0, Object. Orient
  // relies on this order.
  orientation->control->SetTexts({Text("Object"), Text("World"), Text("Grid"), Text("Path")}, state.path_handles    ? 3
                                                                                              : state.local_handles ? 0
                                                                                              : state.grid_handles  ? 2
                                                                                                                   : 1);
  // The signal's argument is ignored; CurrentId has to yield the same numbers as the list order
  // above, since Orient switches on them.
  Connect(orientation->control, &Boxer::CurrentChanged, [this](int) { Orient(orientation->control->CurrentId()); });

  title("Pivoting Modes");
  labelled(editPivots, "Edit pivots mode", "Enter/leave edit pivots mode (shortcut ctrl-p)");
  editPivots->control->SetControlId(IDM_EDIT_PIVOTS);
  Connect(editPivots->control, &CheckBox::Toggled, [this](bool on) {
    InterfaceState& ui = UiState(scene);
    ui.edit_pivots = on;
    // Editing pivots and click-centred rotation exclude each other in this direction; leaving
    // pivot editing does not bring the click-centred mode back.
    if (on) ui.click_centered_rotation = 0;
    Windows(scene).RedrawAll();
  });
  // The button says what it does; its label column stays empty.
  labelled(resetPivot, "", "Reset selected object's pivot position");
  resetPivot->control->SetText(Text("Reset pivot"));
  Connect(resetPivot->control, &PushButton::Clicked, [this] { Emit(&requestSelectedObjectResetPivot); });
  labelled(clickCentred, "Click-centered Mode",
           "Rotation and scale manipulators rotate/scale around the mouse cursor position");
  clickCentred->control->SetControlId(IDC_PERSP_CLICKCENTERED_MODE);
  // The box's new value is ignored because the request is a toggle. The state is tested after the
  // emit, to see what the request's receivers left in it.
  Connect(clickCentred->control, &CheckBox::Toggled, [this](bool) {
    Emit(&requestToggleClickCentredMode);
    // The view's next cursor request takes effect.
    if (UiState(scene).click_centered_rotation) SetCursor(nullptr);
  });

  title("Position Snapping");
  labelled(snapToGrid, "Snap to grid", "Snap to grid");
  // Mode 1 is grid snapping. Any other mode shows as unticked, and is overwritten with 1 or 0 once
  // the box is toggled.
  Connect(snapToGrid->control, &CheckBox::Toggled,
          [this](bool on) { UiState(scene).positionSnappingMode = on ? 1 : 0; });

  title("Rotation Snapping");
  labelled(rotationIncrement, "Rotation increment in degrees", "Hold ctrl key while rotating to rotate in increments");
  rotationIncrement->control->Setup(Spinner::eReal, false, 1, std::clamp(state.rotationSnapDegrees, 1.0, 180.0), 180,
                                    5);
  rotationIncrement->control->defaultValue = 10;
  // Goes directly into the interface state, with no preference transaction and no redraw, unlike
  // the two spinners above.
  Connect(rotationIncrement->control, &Spinner::ValueChanged,
          [this](double value, bool) { UiState(scene).rotationSnapDegrees = value; });
  SyncCheckBoxes();

  const IPoint hint = layout->SizeHint();
  Resize(hint);
  minSize = hint;
  if (const IPoint constrained = ConstrainSize(Size()); constrained != Size()) Resize(constrained);

  // Where the last panel was, or else centred on the display that holds it.
  const std::optional<MvRect> placement = edit.GetRect("placement");
  int x = 0, y = 0;
  // An empty or inverted rectangle counts as no placement. Only its top left corner is used; the
  // size comes from the layout.
  if (placement && placement->left < placement->right) {
    x = int(std::lround(placement->left)), y = int(std::lround(placement->top));
  } else {
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    RECT display{}, bounds{};
    GetDisplayRectAtPoint(corner, &display);
    GetWindowRect(window, &bounds);
    // On a display spanning 1920 to 3840, a window 400 wide gets 1920 + (1920 - 400) / 2 = 2680.
    // Adding the display's own origin keeps the window on that display.
    x = display.left + ((display.right - display.left) - (bounds.right - bounds.left)) / 2;
    y = display.top + ((display.bottom - display.top) - (bounds.bottom - bounds.top)) / 2;
  }
  // Moves without resizing, restacking or activating, and the show that follows does not activate
  // either, so the keyboard focus stays where it was.
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  edit.Commit();
}

TransformManipulatorPropertiesPanel::~TransformManipulatorPropertiesPanel() { VuCache::CloseViewWithValues(window); }

void TransformManipulatorPropertiesPanel::SyncCheckBoxes() {
  const InterfaceState& state = UiState(scene);
  SetCheck(editPivots->control, state.edit_pivots);
  SetCheck(clickCentred->control, state.click_centered_rotation);
  SetCheck(snapToGrid->control, state.positionSnappingMode == 1);
}

// Clears only the flags that would outrank the chosen one when the constructor reads them back.
// Object may leave the grid flag set, since local is tested first, and Path leaves both others
// alone. Grid has to clear local and path, and World clears all three.
void TransformManipulatorPropertiesPanel::Orient(int index) {
  InterfaceState& state = UiState(scene);
  switch (index) {
    case 0: state.local_handles = 1, state.path_handles = 0; break;
    case 2: state.local_handles = state.path_handles = 0, state.grid_handles = 1; break;
    case 3: state.path_handles = 1; break;
    default: state.local_handles = state.path_handles = state.grid_handles = 0; break;
  }
  Windows(scene).RedrawAll();
}

// Closes first, so the old panel's destructor has closed its view before the new constructor opens
// one and reads the placement. The new panel is not recorded here: CloseManipulatorPanels finds it
// only once a view's manipulatorPanel points to it.
TransformManipulatorPropertiesPanel* OpenManipulatorPanel(MrvI& scene) {
  CloseManipulatorPanels(scene);
  return new TransformManipulatorPropertiesPanel(scene);
}

void CloseManipulatorPanels(MrvI& scene) {
  // Each view's pointer is cleared before its panel is deleted, so nothing that runs during the
  // destruction can reach the dying panel through the view. Views without a panel are skipped.
  for (Perspect* view : OpenPerspectViews(scene))
    if (TransformManipulatorPropertiesPanel* panel = std::exchange(view->manipulatorPanel, nullptr)) delete panel;
}
