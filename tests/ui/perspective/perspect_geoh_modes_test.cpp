// The perspective view's GeoH modes and display: lassos, brushes, creation, clearing and the weight colours.

#include <chrono>
#include "core/base/parallel.h"
#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_cache.h"
#include "perspect_modes_fixture.h"
#include "scene/db/undo_history.h"
#include "support/core/test_folders.h"
#include "support/scene/redraw_counter.h"

namespace {

/// Under a GeoH root over `mesh`, a sibling that every vertex drives and an object whose additive bones are `fancy`,
/// made in a transaction of their own.
void AddBonesBesideASibling(MrvI& scene, int mesh, int fancy, int& sibling, int& object) {
  scene.Begin();
  const int root = scene.NewGeoHObject(0, 0, -1, mesh, false);
  scene.SetMeshObject(mesh, root);
  sibling = scene.NewGeoHObject(0, 0, root, mesh, false);
  object = scene.NewGeoHObject(0, 0, root, mesh, true);
  scene.Put(fancy, OBJECT, object, OBJ_GEO_FANCY_BONES);
  ASSERT_TRUE(SetGeoVertices(scene, sibling, mesh, std::vector<uint8_t>(scene.Count(MESH, mesh, MESH_VTX), 1)));
  scene.Accept("GeoH");
}

/// The weights that `object` has left on the first `count` vertices, added up.
float WeightLeft(MrvI& scene, int object, int count) {
  float left = 0;
  for (int v = 0; v < count; ++v) left += GeoVertexWeight(scene, object, v);
  return left;
}

TEST_F(PerspectModesTest, TheGeoHSurfaceLassoTakesTheSeenVerticesAndTheThroughLassoAll) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int mesh = SquareBehindCard(*view);
  scene().Begin();
  const int root = scene().NewGeoHObject(0, 0, -1, mesh, false);
  scene().SetMeshObject(mesh, root);
  // A plain moving object as the base: it keeps the vertices its only child doesn't own.
  scene().Put(SOLVEMD_AUTOMATIC, OBJECT, root, OBJ_SOLVEMD);
  const int object = scene().NewGeoHObject(0, 0, root, mesh, true);
  scene().Accept("GeoH");
  const auto ownedBy = [&](int owner) {
    const std::span<const int> list = scene().List<int>(OBJECT, owner, OBJ_GEO_VERTICES);
    return std::vector<int>(list.begin(), list.end());
  };
  const auto owned = [&] { return ownedBy(object); };
  view->OnCommand(IDM_PERSP_JEOSURFLASSOMD);
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Surface verts to GeoHTrack object");
  EXPECT_EQ(owned(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ownedBy(root), (std::vector<int>{0, 3}));
  view->OnCommand(IDM_PERSP_JEOTHRULASSOMD);
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Thru verts to GeoHTrack object");
  EXPECT_EQ(owned(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(ownedBy(root).empty());
  // Control takes the lassoed ones out again, and the base has them back.
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}}, MK_CONTROL);
  EXPECT_TRUE(owned().empty());
  EXPECT_EQ(ownedBy(root), (std::vector<int>{0, 1, 2, 3}));
  // A press held still, its moves all on its pixel, is a click: over nothing it clears the tracker selection, and the
  // lasso takes back what it would have done.
  for (const int mode : {IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD}) {
    view->OnCommand(mode);
    Stroke(*view, {{2, 2}, {2, 2}, {2, 2}});
    EXPECT_EQ(UndoName(), "Clear selection") << mode;
    EXPECT_EQ(ownedBy(root), (std::vector<int>{0, 1, 2, 3})) << mode;
  }
  // A lasso whose moves repeat a point is a lasso all the same.
  scene().Begin();
  const ThingPtr thing = MakeThing(scene(), THING_OBJECT, object);
  SelectThing(scene(), thing.get());
  scene().Accept("Select");
  Stroke(*view, {{1, 1}, {1, 1}, {399, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Thru verts to GeoHTrack object");
  EXPECT_EQ(owned(), (std::vector<int>{0, 1, 2, 3}));
}

// An additive-bones object takes what it lassoes from the rest of its hierarchy, whose weights give way; any other
// object's lasso leaves its siblings' weights alone.
TEST_F(PerspectModesTest, AnAdditiveBonesLassoTakesTheVerticesFromItsSiblings) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int mesh = SquareBehindCard(*view);
  const int n = scene().Count(MESH, mesh, MESH_VTX);
  for (const int fancy : {0, 2}) {
    int sibling = -1, object = -1;
    ASSERT_NO_FATAL_FAILURE(AddBonesBesideASibling(scene(), mesh, fancy, sibling, object));
    view->OnCommand(IDM_PERSP_JEOTHRULASSOMD);
    Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
    EXPECT_EQ(UndoName(), "Lasso Thru verts to GeoHTrack object") << fancy;
    EXPECT_EQ(scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES).size(), size_t(n)) << fancy;
    EXPECT_FLOAT_EQ(WeightLeft(scene(), sibling, n), fancy == 2 ? 0.0f : float(n)) << fancy;
    scene().Undo();
    scene().Undo();
  }
}

// The paint brush writes an additive-bones object's weights the same way: its siblings give the painted vertices up
// (the two the card hides keep theirs), while any other object's paint leaves them alone.
TEST_F(PerspectModesTest, AnAdditiveBonesPaintTakesTheVerticesFromItsSiblings) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int mesh = SquareBehindCard(*view);
  const int n = scene().Count(MESH, mesh, MESH_VTX);
  Brush().radius = 1000, Brush().strength = 100, Brush().through = 1;
  for (const int fancy : {0, 2}) {
    int sibling = -1, object = -1;
    ASSERT_NO_FATAL_FAILURE(AddBonesBesideASibling(scene(), mesh, fancy, sibling, object));
    view->OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
    Stroke(*view, {{200, 150}, {201, 150}});
    EXPECT_EQ(UndoName(), "Paint Surface verts to GeoHTrack object") << fancy;
    EXPECT_FLOAT_EQ(WeightLeft(scene(), sibling, n), fancy == 2 ? 2.0f : float(n)) << fancy;
    scene().Undo();
    scene().Undo();
  }
}

