#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "core/base/parallel.h"
#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/reproject/reproject_cache.h"
#include "scene/items/attributes/mesh.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

// The camera sits at the world's origin looking along -z, 90 degrees wide.
constexpr double kFov = kPi / 2;

class ReprojectCacheTest : public SceneTest {
 protected:
  /// A triangle across the view axis at depth z; facing the camera unless `away`.
  int AddTriangle(double z, bool away = false) {
    MeshGeometry triangle;
    triangle.vertices = {{-1, -1, z}, {1, -1, z}, {0, 1, z}};
    triangle.texCos = {{0, 0}, {1, 0}, {0.5, 1}};
    Face face{kAllEdges, {0, 1, 2}};
    if (away) std::swap(face.v[1], face.v[2]);
    triangle.faces = {face};
    const int mesh = NewMesh(scene);
    SetMeshGeometry(scene, mesh, triangle);
    return mesh;
  }
  std::optional<CacheHit> Look(const std::vector<int>& meshes, const Vector& at, double fov = kFov) {
    LinearZuveDarizCache cache(scene, 0, Transform(), fov, 1);
    cache.Prepare(meshes);
    CacheHit hit;
    if (!cache.Lookup(at, hit)) return std::nullopt;
    return hit;
  }
};

// All round the camera: a ray ahead meets the triangle there; one behind meets nothing and says so in the hit.
TEST_F(ReprojectCacheTest, AllRoundTheCameraARayFindsWhatLiesAlongIt) {
  const int mesh = AddTriangle(-5);
  VRZuveDarizCache cache(scene, 0, Transform());
  cache.Prepare(std::vector<int>{mesh});
  CacheHit hit;
  ASSERT_TRUE(cache.Lookup({0, 0, -1}, hit));
  EXPECT_EQ(hit.mesh, mesh);
  EXPECT_NEAR(hit.point.z, -5, 1e-9);
  hit.mesh = 7;
  EXPECT_FALSE(cache.Lookup({0, 0, 1}, hit));
  EXPECT_EQ(hit.mesh, -1);
}

// A ray exactly through the edge two triangles share belongs to one of them: the pixel there is not left bare.
TEST_F(ReprojectCacheTest, ARayThroughASharedEdgeIsNotLostBetweenItsTriangles) {
  MeshGeometry quad;
  quad.vertices = {{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}};
  quad.faces = {{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}};
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, quad);
  for (const Vector& along : {Vector(0, 0, -1), Vector(0.1, 0.1, -1), Vector(0.2, -0.1, -1)}) {
    const std::optional<CacheHit> hit = Look({mesh}, along);
    ASSERT_TRUE(hit) << along.x << "," << along.y;
    EXPECT_EQ(hit->mesh, mesh);
  }
}

TEST_F(ReprojectCacheTest, FacesTurnedAwayHideNothingUnlessTwoSidedAndReversedNormalsTurnThemRound) {
  struct Case {
    bool away;
    int twoSided, reversed;
    bool seen;
  };
  for (const Case& test : {Case{false, 0, 0, true}, Case{true, 0, 0, false}, Case{true, 1, 0, true},
                           Case{false, 0, 1, false}, Case{true, 0, 1, true}, Case{false, 1, 1, true}}) {
    SCOPED_TRACE(testing::Message() << test.away << test.twoSided << test.reversed);
    const int mesh = AddTriangle(-5, test.away);
    scene.Put(test.twoSided, MESH, mesh, MESH_BACKF);
    scene.Put(test.reversed, MESH, mesh, MESH_NORI);
    const auto hit = Look({mesh}, {0, 0, -1});
    ASSERT_EQ(hit.has_value(), test.seen);
    if (hit) {
      EXPECT_NEAR(Distance(hit->point, {0, 0, -5}), 0, 1e-12);
      EXPECT_EQ(hit->mesh, mesh);
    }
  }
}

// A mesh is reprojected as it is drawn at the cache's frame: its vertex cache moves it.
TEST_F(ReprojectCacheTest, AMeshWithAVertexCacheIsTakenWhereTheCacheHasIt) {
  TempFolder folder;
  const int mesh = AddTriangle(-5);
  const std::vector<Vector> stored(scene.List<Vector>(MESH, mesh, MESH_VTX).begin(),
                                   scene.List<Vector>(MESH, mesh, MESH_VTX).end());
  ASSERT_TRUE(Look({mesh}, {0, 0, -1}));
  const std::string path = folder.File("moved.pc2");
  ASSERT_EQ(WritePc2Cache(path, 0, 3,
                          [&](int) {
                            std::vector<Vector> moved = stored;
                            for (Vector& p : moved) p.x += 3;
                            return moved;
                          }),
            CacheWrite::kWritten);
  scene.PutS(path, MESH, mesh, MESH_VTXCACHE_FILE);
  scene.Put(0, MESH, mesh, MESH_VTXCACHE_AXES);  // the file holds our own axes
  EXPECT_FALSE(Look({mesh}, {0, 0, -1}));
  const auto hit = Look({mesh}, {3, 0, -5});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(Distance(hit->point, {3, 0, -5}), 0, 1e-9);
}

