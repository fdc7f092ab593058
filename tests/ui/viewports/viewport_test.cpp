#include "ui/viewports/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/scene/redraw_counter.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/key_map.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "viewport_fixture.h"
#include "widgets/tooltip.h"

namespace {

TEST(ViewportMappingTest, EachKindShowsItsAxesTheRightWayRound) {
  // A point on +x, +y and +z, and where it lands relative to the centre of a 200 x 100 view at 10 pixels a unit.
  struct Case {
    PaneKind kind;
    Vector world;
    double dx, dy;  // pixels right and down from the centre
  } cases[] = {
      {PaneKind::ViewportTop, {1, 2, 3}, 10, -20},   {PaneKind::ViewportBottom, {1, 2, 3}, 10, 20},
      {PaneKind::ViewportLeft, {1, 2, 3}, -20, -30}, {PaneKind::ViewportRight, {1, 2, 3}, 20, -30},
      {PaneKind::ViewportFront, {1, 2, 3}, 10, -30}, {PaneKind::ViewportBack, {1, 2, 3}, -10, -30},
  };
  for (const Case& c : cases) {
    ViewportMapping mapping{.axes = AxesOf(c.kind), .pixelsPerUnit = 10, .width = 200, .height = 100};
    const MvPoint p = mapping.ToWindow(c.world);
    EXPECT_DOUBLE_EQ(p.x - 100, c.dx) << mapping.axes.name;
    EXPECT_DOUBLE_EQ(p.y - 50, c.dy) << mapping.axes.name;
    const MvPoint back = mapping.FromWindow(p.x, p.y);
    EXPECT_NEAR(back.x, mapping.axes.acrossSign * c.world[mapping.axes.across], 1e-12);
  }
}

TEST(ViewportMappingTest, AWheelStepZoomsByRootTwoAboutThePointer) {
  ViewportMapping mapping{.pixelsPerUnit = 2, .width = 400, .height = 200};
  const MvPoint before = mapping.FromWindow(300, 50);
  WheelZoom(mapping, 120, 300, 50);
  EXPECT_NEAR(mapping.pixelsPerUnit, 2 * std::sqrt(2.0), 1e-6);  // the factor is held in single precision
  const MvPoint after = mapping.FromWindow(300, 50);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  // A pointer left of the window anchors across at the middle.
  const double across = mapping.FromWindow(200, 0).x;
  WheelZoom(mapping, -120, -5, 0);
  EXPECT_NEAR(mapping.FromWindow(200, 0).x, across, 1e-9);
}

TEST(ViewportMappingTest, ObjectCoordinatesShowTheSceneInTheObjectsAxes) {
  // An object a quarter turn about z at (5, 0, 0): its own x axis runs along world y.
  Transform placement = Transform::FromRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  placement.t = {5, 0, 0};
  ViewportMapping mapping{.axes = AxesOf(PaneKind::ViewportTop), .pixelsPerUnit = 10, .width = 200, .height = 100};
  mapping.local = InvertPlacement(placement);
  const MvPoint origin = mapping.ToWindow(placement.t);
  EXPECT_NEAR(origin.x, 100, 1e-9);
  EXPECT_NEAR(origin.y, 50, 1e-9);
  // One unit along the object's x (world +y) is 10 pixels right.
  const MvPoint along = mapping.ToWindow({5, 1, 0});
  EXPECT_NEAR(along.x, 110, 1e-9);
  EXPECT_NEAR(along.y, 50, 1e-9);
  // Screen back to world lands on the world point, and moves and turns act in the object's plane.
  const Vector back = ScreenToWorld(mapping, {110, 50});
  EXPECT_NEAR(back.x, 5, 1e-9);
  EXPECT_NEAR(back.y, 1, 1e-9);
  const Transform move = MoveChange(mapping, {100, 50}, {110, 50});
  EXPECT_NEAR(move.t.y, 1, 1e-9);
  EXPECT_NEAR(move.t.x, 0, 1e-9);
  // A singular placement gives its adjugate undivided rather than a division by zero.
  const Transform flat = Transform::FromRows({2, 0, 0}, {0, 3, 0}, {0, 0, 0});
  const Transform adjugate = InvertPlacement(flat);
  EXPECT_DOUBLE_EQ(adjugate.row[2][2], 6);
  EXPECT_DOUBLE_EQ(adjugate.row[0][0], 0);
}

TEST(ViewportMappingTest, GridSpacingIsAPowerOfTenAboveTenPixels) {
  EXPECT_DOUBLE_EQ(GridSpacing(1), 10);
  EXPECT_DOUBLE_EQ(GridSpacing(0.05), 1000);
  EXPECT_NEAR(GridSpacing(100), 0.1, 1e-7);
  EXPECT_NEAR(GridSpacing(10), 1, 1e-7);
}

TEST_F(ViewportViewTest, ZoomToFillShowsTheSolvedPathAndPoints) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  drive::Screenshot(nullptr, "viewport_top_solved");
  const COLORREF background = drive::PixelAt(view, {2, 2});
  // The camera's mark at the current frame, and a tracker's X, are drawn where the mapping puts them.
  Transform now;
  ASSERT_GE(scene().GetObjSolveTransform(0, scene().CurrentFrame(), now), KEY_VALID);
  const MvPoint camera = mapping.ToWindow(now.t);
  const int x = int(std::lround(camera.x)), y = int(std::lround(camera.y));
  int drawn = 0;
  for (int dx = -4; dx <= 4; ++dx) drawn += drive::PixelAt(view, {x + dx, y - 4}) != background;
  EXPECT_GT(drawn, 4);
  const POINT point = PixelOf(mapping, 0);
  EXPECT_NE(drive::PixelAt(view, point), background);
}

