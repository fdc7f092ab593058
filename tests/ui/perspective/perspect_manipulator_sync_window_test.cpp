// The manipulator's handles kept alike in every perspective pane and in the 3-D panel while "lockTransformMode" is on,
// chosen with keys in a pane and with the mouse on the panel; and the manipulator panel following Edit Pivots.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/platform/dialog.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "ui/perspective/manipulator_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"

namespace {

class PerspectManipulatorSyncTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
    panel = OpenPanel(PANEL_3D);
    ASSERT_TRUE(panel);
    Send(IDK_LAYOUT_QUAD_PERSPECTIVE);
    drive::Settle();
    views = OpenPerspectViews(scene());
    ASSERT_GE(views.size(), 2u);
    for (Perspect* view : views) view->display.handles = ManipulatorMode::Position;
    // A selected mesh, so that the handles show.
    scene().Begin();
    SelectMesh(scene(), NewShapeMesh(scene(), MeshKind::Box), true);
    scene().Accept("Box");
    scene().RedrawAll();
    drive::Settle();
    KeyboardMap& keys = KeyboardMap::Instance();
    ASSERT_TRUE(keys.AssignKey('8', "Persp/Scale Button"));
    ASSERT_TRUE(keys.AssignKey('9', "Persp/Rotation Button"));
  }
  void TearDown() override {
    KeyboardMap::Instance().ResetToFactory();
    AppTest::TearDown();
  }

  /// A key pressed over the first pane, which has the keyboard focus once clicked.
  void KeyInFirstPane(int key) {
    const HWND window = views.front()->window;
    RECT client{};
    GetClientRect(window, &client);
    drive::Click(window, {client.right / 2, client.bottom - 10});
    drive::Key(key);
    drive::Settle();
  }

  std::vector<ManipulatorMode> Handles() const {
    std::vector<ManipulatorMode> shown;
    for (const Perspect* view : views) shown.push_back(view->display.handles);
    return shown;
  }
  std::vector<ManipulatorMode> All(ManipulatorMode handles) const {
    return std::vector<ManipulatorMode>(views.size(), handles);
  }
  int PanelTool() const {
    const int buttons[] = {IDC_3D_MOV, IDC_3D_ROT, IDC_3D_SCL};
    for (int tool = 0; tool < 3; ++tool)
      if (PushButton::Find(panel, buttons[tool])->checked) return tool;
    return -1;
  }

  HWND panel = nullptr;
  std::vector<Perspect*> views;
};

/// The relayed commands each pane's window is sent, recorded on their way to the pane's own procedure.
struct RelayedCommands {
  static inline std::vector<std::pair<HWND, WPARAM>> seen;
  static inline std::vector<std::pair<HWND, WNDPROC>> procedures;
  static LRESULT Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == 1) seen.emplace_back(window, wParam);
    for (const auto& [pane, procedure] : procedures)
      if (pane == window) return CallWindowProc(procedure, window, message, wParam, lParam);
    return 0;
  }
  explicit RelayedCommands(const std::vector<Perspect*>& views) {
    seen.clear();
    for (const Perspect* view : views)
      procedures.emplace_back(view->window, reinterpret_cast<WNDPROC>(SetWindowLongPtr(
                                                view->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Record))));
  }
  ~RelayedCommands() {
    for (const auto& [pane, procedure] : procedures)
      if (IsWindow(pane)) SetWindowLongPtr(pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    procedures.clear();
  }
};

TEST_F(PerspectManipulatorSyncTest, AKeyInOnePaneSetsEveryPaneAndThePanelAndThePanelSetsThePanes) {
  SetPref(Pref::lockTransformMode, 1);
  {
    // Every pane is sent Scale (40814) marked as relayed, the pane the key was pressed in too, once each, in order.
    const RelayedCommands relayed(views);
    KeyInFirstPane('8');
    std::vector<std::pair<HWND, WPARAM>> expected;
    for (const Perspect* view : views) expected.emplace_back(view->window, WPARAM(40814 | 0x10000));
    EXPECT_EQ(RelayedCommands::seen, expected);
  }
  EXPECT_EQ(Handles(), All(ManipulatorMode::Scale));
  EXPECT_EQ(PanelTool(), 2);

  // Pressed again in that pane the key hides its handles, and every pane follows; the panel has no "none", so moves.
  KeyInFirstPane('8');
  EXPECT_EQ(Handles(), All(ManipulatorMode::None));
  EXPECT_EQ(PanelTool(), 0);

  drive::Click(GetDlgItem(panel, IDC_3D_ROT));
  drive::Settle();
  drive::Screenshot(nullptr, "perspect_handles_follow_panel");
  EXPECT_EQ(Handles(), All(ManipulatorMode::Rotation));
  EXPECT_EQ(PanelTool(), 1);
}

