#include <gtest/gtest.h>

#include <random>

#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/math/euler.h"
#include "engine/mesh/card_fit.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/mesh/mesh_topology.h"
#include "engine/mesh/texture_picture.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/motion_blur_sample.h"
#include "support/scene/test_scene.h"

namespace {

struct Meshes : SceneTest {
  Vector RandomVector() { return {uniform(random), uniform(random), uniform(random)}; }
  int Count(int mesh, int list) const { return scene.Count(MESH, mesh, list); }

  int SolvedTracker(const Vector& position) {
    const int tracker = scene.NewTracker(0);
    scene.SetTkSolved(tracker, position, TKSOLVE_STATIC);
    return tracker;
  }

  int Grid(int segments) {
    const int mesh = NewMesh(scene);
    scene.Put(Vector(segments, segments, 0), MESH, mesh, MESH_SEGMENTS);
    BuildPrimitiveMesh(scene, mesh, MeshKind::Plane, false);
    return mesh;
  }

  /// Positive for a closed surface whose faces are turned outward.
  double Volume(int mesh) const {
    const MeshGeometry g = GetMeshGeometry(scene, mesh);
    double volume = 0;
    for (const Face& f : g.faces) volume += Dot(g.vertices[f.v[0]], Cross(g.vertices[f.v[1]], g.vertices[f.v[2]])) / 6;
    return volume;
  }

  std::mt19937 random{1};
  std::uniform_real_distribution<double> uniform{-1, 1};
  std::string message;
};

// The file a mesh was read from comes back with its note; without a note given, the note is the time it was read.
TEST_F(Meshes, TheSourceFileAndItsNoteReadBackAsRecorded) {
  const int mesh = NewMesh(scene);
  EXPECT_EQ(GetMeshSource(scene, mesh).file, "");
  SetMeshSource(scene, mesh, "set/survey.obj", std::string("from the survey"));
  const MeshSource source = GetMeshSource(scene, mesh);
  EXPECT_EQ(source.file, "set/survey.obj");
  EXPECT_EQ(source.note, "from the survey");
  SetMeshSource(scene, mesh, "set/other.obj");
  EXPECT_EQ(GetMeshSource(scene, mesh).file, "set/other.obj");
  EXPECT_NE(GetMeshSource(scene, mesh).note, "from the survey");
}

TEST_F(Meshes, ShapesHaveTheirCountsAndFaceOutward) {
  const struct {
    MeshKind kind;
    int vertices, faces;
    double volume;
  } cases[] = {{MeshKind::Box, 286, 416, 1},
               {MeshKind::Pyramid, 237, 328, 1 / 3.0},
               {MeshKind::Plane, 169, 288, 0},
               {MeshKind::Sphere, 323, 528, kPi / 6},
               {MeshKind::Cylinder, 423, 624, kPi / 4},
               {MeshKind::Cone, 373, 576, kPi / 12},
               {MeshKind::Disk, 289, 552, 0},
               {MeshKind::Hemisphere, 174, 264, kPi / 12},
               {MeshKind::DummyCam, 37, 62, 0.188}};
  for (const auto& c : cases) {
    const int mesh = NewShapeMesh(scene, c.kind);
    SCOPED_TRACE(MeshKindLabel(c.kind));
    EXPECT_EQ(Count(mesh, MESH_VTX), c.vertices);
    EXPECT_EQ(Count(mesh, MESH_FACE), c.faces);
    EXPECT_NEAR(Volume(mesh), c.volume, 0.03 * c.volume + 1e-12);
    const MeshGeometry g = GetMeshGeometry(scene, mesh);
    for (const Face& f : g.normals.empty() ? std::vector<Face>() : g.faces) {
      ASSERT_GT(Dot(FaceNormal(g.vertices[f.v[0]], g.vertices[f.v[1]], g.vertices[f.v[2]]), g.normals[f.v[0]]), 0.9);
    }
  }
  for (const MeshKind kind : {MeshKind::Guy, MeshKind::Teapot, MeshKind::Matrix})
    EXPECT_GT(Volume(NewShapeMesh(scene, kind)), 0);
}

TEST_F(Meshes, TheFigureAndTheTeapotHaveTheirCountsExtentsAndEdges) {
  const struct {
    MeshKind kind;
    int vertices, faces;
    Vector low, high;
  } cases[] = {{MeshKind::Guy, 1863, 3692, {-0.27, -0.08, 0}, {0.22, 0.09, 1.09}},
               {MeshKind::Teapot, 554, 1000, {-0.95, -0.64, 0}, {1.09, 0.64, 1}}};
  for (const auto& c : cases) {
    const int mesh = NewShapeMesh(scene, c.kind);
    SCOPED_TRACE(MeshKindLabel(c.kind));
    EXPECT_EQ(Count(mesh, MESH_VTX), c.vertices);
    EXPECT_EQ(Count(mesh, MESH_FACE), c.faces);
    const MeshBounds box = GetMeshBounds(scene, mesh);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(box.low[axis], c.low[axis], 1e-9) << axis;
      EXPECT_NEAR(box.high[axis], c.high[axis], 1e-9) << axis;
    }
    const MeshGeometry g = GetMeshGeometry(scene, mesh);
    EXPECT_TRUE(std::ranges::all_of(g.faces, [&](const Face& f) {
      return f.flags == kAllEdges && std::ranges::all_of(f.v, [&](int v) { return v >= 0 && v < c.vertices; });
    }));
    EXPECT_TRUE(g.normals.empty());
    EXPECT_TRUE(g.texCos.empty());
  }
}

TEST_F(Meshes, RaysAndClosestPointsAgreeWithBruteForce) {
  MeshGeometry soup;
  for (int i = 0; i < 2500; ++i) {
    const Vector centre = RandomVector();
    for (int corner = 0; corner < 3; ++corner) soup.vertices.push_back(centre + RandomVector() * 0.1);
    soup.faces.push_back({kAllEdges, {3 * i, 3 * i + 1, 3 * i + 2}});
  }
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, soup);
  SetMeshScale(scene, mesh, {2, 1, 0.5});
  SetMeshTransform(scene, mesh, 0, Transform::Translation({0.2, 0, 0.1}) * RotationX(0.4));
  const Transform world = GetScaledMeshTransform(scene, mesh, 0);
  for (int trial = 0; trial < 12; ++trial) {
    const Vector origin = RandomVector(), direction = RandomVector();
    double first = 1e10, nearest = 1e10;
    for (const Face& f : soup.faces) {
      const Vector a = soup.vertices[f.v[0]], u = soup.vertices[f.v[1]] - a, v = soup.vertices[f.v[2]] - a;
      const Transform axes = Transform::FromRows(TransformDirection(u, world), TransformDirection(v, world), -direction,
                                                 TransformPoint(a, world));
      const Vector s = TransformPoint(origin, Transform::Invert(axes));
      if (s.x > 0 && s.y > 0 && s.x + s.y < 1 && s.z >= 0) first = std::min(first, s.z);
      for (int i = 0; i <= 200 && Distance(a, origin) < 0.45; ++i) {
        for (int j = 0; i + j <= 200; ++j)
          nearest = std::min(nearest, Distance(a + u * (i / 200.0) + v * (j / 200.0), origin));
      }
    }
    EXPECT_NEAR(IntersectMesh(scene, mesh, 0, -1, origin, direction).value_or(MeshFacetHit{1e10}).distance, first,
                1e-9);
    const double found = ClosestOnMesh(scene, mesh, origin, 10)->distance;
    EXPECT_LE(found, nearest + 1e-12);
    EXPECT_NEAR(found, nearest, 1e-3);
  }
}

TEST_F(Meshes, DelaunayTrianglesHaveEmptyCirclesAndCoverTheirSquare) {
  for (const bool regular : {false, true}) {
    std::vector<MvPoint> points;
    for (int i = 0; i < 121; ++i) {
      const bool onRim = i < 11 || i >= 110 || i % 11 == 0 || i % 11 == 10;
      const MvPoint node{i % 11 / 5.0 - 1, i / 11 / 5.0 - 1};
      points.push_back(regular || onRim ? node : MvPoint{uniform(random), uniform(random)} * 0.9);
    }
    points.push_back(points[50]);
    double area = 0;
    for (const auto& [a, b, c] : DelaunayTriangles(points)) {
      area += Cross(points[b] - points[a], points[c] - points[a]) / 2;
      for (const MvPoint& p : points) {
        const auto lifted = [&](int i) {
          return Vector((points[i] - p).x, (points[i] - p).y, LengthSquared(points[i] - p));
        };
        ASSERT_LT(Dot(lifted(a), Cross(lifted(b), lifted(c))), 1e-12);
      }
    }
    EXPECT_NEAR(area, 4, 1e-9);
  }
}