TEST_F(ViewportViewTest, AKeyGivenOneOfTheViewsMenuItemsRunsItInTheView) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'J', "3D/Whole Scene"));
  scene().affect_whole = 0;
  SetFocus(view);
  drive::Key('J', drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().affect_whole, 2);
  // A kind to create goes on to the main window, which puts the views into the creation mode.
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'K', "3D/Sphere"));
  scene().create_msh_mode = 0;
  drive::Key('K', drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().create_type, int(MeshKind::Sphere));
  EXPECT_EQ(scene().create_msh_mode, 1);
  KeyboardMap::Instance().ResetToFactory();
}

TEST_F(ViewportViewTest, ZoomToFillTakesInMeshesExtraPointsAndLights) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowSolvedTop(mapping));
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(Vector(-1, -1, -1), MESH, mesh, MESH_BBLO);
  scene().Put(Vector(1, 1, 1), MESH, mesh, MESH_BBHI);
  SetMeshOwnTransform(scene(), mesh, Transform::Translation({900, 0, 0}));
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(0, -700, 0), EXTRA, point, EXTRA_POS);
  scene().Accept("Far things");
  ZoomToFill(scene(), mapping);
  for (const Vector& far : {Vector(901, 1, 1), Vector(0, -700, 0)}) {
    const MvPoint p = mapping.ToWindow(far);
    EXPECT_TRUE(p.x >= 0 && p.x <= mapping.width && p.y >= 0 && p.y <= mapping.height) << far.x << " " << far.y;
  }
  // A hidden mesh is left out.
  scene().Begin();
  scene().Put(0, MESH, mesh, MESH_SHOW);
  scene().Accept("Hide");
  ZoomToFill(scene(), mapping);
  EXPECT_GT(mapping.ToWindow({901, 1, 1}).x, mapping.width);
}