// Each wheel notch sizes the brush by 1.1 whatever its size: below one pixel and past a thousand too.
TEST_F(PerspectModesTest, TheWeightBrushWheelSizesByATenthANotchWithoutBounds) {
  const auto view = MakeView();
  int plane = -1;
  GeoHOnFacingPlane(plane);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  view->OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  struct Case {
    double from;
    int wheel;
    double to;
  };
  for (const Case& k : {Case{1, -120, 1 / 1.1}, Case{1, -240, 1 / 1.21}, Case{1000, 120, 1100}, Case{50, 360, 66.55}}) {
    Brush().radius = k.from;
    view->OnMouseWheel(k.wheel, c, false);
    EXPECT_NEAR(Brush().radius, k.to, 1e-9) << k.from << " " << k.wheel;
  }
}

}  // namespace

namespace {

// The surface brush paints the vertices seen under it; the through brush every vertex under it, hidden or not.
// A square in front of another of the same mesh, and a card hiding the left halves of both: the surface brush paints
// the front square's seen vertices, the through brush also the back square's behind it, but neither those behind the
// card.
TEST_F(PerspectModesTest, TheThroughBrushPaintsBehindTheMeshButNotBehindACard) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const double w = view->worldSize;
  const int mesh = AddMesh(
      {{-10, 0, -10},
       {10, 0, -10},
       {10, 0, 10},
       {-10, 0, 10},
       {-10, 10, -10},
       {10, 10, -10},
       {10, 10, 10},
       {-10, 10, 10}},
      {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}, Face{kAllEdges, {4, 5, 6}}, Face{kAllEdges, {4, 6, 7}}},
      false);
  const int card = AddMesh({{-30, -w / 2, -30}, {0, -w / 2, -30}, {0, -w / 2, 30}, {-30, -w / 2, 30}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  scene().Put(int(MeshKind::Plane), MESH, card, MESH_TYPENO);
  const int object = scene().NewGeoHObject(0, 0, -1, mesh, true);
  scene().SetMeshObject(mesh, object);
  scene().Accept("GeoH");
  const auto owned = [&] {
    const std::span<const int> list = scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    return std::vector<int>(list.begin(), list.end());
  };
  Brush().radius = 1000, Brush().strength = 100;
  view->OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  for (const int through : {0, 1}) {
    Brush().through = through;
    Stroke(*view, {{200, 150}, {201, 150}});
    EXPECT_EQ(UndoName(), "Paint Surface verts to GeoHTrack object");
    EXPECT_EQ(owned(), through ? (std::vector<int>{1, 2, 5, 6}) : (std::vector<int>{1, 2})) << through;
    scene().Undo();
  }
}

// A stroke starts from the object's weights only while its tables fit the mesh; then every vertex it lists stays
// listed, also one of weight 0 that the brush doesn't reach.
TEST_F(PerspectModesTest, APaintStrokeKeepsTheListedVerticesOfFittingTablesAndDropsStaleOnes) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  PlainBones(object);
  const int last = scene().Count(MESH, plane, MESH_VTX) - 1;
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const auto owned = [&] {
    const std::span<const int> list = scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    return std::vector<int>(list.begin(), list.end());
  };
  Brush().radius = 3, Brush().strength = 100;
  view->OnCommand(IDM_PERSP_JEOPAINTLASSOMD);
  for (const bool fit : {true, false}) {
    SCOPED_TRACE(fit);
    scene().Begin();
    scene().PutList(std::vector<int>{0, last}, OBJECT, object, OBJ_GEO_VERTICES);
    scene().PutList(std::vector<float>{0.0f, 0.4f}, OBJECT, object, OBJ_GEO_WEIGHTS);
    scene().SetGeoConfirmMesh(object, plane);
    // Tables made for the mesh when it had fewer vertices.
    if (!fit) scene().Put(last, OBJECT, object, OBJ_GEO_CONFIRM_VERTICES);
    scene().Accept("Weights");
    ASSERT_EQ(GetGeoConfirmMesh(scene(), object), fit ? plane : -1);
    Stroke(*view, {c, c + MvPoint{1, 0}});
    const std::vector<int> after = owned();
    ASSERT_FALSE(after.empty());
    const bool corners = std::ranges::find(after, 0) != after.end() && std::ranges::find(after, last) != after.end();
    EXPECT_EQ(corners, fit);
    if (fit) {
      EXPECT_FLOAT_EQ(GeoVertexWeight(scene(), object, last), 0.4f);
    }
    EXPECT_EQ(after.size(), fit ? 3u : 1u);
    scene().Undo();
    scene().Undo();
  }
}

