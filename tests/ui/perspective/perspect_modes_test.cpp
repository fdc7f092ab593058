// The perspective view's mouse modes, driven through the view's tools as the window hands them the mouse.

#include "ui/perspective/perspect_modes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/messages.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/scene/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/window/commands.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

class PerspectModesTest : public AppTest {
 protected:
  std::unique_ptr<Perspect> MakeView(int width = 400, int height = 300) {
    auto view = std::make_unique<Perspect>(nullptr, scene(), kPerspectPaneA);
    view->clientWidth = width, view->clientHeight = height;
    view->SetupView(view->Frame());
    return view;
  }

  static void Press(Perspect& view, MvPoint at, unsigned keys = 0, ToolButton button = ToolButton::Left) {
    view.tools.Press(view, {button, at, keys | (button == ToolButton::Middle ? MK_MBUTTON : MK_LBUTTON)});
  }
  static void MoveTo(Perspect& view, MvPoint at, unsigned keys = 0) {
    view.tools.Move(view, {ToolButton::Left, at, keys});
  }
  static void Release(Perspect& view, MvPoint at, unsigned keys = 0, ToolButton button = ToolButton::Left) {
    view.tools.Release(view, {button, at, keys});
  }
  /// A press, moves in steps along a path of corners, and the release at the last.
  static void Stroke(Perspect& view, std::initializer_list<MvPoint> corners, unsigned keys = 0,
                     ToolButton button = ToolButton::Left) {
    const std::vector<MvPoint> points(corners);
    Press(view, points.front(), keys, button);
    for (size_t i = 1; i < points.size(); ++i)
      for (int step = 1; step <= 4; ++step)
        MoveTo(view, points[i - 1] + (points[i] - points[i - 1]) * (step / 4.0), keys);
    Release(view, points.back(), keys, button);
  }

  /// A square facing the free view's eye (which looks along +Y from y = -W), and a card in front of it that hides its
  /// left half. Answers the square.
  int SquareBehindCard(const Perspect& view) {
    const double w = view.worldSize;
    const int mesh = AddMesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}},
                             {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}}, false);
    const int card = AddMesh({{-30, -w / 2, -30}, {0, -w / 2, -30}, {0, -w / 2, 30}, {-30, -w / 2, 30}},
                             {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
    scene().Begin();
    scene().Put(int(MeshKind::Plane), MESH, card, MESH_TYPENO);
    scene().Accept("Card");
    return mesh;
  }

  /// A plane of 13 x 13 vertices, 60 units across, standing at the origin and facing the free view's eye; open.
  int FacingPlane() {
    const int plane = NewShapeMesh(scene(), MeshKind::Plane);
    SetMeshScale(scene(), plane, {60, 60, 60});
    SetMeshTransform(scene(), plane, 0, Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}));
    scene().Put(1, MESH, plane, MESH_SHOW);
    return plane;
  }

  /// The facing plane, as the selection.
  int SelectedFacingPlane() {
    scene().Begin();
    const int plane = FacingPlane();
    const ThingPtr thing = MakeThing(scene(), THING_MESH, plane);
    SelectThing(scene(), thing.get());
    scene().Accept("Plane");
    return plane;
  }

  /// The facing plane, hosted by a GeoH object (selected) that owns none of it yet. Answers the object.
  int GeoHOnFacingPlane(int& plane) {
    scene().Begin();
    plane = FacingPlane();
    const int object = scene().NewGeoHObject(0, 0, -1, plane, true);
    scene().SetMeshObject(plane, object);
    scene().Accept("GeoH");
    return object;
  }

  std::string UndoName() {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  /// A mesh of given vertices and triangles, shown, in the scene as one step.
  int AddMesh(std::vector<Vector> vertices, std::vector<Face> faces, bool backFaces = true) {
    scene().Begin();
    const int mesh = NewMesh(scene());
    MeshGeometry geometry;
    geometry.vertices = std::move(vertices);
    geometry.faces = std::move(faces);
    SetMeshGeometry(scene(), mesh, geometry);
    scene().Put(1, MESH, mesh, MESH_SHOW);
    scene().Put(int(backFaces), MESH, mesh, MESH_BACKF);
    scene().Accept("Mesh");
    return mesh;
  }
};