// The box of what the views show follows the shown flags and the view settings, item by item.
TEST_F(ViewportViewTest, SceneBoundsTakeWhatTheViewsShow) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowSolvedTop(mapping));
  constexpr double kNone = 3.4028234663852886e38;
  const int frame = scene().CurrentFrame();
  const auto box = [&](int shadowPass = 0) {
    SceneBox bounds;
    SceneBoundsInView(scene(), frame, Transform(), bounds, shadowPass);
    return bounds;
  };
  scene().Begin();
  for (int t = 0; t < scene().Count(TRACKER); ++t) scene().Put(0, TRACKER, t, TRACKER_SHOWN);
  for (int o = 0; o < scene().Count(OBJECT); ++o) scene().Put(0, OBJECT, o, OBJ_SHOW);
  scene().Accept("Hide");
  scene().view_flags &= ~VIEW_FLEXES;
  ASSERT_EQ(box(), (SceneBox{kNone, kNone, kNone, -kNone, -kNone, -kNone}));

  scene().Begin();
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(1, 2, 3), EXTRA, point, EXTRA_POS);
  const int flex = NewFlex(scene());
  scene().PutList(std::vector<Vector>{{-20, 0, 0}, {0, 0, 10}, {20, 0, 0}}, FLEX, flex, FLEX_SEED);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Put(1, FLEX, flex, FLEX_HAS_START);
  scene().Put(Vector(0, 0, -5), FLEX, flex, FLEX_START);
  scene().Accept("Point and flex");
  EXPECT_EQ(box(), (SceneBox{1, 2, 3, 1, 2, 3}));
  // The shadow pass takes only meshes that cast shadows.
  EXPECT_EQ(box(1)[0], kNone);
  // Flexes only while they are shown: the whole curve and its start point.
  scene().view_flags |= VIEW_FLEXES;
  SceneBox withFlex = box();
  EXPECT_NEAR(withFlex[0], -20, 1e-9);
  EXPECT_NEAR(withFlex[3], 20, 1e-9);
  EXPECT_NEAR(withFlex[2], -5, 1e-9);
  EXPECT_NEAR(withFlex[5], 10, 0.01);  // the samples come near the top point
  scene().view_flags &= ~VIEW_FLEXES;

  // A shown tracker's solved point while 3-D points are shown, and not while only selected ones are and it is not.
  const int tracker = 0;
  const Vector solved = *scene().GetTkSolvedWorld(tracker, frame);
  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_SHOWN);
  scene().Accept("Show one");
  scene().ClearTkSelection();
  const auto holds = [&](const SceneBox& b, const Vector& p) {
    return b[0] <= p.x && p.x <= b[3] && b[1] <= p.y && p.y <= b[4] && b[2] <= p.z && p.z <= b[5];
  };
  scene().view_flags |= VIEW_POINTS;
  EXPECT_TRUE(holds(box(), solved));
  scene().taffy_flags |= TAFFY_ONLY_SELECTED;
  EXPECT_EQ(box(), (SceneBox{1, 2, 3, 1, 2, 3}));
  scene().taffy_flags &= ~TAFFY_ONLY_SELECTED;
  scene().view_flags &= ~VIEW_POINTS;
  EXPECT_EQ(box(), (SceneBox{1, 2, 3, 1, 2, 3}));
  scene().view_flags |= VIEW_POINTS;

  // A shown camera's path at every frame of its shot.
  scene().Begin();
  scene().Put(0, TRACKER, tracker, TRACKER_SHOWN);
  scene().Put(1, OBJECT, 0, OBJ_SHOW);
  scene().Accept("Show the camera");
  const SceneBox withPath = box();
  for (int f = scene().GetShotStart(0); f <= scene().GetShotEnd(0); ++f) {
    const HexKey key = scene().GetObjHex(0, f);
    EXPECT_TRUE(holds(withPath, {key.x, key.y, key.z})) << f;
  }
}

