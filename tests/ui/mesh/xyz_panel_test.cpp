#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/vertex_cache_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/mesh/xyz_panel_fixture.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/action_ids.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/toolbar.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_host.h"

namespace {

TEST_F(XyzPanelTest, TheSpinnersMoveTheSelectedBoxAsOneUndoStep) {
  const int box = AddBox();
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_3D_SHOW)->IsChecked());
  drive::Screenshot(GetParent(panel), "xyz_panel");

  Spinner* x = Spinner::Find(panel, IDC_3D_SPNX);
  const double start = GetMeshTransform(scene(), box, 0).t.x;
  const RECT area = GetClientRect(x->window);
  drive::Click(x->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  EXPECT_GT(GetMeshTransform(scene(), box, 0).t.x, start);
  EXPECT_NEAR(x->Value(), GetMeshTransform(scene(), box, 0).t.x, 1e-9);

  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_NEAR(GetMeshTransform(scene(), box, 0).t.x, start, 1e-9);
}

// A drag is one undo step, and each of its changes begins again from the scene as it was before the drag, leaving a
// "Begin() at " breadcrumb of the panel each time.
TEST_F(XyzPanelTest, EachStepOfASpinnerDragLeavesABeginBreadcrumb) {
  const int box = AddBox();
  Spinner* x = Spinner::Find(panel, IDC_3D_SPNX);
  const double start = GetMeshTransform(scene(), box, 0).t.x;
  const int steps = scene().UndoCount();
  const RECT area = GetClientRect(x->window);
  const POINT at{area.right - 3, area.bottom / 2};
  drive::MouseDown(x->window, at);
  for (int move = 1; move <= 4; ++move) {
    drive::MouseMove(x->window, {at.x, at.y - 12 * move});
    drive::Settle();
  }
  drive::MouseUp(x->window, {at.x, at.y - 48});
  drive::Settle();
  EXPECT_GT(GetMeshTransform(scene(), box, 0).t.x, start);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  // From the drag's accept back to the step before it: the opening Begin and one for each of at least three changes.
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  const auto accept = std::find_if(crumbs.rbegin(), crumbs.rend(),
                                   [](const std::string& crumb) { return crumb.starts_with("Accept: "); });
  ASSERT_NE(accept, crumbs.rend());
  const auto before = std::find_if(std::next(accept), crumbs.rend(),
                                   [](const std::string& crumb) { return crumb.starts_with("Accept: "); });
  const auto begins = std::count_if(std::next(accept), before, [](const std::string& crumb) {
    return crumb.starts_with("Begin() at ") && crumb.find("xyz_panel.cpp:") != std::string::npos;
  });
  EXPECT_GE(begins, 4);
}

// Meshes that stand apart leave the X spinner blank, and a click on its arrow moves each of them by one step.
TEST_F(XyzPanelTest, AMoveOfMeshesThatStandApartIsAnAmountToAdd) {
  const int first = AddBox(), second = AddBox();
  scene().Begin();
  Transform at = GetMeshTransform(scene(), second, 0);
  at.t.x += 4;
  SetMeshTransform(scene(), second, 0, at);
  SelectMesh(scene(), first, true);
  scene().Accept("Two boxes");
  scene().RedrawAll();
  drive::Settle();
  Spinner* x = Spinner::Find(panel, IDC_3D_SPNX);
  ASSERT_TRUE(x->blank);
  const double before[] = {GetMeshTransform(scene(), first, 0).t.x, GetMeshTransform(scene(), second, 0).t.x};
  const RECT area = GetClientRect(x->window);
  drive::Click(x->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  const double moved = x->step;
  EXPECT_NEAR(GetMeshTransform(scene(), first, 0).t.x, before[0] + moved, 1e-9);
  EXPECT_NEAR(GetMeshTransform(scene(), second, 0).t.x, before[1] + moved, 1e-9);
}

TEST(XyzPanelKinds, TheDropDownListsTheKindsInItsOwnOrder) {
  const int kinds[] = {0, 1, 2, 3, 4, 5, 11, 13, 12, 6, 7, 8, 9, 10};
  for (int index = 0; index < int(std::size(kinds)); ++index) {
    EXPECT_EQ(CreateKindToComboIndex(kinds[index]), index) << index;
    EXPECT_EQ(ComboIndexToCreateKind(index), kinds[index]) << index;
  }
  // The custom meshes follow the built-in kinds unchanged; a negative kind selects nothing.
  EXPECT_EQ(CreateKindToComboIndex(15), 15);
  EXPECT_EQ(ComboIndexToCreateKind(15), 15);
  EXPECT_EQ(CreateKindToComboIndex(-1), -1);
}

/// The panel beside a quad of perspective views, in which its Create button makes objects.
class XyzCreateTest : public XyzPanelTest {
 protected:
  void SetUp() override {
    XyzPanelTest::SetUp();
    Send(IDK_LAYOUT_QUAD_PERSPECTIVE);
    drive::Settle();
    views = OpenPerspectViews(scene());
    ASSERT_GE(views.size(), 2u);
  }
  /// Picks a kind in the drop-down as the user does.
  void ChooseKind(int index) {
    Boxer::Find(panel, IDC_3D_OTYPE)->SetCurrentIndex(index);
    drive::Settle();
  }
  bool Latched() const { return PushButton::Find(panel, IDC_3D_CREATE)->checked == 1; }
  bool ViewsCreate() const {
    return std::ranges::all_of(views, [](const Perspect* view) { return view->InMode("Create mesh object"); });
  }
  /// A point of the first view's client area, and where it meets the view's grid.
  POINT InView(double fx, double fy) const {
    RECT client{};
    GetClientRect(views.front()->window, &client);
    return {LONG(client.right * fx), LONG(client.bottom * fy)};
  }
  Vector GridUnder(POINT at) const {
    const std::optional<Vector> point = views.front()->GridPointAt(MvPoint(at.x, at.y));
    EXPECT_TRUE(point);
    return point.value_or(Vector{});
  }

  std::vector<Perspect*> views;
};

TEST_F(XyzCreateTest, WhileLatchedAClickInAPerspectiveViewCreatesTheChosenKindThereAsOneStep) {
  EXPECT_FALSE(Latched());
  // Choosing a kind latches the mode, and every view enters its creation mode.
  ChooseKind(12);
  EXPECT_EQ(scene().create_type, int(MeshKind::HelperPoint));
  EXPECT_EQ(scene().create_msh_mode, 1);
  EXPECT_EQ(scene().create_request & 1, 0) << "choosing a kind is no request of the mode itself";
  EXPECT_TRUE(Latched());
  EXPECT_TRUE(ViewsCreate());

  const int points = scene().CountOrZero(EXTRA), meshes = scene().Count(MESH);
  const POINT at = InView(0.5, 0.6);
  drive::Click(views.front()->window, at);
  drive::Settle();
  ASSERT_EQ(scene().CountOrZero(EXTRA), points + 1);
  EXPECT_EQ(scene().Count(MESH), meshes);
  EXPECT_LT(Distance(scene().Get<Vector>(EXTRA, points, EXTRA_POS), GridUnder(at)), 1e-6);
  EXPECT_EQ(UndoName(), "Created mesh object");
  // A point is then moved by the viewports' drag, a new mesh scaled.
  EXPECT_EQ(scene().tool_type, 0);
  // Still latched: the next press makes another.
  EXPECT_TRUE(Latched());
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().CountOrZero(EXTRA), points);

  // A plane spans the drag, centred between its ends, in one step.
  ChooseKind(2);
  EXPECT_EQ(scene().create_type, int(MeshKind::Plane));
  const POINT from = InView(0.4, 0.55), to = InView(0.6, 0.7);
  drive::Drag(views.front()->window, from, to);
  drive::Settle();
  drive::Screenshot(nullptr, "xyz_create_plane");
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  EXPECT_EQ(scene().GetS(MESH, meshes, MESH_TYPE), "Plane");
  EXPECT_EQ(scene().tool_type, 2);
  EXPECT_LT(Distance(GetMeshTransform(scene(), meshes, 0).t, (GridUnder(from) + GridUnder(to)) * 0.5), 1e-6);
  EXPECT_EQ(UndoName(), "Created mesh object");
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(MESH), meshes);

  // Released, the views go back to what they did, and a click creates nothing.
  ClickButton(IDC_3D_CREATE);
  EXPECT_EQ(scene().create_msh_mode, 0);
  EXPECT_EQ(scene().create_request & 1, 0) << "releasing asks for nothing";
  EXPECT_FALSE(Latched());
  EXPECT_TRUE(std::ranges::none_of(views, [](const Perspect* view) { return view->InMode("Create mesh object"); }));
  drive::Click(views.front()->window, at);
  drive::Settle();
  EXPECT_EQ(scene().Count(MESH), meshes);
  EXPECT_EQ(scene().CountOrZero(EXTRA), points);

  // Pressed again it latches with the kind it had, as asked for.
  ClickButton(IDC_3D_CREATE);
  EXPECT_EQ(scene().create_request & 1, 1);
  EXPECT_TRUE(Latched());
  EXPECT_TRUE(ViewsCreate());
  // A view opened while it is latched creates too.
  Send(IDK_LAYOUT_PERSPECTIVE);
  drive::Settle();
  views = OpenPerspectViews(scene());
  ASSERT_FALSE(views.empty());
  EXPECT_TRUE(ViewsCreate());
  EXPECT_EQ(Boxer::Find(panel, IDC_3D_OTYPE)->current, 2);
}