TEST_F(Meshes, TriangulatingASelectionAddsFacesOfTheFlaggedVerticesOnly) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.4, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 4}}}, MESH, mesh, MESH_FACE);
  // The centre is listed but its flag is clear, and the list names a vertex the mesh lacks.
  scene.PutList(std::vector<int>{0, 1, 2, 3, 4, 99}, MESH, mesh, MESH_SELVTX);
  scene.PutList(std::vector<int>{1, 1, 1, 1, 0}, MESH, mesh, MESH_VTXFLG);
  TriangulateMesh(scene, mesh, {});
  const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(std::vector<int>(std::begin(faces[0].v), std::end(faces[0].v)), (std::vector<int>{0, 1, 4}));
  for (const Face& face : faces.subspan(1)) {
    EXPECT_EQ(face.flags, kAllEdges);
    EXPECT_EQ(std::ranges::count(face.v, 4), 0);
    // Counter-clockwise in the view's x and y.
    const Vector a = scene.Get<Vector>(MESH, mesh, MESH_VTX, face.v[0]);
    EXPECT_GT(Cross(scene.Get<Vector>(MESH, mesh, MESH_VTX, face.v[1]) - a,
                    scene.Get<Vector>(MESH, mesh, MESH_VTX, face.v[2]) - a)
                  .z,
              0);
  }
}

TEST_F(Meshes, FacesOutsideTheVerticesAreNeverStoredAndPassedOverByReaders) {
  const int box = NewShapeMesh(scene, MeshKind::Box);
  MeshGeometry geometry = GetMeshGeometry(scene, box);
  const size_t whole = geometry.faces.size();
  const int n = int(geometry.vertices.size());
  geometry.normals.clear();
  for (const Face bad : {Face{7, {-6, 1, 2}}, Face{7, {0, n + 98, 2}}, Face{7, {0, 1, 2147483646}}})
    geometry.faces.push_back(bad);
  EXPECT_EQ(geometry.FaceError(), StringPrintf("face %zu names vertex -5 of a mesh of %d vertices", whole + 1, n));
  SetMeshGeometry(scene, box, geometry);
  EXPECT_EQ(size_t(Count(box, MESH_FACE)), whole);

  // As a damaged file or an older script could leave them, past the checks where faces come in.
  scene.PutList(geometry.faces, MESH, box, MESH_FACE);
  scene.Clear(MESH, box, MESH_NORMAL);
  EXPECT_EQ(AverageFaceNormals(geometry.vertices, geometry.faces).size(), size_t(n));
  GMCacheMesh& cached = *GMCache::GetMesh(scene, box, 0);
  for (const MeshIndices& indices : {cached.GetTriangles(), cached.GetEdges()}) {
    for (size_t i = 0; i < indices.size(); ++i) EXPECT_LT(indices[i], uint32_t(n));
  }
  EXPECT_EQ(cached.Normals().size(), size_t(n));
  EXPECT_EQ(cached.FaceNormals()[whole], Vector3f());
  EXPECT_EQ(cached.FaceCentres()[whole + 2], Vector3f());
  EXPECT_EQ(GetQuads(scene, box).size(), whole / 2);
  EXPECT_EQ(FacesWithinVertices(scene, box).size(), whole);
}

// A triangle and its reverse cancel: their corners keep the zero average of their faces, and only a vertex that no face
// uses falls back, to +z without stored normals.
TEST_F(Meshes, CachedNormalsKeepTheAverageOfOpposedFaces) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 1}}}, MESH, mesh, MESH_FACE);
  ASSERT_EQ(Count(mesh, MESH_NORMAL), 0);
  const std::span<const Vector3f> normals = GMCache::GetMesh(scene, mesh, 0)->Normals();
  ASSERT_EQ(normals.size(), 4u);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(normals[v], Vector3f()) << v;
  EXPECT_EQ(normals[3], (Vector3f{0, 0, 1}));
}

// Past the obtuse corner at a, the edge opposite the most negative weight (c's) ends at a, 3.61 away; the nearest point
// lies on the edge a-c, at (-1.6, 0.8), 3.13 away. A point over the inside gets the foot of its perpendicular.
TEST_F(Meshes, TheClosestPointOnAMeshIsOnTheNearestEdgeOrAboveTheFace) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{0, 0, 0}, {4, 0, 0}, {-2, 1, 0}}, MESH, mesh, MESH_VTX);
  EXPECT_FALSE(ClosestOnMesh(scene, mesh, {0, 0, 0}, 10));
  scene.PutList(std::vector<Face>{{kAllEdges, {0, 1, 2}}}, MESH, mesh, MESH_FACE);

  const std::optional beyond = ClosestOnMesh(scene, mesh, {-3, -2, 0}, 10);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->face, 0);
  EXPECT_NEAR(beyond->distance, std::hypot(1.4, 2.8), 1e-12);
  EXPECT_LT(Distance(beyond->point, {-1.6, 0.8, 0}), 1e-12);
  EXPECT_LT(Distance(beyond->weights, {0.2, 0, 0.8}), 1e-12);
  EXPECT_FALSE(ClosestOnMesh(scene, mesh, {-3, -2, 0}, 3));

  const std::optional above = ClosestOnMesh(scene, mesh, {1, 0.25, -2}, 10);
  ASSERT_TRUE(above);
  EXPECT_NEAR(above->distance, 2, 1e-12);
  EXPECT_LT(Distance(above->point, {1, 0.25, 0}), 1e-12);
  EXPECT_NEAR(above->weights.x + above->weights.y + above->weights.z, 1, 1e-12);

  // Spread over workers, a grid of 3,200 faces gives what one worker finds alone.
  const int grid = Grid(40);
  std::vector<Vector> queries;
  for (int trial = 0; trial < 8; ++trial) queries.push_back(RandomVector());
  std::vector<std::optional<ClosestMeshPoint>> alone;
  for (const Vector& query : queries) alone.push_back(ClosestOnMesh(scene, grid, query, 1.5));
  const ParallelServer server(4);
  for (size_t trial = 0; trial < queries.size(); ++trial) {
    const std::optional spread = ClosestOnMesh(scene, grid, queries[trial], 1.5);
    ASSERT_EQ(spread.has_value(), alone[trial].has_value());
    if (spread) {
      EXPECT_EQ(spread->distance, alone[trial]->distance);
      EXPECT_EQ(spread->face, alone[trial]->face);
    }
  }
  EXPECT_GE(std::ranges::count_if(alone, [](const auto& found) { return found.has_value(); }), 6);
}

// Face i of a strip looks up when i is even and down when odd; an eye above sees the even ones, and one in the strip's
// plane sees them all. Reversed normals turn the answer over. Workers give what one gives alone.
TEST_F(Meshes, FacingBitsMarkTheFacesTurnedTowardsTheEye) {
  MeshGeometry strip;
  constexpr int kFaces = 3000;
  for (int i = 0; i <= kFaces / 2; ++i)
    strip.vertices.insert(strip.vertices.end(), {{double(i), 0, 0}, {double(i), 1, 0}});
  for (int i = 0; i < kFaces; ++i) {
    const int a = i / 2 * 2;
    strip.faces.push_back(i % 2 ? Face{kAllEdges, {a + 1, a + 3, a + 2}} : Face{kAllEdges, {a, a + 2, a + 1}});
  }
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, strip);
  const auto seen = [&](const Vector& eye) {
    std::vector<int> faces;
    const std::span<const uint32_t> bits = GMCache::GetMesh(scene, mesh, 0)->CheckFacing(eye);
    EXPECT_EQ(bits.size(), size_t(kFaces + 31) / 32);
    for (int i = 0; i < kFaces; ++i)
      if (FaceIsFacing(bits, i)) faces.push_back(i);
    return faces;
  };
  std::vector<int> even, odd, all(kFaces);
  for (int i = 0; i < kFaces; ++i) (i % 2 ? odd : even).push_back(i), all[i] = i;
  const Vector above(3, 0.5, 10);
  ASSERT_GT(Dot(ToVector(GMCache::GetMesh(scene, mesh, 0)->FaceNormals()[0]), Vector(0, 0, 1)), 0);
  EXPECT_EQ(seen(above), even);
  EXPECT_EQ(seen({-5, 0.5, 0}), all);
  {
    const ParallelServer server(4);
    EXPECT_EQ(seen(above), even);
  }
  scene.Put(true, MESH, mesh, MESH_NORI);
  EXPECT_EQ(seen(above), odd);
}