TEST_F(PerspectModesTest, TheAirbrushRaisesGeoHWeightsGraduallyAndTheBlurSoftensTheirEdge) {
  const auto view = MakeView();
  // The brushes act by the time between steps: the view's clock here makes each step 50 ms, however busy the machine.
  auto now = std::chrono::steady_clock::time_point{};
  view->brushClock = [&now] { return now += std::chrono::milliseconds(50); };
  view->display.handles = ManipulatorMode::None;
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  PlainBones(object);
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
  // One drag is one undo step, which holds one set of the weights however long the drag lasts.
  const auto blurDrag = [&](int moves) {
    const int steps = scene().UndoCount();
    Press(*view, c + MvPoint{-reach, 0});
    for (int step = 0; step < moves; ++step) MoveTo(*view, c + MvPoint{-reach + (step % 2 ? 2.0 : -2.0), 0});
    Release(*view, c + MvPoint{-reach, 0});
    EXPECT_EQ(scene().UndoCount(), steps + 1);
    return scene().History().undoStack.back()->MemoryUse();
  };
  const int64_t shortDrag = blurDrag(2);
  scene().Undo();
  EXPECT_EQ(everyWeight(), painted);
  EXPECT_EQ(blurDrag(10), shortDrag);
  EXPECT_EQ(UndoName(), "Airbrush to GeoHTrack object");
  const std::vector<float> blurred = everyWeight();
  // A blur makes no weight beyond those around it: all stay within the painted range, and some move into it.
  const auto [low, high] = std::ranges::minmax(painted);
  int changed = 0;
  for (size_t v = 0; v < painted.size(); ++v) {
    changed += std::abs(blurred[v] - painted[v]) > 1e-6f;
    EXPECT_GE(blurred[v], low - 1e-6f) << v;
    EXPECT_LE(blurred[v], high + 1e-6f) << v;
  }
  EXPECT_GT(changed, 0);
  scene().Undo();
  EXPECT_EQ(everyWeight(), painted);
}

