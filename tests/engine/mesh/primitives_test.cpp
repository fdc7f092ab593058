#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "core/os/assertion.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "support/scene/test_scene.h"

namespace {

using EdgeRow = std::array<int, 4>;

std::vector<EdgeRow> Rows(const std::vector<MeshEdge>& edges) {
  std::vector<EdgeRow> rows;
  for (const MeshEdge& e : edges) rows.push_back({e.low, e.high, e.face1, e.face2});
  return rows;
}

TEST(TriangleEdgeTable, ListsEachEdgeOnceInOrderOfFirstUseAndALaterTriangleTakesTheSecondSlot) {
  const struct {
    std::vector<int32_t> indices;
    std::vector<EdgeRow> edges;
  } cases[] = {
      {{0, 1, 2, 2, 1, 3}, {{0, 1, 0, -1}, {1, 2, 0, 1}, {0, 2, 0, -1}, {1, 3, 1, -1}, {2, 3, 1, -1}}},
      // Three triangles on edge 0-1: the last one wins the second slot.
      {{0, 1, 2, 1, 0, 3, 0, 1, 4},
       {{0, 1, 0, 2}, {1, 2, 0, -1}, {0, 2, 0, -1}, {0, 3, 1, -1}, {1, 3, 1, -1}, {1, 4, 2, -1}, {0, 4, 2, -1}}},
      // The low end is the smaller by signed comparison; a tail short of a triangle is ignored.
      {{-1, 5, 2, 7, 8}, {{-1, 5, 0, -1}, {2, 5, 0, -1}, {-1, 2, 0, -1}}},
      {{4, 5}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(BuildTriangleEdgeTable(c.indices)), c.edges);
}

struct BuiltInShapes : SceneTest {};

TEST_F(BuiltInShapes, AKindWithoutATableIsAFailedCheckNamedZero) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string failed;
  const int mesh = NewMesh(scene);
  try {
    SetBuiltInShape(scene, mesh, MeshKind::Box);
  } catch (const std::runtime_error& error) {
    failed = error.what();
  }
  SetAssertHandler(previous);
  EXPECT_EQ(failed.substr(0, 3), "0 \r");
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_VTX), 0);
  SetBuiltInShape(scene, mesh, MeshKind::DummyCam);
  EXPECT_EQ(scene.Count(MESH, mesh, MESH_VTX), 37);
}

}  // namespace
