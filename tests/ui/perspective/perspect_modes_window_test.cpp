// The perspective view's mouse modes in the real window, driven with the mouse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/strings.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/windows/floating_perspective.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/perspective/perspect_toolbars.h"

namespace {

class PerspectModesWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Choosing the mode that is on again keeps it, without asking.
    SetPref(Pref::perModeToggleMode, 0);
    // The brushes are the program's, and a case before may have resized them.
    Brush() = PerspectBrush{};
    Alpha() = AlphaBrush{};
  }

  HWND OpenView(int width, int height) {
    Send(IDM_LAUNCH_PERSP);
    return PlaceFloatingPerspective(width, height);
  }
  /// A press, moves along the corners and a release, as a hand draws a lasso.
  static void DrawPath(HWND window, std::initializer_list<POINT> corners, const char* shot = nullptr) {
    const std::vector<POINT> points(corners);
    drive::MouseDown(window, points.front());
    for (size_t i = 1; i < points.size(); ++i)
      for (int step = 1; step <= 4; ++step)
        drive::MouseMove(window, {points[i - 1].x + (points[i].x - points[i - 1].x) * step / 4,
                                  points[i - 1].y + (points[i].y - points[i - 1].y) * step / 4});
    if (shot) drive::Screenshot(window, shot);
    drive::MouseUp(window, points.back());
  }
  static POINT At(const MvPoint& p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }
  /// The shipped bars, with their drags, on a view of 900 x 400 with the "Navigation" bar shown: the middle of its
  /// button of that command, or (-1, -1).
  POINT NavigationButton(HWND window, int id) {
    Perspect& view = *Perspect::Of(window);
    if (!view.toolbars) return {-1, -1};
    MovableToolbarSet& set = view.toolbars->set;
    EXPECT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
    AttachParameterButtons(view);
    AttachModeButtons(view);
    for (MovableToolbar& bar : set.bars)
      if (bar.name == "Navigation") bar.visible = true;
    set.Resize({900, 400});
    Redraw(window);
    for (const MovableToolbar& bar : set.bars)
      for (const MovableButton& b : bar.buttons)
        if (b.id == id && bar.visible) return {(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2};
    return {-1, -1};
  }
};

TEST_F(PerspectModesWindowTest, TheMouseLassoesTrackersAndTheMiddleButtonOrbits) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved");
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.OnCommand(IDM_PERSP_FRAMEALL);
  view.OnCommand(IDM_PERSP_SELECT);
  drive::Settle();
  // A lasso round the trackers left of their mean.
  double meanX = 0;
  int shown = 0;
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker)
    if (const std::optional<Vector> p = scene().GetTkSolvedWorld(tracker, view.Frame()))
      if (const std::optional<MvPoint> at = view.ToWindow(*p)) meanX += at->x, ++shown;
  ASSERT_GT(shown, 2);
  const int split = int(meanX / shown);
  DrawPath(window, {{5, 5}, {split, 8}, {split, 395}, {8, 390}, {5, 5}}, "perspect_lasso_trackers_drawing");
  EXPECT_EQ(UndoName(), "Lasso Selection");
  EXPECT_GT(scene().SelectedTrackers().size(), 0u);
  EXPECT_LT(scene().SelectedTrackers().size(), size_t(scene().Count(TRACKER)));
  drive::Settle();
  drive::Screenshot(window, "perspect_lasso_trackers");
  scene().Undo();
  EXPECT_EQ(scene().SelectedTrackers().size(), 0u);

  // The middle button orbits with Command (Alt here), whatever the mode, and changes nothing in the scene.
  const Transform before = view.viewTransform;
  const std::string step = UndoName();
  view.navigationButton = 4;
  drive::Drag(window, {320, 200}, {420, 240}, drive::Button::Middle);
  EXPECT_FALSE(view.viewTransform == before);
  EXPECT_EQ(UndoName(), step);
  // The cursor, hidden while the view turned, comes back where the drag began.
  drive::Settle();
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor) && ScreenToClient(window, &cursor));
  EXPECT_EQ(cursor.x, 320);
  EXPECT_EQ(cursor.y, 200);
  drive::Screenshot(window, "perspect_orbited");
}