// The weight blur has the mesh drawn afresh from the blurred weights: its cached geometry goes at every step of the
// drag, at the release and when the drag is cancelled.
TEST_F(PerspectModesTest, TheWeightBlurDropsTheMeshsCachedGeometryAtEachStepTheReleaseAndACancel) {
  const auto view = MakeView();
  auto now = std::chrono::steady_clock::time_point{};
  view->brushClock = [&now] { return now += std::chrono::milliseconds(50); };
  view->display.handles = ManipulatorMode::None;
  int plane = -1;
  GeoHOnFacingPlane(plane);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const int frame = view->Frame();
  const auto stamp = [&] { return GMCache::GetMesh(scene(), plane, frame)->stamp; };
  view->OnCommand(IDM_PERSP_JEOWEIBLURMD);
  int64_t before = stamp();
  const auto dropped = [&](const char* when) {
    EXPECT_NE(stamp(), before) << when;
    before = stamp();
  };
  Press(*view, c);
  dropped("the press's step");
  MoveTo(*view, c + MvPoint{2, 0});
  dropped("a drag step");
  Release(*view, c + MvPoint{2, 0});
  dropped("the release");
  Press(*view, c);
  before = stamp();
  view->tools.Cancel(*view);
  dropped("the cancel");
}

// A redraw of the scene's windows has every mesh that a hierarchy drives posed afresh, live solve or not: an edit of
// the hierarchy at the same frame would otherwise leave the old pose cached. A mesh of no hierarchy keeps its copy.
TEST_F(PerspectModesTest, ARedrawDropsTheCachedGeometryOfEveryGeoHDrivenMesh) {
  const auto view = MakeView();
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  scene().Begin();
  const int loose = FacingPlane();
  scene().Accept("Plane");
  ASSERT_EQ(scene().Get<int>(OBJECT, object, OBJ_GEO_LIVE_SOLVE), 0);
  const int frame = view->Frame();
  const auto stamp = [&](int mesh) { return GMCache::GetMesh(scene(), mesh, frame)->stamp; };
  const int64_t driven = stamp(plane), plain = stamp(loose);
  Windows(scene()).RedrawAll();
  EXPECT_NE(stamp(plane), driven);
  EXPECT_EQ(stamp(loose), plain);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, AShiftPressInGeoHCreateMakesAGeoHObjectWhosePivotTheDragPutsOnTheMesh) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  scene().Begin();
  const int plane = FacingPlane();
  scene().Accept("Plane");
  const int objects = scene().Count(OBJECT);
  view->OnCommand(IDM_PERSP_JEOCREATEMD);
  ASSERT_TRUE(view->InMode("GeoH Create"));
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  // Shift at the press makes the object, and every view shows it from then on; a drag without Shift puts the pivot
  // on the surface under the cursor.
  {
    RedrawCounter counter;
    Press(*view, c, MK_SHIFT);
    EXPECT_EQ(counter.redraws, 1);
  }
  ASSERT_EQ(scene().Count(OBJECT), objects + 1);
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

