#include <gtest/gtest.h>

#include <stdexcept>

#include "core/base/parallel.h"
#include "core/os/assertion.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_queries.h"
#include "scene/items/attributes/scene.h"
#include "support/scene/test_scene.h"

namespace {

struct MeshEdits : SceneTest {
  int Count(int mesh, int list) const { return scene.Count(MESH, mesh, list); }

  template <class T>
  std::vector<T> ListOf(int mesh, int list) const {
    const std::span<const T> values = scene.List<T>(MESH, mesh, list);
    return {values.begin(), values.end()};
  }

  std::vector<std::array<int, 3>> Corners(int mesh) const {
    std::vector<std::array<int, 3>> corners;
    for (const Face& face : scene.List<Face>(MESH, mesh, MESH_FACE))
      corners.push_back({face.v[0], face.v[1], face.v[2]});
    return corners;
  }

  int PointMesh(const std::vector<MvPoint>& points) {
    const int mesh = NewMesh(scene);
    MeshGeometry geometry;
    for (const MvPoint& p : points) geometry.vertices.push_back({p.x, p.y, 0});
    SetMeshGeometry(scene, mesh, geometry);
    return mesh;
  }
};

// The faces, and their order, worked out by following the incremental method step by step apart from this code:
// slots freed last are taken first, and the faces come out in slot order.
TEST_F(MeshEdits, TriangulatingGivesTheFacesInTheirSlotOrder) {
  const struct {
    std::vector<MvPoint> points;
    std::vector<std::array<int, 3>> faces;
  } cases[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}}, {{4, 3, 0}, {1, 4, 0}, {2, 4, 1}, {2, 3, 4}}},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{2, 3, 0}, {2, 0, 1}}},
      {{{0.238, 0.544},
        {0.37, 0.604},
        {0.626, 0.066},
        {0.013, 0.837},
        {0.259, 0.234},
        {0.996, 0.47},
        {0.836, 0.476},
        {0.639, 0.151},
        {0.635, 0.868},
        {0.523, 0.741},
        {0.671, 0.064},
        {0.758, 0.591}},
       {{1, 0, 4},
        {4, 0, 3},
        {1, 3, 0},
        {9, 3, 1},
        {10, 7, 2},
        {8, 3, 9},
        {7, 1, 4},
        {7, 4, 2},
        {11, 8, 9},
        {5, 11, 6},
        {11, 9, 1},
        {11, 1, 7},
        {6, 11, 7},
        {5, 8, 11},
        {5, 6, 7},
        {5, 7, 10}}},
  };
  for (const auto& c : cases) {
    const int mesh = PointMesh(c.points);
    scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);
    SetFaceSelect(scene, mesh, 0, true);
    TriangulateMesh(scene, mesh, {});
    EXPECT_EQ(Corners(mesh), c.faces) << c.points.size();
    EXPECT_TRUE(SelectedFaces(scene, mesh).empty());
    EXPECT_EQ(Count(mesh, MESH_FACEFLG), 0) << c.points.size();
  }
}