TEST_F(PerspectModesWindowTest, TheMouseMakesABoxAndLassoesAndMovesTheVerticesOfAPlane) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;

  // A box: the base dragged on the floor, then a height.
  view.OnCommand(40176);
  drive::Drag(window, {260, 300}, {380, 330});
  drive::MouseMove(window, {380, 250});
  drive::MouseMove(window, {380, 230});
  drive::Click(window, {380, 230});
  EXPECT_EQ(UndoName(), "Created mesh object");
  ASSERT_EQ(scene().Count(MESH), 1);
  EXPECT_EQ(scene().GetS(MESH, 0, MESH_NAME), "Box01");
  EXPECT_GT(scene().Get<Vector>(MESH, 0, MESH_SCALE).z, 0);
  drive::Settle();
  drive::Screenshot(window, "perspect_created_box");

  // A plane of many vertices, standing behind the box and facing the view, becomes the edit mesh; a lasso over its
  // right half selects the vertices seen there. The handles of the selection stay out of the way.
  view.display.handles = ManipulatorMode::None;
  const Vector middle{0, 20, 35};
  scene().Begin();
  const int plane = NewShapeMesh(scene(), MeshKind::Plane);
  SetMeshScale(scene(), plane, {50, 50, 50});
  SetMeshTransform(scene(), plane, 0, Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, middle));
  scene().Put(1, MESH, plane, MESH_SHOW);
  scene().Put(plane, SCENE, SCENE_MEDIT);
  scene().Accept("Plane");
  view.OnCommand(IDM_PERSP_LASSOMESH);
  drive::Settle();
  const POINT c = At(*view.ToWindow(middle));
  DrawPath(window, {{c.x, c.y - 150}, {c.x + 180, c.y - 150}, {c.x + 180, c.y + 150}, {c.x, c.y + 150}},
           "perspect_lasso_vertices_drawing");
  EXPECT_EQ(UndoName(), "Lasso Mesh Selection");
  // The lasso's release puts the cursor back where the press was, as the modes' drags do.
  const auto cursorAt = [window] {
    drive::Settle();
    POINT cursor{};
    EXPECT_TRUE(GetCursorPos(&cursor) && ScreenToClient(window, &cursor));
    return cursor;
  };
  const POINT lassoEnd = cursorAt();
  // (The press lay above the screen's top, which stops the cursor.)
  EXPECT_EQ(lassoEnd.x, c.x);
  EXPECT_LT(lassoEnd.y, c.y);
  const std::span<const int> selected = SelectedVertices(scene(), plane);
  ASSERT_GT(selected.size(), 0u);
  for (const int vertex : selected) EXPECT_GE(GetVertexWorld(scene(), plane, vertex, 0).x, -1) << vertex;
  drive::Settle();
  drive::Screenshot(window, "perspect_lasso_vertices");

  // Move Vertices drags the selection in the floor's plane; one undo puts it back.
  const int vertex = selected.front();
  const Vector was = GetVertexWorld(scene(), plane, vertex, 0);
  view.OnCommand(IDM_PERSP_EDITMESH);
  const POINT grab = At(*view.ToWindow(was));
  drive::Drag(window, {grab.x + 200, grab.y}, {grab.x + 260, grab.y});
  EXPECT_EQ(UndoName(), "Move/Select Vertex");
  const POINT moveEnd = cursorAt();
  EXPECT_EQ(moveEnd.x, grab.x + 200);
  EXPECT_EQ(moveEnd.y, grab.y);
  const Vector now = GetVertexWorld(scene(), plane, vertex, 0);
  EXPECT_GT(now.x, was.x);
  EXPECT_NEAR(now.z, was.z, 1e-9);
  drive::Settle();
  drive::Screenshot(window, "perspect_moved_vertices");
  scene().Undo();
  EXPECT_EQ(GetVertexWorld(scene(), plane, vertex, 0), was);
}

}  // namespace