TEST_F(XyzCreateTest, TheKindStaysWhileAnObjectIsBeingMadeAndLeavingKeepsWhatWasMade) {
  ChooseKind(8);
  EXPECT_EQ(scene().create_type, int(MeshKind::DummyCam));
  ChooseKind(0);
  const int meshes = scene().Count(MESH), steps = scene().UndoCount();
  // A box's base; its height waits for the next press, and the moves meanwhile raise it.
  const POINT from = InView(0.4, 0.55), to = InView(0.6, 0.7);
  drive::Drag(views.front()->window, from, to);
  drive::Settle();
  ASSERT_TRUE(scene().IsHolding());
  const Vector base = scene().Get<Vector>(MESH, meshes, MESH_SCALE);
  drive::MouseMove(views.front()->window, InView(0.6, 0.2));
  drive::Settle();
  EXPECT_NE(scene().Get<Vector>(MESH, meshes, MESH_SCALE).z, base.z);
  drive::Screenshot(nullptr, "xyz_create_box_height");
  ChooseKind(3);
  EXPECT_EQ(scene().create_type, int(MeshKind::Box));
  EXPECT_EQ(Boxer::Find(panel, IDC_3D_OTYPE)->current, 0);
  // Releasing the button keeps the box as the drag made it, at its first height, as one step.
  ClickButton(IDC_3D_CREATE);
  drive::Screenshot(nullptr, "xyz_create_box_released");
  EXPECT_FALSE(scene().IsHolding());
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  EXPECT_EQ(scene().GetS(MESH, meshes, MESH_TYPE), "Box");
  EXPECT_EQ(scene().Get<Vector>(MESH, meshes, MESH_SCALE), base);
  EXPECT_EQ(UndoName(), "Created mesh object");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_FALSE(Latched());
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(MESH), meshes);
  // Set elsewhere, the kind shows in the panel at its next refresh.
  scene().create_type = int(MeshKind::Teapot);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(Boxer::Find(panel, IDC_3D_OTYPE)->current, 10);
  ChooseKind(0);

  // Escape alone takes a half-made box back; another room keeps one, as one step.
  for (const bool escape : {true, false}) {
    ASSERT_TRUE(Latched());
    drive::Drag(views.front()->window, from, to);
    drive::Settle();
    ASSERT_TRUE(scene().IsHolding());
    if (escape)
      drive::Key(VK_ESCAPE);
    else
      OpenPanel(PANEL_ROTO);
    drive::Settle();
    EXPECT_FALSE(scene().IsHolding());
    EXPECT_EQ(scene().Count(MESH), escape ? meshes : meshes + 1) << (escape ? "Escape" : "another room");
    EXPECT_EQ(scene().UndoCount(), escape ? steps : steps + 1) << (escape ? "Escape" : "another room");
  }
  EXPECT_EQ(UndoName(), "Created mesh object");
}