// Up to 65536 vertices the indices take 16 bits; from 65537, 32. Both give the faces' corners, and only the shown
// edges.
TEST_F(Meshes, CachedIndicesAreNarrowUpTo65536Vertices) {
  for (const int vertices : {65536, 65537}) {
    MeshGeometry fan;
    fan.vertices.resize(size_t(vertices));
    fan.faces = {{kAllEdges, {0, 1, vertices - 1}}, {3, {vertices - 1, 1, 2}}, {0, {2, 3, 4}}};
    const int mesh = NewMesh(scene);
    SetMeshGeometry(scene, mesh, fan);
    GMCacheMesh& cached = *GMCache::GetMesh(scene, mesh, 0);
    const MeshIndices triangles = cached.GetTriangles(), edges = cached.GetEdges();
    EXPECT_EQ(triangles.IsNarrow(), vertices == 65536);
    EXPECT_EQ(edges.IsNarrow(), vertices == 65536);
    std::vector<uint32_t> corners, ends;
    for (size_t i = 0; i < triangles.size(); ++i) corners.push_back(triangles[i]);
    for (size_t i = 0; i < edges.size(); ++i) ends.push_back(edges[i]);
    const uint32_t last = uint32_t(vertices - 1);
    EXPECT_EQ(corners, (std::vector<uint32_t>{0, 1, last, last, 1, 2, 2, 3, 4}));
    EXPECT_EQ(ends, (std::vector<uint32_t>{0, 1, 1, last, last, 0, last, 1, 1, 2}));
  }
}

TEST_F(Meshes, EdgeKeysSortByTwoKeysUpAndTheThirdDown) {
  const struct {
    EdgeKeys one, other;
    int order;
  } cases[] = {
      {{1, 5, 0}, {2, 0, 0}, -1}, {{2, 0, 0}, {1, 5, 0}, 1},  {{1, 2, 9}, {1, 3, 0}, -1},
      {{1, 2, 7}, {1, 2, 3}, -1}, {{1, 2, -4}, {1, 2, 3}, 1}, {{1, 2, 3}, {1, 2, 3}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareEdgeKeys(c.one, c.other), c.order);
}

TEST_F(Meshes, QuadsEdgeTablesAndFalloffOfSmallMeshesWorkedByHand) {
  const auto make = [&](std::vector<Vector> vertices, std::vector<Face> faces) {
    const int mesh = NewMesh(scene);
    scene.PutList(vertices, MESH, mesh, MESH_VTX);
    scene.PutList(faces, MESH, mesh, MESH_FACE);
    return mesh;
  };
  const std::vector<Vector> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const auto flat = [](const std::vector<Face>& faces) {
    std::vector<int> values;
    for (const Face& f : faces) values.insert(values.end(), {f.flags, f.v[0], f.v[1], f.v[2]});
    return values;
  };
  // Halves that run along their hidden diagonal in opposite directions make the quad 2, 3, 0, 1.
  EXPECT_EQ(flat(GetQuads(scene, make(square, {{3, {0, 1, 2}}, {6, {0, 2, 3}}}))), (std::vector<int>{~1, 2, 3, 0}));
  // In the same direction they stay apart, each as it was, so that its edge bits still name its own edges; a face
  // with all its edges shown is left as it is.
  EXPECT_EQ(flat(GetQuads(scene, make(square, {{3, {0, 1, 2}}, {6, {2, 0, 3}}, {7, {0, 1, 3}}}))),
            (std::vector<int>{3, 0, 1, 2, 6, 2, 0, 3, 7, 0, 1, 3}));

  const int triangle = make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{3, {2, 0, 1}}});
  const MeshEdgeTable all = BuildEdges(scene, triangle, false);
  ASSERT_EQ(all.edges.size(), 6u);
  EXPECT_TRUE(std::ranges::all_of(all.edges, [](const DirectedEdge& e) { return e.face == 0 && e.otherFace == -1; }));
  EXPECT_EQ(all.firstEdge, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(BuildEdges(scene, triangle, true).edges.size(), 4u);

  // Two unit squares side by side, and a third just above the first that shares no vertex with them: along the
  // surface it is out of reach however near it lies.
  const int strip =
      make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 1.01, 0}, {1, 1.01, 0}, {0, 2, 0}},
           {{7, {0, 1, 4}}, {7, {0, 4, 3}}, {7, {1, 2, 5}}, {7, {1, 5, 4}}, {7, {6, 7, 8}}});
  std::vector<uint8_t> marks(9);
  marks[0] = 1;
  const std::vector<float> weights = SurfaceFalloff(scene, strip, marks, 4);
  EXPECT_FLOAT_EQ(weights[0], 1);
  EXPECT_FLOAT_EQ(weights[1], 0.75f);
  EXPECT_FLOAT_EQ(weights[2], 0.5f);
  EXPECT_NEAR(weights[4], 1 - std::sqrt(2.0) / 4, 1e-6);
  EXPECT_NEAR(weights[5], 1 - (1 + std::sqrt(2.0)) / 4, 1e-6);
  EXPECT_EQ(weights[6], 0);
  EXPECT_EQ(weights[7], 0);
}

TEST_F(Meshes, RaysMeetFacetsWhereTheirPlanesSayAndNormalsBlendByTheCornerWeights) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<Face>{{7, {0, 1, 2}}, {7, {1, 3, 2}}}, MESH, mesh, MESH_FACE);
  SetMeshTransform(scene, mesh, 0, Transform::Translation({0, 0, 1}));

  // Down onto the plane z = 1 from z = 6, with a direction of length 2.
  const std::optional<MeshFacetHit> hit = IntersectMesh(scene, mesh, 0, -1, {0.5, 0.5, 6}, {0, 0, -2});
  ASSERT_TRUE(hit);
  EXPECT_DOUBLE_EQ(hit->distance, 2.5);
  EXPECT_EQ(hit->facet, 0);
  EXPECT_NEAR(Distance(hit->normal, {0, 0, 1}), 0, 1e-12);
  EXPECT_EQ(IntersectMesh(scene, mesh, 0, -1, {1.5, 1.5, 6}, {0, 0, -1})->facet, 1);
  // The edge the two faces share belongs to neither; a ray that starts on the plane meets it at once.
  EXPECT_FALSE(IntersectMesh(scene, mesh, 0, -1, {1, 1, 6}, {0, 0, -1}));
  EXPECT_EQ(IntersectMesh(scene, mesh, 0, -1, {0.5, 0.5, 1}, {0, 0, -1})->distance, 0);
  EXPECT_FALSE(IntersectMesh(scene, mesh, 0, -1, {0.5, 0.5, 6}, {0, 0, 1}));

  // (1, 0.1) lies as far from corner 0 as from corner 1: the later corner is the snap.
  Vector normal;
  EXPECT_NEAR(Distance(PointOnFacet(scene, mesh, 0, 0, -1, {1, 0.1, 6}, {0, 0, -1}, false, &normal), {1, 0.1, 1}), 0,
              1e-12);
  EXPECT_NEAR(Distance(normal, {0, 0, 1}), 0, 1e-12);
  EXPECT_NEAR(Distance(PointOnFacet(scene, mesh, 0, 0, -1, {1, 0.1, 6}, {0, 0, -1}, true), {2, 0, 1}), 0, 1e-12);

  const std::array<Vector, 3> corners = {Vector{0, 0, 1}, Vector{2, 0, 1}, Vector{0, 2, 1}};
  Vector mixing;
  ASSERT_TRUE(ComputeMixingCoefficients(corners, {2, 0, 1}, mixing));
  EXPECT_NEAR(Distance(mixing, {0, 1, 0}), 0, 1e-12);
  // On a line the weights are the smallest that give the point: a third each for the middle one.
  ASSERT_TRUE(ComputeMixingCoefficients({Vector{0, 0, 0}, Vector{1, 0, 0}, Vector{2, 0, 0}}, {1, 0, 0}, mixing));
  EXPECT_NEAR(Distance(mixing, Vector(1, 1, 1) / 3), 0, 1e-12);

  // Without vertex normals the facet's own, and the caller's weights stay as they were.
  Vector weights(9, 9, 9);
  EXPECT_NEAR(Distance(InterpolatedNormal(scene, mesh, 0, 0, {0.5, 0.5, 1}, &weights), {0, 0, 1}), 0, 1e-12);
  EXPECT_EQ(weights, Vector(9, 9, 9));
  scene.PutList(std::vector<Vector>{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, MESH, mesh, MESH_NORMAL);
  const Vector centre{2 / 3.0, 2 / 3.0, 1};
  EXPECT_NEAR(Distance(InterpolatedNormal(scene, mesh, 0, 0, centre, &weights), Vector(1, 1, 1) / std::sqrt(3.0)), 0,
              1e-12);
  EXPECT_NEAR(Distance(weights, Vector(1, 1, 1) / 3), 0, 1e-12);
  // The scene's nearest hit, which a light's highlight reflects off, carries that blended normal.
  const auto nearest = scene.NearestMeshHit({2 / 3.0, 2 / 3.0, 6}, {0, 0, -1}, 0, false);
  ASSERT_TRUE(nearest);
  EXPECT_NEAR(Distance(nearest->point, centre), 0, 1e-12);
  EXPECT_NEAR(Distance(nearest->normal, Vector(1, 1, 1) / std::sqrt(3.0)), 0, 1e-12);
}