namespace {

TEST_F(PerspectModesWindowTest, TheBrushPaintsGeoHWeightsOnTheSeenVerticesOfTheMesh) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.handles = ManipulatorMode::None;
  // A plane of many vertices facing the view, hosted by a GeoH object that owns none of them yet.
  const Vector middle{0, 20, 30};
  scene().Begin();
  const int plane = NewShapeMesh(scene(), MeshKind::Plane);
  SetMeshScale(scene(), plane, {60, 60, 60});
  SetMeshTransform(scene(), plane, 0, Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, middle));
  scene().Put(1, MESH, plane, MESH_SHOW);
  const int object = scene().NewGeoHObject(0, 0, -1, plane, true);
  scene().SetMeshObject(plane, object);
  scene().Accept("GeoH");
  view.OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  ASSERT_TRUE(view.InMode("GeoH Paint"));
  const POINT c = At(*view.ToWindow(middle));
  DrawPath(window, {{c.x - 120, c.y}, {c.x - 40, c.y}}, "perspect_geoh_painting");
  EXPECT_EQ(UndoName(), "Paint Surface verts to GeoHTrack object");
  const std::span<const int> owned = scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES);
  ASSERT_GT(owned.size(), 0u);
  // Every painted vertex lies under the stroke's path, within the brush's reach, and the nearest get it all.
  const double reach = 40;
  float most = 0;
  for (size_t i = 0; i < owned.size(); ++i) {
    const MvPoint at = *view.ToWindow(GetVertexWorld(scene(), plane, owned[i], 0));
    EXPECT_LT(at.x, c.x - 40 + reach + 1) << owned[i];
    EXPECT_GT(at.x, c.x - 120 - reach - 1) << owned[i];
    EXPECT_LT(std::abs(at.y - c.y), reach + 1) << owned[i];
    most = std::max(most, scene().List<float>(OBJECT, object, OBJ_GEO_WEIGHTS)[i]);
  }
  EXPECT_FLOAT_EQ(most, 1);
  drive::MouseMove(window, {c.x + 100, c.y});
  drive::Settle();
  drive::Screenshot(window, "perspect_geoh_painted");
  scene().Undo();
  EXPECT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_VERTICES), 0);

  // A child joint shows as a bone from the object's pivot to the child's, each with its axes.
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, object, plane, false);
  scene().Put(Transform::Translation({20, 0, 10}), OBJECT, child, OBJ_GEO_PIVOT);
  scene().Accept("Child");
  view.SetMode({"Navigate", 0});
  drive::Settle();
  drive::Screenshot(window, "perspect_geoh_bones");

  // With the GeoH panel open the painted weights show in any mode, the selected object's layer alone when isolated.
  view.OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  DrawPath(window, {{c.x - 120, c.y}, {c.x - 40, c.y}});
  view.SetMode({"Navigate", 0});
  OpenPanel(PANEL_GEOH);
  Redraw(window);
  drive::Screenshot(window, "perspect_geoh_weights_composite");
  view.display.isolateLayer = view.display.isolateRgb = true;
  Redraw(window);
  drive::Screenshot(window, "perspect_geoh_weights_isolated");
  scene().primaryPanel = PANEL_SUMMARY;
}

}  // namespace

namespace {

TEST_F(PerspectModesWindowTest, TheMousePinsACardLocksTrackersToACardAndSmudgesIt) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.handles = ManipulatorMode::None;
  view.display.solid = true;

  // Trackers on a wall, selected, then a card dragged over them.
  scene().Begin();
  for (int i = 0; i < 9; ++i) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, {-12.0 + 3 * i, 20, (i % 3) * 8.0 - 8}, TKSOLVE_STATIC);
    scene().SetTkSelected(tracker, true);
  }
  scene().Accept("Wall");
  view.OnCommand(IDM_PERSP_ADDPLANE);
  drive::Settle();
  const POINT from = At(*view.ToWindow({-16, 20, -12})), to = At(*view.ToWindow({16, 20, 12}));
  drive::Drag(window, from, to);
  EXPECT_EQ(UndoName(), "Select Card");
  ASSERT_EQ(scene().Count(MESH), 1);
  for (int v = 0; v < scene().Count(MESH, 0, MESH_VTX); ++v)
    EXPECT_NEAR(GetVertexWorld(scene(), 0, v, 0).y, 20, 1e-3) << v;
  drive::Settle();
  drive::Screenshot(window, "perspect_added_card");

  // With the selection locked, a click is the mode's: it clears the tracker selection and makes no card.
  UiState(scene()).should_lock = 1;
  drive::Click(window, {600, 370});
  UiState(scene()).should_lock = 0;
  EXPECT_EQ(UndoName(), "Clear Selection");
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  EXPECT_EQ(scene().Count(MESH), 1);
  drive::Settle();
  drive::Screenshot(window, "perspect_card_click_clears");
  scene().Undo();

  // Smudge drags the card's middle towards the cursor.
  view.OnCommand(IDM_PERSP_SMUDGEMD);
  const POINT middle = At(*view.ToWindow({0, 20, 0}));
  DrawPath(window, {middle, {middle.x + 40, middle.y + 30}}, "perspect_smudging");
  EXPECT_EQ(UndoName(), "Smudge mesh");
  drive::Settle();
  drive::Screenshot(window, "perspect_smudged");
  scene().Undo();

  // Locked to the camera, a pin on the card drags it under the cursor.
  scene().Begin();
  const Transform eye = scene().GetObjTransformValue(0, 0);
  SetMeshTransform(scene(), 0, 0, Transform::FromRows(eye.row[0], eye.row[1], eye.row[2], eye.t - eye.row[2] * 60));
  scene().Accept("Card ahead");
  view.LockView(0);
  view.OnCommand(IDM_PERSP_PINATAMD);
  Redraw(window);
  const Transform card = GetScaledMeshTransform(scene(), 0, 0);
  const POINT grab = At(*view.ToWindow(TransformPoint({0.3, 0.3, 0}, card)));
  DrawPath(window, {grab, {grab.x + 50, grab.y + 20}}, "perspect_pinning");
  EXPECT_EQ(UndoName(), "Pin Mesh");
  const Vector pinned =
      TransformPoint(scene().Get<Vector>(MESH, 0, MESH_PIN_POINTS, 0), GetScaledMeshTransform(scene(), 0, 0));
  EXPECT_NEAR(Length(*view.ToWindow(pinned) - MvPoint{double(grab.x + 50), double(grab.y + 20)}), 0, 1.0);
  Redraw(window);
  drive::Screenshot(window, "perspect_pinned");
}

}  // namespace

