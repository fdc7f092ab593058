// A cached mesh that is only drawn takes its positions from the cache in single precision.
#include <gtest/gtest.h>

#include <vector>

#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

// The cache is stored Y up and the mesh scaled by 1.1, which single precision rounds otherwise than double: the drawn
// positions are (x, -z, y) multiplied in single precision, and within a rounding of the double-precision ones.
TEST_F(SceneTest, ACachedMeshIsDrawnFromItsCacheInSinglePrecision) {
  TempFolder folder;
  MeshGeometry geometry;
  geometry.vertices = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, geometry);
  const std::string path = folder.File("shape.pc2");
  const auto shape = [](int frame) {
    const double k = 0.0137 * (frame + 1);
    return std::vector<Vector>{{k, 2 * k, 4 * k}, {5 * k, 8 * k, 3 * k}, {-k, 0.5, 7 * k}};
  };
  ASSERT_EQ(WritePc2Cache(path, 0, 1, shape), CacheWrite::kWritten);
  const double s = 1.1;
  scene.PutS(path, MESH, mesh, MESH_VTXCACHE_FILE);
  scene.Put(1, MESH, mesh, MESH_VTXCACHE_AXES);
  scene.Put(Vector{s, s, s}, MESH, mesh, MESH_SCALE);

  GMCacheMesh drawn(scene, mesh, 1);
  const std::span<const Vector3f> positions = drawn.PositionsF();
  ASSERT_EQ(positions.size(), 3u);
  const std::vector<Vector> stored = shape(1);
  const float f = float(s);
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    const Vector3f cached{float(stored[i].x), float(stored[i].y), float(stored[i].z)};
    EXPECT_EQ(positions[i].x, cached.x * f);
    EXPECT_EQ(positions[i].y, -cached.z * f);
    EXPECT_EQ(positions[i].z, cached.y * f);
  }
  GMCacheMesh measured(scene, mesh, 1);
  const std::span<const Vector> exact = measured.Positions();
  ASSERT_EQ(exact.size(), 3u);
  bool anyDiffers = false;
  for (size_t i = 0; i < exact.size(); ++i) {
    EXPECT_NEAR(positions[i].x, exact[i].x, 1e-6);
    EXPECT_NEAR(positions[i].y, exact[i].y, 1e-6);
    EXPECT_NEAR(positions[i].z, exact[i].z, 1e-6);
    anyDiffers |= positions[i].x != float(exact[i].x) || positions[i].y != float(exact[i].y) ||
                  positions[i].z != float(exact[i].z);
  }
  EXPECT_TRUE(anyDiffers) << "the case tells the single-precision fetch from the double one";
}

}  // namespace