TEST_F(Meshes, EditsKeepListsLinksAndCachesInStep) {
  const int mesh = Grid(2), tracker = SolvedTracker({});
  AddVLink(scene, mesh, 8, tracker);
  AddVLink(scene, mesh, 4, tracker);
  EXPECT_EQ(GetQuads(scene, mesh).size(), 4u);
  std::span<const MeshEdge> edges;
  EXPECT_EQ(GetMeshEdges(scene, mesh, edges), 12);
  EXPECT_EQ(BuildEdges(scene, mesh, false).edges.size(), 32u);
  std::vector<uint8_t> marks(9);
  marks[0] = 1;
  EXPECT_NEAR(SurfaceFalloff(scene, mesh, marks, 2)[2], 0.5, 1e-6);

  SetVtxSelect(scene, mesh, 4, true);
  RemoveAndRepair(scene, mesh, {});
  EXPECT_EQ(Count(mesh, MESH_FACE), 6);
  DeleteUnusedVertices(scene, mesh);
  EXPECT_EQ(Count(mesh, MESH_TEXC), 8);
  EXPECT_EQ(Count(mesh, MESH_TRACKER_LINK), 1);
  EXPECT_EQ(TrkVLink(scene, mesh, 7, 0), tracker);

  SetVtxSelection(scene, mesh, {0, 1, 2, 3, 4, 5, 6, 7});
  SubdivideEdges(scene, mesh);
  EXPECT_EQ(Count(mesh, MESH_VTX), 8 + 13);
  SubdivideFacets(scene, mesh);
  EXPECT_EQ(Count(mesh, MESH_FACE), 6 * 4 * 3);

  scene.Accept("Edit");
  scene.Begin();
  SetVertexWorld(scene, mesh, 0, {0, 0, 5}, 0);
  scene.Accept("Move");
  EXPECT_EQ(GMCache::GetMesh(scene, mesh, 0)->GetVertex(0).z, 5);
  scene.Undo();
  EXPECT_EQ(GMCache::GetMesh(scene, mesh, 0)->GetVertex(0).z, 0);
  scene.Begin();
}

// Deleting vertex 2 of five: 3 and 4 become 2 and 3, a face that used 2 goes, and links follow their vertices.
TEST_F(Meshes, DeletingAVertexRenumbersFacesListsAndLinksByHand) {
  const int mesh = NewMesh(scene), near = SolvedTracker({}), far = SolvedTracker({1, 0, 0});
  MeshGeometry geometry;
  for (int i = 0; i < 5; ++i) geometry.vertices.push_back(Vector(i, i * i, 0));
  geometry.texCos = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  geometry.faces = {Face{7, {1, 3, 4}}, Face{1, {1, 2, 3}}};
  SetMeshGeometry(scene, mesh, geometry);
  AddVLink(scene, mesh, 2, near);
  AddVLink(scene, mesh, 4, far);
  SetVtxSelect(scene, mesh, 2, true);
  SetFaceSelect(scene, mesh, 1, true);
  DeleteSelectedVertices(scene, mesh);
  const MeshGeometry after = GetMeshGeometry(scene, mesh);
  ASSERT_EQ(after.vertices.size(), 4u);
  EXPECT_EQ(after.vertices[2], Vector(3, 9, 0));
  ASSERT_EQ(after.faces.size(), 1u);
  EXPECT_EQ(std::vector<int>(after.faces[0].v, after.faces[0].v + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(after.faces[0].flags, 7);
  EXPECT_EQ(after.texCos[3].x, 4);
  EXPECT_EQ(Count(mesh, MESH_TRACKER_LINK), 1);
  EXPECT_EQ(TrkVLink(scene, mesh, 3, 0), far);
  EXPECT_TRUE(SelectedVertices(scene, mesh).empty());
  EXPECT_TRUE(SelectedFaces(scene, mesh).empty());

  // Without faces every vertex is unused.
  const int loose = NewMesh(scene);
  SetMeshGeometry(scene, loose, MeshGeometry{.vertices = {Vector(0, 0, 0), Vector(1, 0, 0)}});
  DeleteUnusedVertices(scene, loose);
  EXPECT_EQ(Count(loose, MESH_VTX), 0);
}

TEST_F(Meshes, LinksBringAMeshOntoItsTrackers) {
  const Transform pose = Transform::Translation({4, 5, 6}) * AnglesToTransformXYZ({0.3, -0.8, 2});
  const int box = NewShapeMesh(scene, MeshKind::Box), other = scene.CloneMesh(box);
  const auto placed = [&](int vertex, const Vector& scale) {
    return TransformPoint(ComponentProduct(scene.Get<Vector>(MESH, box, MESH_VTX, vertex), scale), pose);
  };
  for (const int vertex : {0, 8, 54, 62, 63, 71, 117, 125})
    AddVLink(scene, box, vertex, SolvedTracker(placed(vertex, {2, 3, 5})));
  ASSERT_TRUE(AlignViaLinksWithScaling(scene, box, 0, kAlignAxisScale | kAlignSeedTrackers, message));
  EXPECT_LT(Distance(GetVertexWorld(scene, box, 30, 0), placed(30, {2, 3, 5})), 1e-5);
  EXPECT_LT(Distance(scene.Get<Vector>(TRACKER, 1, TRACKER_SEED), placed(8, {2, 3, 5})), 1e-5);
  // A locked mesh is fitted but keeps its scale.
  const int locked = scene.CloneMesh(other);
  scene.Put(true, MESH, locked, MESH_LOCK);
  for (const int vertex : {0, 8, 54, 62, 63, 71, 117, 125})
    AddVLink(scene, locked, vertex, SolvedTracker(placed(vertex, {2, 3, 5})));
  ASSERT_TRUE(AlignViaLinksWithScaling(scene, locked, 0, kAlignAxisScale, message));
  EXPECT_EQ(scene.Get<Vector>(MESH, locked, MESH_SCALE), (Vector{1, 1, 1}));

  for (const int vertex : {0, 62, 117}) {
    SetVtxSelection(scene, other, {vertex});
    ASSERT_TRUE(AlignMeshByLinking(scene, other, SolvedTracker(placed(vertex, {2, 2, 2})), 0, message)) << message;
  }
  EXPECT_LT(Distance(GetVertexWorld(scene, other, 30, 0), placed(30, {2, 2, 2})), 1e-9);

  // Neither following a tracker nor a new pivot moves the vertices.
  ASSERT_TRUE(ParentMeshToTracker(scene, other, 0, 0, false, message));
  SetMeshPivot(scene, other, {1, 2, 3});
  MoveMeshPivot(scene, other, 0, RotationZ(1), true);
  EXPECT_LT(Distance(GetVertexWorld(scene, other, 30, 0), placed(30, {2, 2, 2})), 1e-9);
}

// A mesh that follows a tracker stays where it stands when the tracker is deleted, and undo brings both back.
TEST_F(Meshes, AMeshStaysPutWhenTheTrackerItFollowsIsDeleted) {
  const int mesh = NewShapeMesh(scene, MeshKind::Box), other = SolvedTracker({1, 1, 1});
  const int tracker = SolvedTracker({3, -2, 7});
  SetMeshTransform(scene, mesh, 0, Transform::Translation({1, 2, 3}) * AnglesToTransformXYZ({0.3, -0.8, 2}));
  ASSERT_TRUE(ParentMeshToTracker(scene, mesh, tracker, 0, false, message));
  const Vector corner = GetVertexWorld(scene, mesh, 5, 0);
  scene.Accept("Parent mesh to tracker");
  scene.Begin();
  DeleteTrackers(scene, std::array{other, tracker});
  scene.Accept("Delete");
  EXPECT_EQ(scene.GetParentTracker(mesh), -1);
  EXPECT_LT(Distance(GetVertexWorld(scene, mesh, 5, 0), corner), 1e-12);
  scene.Undo();
  EXPECT_EQ(scene.GetParentTracker(mesh), tracker);
  EXPECT_LT(Distance(GetVertexWorld(scene, mesh, 5, 0), corner), 1e-12);
  scene.Begin();
}

TEST_F(Meshes, TrackersPunchAndCamerasMapWhereTheyLook) {
  const int mesh = Grid(1);
  const Transform camera = scene.GetObjTransformValue(0, 0);
  SetMeshTransform(scene, mesh, 0, camera * Transform::Translation({0, 0, -5}));
  const Vector spot = TransformPoint({0.2, 0.1, -4}, camera);
  // Both faces and a vertex selected: the face that is split leaves the selection, the other stays selected at its
  // new place, and the new vertex is the only selected vertex.
  SetFaceSelection(scene, mesh, {0, 1});
  SetVtxSelection(scene, mesh, {0, 2});
  ASSERT_TRUE(PunchTrackerIntoMesh(scene, mesh, SolvedTracker(spot), 0));
  EXPECT_EQ(Count(mesh, MESH_FACE), 4);
  EXPECT_EQ(std::vector<int>(SelectedFaces(scene, mesh).begin(), SelectedFaces(scene, mesh).end()),
            std::vector<int>{0});
  EXPECT_TRUE(GetFaceSelect(scene, mesh, 0));
  EXPECT_FALSE(GetFaceSelect(scene, mesh, 3));
  EXPECT_EQ(std::vector<int>(SelectedVertices(scene, mesh).begin(), SelectedVertices(scene, mesh).end()),
            std::vector<int>{4});
  EXPECT_FALSE(GetVtxSelect(scene, mesh, 0));
  EXPECT_LT(Distance(GetVertexWorld(scene, mesh, 4, 0), spot), 1e-9);
  EXPECT_LT(Distance(scene.Get<MvPoint>(MESH, mesh, MESH_TEXC, 4), {0.75, 0.625}), 1e-9);
  // The punched vertex lies on its tracker already: linking moves nothing, so the stored bounds stay as they are.
  scene.Put(Vector(-9, -9, -9), MESH, mesh, MESH_BBLO);
  EXPECT_EQ(LinkVerticesToTrackers(scene, mesh, 0, 0), 1);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_BBLO), Vector(-9, -9, -9));
  int projector = 0;
  ApplyCameraMap(scene, mesh, projector, 0);
  EXPECT_NEAR(scene.Get<MvPoint>(MESH, mesh, MESH_TEXC, 4).x, 0.5 + 0.025 / std::tan(scene.GetObjFOV(0, 0) / 2), 1e-9);
}