namespace {

// Held and dragged, the Orbit button orbits the view and leaves the view's navigation as it was; clicked, it makes
// orbiting the left button's navigation.
TEST_F(PerspectModesWindowTest, ADragOnTheOrbitButtonOrbitsAndLeavesTheNavigationAsItWas) {
  const HWND window = OpenView(900, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  const POINT orbit = NavigationButton(window, IDM_PERSP_ORBITBUT);
  ASSERT_GE(orbit.x, 0);
  view.navigationButton = 0;
  const Transform before = view.viewTransform;
  drive::MouseDown(window, orbit);
  for (int step = 1; step <= 4; ++step) drive::MouseMove(window, {orbit.x + 15 * step, orbit.y});
  drive::MouseUp(window, {orbit.x + 60, orbit.y});
  Redraw(window);
  EXPECT_FALSE(view.viewTransform == before) << "the view orbited";
  EXPECT_EQ(view.navigationButton, 0);
  drive::Click(window, orbit);
  Redraw(window);
  EXPECT_EQ(view.navigationButton, 4);
}

// The middle button clicks a button of the perspective view's bars too: the view gets its command with 2 in the
// high word, and the view's own middle-button navigation is left alone.
TEST_F(PerspectModesWindowTest, AMiddleClickOnAToolbarButtonSendsItsCommandWithTwo) {
  const HWND window = OpenView(900, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  const POINT orbit = NavigationButton(window, IDM_PERSP_ORBITBUT);
  ASSERT_GE(orbit.x, 0);
  static std::vector<WPARAM> commands;
  static WNDPROC original = nullptr;
  commands.clear();
  original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWLP_WNDPROC));
  const auto recording = [](HWND to, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return CallWindowProc(original, to, message, wParam, lParam);
  };
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+recording));
  view.navigationButton = 0;
  const Transform before = view.viewTransform;
  drive::Click(window, orbit, drive::Button::Middle);
  Redraw(window);
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  EXPECT_EQ(commands, std::vector<WPARAM>{MAKEWPARAM(IDM_PERSP_ORBITBUT, kToolbarMiddleClick)});
  EXPECT_EQ(view.navigationButton, 4);
  EXPECT_TRUE(view.viewTransform == before);
}