// While latched, the views let go of the mouse between an object's stages: the height's press completes a box as
// one step, which releasing the button then keeps; a flex stays when it has two points, without the one being placed.
TEST_F(XyzCreateTest, AnObjectWhoseLastStageIsPressedIsKeptAndSoIsAFlexOfTwoPoints) {
  ChooseKind(3);
  ChooseKind(0);
  ASSERT_TRUE(Latched());
  const int meshes = scene().Count(MESH), steps = scene().UndoCount();
  const POINT from = InView(0.4, 0.55), to = InView(0.6, 0.7), top = InView(0.6, 0.4);
  drive::Drag(views.front()->window, from, to);
  drive::Settle();
  EXPECT_NE(GetCapture(), views.front()->window);
  drive::MouseMove(views.front()->window, top);
  drive::Click(views.front()->window, top);
  drive::Settle();
  EXPECT_FALSE(scene().IsHolding());
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  EXPECT_GT(scene().Get<Vector>(MESH, meshes, MESH_SCALE).z, 0);
  EXPECT_EQ(UndoName(), "Created mesh object");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  ClickButton(IDC_3D_CREATE);
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  EXPECT_EQ(scene().UndoCount(), steps + 1);

  // A flex: the press places its first point, the drag its second; the moves after the release place a third, which
  // leaving the mode drops.
  ClickButton(IDC_3D_CREATE);
  ChooseKind(13);
  ASSERT_EQ(scene().create_type, int(MeshKind::Flex));
  const int flexes = scene().CountOrZero(FLEX);
  drive::Drag(views.front()->window, from, to);
  drive::Settle();
  drive::MouseMove(views.front()->window, InView(0.5, 0.65));
  drive::Settle();
  ASSERT_EQ(scene().CountOrZero(FLEX), flexes + 1);
  EXPECT_EQ(scene().CountOrZero(FLEX, flexes, FLEX_SEED), 3);
  ClickButton(IDC_3D_CREATE);
  ASSERT_EQ(scene().CountOrZero(FLEX), flexes + 1);
  EXPECT_EQ(scene().CountOrZero(FLEX, flexes, FLEX_SEED), 2);
  EXPECT_EQ(UndoName(), "Created new flex");
  // A flex of one point goes with the mode.
  ClickButton(IDC_3D_CREATE);
  ChooseKind(13);
  const int undoSteps = scene().UndoCount();
  drive::Click(views.front()->window, from);
  drive::Settle();
  ASSERT_TRUE(scene().IsHolding());
  ClickButton(IDC_3D_CREATE);
  EXPECT_EQ(scene().CountOrZero(FLEX), flexes + 1);
  EXPECT_EQ(scene().UndoCount(), undoSteps);
}

TEST_F(XyzPanelTest, DeleteTakesTheSelectedTrackersWhenNoMeshIsSelected) {
  scene().Begin();
  scene().NewTracker(0);  // stays
  const int gone = scene().NewTracker(0);
  scene().SetTkSelected(gone);
  scene().Accept("Trackers");
  scene().RedrawAll();
  drive::Settle();
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_DELETE)));
  const int before = scene().Count(TRACKER);
  ClickButton(IDC_3D_DELETE);
  EXPECT_EQ(scene().Count(TRACKER), before - 1);
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Delete trackers");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_DELETE)));
}

TEST_F(XyzPanelTest, DeletingAnItemSelectsTheOneThatTakesItsPlaceInTheSelectionList) {
  scene().Begin();
  for (const char* name : {"Point A", "Point B"}) scene().PutS(name, EXTRA, scene().AddExtraPoint(), EXTRA_NAME);
  const ThingPtr first = MakeThing(scene(), THING_EXTRA, 0);
  SelectThing(scene(), first.get());
  scene().Accept("Points");
  scene().RedrawAll();
  drive::Settle();
  ClickButton(IDC_3D_DELETE);
  ASSERT_EQ(scene().Count(EXTRA), 1);
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->GetName(), "Point B");
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Delete something");
}

TEST_F(XyzPanelTest, BackFacesAndInvertNormalsTurnTheFirstMeshsFlagOverForAll) {
  const int first = AddBox();
  scene().Begin();
  const int second = NewShapeMesh(scene(), MeshKind::Box);
  SelectMesh(scene(), second, true);
  scene().Put(1, MESH, second, MESH_BACKF);
  scene().Put(1, MESH, first, MESH_NORI);
  scene().Accept("Second box");
  scene().RedrawAll();
  drive::Settle();
  std::string name;
  ClickButton(IDC_3D_BACK);
  EXPECT_EQ(scene().Get<int>(MESH, first, MESH_BACKF), 1);
  EXPECT_EQ(scene().Get<int>(MESH, second, MESH_BACKF), 1);
  scene().UndoName(name);
  EXPECT_EQ(name, "Backface");
  ClickButton(IDC_3D_INVERT);
  EXPECT_EQ(scene().Get<int>(MESH, first, MESH_NORI), 0);
  EXPECT_EQ(scene().Get<int>(MESH, second, MESH_NORI), 0);
  name.clear();
  scene().UndoName(name);
  EXPECT_EQ(name, "Invert Normal");
}

TEST_F(XyzPanelTest, WithoutASelectionTheEditsAreOff) {
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNX)->IsEnabled());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_DELETE)));
  ClickButton(IDC_3D_SCL);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_SCL)->checked, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_MOV)->checked, 0);
  // A partial refresh leaves the latches as they are; a full one follows the flags.
  UiState(scene()).should_lock = !UiState(scene()).should_lock;
  const int lock = PushButton::Find(panel, IDC_3D_LOCK)->checked;
  SendMessage(panel, kMsgRefresh, 1, 0);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_LOCK)->checked, lock);
  SendMessage(panel, kMsgRefresh, 0, 0);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_LOCK)->checked, UiState(scene()).should_lock ? 1 : 0);
  UiState(scene()).should_lock = !UiState(scene()).should_lock;
  // The labels too, the U label among them.
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_ULABEL), "Size");
  SetDlgItemStr(panel, IDC_3D_ULABEL, "held");
  SetDlgItemStr(panel, IDC_3D_XLABEL, "held");
  SendMessage(panel, kMsgRefresh, 1, 0);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_ULABEL), "held");
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_XLABEL), "held");
  SendMessage(panel, kMsgRefresh, 0, 0);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_ULABEL), "Size");
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_XLABEL), "X Scale");
}

// In Scale mode U scales one mesh; several meshes together only move, so U is off for them.
TEST_F(XyzPanelTest, UScalesOneMeshAndIsOffForSeveral) {
  const int first = AddBox();
  AddBox();
  ClickButton(IDC_3D_SCL);
  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  EXPECT_TRUE(u->IsEnabled());
  scene().Begin();
  SelectMesh(scene(), first, true);
  scene().Accept("Two boxes");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_FALSE(u->IsEnabled());
  drive::Screenshot(mainWindow(), "xyz_scale_two_meshes");
  // Greyed at the factor 1, as for any selection that can't be scaled from here.
  EXPECT_FALSE(u->blank);
  EXPECT_DOUBLE_EQ(u->Value(), 1);
}