// The display items carry the View menu's ids, the create-object submenu lists the kinds with their keys, and a
// routed wheel turn gives the view the keys.
TEST_F(ViewportViewTest, TheMenuNamesItsDisplayItemsAndKindsAndTheWheelTakesTheKeys) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'K', "3D/Sphere"));
  scene().view_flags |= VIEW_POINTS;
  scene().create_type = int(MeshKind::Sphere);
  const HMENU menu = HMENU(SendMessage(view, WM_PREPAREVIEWMENU, 0, 0));
  ASSERT_TRUE(menu);
  for (const int id : {40088, 40041, 40439, 40445, 40565, 40566, 40567, 40568, 40614, 40678}) {
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfo(menu, UINT(id), false, &info)) << id;
    if (id == 40088) {
      EXPECT_EQ(info.fState & MFS_CHECKED, MFS_CHECKED);
    }
  }
  const HMENU create = FindMenuWithItem(menu, IDM_VPT_CREA_BOX);
  ASSERT_TRUE(create && create != menu);
  EXPECT_EQ(GetMenuItemID(create, 0), IDM_VPT_CREA_BOX);
  EXPECT_EQ(GetMenuItemID(create, 13), IDM_VPT_CREA_FLEX);
  MENUITEMINFO info;
  info.fMask = MIIM_STATE;
  ASSERT_TRUE(GetMenuItemInfo(create, UINT(IDM_VPT_CREA_SPH), false, &info));
  EXPECT_EQ(info.fState & MFS_CHECKED, MFS_CHECKED);
  EXPECT_EQ(GetMenuItemText(create, IDM_VPT_CREA_SPH), "Sphere");
  // Chosen with the mouse, a kind goes on to the main window, which arms the creation of that kind.
  scene().create_type = int(MeshKind::Box);
  scene().create_msh_mode = 0;
  drive::WhenModal([] {
    drive::ChooseMenuItem(nullptr, {"Creation Object"});
    drive::Screenshot(nullptr, "viewport_menu_creation_object");
    drive::ChooseMenuItem(nullptr, {"Cone"});
  });
  drive::Click(view, {mapping.width / 3, mapping.height / 3}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().create_type, int(MeshKind::Cone));
  EXPECT_EQ(scene().create_msh_mode, 1);
  KeyboardMap::Instance().ResetToFactory();

  SetFocus(nullptr);
  SendMessage(view, WM_VIEWWHEEL, WPARAM(120) << 16, LPARAM((mapping.width / 2) | ((mapping.height / 2) << 16)));
  EXPECT_EQ(GetFocus(), view);
}

// A right click fills the menu as it opens: the user's mesh files are read again, so that one added since they were
// last read is offered, and the items show the keys given to them.
TEST_F(ViewportViewTest, ARightClickReadsTheMeshFilesAgainAndShowsTheKeys) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const std::string folder = MakePath(ApplicationFolder(), "Custom Meshes");
  const std::string pebble = MakePath(folder, "pebble.obj");
  std::filesystem::remove(pebble);
  RebuildCustomMeshList(scene());
  EnsureDirectory(folder);
  ASSERT_TRUE(WriteWholeFile(pebble, "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"));
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'K', "3D/Sphere"));
  const int type = scene().create_type;
  std::vector<std::string> kinds;
  drive::WhenModal([&kinds] {
    drive::ChooseMenuItem(nullptr, {"Creation Object"});
    kinds = drive::OpenMenuTexts();
    drive::Screenshot(nullptr, "viewport_right_click_kinds");
    drive::ChooseMenuItem(nullptr, {"pebble"});
  });
  drive::Click(view, {mapping.width / 3, mapping.height / 3}, drive::Button::Right);
  drive::Settle();
  EXPECT_NE(std::ranges::find(kinds, "Sphere\tShift+K"), kinds.end()) << testing::PrintToString(kinds);
  EXPECT_NE(std::ranges::find(kinds, "pebble"), kinds.end()) << testing::PrintToString(kinds);
  const int chosen = scene().create_type - kFirstCustomMeshKind;
  ASSERT_TRUE(chosen >= 0 && chosen < int(CustomMeshFiles(scene()).size())) << scene().create_type;
  EXPECT_EQ(CustomMeshName(CustomMeshFiles(scene())[chosen]), "pebble");
  std::filesystem::remove(pebble);
  RebuildCustomMeshList(scene());
  KeyboardMap::Instance().ResetToFactory();
  scene().create_type = type;
  scene().create_msh_mode = 0;
}