// In each toolbar only the first button of a command gets its drag; a second one in the same bar stays a plain button.
TEST_F(PerspectModesWindowTest, OnlyTheFirstButtonOfACommandInEachBarDrags) {
  const HWND window = OpenView(900, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& set = view.toolbars->set;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  ASSERT_GE(set.bars.size(), 2u);
  for (MovableToolbar& bar : set.bars) bar.AddButton(IDM_PERSP_ORBITBUT, "", "Orbit", "", "Orbit");
  set.bars.front().AddButton(IDM_PERSP_ORBITBUT, "", "Orbit", "", "Orbit");
  AttachModeButtons(view);
  for (const MovableToolbar& bar : set.bars) {
    std::vector<bool> drags;
    for (const MovableButton& button : bar.buttons)
      if (button.id == IDM_PERSP_ORBITBUT) drags.push_back(button.dragMode != nullptr);
    ASSERT_GE(drags.size(), 1u) << bar.name;
    EXPECT_TRUE(drags.front()) << bar.name;
    for (size_t k = 1; k < drags.size(); ++k) EXPECT_FALSE(drags[k]) << bar.name << " " << k;
  }
}

// Dragged from its toolbar button, the 2-D zoom goes about the middle of the view, wherever the button is: 100 pixels
// downwards halve it and the 2-D offset stays at the centre.
TEST_F(PerspectModesWindowTest, ADragOnTheZoomButtonZoomsAboutTheMiddleOfTheView) {
  const HWND window = OpenView(900, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  const POINT zoom = NavigationButton(window, IDM_PERSP_ZOOMBUT);
  ASSERT_GE(zoom.x, 0);
  ASSERT_TRUE(std::abs(zoom.x - 450) > 50 || std::abs(zoom.y - 200) > 50) << "the button lies off the middle";
  drive::MouseDown(window, zoom);
  for (int step = 1; step <= 4; ++step) drive::MouseMove(window, {zoom.x, zoom.y + 25 * step});
  drive::MouseUp(window, {zoom.x, zoom.y + 100});
  Redraw(window);
  EXPECT_NEAR(view.zoom2D, 0.5, 1e-9);
  EXPECT_NEAR(view.offset2D.x, 0, 1e-12);
  EXPECT_NEAR(view.offset2D.y, 0, 1e-12);
  EXPECT_FALSE(view.toolbarDrag);
}

TEST_F(PerspectModesWindowTest, DragsOnTheBrushButtonsSetTheirValuesAndShowThemInTheButtonTexts) {
  const HWND window = OpenView(900, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& set = view.toolbars->set;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  AttachParameterButtons(view);
  for (MovableToolbar& bar : set.bars)
    if (bar.name == "GeoH Brush" || bar.name == "Mesh Brush" || bar.name == "Alpha Paint" || bar.name == "Pins")
      bar.visible = true;
  set.Resize({900, 400});
  Redraw(window);
  const auto button = [&](int id) -> POINT {
    for (const MovableToolbar& bar : set.bars)
      for (const MovableButton& b : bar.buttons)
        if (b.id == id && bar.visible) return {(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2};
    ADD_FAILURE() << id;
    return {0, 0};
  };
  const auto text = [&](int id) {
    for (const MovableToolbar& bar : set.bars)
      for (const MovableButton& b : bar.buttons)
        if (b.id == id) return b.name;
    return std::string();
  };
  EXPECT_EQ(text(IDM_PERSP_JEOBRUSHSIZEMD), "Brush: 40 px");
  EXPECT_EQ(text(IDM_PERSP_PINFOVMD), "FOV changes or not");
  // Without a mesh selected the pin buttons do nothing, the drawing switch too.
  ASSERT_EQ(MakeSelectionThing(scene()), nullptr);
  const bool asLines = view.display.pinsAsLines;
  drive::Click(window, button(IDM_PERSP_PINDRAWASLINES));
  EXPECT_EQ(view.display.pinsAsLines, asLines);
  // A switch's button says how it stands.
  drive::Click(window, button(IDM_PERSP_SOFTSMUDGE));
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_SOFTSMUDGE), "Softly: Yes");
  drive::Click(window, button(IDM_PERSP_SOFTSMUDGE));
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_SOFTSMUDGE), "Softly: No");
  const std::string steps = UndoName();

  // 40 pixels right is half a pixel's worth each, a quarter of a brush pixel: 5 pixels larger.
  const POINT size = button(IDM_PERSP_JEOBRUSHSIZEMD);
  drive::MouseDown(window, size);
  for (int step = 1; step <= 4; ++step) drive::MouseMove(window, {size.x + 10 * step, size.y});
  Redraw(window);
  drive::Screenshot(window, "perspect_brush_size_drag");
  drive::MouseUp(window, {size.x + 40, size.y});
  EXPECT_DOUBLE_EQ(Brush().radius, 45);
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_JEOBRUSHSIZEMD), "Brush: 45 px");
  // Up is more too; a right press during the drag puts the value back.
  const POINT strength = button(IDM_PERSP_JEOBRUSHSTRENGTHMD);
  const double strong = Brush().strength;
  drive::MouseDown(window, strength);
  drive::MouseMove(window, {strength.x, strength.y - 40});
  EXPECT_DOUBLE_EQ(Brush().strength, std::min(100.0, strong + 5));
  drive::MouseDown(window, {strength.x, strength.y - 40}, drive::Button::Right);
  drive::MouseUp(window, {strength.x, strength.y - 40}, drive::Button::Right);
  drive::MouseUp(window, {strength.x, strength.y - 40});
  EXPECT_DOUBLE_EQ(Brush().strength, strong);
  // The alpha brush: 100 pixels left makes it 0.01 texture units smaller.
  const POINT alpha = button(IDM_PERSP_SIZEBUT);
  const double alphaSize = Alpha().size;
  drive::Drag(window, alpha, {alpha.x - 100, alpha.y});
  EXPECT_NEAR(Alpha().size, std::max(0.0001, alphaSize - 0.01), 1e-12);
  Redraw(window);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Size: %.3lf", Alpha().size * 1000);
  EXPECT_EQ(text(IDM_PERSP_SIZEBUT), expected);
  // Brush drags are settings of the program, not steps of the scene.
  EXPECT_EQ(UndoName(), steps);

  // While the last stroke is edited, a drag sets that stroke's density as one undo step.
  scene().Begin();
  const int painted = NewShapeMesh(scene(), MeshKind::Plane);
  const ThingPtr paintedThing = MakeThing(scene(), THING_MESH, painted);
  SelectThing(scene(), paintedThing.get());
  StrokeHeader stroke;
  stroke.density = -0.5f;
  scene().Append(stroke, MESH, painted, MESH_STROKEHDR);
  scene().Accept("Stroke");
  Alpha().editLastStroke = true;
  const double brushDensity = Alpha().density;
  const POINT density = button(IDM_PERSP_DENSITYBUT);
  drive::Drag(window, density, {density.x + 200, density.y});
  EXPECT_EQ(UndoName(), "Brush density");
  EXPECT_NEAR(scene().Get<StrokeHeader>(MESH, painted, MESH_STROKEHDR, 0).density, -0.3, 1e-6);
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_DENSITYBUT), "Density: -0.300*");
  scene().Undo();
  EXPECT_NEAR(scene().Get<StrokeHeader>(MESH, painted, MESH_STROKEHDR, 0).density, -0.5, 1e-6);
  Alpha().editLastStroke = false;
  Alpha().density = brushDensity;

  // With a mesh selected the pin buttons say what the fit may change, and a press toggles it as one step.
  scene().Begin();
  const int mesh = NewShapeMesh(scene(), MeshKind::Plane);
  const ThingPtr thing = MakeThing(scene(), THING_MESH, mesh);
  SelectThing(scene(), thing.get());
  scene().Accept("Plane");
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINSCLXMD), "Width is fixed");
  drive::Click(window, button(IDM_PERSP_PINSCLXMD));
  EXPECT_EQ(UndoName(), "Toggle pin scale width");
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINSCLXMD), "Width changes");
  drive::Screenshot(window, "perspect_pin_buttons");
  drive::Click(window, button(IDM_PERSP_PINDRAWASLINES));
  EXPECT_EQ(view.display.pinsAsLines, !asLines);
  drive::Click(window, button(IDM_PERSP_PINDRAWASLINES));
  scene().Undo();
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINSCLXMD), "Width is fixed");

  // With the field of view free, the button shows the pin camera's: at the pins' frame for a zooming lens, else at
  // the shot's start.
  const int shot = 0, camera = scene().GetShotCamera(shot);
  ASSERT_GE(camera, 0);
  scene().Begin();
  SetPinShot(scene(), mesh, shot);
  scene().Put(scene().Get<int>(MESH, mesh, MESH_PIN_FLAGS) | kPinFov, MESH, mesh, MESH_PIN_FLAGS);
  scene().Put(5, MESH, mesh, MESH_PIN_FRAME);
  const int start = scene().Get<int>(SHOT, shot, SHOT_START);
  for (int f = 0; f <= start + 10; ++f) {
    scene().SetObjSolvedFOV(camera, f, (30 + f) * M_PI / 180, KEY_VALID);
    scene().SetObjSeedFOV(camera, f, (30 + f) * M_PI / 180, KEY_VALID);
  }
  scene().Put(LENSMODE_FIXED, OBJECT, camera, OBJ_LENSMODE);
  scene().Accept("Pinned with free FOV");
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINFOVMD), StringPrintf("FOV chgs: %.2lf", 30.0 + start));
  scene().Begin();
  scene().Put(LENSMODE_ZOOMING, OBJECT, camera, OBJ_LENSMODE);
  scene().Accept("Zooming");
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINFOVMD), "FOV chgs: 35.00");
  // The solved field of view even while seed paths are shown and edited; the seed's once nothing is solved.
  scene().Begin();
  for (int f = 0; f <= start + 10; ++f) scene().SetObjSeedFOV(camera, f, (60 + f) * M_PI / 180, KEY_VALID);
  scene().Accept("Seed FOV");
  UiState(scene()).SeedPathEditing = true;
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINFOVMD), "FOV chgs: 35.00");
  UiState(scene()).SeedPathEditing = false;
  scene().Begin();
  scene().Clear(OBJECT, camera, OBJ_FOVHIST);
  scene().Accept("Unsolved");
  Redraw(window);
  EXPECT_EQ(text(IDM_PERSP_PINFOVMD), "FOV chgs: 65.00");
}

}  // namespace

