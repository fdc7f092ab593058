#include "engine/reproject/mesh_outline.h"
#include "engine/reproject/vertex_finder.h"

#include <gtest/gtest.h>

#include "engine/interchange/point_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

/// A rectangle's four edges at depth 1 in front of the camera; projected, x and y change sign.
void AddRectangle(MeshOutline& outline, double x0, double y0, double x1, double y1) {
  const int first = int(outline.vertices.size());
  for (const Vector& corner : {Vector(x0, y0, -1), Vector(x1, y0, -1), Vector(x1, y1, -1), Vector(x0, y1, -1)})
    outline.vertices.push_back(corner);
  for (int k = 0; k < 4; ++k) outline.edges.push_back({first + k, first + (k + 1) % 4});
}

// One tracer serves every call: each starts from empty arrays.
TEST(MeshOutline, CrossingRectanglesTraceOneOuterContourAndApartTheyTraceTwo) {
  OutlineTracer tracer;
  const auto trace = [&](const MeshOutline& outline) {
    std::vector<OutlinePolygon> polygons;
    TraceOutlines(tracer, outline, polygons, 0.1);
    return polygons;
  };
  MeshOutline plus;
  AddRectangle(plus, -2, -0.5, 2, 0.5);
  AddRectangle(plus, -0.5, -2, 0.5, 2);
  const std::vector<OutlinePolygon> traced = trace(plus);
  ASSERT_EQ(traced.size(), 1u);
  const std::vector<MvPoint>& contour = traced[0].points;
  EXPECT_EQ(contour.front().x, contour.back().x);
  EXPECT_EQ(contour.size(), 13u) << "twelve corners of the plus, closed";
  for (const MvPoint inside : {MvPoint{0, 0}, MvPoint{1.5, 0}, MvPoint{0, -1.5}})
    EXPECT_TRUE(InsidePolygon(contour, inside));
  EXPECT_FALSE(InsidePolygon(contour, {1.5, 1.5})) << "the notch between the arms is not covered";
  EXPECT_EQ(traced[0].Bounds().maxX, 2);
  EXPECT_EQ(traced[0].Bounds().minY, -2);

  MeshOutline apart;
  AddRectangle(apart, -3, -1, -2, 1);
  AddRectangle(apart, 2, -1, 3, 1);
  EXPECT_EQ(trace(apart).size(), 2u);

  // A rectangle behind the near plane leaves nothing.
  MeshOutline behind;
  AddRectangle(behind, -1, -1, 1, 1);
  for (Vector& v : behind.vertices) v.z = -0.05;
  EXPECT_TRUE(trace(behind).empty());
}

// Equal points are one point, found again by x and then y.
TEST(MeshOutline, TheTracerAddsEachPointOnce) {
  OutlineTracer tracer;
  EXPECT_EQ(tracer.AddPoint(1, 2), 0);
  EXPECT_EQ(tracer.AddPoint(1, 1), 1);
  EXPECT_EQ(tracer.AddPoint(0, 5), 2);
  EXPECT_EQ(tracer.AddPoint(1, 2), 0);
  EXPECT_EQ(tracer.AddPoint(0, 5), 2);
  EXPECT_EQ(tracer.sortedIndex, (std::vector{2, 1, 0}));
  tracer.Free();
  EXPECT_TRUE(tracer.points.empty());
}

// Rows come in insertion order and equal positions find their row, also past a block of rows and for positions that
// arrive in order, which would make an unbalanced tree a list.
TEST(MeshOutline, TheVertexFinderGivesEachPositionOneRow) {
  VertexFinder finder;
  constexpr int kRows = 40000;
  for (int k = 0; k < kRows; ++k) ASSERT_EQ(finder.FindOrAdd({double(k % 200), double(k / 200), 0.5}), k);
  for (int k = kRows - 1; k >= 0; k -= 7) ASSERT_EQ(finder.FindOrAdd({double(k % 200), double(k / 200), 0.5}), k);
  EXPECT_EQ(finder.FindOrAdd({0, 0, -0.5}), kRows);
  EXPECT_EQ(finder.Count(), kRows + 1);
  EXPECT_EQ(finder.Position(20001), Vector(1, 100, 0.5));
  finder.Free();
  EXPECT_EQ(finder.FindOrAdd({3, 3, 3}), 0);
}

// Descending, inward-folding and scattered orders make the tree rotate both ways, singly and doubly; a rotation that
// dropped a subtree would show as a position given a second row.
TEST(MeshOutline, TheVertexFinderKeepsEveryRowWhateverTheOrderOfInsertion) {
  constexpr int kRows = 3000;
  using Order = int (*)(int);
  const Order descending = [](int k) { return kRows - 1 - k; };
  const Order folding = [](int k) { return k % 2 ? kRows - 1 - k / 2 : k / 2; };
  const Order scattered = [](int k) { return k * 1237 % kRows; };  // 1237 is prime to kRows
  for (const Order order : {descending, folding, scattered}) {
    VertexFinder finder;
    for (int k = 0; k < kRows; ++k) ASSERT_EQ(finder.FindOrAdd({double(order(k)), 1, 2}), k);
    for (int k = 0; k < kRows; ++k) ASSERT_EQ(finder.FindOrAdd({double(order(k)), 1, 2}), k);
    EXPECT_EQ(finder.Count(), kRows);
  }
}

struct MeshOutlineScene : SceneTest {};

TEST_F(MeshOutlineScene, TheEdgesFollowTheMeshsVertexCacheAtTheFrame) {
  TempFolder folder;
  const int mesh = NewMesh(scene);
  const std::vector<Vector> stored = {{0, 0, -5}, {1, 0, -5}, {0, 1, -5}};
  MeshGeometry triangle;
  triangle.vertices = stored;
  triangle.faces = {Face{7, {0, 1, 2}}};
  SetMeshGeometry(scene, mesh, triangle);
  scene.Put(Vector(2, 2, 2), MESH, mesh, MESH_SCALE);
  // Without a cache: the stored corners, scaled.
  MeshOutline outline = MeshOutlineEdges(scene, Transform(), mesh, 4);
  ASSERT_EQ(outline.vertices.size(), 3u);
  EXPECT_EQ(outline.edges.size(), 3u) << "a lone triangle's edges are all borders";
  EXPECT_EQ(outline.vertices[1], Vector(2, 0, -10));

  // The cache moves the triangle 3 along x at frame 4; its scale applies as to the stored corners.
  const std::string path = folder.File("moved.pc2");
  ASSERT_EQ(WritePc2Cache(path, 0, 9,
                          [&](int frame) {
                            std::vector<Vector> moved = stored;
                            for (Vector& p : moved) p.x += frame == 4 ? 3 : 0;
                            return moved;
                          }),
            CacheWrite::kWritten);
  scene.PutS(path, MESH, mesh, MESH_VTXCACHE_FILE);
  outline = MeshOutlineEdges(scene, Transform(), mesh, 4);
  ASSERT_EQ(outline.vertices.size(), 3u);
  EXPECT_EQ(outline.edges.size(), 3u);
  for (const Vector& corner : outline.vertices) EXPECT_GE(corner.x, 6) << "moved by 3, scaled by 2";
}

}  // namespace