TEST_F(Meshes, DeletingRenumbersTheSelection) {
  for (int i = 0; i < 5; ++i) SelectMesh(scene, NewMesh(scene), i != 0 && i != 3);
  scene.SetMeshEdit(4);
  DeleteMesh(scene, 2);
  EXPECT_EQ(scene.GetMeshEdit(), 3);
  EXPECT_TRUE(IsMeshSelected(scene, 1) && !IsMeshSelected(scene, 2) && IsMeshSelected(scene, 3));
  InvertMeshSelection(scene);
  DeleteSelectedMeshes(scene);
  EXPECT_EQ(scene.GetMeshEdit(), 1);
}

}  // namespace

namespace {

TEST(CardFit, TrackersOnAWallGiveItsPlaneDespiteOutliers) {
  // A wall 30 units ahead of a camera at the origin, leaning a little, with points off it in front and behind.
  const Vector normal = Normalized(Vector(0.1, 1, 0.2));
  const double offset = 30;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> across(-10, 10);
  const Vector u = Normalized(Cross(normal, Vector(0, 0, 1))), v = Cross(normal, u);
  std::vector<Vector> points;
  for (int i = 0; i < 40; ++i) points.push_back(normal * offset + u * across(random) + v * across(random));
  for (int i = 0; i < 8; ++i) points.push_back(normal * (offset - 4 - i) + u * across(random) + v * across(random));
  for (const bool chosen : {true, false}) {
    const std::optional<CardPlane> plane = FitCardToTrackers(points, {0, 0, 0}, chosen);
    ASSERT_TRUE(plane);
    const double sign = Dot(plane->normal, normal) < 0 ? -1 : 1;
    for (int i = 0; i < 40; ++i) EXPECT_LT(std::abs(Dot(plane->normal, points[i]) - plane->offset), 1e-3) << i;
    EXPECT_NEAR(Length(plane->normal * sign - normal), 0, 1e-6);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(plane->inliers[i] != 0, i < 40) << i;
  }
  // Three points always make their plane; fewer make none; a line makes none either.
  const std::optional<CardPlane> three = FitCardToTrackers(std::span(points).first(3), {0, 0, 0}, true);
  ASSERT_TRUE(three);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Dot(three->normal, points[i]), three->offset, 1e-9);
  EXPECT_FALSE(FitCardToTrackers(std::span(points).first(2), {0, 0, 0}, true));
  const std::vector<Vector> line{{0, 10, 0}, {1, 10, 0}, {2, 10, 0}};
  EXPECT_FALSE(FitCardToTrackers(line, {0, 0, 0}, true));
}

// Spread over workers, the samples give the fit they give on one thread: each worker keeps its own best, and the bests
// are compared in worker order.
TEST(CardFit, WorkersFindTheFitOneThreadFinds) {
  // Six points, so every triple is tried: four on the floor 20 units below, one a little above it, one well off.
  const std::vector<Vector> points{{-3, -2, -20}, {4, -1, -20}, {1, 5, -20}, {-2, 3, -20}, {0, 0, -19.5}, {2, 2, -12}};
  const std::optional<CardPlane> alone = FitCardToTrackers(points, {0, 0, 0}, true);
  ASSERT_TRUE(alone);
  EXPECT_NEAR(std::abs(alone->normal.z), 1, 1e-9);
  EXPECT_EQ(alone->inliers, (std::vector<char>{1, 1, 1, 1, 0, 0}));
  const ParallelServer server(4);
  for (int run = 0; run < 3; ++run) {
    const std::optional<CardPlane> spread = FitCardToTrackers(points, {0, 0, 0}, true);
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->normal, alone->normal);
    EXPECT_EQ(spread->offset, alone->offset);
    EXPECT_EQ(spread->inliers, alone->inliers);
  }
}

}  // namespace

namespace {

TEST_F(Meshes, AMotionBlurSampleSeesAHostedMeshPartOfTheWayToItsHostsNextPlacement) {
  SetShotLength(0, 10);
  const int object = scene.NewObject();
  // The host moves 8 units along x and turns a quarter about z between frames 4 and 5.
  const double quarter = std::acos(0.0);
  scene.SetObjTransform(object, 4, {Transform::Translation({0, 0, 0})}, PATH_SOLVED);
  Transform turned = RotationZ(quarter);
  turned.t = {8, 0, 0};
  scene.SetObjTransform(object, 5, {turned}, PATH_SOLVED);
  const int mesh = NewMesh(scene);
  scene.SetMeshObject(mesh, object);
  const Transform still = GetMeshTransform(scene, mesh, 4);
  EXPECT_NEAR(Length(still.t), 0, 1e-9);
  scene.Attached<MotionBlurSample>().subFrame = 0.25;
  const Transform sampled = GetMeshTransform(scene, mesh, 4);
  // A quarter of the way: 2 units along x, an eighth of a turn.
  EXPECT_NEAR(Length(sampled.t - Vector(2, 0, 0)), 0, 1e-9);
  const Transform eighth = RotationZ(quarter / 4);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Length(sampled.row[i] - eighth.row[i]), 0, 1e-9) << i;
  // At the shot's last frame there is no next placement to move toward.
  EXPECT_NEAR(Length(GetMeshTransform(scene, mesh, 9).t - scene.GetObjTransformValue(object, 9).t), 0, 1e-9);
  scene.Attached<MotionBlurSample>().subFrame = 0;
  EXPECT_NEAR(Length(GetMeshTransform(scene, mesh, 4).t), 0, 1e-9);
}

}  // namespace

TEST_F(Meshes, TheSelectedCentreIsTheMeanOfTheSelectedVerticesTheMeshHas) {
  const int mesh = NewMesh(scene);
  MeshGeometry square;
  square.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 6}};
  square.faces = {{kAllEdges, {0, 1, 2}}, {kAllEdges, {0, 2, 3}}};
  SetMeshGeometry(scene, mesh, square);
  SetMeshScale(scene, mesh, {1, 0.5, 1});
  EXPECT_EQ(GetSelectedCenter(scene, mesh, 0), Vector());
  // As drawn: scaled. The names past the mesh's vertices stand for a damaged file's selection.
  scene.PutList(std::vector<int>{1, 2, 3, 4, -1, 1 << 30}, MESH, mesh, MESH_SELVTX);
  EXPECT_EQ(GetSelectedCenter(scene, mesh, 0), Vector(4 / 3.0, 4 / 3.0, 2));
}

std::vector<int> IntList(const Scene& scene, int mesh, int list) {
  const std::span<const int> values = scene.List<int>(MESH, mesh, list);
  return {values.begin(), values.end()};
}