TEST_F(PerspectModesTest, EachModeCommandSelectsItsMode) {
  const auto view = MakeView();
  const struct {
    int command;
    const char* mode;
  } cases[] = {{IDM_PERSP_FOV, "Field of view"},
               {IDM_PERSP_SELECT, "Lasso Trackers"},
               {IDM_PERSP_SELECTMSH, "Lasso Meshes"},
               {IDM_PERSP_PLACE, "Place on mesh"},
               {IDM_PERSP_PLACELINK, "Place Links on mesh"},
               {IDM_PERSP_LASSOMESH, "Lasso Vertices"},
               {IDM_PERSP_EDITMESH, "Move Vertices"},
               {IDM_PERSP_GRIDMODE, "Move Grid"},
               {IDM_PERSP_ADDVERT, "Add vertices"},
               {IDM_PERSP_SCRUB, "Scrub Timebar"},
               {IDM_PERSP_ZOOM2D, "Zoom 2D"},
               {IDM_PERSP_NAVIG, "Navigate"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(view->OnCommand(c.command)) << c.mode;
    EXPECT_TRUE(view->InMode(c.mode)) << c.mode;
    EXPECT_TRUE(IsPerspectMode(view->activeMode)) << c.mode;
  }
  EXPECT_FALSE(IsPerspectMode({"No such mode", 0}));
}

TEST_F(PerspectModesTest, ALassoContainsWhatItWindsAround) {
  Lasso lasso;
  lasso.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(lasso.Contains({5, 5}));
  EXPECT_FALSE(lasso.Contains({15, 5}));
  // A figure eight: both lobes are inside, though they wind opposite ways.
  lasso.points = {{0, 0}, {20, 10}, {20, 0}, {0, 10}};
  EXPECT_TRUE(lasso.Contains({2, 5}));
  EXPECT_TRUE(lasso.Contains({18, 5}));
  EXPECT_FALSE(lasso.Contains({10, 9}));
  // A region encircled twice the same way is inside.
  lasso.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(lasso.Contains({5, 5}));
  // Too few points enclose nothing.
  lasso.points = {{0, 0}, {10, 10}};
  EXPECT_FALSE(lasso.Contains({5, 5}));
  // A rectangular lasso is a rectangle from the first point to the latest.
  Lasso box;
  box.rectangular = true;
  box.Add({10, 20});
  box.Add({30, 50});
  ASSERT_EQ(box.points.size(), 4u);
  EXPECT_TRUE(box.Contains({20, 40}));
  box.Add({60, 70});
  ASSERT_EQ(box.points.size(), 4u);
  EXPECT_TRUE(box.Contains({55, 65}));
}

TEST_F(PerspectModesTest, LookingAroundTurnsByTheFieldOfViewPerPixel) {
  const auto view = MakeView(900, 500);
  view->fieldOfView = 90 * kDegree;
  view->navigationButton = kNavInvertLook;
  view->SetupView(0);
  const Vector before = view->viewTransform.row[2];
  Stroke(*view, {{400, 200}, {410, 200}}, 0, ToolButton::Middle);
  const double turned = std::acos(std::clamp(Dot(before, view->viewTransform.row[2]), -1.0, 1.0));
  EXPECT_NEAR(turned / kDegree, 1, 1e-6);
  // The camera stays where it was.
  EXPECT_NEAR(Length(view->viewTransform.t - view->Eye().worldFromEye.t), 0, 1e-12);
}

TEST_F(PerspectModesTest, OrbitingStopsAtTheTopAndARightPressPutsEverythingBack) {
  const auto view = MakeView();
  view->navigationButton = kNavInvertOrbit;
  view->SetupView(0);
  const Transform start = view->viewTransform;
  // A long drag down turns the eye over the top: its elevation stops at 90 degrees.
  Stroke(*view, {{200, 150}, {200, 2150}}, 0, ToolButton::Middle);
  const Vector back = view->viewTransform.row[2];
  EXPECT_NEAR(std::atan2(back.z, std::hypot(back.x, back.y)) / kDegree, 90, 1e-6);
  // The orbit keeps the distance to its pivot, straight ahead at the orbit distance.
  Press(*view, {200, 150}, 0, ToolButton::Middle);
  MoveTo(*view, {260, 120});
  EXPECT_FALSE(view->viewTransform == start);
  view->tools.Press(*view, {ToolButton::Right, {260, 120}, MK_RBUTTON});
  Release(*view, {260, 120}, 0, ToolButton::Middle);
  EXPECT_NEAR(Length(view->viewTransform.row[2] - back), 0, 1e-12);
}

TEST_F(PerspectModesTest, PanningMovesTheSceneWithTheCursorAndA2DPanMovesOnlyTheImage) {
  const auto view = MakeView();
  view->SetupView(0);
  // A point at the pivot's depth follows the cursor when the pan is not slowed by the world-size limit.
  const Vector pivot = FindNavPivot(*view);
  const MvPoint before = *view->ToWindow(pivot);
  Stroke(*view, {{200, 150}, {230, 170}}, 0, ToolButton::Middle);
  const MvPoint after = *view->ToWindow(pivot);
  EXPECT_GT(after.x - before.x, 0);
  EXPECT_GT(after.y - before.y, 0);
  EXPECT_GT(NavPixelScale(*view, false, pivot), 0);

  const Transform placed = view->viewTransform;
  view->navigationButton = kNavForce2D;
  const MvPoint p0 = *view->ToWindow({0, 0, 0});
  Stroke(*view, {{200, 150}, {240, 130}}, 0, ToolButton::Middle);
  EXPECT_EQ(view->viewTransform, placed);
  const MvPoint p1 = *view->ToWindow({0, 0, 0});
  EXPECT_NEAR(p1.x - p0.x, 40, 1e-6);
  EXPECT_NEAR(p1.y - p0.y, -20, 1e-6);
}

TEST_F(PerspectModesTest, NavigatingALockedViewFreesItOrMovesItsRenderCameraInOneStep) {
  const auto view = MakeView();
  view->LockTo(0);
  ASSERT_TRUE(view->IsLocked());
  Stroke(*view, {{200, 150}, {220, 150}}, 0, ToolButton::Middle);
  EXPECT_FALSE(view->IsLocked());

  scene().Begin();
  scene().PutS("/tmp/empty_shot_1920x1080.png", SHOT, scene().GetObjShot(0), SHOT_NAME);
  scene().Accept("Render camera");
  ASSERT_TRUE(scene().IsRenderCamera(0));
  view->LockTo(0);
  const Transform before = scene().GetObjTransformValue(0, 0);
  Stroke(*view, {{200, 150}, {240, 150}}, 0, ToolButton::Middle);
  EXPECT_TRUE(view->IsLocked());
  EXPECT_GT(Length(scene().GetObjTransformValue(0, 0).t - before.t), 0);
  EXPECT_EQ(UndoName(), "Move render camera");
  scene().Undo();
  EXPECT_EQ(scene().GetObjTransformValue(0, 0), before);
}

TEST_F(PerspectModesTest, LassoTrackersSelectsWhatItEnclosesInOneStepAndControlTakesAway) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved");
  const auto view = MakeView(640, 400);
  view->LockTo(0);
  view->OnCommand(IDM_PERSP_SELECT);
  const int frame = view->Frame();
  // The left half of the view.
  Stroke(*view, {{1, 1}, {320, 1}, {320, 399}, {1, 399}});
  EXPECT_EQ(UndoName(), "Lasso Selection");
  int inside = 0;
  for (const int tracker : scene().ObjTrackers(0)) {
    const std::optional<Vector> p = scene().GetTkSolvedWorld(tracker, frame);
    if (!p) continue;
    const std::optional<MvPoint> at = view->ToWindow(*p);
    const bool left = at && at->x > 1 && at->x < 320 && at->y > 1 && at->y < 399;
    inside += left;
    EXPECT_EQ(scene().IsTkSelected(tracker), left) << tracker;
  }
  EXPECT_GT(inside, 0);
  const size_t selected = scene().SelectedTrackers().size();
  // Control takes them away again, as a step of its own.
  Stroke(*view, {{1, 1}, {320, 1}, {320, 399}, {1, 399}}, MK_CONTROL);
  EXPECT_EQ(scene().SelectedTrackers().size(), 0u);
  scene().Undo();
  EXPECT_EQ(scene().SelectedTrackers().size(), selected);

  // In the delete mode the lassoed trackers go, as one step.
  const int before = scene().Count(TRACKER);
  scene().delete_trk_mode = 1;
  Stroke(*view, {{1, 1}, {320, 1}, {320, 399}, {1, 399}});
  scene().delete_trk_mode = 0;
  EXPECT_EQ(UndoName(), "Delete lassoed trackers");
  EXPECT_EQ(scene().Count(TRACKER), before - inside);
  scene().Undo();
  EXPECT_EQ(scene().Count(TRACKER), before);
}

TEST_F(PerspectModesTest, LassoVerticesSelectsOnlyWhatIsSeenAndAClickSelectsOneVertex) {
  const auto view = MakeView();
  const int mesh = SquareBehindCard(*view);
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  view->OnCommand(IDM_PERSP_LASSOMESH);
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Mesh Selection");
  const std::span<const int> selected = SelectedVertices(scene(), mesh);
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), (std::vector<int>{1, 2}));

  // A click on a seen vertex selects it alone.
  const MvPoint corner = *view->ToWindow(GetVertexWorld(scene(), mesh, 2, 0));
  Stroke(*view, {corner, corner});
  EXPECT_EQ(UndoName(), "Mesh vertex select");
  const std::span<const int> one = SelectedVertices(scene(), mesh);
  EXPECT_EQ(std::vector<int>(one.begin(), one.end()), (std::vector<int>{2}));
}

TEST_F(PerspectModesTest, MoveVerticesDragsTheSelectedVerticesInTheGridPlaneAndAddVerticesClosesTriangles) {
  const auto view = MakeView();
  const int mesh = AddMesh({{-10, 0, 0}, {10, 0, 0}, {0, 0, 10}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  view->OnCommand(IDM_PERSP_EDITMESH);
  const MvPoint top = *view->ToWindow({0, 0, 10});
  Stroke(*view, {top, top + MvPoint{40, 0}});
  EXPECT_EQ(UndoName(), "Move/Select Vertex");
  const Vector moved = GetVertexWorld(scene(), mesh, 2, 0);
  // 40 pixels of 0.0002 world sizes each, along the floor grid's x.
  EXPECT_NEAR(moved.x, 40 * 0.0002 * view->worldSize, 1e-9);
  EXPECT_NEAR(moved.y, 0, 1e-9);
  EXPECT_NEAR(moved.z, 10, 1e-9);
  EXPECT_EQ(GetVertexWorld(scene(), mesh, 0, 0), Vector(-10, 0, 0));
  scene().Undo();
  EXPECT_EQ(GetVertexWorld(scene(), mesh, 2, 0), Vector(0, 0, 10));

  // Three presses below the horizon add three floor vertices; with Control each closes a triangle with the two
  // vertices before it, turned to face the eye.
  view->OnCommand(IDM_PERSP_ADDVERT);
  const int before = scene().Count(MESH, mesh, MESH_VTX), faces = scene().Count(MESH, mesh, MESH_FACE);
  for (const MvPoint at : {MvPoint{150, 250}, MvPoint{250, 250}, MvPoint{200, 200}}) {
    Stroke(*view, {at, at}, MK_CONTROL);
    EXPECT_EQ(UndoName(), "Add Mesh Vertices");
    const Vector added = GetVertexWorld(scene(), mesh, scene().Count(MESH, mesh, MESH_VTX) - 1, 0);
    EXPECT_NEAR(added.z, 0, 1e-9);
    EXPECT_NEAR(Length(*view->ToWindow(added) - at), 0, 1e-6);
  }
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_VTX), before + 3);
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_FACE), faces + 3);
  const Face face = scene().Get<Face>(MESH, mesh, MESH_FACE, faces + 2);
  const Vector a = GetVertexWorld(scene(), mesh, face.v[0], 0), b = GetVertexWorld(scene(), mesh, face.v[1], 0),
               c = GetVertexWorld(scene(), mesh, face.v[2], 0);
  EXPECT_GT(Dot(view->Eye().worldFromEye.t - (a + b + c) / 3, Cross(b - a, c - a)), 0);
}