TEST_F(ViewportViewTest, TheContextMenuChoosesTheToolAndShowsItsState) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  // The tool items do what the 3-D panel's buttons do, and leave the create mode as those do.
  scene().create_msh_mode = 1;
  drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Rotate"}); });
  drive::Click(view, {mapping.width / 3, mapping.height / 3}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 1);
  EXPECT_EQ(scene().create_msh_mode, 1);
  scene().create_msh_mode = 0;
  // A right drag zooms instead of opening the menu.
  {
    drive::ModalDismisser none;
    drive::Drag(view, {mapping.width / 2, mapping.height / 2}, {mapping.width / 2, mapping.height / 2 - 60},
                drive::Button::Right);
    drive::Settle();
    EXPECT_EQ(none.Dismissed(), 0);
  }
  // The command port reaches the same menu, and its commands by id.
  EXPECT_NE(SendMessage(view, WM_PREPAREVIEWMENU, 0, 0), 0);
  SendMessage(view, WM_COMMAND, IDM_VPT_SCALE, 0);
  EXPECT_EQ(scene().tool_type, 2);
  // Whole Affects Meshes changes only what a drag does, and repaints nothing; the spacing label repaints the views.
  {
    const RedrawCounter redraws;
    const int wholeMeshes = scene().whole_affects_meshes;
    drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Whole Affects Meshes"}); });
    drive::Click(view, {mapping.width / 3, mapping.height / 3}, drive::Button::Right);
    drive::Settle();
    EXPECT_NE(scene().whole_affects_meshes, wholeMeshes);
    EXPECT_EQ(redraws.redraws, 0);
    SendMessage(view, WM_COMMAND, IDM_VPT_WHOLEMESH, 0);
    EXPECT_EQ(scene().whole_affects_meshes, wholeMeshes);
    const int spacing = scene().show_viewport_spacing;
    SendMessage(view, WM_COMMAND, IDM_VPT_SHOWVPSPC, 0);
    EXPECT_NE(scene().show_viewport_spacing, spacing);
    EXPECT_EQ(redraws.redraws, 1);
  }
  // Create, Lock Selection and Object Coordinates are the 3-D panel's buttons.
  for (const auto& [id, value] : {std::pair{IDM_VPT_CREATE, &InterfaceState::create_msh_mode},
                                  {IDM_VPT_LOCKSEL, &InterfaceState::should_lock},
                                  {IDM_VPT_WLD_OBJ, &InterfaceState::tool_cosys}}) {
    const int before = scene().*value;
    SendMessage(view, WM_COMMAND, id, 0);
    EXPECT_NE(scene().*value, before) << id;
    SendMessage(view, WM_COMMAND, id, 0);
    EXPECT_EQ(scene().*value, before) << id;
  }
  // With a tracker selected the mesh items are grey; with a mesh, Show/Hide is ticked and Delete is offered, but Reload
  // only for a mesh read from a file.
  const auto state = [&](int id) {
    const HMENU menu = HMENU(SendMessage(view, WM_PREPAREVIEWMENU, 0, 0));
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfo(menu, UINT(id), false, &info)) << id;
    return info.fState;
  };
  const int meshItems[] = {IDM_VPT_SHOWHIDE, IDM_VPT_CAST, IDM_VPT_CATCH, IDM_VPT_DELETE, IDM_IMP_RELOAD};
  scene().Begin();
  scene().SetTkSelected(0, true);
  scene().Accept("Select");
  for (const int id : meshItems) EXPECT_EQ(state(id) & MFS_GRAYED, MFS_GRAYED) << id;
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(2, MESH, mesh, MESH_SHADOW);
  scene().ClearTkSelection();
  SelectMesh(scene(), mesh, true);
  scene().Accept("Mesh");
  EXPECT_EQ(state(IDM_VPT_SHOWHIDE), MFS_CHECKED);
  EXPECT_EQ(state(IDM_VPT_CAST), MFS_CHECKED);
  EXPECT_EQ(state(IDM_VPT_CATCH), 0u);
  EXPECT_EQ(state(IDM_VPT_DELETE), 0u);
  EXPECT_EQ(state(IDM_IMP_RELOAD) & MFS_GRAYED, MFS_GRAYED);
  SendMessage(view, WM_COMMAND, IDM_VPT_SHOWHIDE, 0);
  drive::Settle();
  EXPECT_EQ(scene().GetOr(1, MESH, mesh, MESH_SHOW), 0);

  // The path items are the main window's, reached through the view's menu.
  for (const auto& [id, shown] : {std::pair{IDM_VIEW_SELPATH, 2}, {IDM_VIEW_NOPATH, 0}, {IDM_VIEW_ALLPATH, 1}}) {
    SendMessage(view, WM_COMMAND, WPARAM(id), 0);
    drive::Settle();
    EXPECT_EQ(scene().show_path, shown) << id;
  }
  // So are the GeoH editing switches, ticked in the view's menu.
  for (const int id : {IDM_EDIT_PIVOTS, IDM_EDIT_LOCKCHILDREN, IDM_EDIT_ADJUSTRIG}) {
    EXPECT_EQ(state(id), 0u) << id;
    SendMessage(view, WM_COMMAND, WPARAM(id), 0);
    drive::Settle();
    EXPECT_EQ(state(id), MFS_CHECKED) << id;
  }
  EXPECT_TRUE(scene().edit_pivots && scene().lock_children && scene().adjust_rig);
}