namespace {

TEST_F(PerspectModesWindowTest, TheLinkingMenuLinksTheSelectedVerticesToTheSelectedTracker) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  scene().Begin();
  const int plane = NewShapeMesh(scene(), MeshKind::Plane);
  SetMeshScale(scene(), plane, {50, 50, 50});
  scene().Put(1, MESH, plane, MESH_SHOW);
  scene().Put(plane, SCENE, SCENE_MEDIT);
  scene().PutList(std::vector<int>{0, 1}, MESH, plane, MESH_SELVTX);
  const int tracker = scene().NewTracker(scene().ActiveObject());
  const ThingPtr thing = MakeThing(scene(), THING_TRACKER, tracker);
  SelectThing(scene(), thing.get());
  scene().Accept("Edit mesh");
  drive::Settle();
  bool chosen = false;
  drive::WhenModal([&] {
    drive::Screenshot(nullptr, "perspect_linking_menu");
    chosen = drive::ChooseMenuItem(nullptr, {"Linking", "Add links to selected"});
  });
  drive::Click(window, {320, 380}, drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(chosen);
  EXPECT_EQ(UndoName(), "Add Links between selected vertex/tracker");
  const int shot = scene().GetTkShot(tracker);
  EXPECT_EQ(TrkVLink(scene(), plane, 0, shot), tracker);
  EXPECT_EQ(TrkVLink(scene(), plane, 1, shot), tracker);
  EXPECT_EQ(TrkVLink(scene(), plane, 2, shot), -1);
}

}  // namespace