TEST_F(PerspectModesTest, ABoxIsABaseDraggedOnTheGridThenAHeightAsOneStep) {
  const auto view = MakeView();
  ASSERT_TRUE(view->OnCommand(40176));  // Box
  const int meshes = scene().Count(MESH);
  Stroke(*view, {{150, 250}, {250, 260}});
  // The base is down; the height follows the mouse until the next release.
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  view->tools.Move(*view, {ToolButton::Left, {250, 200}, 0});
  Press(*view, {250, 200});
  Release(*view, {250, 200});
  EXPECT_EQ(UndoName(), "Created mesh object");
  const int box = meshes;
  EXPECT_EQ(scene().GetS(MESH, box, MESH_NAME), "Box01");
  const Vector scale = scene().Get<Vector>(MESH, box, MESH_SCALE);
  const Vector a = *view->GridPointAt({150, 250}), b = *view->GridPointAt({250, 260});
  EXPECT_NEAR(scale.x, std::abs(b.x - a.x), 1e-9);
  EXPECT_NEAR(scale.y, std::abs(b.y - a.y), 1e-9);
  EXPECT_GT(scale.z, 0);
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH), meshes);

  // A plane is complete at its first release; Escape during a box's height takes the box back.
  ASSERT_TRUE(view->OnCommand(40178));
  Stroke(*view, {{150, 250}, {250, 260}});
  EXPECT_EQ(UndoName(), "Created mesh object");
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  ASSERT_TRUE(view->OnCommand(40176));
  Stroke(*view, {{150, 250}, {250, 260}});
  EXPECT_TRUE(view->tools.Key(*view, VK_ESCAPE));
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
}

TEST_F(PerspectModesTest, PlacingATrackerOnAMeshGivesItALockedSeedOnTheSurface) {
  const auto view = MakeView();
  const int mesh = AddMesh({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  view->display.solid = true;
  scene().Begin();
  const int tracker = scene().NewTracker(scene().ActiveObject());
  const ThingPtr thing = MakeThing(scene(), THING_TRACKER, tracker);
  SelectThing(scene(), thing.get());
  scene().Accept("Tracker");
  view->OnCommand(IDM_PERSP_PLACE);
  const MvPoint at = *view->ToWindow({5, 0, 3});
  Stroke(*view, {at + MvPoint{-10, 0}, at});
  EXPECT_EQ(UndoName(), "Place on mesh");
  EXPECT_NEAR(Length(scene().GetTkSeedWorld(tracker, 0) - Vector(5, 0, 3)), 0, 1e-6);
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & 7, 7);
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_ISSEED), 1);
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_SHOWN), 1);
  (void)mesh;
}