TEST_F(PerspectManipulatorSyncTest, WithoutTheLockOnlyThePaneOfTheKeyChanges) {
  SetPref(Pref::lockTransformMode, 0);
  KeyInFirstPane('9');
  std::vector<ManipulatorMode> expected = All(ManipulatorMode::Position);
  expected.front() = ManipulatorMode::Rotation;
  EXPECT_EQ(Handles(), expected);
  EXPECT_EQ(PanelTool(), 0);
  drive::Click(GetDlgItem(panel, IDC_3D_SCL));
  drive::Settle();
  EXPECT_EQ(Handles(), expected);
  EXPECT_EQ(PanelTool(), 2);
}

TEST_F(PerspectManipulatorSyncTest, EditPivotsFromAViewShowsInTheManipulatorPanel) {
  TransformManipulatorPropertiesPanel* manipulatorPanel = OpenManipulatorPanel(scene());
  ASSERT_TRUE(manipulatorPanel);
  views.front()->manipulatorPanel = manipulatorPanel;
  scene().click_centered_rotation = 1;
  SendMessage(views.front()->window, WM_COMMAND, IDM_EDIT_PIVOTS, 0);
  drive::Settle();
  EXPECT_EQ(scene().edit_pivots, 1);
  EXPECT_TRUE(manipulatorPanel->editPivots->control->IsChecked());
  // Editing pivots ends click-centred turning, and the panel shows that too.
  EXPECT_FALSE(manipulatorPanel->clickCentred->control->IsChecked());
  SendMessage(views.front()->window, WM_COMMAND, IDM_EDIT_PIVOTS, 0);
  drive::Settle();
  EXPECT_FALSE(manipulatorPanel->editPivots->control->IsChecked());
  // A panel opened for another view closes this one. The closed panel is deleted, so only its window's handle is
  // asked about afterwards: its memory may already hold one of the new panel's controls.
  const HWND firstPanelWindow = manipulatorPanel->window;
  views[1]->manipulatorPanel = OpenManipulatorPanel(scene());
  EXPECT_FALSE(views.front()->manipulatorPanel);
  EXPECT_FALSE(IsWindow(firstPanelWindow));
  CloseManipulatorPanels(scene());
}

// Clearing the selection ends click-centred turning in a view that shows the turning handles, and every view's
// manipulator panel shows that.
TEST_F(PerspectManipulatorSyncTest, ClearingTheSelectionEndsClickCentredTurningEverywhere) {
  TransformManipulatorPropertiesPanel* manipulatorPanel = OpenManipulatorPanel(scene());
  ASSERT_TRUE(manipulatorPanel);
  views[1]->manipulatorPanel = manipulatorPanel;
  scene().click_centered_rotation = 1;
  manipulatorPanel->SyncCheckBoxes();
  ASSERT_TRUE(manipulatorPanel->clickCentred->control->IsChecked());
  views.front()->display.handles = ManipulatorMode::Rotation;
  SendMessage(views.front()->window, WM_COMMAND, IDM_EDIT_CLEARSEL, 0);
  drive::Settle();
  EXPECT_EQ(scene().click_centered_rotation, 0);
  EXPECT_FALSE(manipulatorPanel->clickCentred->control->IsChecked());
  CloseManipulatorPanels(scene());
}

// The dispatcher's Move, Rot and Scale (a viewport's menu, a script) relay too; a relayed one (parameter 1) does not.
// Segments and pivot are tool modes of their own, and pivot edits the pivots until another mode is chosen.
TEST_F(PerspectManipulatorSyncTest, TheDispatchersToolModesRelayAndPivotEditsThePivots) {
  SetPref(Pref::lockTransformMode, 1);
  // The panes follow, and so does a floating view.
  Send(IDM_LAUNCH_PERSP);
  drive::Settle();
  const std::vector<Perspect*> open = OpenPerspectViews(scene());
  const auto floating = std::ranges::find_if(open, [](const Perspect* view) { return view->floating; });
  ASSERT_NE(floating, open.end());
  for (Perspect* view : open) view->display.handles = ManipulatorMode::Position;
  Action(scene(), IDC_3D_SCL, 0);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 2);
  EXPECT_EQ(Handles(), All(ManipulatorMode::Scale));
  EXPECT_EQ((*floating)->display.handles, ManipulatorMode::Scale);
  EXPECT_EQ(PanelTool(), 2);
  Action(scene(), IDC_3D_ROT, 1);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 1);
  EXPECT_EQ(Handles(), All(ManipulatorMode::Scale));
  SendMessage((*floating)->window, WM_CLOSE, 0, 0);
  drive::Settle();

  scene().click_centered_rotation = 1;
  Action(scene(), IDC_3D_PIVOT, 0);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 4);
  EXPECT_EQ(scene().edit_pivots, 1);
  EXPECT_EQ(scene().click_centered_rotation, 0);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_PIVOT)->checked, 1);
  Action(scene(), IDC_3D_SEG, 0);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 3);
  EXPECT_EQ(scene().edit_pivots, 0);
  EXPECT_EQ(Handles(), All(ManipulatorMode::Scale));
}

}  // namespace