// Affect Whole Object and Affect Whole Scene set the whole mode as the 3-D panel does: on, it locks the selection
// and selects the active object as one step; the same item again turns it off and unlocks.
TEST_F(ViewportViewTest, TheWholeItemsLockTheSelectionOnTheActiveObject) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  ASSERT_NE(SendMessage(view, WM_PREPAREVIEWMENU, 0, 0), 0);
  const struct {
    int id, whole, locked;
  } kSteps[] = {{IDM_VPT_WHOLE, 1, 1},
                {IDM_VPT_WHOLESCENE, 2, 1},
                {IDM_VPT_WHOLESCENE, 0, 0},
                {IDM_VPT_WHOLE, 1, 1},
                {IDM_VPT_WHOLE, 0, 0}};
  for (const auto& step : kSteps) {
    scene().Begin();
    scene().SetTkSelected(0, true);
    scene().Accept("Select");
    const int steps = scene().UndoCount();
    SendMessage(view, WM_COMMAND, WPARAM(step.id), 0);
    drive::Settle();
    EXPECT_EQ(scene().affect_whole, step.whole) << step.id;
    EXPECT_EQ(scene().should_lock, step.locked) << step.id;
    EXPECT_EQ(scene().UndoCount(), steps + (step.whole ? 1 : 0)) << step.id;
    if (!step.whole) continue;
    std::string name;
    ASSERT_TRUE(scene().UndoName(name, 0));
    EXPECT_EQ(name, "Select active object");
    EXPECT_FALSE(scene().IsTkSelected(0)) << "the active object is selected in place of the tracker";
  }
}