TEST_F(PerspectModesTest, FieldOfViewDragsAreClampedAndACancelPutsThemBack) {
  const auto view = MakeView();
  view->OnCommand(IDM_PERSP_FOV);
  const double fov = view->fieldOfView;
  Stroke(*view, {{200, 150}, {200, 160}});
  EXPECT_NEAR(view->fieldOfView - fov, 1 * kDegree, 1e-12);
  Stroke(*view, {{200, 150}, {200, 5000}});
  EXPECT_NEAR(view->fieldOfView, 130 * kDegree, 1e-12);
  const double wide = view->fieldOfView;
  Press(*view, {200, 150});
  MoveTo(*view, {200, 50});
  view->tools.Cancel(*view);
  EXPECT_EQ(view->fieldOfView, wide);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, APinDraggedOnACardMovesTheCardUnderTheCursorAndControlDeletesIt) {
  const auto view = MakeView(640, 360);
  view->LockTo(0);
  view->display.solid = true;
  view->SetupView(0);
  // A card straight ahead of the camera, facing it.
  const Transform camera = scene().GetObjTransformValue(0, 0);
  const Vector ahead = camera.t - camera.row[2] * 20;
  const Vector r = camera.row[0] * 3, u = camera.row[1] * 2;
  const int card = AddMesh({ahead - r - u, ahead + r - u, ahead + r + u, ahead - r + u},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  view->OnCommand(IDM_PERSP_PINATAMD);
  ASSERT_TRUE(view->InMode("Create/edit pins"));
  const MvPoint corner = *view->ToWindow(ahead + r * 0.8 + u * 0.8);
  const MvPoint to = corner + MvPoint{30, 20};
  Stroke(*view, {corner, to});
  EXPECT_EQ(UndoName(), "Pin Mesh");
  ASSERT_EQ(scene().CountOrZero(MESH, card, MESH_PIN_POINTS), 1);
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FRAME), 0);
  // The pinned point now lies under the cursor, and the card was not rolled.
  const Vector pinned =
      TransformPoint(scene().Get<Vector>(MESH, card, MESH_PIN_POINTS, 0), GetScaledMeshTransform(scene(), card, 0));
  EXPECT_NEAR(Length(*view->ToWindow(pinned) - to), 0, 0.5);
  EXPECT_NEAR(Length(GetMeshTransform(scene(), card, 0).row[0] - Vector(1, 0, 0)), 0, 1e-9);

  // Control on the pin's target deletes it.
  Stroke(*view, {to, to}, MK_CONTROL);
  EXPECT_EQ(UndoName(), "Delete pin");
  EXPECT_EQ(scene().CountOrZero(MESH, card, MESH_PIN_POINTS), 0);

  // The pin commands change what the fit may do, each as a step.
  EXPECT_TRUE(view->OnCommand(IDM_PERSP_PINFOVMD));
  EXPECT_EQ(UndoName(), "Toggle pin FOV");
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FLAGS) & kPinFov, kPinFov);
  for (const int mode : {kPinObject, kPinScene, 0}) {
    view->OnCommand(IDM_PERSP_PINCAMMD);
    EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FLAGS) & (kPinObject | kPinScene), mode);
  }
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ACardDraggedOverSelectedTrackersOnAWallLiesInTheirPlane) {
  const auto view = MakeView(640, 400);
  // Trackers on a wall 20 units ahead of the free view's eye, facing it, and one well off the wall.
  scene().Begin();
  for (int i = 0; i < 12; ++i) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, {-12.0 + 2.2 * i, 20, (i % 4) * 6.0 - 9}, TKSOLVE_STATIC);
    scene().SetTkSelected(tracker, true);
  }
  const int stray = scene().NewTracker(0);
  scene().SetTkSolved(stray, {0, 5, 0}, TKSOLVE_STATIC);
  scene().SetTkSelected(stray, true);
  scene().Accept("Wall");
  view->OnCommand(IDM_PERSP_ADDPLANE);
  ASSERT_TRUE(view->InMode("Add Card"));
  const int meshes = scene().Count(MESH);
  const MvPoint from = *view->ToWindow({-14, 20, -11}), to = *view->ToWindow({14, 20, 11});
  Stroke(*view, {from, to});
  EXPECT_EQ(UndoName(), "Select Card");
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int card = meshes;
  EXPECT_EQ(scene().GetS(MESH, card, MESH_NAME), "Card01");
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_TYPENO), int(MeshKind::Plane));
  // The card's corners lie on the wall.
  for (int vertex = 0; vertex < scene().Count(MESH, card, MESH_VTX); ++vertex)
    EXPECT_NEAR(GetVertexWorld(scene(), card, vertex, 0).y, 20, 1e-3) << vertex;
  const Vector scale = scene().Get<Vector>(MESH, card, MESH_SCALE);
  EXPECT_NEAR(scale.x * scale.y, 28.0 * 22.0, 1e-6);
  // The trackers on the wall are tied to it; the stray one is not.
  EXPECT_GT(scene().CountOrZero(MESH, card, MESH_TRILINK), 0);
  for (int link = 0; link < scene().CountOrZero(MESH, card, MESH_TRILINK); ++link)
    EXPECT_NE(scene().Get<TripleLink>(MESH, card, MESH_TRILINK, link).tracker, stray);
  scene().Undo();
  EXPECT_EQ(UndoName(), "Add Card");
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH), meshes);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheLightsaberCutsTheFacesInsideItsLassoAndTheirLoneVertices) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  scene().Put(plane, SCENE, SCENE_MEDIT);
  scene().Accept("Plane");
  const int faces = scene().Count(MESH, plane, MESH_FACE), vertices = scene().Count(MESH, plane, MESH_VTX);
  view->OnCommand(IDM_PERSP_SABERDELETE);
  ASSERT_TRUE(view->InMode("Lightsaber deletion"));
  const MvPoint c = *view->ToWindow({0, 0, 0});
  Stroke(*view, {c + MvPoint{-20, -20}, c + MvPoint{20, -20}, c + MvPoint{20, 20}, c + MvPoint{-20, 20}});
  EXPECT_EQ(UndoName(), "Lightsaber deletion");
  EXPECT_LT(scene().Count(MESH, plane, MESH_FACE), faces);
  EXPECT_LT(scene().Count(MESH, plane, MESH_VTX), vertices);
  // No face is left with a corner inside the lasso.
  Lasso lasso;
  lasso.points = {c + MvPoint{-20, -20}, c + MvPoint{20, -20}, c + MvPoint{20, 20}, c + MvPoint{-20, 20}};
  for (const Face& face : scene().List<Face>(MESH, plane, MESH_FACE))
    for (const int v : face.v) EXPECT_FALSE(lasso.Contains(*view->ToWindow(GetVertexWorld(scene(), plane, v, 0))));
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH, plane, MESH_FACE), faces);
  EXPECT_EQ(scene().Count(MESH, plane, MESH_VTX), vertices);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, SmudgeDragsTheBrushedVerticesWithTheCursorAndRelaxSmoothsABump) {
  const auto view = MakeView();
  // The selected mesh's handles stay out of the brush's way.
  view->display.handles = HandleSet::None;
  const int plane = SelectedFacingPlane();
  // The vertex at the plane's centre, and one well beyond the brush.
  int centre = -1, far = -1;
  for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v) {
    const Vector p = GetVertexWorld(scene(), plane, v, 0);
    if (Length(p) < 1e-9) centre = v;
    if (std::abs(p.x - 30) < 1e-9 && std::abs(p.z - 30) < 1e-9) far = v;
  }
  ASSERT_GE(centre, 0);
  ASSERT_GE(far, 0);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const Vector farBefore = GetVertexWorld(scene(), plane, far, 0);

  view->OnCommand(IDM_PERSP_SMUDGEMD);
  Stroke(*view, {c, c + MvPoint{30, 0}});
  EXPECT_EQ(UndoName(), "Smudge mesh");
  const MvPoint moved = *view->ToWindow(GetVertexWorld(scene(), plane, centre, 0));
  EXPECT_NEAR(moved.x - c.x, 30, 0.5);
  EXPECT_NEAR(moved.y - c.y, 0, 0.5);
  EXPECT_EQ(GetVertexWorld(scene(), plane, far, 0), farBefore);
  scene().Undo();
  EXPECT_NEAR(Length(GetVertexWorld(scene(), plane, centre, 0)), 0, 1e-9);

  // A bump at the centre, then a relax stroke over it: it sinks towards its neighbours and never past them.
  scene().Begin();
  SetVertexWorld(scene(), plane, centre, {0, -5, 0}, 0);
  scene().Accept("Bump");
  view->OnCommand(IDM_PERSP_RELAXMD);
  Press(*view, c);
  for (int step = 0; step < 20; ++step) MoveTo(*view, c + MvPoint{step % 2 ? 4.0 : -4.0, 0});
  Release(*view, c);
  EXPECT_EQ(UndoName(), "Relax Mesh");
  const double bump = GetVertexWorld(scene(), plane, centre, 0).y;
  EXPECT_GT(bump, -5);
  EXPECT_LE(bump, 1e-9);
  EXPECT_EQ(GetVertexWorld(scene(), plane, far, 0), farBefore);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ClickingSolvedTrackersAssemblesATrackerMeshOfTrianglesFacingTheEye) {
  const auto view = MakeView(640, 400);
  view->display.handles = HandleSet::None;
  const Vector corners[4] = {{-10, 20, -10}, {10, 20, -10}, {10, 20, 10}, {-10, 20, 12}};
  std::vector<int> trackers;
  scene().Begin();
  for (const Vector& p : corners) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, p, TKSOLVE_STATIC);
    trackers.push_back(tracker);
  }
  scene().Accept("Trackers");
  view->OnCommand(IDM_PERSP_ASSEMBLE);
  ASSERT_TRUE(view->InMode("Assemble mesh"));
  const int meshes = scene().Count(MESH);
  for (const Vector& p : corners) {
    const MvPoint at = *view->ToWindow(p);
    Stroke(*view, {at, at});
    EXPECT_EQ(UndoName(), "Assemble mesh");
  }
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int mesh = meshes;
  EXPECT_EQ(scene().GetMeshEdit(), mesh);
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_NAME), "TrkMesh01");
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_VTX), 4);
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_TRACKER_LINK), 4);
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_FACE), 2);
  for (const Face& face : scene().List<Face>(MESH, mesh, MESH_FACE)) {
    const Vector a = GetVertexWorld(scene(), mesh, face.v[0], 0), b = GetVertexWorld(scene(), mesh, face.v[1], 0),
                 c = GetVertexWorld(scene(), mesh, face.v[2], 0);
    EXPECT_GT(Dot(view->Eye().worldFromEye.t - a, Cross(b - a, c - a)), 0);
  }
  // The last click's vertex is selected; a click on it deselects it, and a click on empty space changes nothing.
  const MvPoint last = *view->ToWindow(corners[3]);
  Stroke(*view, {last, last});
  EXPECT_EQ(UndoName(), "Deselect vertex");
  Stroke(*view, {{5, 5}, {5, 5}});
  EXPECT_EQ(UndoName(), "Deselect vertex");
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, NewFlexArmsTheCreationModeAndEachPressPlacesAPointOnTheGrid) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  // The flex panel's New flex button sends the Flex creation command.
  ASSERT_TRUE(IsCommandRegistered(IDM_VPT_CREA_FLEX));
  DoMenuCommand(scene(), IDM_VPT_CREA_FLEX);
  EXPECT_EQ(scene().create_type, int(MeshKind::Flex));
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_VPT_CREA_FLEX));
  view->SetMode({"Create mesh object", 0});
  const int flexes = scene().Count(FLEX);
  const MvPoint points[3] = {{120, 250}, {200, 240}, {280, 260}};
  for (const MvPoint& at : points) {
    view->tools.Move(*view, {ToolButton::Left, at, 0});
    Stroke(*view, {at, at});
  }
  ASSERT_EQ(scene().Count(FLEX), flexes + 1);
  // Escape ends the flex; the point that was following the cursor is left out.
  EXPECT_TRUE(view->tools.Key(*view, VK_ESCAPE));
  EXPECT_EQ(UndoName(), "Created new flex");
  ASSERT_EQ(scene().CountOrZero(FLEX, flexes, FLEX_SEED), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(Length(scene().Get<Vector>(FLEX, flexes, FLEX_SEED, i) - *view->GridPointAt(points[i])), 0, 1e-9);
  // A flex of one point is taken back whole.
  Stroke(*view, {points[0], points[0]});
  EXPECT_TRUE(view->tools.Key(*view, VK_ESCAPE));
  EXPECT_EQ(scene().Count(FLEX), flexes + 1);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheGeoHSurfaceLassoTakesTheSeenVerticesAndTheThroughLassoAll) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  const int mesh = SquareBehindCard(*view);
  scene().Begin();
  const int object = scene().NewGeoHObject(0, 0, -1, mesh, true);
  scene().SetMeshObject(mesh, object);
  scene().Accept("GeoH");
  const auto owned = [&] {
    const std::span<const int> list = scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    return std::vector<int>(list.begin(), list.end());
  };
  view->OnCommand(IDM_PERSP_JEOSURFLASSOMD);
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Surface verts to GeoHTrack object");
  EXPECT_EQ(owned(), (std::vector<int>{1, 2}));
  view->OnCommand(IDM_PERSP_JEOTHRULASSOMD);
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Thru verts to GeoHTrack object");
  EXPECT_EQ(owned(), (std::vector<int>{0, 1, 2, 3}));
  // Control takes the lassoed ones out again.
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}}, MK_CONTROL);
  EXPECT_TRUE(owned().empty());
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheAirbrushRaisesGeoHWeightsGraduallyAndTheBlurSoftensTheirEdge) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const auto weights = [&] {
    const std::span<const float> w = scene().List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
    return std::vector<float>(w.begin(), w.end());
  };
  view->OnCommand(IDM_PERSP_JEOAIRBRUSHMD);
  Press(*view, c);
  for (int step = 0; step < 10; ++step) MoveTo(*view, c + MvPoint{step % 2 ? 1.0 : -1.0, 0});
  Release(*view, c);
  EXPECT_EQ(UndoName(), "Airbrush to GeoHTrack object");
  const std::vector<float> sprayed = weights();
  ASSERT_FALSE(sprayed.empty());
  // A short stroke at the default flow raises them only part of the way.
  for (const float w : sprayed) {
    EXPECT_GT(w, 0);
    EXPECT_LT(w, 1);
  }

  // Paint a patch, then blur across its edge: the weights there change, spreading out.
  scene().Undo();
  view->OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  const double reach = Brush().radius;
  Stroke(*view, {c + MvPoint{-reach - 60, 0}, c + MvPoint{-reach, 0}});
  const auto everyWeight = [&] {
    std::vector<float> all;
    for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v) all.push_back(GeoVertexWeight(scene(), object, v));
    return all;
  };
  const std::vector<float> painted = everyWeight();
  view->OnCommand(IDM_PERSP_JEOWEIBLURMD);
  Press(*view, c + MvPoint{-reach, 0});
  for (int step = 0; step < 10; ++step) MoveTo(*view, c + MvPoint{-reach + (step % 2 ? 2.0 : -2.0), 0});
  Release(*view, c + MvPoint{-reach, 0});
  EXPECT_EQ(UndoName(), "Airbrush to GeoHTrack object");
  const std::vector<float> blurred = everyWeight();
  int changed = 0;
  for (size_t v = 0; v < painted.size(); ++v) changed += std::abs(blurred[v] - painted[v]) > 1e-6f;
  EXPECT_GT(changed, 0);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, AStereoSecondIsMadeOnTheOtherEyeAtThePressAndLinkedToTheFirst) {
  const auto view = MakeView();
  scene().Begin();
  const int right = scene().NewCamera();
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, scene().GetObjShot(right), SHOT_STEREO);
  scene().SetActiveObject(0, true);
  const int first = scene().NewTracker(0);
  scene().SetTkSelected(first, true);
  scene().Accept("Stereo");
  ASSERT_EQ(scene().GetObjOpposite(0), right);
  view->OnCommand(IDM_PERSP_ADDSTER);
  // Not locked to the other eye: nothing happens.
  const int trackers = scene().Count(TRACKER);
  Stroke(*view, {{200, 150}, {200, 150}});
  EXPECT_EQ(scene().Count(TRACKER), trackers);

  view->LockTo(right);
  Stroke(*view, {{200, 150}, {200, 150}});
  EXPECT_EQ(UndoName(), "Add Stereo 2nd");
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  const int second = trackers;
  EXPECT_EQ(scene().GetTkObject(second), right);
  EXPECT_EQ(scene().GetTkOpposite(first), second);
  EXPECT_FALSE(scene().IsTkSelected(second));
  // The press sets its key at the frame, at the press's place in the image: the view's centre is the image's.
  ASSERT_GE(scene().FindTkKey(second, view->Frame()), 0);
  const MvPoint key = scene().GetTkKeyAt(second, view->Frame());
  EXPECT_NEAR(key.x, 0, 0.01);
  EXPECT_NEAR(key.y, 0, 0.01);
  scene().Undo();
  EXPECT_EQ(scene().Count(TRACKER), trackers);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, AlphaStrokesFollowTheMouseOverTheSelectedMeshInTextureCoordinates) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  const int plane = SelectedFacingPlane();
  ASSERT_GT(scene().CountOrZero(MESH, plane, MESH_TEXC), 0);
  // Off the plane's grid lines, where a ray would run along an edge between two faces.
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  const auto points = [&] { return scene().CountOrZero(MESH, plane, MESH_STROKEPOS); };

  view->OnCommand(IDM_PERSP_PAINTMD);
  Stroke(*view, {c, c + MvPoint{40, 0}, c + MvPoint{40, 30}});
  EXPECT_EQ(UndoName(), "Alpha paint stroke");
  ASSERT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 1);
  EXPECT_EQ(points(), 8);
  // The stroke runs across the texture as the mouse ran across the plane.
  const MvPoint first = scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, 0),
                bend = scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, 3);
  EXPECT_GT(Length(bend - first), 0);

  // A loop stays closed.
  view->OnCommand(IDM_PERSP_PAINTLOOP);
  Stroke(*view, {c, c + MvPoint{30, 0}, c + MvPoint{30, 30}});
  const StrokeHeader loop = scene().Get<StrokeHeader>(MESH, plane, MESH_STROKEHDR, 1);
  EXPECT_EQ(scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, loop.start),
            scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, loop.start + loop.count - 1));

  // Two pen clicks make one stroke of two points, each click a step; a pen command starts the next stroke.
  view->OnCommand(IDM_PERSP_PENMD);
  Stroke(*view, {c, c});
  Stroke(*view, {c + MvPoint{20, 10}, c + MvPoint{20, 10}});
  EXPECT_EQ(UndoName(), "Alpha pen stroke");
  ASSERT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 3);
  EXPECT_EQ(scene().Get<StrokeHeader>(MESH, plane, MESH_STROKEHDR, 2).count, 2);
  view->OnCommand(IDM_PERSP_PENMD);
  Stroke(*view, {c, c});
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 4);
  scene().Undo();
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 3);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, AShiftPressInGeoHCreateMakesAGeoHObjectWhosePivotTheDragPutsOnTheMesh) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  scene().Begin();
  const int plane = FacingPlane();
  scene().Accept("Plane");
  const int objects = scene().Count(OBJECT);
  view->OnCommand(IDM_PERSP_JEOCREATEMD);
  ASSERT_TRUE(view->InMode("GeoH Create"));
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  // Shift at the press makes the object; a drag without it puts the pivot on the surface under the cursor.
  Press(*view, c, MK_SHIFT);
  MoveTo(*view, c + MvPoint{10, -5});
  MoveTo(*view, c + MvPoint{20, -10});
  Release(*view, c + MvPoint{20, -10});
  EXPECT_EQ(UndoName(), "Create GeoHTrack object");
  ASSERT_EQ(scene().Count(OBJECT), objects + 1);
  const int object = objects;
  EXPECT_EQ(scene().Get<int>(OBJECT, object, OBJ_SOLVEMD), SOLVEMD_GEOH);
  EXPECT_EQ(scene().Get<int>(MESH, plane, MESH_PARENT), object);
  const Vector pivot = scene().Get<Transform>(OBJECT, object, OBJ_GEO_PIVOT).t;
  EXPECT_NEAR(pivot.y, 0, 1e-6);
  EXPECT_NEAR(Length(*view->ToWindow(pivot) - (c + MvPoint{20, -10})), 0, 1e-3);
  // The mesh stays where it was in the world, and the object, alone on it, owns all of it.
  EXPECT_NEAR(Length(GetVertexWorld(scene(), plane, 0, 0) - Vector(-30, 0, -30)), 0, 1e-6);
  EXPECT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_VERTICES), scene().Count(MESH, plane, MESH_VTX));
  scene().Undo();
  EXPECT_EQ(scene().Count(OBJECT), objects);
  EXPECT_EQ(scene().Get<int>(MESH, plane, MESH_PARENT), -1);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ClearGeoHPaintingAsksAndClearsTheObjectsVerticesAndItsDoNotTrackList) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  const int object = scene().NewGeoHObject(0, 0, -1, plane, true);
  scene().SetMeshObject(plane, object);
  std::vector<uint8_t> mask(scene().Count(MESH, plane, MESH_VTX), 0);
  mask[3] = mask[4] = 1;
  SetGeoVertices(scene(), object, plane, mask);
  scene().Append(5, OBJECT, object, OBJ_GEO_DONT_TRACK);
  scene().Accept("GeoH");
  ASSERT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_VERTICES), 2);
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return asked.size() == 1 ? std::string("No") : std::string("Yes");
  });
  EXPECT_TRUE(view->OnCommand(IDM_PERSP_JEOCLRPAINT));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Remove GeoH vertex painting from all the object's children too (YES), or just the object (NO)?");
  EXPECT_EQ(asked[1], "Remove do-not-track vertex list from the object?");
  EXPECT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_VERTICES), 0);
  EXPECT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_DONT_TRACK), 0);
  EXPECT_EQ(UndoName(), "Clear do-not-track vertices");
  scene().Undo();
  EXPECT_EQ(UndoName(), "Clear GeoH weight painting");
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, MayaStyleNavigationDolliesWithAltAndTheRightButton) {
  const ScopedPref maya(Pref::mayaNav, 1);
  const auto view = MakeView();
  const Transform before = view->viewTransform;
  drive::HoldKey(VK_MENU, true);
  Stroke(*view, {{200, 150}, {200, 190}}, 0, ToolButton::Right);
  drive::HoldKey(VK_MENU, false);
  // The eye moved back along its view without turning.
  const Transform after = view->viewTransform;
  EXPECT_EQ(after.row[2], before.row[2]);
  EXPECT_GT(Dot(after.t - before.t, before.row[2]), 0);
  EXPECT_NEAR(Length(Cross(after.t - before.t, FindNavPivot(*view) - before.t)), 0,
              1e-6 * view->worldSize * view->worldSize);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ShiftPaintsIntoANewGeoHChildWhosePivotIsThePaintedPatch) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  const int objects = scene().Count(OBJECT);
  view->OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  const MvPoint at = *view->ToWindow({15, 0, 15}) + MvPoint{0.3, 0.2};
  Stroke(*view, {at, at + MvPoint{4, 0}}, MK_SHIFT);
  EXPECT_EQ(UndoName(), "Paint Surface to NEW GeoHTrack object");
  ASSERT_EQ(scene().Count(OBJECT), objects + 1);
  const int child = objects;
  EXPECT_EQ(scene().GetGeoParent(child), root);
  EXPECT_GT(scene().CountOrZero(OBJECT, child, OBJ_GEO_VERTICES), 0);
  const Vector pivot = scene().Get<Transform>(OBJECT, child, OBJ_GEO_PIVOT).t;
  EXPECT_NEAR(pivot.y, 0, 1e-6);
  EXPECT_LT(Length(pivot - Vector(15, 0, 15)), 10);
  scene().Undo();
  EXPECT_EQ(scene().Count(OBJECT), objects);
}

}  // namespace