TEST_F(ReprojectCacheTest, TheNearerOfTwoSurfacesIsFoundAndAHiddenMeshIsLeftOut) {
  const int far = AddTriangle(-5), near = AddTriangle(-3);
  auto hit = Look({far, near}, {0.1, 0, -1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mesh, near);
  EXPECT_NEAR(Distance(hit->point, {0.3, 0, -3}), 0, 1e-12);

  scene.Put(0, MESH, near, MESH_SHOW);
  hit = Look({far, near}, {0.1, 0, -1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mesh, far);
  EXPECT_FALSE(Look({near}, {0.1, 0, -1})) << "a hidden mesh alone leaves the cache empty";
  EXPECT_FALSE(Look({far}, {0, 0.99, -1})) << "a ray beside the triangle";
}

TEST_F(ReprojectCacheTest, ATexelOfTwoLayersIsCarriedByTheLayerNearerTheCameraInFrontOfIt) {
  const int far = AddTriangle(-5), near = AddTriangle(-3), behind = AddTriangle(4, true);
  // A texture coordinate picks the point of each layer that carries it; the nearest in front wins.
  for (const std::vector<int>& order : {std::vector<int>{far, near, behind}, std::vector<int>{behind, near, far}}) {
    const auto hit = Look(order, {0.5, 0.5, 1}, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mesh, near);
    EXPECT_NEAR(Distance(hit->point, {0, 0, -3}), 0, 1e-12);
  }
  EXPECT_FALSE(Look({behind}, {0.5, 0.5, 1}, 0)) << "a layer behind the camera carries nothing";
}

// Triangles that reach behind the camera or out of its view (widened by 2%) are cut to it: a ray in the view meets
// the pieces where it met the whole, and one past the view's edge meets nothing. A view too wide for an image plane
// still finds the floor.
TEST_F(ReprojectCacheTest, TrianglesAreCutToTheViewAndRaysInItMeetThePieces) {
  // A floor 1 below the camera, from 10 behind it to 40 ahead and 100 wide, in two triangles facing up.
  MeshGeometry floor;
  floor.vertices = {{-50, -1, 10}, {50, -1, 10}, {50, -1, -40}, {-50, -1, -40}};
  floor.faces = {{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}};
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, floor);
  for (const double fov : {kFov, 179 * kPi / 180}) {
    LinearZuveDarizCache cache(scene, 0, Transform(), fov, 1);
    cache.Prepare(std::vector<int>{mesh});
    int hits = 0;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        // Rays over the view; the floor is met at depth 1 / -v, where that is short of its far edge.
        const Vector ray{-1 + i * 0.1, -1 + j * 0.1 + 0.003, -1};
        const bool meets = ray.y < -1.0 / 40;
        CacheHit hit;
        ASSERT_EQ(cache.Lookup(ray, hit), meets) << fov << " " << i << " " << j;
        if (!meets) continue;
        ++hits;
        EXPECT_NEAR(Distance(hit.point, ray * (-1 / ray.y)), 0, 1e-9) << i << " " << j;
        EXPECT_EQ(hit.mesh, mesh);
      }
    }
    EXPECT_GT(hits, 200);
    CacheHit hit;
    EXPECT_EQ(cache.Lookup({1.5, -0.5, -1}, hit), fov > kFov) << "past the view's edge";
  }
}

// Many triangles of every size, so that leaves split and large ones stay high in the index, some cut by the view's
// edges on several workers: every ray finds what a search of all of them finds.
TEST_F(ReprojectCacheTest, ManyTrianglesAreFoundAsASearchOfAllOfThemFindsThem) {
  const ParallelServer workers(4);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> across(-1.2, 1.2), depth(-9, -2), size(0.01, 1.5);
  MeshGeometry soup;
  for (int t = 0; t < 300; ++t) {
    const Vector centre{across(random), across(random), 0}, z{0, 0, depth(random)};
    const double r = t % 10 == 0 ? size(random) * 3 : size(random) * 0.2;
    const int first = int(soup.vertices.size());
    // Each corner on the ray through its image point, so that the triangle faces the camera.
    for (int k = 0; k < 3; ++k) {
      const double angle = 2 * kPi * k / 3 + t;
      const Vector image = centre + Vector{r * std::cos(angle), r * std::sin(angle), 0};
      soup.vertices.push_back(Vector{image.x, image.y, -1} * -z.z);
    }
    soup.faces.push_back({kAllEdges, {first, first + 2, first + 1}});
  }
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, soup);
  scene.Put(1, MESH, mesh, MESH_BACKF);
  LinearZuveDarizCache cache(scene, 0, Transform(), kFov, 1);
  cache.Prepare(std::vector<int>{mesh});

  // The nearest crossing along a ray, by every triangle's plane and its three edges.
  const auto nearest = [&](const Vector& ray) -> std::optional<double> {
    std::optional<double> best;
    for (const Face& face : soup.faces) {
      const Vector &a = soup.vertices[face.v[0]], &b = soup.vertices[face.v[1]], &c = soup.vertices[face.v[2]];
      const Vector n = Cross(b - a, c - a);
      const double t = Dot(n, a) / Dot(n, ray);
      if (!(t > 0)) continue;
      const Vector h = ray * t;
      if (Dot(Cross(b - a, h - a), n) < 0 || Dot(Cross(c - b, h - b), n) < 0 || Dot(Cross(a - c, h - c), n) < 0)
        continue;
      if (!best || t < *best) best = t;
    }
    return best;
  };
  int hits = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const Vector ray{-1 + i * 0.05 + 0.0013, -1 + j * 0.05 + 0.0007, -1};
      const std::optional<double> want = nearest(ray);
      CacheHit hit;
      ASSERT_EQ(cache.Lookup(ray, hit), want.has_value()) << i << " " << j;
      if (!want) continue;
      ++hits;
      EXPECT_NEAR(Distance(hit.point, ray * *want), 0, 1e-9) << i << " " << j;
    }
  }
  EXPECT_GT(hits, 200);
}

}  // namespace