// The selection lists stay ascending and in step with their flags; deleting a face shifts the later selected ones.
TEST_F(Meshes, SelectionListsStaySortedAndFollowDeletedFaces) {
  const int mesh = Grid(3);  // 16 vertices, 18 faces
  for (const int v : {5, 2, 9, 2}) SetVtxSelect(scene, mesh, v, true);
  SetVtxSelect(scene, mesh, 7, false);
  EXPECT_EQ(IntList(scene, mesh, MESH_SELVTX), (std::vector<int>{2, 5, 9}));
  for (int v = 0; v < 16; ++v) EXPECT_EQ(GetVtxSelect(scene, mesh, v), v == 2 || v == 5 || v == 9) << v;

  for (const int f : {7, 1, 3}) SetFaceSelect(scene, mesh, f, true);
  DeleteFace(scene, mesh, 3);
  EXPECT_EQ(Count(mesh, MESH_FACE), 17);
  EXPECT_EQ(IntList(scene, mesh, MESH_SELFACE), (std::vector<int>{1, 6}));
  for (int f = 0; f < 17; ++f) EXPECT_EQ(GetFaceSelect(scene, mesh, f), f == 1 || f == 6) << f;

  // Faces selected before that no longer have all three vertices selected drop out.
  SetVtxSelection(scene, mesh, {0, 1, 4, 5});
  const int chosen = SelectFacesFromVertices(scene, mesh);
  const std::vector<int> faces = IntList(scene, mesh, MESH_SELFACE);
  EXPECT_EQ(chosen, 2);
  ASSERT_EQ(faces.size(), 2u);
  for (int f = 0; f < 17; ++f) {
    const bool listed = std::ranges::find(faces, f) != faces.end();
    EXPECT_EQ(GetFaceSelect(scene, mesh, f), listed) << f;
    if (!listed) continue;
    for (const int v : scene.Get<Face>(MESH, mesh, MESH_FACE, f).v) EXPECT_TRUE(v == 0 || v == 1 || v == 4 || v == 5);
  }
}

// Clearing the geometry lets go of both selections: the vertex flags stay as long as they were, all lowered, and only
// as many face flags go as there were faces.
TEST_F(Meshes, ClearingTheGeometryLowersTheVertexFlagsAndTakesOutTheFacesFlags) {
  const int mesh = Grid(3);  // 16 vertices, 18 faces
  SetVtxSelection(scene, mesh, {2, 9});
  SetFaceSelect(scene, mesh, 4, true);
  scene.Put(1, MESH, mesh, MESH_FACEFLG, 19);  // two flags past the faces, as an older script could leave them
  ClearMeshGeometry(scene, mesh);
  EXPECT_EQ(Count(mesh, MESH_VTX), 0);
  EXPECT_EQ(Count(mesh, MESH_FACE), 0);
  EXPECT_EQ(Count(mesh, MESH_SELVTX) + Count(mesh, MESH_SELFACE), 0);
  EXPECT_EQ(IntList(scene, mesh, MESH_VTXFLG), std::vector<int>(10, 0));
  EXPECT_EQ(IntList(scene, mesh, MESH_FACEFLG), (std::vector<int>{0, 1}));
}

TEST_F(Meshes, TextureRangeAndOriginalNumbersNeedTheirLists) {
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  geometry.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  geometry.faces = {Face{7, {0, 1, 2}}};
  SetMeshGeometry(scene, mesh, geometry);
  scene.Put(MvPoint{0.25, 0.5}, MESH, mesh, MESH_UVLO);
  ComputeTexCoBounds(scene, mesh);  // no texture coordinates: the stored range stays
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_UVLO), (MvPoint{0.25, 0.5}));
  scene.PutList(std::vector<MvPoint>{{0.5, -2}, {3, 0.5}, {-1, 4}}, MESH, mesh, MESH_TEXC);
  ComputeTexCoBounds(scene, mesh);
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_UVLO), (MvPoint{-1, -2}));
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_UVHI), (MvPoint{3, 4}));

  scene.PutList(std::vector<int>{4, 9}, MESH, mesh, MESH_ORIG_VTX);  // one short of the vertices
  EXPECT_EQ(CountOriginalNumbers(scene, mesh, MeshValueKind::Vertex), 0);
  EXPECT_TRUE(OriginalNumbers(scene, mesh, MeshValueKind::Vertex).empty());
  scene.PutList(std::vector<int>{-1, -1, -1}, MESH, mesh, MESH_ORIG_VTX);
  EXPECT_EQ(CountOriginalNumbers(scene, mesh, MeshValueKind::Vertex), 0);
  scene.PutList(std::vector<int>{4, 9, 0}, MESH, mesh, MESH_ORIG_VTX);
  EXPECT_EQ(CountOriginalNumbers(scene, mesh, MeshValueKind::Vertex), 10);
  ClearOriginalNumbers(scene, mesh, MeshValueKind::Vertex);
  EXPECT_EQ(Count(mesh, MESH_ORIG_VTX), 0);
}

// One solved link moves the mesh without turning or scaling it; a link to an unsolved tracker does not count.
TEST_F(Meshes, AligningByFewLinksTranslatesOrRefuses) {
  const int mesh = Grid(1);
  const Vector across = GetVertexWorld(scene, mesh, 1, 0) - GetVertexWorld(scene, mesh, 3, 0);
  AddVLink(scene, mesh, 3, SolvedTracker({5, 6, 7}));
  AddVLink(scene, mesh, 0, scene.NewTracker(0));
  std::string message;
  ASSERT_TRUE(AlignViaLinksWithScaling(scene, mesh, 0, kAlignUniformScale, message)) << message;
  EXPECT_LT(Distance(GetVertexWorld(scene, mesh, 3, 0), {5, 6, 7}), 1e-12);
  EXPECT_LT(Distance(GetVertexWorld(scene, mesh, 1, 0) - GetVertexWorld(scene, mesh, 3, 0), across), 1e-12);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_SCALE), (Vector{1, 1, 1}));

  AddVLink(scene, mesh, 1, SolvedTracker({9, 9, 9}));  // two solved of three
  const Transform placed = GetMeshTransform(scene, mesh, 0);
  EXPECT_FALSE(AlignViaLinksWithScaling(scene, mesh, 0, kAlignUniformScale, message));
  EXPECT_EQ(message, "Need at least 3 solved and linked trackers for this operation");
  EXPECT_LT(Distance(GetMeshTransform(scene, mesh, 0).t, placed.t), 1e-12);
  // Aligning several meshes keeps every reason.
  EXPECT_FALSE(AlignViaLinksWithScaling(scene, -1, 0, kAlignUniformScale, message));
  EXPECT_EQ(message, "Need at least 3 solved and linked trackers for this operation\nMust have a valid mesh");
}

// A box 4 x 2 x 2 with the default tolerance of half its extent: each axis tries the high face, then the low one,
// then the centre; a vertex within the tolerance then takes the pivot exactly.
TEST_F(Meshes, EditPivotSnapsToTheBoxFacesAndThenToANearVertex) {
  struct Case {
    std::vector<Vector> vertices;
    Vector dragged, pivot;
  };
  const Vector origin{10, 20, 30};
  const std::vector<Case> cases = {
      // x: the high face (1.5 off) before the centre (0.5 off); y: the low face; z: the high face.
      {{{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 2, 2}}, {2.5, 0.3, 1.2}, {4, 0, 2}},
      // The faces give (4, 2, 2), where no vertex is; the inner vertex lies within the tolerance of it.
      {{{0, 0, 0}, {4, 0, 0}, {0, 2, 2}, {3.5, 1.5, 1.5}}, {3.6, 1.6, 1.6}, {3.5, 1.5, 1.5}},
  };
  for (const Case& c : cases) {
    const int mesh = NewMesh(scene);
    MeshGeometry geometry;
    geometry.vertices = c.vertices;
    SetMeshGeometry(scene, mesh, geometry);
    ComputeVtxBounds(scene, mesh);
    SetMeshTransform(scene, mesh, 0, Transform::Translation(origin));
    MoveMeshPivot(scene, mesh, 0, Transform::Translation(origin + c.dragged), true);
    EXPECT_LT(Distance(GetMeshTransform(scene, mesh, 0).t, origin + c.pivot), 1e-12) << c.dragged.x;
    EXPECT_LT(Distance(scene.Get<Vector>(MESH, mesh, MESH_PIVOT_OFFSET), c.pivot), 1e-12);
    EXPECT_LT(Distance(GetMeshBounds(scene, mesh).low, -c.pivot), 1e-12);
    for (int v = 0; v < 4; ++v) EXPECT_LT(Distance(GetVertexWorld(scene, mesh, v, 0), origin + c.vertices[v]), 1e-12);
  }
}

// A mesh without vertices has the inverted box of the largest single-precision value; vertices give their own box.
TEST_F(Meshes, VertexBoundsOfNoVerticesAreTheInvertedLargestBox) {
  const int mesh = NewMesh(scene);
  ComputeVtxBounds(scene, mesh);
  EXPECT_EQ(GetMeshBounds(scene, mesh).low,
            (Vector{3.4028234663852886e38, 3.4028234663852886e38, 3.4028234663852886e38}));
  EXPECT_EQ(GetMeshBounds(scene, mesh).high,
            (Vector{-3.4028234663852886e38, -3.4028234663852886e38, -3.4028234663852886e38}));
  MeshGeometry geometry;
  geometry.vertices = {{1, -2, 3}, {-4, 5, 0}};
  SetMeshGeometry(scene, mesh, geometry);
  ComputeVtxBounds(scene, mesh);
  EXPECT_EQ(GetMeshBounds(scene, mesh).low, (Vector{-4, -2, 0}));
  EXPECT_EQ(GetMeshBounds(scene, mesh).high, (Vector{1, 5, 3}));
}