namespace {

TEST(PerspectParameters, ADragOnABrushButtonMovesItsValueByTheButtonsRateWithinItsRange) {
  struct Case {
    int command;
    double start, pixels, expected;
  };
  const Case cases[] = {
      // GeoH, smudge and relax brushes: the pixels are half the drag already.
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, 20, 45},       {IDM_PERSP_JEOBRUSHSIZEMD, 40, -1000, 1},
      {IDM_PERSP_JEOBRUSHSIZEMD, 990, 100, 1000},   {IDM_PERSP_JEOBRUSHSTRENGTHMD, 50, 40, 60},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, 90, 100, 100}, {IDM_PERSP_JEOBRUSHFLOWMD, 1, 100, 1.5},
      {IDM_PERSP_JEOBRUSHFLOWMD, 1, -1000, 0},      {IDM_PERSP_JEORANGEMD, 10, 200, 10 * std::exp(1.0)},
      {IDM_PERSP_JEORANGEMD, 1e-7, -1e4, 1e-8},     {IDM_PERSP_RELAXKERNELMD, 1, 100, 3},
      {IDM_PERSP_RELAXKERNELMD, 1, 119, 3},         {IDM_PERSP_RELAXKERNELMD, 40, 1000, 50},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(DraggedBrushValue(c.command, c.start, c.pixels), c.expected, 1e-12 * std::max(1.0, c.expected))
        << c.command << " from " << c.start << " by " << c.pixels;