TEST_F(ViewportViewTest, PanAndZoomAreKeptWhenTheViewIsMadeAgain) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  // Zoom in two steps about a point off the centre, then save: the zoom is stored per pixel of width.
  const int x = mapping.width / 4, y = mapping.height / 3;
  SendMessage(view, WM_VIEWWHEEL, WPARAM(240) << 16, LPARAM(x | (y << 16)));
  WheelZoom(mapping, 240, x, y);
  SendMessage(view, WM_SAVEVIEWSTATE, 0, 0);
  double saved = 0;
  MvPoint centre;
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_VIEW_FILLWIN, int(PaneKind::ViewportTop)));
    saved = edit.GetDouble("siscale");
    centre = edit.GetPoint("ori");
  }
  EXPECT_NEAR(saved, mapping.pixelsPerUnit / mapping.width, 1e-12);
  EXPECT_NEAR(centre.x, mapping.centerAcross, 1e-9);
  EXPECT_NEAR(centre.y, mapping.centerUp, 1e-9);

  // Sized down to no width and back, as a collapsed pane is, the view keeps its zoom.
  {
    const RECT client = GetClientRect(view);
    RECT placed;
    GetWindowRect(view, &placed);
    POINT origin{placed.left, placed.top};
    ScreenToClient(GetParent(view), &origin);
    MoveWindow(view, origin.x, origin.y, 0, client.bottom, false);
    MoveWindow(view, origin.x, origin.y, client.right, client.bottom, false);
    ASSERT_EQ(GetClientRect(view).right, client.right);
    SendMessage(view, WM_SAVEVIEWSTATE, 0, 0);
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_VIEW_FILLWIN, int(PaneKind::ViewportTop)));
    EXPECT_NEAR(edit.GetDouble("siscale"), saved, 1e-12) << "the zoom after a width of 0";
  }

  // Another layout and back makes a new window, which shows what the old one did.
  ShowViewLayout(scene(), "Quad");
  drive::Settle();
  ShowViewLayout(scene(), "Top");
  drive::Settle();
  HWND again = nullptr;
  const auto find = [&](const auto& self, HWND parent) -> void {
    for (HWND child = GetWindow(parent, GW_CHILD); child && !again; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetClassNameStr(child) == "Viewport" && IsWindowVisible(child)) again = child;
      self(self, child);
    }
  };
  find(find, state().contentWindow);
  ASSERT_TRUE(again);
  const RECT client = GetClientRect(again);
  ViewportMapping restored{.axes = AxesOf(PaneKind::ViewportTop),
                           .centerAcross = centre.x,
                           .centerUp = centre.y,
                           .pixelsPerUnit = saved * std::max<int>(client.right, 1),
                           .width = int(client.right),
                           .height = int(client.bottom)};
  int drawn = 0, inside = 0;
  const COLORREF background = drive::PixelAt(again, {2, 2});
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
    const POINT p = PixelOf(restored, tracker);
    if (p.x < 8 || p.y < 8 || p.x >= restored.width - 8 || p.y >= restored.height - 8) continue;
    ++inside;
    drawn += drive::PixelAt(again, p) != background;
  }
  ASSERT_GT(inside, 0);
  EXPECT_EQ(drawn, inside);
  SendMessage(again, WM_SAVEVIEWSTATE, 0, 0);
  ViewStateEdit edit;
  ASSERT_TRUE(VuCache::ExamineView(edit, IDM_VIEW_FILLWIN, int(PaneKind::ViewportTop)));
  EXPECT_NEAR(edit.GetDouble("siscale"), saved, 1e-12);
  EXPECT_NEAR(edit.GetPoint("ori").x, centre.x, 1e-9);
}

TEST_F(ViewportViewTest, ObjectCoordinatesHoldTheActiveObjectStillOnScreen) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  scene().tool_cosys = 1;
  SendMessage(view, WM_COMMAND, IDM_VPT_ZOOM2FILL);
  drive::Settle();
  ZoomToFill(scene(), mapping);
  const COLORREF background = drive::PixelAt(view, {2, 2});
  std::vector<POINT> trackerPixels;
  for (const int frame : {3, 15}) {
    scene().SetFrame(frame);
    scene().RedrawAll();
    drive::Settle();
    mapping.local = ViewportLocal(scene(), frame);
    Transform now;
    ASSERT_GE(scene().GetObjSolveTransform(0, frame, now), KEY_VALID);
    const MvPoint camera = mapping.ToWindow(now.t);
    // The camera sits where the view's centre of its own frame puts it, the same pixel at every frame.
    EXPECT_NEAR(camera.x, mapping.width / 2 - mapping.centerAcross * mapping.pixelsPerUnit, 1e-6);
    const int x = int(std::lround(camera.x)), y = int(std::lround(camera.y));
    int drawn = 0;
    for (int dx = -4; dx <= 4; ++dx) drawn += drive::PixelAt(view, {x + dx, y - 4}) != background;
    EXPECT_GT(drawn, 4) << frame;
    trackerPixels.push_back(PixelOf(mapping, 0));
    EXPECT_NE(drive::PixelAt(view, trackerPixels.back()), background) << frame;
  }
  // The still scene moves around it.
  EXPECT_TRUE(trackerPixels[0].x != trackerPixels[1].x || trackerPixels[0].y != trackerPixels[1].y);
}

}  // namespace