TEST_F(PerspectModesTest, ClearingOnePaintingBalancesTheOthersWithoutRebuildingThemFromTheHost) {
  const auto view = MakeView();
  int plane = -1;
  const int root = GeoHOnFacingPlane(plane);
  const int n = scene().Count(MESH, plane, MESH_VTX);
  scene().Begin();
  const int child = scene().NewGeoHObject(0, 0, root, plane, false);
  const int grandchild = scene().NewGeoHObject(0, 0, child, plane, false);
  const int sibling = scene().NewGeoHObject(0, 0, root, plane, false);
  // At vertex 0 the host, a child and its own child share the weight; the sibling alone is painted at vertex 1.
  const auto paint = [&](int object, int v, float w) {
    std::vector<uint8_t> mask(n, 0);
    std::vector<float> weights(n, 0);
    mask[v] = 1, weights[v] = w;
    ASSERT_TRUE(SetGeoVertices(scene(), object, plane, mask, weights));
  };
  paint(child, 0, 0.4f);
  paint(grandchild, 0, 0.25f);
  paint(sibling, 1, 1.0f);
  std::vector<uint8_t> all(n, 1);
  std::vector<float> rest(n, 1.0f);
  rest[0] = 0.35f, all[1] = 0, rest[1] = 0;
  ASSERT_TRUE(SetGeoVertices(scene(), root, plane, all, rest));
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, sibling).get());
  scene().Accept("Weights");
  const drive::MessageBoxAnswerer answer([](const std::string&) { return std::string("No"); });
  EXPECT_TRUE(view->OnCommand(IDM_PERSP_JEOCLRPAINT));
  EXPECT_EQ(scene().CountOrZero(OBJECT, sibling, OBJ_GEO_VERTICES), 0);
  const auto weightAt = [&](int object, int v) {
    const auto vertices = scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    const auto weights = scene().List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
    for (size_t i = 0; i < vertices.size(); ++i)
      if (vertices[i] == v) return weights.empty() ? 1.0f : weights[i];
    return 0.0f;
  };
  // The weights that already added up stay as painted; the host takes back the vertex the sibling gave up.
  EXPECT_NEAR(weightAt(root, 0), 0.35f, 1e-6);
  EXPECT_NEAR(weightAt(child, 0), 0.4f, 1e-6);
  EXPECT_NEAR(weightAt(grandchild, 0), 0.25f, 1e-6);
  EXPECT_NEAR(weightAt(root, 1), 1.0f, 1e-6);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ShiftPaintsIntoANewGeoHChildWhosePivotIsThePaintedPatch) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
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

TEST_F(PerspectModesTest, APickOnAGeoHBonePicksItsObject) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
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

/// Gives the mesh a vertex cache that holds, at frames 0 and 1, its stored vertices moved by `shift` (in the stored
/// units, before the mesh's scale), in a transaction of its own.
void ShiftByVertexCache(MrvI& scene, int mesh, const TempFolder& folder, const Vector& shift) {
  const std::span<const Vector> stored = scene.List<Vector>(MESH, mesh, MESH_VTX);
  std::vector<Vector> moved(stored.begin(), stored.end());
  for (Vector& p : moved) p += shift;
  const std::string path = folder.File("moved.pc2");
  ASSERT_EQ(WritePc2Cache(path, 0, 1, [&](int) { return moved; }), CacheWrite::kWritten);
  scene.Begin();
  scene.PutS(path, MESH, mesh, MESH_VTXCACHE_FILE);
  scene.Put(0, MESH, mesh, MESH_VTXCACHE_AXES);  // Z up, as the scene
  scene.Accept("Vertex cache");
}

}  // namespace

namespace {

// In the lasso, paint and airbrush modes a Shift press on a mesh without a host makes a GeoH root of it, selected.
TEST_F(PerspectModesTest, AShiftPressOnAMeshWithoutAHostMakesAGeoHRootFromIt) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  scene().Begin();
  const int plane = FacingPlane();
  scene().Accept("Plane");
  const int objects = scene().Count(OBJECT);
  for (const int mode : {IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOPAINTLASSOMD, IDM_PERSP_JEOAIRBRUSHMD}) {
    view->OnCommand(mode);
    Stroke(*view, {*view->ToWindow({5, 0, 5}), *view->ToWindow({5, 0, 5})}, MK_SHIFT);
    EXPECT_EQ(UndoName(), "Create new GeoH object from mesh") << mode;
    ASSERT_EQ(scene().Count(OBJECT), objects + 1) << mode;
    const int object = objects;
    EXPECT_EQ(scene().Get<int>(MESH, plane, MESH_PARENT), object);
    const ThingPtr selected = MakeSelectionThing(scene());
    ASSERT_TRUE(selected) << mode;
    EXPECT_EQ(selected->ObjectIndex(), object) << mode;
    // Its pivot is the vertices' mean, the plane's middle at the origin; the plane stays where it was in the world.
    Transform pivot;
    scene().GetObjTransform(object, 0, pivot);
    EXPECT_NEAR(Length(pivot.t), 0, 1e-6);
    EXPECT_NEAR(Length(GetVertexWorld(scene(), plane, 0, 0) - Vector(-30, 0, -30)), 0, 1e-6);
    EXPECT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_VERTICES), scene().Count(MESH, plane, MESH_VTX));
    scene().Undo();
    EXPECT_EQ(scene().Count(OBJECT), objects);
    EXPECT_EQ(scene().Get<int>(MESH, plane, MESH_PARENT), -1);
  }
}