// A control's command is started, run and reported done before it becomes the last command given.
TEST_F(XyzPanelTest, AControlBecomesTheLastCommandAfterItIsDone) {
  ToolkitHost& host = TheToolkitHost();
  const auto previous = host.uiEvent;
  std::vector<std::pair<UIEventType, int>> seen;
  host.uiEvent = [&](int id, HWND window, UIEventType type, const std::string& text) {
    if (LOWORD(id) == IDC_3D_SCL) seen.emplace_back(type, LastCommandId());
    if (previous) previous(id, window, type, text);
  };
  SetLastCommandId(IDC_3D_MOV);
  SendMessage(panel, WM_COMMAND, IDC_3D_SCL, 0);
  drive::Settle();
  host.uiEvent = previous;
  EXPECT_EQ(scene().tool_type, 2);
  const std::vector<std::pair<UIEventType, int>> expected = {{UIEventType::Started, IDC_3D_MOV},
                                                             {UIEventType::Done, IDC_3D_MOV}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(LastCommandId(), IDC_3D_SCL);
}

TEST_F(XyzPanelTest, MoveRotAndScaleAreTheViewportsToolBothWays) {
  ShowViewLayout(scene(), "Top");
  drive::Settle();
  const HWND viewport = drive::FindDescendant(state().contentWindow, "Viewport");
  ASSERT_TRUE(viewport);
  panel = WindowState(scene()).panelWindows[PANEL_3D];
  ASSERT_TRUE(panel);
  ClickButton(IDC_3D_ROT);
  EXPECT_EQ(scene().tool_type, 1);
  // The viewport's menu item latches the panel's button.
  SendMessage(viewport, WM_COMMAND, IDM_VPT_SCALE);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 2);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_SCL)->checked, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_ROT)->checked, 0);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_XLABEL), "X Scale");
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_ULABEL), "Size");
  ClickButton(IDC_3D_ROT);
  const int labels[] = {IDC_3D_XLABEL, IDC_3D_YLABEL, IDC_3D_ZLABEL, IDC_3D_ULABEL};
  const char* const rotate[] = {"Pan", "Tilt", "Roll", ""};
  for (int row = 0; row < 4; ++row) EXPECT_EQ(GetDlgItemStr(panel, labels[row]), rotate[row]) << row;
  // Moves step by 0.005 of the active object's world size, the U distance too; opacity by 0.005.
  scene().Begin();
  scene().Put(40.0, OBJECT, scene().ActiveObject(), OBJ_WLDSZ);
  scene().Accept("World size");
  ClickButton(IDC_3D_MOV);
  EXPECT_EQ(scene().tool_type, 0);
  for (const int id : {IDC_3D_SPNX, IDC_3D_SPNY, IDC_3D_SPNZ, IDC_3D_SPNU})
    EXPECT_DOUBLE_EQ(Spinner::Find(panel, id)->step, 0.005 * 40) << id;
  EXPECT_DOUBLE_EQ(Spinner::Find(panel, IDC_3D_OPASPN)->step, 0.005);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_DELETE)->icon, "delete");
  // The mode buttons are in the mode colour, the latched one with the latched face inside that rim.
  for (const int id : {IDC_3D_MOV, IDC_3D_ROT, IDC_3D_SCL, IDC_3D_PIVOT, IDC_3D_SEG})
    EXPECT_EQ(PushButton::Find(panel, id)->GetBackgroundColor(), ThemeColor(UiColor::ButtonMode)) << id;
  const HWND move = GetDlgItem(panel, IDC_3D_MOV), rotateButton = GetDlgItem(panel, IDC_3D_ROT);
  EXPECT_EQ(drive::PixelAt(move, {0, 0}), drive::PixelAt(rotateButton, {0, 0}));
  EXPECT_NE(drive::PixelAt(move, {3, 3}), drive::PixelAt(rotateButton, {3, 3})) << "the latched face shows";
  drive::Screenshot(panel, "xyz_mode_buttons");
  // The kinds: the 14 built-in ones, then the scene's custom meshes.
  EXPECT_EQ(Boxer::Find(panel, IDC_3D_OTYPE)->Count(), 14 + int(CustomMeshFiles(scene()).size()));
}

TEST_F(XyzPanelTest, SegmentsRebuildABuiltInShapeAndPivotMovesItsPivot) {
  const int box = AddBox();
  const auto enter = [&](int id, double value) {
    SendMessage(Spinner::Find(panel, id)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
  };
  ClickButton(IDC_3D_SEG);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_SEG)->checked, 1);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_XLABEL), "X Segments");
  const int vertices = scene().Count(MESH, box, MESH_VTX);
  enter(IDC_3D_SPNX, 4);
  EXPECT_DOUBLE_EQ(scene().Get<Vector>(MESH, box, MESH_SEGMENTS).x, 4);
  EXPECT_NE(scene().Count(MESH, box, MESH_VTX), vertices);
  // A count below one is kept at one.
  enter(IDC_3D_SPNY, 0);
  EXPECT_DOUBLE_EQ(scene().Get<Vector>(MESH, box, MESH_SEGMENTS).y, 1);
  // Every mode keeps the spinners' whole range: only the kind of value and the step change, so a scale may mirror.
  for (const int mode : {IDC_3D_SCL, IDC_3D_SEG, IDC_3D_MOV}) {
    ClickButton(mode);
    for (const int id : {IDC_3D_SPNX, IDC_3D_SPNY, IDC_3D_SPNZ}) {
      const Spinner* spinner = Spinner::Find(panel, id);
      EXPECT_EQ(spinner->minimum, -3.4028234663852886e38) << mode;
      EXPECT_EQ(spinner->maximum, 3.4028234663852886e38) << mode;
      EXPECT_EQ(spinner->defaultValue, 0) << mode;
    }
  }
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_3D_SWATCH)), "Mesh color");
  ClickButton(IDC_3D_SEG);

  ClickButton(IDC_3D_PIVOT);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_ZLABEL), "Z Pivot");
  enter(IDC_3D_SPNZ, 0.5);
  EXPECT_DOUBLE_EQ(scene().Get<Vector>(MESH, box, MESH_PIVOT_OFFSET).z, 0.5);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_SEG)->checked, 0);
}