  const Case alpha[] = {
      {IDM_PERSP_SIZEBUT, 0.02, 100, 0.03},    {IDM_PERSP_SIZEBUT, 0.02, -1000, 0.0001},
      {IDM_PERSP_SIZEBUT, 0.09, 1000, 0.1},    {IDM_PERSP_DENSITYBUT, -0.7, 200, -0.5},
      {IDM_PERSP_DENSITYBUT, 0.5, 1000, 1},    {IDM_PERSP_SHARPBUT, 0.75, -100, 0.65},
      {IDM_PERSP_SHARPBUT, 0.05, -1000, 0.01},
  };
  for (const Case& c : alpha)
    EXPECT_NEAR(DraggedAlphaValue(c.command, c.start, c.pixels), c.expected, 1e-12)
        << c.command << " from " << c.start << " by " << c.pixels;
}

TEST_F(PerspectModesTest, TheWheelSizesABrushAndRelaxGoesOnWhileTheMouseStandsStill) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  const int plane = SelectedFacingPlane();
  int centre = -1;
  for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v)
    if (Length(GetVertexWorld(scene(), plane, v, 0)) < 1e-9) centre = v;
  ASSERT_GE(centre, 0);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const double radius = Brush().radius;

  // Outside the brush modes the wheel zooms the view and leaves the brush alone.
  view->OnCommand(IDM_PERSP_NAVIG);
  const Transform before = view->viewTransform;
  view->Wheel(120, c, false);
  EXPECT_EQ(Brush().radius, radius);
  EXPECT_NE(view->viewTransform.t, before.t);

  // In a brush mode two notches up make it 1.21 times as large and take the view's zoom no further.
  view->OnCommand(IDM_PERSP_RELAXMD);
  const Transform still = view->viewTransform;
  view->Wheel(240, c, false);
  EXPECT_NEAR(Brush().radius, radius * 1.21, 1e-9 * radius);
  EXPECT_EQ(view->viewTransform.t, still.t);
  view->Wheel(-240, c, false);
  EXPECT_NEAR(Brush().radius, radius, 1e-9 * radius);

  // A bump under a relax brush held still sinks with each tick of the view's brush timer, as one undo step.
  scene().Begin();
  SetVertexWorld(scene(), plane, centre, {0, -5, 0}, 0);
  scene().Accept("Bump");
  Press(*view, c);
  const double pressed = GetVertexWorld(scene(), plane, centre, 0).y;
  for (int tick = 0; tick < 10; ++tick) {
    // The brush steps by the time that passed; let some pass between ticks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
    view->tools.Timer(*view, kBrushStepTimer);
  }
  // Another timer of the view leaves the stroke alone.
  view->tools.Timer(*view, kBrushOutlineTimer);
  const double relaxed = GetVertexWorld(scene(), plane, centre, 0).y;
  EXPECT_GT(relaxed, pressed);
  EXPECT_LE(relaxed, 1e-9);
  Release(*view, c);
  EXPECT_EQ(UndoName(), "Relax Mesh");
  scene().Undo();
  EXPECT_NEAR(GetVertexWorld(scene(), plane, centre, 0).y, -5, 1e-9);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, APickOnACameraFindsTheCameraAndNotAMesh) {
  const auto view = MakeView();
  // A mesh well away from the camera at the origin, so that only the camera's icon lies under the press.
  const int mesh = AddMesh({{100, 0, 100}, {110, 0, 100}, {110, 0, 110}}, {Face{kAllEdges, {0, 1, 2}}});
  ASSERT_GE(mesh, 0);
  // The free view starts at the camera; it steps back to see it.
  view->viewTransform.t = view->viewTransform.t - view->viewTransform.row[2] * -200.0;
  view->SetupView(view->Frame());
  const Vector place = scene().GetObjTransformValue(0, view->Frame()).t;
  const std::optional<MvPoint> at = view->ToWindow(place);
  ASSERT_TRUE(at) << scene().Count(OBJECT) << " " << place.x << "," << place.y << "," << place.z;
  const PickHit hit = view->Pick(*at);
  EXPECT_EQ(hit.kind, PickClass::Object);
  EXPECT_EQ(hit.item, 0);
}

}  // namespace

