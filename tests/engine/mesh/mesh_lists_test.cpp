/*
 * Exercises the lists a mesh keeps in the scene, along with its geometry stamp, clone names,
 * illumination keys, ray hits and mixing coefficients. Most tests build a mesh with Strip, change
 * it through the edit functions, then read the stored lists back, so the exact contents and
 * lengths are checked as well as the query results. Stamps are only compared for equality: a
 * changed geometry must give a different one, and a restored geometry its earlier one. Expected
 * numbers follow from Strip's layout, so a change there alters many expectations below.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <vector>

#include "core/base/parallel.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_queries.h"
#include "support/scene/test_scene.h"

namespace {

struct MeshLists : SceneTest {
  // Returns a copy because a span has no == to compare with a vector, and because a span would
  // view storage that later edits change.
  std::vector<int> Ints(int mesh, int list) const {
    const std::span<const int> stored = scene.List<int>(MESH, mesh, list);
    return {stored.begin(), stored.end()};
  }

  /// A strip of `count` unit triangles along x, each on its own three vertices.
  int Strip(int count, double z = 0) {
    MeshGeometry geometry;
    for (int i = 0; i < count; ++i) {
      // Triangle 2, for example, gets (2, 0, z), (3, 0, z) and (2, 1, z) as vertices 6, 7 and 8.
      // Neighbours may touch but share no vertex number, so selecting three vertices can complete
      // one face only.
      geometry.vertices.insert(geometry.vertices.end(), {{double(i), 0, z}, {i + 1.0, 0, z}, {double(i), 1, z}});
      geometry.faces.push_back({kAllEdges, {3 * i, 3 * i + 1, 3 * i + 2}});
    }
    const int mesh = NewMesh(scene);
    SetMeshGeometry(scene, mesh, geometry);
    return mesh;
  }
};

// The triangle links of a new mesh grow with the element an upgraded project gives them: every bit set.
TEST_F(MeshLists, ANewMeshsTriangleLinksDefaultToAllBitsSet) {
  const auto element = scene.GetListDefault<TripleLink>(MESH, NewMesh(scene), MESH_TRILINK);
  std::array<uint32_t, 8> allBits;
  allBits.fill(~0u);
  // The cast compiles only while TripleLink is trivially copyable and exactly 32 bytes. Comparing
  // integers also matters: all bits set, read as a floating-point number, is a NaN, which does not
  // even equal itself.
  EXPECT_EQ((std::bit_cast<std::array<uint32_t, 8>>(element)), allBits);
}

// Clearing lowers the listed flags where they stand; deleting a face takes its flag with it, so later faces keep
// theirs.
TEST_F(MeshLists, SelectionsClearInPlaceAndADeletedFaceTakesItsFlag) {
  const int mesh = Strip(10);
  for (const int v : {4, 1, 8}) SetVtxSelect(scene, mesh, v, true);
  ClearVtxSelect(scene, mesh);
  EXPECT_TRUE(Ints(mesh, MESH_SELVTX).empty());
  // The flag list reaches only as far as the highest vertex ever selected: 8 gives 9 flags, though
  // the strip has 30 vertices.
  EXPECT_EQ(Ints(mesh, MESH_VTXFLG), std::vector<int>(9, 0));

  for (const int f : {1, 3, 7}) SetFaceSelect(scene, mesh, f, true);
  ASSERT_EQ(scene.Count(MESH, mesh, MESH_FACEFLG), 8);
  DeleteFace(scene, mesh, 3);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_FACE), 9);
  // Face 7 moves down to 6 when face 3 goes, and the 8 flags become 7.
  EXPECT_EQ(Ints(mesh, MESH_SELFACE), (std::vector<int>{1, 6}));
  EXPECT_EQ(Ints(mesh, MESH_FACEFLG), (std::vector<int>{0, 1, 0, 0, 0, 0, 1}));
  // A face past the end of the flag list has no flag to lose.
  DeleteFace(scene, mesh, 8);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_FACEFLG), 7);

  ClearFaceSelect(scene, mesh);
  EXPECT_TRUE(Ints(mesh, MESH_SELFACE).empty());
  EXPECT_EQ(Ints(mesh, MESH_FACEFLG), std::vector<int>(7, 0));

  // Only faces with all three corners selected come back, and the flag list keeps its length.
  SetFaceSelect(scene, mesh, 0, true);
  // Vertices 15 to 17 belonged to face 5, which became face 4 when face 3 was deleted; 6 to 8 are
  // still face 2. Face 0, selected just before, must drop out because its corners are not
  // selected.
  for (const int v : {6, 7, 8, 15, 16, 17}) SetVtxSelect(scene, mesh, v, true);
  EXPECT_EQ(SelectFacesFromVertices(scene, mesh), 2);
  EXPECT_EQ(Ints(mesh, MESH_SELFACE), (std::vector<int>{2, 4}));
  EXPECT_EQ(Ints(mesh, MESH_FACEFLG), (std::vector<int>{0, 0, 1, 0, 1, 0, 0}));
}

// One vertex leaves every list that follows the vertices, and no other.
TEST_F(MeshLists, DeletingAVertexTakesItOutOfTheListsThatFollowTheVertices) {
  const int mesh = Strip(1);
  scene.PutList(std::vector<MvPoint>{{0, 0}, {1, 0}, {0, 1}}, MESH, mesh, MESH_TEXC);
  scene.PutList(std::vector<int>{10, 11, 12}, MESH, mesh, MESH_ORIG_VTX);
  scene.PutList(std::vector<int>{20, 21}, MESH, mesh, MESH_ORIG_NORMAL);  // one short: not valid
  scene.PutList(std::vector<int>{0x10, 0x20, 0x30}, MESH, mesh, MESH_VTXCOLOR);
  const int64_t stamp = MeshGeometryStamp(scene, mesh);

  DeleteVertex(scene, mesh, 1);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_VTX), 2);
  // The old vertex 2 has moved down into the gap.
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 1), Vector(0, 1, 0));
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_TEXC), 2);
  EXPECT_EQ(Ints(mesh, MESH_ORIG_VTX), (std::vector<int>{10, 12}));
  // With two entries for three vertices this list does not follow the vertices, so it must stay
  // whole.
  EXPECT_EQ(Ints(mesh, MESH_ORIG_NORMAL), (std::vector<int>{20, 21}));
  EXPECT_EQ(Ints(mesh, MESH_VTXCOLOR), (std::vector<int>{0x10, 0x30}));
  EXPECT_EQ(GetVtxColor(scene, mesh, 1), 0x30);
  // Two colours remain, so index 2 is past the end and reads as the default.
  EXPECT_EQ(GetVtxColor(scene, mesh, 2), kOpaqueBlack);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_NORMAL), 0);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_FACE), 1);  // the caller renumbers the faces
  EXPECT_NE(MeshGeometryStamp(scene, mesh), stamp);
}

// Each mesh is drawn from caches made for its own geometry after a whole-tree step that deletes another mesh before
// it, or moves its vertices without changing a count, and after the step's cancel, undo and redo.
TEST_F(MeshLists, EachMeshKeepsCachesOfItsOwnGeometryThroughAWholeTreeStep) {
  const int first = Strip(1), second = Strip(1, 1);
  scene.Accept("Meshes");
  const auto stamps = [&] {
    std::vector<int64_t> list;
    for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) list.push_back(MeshGeometryStamp(scene, mesh));
    return list;
  };
  const std::vector<int64_t> before = stamps();
  const struct {
    const char* step;
    std::function<void()> change;
  } kCases[] = {{"deletes the first mesh", [&] { DeleteMesh(scene, first); }}, {"moves the first mesh's vertices", [&] {
                                                                                  MeshGeometry moved =
                                                                                      GetMeshGeometry(scene, first);
                                                                                  for (Vector& vertex : moved.vertices)
                                                                                    vertex.z += 5;
                                                                                  SetMeshGeometry(scene, first, moved);
                                                                                }}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    // Both passes end in the starting state, the first by cancelling and the second by a final
    // undo, so every case can be compared with the same `before`.
    for (const bool accept : {false, true}) {
      scene.MondoBegin();
      c.change();
      // Drawn while the step runs.
      const std::vector<int64_t> during = stamps();
      // No earlier stamp may reappear, not even for the second mesh, whose geometry is unchanged
      // but whose number becomes 0 when the first is deleted.
      for (const int64_t stamp : during) EXPECT_EQ(std::ranges::count(before, stamp), 0);
      if (!accept) {
        scene.MondoCancel();
        EXPECT_EQ(stamps(), before) << "cancelled";
        continue;
      }
      scene.MondoAccept("Whole");
      scene.Undo();
      EXPECT_EQ(stamps(), before) << "undone";
      scene.Redo();
      // Redo must bring back the very stamps seen during the step, not new ones.
      EXPECT_EQ(stamps(), during) << "redone";
      scene.Undo();
    }
  }
  EXPECT_EQ(scene.Count(MESH), 2);
  EXPECT_EQ(GetMeshGeometry(scene, second).vertices.front().z, 1);
}

TEST_F(MeshLists, OriginalNumbersCountOnlyWithOneForEachVertex) {
  const int mesh = Strip(1);
  // The mesh has three vertices, so only lists of three are valid. The count is the highest number
  // plus one: {4, 9, 0} gives 10, while a valid list of negatives gives 0.
  const struct {
    std::vector<int> numbers;
    bool valid;
    int count;
  } cases[] = {{{4, 9}, false, 0}, {{-1, -3, -1}, true, 0}, {{4, 9, 0}, true, 10}, {{}, false, 0}};
  for (const auto& c : cases) {
    for (const int list : {MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC}) scene.PutList(c.numbers, MESH, mesh, list);
    EXPECT_EQ(HasOriginalVertexNumbers(scene, mesh), c.valid) << c.numbers.size();
    EXPECT_EQ(HasOriginalNormalNumbers(scene, mesh), c.valid);
    EXPECT_EQ(HasOriginalTextureNumbers(scene, mesh), c.valid);
    EXPECT_EQ(CountOriginalVertices(scene, mesh), c.count);
    EXPECT_EQ(CountOriginalNormals(scene, mesh), c.count);
    EXPECT_EQ(CountOriginalTextures(scene, mesh), c.count);
  }
  scene.PutList(std::vector<int>{4, 9, 0}, MESH, mesh, MESH_ORIG_NORMAL);
  EXPECT_EQ(OriginalNormal(scene, mesh, 1), 9);
  const int64_t stamp = MeshGeometryStamp(scene, mesh);
  ClearOriginalNormalNumbers(scene, mesh);
  EXPECT_FALSE(HasOriginalNormalNumbers(scene, mesh));
  EXPECT_NE(MeshGeometryStamp(scene, mesh), stamp);
}

TEST_F(MeshLists, ACloneTakesTheFirstFreeNumberAfterItsSourcesBaseName) {
  // A trailing underscore with its digits is cut off, then numbers are tried from 1: "Plane_12"
  // becomes "Plane_2" because "Plane_1" is taken. "12" has no underscore and stays whole. "box_2"
  // differs in case, so it does not block "Box_2".
  const struct {
    std::vector<std::string> others;
    std::string source, clone;
  } cases[] = {{{"Plane_1"}, "Plane_12", "Plane_2"},
               {{}, "Plane_", "Plane_1"},
               {{}, "12", "12_1"},
               {{"Box_1", "box_2"}, "Box", "Box_2"}};
  for (const auto& c : cases) {
    while (scene.Count(MESH)) DeleteMesh(scene, 0);
    for (const std::string& name : c.others) scene.PutS(name, MESH, NewMesh(scene), MESH_NAME);
    const int source = NewMesh(scene);
    scene.PutS(c.source, MESH, source, MESH_NAME);
    EXPECT_EQ(scene.ItemName(MESH, scene.CloneMesh(source)), c.clone) << c.source;
  }
  // These names are left from the last case.
  EXPECT_TRUE(scene.IsMeshNameUsed("Box_1"));
  EXPECT_FALSE(scene.IsMeshNameUsed("BOX_1"));
}

TEST_F(MeshLists, IlluminationKeysAreReadRaisedToZeroAndClearedTogether) {
  const int mesh = NewMesh(scene);
  EXPECT_FALSE(IsMeshIlluminated(scene, mesh));
  SetMeshIlluminationKey(scene, mesh, 4, {1.0, 0.5, -0.25});
  EXPECT_TRUE(IsMeshIlluminated(scene, mesh));
  EXPECT_EQ(GetMeshIllumination(scene, mesh, 4), Vector(1.0, 0.5, 0));
  // Red sits in the lowest byte: 1.0 gives ff, 0.5 gives 80, and the raised blue gives 00.
  EXPECT_EQ(GetMeshDrawColor(scene, mesh, 4), PackedColor(0x0080ff));
  ClearMeshIllumination(scene, mesh);
  EXPECT_FALSE(IsMeshIlluminated(scene, mesh));
  // Without keys the mesh's own colour is drawn again.
  EXPECT_EQ(GetMeshDrawColor(scene, mesh, 4), scene.Get<PackedColor>(MESH, mesh, MESH_COLOR));
}

// Many workers find what one finds: the nearest face, the lowest of equals, and nothing at 1e10 or beyond.
TEST_F(MeshLists, ParallelRaysFindTheNearestFaceAndTheFirstOfEquals) {
  const int faces = 5000;
  const int mesh = Strip(faces, 0);
  // Face 3000 is lifted nearer the ray's start; face 3010, in the same chunk, copies it: equally near but later.
  for (const int lifted : {3000, 3010}) {
    for (int corner = 0; corner < 3; ++corner) {
      // The lifted triangles lie at z = 1 over face 0, so a ray from z = 5 meets them at distance
      // 4 and face 0 only at 5.
      const Vector corners[] = {{0.2, 0.2, 1}, {1.2, 0.2, 1}, {0.2, 1.2, 1}};
      scene.Put(corners[corner], MESH, mesh, MESH_VTX, 3 * lifted + corner);
    }
  }
  FlushMeshScratch(scene, mesh);
  for (const int workers : {0, 4}) {
    // Declared inside the loop so that the workers end with their pass.
    std::optional<ParallelServer> server;
    if (workers) server.emplace(workers);
    const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh, 0, -1, {0.25, 0.25, 5}, {0, 0, -1});
    ASSERT_TRUE(hit) << workers;
    EXPECT_EQ(hit->facet, 3000) << workers;
    EXPECT_DOUBLE_EQ(hit->distance, 4);
    EXPECT_EQ(IntersectMesh(scene, mesh, 0, -1, {2.25, 0.25, 5}, {0, 0, -1})->facet, 2);
    // The plane is exactly 1e10 away, which already counts as out of reach.
    EXPECT_FALSE(IntersectMesh(scene, mesh, 0, -1, {2.25, 0.25, 1e10}, {0, 0, -1}));
  }
}

TEST(MixingCoefficients, HoldForSmallFacetsFarOffAndForLargeOnes) {
  const struct {
    // Near 3e6 neighbouring doubles lie about 4.7e-10 apart, nearly 5e-7 of a facet 1e-3 wide, so
    // the tolerance of 1e-6 leaves little room for further error.
    Vector offset;
    double size;
  } cases[] = {{{0, 0, 0}, 1}, {{3e6, -2e6, 1e6}, 1e-3}, {{0, 0, 0}, 1e7}};
  for (const auto& c : cases) {
    const std::array<Vector, 3> corners = {c.offset, c.offset + Vector(c.size, 0, 0), c.offset + Vector(0, c.size, 0)};
    Vector mixing;
    ASSERT_TRUE(ComputeMixingCoefficients(corners, c.offset + Vector(0.25, 0.5, 0) * c.size, mixing));
    // The point is a quarter along the first edge and half along the second, which leaves 1 - 0.25
    // - 0.5 = 0.25 for the first corner.
    EXPECT_NEAR(Distance(mixing, {0.25, 0.25, 0.5}), 0, 1e-6) << c.size;
    ASSERT_TRUE(ComputeMixingCoefficients(corners, corners[1], mixing));
    EXPECT_NEAR(Distance(mixing, {0, 1, 0}), 0, 1e-6) << c.size;
  }
}

}  // namespace