TEST_F(XyzPanelTest, UMovesAlongTheLineOfSightOrScalesUniformlyOnce) {
  const int box = AddBox();
  const auto enter = [&](double value) {
    SendMessage(Spinner::Find(panel, IDC_3D_SPNU)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
  };
  const Vector camera = scene().GetObjTransformValue(0, 0).t;
  const Vector before = GetMeshTransform(scene(), box, 0).t;
  EXPECT_NEAR(Spinner::Find(panel, IDC_3D_SPNU)->Value(), Length(before - camera), 1e-6);
  enter(10);
  const Vector after = GetMeshTransform(scene(), box, 0).t;
  EXPECT_NEAR(Length(after - camera), 10, 1e-9);
  // On the same line of sight.
  EXPECT_NEAR(Length(Cross(after - camera, before - camera)), 0, 1e-6);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Move towards/away from camera");

  ClickButton(IDC_3D_SCL);
  const Vector scale = scene().Get<Vector>(MESH, box, MESH_SCALE);
  enter(2);
  EXPECT_DOUBLE_EQ(scene().Get<Vector>(MESH, box, MESH_SCALE).x, 2 * scale.x);
  EXPECT_DOUBLE_EQ(Spinner::Find(panel, IDC_3D_SPNU)->Value(), 1);
  enter(2);
  EXPECT_DOUBLE_EQ(scene().Get<Vector>(MESH, box, MESH_SCALE).z, 4 * scale.z);
}

// In Move mode U places whatever is selected, a light here, at that distance from the camera on its line of sight.
TEST_F(XyzPanelTest, UPutsASelectedLightAtThatDistanceFromTheCamera) {
  scene().Begin();
  const int light = scene().NewLight();
  scene().Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
  scene().Put(Vector(3, 40, 2), LITE, light, LITE_POS);
  SelectThing(scene(), MakeThing(scene(), THING_LIGHT, PackThingIndex(light)).get());
  scene().Accept("Light");
  scene().RedrawAll();
  drive::Settle();
  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  const Vector camera = scene().GetObjTransformValue(0, 0).t, before(3, 40, 2);
  ASSERT_TRUE(u->IsEnabled());
  EXPECT_NEAR(u->Value(), Length(before - camera), 1e-6);
  double value = 12;
  SendMessage(u->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  const Vector after = scene().Get<Vector>(LITE, light, LITE_POS);
  EXPECT_NEAR(Length(after - camera), 12, 1e-9);
  EXPECT_NEAR(Length(Cross(after - camera, before - camera)), 0, 1e-6);
}

// A solved tracker cannot be moved, yet shows its distance; a distance typed for it leaves it where it is.
TEST_F(XyzPanelTest, UShowsTheDistanceOfASolvedTrackerAndLeavesItThere) {
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Put(Vector(4, 30, -2), TRACKER, tracker, TRACKER_SOLVE);
  scene().Put(TKSOLVE_STATIC, TRACKER, tracker, TRACKER_ISSOLVED);
  SelectThing(scene(), MakeThing(scene(), THING_TRACKER, tracker).get());
  scene().Accept("Solved tracker");
  scene().RedrawAll();
  drive::Settle();
  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  const Vector camera = scene().GetObjTransformValue(0, 0).t, at(4, 30, -2);
  ASSERT_TRUE(u->IsEnabled());
  EXPECT_NEAR(u->Value(), Length(at - camera), 1e-6);
  double value = 5;
  SendMessage(u->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  EXPECT_EQ(scene().Get<Vector>(TRACKER, tracker, TRACKER_SOLVE), at);
  EXPECT_NEAR(u->Value(), Length(at - camera), 1e-6);
  // In Scale mode a tracker isn't scaled: U shows the factor 1, greyed, not a blank box.
  ClickButton(IDC_3D_SCL);
  EXPECT_FALSE(u->IsEnabled());
  EXPECT_FALSE(u->blank);
  EXPECT_DOUBLE_EQ(u->Value(), 1);
  // Rotate mode has no U; nor has anything without a selection.
  ClickButton(IDC_3D_ROT);
  EXPECT_TRUE(u->blank);
  ClickButton(IDC_3D_SCL);
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Accept("Nothing");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_TRUE(u->blank);
}

// The opacity spinner sets the first selected mesh's opacity only.
TEST_F(XyzPanelTest, OpacityIsTheFirstSelectedMeshs) {
  const int first = AddBox(), second = AddBox();
  scene().Begin();
  SelectMesh(scene(), first, true);
  scene().Accept("Both");
  drive::Settle();
  const double before = scene().Get<double>(MESH, second, MESH_OPACITY);
  double value = 0.25;
  SendMessage(Spinner::Find(panel, IDC_3D_OPASPN)->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(MESH, first, MESH_OPACITY), 0.25);
  EXPECT_DOUBLE_EQ(scene().Get<double>(MESH, second, MESH_OPACITY), before);
}

TEST_F(XyzPanelTest, TheSwatchShowsTheMeshesCommonColourAndSetsIt) {
  const int first = AddBox(), second = AddBox();
  scene().Begin();
  scene().Put(int(PackColor(200, 10, 10)), MESH, first, MESH_COLOR);
  scene().Put(int(PackColor(10, 200, 10)), MESH, second, MESH_COLOR);
  SelectMesh(scene(), first, true);
  SelectMesh(scene(), second, true);
  scene().Accept("Two colours");
  scene().RedrawAll();
  drive::Settle();
  Swatch* swatch = Swatch::Find(panel, IDC_3D_SWATCH);
  EXPECT_EQ(swatch->GetBackgroundColor().Packed(), PackedColor(0x404040));
  swatch->SetBackgroundColor(Color::FromPacked(PackColor(20, 40, 240)));
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_SWATCH, Swatch::kColorChanged), 0);
  drive::Settle();
  for (const int mesh : {first, second})
    EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_COLOR), int(PackColor(20, 40, 240)));
  EXPECT_EQ(swatch->GetBackgroundColor().Packed(), PackColor(20, 40, 240));
  // Each component is truncated to its byte: 0.999 of full red is 254, not 255.
  swatch->SetBackgroundColor(Color{0.999f, 0, 0, 1});
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_SWATCH, Swatch::kColorChanged), 0);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(MESH, first, MESH_COLOR), int(PackColor(254, 0, 0)));
}