// Vertex 2 of five goes: a face on it goes, the others and the links follow the new numbering. Lists that hold an
// entry for each vertex shrink with them, whichever way the deletion chooses; short normals count, short original
// numbers are left alone.
TEST_F(MeshEdits, DeletingVerticesRenumbersListsLinksAndFacesEitherWay) {
  for (const int vertices : {5, 40}) {  // 1 of 5 is rebuilt, 1 of 40 taken out entry by entry
    const int mesh = NewMesh(scene);
    MeshGeometry geometry;
    for (int i = 0; i < vertices; ++i) {
      geometry.vertices.push_back(Vector(i, 0, 0));
      geometry.texCos.push_back({double(i), 0});
      geometry.colors.push_back(i);
      geometry.originalVertices.push_back(100 + i);
    }
    geometry.faces = {{7, {1, 3, 4}}, {5, {1, 2, 3}}};
    SetMeshGeometry(scene, mesh, geometry);
    scene.PutList(std::vector<Vector>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, MESH, mesh, MESH_NORMAL);
    scene.PutList(std::vector<int>{7, 8}, MESH, mesh, MESH_ORIG_NORMAL);
    const int a = scene.NewTracker(0), b = scene.NewTracker(0);
    AddVLink(scene, mesh, 2, a);
    AddVLink(scene, mesh, 4, b);
    scene.PutList(std::vector<TripleLink>{{a, 0, {0, 1, 2}, {}}, {b, 0, {1, 3, 4}, {}}, {a, 0, {0, 1, 3}, {}}}, MESH,
                  mesh, MESH_TRILINK);
    SetVtxSelect(scene, mesh, 2, true);
    SetFaceSelect(scene, mesh, 0, true);
    DeleteSelectedVertices(scene, mesh);

    EXPECT_EQ(Count(mesh, MESH_VTX), vertices - 1);
    EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 2), Vector(3, 0, 0));
    EXPECT_EQ(Corners(mesh), (std::vector<std::array<int, 3>>{{1, 2, 3}}));
    EXPECT_EQ(scene.Get<Face>(MESH, mesh, MESH_FACE, 0).flags, 7);
    EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_TEXC, 3).x, 4);
    EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCOLOR, 3), 4);
    EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_ORIG_VTX, 3), 104);
    EXPECT_EQ(Count(mesh, MESH_ORIG_VTX), vertices - 1);
    // The normal list is short of the vertices: vertex 3 keeps its normal, and what lies past the list reads as its
    // default.
    EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_NORMAL, 2), Vector(0, 0, -1));
    EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_NORMAL, 3), scene.GetListDefault<Vector>(MESH, mesh, MESH_NORMAL));
    EXPECT_EQ(ListOf<int>(mesh, MESH_ORIG_NORMAL), (std::vector<int>{7, 8}));
    EXPECT_EQ(Count(mesh, MESH_TRACKER_LINK), 1);
    EXPECT_EQ(TrkVLink(scene, mesh, 3, 0), b);
    const std::vector<TripleLink> triangles = ListOf<TripleLink>(mesh, MESH_TRILINK);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(std::vector<int>(triangles[0].vertex, triangles[0].vertex + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::vector<int>(triangles[1].vertex, triangles[1].vertex + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(SelectedVertices(scene, mesh).empty());
    EXPECT_TRUE(SelectedFaces(scene, mesh).empty());
  }
}

TEST_F(MeshEdits, ACompactedListKeepsItsTypeAndDefaultAndFillsWhatTheOldOneLacked) {
  const int mesh = PointMesh({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  scene.PutList(std::vector<Vector>{{1, 1, 1}, {2, 2, 2}}, MESH, mesh, MESH_NORMAL);
  CompactVertexList(scene, mesh, MESH_NORMAL, 3, std::vector<int>{-1, 0, 1, 2});
  const Vector absent = scene.GetListDefault<Vector>(MESH, mesh, MESH_NORMAL);
  EXPECT_EQ(ListOf<Vector>(mesh, MESH_NORMAL), (std::vector<Vector>{{2, 2, 2}, absent, absent}));
}

// Unused vertices go even without a selection, which is emptied; a mesh without faces loses them all.
TEST_F(MeshEdits, DeletingUnusedVerticesEmptiesTheSelectionsAndKeepsEveryFace) {
  const int mesh = PointMesh({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  scene.PutList(std::vector<Face>{{7, {4, 1, 3}}, {7, {3, 1, 4}}}, MESH, mesh, MESH_FACE);
  SetVtxSelect(scene, mesh, 1, true);
  DeleteUnusedVertices(scene, mesh);
  EXPECT_EQ(Corners(mesh), (std::vector<std::array<int, 3>>{{2, 0, 1}, {1, 0, 2}}));
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 1), Vector(3, 0, 0));
  EXPECT_TRUE(SelectedVertices(scene, mesh).empty());

  SetVtxSelect(scene, mesh, 0, true);
  DeleteUnusedVertices(scene, mesh);  // all used
  EXPECT_EQ(Count(mesh, MESH_VTX), 3);
  EXPECT_TRUE(SelectedVertices(scene, mesh).empty());

  const int loose = PointMesh({{0, 0}, {1, 0}});
  DeleteUnusedVertices(scene, loose);
  EXPECT_EQ(Count(loose, MESH_VTX), 0);
}

// The faces around the selection go and the hole is filled from its rim; the selected vertices those faces used stay,
// selected and unused. A selection that no face uses leaves the faces as they are.
TEST_F(MeshEdits, RemovingAndRepairingFillsTheHoleAndLeavesFacesThatTouchNoSelection) {
  const int mesh = PointMesh({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {5, 5}});
  const std::vector<Face> fan{{7, {0, 1, 4}}, {7, {1, 2, 4}}, {7, {2, 3, 4}}, {7, {3, 0, 4}}};
  scene.PutList(fan, MESH, mesh, MESH_FACE);
  SetVtxSelect(scene, mesh, 5, true);
  RemoveAndRepair(scene, mesh, {});
  EXPECT_EQ(Corners(mesh).size(), 4u);
  EXPECT_EQ(scene.Get<Face>(MESH, mesh, MESH_FACE, 2).v[0], 2);
  EXPECT_EQ(ListOf<int>(mesh, MESH_SELVTX), std::vector<int>{});

  SetVtxSelection(scene, mesh, {4});
  RemoveAndRepair(scene, mesh, {});
  const std::vector<std::array<int, 3>> faces = Corners(mesh);
  ASSERT_EQ(faces.size(), 2u);
  for (const auto& face : faces) EXPECT_EQ(std::ranges::count(face, 4), 0);
  EXPECT_EQ(ListOf<int>(mesh, MESH_SELVTX), std::vector<int>{4});
  EXPECT_TRUE(SelectedFaces(scene, mesh).empty());
  // The removed faces' flags go with them.
  EXPECT_EQ(Count(mesh, MESH_FACEFLG), 0);
}

// Two faces share the edge 1-2, whose ends are selected with vertex 0: face 0 splits in four, face 1 in two, and the
// shared edge has one midpoint. Colours round halves to even; original numbers are left as they were.
TEST_F(MeshEdits, SplittingEdgesSharesMidpointsAndMixesTheValuesOfTheirEnds) {
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  geometry.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
  geometry.faces = {{5, {0, 1, 2}}, {7, {1, 3, 2}}};
  geometry.colors = {10 | 10 << 8, 11 | 13 << 8, 0, 0};
  geometry.texCos = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  geometry.originalVertices = {3, 2, 1, 0};
  SetMeshGeometry(scene, mesh, geometry);
  SetVtxSelection(scene, mesh, {0, 1, 2});
  SubdivideEdges(scene, mesh);

  // The midpoints in the order 0-1, 1-2, 2-0: vertices 4, 5, 6.
  EXPECT_EQ(Corners(mesh),
            (std::vector<std::array<int, 3>>{{0, 4, 6}, {5, 3, 2}, {4, 1, 5}, {6, 5, 2}, {5, 6, 4}, {1, 3, 5}}));
  const std::vector<Face> faces = ListOf<Face>(mesh, MESH_FACE);
  for (const int i : {0, 2, 3, 4}) EXPECT_EQ(faces[i].flags, 5) << i;
  EXPECT_EQ(faces[1].flags, 7 & ~1);
  EXPECT_EQ(faces[5].flags, 7 & ~2);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 5), Vector(1, 1, 0));
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_TEXC, 5), (MvPoint{0.5, 0.5}));
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_VTXCOLOR, 4), 10 | 12 << 8);  // 10.5 to 10, 11.5 to 12
  EXPECT_EQ(ListOf<int>(mesh, MESH_ORIG_VTX), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(ListOf<int>(mesh, MESH_SELVTX), (std::vector<int>{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(ListOf<int>(mesh, MESH_SELFACE), (std::vector<int>{0, 2, 3, 4}));

  // A face centre: colour bytes 10, 11 and 13 give 11; the centre alone is selected when the corners were not.
  const int facet = NewMesh(scene);
  SetMeshGeometry(
      scene, facet,
      MeshGeometry{.vertices = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, .faces = {{7, {0, 1, 2}}}, .colors = {10, 11, 13}});
  SetFaceSelect(scene, facet, 0, true);
  SubdivideFacets(scene, facet);
  EXPECT_EQ(Corners(facet), (std::vector<std::array<int, 3>>{{0, 1, 3}, {1, 2, 3}, {2, 0, 3}}));
  EXPECT_EQ(scene.Get<int>(MESH, facet, MESH_VTXCOLOR, 3), 11);
  EXPECT_EQ(Count(facet, MESH_TEXC), 0);
  EXPECT_EQ(ListOf<int>(facet, MESH_SELVTX), std::vector<int>{3});
  EXPECT_TRUE(SelectedFaces(scene, facet).empty());
}

// Normals average the unit normals of the faces round a vertex without renormalising, in a list that grows with
// (1, 0, 0); the original normal numbers go with the old normals, and a mesh without vertices is left untouched.
TEST_F(MeshEdits, SmoothNormalsAverageTheFaceNormalsAndForgetTheirOriginalNumbers) {
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  geometry.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}};
  geometry.faces = {{7, {0, 1, 2}}, {7, {0, 3, 1}}};
  geometry.originalVertices = {0, 1, 2, 3, 4};
  geometry.originalNormals = {0, 0, 0, 0, 0};
  SetMeshGeometry(scene, mesh, geometry);
  ComputeNormals(scene, mesh);
  const std::vector<Vector> normals = ListOf<Vector>(mesh, MESH_NORMAL);
  ASSERT_EQ(normals.size(), 5u);
  EXPECT_EQ(normals[0], Vector(0, 0.5, 0.5));
  EXPECT_NEAR(Length(normals[1]), std::sqrt(0.5), 1e-12);
  EXPECT_EQ(normals[2], Vector(0, 0, 1));
  EXPECT_EQ(normals[4], Vector());
  EXPECT_EQ(scene.GetListDefault<Vector>(MESH, mesh, MESH_NORMAL), Vector(1, 0, 0));
  EXPECT_EQ(Count(mesh, MESH_ORIG_NORMAL), 0);
  EXPECT_EQ(Count(mesh, MESH_ORIG_VTX), 5);

  const int empty = NewMesh(scene);
  scene.PutList(std::vector<int>{6}, MESH, empty, MESH_ORIG_NORMAL);
  ComputeNormals(scene, empty);
  EXPECT_EQ(Count(empty, MESH_ORIG_NORMAL), 1);
}

// Many selected vertices are summed in chunks on the workers, and the mean is that of the vertices summed one by one.
TEST_F(MeshEdits, TheSelectedCentreIsTheSameSummedOnWorkers) {
  const ParallelServer server(4);
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  for (int i = 0; i < 9000; ++i) geometry.vertices.push_back(Vector(i % 7, i % 13, i));
  SetMeshGeometry(scene, mesh, geometry);
  std::vector<int> selected;
  Vector sum;
  for (int i = 0; i < 9000; i += 2) selected.push_back(i), sum += geometry.vertices[i];
  SetVtxSelection(scene, mesh, selected);
  const Vector centre = GetSelectedCenter(scene, mesh, 0), expected = sum / double(selected.size());
  EXPECT_LT(Distance(centre, expected), 1e-9);
}

// A moving object's camera is the one that maps, and the caller learns which it is. Cropping fills the unit square;
// without coordinates the range is left inside out.
TEST_F(MeshEdits, CameraMapsResolveTheCameraAndCroppingFillsTheUnitSquare) {
  const int mesh = PointMesh({{0, 0}, {1, 0}, {0, 1}});
  SetMeshTransform(scene, mesh, 0, scene.GetObjTransformValue(0, 0) * Transform::Translation({0, 0, -5}));
  int camera = scene.NewObject();
  ASSERT_NE(camera, 0);
  const MvRectD range = CameraMapBounds(scene, mesh, camera, 0);
  EXPECT_EQ(camera, 0);
  camera = scene.NewObject();
  ApplyCameraMap(scene, mesh, camera, 0);
  EXPECT_EQ(camera, 0);
  EXPECT_NEAR(scene.Get<MvPoint>(MESH, mesh, MESH_TEXC, 0).x, 0.5, 1e-12);
  EXPECT_NEAR(scene.Get<MvPoint>(MESH, mesh, MESH_UVLO).x, range.left, 1e-12);
  EXPECT_NEAR(scene.Get<MvPoint>(MESH, mesh, MESH_UVHI).y, range.bottom, 1e-12);

  scene.PutList(std::vector<MvPoint>{{0.2, 0.9}, {0.6, 0.4}, {0.4, 0.5}}, MESH, mesh, MESH_TEXC);
  CropTexCos(scene, mesh);
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_UVLO), (MvPoint{0, 0}));
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_UVHI), (MvPoint{1, 1}));
  EXPECT_NEAR(scene.Get<MvPoint>(MESH, mesh, MESH_TEXC, 2).x, 0.5, 1e-12);

  const int bare = NewMesh(scene);
  CropTexCos(scene, bare);
  EXPECT_EQ(scene.Get<MvPoint>(MESH, bare, MESH_UVLO), (MvPoint{1e10, 1e10}));
  EXPECT_EQ(scene.Get<MvPoint>(MESH, bare, MESH_UVHI), (MvPoint{-1e10, -1e10}));
}