// The new root's pivot is the centre of the vertices where the mesh is drawn at the frame. The facing plane's stored
// vertices are centred on the origin; its cache moves them by (0.1, 0.05, 0) stored units, (6, 3, 0) after the scale
// of 60, which its rows (x, z, -y) put at (6, 0, 3) in the world.
TEST_F(PerspectModesTest, AShiftPressOnAMeshWithAVertexCacheCentresTheNewRootWhereTheCacheHasTheVertices) {
  const TempFolder folder;
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  scene().Begin();
  const int plane = FacingPlane();
  scene().Accept("Plane");
  ShiftByVertexCache(scene(), plane, folder, {0.1, 0.05, 0});
  const int object = scene().Count(OBJECT);
  view->OnCommand(IDM_PERSP_JEOSURFLASSOMD);
  Stroke(*view, {*view->ToWindow({10, 0, 8}), *view->ToWindow({10, 0, 8})}, MK_SHIFT);
  ASSERT_EQ(UndoName(), "Create new GeoH object from mesh");
  Transform pivot;
  scene().GetObjTransform(object, 0, pivot);
  EXPECT_NEAR(Length(pivot.t - Vector(6, 0, 3)), 0, 1e-6);
  // The stored vertices still stand where they stood.
  EXPECT_NEAR(Length(GetVertexWorld(scene(), plane, 0, 0) - Vector(-30, 0, -30)), 0, 1e-6);
}

// A Shift lasso over a mesh posed away from its stored vertices (here by a vertex cache, as a hierarchy poses it) puts
// the new child's pivot at the centre of the vertices it takes as they are seen: the centre of their stored places
// moved by the pose's (6, 0, 3), which lies on the plane, for both lassos.
TEST_F(PerspectModesTest, AShiftLassoPlacesTheNewChildsPivotAtTheVerticesAsTheyAreSeenAtTheFrame) {
  const TempFolder folder;
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  int plane = -1;
  GeoHOnFacingPlane(plane);
  ShiftByVertexCache(scene(), plane, folder, {0.1, 0.05, 0});
  const int objects = scene().Count(OBJECT);
  const MvPoint a = *view->ToWindow({8, 0, 8}), b = *view->ToWindow({22, 0, 22});
  for (const int mode : {IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD}) {
    SCOPED_TRACE(mode);
    view->OnCommand(mode);
    Stroke(*view, {a, {b.x, a.y}, b, {a.x, b.y}, a}, MK_SHIFT);
    ASSERT_EQ(scene().Count(OBJECT), objects + 1);
    const int child = objects;
    const std::span<const int> owned = scene().List<int>(OBJECT, child, OBJ_GEO_VERTICES);
    ASSERT_FALSE(owned.empty());
    Vector rest;
    for (const int v : owned) rest += GetVertexWorld(scene(), plane, v, 0);
    rest = rest / double(owned.size());
    // The root stands at the origin, unturned: the pivot is the same in the world.
    const Vector pivot = scene().Get<Transform>(OBJECT, child, OBJ_GEO_PIVOT).t;
    EXPECT_NEAR(Length(pivot - (rest + Vector(6, 0, 3))), 0, 1e-3);
    scene().Undo();
    ASSERT_EQ(scene().Count(OBJECT), objects);
  }
}