// Without meshes, Visible and the swatch follow selected trackers, and Cast shadows and the swatch a selected light.
TEST_F(XyzPanelTest, TheDisplayBoxesAndSwatchFollowTrackersAndLights) {
  const auto checked = [&](int id) { return Widget::Find<CheckBox>(panel, id)->IsChecked(); };
  const auto enabled = [&](int id) { return IsWindowEnabled(GetDlgItem(panel, id)) != 0; };
  Swatch* swatch = Swatch::Find(panel, IDC_3D_SWATCH);
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Put(0, TRACKER, tracker, TRACKER_SHOWN);
  scene().SetTkColor(tracker, PackColor(30, 200, 60));
  scene().SetTkSelected(tracker);
  scene().Accept("Tracker");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_TRUE(enabled(IDC_3D_SHOW));
  EXPECT_FALSE(checked(IDC_3D_SHOW));
  EXPECT_FALSE(enabled(IDC_3D_CAST));
  EXPECT_FALSE(enabled(IDC_3D_BACK));
  EXPECT_TRUE(swatch->IsEnabled());
  EXPECT_EQ(swatch->GetBackgroundColor().Packed(), PackColor(30, 200, 60));
  swatch->SetBackgroundColor(Color::FromPacked(PackColor(250, 20, 10)));
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_SWATCH, Swatch::kColorChanged), 0);
  drive::Settle();
  EXPECT_EQ(scene().GetTkOwnColor(tracker), PackColor(250, 20, 10));
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Set Color");

  scene().Begin();
  scene().ClearTkSelection();
  const int light = scene().NewLight();
  scene().Put(1, LITE, light, LITE_SHADOWS);
  scene().Put(int(PackColor(90, 80, 70)), LITE, light, LITE_COLOR);
  SelectThing(scene(), MakeThing(scene(), THING_LIGHT, PackThingIndex(light)).get());
  scene().Accept("Light");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_TRUE(enabled(IDC_3D_CAST));
  EXPECT_TRUE(checked(IDC_3D_CAST));
  EXPECT_FALSE(enabled(IDC_3D_RECV));
  EXPECT_EQ(swatch->GetBackgroundColor().Packed(), PackColor(90, 80, 70));
  swatch->SetBackgroundColor(Color::FromPacked(PackColor(10, 20, 30)));
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_SWATCH, Swatch::kColorChanged), 0);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(LITE, light, LITE_COLOR), int(PackColor(10, 20, 30)));
}

TEST_F(XyzPanelTest, TheTexturingRowsFollowTheFirstSelectedMesh) {
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_TXTR_CREATE)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_VTXCACHE)));
  // Until a mesh is selected the field keeps the template's caption; a mesh without a texture shows nothing.
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_TXTR_FNAME)), "<none>");
  const int box = AddBox();
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_TXTR_FNAME)), "");
  // Vertex cache is on only for a mesh that has a cache file.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_VTXCACHE)));
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_VTXCACHE)->checked, 0);

  ClickButton(IDC_TXTR_CREATE);
  EXPECT_EQ(scene().Get<int>(MESH, box, MESH_TXTR_CREATE), 1);
  EXPECT_EQ(scene().Get<int>(MESH, box, MESH_TXTR_SHOT), scene().ActiveShot());
  EXPECT_EQ(UndoName(), "Create Texture");

  scene().Begin();
  scene().PutS("/textures/wall.png", MESH, box, MESH_TXTR_FNAME);
  scene().PutS("/caches/wave.pc2", MESH, box, MESH_VTXCACHE_FILE);
  scene().Accept("Files");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_TXTR_FNAME)), "wall");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_VTXCACHE)));
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_VTXCACHE)->checked, 1);
  // With the mesh let go the field is disabled and keeps the name it showed.
  scene().Begin();
  SelectMesh(scene(), box, false);
  scene().Accept("None");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_TXTR_FNAME)));
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_TXTR_FNAME)), "wall");
  drive::Screenshot(panel, "xyz_texture_kept_while_disabled");
  scene().Begin();
  SelectMesh(scene(), box, true);
  scene().Accept("Box again");
  scene().RedrawAll();
  drive::Settle();

  ClickButton(IDC_TXTR_OPNTEX);
  EXPECT_TRUE(TexturePanel());
  ClickButton(IDC_TXTR_OPNTEX);
  EXPECT_FALSE(TexturePanel());
}

// A project whose view state holds a 3-D tool mode of 7 opens: the panel shows it as the last mode, Pivot, and the
// mode buttons still choose.
TEST_F(XyzPanelTest, AStoredToolModeOutsideTheFiveIsShownAsPivot) {
  const int box = AddBox();
  SaveToVuCache(scene());
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::UpdateViewState(edit, mainWindow()));
    edit.SetInt("tool_type", 7);
  }
  SendMessage(mainWindow(), WM_RESTOREVIEWSTATE, 0, 0);
  drive::Settle();
  ASSERT_EQ(UiState(scene()).tool_type, 7);
  scene().RedrawAll();
  drive::Settle();
  const auto showsPivot = [&] {
    EXPECT_EQ(PushButton::Find(panel, IDC_3D_PIVOT)->checked, 1);
    EXPECT_EQ(PushButton::Find(panel, IDC_3D_MOV)->checked, 0);
    EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_XLABEL), "X Pivot");
    EXPECT_DOUBLE_EQ(Spinner::Find(panel, IDC_3D_SPNX)->step, 0.01);
  };
  showsPivot();
  // Opened afresh with that mode, the panel shows the same.
  OpenPanel(PANEL_SUMMARY);
  panel = OpenPanel(PANEL_3D);
  ASSERT_TRUE(panel);
  showsPivot();
  ClickButton(IDC_3D_MOV);
  EXPECT_EQ(UiState(scene()).tool_type, 0);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_XLABEL), "X Position");
  EXPECT_TRUE(Spinner::Find(panel, IDC_3D_SPNX)->IsEnabled()) << box;
}

// The toolbar's selection drop-down holds its items while it is in use; closing the panel lets them go, and the list
// is filled again at the next drop-down.
TEST_F(XyzPanelTest, ClosingThePanelEmptiesTheToolbarsHeldSelectionList) {
  AddBox();
  Boxer* box = Boxer::Find(state().selectorDialog, IDC_TB_SELECT);
  ASSERT_TRUE(box);
  const auto dropDown = [&] {
    drive::Click(box->window, {box->Width() - 6, box->Height() / 2});
    drive::Settle();
    drive::Screenshot(nullptr, "xyz_selection_dropped");
    drive::Key(VK_ESCAPE);
    drive::Settle();
  };
  dropDown();
  ASSERT_FALSE(SelectList(scene()).empty());
  // Another room's tab, by the mouse.
  auto* tabs = Widget::Find<TopTabber>(state().topTabWindow);
  ASSERT_TRUE(tabs);
  int other = -1;
  {
    RoomManager rooms(&scene());
    for (int room = 0; room < rooms.Count() && other < 0; ++room)
      if (rooms.GetRoom(room).panel_id != PANEL_3D && rooms.CanEnter(room)) other = room;
  }
  ASSERT_GE(other, 0);
  const MvRect tab = tabs->TabRect(other);
  drive::Click(state().topTabWindow, {int(tab.CenterX()), int(tab.CenterY())});
  drive::Settle();
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_TRUE(SelectList(scene()).empty());
  dropDown();
  EXPECT_FALSE(SelectList(scene()).empty());
}