// Choosing meshes ends a single selection, and that is a further change of selection.
TEST_F(MeshEdits, SelectingAMeshEndsTheSingleSelectionAsASecondChange) {
  const int mesh = NewMesh(scene);
  scene.Put(int(OBJECT), SCENE, SCENE_SELECTEDKIND);
  scene.Put(0, SCENE, SCENE_SELECTEDTHING);
  const uint64_t before = SelectionSerial();
  SelectMesh(scene, mesh, true);
  EXPECT_EQ(SelectionSerial() - before, 2u);
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDKIND), -1);
  SelectMesh(scene, mesh, true);
  EXPECT_EQ(SelectionSerial() - before, 3u);
  EXPECT_EQ(scene.Count(SCENE, SCENE_SELMESH), 1);
}

[[noreturn]] void Throw(const std::string& text) { throw std::runtime_error(text); }

TEST_F(MeshEdits, AStrokePointNeedsAStrokeThatEndsAtTheLastPoint) {
  const int mesh = NewMesh(scene);
  const AssertHandler previous = SetAssertHandler(Throw);
  const auto failure = [&] {
    try {
      AddStrokePoint(scene, mesh, {0.5, 0.5});
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(failure().rfind("sidx >= 0", 0), 0u);
  scene.Append(StrokeHeader{}, MESH, mesh, MESH_STROKEHDR);
  EXPECT_EQ(failure(), "");
  scene.Append(MvPoint{}, MESH, mesh, MESH_STROKEPOS);
  EXPECT_EQ(failure().rfind("skh.start + skh.count == pidx", 0), 0u);
  SetAssertHandler(previous);
}

}  // namespace