TEST_F(Meshes, VertexLinksStaySortedOnePerVertexAndSolvedFormUsesOnlyStationaryCameraTrackers) {
  const int mesh = Grid(3);
  EXPECT_EQ(TrkVLink(scene, mesh, 5, 0), -1);
  const int a = SolvedTracker({1, 2, 3}), b = SolvedTracker({5, 5, 5}), c = SolvedTracker({7, 7, 7});
  AddVLink(scene, mesh, 9, a);
  AddVLink(scene, mesh, 2, b);
  AddVLink(scene, mesh, 5, c);
  AddVLink(scene, mesh, 9, c);  // replaces the tracker of vertex 9
  AddVLink(scene, mesh, 0, a);
  std::vector<int> order;
  for (const auto& link : scene.List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK)) order.push_back(link.vertex);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 5, 9}));
  EXPECT_EQ(TrkVLink(scene, mesh, 9, 0), c);
  UnlinkShot(scene, 1, mesh);  // a shot without links
  EXPECT_EQ(Count(mesh, MESH_TRACKER_LINK), 4);

  // Solved form: the vertex goes where the stationary solution is, in the mesh's own scaled frame; a tracker solved
  // per frame and a far one are passed over.
  scene.Put(Transform::Translation({1, 0, 0}), MESH, mesh, MESH_TRANSFORM);
  scene.Put(Vector(2, 2, 2), MESH, mesh, MESH_SCALE);
  scene.SetTkSolved(b, {5, 5, 5}, TKSOLVE_PER_FRAME);
  scene.Put(true, TRACKER, a, TRACKER_GOTFAR);
  const Vector zero = scene.Get<Vector>(MESH, mesh, MESH_VTX, 0), two = scene.Get<Vector>(MESH, mesh, MESH_VTX, 2);
  UpdateVerticesFromLinks(scene, mesh);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 5), Vector(3, 3.5, 3.5));
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 0), zero);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 2), two);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 9), Vector(3, 3.5, 3.5));

  UnlinkTracker(scene, c);
  EXPECT_EQ(Count(mesh, MESH_TRACKER_LINK), 2);
  EXPECT_EQ(TrkVLink(scene, mesh, 2, 0), b);
}

// From a shot at a frame a linked vertex goes onto its tracker's solved position through the mesh's placement, an axis
// the mesh scales to nothing coming out 0. A negative frame or shot asks for the solved form instead, which takes only
// stationary trackers of the mesh's host (of a camera for a mesh without one) and divides such an axis by 1.
TEST_F(Meshes, UpdatingFromLinksTakesTheSolvedFormForANegativeFrameOrShot) {
  const int mesh = Grid(1), tracker = SolvedTracker({4, 6, 8}), host = scene.NewCamera();
  AddVLink(scene, mesh, 3, tracker);
  scene.Put(Vector(2, 0, 4), MESH, mesh, MESH_SCALE);
  const Vector start(9, 9, 9);
  const struct {
    int frame, shot, host;
    Vector vertex;
  } cases[] = {
      {0, 0, -1, {2, 0, 2}},                         // the shot form
      {0, -1, -1, {2, 6, 2}},                        // the solved form: a camera's tracker, for a mesh without a host
      {-1, 0, -1, {2, 6, 2}}, {-1, 0, host, start},  // a tracker of another object than the host
      {0, -1, host, start},
  };
  for (const auto& c : cases) {
    scene.Put(c.host, MESH, mesh, MESH_PARENT);
    scene.Put(start, MESH, mesh, MESH_VTX, 3);
    UpdateVerticesFromLinks(scene, mesh, c.frame, c.shot);
    EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 3), c.vertex) << c.frame << ", " << c.shot << ", " << c.host;
  }
  // The scripts' update from a shot keeps that axis, and a shot of -1 has no links here.
  scene.Put(-1, MESH, mesh, MESH_PARENT);
  UpdateVerticesFromShotLinks(scene, mesh, 0, 0);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 3), Vector(2, 6, 2));
  scene.Put(start, MESH, mesh, MESH_VTX, 3);
  UpdateVerticesFromShotLinks(scene, mesh, 0, -1);
  EXPECT_EQ(scene.Get<Vector>(MESH, mesh, MESH_VTX, 3), start);
}

// On a plane of 4 x 3 segments the corners are vertices 0, 4 and 15; a tracker on vertex 4 weighs only that one.
TEST_F(Meshes, APlanesCornerTriangleLinkHasTheGridCornersAndTheirWeights) {
  const int mesh = NewMesh(scene);
  scene.Put(Vector(4, 3, 0), MESH, mesh, MESH_SEGMENTS);
  BuildPrimitiveMesh(scene, mesh, MeshKind::Plane, false);
  EXPECT_FALSE(TrilinkPlaneCorners(scene, mesh, scene.NewTracker(0), 0));
  ASSERT_TRUE(TrilinkPlaneCorners(scene, mesh, SolvedTracker(GetVertexWorld(scene, mesh, 4, 0)), 0));
  ASSERT_EQ(Count(mesh, MESH_TRILINK), 1);
  const TripleLink link = scene.Get<TripleLink>(MESH, mesh, MESH_TRILINK, 0);
  EXPECT_EQ(std::vector<int>(link.vertex, link.vertex + 3), (std::vector<int>{0, 4, 15}));
  EXPECT_NEAR(link.weight[0], 0, 1e-6);
  EXPECT_NEAR(link.weight[1], 1, 1e-6);
  EXPECT_NEAR(link.weight[2], 0, 1e-6);
}

// Worked by hand from the shapes' unit frames and their texture layouts.
TEST_F(Meshes, ShapesFromStoredCountsHaveTheirWorkedVerticesTexturesAndFaces) {
  const auto build = [&](MeshKind kind, const Vector& counts) {
    const int mesh = NewMesh(scene);
    scene.Put(counts, MESH, mesh, MESH_SEGMENTS);
    EXPECT_TRUE(BuildPrimitiveMesh(scene, mesh, kind, false));
    return GetMeshGeometry(scene, mesh);
  };
  // Halves round to even: 8 x 2 quads.
  EXPECT_EQ(build(MeshKind::Plane, {7.5, 2.5, 0}).faces.size(), 32u);

  const MeshGeometry sphere = build(MeshKind::Sphere, {4, 3, 0});
  ASSERT_EQ(sphere.vertices.size(), 18u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(sphere.texCos[i].x, 0.25 * i, 1e-12);
    EXPECT_NEAR(sphere.texCos[14 + i].x, 0.25 * (i + 1), 1e-12);
    EXPECT_EQ(sphere.vertices[14 + i], Vector(0, 0, 1));
  }
  EXPECT_EQ(std::vector<int>(sphere.faces[0].v, sphere.faces[0].v + 3), (std::vector<int>{0, 5, 4}));
  EXPECT_EQ(sphere.faces[0].flags, 7);

  // Layout 1, 16 x 20 segments: the front is the first patch, 9 x 7 vertices.
  const MeshGeometry box = build(MeshKind::Box, {8, 4, 6});
  EXPECT_EQ(box.texCos[0], (MvPoint{0.25, 0.2}));
  EXPECT_EQ(box.texCos[62], (MvPoint{0.75, 0.5}));
  EXPECT_EQ(box.texCos[63], (MvPoint{0.75, 1}));  // the back, turned by orientation 2
  // Layout 2 for (3, 2, 1), W = 5, Ht = 6: the left side (third patch, from vertex 16) lies turned in [0, 1/5].
  const MeshGeometry narrow = build(MeshKind::Box, {3, 2, 1});
  EXPECT_NEAR(narrow.texCos[16].x, 0, 1e-12);
  EXPECT_NEAR(narrow.texCos[16].y, 5 / 6.0, 1e-12);

  // The apex copies of each side of a pyramid land on the middle of an edge of the texture square.
  const MeshGeometry pyramid = build(MeshKind::Pyramid, {2, 1, 2});
  const std::vector<MvPoint> apexes = {{0.5, 1}, {0.5, 0}, {0, 0.5}, {1, 0.5}};
  const int sideVertices[] = {8, 8, 5, 5};  // three rows of n + 1, less one apex copy
  int first = 0;
  for (int side = 0; side < 4; ++side) {
    first += sideVertices[side];
    EXPECT_NEAR(Distance(pyramid.vertices[first - 1], {0, 0, 1}), 0, 1e-12) << side;
    EXPECT_NEAR(pyramid.texCos[first - 1].x, apexes[side].x, 1e-12) << side;
    EXPECT_NEAR(pyramid.texCos[first - 1].y, apexes[side].y, 1e-12) << side;
  }

  // Markers of 0.25 sqrt(3) under a unit scale, the poles 1.41 times that from the centre.
  const MeshGeometry matrix = build(MeshKind::Matrix, {10, 10, 10});
  ASSERT_EQ(matrix.vertices.size(), 6000u);
  EXPECT_EQ(matrix.faces.size(), 8000u);
  const double d = 0.25 * std::sqrt(3.0);
  EXPECT_LT(Distance(matrix.vertices[0], {-0.5, -0.5, -1.41 * d}), 1e-12);
  EXPECT_LT(Distance(matrix.vertices[1], {-0.5 - d, -0.5 - d, 0}), 1e-12);

  // A kind that is not built here leaves the mesh as it was.
  const int kept = NewShapeMesh(scene, MeshKind::Box);
  EXPECT_FALSE(BuildPrimitiveMesh(scene, kept, MeshKind::Teapot, true));
  EXPECT_EQ(Count(kept, MESH_VTX), 286);
  EXPECT_EQ(scene.Get<int>(MESH, kept, MESH_TYPENO), int(MeshKind::Box));
}

