// The tables derived from a mesh's lists, and the records on those lists that keep them between requests.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_scratch.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/db/node.h"
#include "support/scene/test_scene.h"

namespace {

// Builds small meshes whose derived tables can be worked out by hand, then checks both the spans
// the getters hand out and the records behind them. Each getter computes its table on first
// request, leaves it as a scratch record on one of the mesh's lists, and serves later requests
// from there while the lengths in the record's key still match. A change that keeps the lengths
// therefore shows only after a forced rebuild or a flush. The last two tests stand apart and check
// scaled bounds and the edge accumulator.
std::vector<int> Copy(std::span<const int> table) { return {table.begin(), table.end()}; }

struct MeshCaches : SceneTest {
  int MeshOf(const MeshGeometry& geometry) {
    const int mesh = NewMesh(scene);
    SetMeshGeometry(scene, mesh, geometry);
    return mesh;
  }
  template <class Record>
  const Record* Held(int mesh) const {
    // The cast is sound only because a record is looked up by its own kind, so each kind has to
    // belong to one record type. A missing record comes back as null, which the tests use to see
    // that a table was dropped.
    return static_cast<const Record*>(scene.FindScratch(Record::kKind, {MESH, mesh, Record::kList}));
  }
  // Taken before and after a table is requested, the difference is what the record adds to its
  // list. The list must exist, as the lookup is dereferenced directly.
  int64_t ListMemory(int mesh, int list) const { return scene.Lookup(MESH, mesh, list)->MemoryUse(); }
};

TEST_F(MeshCaches, RepeatedVerticesLoopInTheirGroupsAndTheHighestVertexRepresentsEach) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::vector<Vector> vertices;
    std::vector<int> group, representatives;
  } cases[] = {
      {"one vertex", {{1, 2, 3}}, {0}, {0}},
      // 0, 2 and 3 share a place; the lone vertex sorts first, by its lower z.
      {"three and one", {{0, 0, 1}, {5, 5, 0}, {0, 0, 1}, {0, 0, 1}}, {1, 0, 1, 1}, {1, 3}},
      // The same bits twice, but NaN equals nothing; -0 is 0.
      {"NaN", {{nan, 0, 0}, {nan, 0, 0}, {-0.0, 0, 0}, {0, 0, 0}}, {1, 2, 0, 0}, {3, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int mesh = MeshOf({.vertices = c.vertices});
    std::span<const int> loops, group, representatives;
    // The return value is the number of groups, not of vertices: 2 for "three and one", and 3 for
    // "NaN", where the two zeros share group 0 and each NaN vertex gets a group of its own.
    EXPECT_EQ(GetRepeatedVertices(scene, mesh, false, &loops, &group, &representatives), int(c.representatives.size()));
    EXPECT_EQ(Copy(group), c.group);
    EXPECT_EQ(Copy(representatives), c.representatives);
    // A vertex alone has -1; the others are one closed loop through exactly their group.
    for (int v = 0; v < int(c.group.size()); ++v) {
      const int members = int(std::ranges::count(c.group, c.group[v]));
      if (members == 1) {
        EXPECT_EQ(loops[v], -1) << v;
        continue;
      }
      int steps = 0, at = v;
      // Follows the loop from v until it comes back. A loop that closes early stops with fewer
      // steps than members, and one that misses v stops at members + 1, so the comparison below
      // catches both and a bad table cannot hang the test.
      do {
        at = loops[at];
        // Has to end the test, since a -1 here would be used as an index on the next line.
        ASSERT_GE(at, 0);
        EXPECT_EQ(c.group[at], c.group[v]);
      } while (++steps <= members && at != v);
      EXPECT_EQ(steps, members) << v;
    }
    MeshUniqueMaps unique;
    // Both tables must number the groups alike, so that a group number from one can be used with
    // the other.
    GetUniqueMaps(scene, mesh, unique);
    EXPECT_EQ(Copy(group), Copy(unique[MeshValueKind::Vertex].to));
    EXPECT_EQ(Copy(representatives), Copy(unique[MeshValueKind::Vertex].from));
  }
}

TEST_F(MeshCaches, UniqueMapsNumberEachPresentKindAndNothingForAnEmptyMesh) {
  const int mesh = MeshOf({.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, .texCos = {{0.5, 1}, {0.9, 0}, {0.5, 1}}});
  MeshUniqueMaps maps;
  // The result is the vertex count, 3, although only 2 positions are distinct.
  EXPECT_EQ(GetUniqueMaps(scene, mesh, maps), 3);
  EXPECT_EQ(maps.vertexCount, 3);
  EXPECT_EQ(Copy(maps[MeshValueKind::Vertex].to), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(Copy(maps[MeshValueKind::Vertex].from), (std::vector<int>{2, 1}));
  // Texture coordinates sort by v first.
  EXPECT_EQ(Copy(maps[MeshValueKind::Texture].to), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(maps[MeshValueKind::Texture].Count(), 2);
  EXPECT_TRUE(maps[MeshValueKind::Normal].to.empty());
  EXPECT_EQ(maps[MeshValueKind::Normal].Count(), 0);

  const int empty = NewMesh(scene);
  // The maps still hold the previous mesh's spans, so this also shows that an empty mesh clears
  // them.
  EXPECT_EQ(GetUniqueMaps(scene, empty, maps), 0);
  EXPECT_EQ(maps.vertexCount, 0);
  EXPECT_TRUE(maps[MeshValueKind::Vertex].to.empty() && maps[MeshValueKind::Texture].from.empty());
  MeshOriginalNumbers numbers;
  EXPECT_EQ(GetOriginalNumbers(scene, empty, numbers), 0);
  std::span<const MeshEdge> edges;
  EXPECT_EQ(GetMeshEdges(scene, empty, edges), 0);
  EXPECT_EQ(GetRepeatedVertices(scene, empty, false, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(scene.FindScratch(MeshUniqueScratch::kKind, {MESH, empty, MESH_NORMAL}), nullptr);
}

TEST_F(MeshCaches, OriginalNumbersMapBackToTheHighestVertexAndNeedOneForEachVertex) {
  const struct {
    std::vector<int> vertices, normals;
    std::vector<int> vertexFrom;
    bool normalsPresent;
    std::vector<int> normalFrom;
  } cases[] = {
      {{0, 0, 2, 0}, {-1, -1, -1, -1}, {3, -1, 2}, true, {}},
      {{3, -2, 1, 1}, {0, 1, 2}, {-1, 3, -1, 0}, false, {}},
  };
  for (const auto& c : cases) {
    const int mesh = MeshOf({.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, .originalVertices = c.vertices});
    // Put straight onto the list so that its length can differ from the vertex count, as in the
    // second case with 3 normals for 4 vertices.
    scene.PutList(c.normals, MESH, mesh, MESH_ORIG_NORMAL);
    MeshOriginalNumbers numbers;
    EXPECT_EQ(GetOriginalNumbers(scene, mesh, numbers), 4);
    EXPECT_EQ(Copy(numbers[MeshValueKind::Vertex].to), c.vertices);
    // In {0, 0, 2, 0} number 0 is held by vertices 0, 1 and 3, so its entry is 3; number 1 is held
    // by none and gives -1. In {3, -2, 1, 1} the -2 is passed over, and the inverse runs up to the
    // highest number, 3.
    EXPECT_EQ(Copy(numbers[MeshValueKind::Vertex].from), c.vertexFrom);
    // All negative gives an empty inverse over a full table; one short of the vertices gives nothing.
    EXPECT_EQ(numbers[MeshValueKind::Normal].to.size(), c.normalsPresent ? 4u : 0u);
    EXPECT_EQ(numbers[MeshValueKind::Normal].Count(), 0);
    EXPECT_TRUE(numbers[MeshValueKind::Texture].to.empty());
  }
}

TEST_F(MeshCaches, EachTableIsKeptOnItsListUntilItsOwnLengthsChangeARebuildOrAFlush) {
  const int mesh = MeshOf({.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                           .faces = {{7, {0, 1, 2}}, {7, {2, 1, 3}}},
                           .normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}});
  MeshUniqueMaps maps;
  GetUniqueMaps(scene, mesh, maps);
  std::span<const int> loops;
  GetRepeatedVertices(scene, mesh, false, &loops, nullptr, nullptr);
  std::span<const MeshEdge> edges;
  // Two triangles have six sides, and the shared side 1-2 counts once.
  EXPECT_EQ(GetMeshEdges(scene, mesh, edges), 5);
  MeshOriginalNumbers numbers;
  GetOriginalNumbers(scene, mesh, numbers);

  // Each on its list with its kind.
  EXPECT_EQ(MeshRepeatScratch::kKind, 0x4D655270);
  EXPECT_EQ(MeshOriginalScratch::kKind, 0x4D654F72);
  EXPECT_EQ(MeshUniqueScratch::kKind, 0x4D65556E);
  EXPECT_EQ(MeshEdgeScratch::kKind, 0x4D65456A);
  ASSERT_TRUE(Held<MeshRepeatScratch>(mesh) && Held<MeshOriginalScratch>(mesh) && Held<MeshUniqueScratch>(mesh) &&
              Held<MeshEdgeScratch>(mesh));

  // Asking again hands out the same tables.
  MeshUniqueMaps again;
  GetUniqueMaps(scene, mesh, again);
  EXPECT_EQ(again[MeshValueKind::Vertex].to.data(), maps[MeshValueKind::Vertex].to.data());
  std::span<const MeshEdge> edgesAgain;
  GetMeshEdges(scene, mesh, edgesAgain);
  EXPECT_EQ(edgesAgain.data(), edges.data());

  // A move that keeps every length is not seen, until a rebuild.
  scene.Put(Vector(0, 0, 0), MESH, mesh, MESH_VTX, 3);
  GetUniqueMaps(scene, mesh, again);
  EXPECT_EQ(again[MeshValueKind::Vertex].Count(), 4);
  GetUniqueMaps(scene, mesh, again, true);
  EXPECT_EQ(again[MeshValueKind::Vertex].Count(), 3);
  std::span<const int> loopsAgain;
  // Rebuilding the unique maps does not renew the loops: vertex 3 still counts as alone until this
  // table is rebuilt too.
  GetRepeatedVertices(scene, mesh, false, &loopsAgain, nullptr, nullptr);
  EXPECT_EQ(loopsAgain[3], -1);
  GetRepeatedVertices(scene, mesh, true, &loopsAgain, nullptr, nullptr);
  EXPECT_EQ(loopsAgain[3], 0);

  // Dropping the normals renews the unique maps and the edges, not the loops or the original numbers.
  const NodeScratch* repeat = Held<MeshRepeatScratch>(mesh);
  const NodeScratch* original = Held<MeshOriginalScratch>(mesh);
  scene.Clear(MESH, mesh, MESH_NORMAL);
  GetRepeatedVertices(scene, mesh, false, nullptr, nullptr, nullptr);
  GetOriginalNumbers(scene, mesh, numbers);
  EXPECT_EQ(Held<MeshRepeatScratch>(mesh), repeat);
  EXPECT_EQ(Held<MeshOriginalScratch>(mesh), original);
  GetMeshEdges(scene, mesh, edges);
  // Nothing has asked for the unique maps since the normals went, so it was the request for edges
  // that renewed them.
  EXPECT_EQ(Held<MeshUniqueScratch>(mesh)->key, (MeshUniqueScratch::Key{4, 4, 0, 0}));
  EXPECT_EQ(Held<MeshEdgeScratch>(mesh)->key, (MeshEdgeScratch::Key{4, 4, 0, 0, 2}));

  // Spans taken earlier must not be read after this; the edges are fetched afresh below.
  FlushMeshScratch(scene, mesh);
  EXPECT_FALSE(Held<MeshRepeatScratch>(mesh) || Held<MeshOriginalScratch>(mesh) || Held<MeshUniqueScratch>(mesh) ||
               Held<MeshEdgeScratch>(mesh));
  // Rebuilt from the lengths of now: vertex 3 lies on vertex 0, so edges 1-3 and 2-3 weld to 0-1 and 0-2.
  EXPECT_EQ(GetMeshEdges(scene, mesh, edges), 3);
}

TEST_F(MeshCaches, RecordsReportTheirSizeOnTheirListAndCopyTheirTables) {
  const int mesh = MeshOf({.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
                           .faces = {{7, {0, 1, 2}}, {7, {3, 2, 1}}},
                           .originalVertices = {0, 4, 1, 1}});
  const int64_t bare = ListMemory(mesh, MESH_VTX), bareFaces = ListMemory(mesh, MESH_FACE);
  // Null outputs still build and keep the record, which is read further down.
  GetRepeatedVertices(scene, mesh, false, nullptr, nullptr, nullptr);
  std::span<const MeshEdge> edges;
  GetMeshEdges(scene, mesh, edges);
  MeshOriginalNumbers numbers;
  GetOriginalNumbers(scene, mesh, numbers);

  const MeshRepeatScratch& repeat = *Held<MeshRepeatScratch>(mesh);
  // Two ints for each of the 4 vertices, loop and group, and one for each of the 3
  // representatives: 64 + 32 + 12 = 108.
  EXPECT_EQ(repeat.Size(), 64 + 8 * 4 + 4 * 3);
  EXPECT_EQ(ListMemory(mesh, MESH_VTX), bare + repeat.Size());
  const MeshEdgeScratch& edge = *Held<MeshEdgeScratch>(mesh);
  // Vertex 3 lies on vertex 0, so both faces weld to the same triangle and leave 3 edges of 16
  // bytes.
  EXPECT_EQ(edge.Size(), 64 + 16 * 3);
  EXPECT_EQ(ListMemory(mesh, MESH_FACE), bareFaces + edge.Size());
  // Three vertex-length tables and the inverses: positions 3, none for normals or textures.
  EXPECT_EQ(Held<MeshUniqueScratch>(mesh)->Size(), 120 + 4 * (3 * 4 + 3));
  // Original vertex numbers up to 4 give five inverse entries.
  EXPECT_EQ(Held<MeshOriginalScratch>(mesh)->Size(), 120 + 4 * (3 * 4 + 5));

  const std::unique_ptr<MeshEdgeScratch> copy = edge.Copy();
  EXPECT_EQ(copy->kind, MeshEdgeScratch::kKind);
  EXPECT_EQ(copy->key, edge.key);
  EXPECT_NE(copy->edges.data(), edge.edges.data());
  // The copy holds exactly its edges, with no spare room.
  EXPECT_EQ(copy->edges.capacity(), edge.edges.size());
  const std::unique_ptr<MeshOriginalScratch> originals = Held<MeshOriginalScratch>(mesh)->Copy();
  // The numbers {0, 4, 1, 1} invert to vertex 0 for 0, vertex 3 as the higher of two for 1,
  // nothing for 2 and 3, and vertex 1 for 4.
  EXPECT_EQ(originals->maps[0].from, (std::vector<int>{0, 3, -1, -1, 1}));
  EXPECT_NE(originals->maps[0].from.data(), numbers[MeshValueKind::Vertex].from.data());
  const std::unique_ptr<MeshRepeatScratch> loops = repeat.Copy();
  EXPECT_EQ(loops->loops, repeat.loops);
  EXPECT_NE(loops->loops.data(), repeat.loops.data());
}

// Edges are numbered in the order they are first added and are directed; each vertex's row stays ascending.
// A still mesh's bounds are its stored corners scaled; a negative scale turns a pair of them round, and the bounds
// keep the lower value below.
TEST_F(MeshCaches, AStillMeshsBoundsStayInOrderUnderANegativeScale) {
  const int mesh = MeshOf({.vertices = {{-1, 0, 2}, {3, 1, 5}}});
  scene.Put(Vector{-2, 1, 0.5}, MESH, mesh, MESH_SCALE);
  // Dropped once the scale is in place, so that the mesh fetched next cannot be one cached before
  // it.
  GMCache::DropMesh(scene, mesh);
  const MeshBounds bounds = GMCache::GetMesh(scene, mesh, -1)->GetBounds();
  // In x, -1 and 3 scaled by -2 become 2 and -6, so the stored high corner supplies the low bound;
  // y and z keep their order.
  EXPECT_EQ(bounds.low, (Vector{-6, 0, 1}));
  EXPECT_EQ(bounds.high, (Vector{2, 1, 2.5}));
}

TEST(EdgeAccumulator, NumbersDirectedEdgesInOrderAndKeepsRowsAscending) {
  EdgeAccumulator edges;
  edges.Reset(10);
  EXPECT_EQ(edges.FindEdge(3, 7), -1) << "an empty row";
  EXPECT_EQ(edges.AddEdge(3, 7), 0);
  EXPECT_EQ(edges.AddEdge(3, 1), 1);
  EXPECT_EQ(edges.AddEdge(3, 7), 0) << "added again: the same number";
  EXPECT_EQ(edges.AddEdge(3, 4), 2);
  EXPECT_EQ(edges.FindEdge(7, 3), -1) << "the other direction is another edge";
  EXPECT_EQ(edges.FindEdge(3, 4), 2);
  EXPECT_EQ(edges.FindEdge(3, 5), -1);
  // After Reset(10) the rows are 0 to 9, so 10 is just past the end and must be answered without
  // reading a row.
  EXPECT_EQ(edges.FindEdge(10, 0), -1) << "no such vertex";
  ASSERT_EQ(edges.EdgeCount(), 3);
  EXPECT_EQ(edges.Edge(1), std::pair(3, 1));
  std::vector<int> others, numbers;
  for (const EdgeAccumulator::Entry& entry : edges.Row(3)) others.push_back(entry.other), numbers.push_back(entry.edge);
  EXPECT_EQ(others, (std::vector<int>{1, 4, 7}));
  // The numbers travel with their entries when the row is sorted: 3-7 was added first and keeps
  // number 0 although it now stands last.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 0}));
  // A reset both resizes and empties, so numbering starts again from 0.
  edges.Reset(2);
  EXPECT_EQ(edges.VertexCount(), 2);
  EXPECT_EQ(edges.EdgeCount(), 0);
}

}  // namespace
