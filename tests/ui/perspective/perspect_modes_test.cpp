// The perspective view's mouse modes for navigating, selecting, creating and editing vertices, driven through the
// view's tools as the window hands them the mouse.

#include "core/prefs/ids/mesh_pref_ids.h"
#include "perspect_modes_fixture.h"

#include "core/base/parallel.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/mesh.h"
#include "ui/perspective/perspect_lasso_visibility.h"
#include "ui/perspective/perspect_pemv_buffer.h"

namespace {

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

// Every move adds its point, a repeat of the last one too; the rectangle takes the second and the fifth point as its
// far corner, and a lasso whose points lie on one line encloses nothing.
TEST_F(PerspectModesTest, EveryMoveAddsItsPointAndTheRectangleCountsRepeats) {
  using Points = std::vector<MvPoint>;
  struct Case {
    bool rectangular;
    Points moves, polygon;
    bool flat;
  };
  const Case cases[] = {
      // A still press: three moves on its pixel are three points, on no line but a point.
      {false, {{5, 5}, {5, 5}, {5, 5}}, {{5, 5}, {5, 5}, {5, 5}}, true},
      {false, {{5, 5}, {5, 5}, {9, 5}}, {{5, 5}, {5, 5}, {9, 5}}, true},
      {false, {{5, 5}, {5, 5}, {9, 5}, {9, 8}}, {{5, 5}, {5, 5}, {9, 5}, {9, 8}}, false},
      {false, {{0, 0}, {2, 1}, {4, 2}, {-6, -3}}, {{0, 0}, {2, 1}, {4, 2}, {-6, -3}}, true},
      // The repeat is the second point: the rectangle has no size yet, and the next point is the fifth, its far corner.
      {true, {{10, 20}, {10, 20}}, {{10, 20}, {10, 20}, {10, 20}, {10, 20}}, true},
      {true, {{10, 20}, {10, 20}, {30, 50}}, {{10, 20}, {10, 50}, {30, 50}, {30, 20}}, false},
      {true, {{10, 20}, {10, 20}, {30, 50}, {40, 60}}, {{10, 20}, {10, 60}, {40, 60}, {40, 20}}, false},
      {true, {{10, 20}, {30, 50}, {30, 50}}, {{10, 20}, {10, 50}, {30, 50}, {30, 20}}, false},
      {true, {{10, 20}, {30, 50}, {30, 50}, {10, 70}}, {{10, 20}, {10, 70}, {10, 70}, {10, 20}}, true},
  };
  for (const Case& c : cases) {
    Lasso lasso;
    lasso.rectangular = c.rectangular;
    for (const MvPoint& p : c.moves) lasso.Add(p);
    SCOPED_TRACE(::testing::PrintToString(c.moves.size()) + (c.rectangular ? " rectangular" : " free"));
    ASSERT_EQ(lasso.points.size(), c.polygon.size());
    for (size_t i = 0; i < c.polygon.size(); ++i) {
      EXPECT_EQ(lasso.points[i].x, c.polygon[i].x) << i;
      EXPECT_EQ(lasso.points[i].y, c.polygon[i].y) << i;
    }
    EXPECT_EQ(lasso.IsFlat(), c.flat);
  }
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
  view->LockView(0);
  ASSERT_TRUE(view->IsLocked());
  Stroke(*view, {{200, 150}, {220, 150}}, 0, ToolButton::Middle);
  EXPECT_FALSE(view->IsLocked());

  scene().Begin();
  scene().PutS("/tmp/empty_shot_1920x1080.png", SHOT, scene().GetObjShot(0), SHOT_NAME);
  scene().Accept("Render camera");
  ASSERT_TRUE(scene().IsRenderCamera(0));
  view->LockView(0);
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
  view->LockView(0);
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

// The vertex lasso tests its vertices on the parallel server, in ranges of its own; what it selects is what a run on
// the calling thread selects, however the vertices are shared out.
TEST_F(PerspectModesTest, LassoVerticesSelectsTheSameOnTheParallelServer) {
  const auto view = MakeView();
  constexpr int kSide = 64;  // 4096 vertices: four chunks on four workers
  std::vector<Vector> vertices;
  std::vector<Face> faces;
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) vertices.push_back({-10 + 20.0 * j / (kSide - 1), 0, -10 + 20.0 * i / (kSide - 1)});
  for (int i = 0; i + 1 < kSide; ++i)
    for (int j = 0; j + 1 < kSide; ++j) {
      const int a = i * kSide + j, b = a + 1, c = a + kSide, d = c + 1;
      faces.push_back(Face{kAllEdges, {a, b, d}});
      faces.push_back(Face{kAllEdges, {a, d, c}});
    }
  const int mesh = AddMesh(std::move(vertices), std::move(faces));
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  view->OnCommand(IDM_PERSP_LASSOMESH);
  const auto lassoLeftHalf = [&] {
    Stroke(*view, {{1, 1}, {200, 1}, {200, 299}, {1, 299}});
    const std::span<const int> selected = SelectedVertices(scene(), mesh);
    return std::vector<int>(selected.begin(), selected.end());
  };
  const std::vector<int> onThisThread = lassoLeftHalf();
  ASSERT_GT(onThisThread.size(), 100u);
  ASSERT_LT(onThisThread.size(), size_t(kSide * kSide - 100));
  const ParallelServer server(4);
  EXPECT_EQ(lassoLeftHalf(), onThisThread);
}

// The vertex lasso tests each vertex at the pixel it lands in, its projection rounded. The lasso (100, 50) ..
// (300, 250) winds once about the points with 100 <= x < 300 and 50 <= y < 250: a vertex at x = 99.6 lies outside
// it but its pixel, x = 100, inside; one at x = 299.6 lies inside it but its pixel, x = 300, outside.
TEST_F(PerspectModesTest, LassoVerticesTestsEachVertexAtItsRoundedPixel) {
  const auto view = MakeView(400, 300);
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const PerspEye& eye = view->Eye();
  ASSERT_FALSE(eye.orthographic);
  ASSERT_EQ(eye.zoom, 1);
  // From the eye at (0, 0, 150) a point (X, 0, 0) lies 150 ahead and lands at pixel x = 200 f X / 150 + 199.5, with
  // f = 1 / tan(fov / 2); its y is 149.5 whatever X.
  const double focal = 1 / std::tan(eye.fieldOfView / 2);
  const auto atPixel = [&](double x) { return (x - 199.5) * 150 / (200 * focal); };
  const int mesh =
      AddMesh({{atPixel(99.6), 0, 0}, {atPixel(299.6), 0, 0}, {atPixel(200), 60, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  ASSERT_LT(view->ToWindow({atPixel(200), 60, 0})->y, 50);
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  view->OnCommand(IDM_PERSP_LASSOMESH);
  Stroke(*view, {{100, 50}, {300, 50}, {300, 250}, {100, 250}, {100, 50}});
  EXPECT_EQ(UndoName(), "Lasso Mesh Selection");
  const std::span<const int> selected = SelectedVertices(scene(), mesh);
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), (std::vector<int>{0}));
}

TEST_F(PerspectModesTest, ATwoSidedCardTurnedAwayFromTheEyeStillHidesWhatLiesBehindIt) {
  const auto view = MakeView();
  const int mesh = SquareBehindCard(*view), card = mesh + 1;
  scene().Begin();
  scene().Put(1, MESH, card, MESH_NORI);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  const LassoVisibility reversed(*view, mesh);
  EXPECT_EQ(std::vector<bool>({reversed.Seen(0), reversed.Seen(1), reversed.Seen(2), reversed.Seen(3)}),
            (std::vector<bool>{false, true, true, false}));

  // One-sided, the card turned away lets the whole square be seen.
  scene().Begin();
  scene().Put(0, MESH, card, MESH_BACKF);
  scene().Accept("One side");
  const LassoVisibility oneSided(*view, mesh);
  for (int v = 0; v < 4; ++v) EXPECT_TRUE(oneSided.Seen(v)) << v;
}

// The visibility render keeps the depth of every mesh rendered into it; a vertices-only render adds none.
TEST_F(PerspectModesTest, TheVisibilityBufferKeepsTheDepthOfEachMeshRenderedIntoIt) {
  const auto view = MakeView();
  const int mesh = SquareBehindCard(*view), card = mesh + 1;
  PEMVBuffer buffer(*view);
  buffer.Render(mesh, view->Frame(), true);
  ASSERT_TRUE(buffer.frags);
  const auto [first, last] = buffer.frags->DrawnBox();
  EXPECT_GT(first.x, last.x) << "nothing drawn";
  for (int v = 0; v < 4; ++v) EXPECT_TRUE(buffer.IsVisible(v)) << v;
  EXPECT_FALSE(buffer.IsVisible(4));

  buffer.Render(card, view->Frame(), false);
  buffer.Render(mesh, view->Frame(), false);
  // Vertex 0 lies behind the card, vertex 1 in the open: the depth at each pixel is the nearest rendered.
  const auto depthAt = [&](int v) {
    const Vector3f& p = buffer.proj[v];
    return buffer.frags->DepthAt(int(std::lrint(p.x)), int(std::lrint(p.y)));
  };
  EXPECT_LT(depthAt(0), 0.99 * buffer.proj[0].z);
  EXPECT_GE(depthAt(1), 0.99999f * buffer.proj[1].z);
}

// A perspective view sees a vertex only past its near-clip distance, an orthographic one anything in front of its eye.
TEST_F(PerspectModesTest, TheVisibilityBufferSeesPastTheNearClipOrInFrontOfAnOrthographicEye) {
  for (const bool orthographic : {false, true}) {
    const auto view = MakeView();
    view->display.orthographic = orthographic;
    view->SetupView(view->Frame());
    const PerspEye& eye = view->Eye();
    const double nearest = eye.nearClip;
    ASSERT_GT(nearest, 0);
    // On the line of sight: behind the eye, short of the near plane, just short of it, and just past it.
    std::vector<Vector> vertices;
    for (const double depth : {-nearest, nearest / 2, 0.999 * nearest, 1.001 * nearest})
      vertices.push_back(TransformPoint(Vector(0, 0, -depth), eye.worldFromEye));
    const int mesh = AddMesh(vertices, {});
    PEMVBuffer buffer(*view);
    buffer.Render(mesh, view->Frame(), true);
    std::vector<bool> seen;
    for (int v = 0; v < 4; ++v) seen.push_back(buffer.IsVisible(v));
    const std::vector<bool> expected =
        orthographic ? std::vector<bool>{false, true, true, true} : std::vector<bool>{false, false, false, true};
    EXPECT_EQ(seen, expected) << orthographic;
  }
}

// City-sized models are taken into the camera in double precision, others in single, which can't tell apart two
// vertices a quarter unit from each other 5,000,000 units out. A vertex on the eye's plane keeps its place on the
// image plane undivided, and is not seen.
TEST_F(PerspectModesTest, TheVisibilityBufferTakesCityModelsInDoubleAndSeesNothingOnTheEyePlane) {
  const auto view = MakeView();
  const PerspEye& eye = view->Eye();
  ASSERT_FALSE(eye.orthographic);
  constexpr double kFar = 5e6;
  const Vector ahead = TransformPoint(Vector(0, 0, -10), eye.worldFromEye), shift(kFar, 0, 0);
  const int mesh = AddMesh({ahead + shift, ahead + shift + Vector(0.25, 0, 0),
                            TransformPoint(Vector(0.5, 0.2, 0), eye.worldFromEye) + shift},
                           {});
  scene().Begin();
  scene().Put(Transform::Translation(shift * -1.0), MESH, mesh, MESH_TRANSFORM);
  scene().Accept("Place");
  for (const bool city : {false, true}) {
    const ScopedPref citymodels(Pref::citymodels, city);
    PEMVBuffer buffer(*view);
    buffer.Render(mesh, view->Frame(), true);
    const double apart = Length(ToVector(buffer.cam[1]) - ToVector(buffer.cam[0]));
    if (city) {
      EXPECT_NEAR(apart, 0.25, 1e-6);
    } else {
      EXPECT_GT(std::abs(apart - 0.25), 0.2) << apart;
    }
    EXPECT_TRUE(buffer.IsVisible(0)) << city;
    if (!city) continue;
    // Pixel centres at whole numbers, the 2-D zoom and pan after the projection.
    const double halfWidth = eye.width / 2.0, across = eye.Focal() * 0.5;
    EXPECT_NEAR(buffer.proj[2].x, halfWidth - 0.5 + eye.zoom * halfWidth * (across - eye.offset.x), 1e-3);
    EXPECT_EQ(buffer.proj[2].z, 0);
    EXPECT_FALSE(buffer.IsVisible(2));
  }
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

  // Dragged up past the horizon, the vertex of the last move is taken back, and so is what the drawing holds of it.
  const int vertices = scene().Count(MESH, mesh, MESH_VTX);
  Press(*view, {150, 250});
  MoveTo(*view, {160, 250});
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_VTX), vertices + 1);
  ASSERT_EQ(GMCache::GetMesh(scene(), mesh, 0)->VertexCount(), vertices + 1);
  MoveTo(*view, {160, 2});
  ASSERT_FALSE(view->GridPointAt({160, 2}));
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_VTX), vertices);
  EXPECT_EQ(GMCache::GetMesh(scene(), mesh, 0)->VertexCount(), vertices);
  Release(*view, {160, 2});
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
  scene().Put(0, TRACKER, tracker, TRACKER_SHOWN);  // a hidden tracker is shown once it is placed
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