// A new child lassoed with Shift has its pivot placed, and is tracked, at every move of the lasso: on the mesh at the
// lassoed vertices' centre, where the line of sight meets the surface (surface lasso) or at the centre (through).
TEST_F(PerspectModesTest, AShiftLassoPlacesTheNewChildsPivotAtTheLassoedVerticesWhileItIsDrawn) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  int plane = -1;
  GeoHOnFacingPlane(plane);
  const int objects = scene().Count(OBJECT);
  const MvPoint a = *view->ToWindow({8, 0, 8}), b = *view->ToWindow({22, 0, 22});
  // What the views were redrawn with: the objects there were and the pivot of the newest.
  std::vector<std::pair<int, Vector>> redrawn;
  const int64_t watch = Connect(&state(), &MainWindowState::Redrawing, [&] {
    const int count = scene().Count(OBJECT);
    redrawn.emplace_back(count, scene().Get<Transform>(OBJECT, count - 1, OBJ_GEO_PIVOT).t);
  });
  for (const int mode : {IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD}) {
    SCOPED_TRACE(mode);
    view->OnCommand(mode);
    redrawn.clear();
    Press(*view, a, MK_SHIFT);
    // The press itself shows the new child, its pivot already placed, before any move.
    ASSERT_FALSE(redrawn.empty());
    EXPECT_EQ(redrawn.back().first, objects + 1);
    EXPECT_EQ(Length(redrawn.back().second - scene().Get<Transform>(OBJECT, objects, OBJ_GEO_PIVOT).t), 0);
    EXPECT_NEAR(redrawn.back().second.y, 0, 1e-6);
    for (const MvPoint& p : {MvPoint{b.x, a.y}, b, MvPoint{a.x, b.y}}) MoveTo(*view, p, MK_SHIFT);
    ASSERT_EQ(scene().Count(OBJECT), objects + 1);
    const int child = objects;
    ASSERT_GT(scene().CountOrZero(OBJECT, child, OBJ_GEO_VERTICES), 0);
    const auto pivot = [&] { return scene().Get<Transform>(OBJECT, child, OBJ_GEO_PIVOT).t; };
    // Placed while the lasso is still being drawn.
    EXPECT_NEAR(pivot().y, 0, 1e-6);
    EXPECT_LT(Length(pivot() - Vector(15, 0, 15)), 7);
    Release(*view, a, MK_SHIFT);
    EXPECT_EQ(UndoName(), mode == IDM_PERSP_JEOSURFLASSOMD ? "Lasso Surface to NEW GeoHTrack object"
                                                           : "Lasso Thru to NEW GeoHTrack object");
    EXPECT_LT(Length(pivot() - Vector(15, 0, 15)), 7);
    scene().Undo();
    ASSERT_EQ(scene().Count(OBJECT), objects);
  }
  state().Disconnect(watch);
}