namespace {

// With Alt held the window's procedure hands the drag to Maya-style navigation before any mode: the left button
// orbits, the right pressed with it dollies, and at the last release the cursor stands where the last button change
// was.
TEST_F(PerspectModesWindowTest, AnAltDragNavigatesMayaStyleAndPutsTheCursorBack) {
  const ScopedPref maya(Pref::mayaNav, 1);
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved");
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.OnCommand(IDM_PERSP_FRAMEALL);
  view.SetMode({"Lasso Trackers", 0});
  drive::Settle();
  const Transform before = view.viewTransform;
  const POINT from{320, 200};
  drive::MouseDown(window, from, drive::Button::Left, drive::kAlt);
  EXPECT_EQ(view.drag, PerspectDrag::MayaOrbit);
  EXPECT_FALSE(view.tools.Holding());
  for (int step = 1; step <= 4; ++step) drive::MouseMove(window, {from.x + 15 * step, from.y}, drive::kAlt);
  const Transform orbited = view.viewTransform;
  EXPECT_NE(orbited.row[2], before.row[2]);
  const POINT change{from.x + 60, from.y};
  // Left and right disagree: the one just pressed decides.
  drive::MouseDown(window, change, drive::Button::Right, drive::kAlt);
  EXPECT_EQ(view.drag, PerspectDrag::MayaDolly);
  drive::MouseUp(window, change, drive::Button::Left, drive::kAlt);
  EXPECT_EQ(view.drag, PerspectDrag::MayaDolly);
  drive::MouseMove(window, {change.x, change.y + 40}, drive::kAlt);
  EXPECT_EQ(view.viewTransform.row[2], orbited.row[2]);
  EXPECT_NE(view.viewTransform.t, orbited.t);
  drive::MouseUp(window, {change.x, change.y + 40}, drive::Button::Right, drive::kAlt);
  drive::Settle();
  EXPECT_EQ(view.drag, PerspectDrag::None);
  EXPECT_TRUE(view.InMode("Lasso Trackers"));
  POINT cursor{};
  GetCursorPos(&cursor);
  POINT expected = change;
  ClientToScreen(window, &expected);
  EXPECT_EQ(cursor.x, expected.x);
  EXPECT_EQ(cursor.y, expected.y);
  // Escape in the middle of one takes it back.
  const Transform kept = view.viewTransform;
  drive::MouseDown(window, from, drive::Button::Middle, drive::kAlt);
  EXPECT_EQ(view.drag, PerspectDrag::MayaPan);
  drive::MouseMove(window, {from.x + 40, from.y + 20}, drive::kAlt);
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_EQ(view.drag, PerspectDrag::None);
  EXPECT_EQ(view.viewTransform.t, kept.t);
  drive::MouseUp(window, from, drive::Button::Middle);
}

}  // namespace