TEST_F(XyzPanelTest, VertexCacheOpensForOneMeshAndRefusesTwo) {
  AddBox();
  AddBox();
  scene().Begin();
  for (int mesh = 0; mesh < scene().Count(MESH); ++mesh)
    scene().PutS("/caches/wave.pc2", MESH, mesh, MESH_VTXCACHE_FILE);
  scene().Accept("Caches");
  scene().RedrawAll();
  drive::Settle();
  ClickButton(IDC_3D_VTXCACHE);
  EXPECT_TRUE(VertexCachePanel());
  // The panel's commands are the last given, for the keyboard-shortcut manager, except the manager's own.
  SendMessage(VertexCachePanel(), WM_COMMAND, IDC_VTXC_YUP, 0);
  SendMessage(VertexCachePanel(), WM_COMMAND, IDM_EDIT_KEYMGR, 0);
  EXPECT_EQ(LastCommandId(), IDC_VTXC_YUP);
  ClickButton(IDC_3D_VTXCACHE);
  EXPECT_FALSE(VertexCachePanel());

  scene().Begin();
  SelectMesh(scene(), scene().Count(MESH) - 2, true);
  scene().Accept("Select both");
  scene().RedrawAll();
  drive::Settle();
  std::string shown;
  {
    const drive::MessageBoxAnswerer answer([&](const std::string& text) {
      shown = text;
      return "OK";
    });
    ClickButton(IDC_3D_VTXCACHE);
    ASSERT_TRUE(drive::WaitUntil([&] { return !shown.empty(); }, 10000));
  }
  EXPECT_EQ(shown, "Please select a single mesh.");
  EXPECT_FALSE(VertexCachePanel());
}

// A typed offset is one step; with no single mesh selected it sets nothing, and the step, "Unknown?", changes nothing
// to keep.
TEST_F(XyzPanelTest, TheVertexCacheOffsetIsAStepNamedForWhatItSet) {
  AddBox();
  // A mesh without a cache gets its first one through the menu item.
  Send(IDM_LAUNCH_VTXCACHE);
  ASSERT_TRUE(VertexCachePanel());
  Spinner* offset = Spinner::Find(VertexCachePanel(), IDC_VTXC_FOFFSPN);
  ASSERT_TRUE(offset);
  offset->Emit(&Spinner::ValueChanged, 5.0, false);
  drive::Settle();
  EXPECT_EQ(UndoName(), "Set vtxc cache offset");
  scene().Begin();
  SelectMesh(scene(), scene().Count(MESH) - 1, false);
  scene().Accept("Deselect");
  offset->Emit(&Spinner::ValueChanged, 7.0, false);
  drive::Settle();
  EXPECT_EQ(UndoName(), "Deselect");
  EXPECT_EQ(scene().Get<int>(MESH, scene().Count(MESH) - 1, MESH_VTXCACHE_OFFSET), 5);
}

// A file the cache reader can't read still becomes the mesh's cache file, with no offset, as one step.
TEST_F(XyzPanelTest, AnUnreadableVertexCacheFileIsSetWithNoOffset) {
  AddBox();
  const int mesh = scene().Count(MESH) - 1;
  scene().Begin();
  SetVertexCache(scene(), mesh, std::nullopt, std::nullopt, 12);
  scene().Accept("Offset");
  Send(IDM_LAUNCH_VTXCACHE);
  ASSERT_TRUE(VertexCachePanel());
  const TempFolder folder;
  const std::string path = folder.Write("later.mdd", "not a cache");
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseFile(path); });
  drive::Click(GetDlgItem(VertexCachePanel(), IDC_VTXC_FNAME));
  ASSERT_TRUE(drive::WaitUntil([&] { return chosen; }, 10000));
  drive::Settle();
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_VTXCACHE_FILE), path);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET), 0);
  EXPECT_EQ(UndoName(), "Set vertex cache");
}

}  // namespace

namespace {

class MeshPanelsLayoutTest : public AppTest {};

TEST_F(MeshPanelsLayoutTest, NoTextIsClippedAtTheDefaultSizeOrAtFullHd) {
  for (const bool maximised : {false, true}) {
    if (maximised) MoveWindow(mainWindow(), 0, 0, 1920, 1080);
    drive::Settle();
    for (const auto& [kind, name] : {std::pair{PANEL_3D, "xyz"}, std::pair{PANEL_LIGHTS, "light"}}) {
      const HWND panel = OpenPanel(kind);
      ASSERT_TRUE(panel);
      EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{}) << kind << (maximised ? " maximised" : "");
      drive::Screenshot(nullptr, std::string(name) + (maximised ? "_panel_maximised" : "_panel_default"));
    }
  }
}

TEST_F(XyzPanelTest, LockAndCoordinateSystemAreTheViewportsFlags) {
  PushButton* lock = PushButton::Find(panel, IDC_3D_LOCK);
  PushButton* cosys = PushButton::Find(panel, IDC_3D_COSYS);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_COSYS), "World");
  ClickButton(IDC_3D_LOCK);
  EXPECT_EQ(scene().should_lock, 1);
  EXPECT_EQ(lock->checked, 1);
  ClickButton(IDC_3D_COSYS);
  EXPECT_EQ(scene().tool_cosys, 1);
  EXPECT_EQ(cosys->checked, 1);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_COSYS), "Object");
  ClickButton(IDC_3D_COSYS);
  ClickButton(IDC_3D_LOCK);
  EXPECT_EQ(scene().tool_cosys, 0);
  EXPECT_EQ(scene().should_lock, 0);
  EXPECT_EQ(GetDlgItemStr(panel, IDC_3D_COSYS), "World");
  // Set elsewhere, the panel follows at its next refresh.
  scene().should_lock = 1;
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(lock->checked, 1);
}

TEST_F(XyzPanelTest, FarAwayAndCastShadowsAreTheViewportsCommands) {
  const int box = AddBox();
  const Vector before = GetMeshTransform(scene(), box, 0).t;
  ClickButton(IDC_3D_FARMESH);
  // On the camera, where it stood.
  EXPECT_EQ(scene().Get<int>(MESH, box, MESH_PARENT), 0);
  EXPECT_EQ(scene().Get<int>(MESH, box, MESH_ISFAR), 1);
  EXPECT_LT(Distance(GetMeshTransform(scene(), box, 0).t, before), 1e-9);
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_3D_FARMESH)->IsChecked());
  EXPECT_EQ(UndoName(), "Mesh Far or not");
  const int shadows = scene().Get<int>(MESH, box, MESH_SHADOW);
  ClickButton(IDC_3D_CAST);
  EXPECT_NE(scene().Get<int>(MESH, box, MESH_SHADOW) & 2, shadows & 2);
  EXPECT_EQ(UndoName(), "Cast/Catch Shadows");
}