// A hidden mesh placed on another stands at the point picked on it, and is shown.
TEST_F(PerspectModesTest, PlacingAHiddenMeshStandsItOnTheSurfaceAndShowsIt) {
  const auto view = MakeView();
  AddMesh({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}},
          {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  const int moved = AddMesh({{60, -5, 60}, {62, -5, 60}, {60, -5, 62}}, {Face{kAllEdges, {0, 1, 2}}});
  view->display.solid = true;
  scene().Begin();
  scene().Put(0, MESH, moved, MESH_SHOW);
  const ThingPtr thing = MakeThing(scene(), THING_MESH, moved);
  SelectThing(scene(), thing.get());
  scene().Accept("Mesh");
  view->OnCommand(IDM_PERSP_PLACE);
  const MvPoint at = *view->ToWindow({5, 0, 3});
  Stroke(*view, {at + MvPoint{-10, 0}, at});
  EXPECT_EQ(UndoName(), "Place on mesh");
  EXPECT_NEAR(Distance(GetMeshTransform(scene(), moved, 0).t, {5, 0, 3}), 0, 1e-6);
  EXPECT_EQ(scene().Get<int>(MESH, moved, MESH_SHOW), 1);
  scene().Undo();
  EXPECT_EQ(scene().Get<int>(MESH, moved, MESH_SHOW), 0);
}

// A selected control point of a flex is placed on the surface; a start marker the flex has no start for stays where
// it is.
TEST_F(PerspectModesTest, PlacingAFlexPointPutsThatPointOnTheSurface) {
  const auto view = MakeView();
  AddMesh({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}},
          {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  view->display.solid = true;
  scene().Begin();
  const int flex = NewFlex(scene());
  const std::vector<Vector> seeds{{-15, -5, 0}, {0, -5, 10}, {15, -5, 0}};
  scene().PutList(seeds, FLEX, flex, FLEX_SEED);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Accept("Flex");
  const auto placePart = [&](int part) {
    scene().Begin();
    const ThingPtr thing = MakeThing(scene(), THING_FLEX, PackThingIndex(flex, part));
    SelectThing(scene(), thing.get());
    scene().Accept("Select");
    view->OnCommand(IDM_PERSP_PLACE);
    const MvPoint at = *view->ToWindow({5, 0, 3});
    Stroke(*view, {at + MvPoint{-10, 0}, at});
  };
  placePart(1);
  EXPECT_EQ(UndoName(), "Place on mesh");
  const std::span<const Vector> placed = scene().List<Vector>(FLEX, flex, FLEX_SEED);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_NEAR(Distance(placed[1], {5, 0, 3}), 0, 1e-6);
  EXPECT_EQ(placed[0], seeds[0]);
  EXPECT_EQ(scene().Get<int>(FLEX, flex, FLEX_SHOW), 1);

  const Vector start = scene().GetOr(Vector(), FLEX, flex, FLEX_START);
  placePart(-2);
  EXPECT_EQ(scene().GetOr(Vector(), FLEX, flex, FLEX_START), start);
}

// A locked extra point is warned of and stays where it is; the marker still shows where the pointer would put it.
TEST_F(PerspectModesTest, PlacingALockedExtraPointShowsTheMarkerAndLeavesThePoint) {
  const auto view = MakeView();
  AddMesh({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}},
          {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  view->display.solid = true;
  scene().Begin();
  const int extra = scene().AddExtraPoint();
  const Vector where{-15, -5, 0};
  scene().Put(where, EXTRA, extra, EXTRA_POS);
  scene().Put(1, EXTRA, extra, EXTRA_SHOW);
  scene().Put(1, EXTRA, extra, EXTRA_LOCK);
  SelectThing(scene(), MakeThing(scene(), THING_EXTRA, extra).get());
  scene().Accept("Locked point");
  view->OnCommand(IDM_PERSP_PLACE);
  const MvPoint at = *view->ToWindow({5, 0, 3});
  Press(*view, at + MvPoint{-10, 0});
  MoveTo(*view, at);
  EXPECT_TRUE(view->placementMarker.active);
  EXPECT_NEAR(Distance(view->placementMarker.point, {5, 0, 3}), 0, 1e-6);
  Release(*view, at);
  EXPECT_EQ(scene().Get<Vector>(EXTRA, extra, EXTRA_POS), where);
}

// A vertex added to a scaled mesh takes the grid's normal in the mesh's own frame: the floor's +Z under a scale of 2
// is (0, 0, 0.5).
TEST_F(PerspectModesTest, AnAddedVertexTakesTheGridNormalThroughTheMeshsScale) {
  const auto view = MakeView();
  const int mesh = AddMesh({{-10, 0, 0}, {10, 0, 0}, {0, 0, 10}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().PutList(std::vector<Vector>(3, Vector(0, 0, 1)), MESH, mesh, MESH_NORMAL);
  scene().Put(Vector(2, 2, 2), MESH, mesh, MESH_SCALE);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  view->OnCommand(IDM_PERSP_ADDVERT);
  Stroke(*view, {{200, 250}, {200, 250}});
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_VTX), 4);
  EXPECT_NEAR(Distance(scene().Get<Vector>(MESH, mesh, MESH_NORMAL, 3), Vector(0, 0, 0.5)), 0, 1e-12);
}

// With nothing selected the pivot is straight ahead at the orbit distance, wherever the scene's meshes lie.
TEST_F(PerspectModesTest, WithNothingSelectedThePivotIsAheadAtTheOrbitDistance) {
  const auto view = MakeView();
  view->SetupView(0);
  const Transform eye = view->Eye().worldFromEye;
  const Vector far = eye.t - eye.row[2] * 500;
  AddMesh({far + Vector(-10, 0, 0), far + Vector(10, 0, 0), far + Vector(0, 0, 10)}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(37.0, SCENE, SCENE_PORBDIS);
  scene().Accept("Orbit distance");
  view->SetupView(0);
  EXPECT_NEAR(Distance(FindNavPivot(*view), eye.t - eye.row[2] * 37), 0, 1e-9);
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
  // The drag holds the mouse until it is cancelled.
  EXPECT_TRUE(view->tools.Holding());
  MoveTo(*view, {200, 50});
  view->tools.Cancel(*view);
  EXPECT_EQ(view->fieldOfView, wide);
  EXPECT_FALSE(view->tools.Holding());
}

// A grid drag moves a floor grid along its normal, and the custom grid's placement along its third row; a cancel puts
// back what was moved and only that.
TEST_F(PerspectModesTest, GridDragsMoveAlongTheNormalAndACancelPutsTheGridBack) {
  const auto view = MakeView();
  view->OnCommand(IDM_PERSP_GRIDMODE);
  const double position = view->gridPosition;
  Stroke(*view, {{200, 150}, {200, 160}});
  EXPECT_NEAR(view->gridPosition, position - 10 * 0.001 * view->worldSize, 1e-12);
  const double moved = view->gridPosition;

  view->gridMode = GridMode::Custom;
  Transform custom = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 2, 3});
  UiState(scene()).custom_grid = custom;
  Press(*view, {200, 150});
  MoveTo(*view, {200, 170});
  EXPECT_NEAR(Distance(UiState(scene()).custom_grid.t, Vector(1, 2 + 20 * 0.001 * view->worldSize, 3)), 0, 1e-12);
  view->gridPosition = moved + 1;  // a floor grid that the custom drag must not restore
  view->tools.Cancel(*view);
  EXPECT_EQ(UiState(scene()).custom_grid.t, custom.t);
  EXPECT_EQ(view->gridPosition, moved + 1);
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

  // In a zoomed picture the same drag pans the picture and leaves the eye where it is.
  view->zoom2D = 2;
  const Transform zoomed = view->viewTransform;
  const double offsetY = view->offset2D.y;
  drive::HoldKey(VK_MENU, true);
  Stroke(*view, {{200, 150}, {200, 190}}, 0, ToolButton::Right);
  drive::HoldKey(VK_MENU, false);
  EXPECT_EQ(view->viewTransform, zoomed);
  EXPECT_GT(view->offset2D.y, offsetY);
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

  // A Shift press of Place on mesh makes what the pick found the selection, the camera too.
  view->OnCommand(IDM_PERSP_PLACE);
  Press(*view, *at, MK_SHIFT);
  Release(*view, *at, MK_SHIFT);
  EXPECT_EQ(UndoName(), "Select some thing");
  const ThingPtr selection = MakeSelectionThing(scene());
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->Kind(), THING_CAMERA);  // an object that is its own host is selected as a camera
  EXPECT_EQ(selection->ObjectIndex(), 0);
}

// A light under a Shift press of Place on mesh becomes the selection, as whatever else the pick finds does.
TEST_F(PerspectModesTest, AShiftPressOfPlaceOnMeshSelectsALight) {
  const auto view = MakeView();
  const auto [light, ahead] = AddLightAhead(*view);
  const MvPoint at = *view->ToWindow(ahead);
  ASSERT_EQ(view->Pick(at).kind, PickClass::Light);
  view->OnCommand(IDM_PERSP_PLACE);
  Press(*view, at, MK_SHIFT);
  Release(*view, at, MK_SHIFT);
  EXPECT_EQ(UndoName(), "Select some thing");
  const ThingPtr selection = MakeSelectionThing(scene());
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->Kind(), THING_LIGHT);
  EXPECT_EQ(PackedItem(selection->Index()), light);
}

}  // namespace