TEST_F(PerspectModesTest, AShiftClickOnTheObjectsMeshMakesAnEmptyChildWithItsPivotThereAndOffItNothing) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  scene().Begin();
  const int plane = FacingPlane();
  const int object = scene().NewGeoHObject(0, 0, -1, plane, true);
  scene().SetMeshObject(plane, object);
  scene().Accept("GeoH");
  const int objects = scene().Count(OBJECT);
  for (const int mode : {IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD}) {
    view->OnCommand(mode);
    const MvPoint at = *view->ToWindow({10, 0, -6});
    Stroke(*view, {at, at}, MK_SHIFT);
    EXPECT_EQ(UndoName(), "Create new empty GeoHTrack object") << mode;
    ASSERT_EQ(scene().Count(OBJECT), objects + 1) << mode;
    EXPECT_EQ(scene().GetGeoParent(objects), object);
    // The pivot lies where the click meets the plane.
    Transform pivot;
    scene().GetObjTransform(objects, 0, pivot);
    EXPECT_NEAR(Length(pivot.t - Vector(10, 0, -6)), 0, 1e-6) << mode;
    EXPECT_EQ(scene().CountOrZero(OBJECT, objects, OBJ_GEO_VERTICES), 0) << mode;
    scene().Undo();
    ASSERT_EQ(scene().Count(OBJECT), objects);
    // Select the parent again for the next mode.
    scene().Begin();
    const ThingPtr thing = MakeThing(scene(), THING_OBJECT, object);
    SelectThing(scene(), thing.get());
    scene().Accept("Select");
  }
  // Off the mesh a Shift-click leaves nothing behind.
  const std::string before = UndoName();
  Stroke(*view, {{2, 2}, {2, 2}}, MK_SHIFT);
  EXPECT_EQ(scene().Count(OBJECT), objects);
  EXPECT_EQ(UndoName(), before);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheDoNotTrackLassoListsTheSeenFrontVerticesOfTheHostAndAClickClearsTheSelection) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int mesh = SquareBehindCard(*view);
  // A one-sided square turned away from the eye, beside the first: only its back is seen.
  const int away = AddMesh({{30, 0, -10}, {50, 0, -10}, {50, 0, 10}, {30, 0, 10}},
                           {Face{kAllEdges, {0, 2, 1}}, Face{kAllEdges, {0, 3, 2}}}, false);
  scene().Begin();
  const int object = scene().NewGeoHObject(0, 0, -1, mesh, true);
  scene().SetMeshObject(mesh, object);
  const int other = scene().NewGeoHObject(0, 0, -1, away, true);
  scene().SetMeshObject(away, other);
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, object).get());
  scene().Accept("GeoH");
  const auto listed = [&](int host) {
    const std::span<const int> list = scene().List<int>(OBJECT, host, OBJ_GEO_DONT_TRACK);
    return std::vector<int>(list.begin(), list.end());
  };
  view->OnCommand(IDM_PERSP_JEODNTLASSOMD);
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_EQ(UndoName(), "Lasso Do Not Track verts to GeoHTrack object");
  EXPECT_EQ(listed(object), (std::vector<int>{1, 2}));
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}}, MK_CONTROL);
  EXPECT_TRUE(listed(object).empty());

  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, other).get());
  scene().Accept("Other");
  Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
  EXPECT_TRUE(listed(other).empty());

  // A click on empty space is a step of its own that clears the tracker selection.
  Press(*view, {200, 5});
  Release(*view, {200, 5});
  EXPECT_EQ(UndoName(), "Clear selection");
  // So is a click on the host mesh itself: the click picks objects, not the meshes' surfaces.
  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, object).get());
  scene().Accept("Host");
  const MvPoint onMesh = *view->ToWindow({5, 0, 0});
  Press(*view, onMesh);
  Release(*view, onMesh);
  EXPECT_EQ(UndoName(), "Clear selection");
}

}  // namespace

namespace {

// The GeoH lassos test their vertices on the parallel server in ranges of their own: what they take is what a run on
// the calling thread takes, however the vertices are shared out.
TEST_F(PerspectModesTest, TheGeoHLassosTakeTheSameVerticesOnTheParallelServer) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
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
  const int root = scene().NewGeoHObject(0, 0, -1, mesh, false);
  scene().SetMeshObject(mesh, root);
  const int object = scene().NewGeoHObject(0, 0, root, mesh, true);
  scene().Accept("GeoH");
  const auto lassoLeftHalf = [&](int command) {
    view->OnCommand(command);
    Stroke(*view, {{1, 1}, {200, 1}, {200, 299}, {1, 299}});
    const std::span<const int> list = scene().List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    std::vector<int> owned(list.begin(), list.end());
    scene().Undo();
    return owned;
  };
  for (const int command : {IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD}) {
    const std::vector<int> onThisThread = lassoLeftHalf(command);
    ASSERT_GT(onThisThread.size(), 100u) << command;
    ASSERT_LT(onThisThread.size(), size_t(kSide * kSide - 100)) << command;
    const ParallelServer server(4);
    EXPECT_EQ(lassoLeftHalf(command), onThisThread) << command;
  }
}

TEST(PerspectBrushCircleTest, TheOutlineIsThirtySixPointsTenDegreesApartFromTheRight) {
  std::vector<MvPoint> circle{{1, 1}};
  SetBrushCircle({100, 50}, circle, 20);
  ASSERT_EQ(circle.size(), 36u);
  EXPECT_NEAR(Length(circle[0] - MvPoint{120, 50}), 0, 1e-12);
  EXPECT_NEAR(Length(circle[9] - MvPoint{100, 70}), 0, 1e-9);
  for (int i = 0; i < 36; ++i) EXPECT_NEAR(Length(circle[i] - MvPoint{100, 50}), 20, 1e-9) << i;
  EXPECT_NEAR(Length(circle[1] - circle[0]), 2 * 20 * std::sin(5 * 0.017453292519943295), 1e-9);
}

}  // namespace