namespace {

TEST_F(Meshes, ShowingATexturesAlphaGreysRgbaTexelsAndLeavesAnRgbTextureAsItIs) {
  const int mesh = NewMesh(scene);
  scene.PutList(std::vector<Vector>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, MESH, mesh, MESH_VTX);
  scene.PutList(std::vector<MvPoint>{{0, 0}, {1, 0}, {0, 1}}, MESH, mesh, MESH_TEXC);
  scene.Put(4, MESH, mesh, MESH_TXTR_XRES);
  scene.Put(1, MESH, mesh, MESH_TXTR_YRES);
  const auto shown = [&](std::vector<uint8_t> bytes) {
    scene.PutArray(DT_TEXTURE, std::span<const uint8_t>(bytes), MESH, mesh, MESH_TXTR_COMPACT);
    return GetShownTexturePicture(scene, mesh).texels;
  };
  scene.view_flags |= VIEW_TEXTURE_ALPHA;
  // Four RGBA texels: each shows its alpha as grey.
  EXPECT_EQ(shown({10, 20, 30, 0x40, 1, 2, 3, 0x80, 0, 0, 0, 0xff, 9, 9, 9, 0}),
            (std::vector<uint32_t>{0xff404040u, 0xff808080u, 0xffffffffu, 0xff000000u}));
  // Four RGB texels in one row of twelve bytes: shown as they are, not as white.
  EXPECT_EQ(shown({10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            (std::vector<uint32_t>{0xff1e140au, 0xff030201u, 0xff060504u, 0xff090807u}));
  scene.view_flags &= ~VIEW_TEXTURE_ALPHA;
}

}  // namespace

namespace {

/// A square wall across the view of the default camera (at (0, -100, 10), looking along +Y), `y` units deep.
int Wall(MrvI& scene, double y, bool shown) {
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh,
                  MeshGeometry{.vertices = {{-500, y, -500}, {500, y, -500}, {500, y, 500}, {-500, y, 500}},
                               .faces = {{7, {0, 1, 2}}, {7, {0, 2, 3}}}});
  scene.Put(int(shown), MESH, mesh, MESH_SHOW);
  return mesh;
}

}  // namespace

TEST_F(Meshes, SeedsDropOntoTheNearestShownMeshAlongTheirRays) {
  Wall(scene, -60, true);
  Wall(scene, -80, false);  // nearer, but hidden
  Wall(scene, -150, true);  // behind the camera
  const MvPoint uv{0.25, -0.5};
  const int dropped = AddTracker(0, uv, 0, 0), untracked = AddTracker(0, uv, 3, 3);
  const Vector untouched(1, 2, 3);
  scene.Put(untouched, TRACKER, untracked, TRACKER_SEED);
  for (const int tracker : {dropped, untracked}) scene.SetTkSelected(tracker);
  scene.DropTkSeedsOntoMeshes(0, 0);

  // The ray through (u, v) leaves the camera along (u t, 1, -v t / A) in the world, t = tan(fov / 2); the first
  // wall is 40 units ahead.
  const double t = std::tan(scene.GetObjFOV(0, 0) / 2), aspect = scene.GetShotAspect(0);
  const Vector expected(40 * uv.x * t, -60, 10 - 40 * uv.y * t / aspect);
  EXPECT_LT(Distance(scene.GetTkSeedWorld(dropped, 0), expected), 1e-9);
  EXPECT_TRUE(scene.Get<bool>(TRACKER, dropped, TRACKER_ISSEED));
  EXPECT_EQ(scene.GetTkLocks(dropped) & TKLOCK_XYZ, TKLOCK_XYZ);
  // Without a valid position at the frame the seed stays as it was.
  EXPECT_EQ(scene.Get<Vector>(TRACKER, untracked, TRACKER_SEED), untouched);
  EXPECT_FALSE(scene.Get<bool>(TRACKER, untracked, TRACKER_ISSEED));
}

TEST_F(Meshes, IlluminationKeysGiveTheDrawingColour) {
  const int mesh = NewMesh(scene);
  scene.Put(PackedColor(0x123456), MESH, mesh, MESH_COLOR);
  EXPECT_EQ(GetMeshDrawColor(scene, mesh, 0), PackedColor(0x123456));
  scene.SetIlluminationKey(MeshIllumination(mesh), 0, {1.0, 0.5, 0});
  EXPECT_EQ(GetMeshDrawColor(scene, mesh, 0), PackedColor(0x0080ff));
}

TEST_F(Meshes, DeletingAStrokeMovesTheLaterStrokesDown) {
  const int mesh = NewMesh(scene);
  for (const int points : {4, 3, 5}) {
    scene.Append(StrokeHeader{.start = scene.Count(MESH, mesh, MESH_STROKEPOS)}, MESH, mesh, MESH_STROKEHDR);
    for (int i = 0; i < points; ++i) AddStrokePoint(scene, mesh, {double(points), double(i)});
  }
  DeleteStroke(scene, mesh, 0);
  ASSERT_EQ(scene.Count(MESH, mesh, MESH_STROKEHDR), 2);
  EXPECT_EQ(scene.Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, 0).start, 0);
  EXPECT_EQ(scene.Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, 1).start, 3);
  ASSERT_EQ(scene.Count(MESH, mesh, MESH_STROKEPOS), 8);
  EXPECT_EQ(scene.Get<MvPoint>(MESH, mesh, MESH_STROKEPOS, 3), MvPoint(5, 0));
  // A new point joins the last stroke.
  EXPECT_EQ(AddStrokePoint(scene, mesh, {7, 7}), 1);
  EXPECT_EQ(scene.Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, 1).count, 6);
}

TEST_F(Meshes, WeldedPositionsLoopAndTheirEdgesCountTheirFaces) {
  const double nan = std::nan("");
  const int mesh = NewMesh(scene);
  // Vertex 5 sits on vertex 1; the two NaN vertices are never the same position.
  SetMeshGeometry(
      scene, mesh,
      MeshGeometry{
          .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}, {nan, 0, 0}, {nan, 0, 0}},
          .faces = {{7, {0, 1, 2}}, {7, {0, 5, 3}}, {1, {0, 1, 4}}, {0, {6, 7, 2}}, {1, {1, 2, 4}}}});
  // In z, then y, then x order: 3, 0, 1 and 5, the NaNs (their x alone differs from vertex 0's), 2, 4.
  const VertexMap& unique = GetUniqueMap(scene, mesh, MeshValueKind::Vertex);
  EXPECT_EQ(unique.to, (std::vector<int>{1, 2, 5, 0, 6, 2, 3, 4}));
  EXPECT_EQ(unique.from, (std::vector<int>{3, 0, 5, 6, 7, 2, 4}));
  const std::span<const int> loops = RepeatedVertexLoops(scene, mesh);
  EXPECT_EQ(std::vector<int>(loops.begin(), loops.end()), (std::vector<int>{-1, 5, -1, -1, -1, 1, -1, -1}));

  // Edge 0-1 (welded 1-2) is shown on three faces, 1-2 (welded 2-5) on two; face 3 shows no edge.
  std::span<const MeshEdge> edges;
  GetMeshEdges(scene, mesh, edges);
  std::vector<std::array<int, 4>> listed;
  for (const MeshEdge& e : edges) listed.push_back({e.low, e.high, e.face1, e.face2});
  EXPECT_EQ(listed, (std::vector<std::array<int, 4>>{
                        {0, 1, 1, -1}, {0, 2, 1, -1}, {1, 2, -1, -1}, {1, 5, 0, -1}, {2, 5, 0, 4}}));
}