namespace {

// The creation's release that completes the object puts the hidden cursor back at the press of its last stage; a
// stage that leaves more to do shows it where the mouse was let go.
TEST_F(PerspectModesWindowTest, AFinishedCreationPutsTheCursorBackAtItsLastPress) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  const auto cursorAt = [window] {
    drive::Settle();
    POINT cursor{};
    EXPECT_TRUE(GetCursorPos(&cursor) && ScreenToClient(window, &cursor));
    return cursor;
  };
  // A plane is made by one drag.
  view.OnCommand(IDM_VPT_CREA_PLN);
  drive::Drag(window, {260, 300}, {380, 330});
  EXPECT_EQ(UndoName(), "Created mesh object");
  ASSERT_EQ(scene().Count(MESH), 1);
  const POINT planeEnd = cursorAt();
  EXPECT_EQ(planeEnd.x, 260);
  EXPECT_EQ(planeEnd.y, 300);
  scene().Undo();
  ASSERT_EQ(scene().Count(MESH), 0);

  // A box: the base's release leaves the cursor there; the height, dragged from (380, 250), ends back at that press.
  view.OnCommand(IDM_VPT_CREA_BOX);
  drive::Drag(window, {260, 300}, {380, 330});
  const POINT baseEnd = cursorAt();
  EXPECT_EQ(baseEnd.x, 380);
  EXPECT_EQ(baseEnd.y, 330);
  drive::MouseMove(window, {380, 290});
  drive::MouseMove(window, {380, 250});
  drive::MouseDown(window, {380, 250});
  drive::MouseMove(window, {380, 240});
  drive::MouseMove(window, {380, 230});
  drive::MouseUp(window, {380, 230});
  EXPECT_EQ(UndoName(), "Created mesh object");
  ASSERT_EQ(scene().Count(MESH), 1);
  const POINT boxEnd = cursorAt();
  EXPECT_EQ(boxEnd.x, 380);
  EXPECT_EQ(boxEnd.y, 250);
  drive::Screenshot(window, "perspect_created_box_cursor_back");
}

// While an alpha stroke is painted over a mesh, the place flag stands up from the surface under the pointer: the
// head's colour (0xffd040) at its foot, the tail's (0xff8030) at its top. It goes with the stroke's end.
TEST_F(PerspectModesWindowTest, PaintingAlphaShowsThePlaceFlagUnderThePointer) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.handles = ManipulatorMode::None;
  // A floor plane, 60 units across, selected.
  scene().Begin();
  const int plane = NewShapeMesh(scene(), MeshKind::Plane);
  SetMeshScale(scene(), plane, {60, 60, 60});
  scene().Put(1, MESH, plane, MESH_SHOW);
  SelectThing(scene(), MakeThing(scene(), THING_MESH, plane).get());
  scene().Accept("Plane");
  drive::Settle();
  const std::optional<MvPoint> middle = view.ToWindow({3.3, 2.7, 0});
  ASSERT_TRUE(middle);
  const POINT c = At(*middle);
  ASSERT_GT(c.y, 120);
  const auto colourNear = [](COLORREF got, int rgb) {
    return std::abs(GetRValue(got) - (rgb >> 16)) + std::abs(GetGValue(got) - ((rgb >> 8) & 0xff)) +
               std::abs(GetBValue(got) - (rgb & 0xff)) <
           40;
  };
  // The column of pixels just above the point, from 2 to 100 pixels up.
  const auto column = [&] {
    std::vector<POINT> points;
    for (int up = 2; up <= 100; ++up)
      for (const int dx : {-1, 0, 1}) points.push_back({c.x + dx, c.y - up});
    return drive::PixelsAt(window, points);
  };
  const auto shows = [&](const std::vector<COLORREF>& pixels, int rgb) {
    return std::ranges::any_of(pixels, [&](COLORREF p) { return colourNear(p, rgb); });
  };
  EXPECT_FALSE(shows(column(), 0xff8030));
  view.OnCommand(IDM_PERSP_PAINTMD);
  drive::MouseDown(window, {c.x - 30, c.y});
  for (int step = 1; step <= 3; ++step) drive::MouseMove(window, {c.x - 30 + 10 * step, c.y});
  drive::Settle();
  ASSERT_TRUE(view.placementMarker.active);
  const std::vector<COLORREF> held = column();
  drive::Screenshot(window, "perspect_paint_alpha_place_flag");
  EXPECT_TRUE(shows(held, 0xffd040));
  EXPECT_TRUE(shows(held, 0xff8030));
  drive::MouseUp(window, c);
  drive::Settle();
  EXPECT_EQ(UndoName(), "Alpha paint stroke");
  EXPECT_FALSE(shows(column(), 0xff8030));
}

}  // namespace