namespace {

TEST(PerspectGeoHDisplay, TheWeightSpectrumRunsFromBlueThroughGreenToRed) {
  struct Case {
    double weight;
    Color expected;
  };
  const Case cases[] = {{0, {0, 0, 0.8f, 1}},       {0.25, {0, 0.7f, 0.8f, 1}}, {0.5, {0, 0.7f, 0, 1}},
                        {0.75, {0.8f, 0.7f, 0, 1}}, {1, {1, 0, 0, 1}},          {1.5, {1, 0, 0, 1}}};
  for (const Case& c : cases) {
    const Color got = GeoHWeightSpectrum(c.weight);
    EXPECT_NEAR(got.r, c.expected.r, 1e-6) << c.weight;
    EXPECT_NEAR(got.g, c.expected.g, 1e-6) << c.weight;
    EXPECT_NEAR(got.b, c.expected.b, 1e-6) << c.weight;
  }
}

TEST_F(PerspectModesTest, GeoHVerticesTakeTheirOwnersColoursOrTheIsolatedObjectsWeights) {
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, object, plane, false);
  const int red = int(PackColor(255, 0, 0)), blue = int(PackColor(0, 0, 255));
  scene().Put(red, OBJECT, object, OBJ_COLOR);
  scene().Put(blue, OBJECT, child, OBJ_COLOR);
  for (const int each : {object, child}) scene().SetGeoConfirmMesh(each, plane);
  // The root owns vertices 0 and 1 wholly and 2 by half; the child owns 2 by half and 3 by a quarter.
  scene().PutList(std::vector<int>{0, 1, 2}, OBJECT, object, OBJ_GEO_VERTICES);
  scene().PutList(std::vector<float>{1, 1, 0.5f}, OBJECT, object, OBJ_GEO_WEIGHTS);
  scene().PutList(std::vector<int>{2, 3}, OBJECT, child, OBJ_GEO_VERTICES);
  scene().PutList(std::vector<float>{0.5f, 0.25f}, OBJECT, child, OBJ_GEO_WEIGHTS);
  scene().PutList(std::vector<int>{1}, OBJECT, object, OBJ_GEO_DONT_TRACK);
  scene().Accept("Weights");

  const std::vector<Color> blend = GeoHVertexColours(scene(), plane, object, -1, false, false);
  ASSERT_GT(blend.size(), 4u);
  EXPECT_FLOAT_EQ(blend[0].r, 1);
  EXPECT_FLOAT_EQ(blend[1].r, 0.35f);  // not tracked
  EXPECT_FLOAT_EQ(blend[2].r, 0.5f);
  EXPECT_FLOAT_EQ(blend[2].b, 0.5f);
  EXPECT_FLOAT_EQ(blend[3].b, 0.25f);
  EXPECT_FLOAT_EQ(blend[4].r + blend[4].g + blend[4].b, 0);

  // The child's layer alone: grey by weight, the others black; as a spectrum, blue where it owns nothing.
  const std::vector<Color> grey = GeoHVertexColours(scene(), plane, object, child, true, false);
  EXPECT_FLOAT_EQ(grey[0].r, 0);
  EXPECT_FLOAT_EQ(grey[2].g, 0.5f);
  EXPECT_FLOAT_EQ(grey[3].g, 0.25f);
  const std::vector<Color> spectrum = GeoHVertexColours(scene(), plane, object, child, true, true);
  EXPECT_FLOAT_EQ(spectrum[0].b, 0.5f);
  EXPECT_FLOAT_EQ(spectrum[2].g, 0.7f);
  EXPECT_FLOAT_EQ(spectrum[2].b, 0);