TEST_F(XyzPanelTest, ReloadReadsTheMeshAgainFromItsFileAsOneStep) {
  AddBox();
  // A built-in shape has no file to reload.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_RELOAD)));
  const TempFolder folder;
  const std::string path = folder.Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  scene().Begin();
  const std::optional<int> mesh = ImportMesh(scene(), path, -1, true);
  scene().Accept("Import");
  ASSERT_TRUE(mesh);
  scene().RedrawAll();
  drive::Settle();
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_RELOAD)));
  folder.Write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n");
  const int meshes = scene().Count(MESH);
  // Far down the panel, beyond what the test window shows.
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_RELOAD, BN_CLICKED), 0);
  drive::Settle();
  EXPECT_EQ(scene().Count(MESH), meshes);
  EXPECT_EQ(scene().Count(MESH, *mesh, MESH_VTX), 4);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Reload mesh");
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(MESH, *mesh, MESH_VTX), 3);
}

TEST_F(XyzPanelTest, AltScalingKeepsTheMeshsSizeInTheCamera) {
  const int box = AddBox();
  ClickButton(IDC_3D_SCL);
  const Vector camera = scene().GetObjTransformValue(0, 0).t;
  const Vector position = GetMeshTransform(scene(), box, 0).t;
  const double scale = scene().Get<Vector>(MESH, box, MESH_SCALE).x;
  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  const RECT area = GetClientRect(u->window);
  drive::Click(u->window, {area.right - 3, area.bottom / 2}, drive::Button::Left, drive::kAlt);
  drive::Settle();
  const double factor = scene().Get<Vector>(MESH, box, MESH_SCALE).x / scale;
  ASSERT_GT(factor, 1);
  const Vector moved = GetMeshTransform(scene(), box, 0).t;
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(moved[axis] - camera[axis], (position[axis] - camera[axis]) * factor, 1e-9);
  EXPECT_DOUBLE_EQ(u->Value(), 1);
}

}  // namespace

namespace {

TEST_F(XyzPanelTest, TheLowerRowsScrollIntoViewAtTheDefaultSize) {
  const HWND host = GetParent(panel);
  const auto visible = [&](int id) {
    RECT button{}, area{};
    GetWindowRect(GetDlgItem(panel, id), &button);
    GetWindowRect(host, &area);
    return button.top >= area.top && button.bottom <= area.bottom;
  };
  ASSERT_FALSE(visible(IDC_3D_RELOAD));
  for (int turn = 0; turn < 30 && !visible(IDC_TXTR_OPNTEX); ++turn) {
    drive::Wheel(panel, drive::CenterOf(panel), -1);
    drive::Settle();
  }
  EXPECT_TRUE(visible(IDC_3D_RELOAD));
  EXPECT_TRUE(visible(IDC_TXTR_OPNTEX));
  drive::Screenshot(nullptr, "xyz_panel_scrolled");
}

}  // namespace

namespace {

TEST_F(XyzPanelTest, SizeScalesASelectedObjectOnlyInWholeMode) {
  // A mesh that goes with the camera when the whole scene around it is scaled.
  const int box = AddBox();
  scene().whole_affects_meshes = 1;
  const Vector camera = scene().GetObjTransformValue(0, 0).t;
  const Vector position = GetMeshTransform(scene(), box, 0).t;
  ClickButton(IDC_3D_SCL);
  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_WHOLE, BN_CLICKED), 0);
  drive::Settle();
  ASSERT_EQ(scene().affect_whole, 1);
  EXPECT_TRUE(u->IsEnabled());
  double value = 2;
  SendMessage(u->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Uniform scale");
  const Vector moved = GetMeshTransform(scene(), box, 0).t;
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(moved[axis] - camera[axis], 2 * (position[axis] - camera[axis]), 1e-9);
  EXPECT_DOUBLE_EQ(u->Value(), 1);
  // The button steps on to the whole scene, and then off.
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_WHOLE, BN_CLICKED), 0);
  drive::Settle();
  EXPECT_EQ(scene().affect_whole, 2);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_WHOLE)->currentItem, 2);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_3D_WHOLE, BN_CLICKED), 0);
  drive::Settle();
  EXPECT_EQ(scene().affect_whole, 0);
  EXPECT_EQ(scene().should_lock, 0);
  EXPECT_FALSE(u->IsEnabled());
}

}  // namespace

namespace {

// With two meshes selected, Size is off: a click on its arrow (Option held) and a typed factor leave both meshes
// scale and place alone, since several meshes together only move.
TEST_F(XyzPanelTest, SizeLeavesSeveralSelectedMeshesAlone) {
  const int first = AddBox();
  AddBox();
  scene().Begin();
  SelectMesh(scene(), first, true);
  scene().Accept("Select");
  const auto selection = scene().List<int>(SCENE, SCENE_SELMESH);
  ASSERT_EQ(selection.size(), 2u);
  scene().Begin();
  Transform placed = GetMeshTransform(scene(), selection[1], 0);
  placed.t = placed.t + Vector(3, 1, 0);
  SetMeshTransform(scene(), selection[1], 0, placed);
  scene().Accept("Place");
  scene().RedrawAll();
  drive::Settle();
  ClickButton(IDC_3D_SCL);
  std::vector<std::pair<Vector, Vector>> before;
  for (const int mesh : selection)
    before.emplace_back(scene().Get<Vector>(MESH, mesh, MESH_SCALE), GetMeshTransform(scene(), mesh, 0).t);

  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  EXPECT_FALSE(u->IsEnabled());
  const RECT area = GetClientRect(u->window);
  drive::Click(u->window, {area.right - 3, area.bottom / 2}, drive::Button::Left, drive::kAlt);
  drive::Settle();
  double value = 2;
  SendMessage(u->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  for (int index = 0; index < 2; ++index) {
    EXPECT_EQ(scene().Get<Vector>(MESH, selection[index], MESH_SCALE), before[index].first) << index;
    EXPECT_EQ(GetMeshTransform(scene(), selection[index], 0).t, before[index].second) << index;
  }
  EXPECT_DOUBLE_EQ(u->Value(), 1);
}

}  // namespace