// A pan moves the view from where it stood at the press; Escape, or another window taking the mouse, puts it back.
TEST_F(ViewportViewTest, ACancelledPanRestoresTheView) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const auto centre = [&] {
    SendMessage(view, WM_SAVEVIEWSTATE, 0, 0);
    ViewStateEdit edit;
    EXPECT_TRUE(VuCache::ExamineView(edit, IDM_VIEW_FILLWIN, int(PaneKind::ViewportTop)));
    return edit.GetPoint("ori");
  };
  const MvPoint before = centre();
  const POINT at{mapping.width / 2, mapping.height / 2};
  const auto panBy = [&](int dx, int dy) {
    drive::MouseDown(view, at, drive::Button::Middle);
    drive::MouseMove(view, {at.x + dx / 2, at.y + dy / 2});
    drive::MouseMove(view, {at.x + dx, at.y + dy});
  };
  drive::Screenshot(view, "viewport_pan_before");
  panBy(40, -30);
  drive::Screenshot(view, "viewport_pan_held");
  drive::MouseUp(view, {at.x + 40, at.y - 30}, drive::Button::Middle);
  const MvPoint panned = centre();
  EXPECT_NEAR(panned.x, before.x - 40 / mapping.pixelsPerUnit, 1e-9);
  EXPECT_NEAR(panned.y, before.y - 30 / mapping.pixelsPerUnit, 1e-9);

  panBy(25, 25);
  drive::Key(VK_ESCAPE);
  drive::MouseUp(view, {at.x + 25, at.y + 25}, drive::Button::Middle);
  EXPECT_NEAR(centre().x, panned.x, 1e-9);
  EXPECT_NEAR(centre().y, panned.y, 1e-9);

  panBy(-25, 10);
  SetCapture(state().contentWindow);
  ReleaseCapture();
  drive::MouseUp(view, {at.x - 25, at.y + 10}, drive::Button::Middle);
  EXPECT_NEAR(centre().x, panned.x, 1e-9);
  EXPECT_NEAR(centre().y, panned.y, 1e-9);
  // The view takes the next pan as a new one.
  panBy(10, 0);
  drive::MouseUp(view, {at.x + 10, at.y}, drive::Button::Middle);
  EXPECT_NEAR(centre().x, panned.x - 10 / mapping.pixelsPerUnit, 1e-9);
}

namespace {

class ViewportTipTest : public ViewportViewTest, public testing::WithParamInterface<bool> {};

/// The text of the tooltip pop-up that is up; none while none is.
std::optional<std::string> ShownTipText() {
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
    if (const auto* tip = IsWindowVisible(window) ? Widget::Find<TooltipWidget>(window) : nullptr) return tip->Text();
  return std::nullopt;
}

// Resting the pointer on a tracker brings up its name, drawn with OpenGL or on a device context alike; moving away
// takes it down.
TEST_P(ViewportTipTest, APointerRestingOnATrackerShowsItsTip) {
  scene().openGLViewports = GetParam();
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int tracker = LoneTracker(mapping);
  ASSERT_GE(tracker, 0);
  const POINT on = PixelOf(mapping, tracker);
  std::string expected;
  int code = 0;
  ASSERT_TRUE(ViewportTipAt(scene(), mapping, scene().CurrentFrame(), {int(on.x), int(on.y)}, expected, code));
  const auto rest = [&](POINT at) {
    POINT screen = at;
    ClientToScreen(view, &screen);
    SetCursorPos(screen.x, screen.y);
    drive::MouseMove(view, at);
  };
  rest(on);
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTipText().has_value(); }, 5000));
  EXPECT_EQ(ShownTipText(), expected);
  drive::Screenshot(nullptr, GetParam() ? "viewport_tip_gl" : "viewport_tip");
  rest({2, mapping.height - 2});
  EXPECT_TRUE(drive::WaitUntil([] { return !ShownTipText(); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(DeviceContextAndOpenGL, ViewportTipTest, testing::Bool());

}  // namespace