  // A weight list that doesn't match its vertex list (a damaged file) colours nothing and stops nothing.
  scene().Begin();
  scene().PutList(std::vector<float>{1}, OBJECT, child, OBJ_GEO_WEIGHTS);
  scene().Accept("Damaged");
  const std::vector<Color> damaged = GeoHVertexColours(scene(), plane, object, child, true, false);
  EXPECT_FLOAT_EQ(damaged[2].g, 0);
  EXPECT_FLOAT_EQ(GeoHVertexColours(scene(), plane, object, -1, false, false)[3].b, 0);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, SoftSmudgeReachesBeyondTheBrushAndLockedRelaxKeepsTheOpenEdge) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  const int plane = SelectedFacingPlane();
  const int n = scene().Count(MESH, plane, MESH_VTX);
  const auto world = [&](int v) { return GetVertexWorld(scene(), plane, v, 0); };
  // The centre, a vertex just beyond a small brush, and a corner of the plane's open edge.
  int centre = -1, near = -1, corner = -1;
  for (int v = 0; v < n; ++v) {
    const Vector p = world(v);
    if (Length(p) < 1e-9) centre = v;
    if (near < 0 && std::abs(p.z) < 1e-9 && p.x > 1 && p.x < 20) near = v;
    if (std::abs(p.x - 30) < 1e-9 && std::abs(p.z - 30) < 1e-9) corner = v;
  }
  ASSERT_GE(centre, 0);
  ASSERT_GE(near, 0);
  ASSERT_GE(corner, 0);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const double radius = Brush().radius;
  Brush().radius = 0.5 * Distance(*view->ToWindow(world(near)), c);
  const Vector nearBefore = world(near);

  view->OnCommand(IDM_PERSP_SMUDGEMD);
  Stroke(*view, {c, c + MvPoint{0, -20}});
  EXPECT_EQ(world(near), nearBefore);
  scene().Undo();
  view->OnCommand(IDM_PERSP_SOFTSMUDGE);
  ASSERT_TRUE(Brush().softly);
  const double range = Brush().softRange;
  Brush().softRange = 2 * Distance(nearBefore, world(centre));
  Stroke(*view, {c, c + MvPoint{0, -20}});
  EXPECT_EQ(UndoName(), "Smudge mesh");
  EXPECT_GT(Distance(world(near), nearBefore), 1e-6);
  scene().Undo();
  view->OnCommand(IDM_PERSP_SOFTSMUDGE);
  Brush().softRange = range;
  Brush().radius = radius;

  // A corner pushed out of the plane: relax pulls it back, unless the open edge is locked.
  scene().Begin();
  SetVertexWorld(scene(), plane, corner, {30, -8, 30}, 0);
  scene().Accept("Corner");
  const MvPoint at = *view->ToWindow(world(corner));
  const auto relax = [&] {
    view->OnCommand(IDM_PERSP_RELAXMD);
    Press(*view, at);
    for (int step = 0; step < 20; ++step) MoveTo(*view, at + MvPoint{step % 2 ? 3.0 : -3.0, 0});
    Release(*view, at);
    return world(corner).y;
  };
  view->OnCommand(IDM_PERSP_RELAXLOCKBOUND);
  ASSERT_TRUE(Brush().lockBoundary);
  EXPECT_NEAR(relax(), -8, 1e-9);
  scene().Undo();
  view->OnCommand(IDM_PERSP_RELAXLOCKBOUND);
  // Normals that point along the plane are made again from the faces round each relaxed vertex.
  scene().Begin();
  scene().PutList(std::vector<Vector>(n, Vector(1, 0, 0)), MESH, plane, MESH_NORMAL);
  scene().Accept("Normals");
  EXPECT_GT(relax(), -8);
  EXPECT_EQ(UndoName(), "Relax Mesh");
  const Vector normal = scene().Get<Vector>(MESH, plane, MESH_NORMAL, corner);
  EXPECT_NEAR(Length(normal), 1, 1e-9);
  EXPECT_LT(std::abs(normal.x), 0.99);
  EXPECT_EQ(scene().Get<Vector>(MESH, plane, MESH_NORMAL, centre), Vector(1, 0, 0));
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, LinkCommandsAddAndRemoveVertexLinksEachAsOneStep) {
  const auto view = MakeView();
  const int mesh = AddMesh({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  const int tracker = scene().NewTracker(scene().ActiveObject());
  const ThingPtr thing = MakeThing(scene(), THING_TRACKER, tracker);
  SelectThing(scene(), thing.get());
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().PutList(std::vector<int>{0, 1, 2}, MESH, mesh, MESH_SELVTX);
  scene().Accept("Edit mesh");
  const int shot = scene().GetTkShot(tracker);
  const auto links = [&] {
    int linked = 0;
    for (int v = 0; v < 4; ++v) linked += TrkVLink(scene(), mesh, v, shot) == tracker;
    return linked;
  };

  // Three selected vertices and one tracker: three links in one step.
  view->OnCommand(IDM_PERSP_ADDLINK);
  EXPECT_EQ(UndoName(), "Add Links between selected vertex/tracker");
  EXPECT_EQ(links(), 3);
  scene().Undo();
  EXPECT_EQ(links(), 0);
  view->OnCommand(IDM_PERSP_ADDLINK);

  // The selected vertices lose theirs; then every link of the mesh goes.
  scene().Begin();
  scene().PutList(std::vector<int>{0}, MESH, mesh, MESH_SELVTX);
  scene().Accept("One vertex");
  view->OnCommand(IDM_PERSP_REMSELLINK);
  EXPECT_EQ(UndoName(), "Delete links");
  EXPECT_EQ(links(), 2);
  view->OnCommand(IDM_PERSP_REMALLLINK);
  EXPECT_EQ(UndoName(), "Delete all links on mesh");
  EXPECT_EQ(links(), 0);
  scene().Undo();
  EXPECT_EQ(links(), 2);
}

}  // namespace

namespace {

TEST(PerspectPreview, MotionBlurSamplesSpreadOverTheOpenShutter) {
  // Half a frame's shutter opening a quarter frame early: from -0.25 to +0.25 frames.
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(0, 9, 180, -90), -0.25);
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(4, 9, 180, -90), 0);
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(8, 9, 180, -90), 0.25);
  // A full-frame shutter puts each sample in the middle of its share of the frame.
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(0, 4, 360, 0), 0.125);
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(3, 4, 360, 0), 0.875);
}

TEST_F(PerspectModesTest, AMotionBlurSampleSeesTheLockedCameraPartOfTheWayToItsNeighbouringFrame) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved");
  const auto view = MakeView();
  view->LockTo(0);
  const auto placementAt = [&](int frame, double subFrame) {
    view->subFrame = subFrame;
    view->SetupView(frame);
    return view->viewTransform;
  };
  const Transform at3 = placementAt(3, 0), at4 = placementAt(4, 0), at2 = placementAt(2, 0);
  ASSERT_GT(Distance(at3.t, at4.t), 1e-6);
  EXPECT_NEAR(Distance(placementAt(3, 0.5).t, (at3.t + at4.t) * 0.5), 0, 1e-9);
  EXPECT_NEAR(Distance(placementAt(3, -0.25).t, at3.t + (at2.t - at3.t) * 0.25), 0, 1e-9);
  // The whole way is the neighbour's placement, turn and all.
  const Transform whole = placementAt(3, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Distance(whole.row[i], at4.row[i]), 0, 1e-9) << i;
  // Before the shot's first frame there is no neighbour: the frame's own placement.
  const Transform first = placementAt(0, 0);
  EXPECT_NEAR(Distance(placementAt(0, -0.5).t, first.t), 0, 1e-12);
  view->subFrame = 0;
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, APickOnAGeoHBonePicksItsObject) {
  const auto view = MakeView();
  view->display.handles = HandleSet::None;
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, object, plane, false);
  for (const PathKind path : {PATH_SOLVED, PATH_SEED})
    scene().SetObjTransform(child, 0, XfKey{Transform::Translation({20, 0, 10})}, path);
  scene().Accept("Child");
  const std::vector<Vector> bones = GeoHBoneLines(*view, object, view->Frame());
  ASSERT_FALSE(bones.empty());
  Transform from, to;
  scene().GetObjDisplayTransform(object, 0, from);
  scene().GetObjDisplayTransform(child, 0, to);
  const double length = Distance(from.t, to.t);
  ASSERT_GT(length, 0);
  // A point on the bone's wire away from both ends, where the objects' own icons lie.
  std::optional<Vector> along;
  for (size_t i = 0; i + 1 < bones.size() && !along; i += 2) {
    const Vector middle = (bones[i] + bones[i + 1]) * 0.5;
    if (Distance(middle, from.t) > 0.3 * length && Distance(middle, to.t) > 0.3 * length) along = middle;
  }
  ASSERT_TRUE(along);
  const std::optional<MvPoint> at = view->ToWindow(*along);
  ASSERT_TRUE(at);
  const PickHit hit = view->Pick(*at);
  EXPECT_EQ(hit.kind, PickClass::Object);
  EXPECT_EQ(hit.item, object);
}

}  // namespace
