// A vertex cache moves a mesh's vertices by the numbers they had in the file the mesh came from.
#include <gtest/gtest.h>

#include <vector>

#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

// Vertices 0 and 1 share one place, as when a file's vertex is split in two, so the mesh has three
// vertices while the cache written below holds two points per frame.
TEST_F(SceneTest, AVertexCacheMovesSplitVerticesByTheirOriginalNumbers) {
  TempFolder folder;
  MeshGeometry geometry;
  geometry.vertices = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, geometry);
  const std::string path = folder.File("two.pc2");
  ASSERT_EQ(WritePc2Cache(path, 0, 1,
                          [](int) {
                            return std::vector<Vector>{{1, 2, 3}, {4, 5, 6}};
                          }),
            CacheWrite::kWritten);
  scene.PutS(path, MESH, mesh, MESH_VTXCACHE_FILE);
  // Axis mode 0 and a scale of 1 leave the stored numbers as they are, so the positions can be
  // compared exactly.
  scene.Put(0, MESH, mesh, MESH_VTXCACHE_AXES);
  scene.Put(Vector{1, 1, 1}, MESH, mesh, MESH_SCALE);

  std::vector<Vector> positions(3);
  ASSERT_TRUE(ReadVertexCache(scene, mesh, 0, positions));
  EXPECT_EQ(positions[1], (Vector{4, 5, 6})) << "without numbers, vertex i is cache vertex i";

  // Entry i names the cache vertex that moves mesh vertex i. With {0, 0, 1} both halves of the
  // split take point 0, (1, 2, 3), and vertex 2 takes point 1, (4, 5, 6).
  scene.PutList(std::vector<int>{0, 0, 1}, MESH, mesh, MESH_ORIG_VTX);
  ASSERT_TRUE(ReadVertexCache(scene, mesh, 0, positions));
  EXPECT_EQ(positions[0], (Vector{1, 2, 3}));
  EXPECT_EQ(positions[1], (Vector{1, 2, 3}));
  EXPECT_EQ(positions[2], (Vector{4, 5, 6}));
}

}  // namespace
