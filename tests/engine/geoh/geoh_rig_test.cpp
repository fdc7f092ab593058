// Vertex weights, deformation, re-rooting and the refusals of GeoH edits, on small hand-made rigs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/image/img_buffer.h"
#include "core/math/euler.h"
#include "engine/formats/movie_output.h"
#include "engine/geoh/geoh_fom.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/geoh/geoh_track.h"
#include "engine/lens/solver_lens.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

class GeoHRig : public SceneTest {
 protected:
  GeoHRig() { SetShotLength(0, 10); }

  int Grid(int segments) {
    const int mesh = NewMesh(scene);
    scene.Put(Vector(segments, segments, 0), MESH, mesh, MESH_SEGMENTS);
    BuildPrimitiveMesh(scene, mesh, MeshKind::Plane, false);
    return mesh;
  }

  int Object(int parent = -1) {
    const int object = scene.NewGeoHObject(0, 0, parent);
    scene.SetObjTransform(object, 0, {Transform(), KEY_KEYED}, PATH_SOLVED);
    return object;
  }

  void Drive(int object, int mesh, const std::vector<float>& weights) {
    std::vector<uint8_t> mask(weights.size());
    for (size_t v = 0; v < weights.size(); ++v) mask[v] = weights[v] > 0;
    ASSERT_TRUE(SetGeoVertices(scene, object, mesh, mask, weights));
  }

  /// Pivot, then the parent's placement: where an object's joint frame sits with every joint at rest.
  Transform RestPlacement(int object) {
    const int parent = scene.GetGeoParent(object);
    const Transform pivot = scene.GetGeoPivot(object);
    return parent < 0 ? pivot : RestPlacement(parent) * pivot;
  }

  Transform RandomPlacement() {
    std::uniform_real_distribution<double> u(-1, 1);
    Transform xf = AnglesToTransform({u(random), u(random), u(random)}, RotationOrder::YXZ);
    xf.t = {u(random), u(random), u(random)};
    return xf;
  }

  std::mt19937 random{3};
};

double WeightSum(const std::vector<GeoBoneWeight>& weights) {
  double sum = 0;
  for (const GeoBoneWeight& w : weights) sum += w.weight;
  return sum;
}

TEST_F(GeoHRig, NormalisingMakesEveryVertexAddUpToOne) {
  // Host, child and grandchild weights at one vertex, and what normalising leaves of them.
  struct Case {
    bool fill;
    float host, child, grandchild;
    float wantHost, wantChild, wantGrandchild;
  };
  const Case cases[] = {
      {false, 0, 0.5f, 0, 0.5f, 0.5f, 0},          // the host takes what is missing
      {false, 0.3f, 0.6f, 0.6f, 0, 0.5f, 0.5f},    // too much: the host can't absorb it, the others share
      {false, 0.2f, 0.999995f, 0, 0, 1, 0},        // snapped to 1, the host gives way
      {true, 0, 0.4f, 0.25f, 0.6f, 0.15f, 0.25f},  // filled: each keeps what its children don't take
  };
  for (const Case& c : cases) {
    const int mesh = Grid(1);
    const int host = Object(), child = Object(host), grandchild = Object(child);
    scene.SetMeshObject(mesh, host);
    const int n = scene.Count(MESH, mesh, MESH_VTX);
    for (const auto& [object, w] : {std::pair{host, c.host}, {child, c.child}, {grandchild, c.grandchild}}) {
      if (w > 0) Drive(object, mesh, std::vector<float>(n, w));
    }
    EXPECT_EQ(NormalizeGeoWeights(scene, mesh, c.fill), c.fill ? 0 : n) << &c - cases;
    EXPECT_NEAR(GeoVertexWeight(scene, host, 0), c.wantHost, 1e-6);
    EXPECT_NEAR(GeoVertexWeight(scene, child, 0), c.wantChild, 1e-6);
    EXPECT_NEAR(GeoVertexWeight(scene, grandchild, 0), c.wantGrandchild, 1e-6);
    EXPECT_EQ(NormalizeGeoWeights(scene, mesh, false), 0) << "normalised weights need no change";
  }
}

// The conversion of an older project's weights is not an edit: it reaches objects that are done and locked, and
// leaves them locked.
TEST_F(GeoHRig, ConvertingALoadedProjectReachesLockedObjectsAndKeepsThemLocked) {
  const int mesh = Grid(1);
  const int host = Object(), child = Object(host);
  scene.SetMeshObject(mesh, host);
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  Drive(child, mesh, std::vector<float>(n, 0.4f));
  for (const int object : {host, child}) scene.Put(1, OBJECT, object, OBJ_GEO_DONE);
  EXPECT_EQ(NormalizeGeoWeights(scene, mesh, true), 0);
  for (const int object : {host, child}) {
    EXPECT_EQ(scene.Get<int>(OBJECT, object, OBJ_GEO_DONE), 1);
    EXPECT_EQ(scene.Get<int>(OBJECT, object, OBJ_GEO_FANCY_BONES), 2);
  }
  EXPECT_NEAR(GeoVertexWeight(scene, host, 0), 0.6, 1e-6);
  EXPECT_NEAR(GeoVertexWeight(scene, child, 0), 0.4, 1e-6);
}

// Normalising is no edit either: a locked child's weights are rescaled with the others' and it stays locked.
TEST_F(GeoHRig, NormalisingRescalesLockedObjectsToo) {
  const int mesh = Grid(1);
  const int host = Object(), child = Object(host), other = Object(host);
  scene.SetMeshObject(mesh, host);
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  Drive(child, mesh, std::vector<float>(n, 0.8f));
  Drive(other, mesh, std::vector<float>(n, 0.8f));
  scene.Put(1, OBJECT, child, OBJ_GEO_DONE);
  EXPECT_EQ(NormalizeGeoWeights(scene, mesh, false), n);
  EXPECT_NEAR(GeoVertexWeight(scene, child, 0), 0.5, 1e-6);
  EXPECT_NEAR(GeoVertexWeight(scene, other, 0), 0.5, 1e-6);
  EXPECT_EQ(scene.Get<int>(OBJECT, child, OBJ_GEO_DONE), 1);
}

TEST_F(GeoHRig, AutomaticWeightsOfAChainAddUpToOne) {
  const int mesh = Grid(12);
  const int host = Object(), knee = Object(host), ankle = Object(knee);
  scene.SetMeshObject(mesh, host);
  scene.SetGeoPivot(knee, Transform::Translation({0.1, 0, 0}));
  scene.SetGeoPivot(ankle, Transform::Translation({0.25, 0.1, 0}));
  AutoWeightGeoVertices(scene, mesh, 3);
  int shared = 0;
  for (int v = 0; v < scene.Count(MESH, mesh, MESH_VTX); ++v) {
    const std::vector<GeoBoneWeight> weights = GetGeoVertexWeights(scene, mesh, v);
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_NEAR(WeightSum(weights), 1, 1e-6) << v;
    shared += std::count_if(weights.begin(), weights.end(), [](const auto& w) { return w.weight > 0; }) > 1;
  }
  EXPECT_GT(shared, 0) << "vertices near a joint are shared";
  EXPECT_GT(scene.Count(OBJECT, ankle, OBJ_GEO_VERTICES), 0);
}

// A strip two vertices high along x from 0 to 1, its quads' diagonals hidden, so that the rings step along x and
// across only. The host's bone runs from its origin to the child's pivot at x = 0.5; the child, with no children,
// is a point there and wins the joint and everything beyond it (equal distance, greater depth).
TEST_F(GeoHRig, AutomaticWeightsSpreadOverTheRingsByTheFalloff) {
  MeshGeometry strip;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i <= 10; ++i) strip.vertices.push_back({0.1 * i, 0.1 * row, 0});
  for (int i = 0; i < 10; ++i) {
    const int a = i, b = i + 1, c = i + 12, d = i + 11;
    strip.faces.push_back({0b011, {a, b, c}});
    strip.faces.push_back({0b110, {a, c, d}});
  }
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, strip);
  const int host = Object(), child = Object(host);
  scene.SetMeshObject(mesh, host);
  scene.SetGeoPivot(child, Transform::Translation({0.5, 0, 0}));

  struct Case {
    int rings, column;
    double host;
  };
  // Two rings weigh 1, 1 and 0.5: at x = 0.3 the child is two steps away, 1 / 1.5 stays with the host.
  for (const Case& c : {Case{0, 4, 1}, Case{0, 5, 0}, Case{2, 0, 1}, Case{2, 3, 2.0 / 3}, Case{2, 4, 0.5},
                        Case{2, 5, 0.5}, Case{2, 6, 1.0 / 3}, Case{2, 10, 0}}) {
    AutoWeightGeoVertices(scene, mesh, c.rings);
    for (const int vertex : {c.column, c.column + 11}) {
      SCOPED_TRACE(testing::Message() << "rings " << c.rings << " vertex " << vertex);
      EXPECT_NEAR(GeoVertexWeight(scene, host, vertex), c.host, 1e-6);
      EXPECT_NEAR(GeoVertexWeight(scene, child, vertex), 1 - c.host, 1e-6);
    }
  }
}

TEST_F(GeoHRig, AJointTurnMovesVerticesByTheBlendedTransform) {
  for (const int deformer : {1, 2}) {
    const int mesh = Grid(6);
    const int host = Object(), child = Object(host);
    scene.SetMeshObject(mesh, host);
    scene.Put(deformer, OBJECT, host, OBJ_GEO_FANCY_BONES);
    const Transform pivot = Transform::Translation({0.2, -0.1, 0.3}) * RotationZ(0.4);
    scene.SetGeoPivot(child, pivot);
    const std::vector<Vector> rest(scene.List<Vector>(MESH, mesh, MESH_VTX).begin(),
                                   scene.List<Vector>(MESH, mesh, MESH_VTX).end());
    std::vector<float> weights(rest.size());
    for (size_t v = 0; v < rest.size(); ++v) weights[v] = float(v % 5) / 4;
    Drive(child, mesh, weights);
    const Transform joint = RotationX(30 * kPi / 180);
    scene.SetObjTransform(child, 0, {pivot * joint, KEY_KEYED}, PATH_SOLVED);

    std::vector<Vector> posed = rest;
    ASSERT_TRUE(GetDeformedVertices(scene, mesh, 0, posed));
    // About the pivot: into the joint's frame, turned, and back.
    const Transform motion = pivot * (joint * Transform::Invert(pivot));
    for (size_t v = 0; v < rest.size(); ++v) {
      const Vector want = rest[v] + (TransformPoint(rest[v], motion) - rest[v]) * double(weights[v]);
      EXPECT_LT(Length(posed[v] - want), 1e-12) << "deformer " << deformer << " vertex " << v;
    }
  }
}

TEST_F(GeoHRig, EveryDeformerPosesTheMeshAsWorkedByHandInBothPrecisions) {
  // Rigs on a host at the origin whose joints move every vertex of the mesh alike, with what each deformer makes of
  // a rest vertex p: a half-turn about Z through the pivot (0.5, 0.25) gives (1 - x, 0.5 - y, z).
  enum class Rig { HalfTurn, TwoSiblings, ParentAndChild, AtRest, UnfitParent, OwnMeshChild };
  struct Case {
    Rig rig;
    int deformer;
    Vector offset;  ///< added to p, or to the turned p for the half-turn
    double turned;  ///< weight of the half-turn
  };
  const Case cases[] = {
      // Weight 0.5 from one bone: halfway between rest and turned, whatever the deformer.
      {Rig::HalfTurn, 0, {}, 0.5},
      {Rig::HalfTurn, 1, {}, 0.5},
      {Rig::HalfTurn, 2, {}, 0.5},
      // Two siblings, each moving by (1, 0, 0) with weight 0.5: the vertex moves by (1, 0, 0).
      {Rig::TwoSiblings, 0, {1, 0, 0}, 0},
      {Rig::TwoSiblings, 1, {1, 0, 0}, 0},
      {Rig::TwoSiblings, 2, {1, 0, 0}, 0},
      // A bone moving by (1, 0, 0) with weight 0.75, its child by a further (0, 1, 0) with weight 0.5. Sequential:
      // 0.75 (1, 0, 0), then 0.5 (0, 1, 0). Blended: the parent's share scaled to 0.5, (1, 0, 0) 0.5 + (1, 1, 0) 0.5.
      // Additive: 0.75 (1, 0, 0) + 0.5 (1, 1, 0).
      {Rig::ParentAndChild, 0, {0.75, 0.5, 0}, 0},
      {Rig::ParentAndChild, 1, {1, 0.5, 0}, 0},
      {Rig::ParentAndChild, 2, {1.25, 0.5, 0}, 0},
      // Every joint at rest, with a placed mesh and turned pivots: nothing moves.
      {Rig::AtRest, 0, {}, 0},
      {Rig::AtRest, 1, {}, 0},
      {Rig::AtRest, 2, {}, 0},
      // A bone moved by (0, 1, 0) whose tables were made for another mesh moves nothing itself; its child, moving by a
      // further (1, 0, 0) with weight 0.5, still does: by its joint alone when sequential, else by (1, 1, 0).
      {Rig::UnfitParent, 0, {0.5, 0, 0}, 0},
      {Rig::UnfitParent, 1, {0.5, 0.5, 0}, 0},
      {Rig::UnfitParent, 2, {0.5, 0.5, 0}, 0},
      // A child with a mesh of its own takes no part in its parent's mesh.
      {Rig::OwnMeshChild, 0, {}, 0},
      {Rig::OwnMeshChild, 1, {}, 0},
      {Rig::OwnMeshChild, 2, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rig " << int(c.rig) << " deformer " << c.deformer);
    const int mesh = Grid(2);
    const int n = scene.Count(MESH, mesh, MESH_VTX);
    const int host = Object();
    scene.SetMeshObject(mesh, host);
    scene.Put(c.deformer, OBJECT, host, OBJ_GEO_FANCY_BONES);
    const auto bone = [&](int parent, const Transform& pivot, const Transform& joint, float weight, int on = -1) {
      const int object = Object(parent);
      scene.SetGeoPivot(object, pivot);
      const Transform above = parent == host ? Transform() : scene.GetObjTransformValue(parent, 0);
      scene.SetObjTransform(object, 0, {above * (pivot * joint), KEY_KEYED}, PATH_SOLVED);
      on = on < 0 ? mesh : on;
      Drive(object, on, std::vector<float>(scene.Count(MESH, on, MESH_VTX), weight));
      return object;
    };
    const auto at = [](const Vector& p) { return Transform::Translation(p); };
    switch (c.rig) {
      case Rig::HalfTurn: bone(host, at({0.5, 0.25, 0}), RotationZ(kPi), 0.5f); break;
      case Rig::TwoSiblings:
        bone(host, at({0.2, 0.1, 0}), at({1, 0, 0}), 0.5f);
        bone(host, at({-0.3, 0.4, 0}), at({1, 0, 0}), 0.5f);
        break;
      case Rig::ParentAndChild:
        bone(bone(host, at({0.2, 0.1, 0}), at({1, 0, 0}), 0.75f), at({0.1, -0.2, 0}), at({0, 1, 0}), 0.5f);
        break;
      case Rig::AtRest:
        scene.Put(RandomPlacement(), MESH, mesh, MESH_TRANSFORM);
        bone(bone(host, RandomPlacement(), Transform(), 0.75f), RandomPlacement(), Transform(), 0.5f);
        break;
      case Rig::UnfitParent:
        bone(bone(host, at({0.2, 0.1, 0}), at({0, 1, 0}), 1, Grid(3)), at({0.1, -0.2, 0}), at({1, 0, 0}), 0.5f);
        break;
      case Rig::OwnMeshChild:
        bone(host, at({0.2, 0.1, 0}), Transform(), 1);
        scene.SetMeshObject(Grid(2), bone(host, at({0.2, 0.1, 0}), at({1, 0, 0}), 1));
        break;
    }
    const std::span<const Vector> stored = scene.List<Vector>(MESH, mesh, MESH_VTX);
    std::vector<Vector> rest(stored.begin(), stored.end()), posed = rest;
    std::vector<Vector3f> posedF(n);
    for (int v = 0; v < n; ++v) posedF[v] = ToVector3f(rest[v]);
    ASSERT_TRUE(GetDeformedVertices(scene, mesh, 0, posed));
    ASSERT_TRUE(GetDeformedVerticesFloat(scene, mesh, 0, posedF));
    // As drawn: the cache poses the drawn positions itself.
    GMCacheMesh* drawn = GMCache::GetMesh(scene, mesh, 0);
    ASSERT_NE(drawn, nullptr);
    const std::span<const Vector3f> drawnF = drawn->PositionsF();
    ASSERT_EQ(drawnF.size(), size_t(n));
    for (int v = 0; v < n; ++v) {
      const Vector p = rest[v], turned{1 - p.x, 0.5 - p.y, p.z};
      const Vector want = p + (turned - p) * c.turned + c.offset;
      EXPECT_LT(Length(posed[v] - want), 1e-12) << "vertex " << v;
      EXPECT_LT(Length(ToVector(posedF[v]) - want), 1e-6) << "vertex " << v;
      EXPECT_LT(Length(ToVector(drawnF[v]) - want), 1e-6) << "vertex " << v;
    }
  }
}

TEST_F(GeoHRig, SinglePrecisionDeformersAgreeWithDoubleOnABentChain) {
  for (const int deformer : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "deformer " << deformer);
    const int mesh = Grid(6);
    const int n = scene.Count(MESH, mesh, MESH_VTX);
    const int host = Object();
    scene.SetMeshObject(mesh, host);
    scene.Put(RandomPlacement(), MESH, mesh, MESH_TRANSFORM);
    scene.Put(deformer, OBJECT, host, OBJ_GEO_FANCY_BONES);
    // A chain of three bones and a side branch, overlapping weights, each joint turned and shifted.
    int parent = host;
    Transform above;
    for (int k = 0; k < 4; ++k) {
      const int object = Object(k == 3 ? host : parent);
      const Transform pivot = RandomPlacement(), joint = RandomPlacement();
      scene.SetGeoPivot(object, pivot);
      const Transform world = (k == 3 ? Transform() : above) * (pivot * joint);
      scene.SetObjTransform(object, 0, {world, KEY_KEYED}, PATH_SOLVED);
      std::vector<float> weights(n);
      for (int v = 0; v < n; ++v) weights[v] = float((v + k) % 4) / 4;
      Drive(object, mesh, weights);
      if (k < 3) parent = object, above = world;
    }
    const std::span<const Vector> stored = scene.List<Vector>(MESH, mesh, MESH_VTX);
    std::vector<Vector> posed(stored.begin(), stored.end());
    std::vector<Vector3f> posedF(n);
    for (int v = 0; v < n; ++v) posedF[v] = ToVector3f(stored[v]);
    ASSERT_TRUE(GetDeformedVertices(scene, mesh, 0, posed));
    ASSERT_TRUE(GetDeformedVerticesFloat(scene, mesh, 0, posedF));
    double moved = 0;
    for (int v = 0; v < n; ++v) {
      moved = std::max(moved, Length(posed[v] - stored[v]));
      EXPECT_LT(Length(ToVector(posedF[v]) - posed[v]), 1e-5) << "vertex " << v;
    }
    EXPECT_GT(moved, 0.1);
  }
  // A mesh that no hierarchy bends is left alone.
  const int plain = Grid(2);
  std::vector<Vector3f> untouched(scene.Count(MESH, plain, MESH_VTX));
  EXPECT_FALSE(GetDeformedVerticesFloat(scene, plain, 0, untouched));
}

TEST_F(GeoHRig, PaintingAWeightMakesTheOthersGiveWayAndKeepsEachVertexWhole) {
  const int mesh = Grid(2);  // 9 vertices
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  const int host = Object(), a = Object(host), b = Object(host);
  scene.SetMeshObject(mesh, host);
  std::vector<float> half(n, 0);
  half[4] = 0.5f;
  Drive(a, mesh, half);
  Drive(b, mesh, half);
  const auto weightsAt = [&](int v) {
    std::vector<double> out;
    for (const auto& [object, weights] : ReadGeoHierarchyWeights(scene, mesh).objects) out.push_back(weights[v]);
    return out;
  };
  const auto paint = [&](int object, int v, float weight) {
    std::vector<uint8_t> mask(n, 0);
    std::vector<float> weights(n, 0);
    mask[v] = 1, weights[v] = weight;
    PaintGeoWeights(scene, object, mesh, mask, weights);
  };
  const auto expectWeights = [&](int v, std::vector<double> want, const char* what) {
    const std::vector<double> got = weightsAt(v);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << what << " object " << k;
  };

  // Host, a, b in pre-order. The root painted 0.3 where the children hold 0.5 each: they share the rest.
  paint(host, 4, 0.3f);
  expectWeights(4, {0.3, 0.35, 0.35}, "root painted");
  // A child painted where nobody holds weight: the root takes what is left.
  paint(b, 1, 0.6f);
  expectWeights(1, {0.4, 0, 0.6}, "child painted on a free vertex");
  // Painting b's vertex 1 alone took vertex 4 out of b; the root took its share, so vertex 4 still adds up to one.
  expectWeights(4, {0.65, 0.35, 0}, "owned vertex left out of the mask");
}

// A weight map's channels 0, 1 and 2 are its red, green and blue; a byte of 0 leaves the vertex out.
TEST_F(GeoHRig, AWeightMapChannelReadsItsOwnColour) {
  const int mesh = Grid(1);
  const int n = scene.Count(MESH, mesh, MESH_VTX), host = Object();
  scene.SetMeshObject(mesh, host);
  TempFolder folder;
  const ImgPtr map = ImgBuffer::Create(1, 1, 8);
  const uint8_t blueGreenRed[] = {0, 128, 255};
  map->PutRow8(0, 0, 1, blueGreenRed);
  ASSERT_TRUE(SaveImageFile(folder.File("map.png"), *map));
  scene.PutS(folder.File("map.png"), OBJECT, host, OBJ_GEO_WEIGHT_FILE);
  const struct {
    int channel;
    float weight;
  } cases[] = {{0, 1}, {1, 128 / 255.0f}, {2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    scene.Put(c.channel, OBJECT, host, OBJ_GEO_WEIGHT_CHANNEL);
    ASSERT_EQ(ReadGeoVertexWeights(scene, host), nullptr);
    for (int v = 0; v < n; ++v) EXPECT_FLOAT_EQ(GeoVertexWeight(scene, host, v), c.weight) << v;
  }
  scene.Put(3, OBJECT, host, OBJ_GEO_WEIGHT_CHANNEL);
  EXPECT_STREQ(ReadGeoVertexWeights(scene, host), "no alpha data");

  // Channel 3 is the alpha of a map that has one.
  const ImgPtr withAlpha = ImgBuffer::Create(1, 1, 8);
  withAlpha->PutRow8(0, 0, 1, blueGreenRed);
  withAlpha->AllocateAlpha(kAlphaPresent);
  const uint8_t alpha = 128;
  withAlpha->WriteAlphaSpan(0, 0, 1, &alpha);
  ASSERT_TRUE(SaveImageFile(folder.File("alpha.png"), *withAlpha));
  scene.PutS(folder.File("alpha.png"), OBJECT, host, OBJ_GEO_WEIGHT_FILE);
  ASSERT_EQ(ReadGeoVertexWeights(scene, host), nullptr);
  for (int v = 0; v < n; ++v) EXPECT_FLOAT_EQ(GeoVertexWeight(scene, host, v), 128 / 255.0f) << v;
}

// With the blended deformer the weights at a vertex list each object after its children's subtrees: the children take
// their shares first, and the parent keeps what is left of its own, or nothing when they take it all.
TEST_F(GeoHRig, BlendedWeightsListChildrenBeforeTheirParent) {
  const int mesh = Grid(1);
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  const int host = Object(), a = Object(host), tip = Object(a), b = Object(host);
  scene.SetMeshObject(mesh, host);
  scene.Put(1, OBJECT, host, OBJ_GEO_FANCY_BONES);
  const struct Case {
    float a, tip, b;
    std::vector<std::pair<int, float>> want;
  } cases[] = {
      {0.6f, 0, 0.2f, {{tip, 0}, {a, 0.6f}, {b, 0.2f}, {host, 0.2f}}},
      // The children take 1.5: scaled to share it all, and the host keeps nothing.
      {0.9f, 0, 0.6f, {{tip, 0}, {a, 0.6f}, {b, 0.4f}, {host, 0}}},
      // The tip takes its share of a's weight first.
      {0.5f, 0.2f, 0.1f, {{tip, 0.2f}, {a, 0.3f}, {b, 0.1f}, {host, 0.4f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    Drive(a, mesh, std::vector<float>(n, c.a));
    Drive(tip, mesh, std::vector<float>(n, c.tip));
    Drive(b, mesh, std::vector<float>(n, c.b));
    const std::vector<GeoBoneWeight> weights = GetGeoVertexWeights(scene, mesh, 0);
    ASSERT_EQ(weights.size(), c.want.size());
    for (size_t k = 0; k < weights.size(); ++k) {
      EXPECT_EQ(weights[k].object, c.want[k].first) << k;
      EXPECT_NEAR(weights[k].weight, c.want[k].second, 1e-6) << k;
    }
  }
}

TEST_F(GeoHRig, AMeshIsLiveDeformedWhenItsHierarchyAboveOrBelowItsHostIsLive) {
  const int mesh = Grid(2);
  const int top = Object(), host = Object(top), bone = Object(host), tip = Object(bone);
  scene.SetMeshObject(mesh, host);
  EXPECT_TRUE(IsMeshGeoDriven(scene, mesh));
  EXPECT_FALSE(IsMeshLiveDeformed(scene, mesh));
  for (const int live : {top, host, tip}) {
    scene.Put(1, OBJECT, live, OBJ_GEO_LIVE_SOLVE);
    EXPECT_TRUE(IsMeshLiveDeformed(scene, mesh)) << live;
    scene.Put(0, OBJECT, live, OBJ_GEO_LIVE_SOLVE);
  }
  // A host whose GeoH children all carry meshes of their own bends nothing.
  const int other = Grid(2);
  scene.SetMeshObject(other, bone);
  scene.SetMeshObject(Grid(2), tip);
  scene.Put(1, OBJECT, top, OBJ_GEO_LIVE_SOLVE);
  EXPECT_TRUE(IsMeshGeoDriven(scene, other));
  EXPECT_FALSE(IsMeshLiveDeformed(scene, other));

  // No mesh, a mesh past the table and a mesh without host are none of these, and reading them stops nothing.
  const int loose = Grid(2);
  for (const int none : {-1, scene.Count(MESH), loose}) {
    EXPECT_FALSE(IsMeshDeformed(scene, none)) << none;
    EXPECT_FALSE(IsMeshGeoDriven(scene, none)) << none;
    EXPECT_FALSE(IsMeshLiveDeformed(scene, none)) << none;
    EXPECT_EQ(MeshHost(scene, none), -1) << none;
  }
  EXPECT_EQ(MeshHost(scene, mesh), host);
}

// A node without a mesh takes its parent's, with its scale and no transform of its own, and counts as inheriting it
// even where the parent has none; a root without a mesh inherits nothing.
TEST_F(GeoHRig, ANodeWithoutAMeshInheritsItsParentsAndARootNone) {
  const int bare = Object(), bareChild = Object(bare);
  const int host = Object(), child = Object(host), grandChild = Object(child);
  const int mesh = Grid(2);
  scene.SetMeshObject(mesh, host);
  scene.Put(Vector{2, 3, 4}, MESH, mesh, MESH_SCALE);
  scene.Put(Transform::Translation({1, 0, 0}), MESH, mesh, MESH_TRANSFORM);
  struct Case {
    int root, object, mesh;
    bool inherits;
    Vector scale;
  };
  const Case cases[] = {{bare, bare, -1, false, {1, 1, 1}},
                        {bare, bareChild, -1, true, {1, 1, 1}},
                        {host, host, mesh, false, {2, 3, 4}},
                        {host, child, mesh, true, {2, 3, 4}},
                        {host, grandChild, mesh, true, {2, 3, 4}}};
  for (const Case& c : cases) {
    const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, c.root);
    const JeoNode* node = tree->Find(c.object);
    ASSERT_TRUE(node) << c.object;
    EXPECT_EQ(node->mesh, c.mesh) << c.object;
    EXPECT_EQ(node->inheritsMesh, c.inherits) << c.object;
    EXPECT_EQ(node->meshScale, c.scale) << c.object;
    EXPECT_EQ(node->meshTransform.t, c.inherits || c.mesh < 0 ? Vector() : Vector(1, 0, 0)) << c.object;
  }
}

TEST_F(GeoHRig, ReRootingKeepsEveryPlacementInTheWorld) {
  const int mesh = Grid(2);
  const int root = Object(), middle = Object(root), top = Object(middle), branch = Object(root), leaf = Object(middle);
  scene.SetMeshObject(mesh, root);
  scene.Put(RandomPlacement(), MESH, mesh, MESH_TRANSFORM);
  for (const int object : {root, middle, top, branch, leaf}) scene.SetGeoPivot(object, RandomPlacement());
  scene.Append(3, OBJECT, root, OBJ_GEO_DONT_TRACK);
  const Transform meshBefore = RestPlacement(root) * scene.Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  std::map<int, Transform> before;
  for (const int object : {top, branch, leaf}) before[object] = RestPlacement(object);

  ASSERT_TRUE(GeoMakeRoot(scene, top));
  EXPECT_EQ(scene.GetGeoParent(top), -1);
  EXPECT_EQ(scene.GetGeoParent(middle), top);
  EXPECT_EQ(scene.GetGeoParent(root), middle);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_PARENT), top);
  EXPECT_EQ(scene.Count(OBJECT, top, OBJ_GEO_DONT_TRACK), 1);
  EXPECT_EQ(scene.Count(OBJECT, root, OBJ_GEO_DONT_TRACK), 0);
  const auto near = [](const Transform& a, const Transform& b) {
    double worst = 0;
    for (int i = 0; i < 4; ++i) worst = std::max(worst, Length(a[i] - b[i]));
    return worst;
  };
  for (const auto& [object, placement] : before) EXPECT_LT(near(RestPlacement(object), placement), 1e-9) << object;
  const Transform meshAfter = RestPlacement(top) * scene.Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  EXPECT_LT(near(meshAfter, meshBefore), 1e-9);
}

TEST_F(GeoHRig, AReRootThatWouldReachADoneObjectChangesNothing) {
  const int root = Object(), middle = Object(root), top = Object(middle);
  scene.SetGeoPivot(middle, Transform::Translation({1, 0, 0}));
  scene.Put(1, OBJECT, middle, OBJ_GEO_DONE);
  EXPECT_FALSE(GeoMakeRoot(scene, top));
  EXPECT_EQ(scene.GetGeoParent(top), middle);
  EXPECT_EQ(scene.GetGeoParent(middle), root);
  EXPECT_EQ(scene.GetGeoPivot(middle).t, Vector(1, 0, 0));
}

TEST_F(GeoHRig, SubdividingKeepsTheOldVerticesWeights) {
  const int mesh = Grid(3);
  const int host = Object(), child = Object(host);
  scene.SetMeshObject(mesh, host);
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  std::vector<float> weights(n);
  for (int v = 0; v < n; ++v) weights[v] = float(v % 3 + 1) / 3;
  Drive(child, mesh, weights);
  std::vector<int> faces(scene.Count(MESH, mesh, MESH_FACE));
  for (size_t f = 0; f < faces.size(); ++f) faces[f] = int(f);
  SetFaceSelection(scene, mesh, faces);
  SubdivideFacets(scene, mesh);
  ASSERT_GT(scene.Count(MESH, mesh, MESH_VTX), n);
  ASSERT_TRUE(scene.IsGeoMeshValid(child, mesh));
  for (int v = 0; v < n; ++v) EXPECT_FLOAT_EQ(GeoVertexWeight(scene, child, v), weights[v]) << v;
}

TEST_F(GeoHRig, DeletingAVertexRenumbersTheTables) {
  const int mesh = Grid(2);
  const int host = Object(), child = Object(host), idle = Object(host);
  scene.SetMeshObject(mesh, host);
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  std::vector<float> weights(n);
  for (int v = 0; v < n; ++v) weights[v] = 0.1f * (v + 1);
  Drive(child, mesh, weights);
  // A child that drives no vertex but holds a stale face number has its face list made again too.
  scene.Append(3, OBJECT, idle, OBJ_GEO_FACES);
  scene.Append(5, OBJECT, host, OBJ_GEO_DONT_TRACK);
  scene.Append(7, OBJECT, host, OBJ_GEO_DONT_TRACK);
  std::vector<int> map(n);
  for (int v = 0; v < n; ++v) map[v] = v < 5 ? v : v == 5 ? -1 : v - 1;
  RenumberGeoVertices(scene, host, mesh, map);
  EXPECT_EQ(scene.Count(OBJECT, child, OBJ_GEO_VERTICES), n - 1);
  EXPECT_FLOAT_EQ(GeoVertexWeight(scene, child, 5), 0.7f);
  EXPECT_EQ(scene.List<int>(OBJECT, host, OBJ_GEO_DONT_TRACK).size(), 1u);
  EXPECT_EQ(scene.Get<int>(OBJECT, host, OBJ_GEO_DONT_TRACK, 0), 6);
  EXPECT_EQ(scene.CountOrZero(OBJECT, idle, OBJ_GEO_FACES), 0);
}

TEST_F(GeoHRig, ReplacingByACopyCarriesTheWeightsOver) {
  const int mesh = Grid(3);
  const int host = Object(), child = Object(host);
  scene.SetMeshObject(mesh, host);
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  std::vector<float> weights(n);
  for (int v = 0; v < n; ++v) weights[v] = v % 2 ? 0.25f : 1.0f;
  Drive(child, mesh, weights);
  NormalizeGeoWeights(scene, mesh, false);
  const int copy = NewMesh(scene);
  SetMeshGeometry(scene, copy, GetMeshGeometry(scene, mesh));
  GeoHReplace(scene, mesh, copy, 0);
  EXPECT_EQ(scene.Get<int>(MESH, copy, MESH_PARENT), host);
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_PARENT), -1);
  ASSERT_TRUE(scene.IsGeoMeshValid(child, copy));
  for (int v = 0; v < n; ++v) {
    EXPECT_FLOAT_EQ(GeoVertexWeight(scene, child, v), weights[v]) << v;
    EXPECT_NEAR(WeightSum(GetGeoVertexWeights(scene, copy, v)), 1, 1e-6) << v;
  }
}

TEST_F(GeoHRig, ADoneObjectRefusesItsTablesAndReportsRefusedWrites) {
  const int mesh = Grid(2);
  const int object = Object();
  const int n = scene.Count(MESH, mesh, MESH_VTX);
  EXPECT_FALSE(SetGeoVertices(scene, object, mesh, std::vector<uint8_t>(n + 1, 1))) << "a mask of another mesh";
  ASSERT_TRUE(SetGeoVertices(scene, object, mesh, std::vector<uint8_t>(n, 1)));
  scene.Put(1, OBJECT, object, OBJ_GEO_DONE);
  EXPECT_FALSE(SetGeoVertices(scene, object, mesh, std::vector<uint8_t>(n, 0)));
  EXPECT_EQ(scene.Count(OBJECT, object, OBJ_GEO_VERTICES), n);
  EXPECT_EQ(SetGeoParam(scene, GeoParamKind::Locks, GEO_PX, object, 0, false, 2.0), GeoWrite::Refused);
  EXPECT_EQ(SetGeoParam(scene, GeoParamKind::Maximums, GEO_DIST, object, 0, false, 2.0), GeoWrite::NotSettable);
  EXPECT_EQ(GetGeoLockValue(scene, object, GEO_PX, 0), 0);
  scene.Put(0, OBJECT, object, OBJ_GEO_DONE);
  EXPECT_EQ(SetGeoParam(scene, GeoParamKind::Locks, GEO_PX, object, 0, false, 2.0), GeoWrite::Taken);
  EXPECT_EQ(GetGeoLockValue(scene, object, GEO_PX, 0), 2);
  // Tables that name vertices the mesh no longer has are not rebuilt from.
  scene.Put(n + 4, OBJECT, object, OBJ_GEO_VERTICES, 0);
  EXPECT_FALSE(SetGeoVertices(scene, object, mesh));
}

TEST_F(GeoHRig, LocksKeyFramesAndErrorsFollowTheTrackingDirection) {
  const int object = Object();
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(IsGeoParamLocked(scene, object, k, 5));
  EXPECT_FALSE(IsGeoParamLocked(scene, object, GEO_DIST, 5));
  SetGeoParamLocked(scene, object, GEO_RX, 4, false);
  EXPECT_TRUE(IsGeoParamLocked(scene, object, GEO_RX, 3));
  EXPECT_FALSE(IsGeoParamLocked(scene, object, GEO_RX, 8));
  scene.SetGeoKeyFrame(object, 3, true);
  scene.SetGeoKeyFrame(object, 6, true);
  DeleteGeoKeyFrames(scene, object, 4, kDeleteKeysOnward);
  EXPECT_TRUE(scene.IsGeoKeyFrame(object, 3));
  EXPECT_FALSE(scene.IsGeoKeyFrame(object, 6));
  EXPECT_EQ(NextGeoKeyedFrame(scene, object, 0), 3);
  for (const auto& [frame, error] : {std::pair{0, -1.0f}, {1, 3.0f}, {2, 4.0f}, {3, -1.0f}})
    scene.Put(error, OBJECT, object, OBJ_GEO_FRAME_ERROR, frame);
  UpdateGeoTotalError(scene, object);
  EXPECT_DOUBLE_EQ(scene.Get<double>(OBJECT, object, OBJ_SCNERR), 3.5355339059327378);
}

TEST_F(GeoHRig, OnlyARunInTheScenesDirectionTracksAndADoneRootIsSkipped) {
  const int object = scene.NewGeoHObject(0, 0), done = scene.NewGeoHObject(0, 0);
  scene.Put(1, OBJECT, done, OBJ_GEO_DONE);
  const auto tracked = [&](int o) { return scene.GetObjPathKeyType(o, 0, PATH_SOLVED) == KEY_KEYED; };
  TrackGeoH(scene, 0, 1);
  EXPECT_FALSE(tracked(object)) << "a backward run tracks nothing while the scene tracks forward";
  TrackGeoH(scene, 0, 0);
  EXPECT_TRUE(tracked(object)) << "at its key frame the object takes its lock values";
  EXPECT_FALSE(tracked(done));
  EXPECT_TRUE(GeoHTrack(scene, done, 0, 0, false)) << "a done object is no failure";
  EXPECT_FALSE(TakeGeoHStopRequest(scene));
}

/// A node seeing through an ideal camera at the origin that looks down -z: 1000 pixels square, tan(fov/2) = 1.
std::unique_ptr<JeoNode> ProjectingNode(MrvI& scene, const std::vector<Vector>& cameraPoints, double aspect = 1) {
  auto node = std::make_unique<JeoNode>(scene, scene.NewGeoHObject(0, 0), nullptr);
  node->toWorld = node->inverseCamera = Transform();
  node->tanHalf = 1, node->focalFactor = 1, node->aspect = aspect, node->nearDistance = 0.1;
  node->width = node->height = 1000, node->margin = 0;
  node->pixelScale = {500, 500}, node->pixelOffset = {499.5, 499.5};
  node->lens = nullptr;
  node->samples.Resize(int(cameraPoints.size()));
  for (int i = 0; i < int(cameraPoints.size()); ++i) node->samples.Set(i, cameraPoints[i]);
  return node;
}

// Whole blocks of 64 go through the block routine, the rest through the other: a sample behind the near plane keeps
// its divided position in a block (divided by 1 at depth 0) and is put at (0, 0) in the rest; both count for nothing.
TEST_F(GeoHRig, SamplesBehindTheNearPlaneAreStoredByTheRoutineThatProjectsThem) {
  std::vector<Vector> points(70, Vector{0.1, 0.2, -2});
  points[3] = {0.4, 0.2, -0.05};
  points[5] = {0.4, 0.2, 0};
  points[66] = {0.4, 0.2, -0.05};
  const auto node = ProjectingNode(scene, points);
  node->ProjectAllPoints();
  const struct {
    int sample;
    bool valid;
    double u, v;
  } cases[] = {
      {0, true, 0.05 * 500 + 499.5, -0.1 * 500 + 499.5},  // (x / d, -y / d)
      {3, false, 8 * 500 + 499.5, -4 * 500 + 499.5},
      {5, false, 0.4 * 500 + 499.5, -0.2 * 500 + 499.5},
      {66, false, 0, 0},
      {69, true, 0.05 * 500 + 499.5, -0.1 * 500 + 499.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(node->IsValid(c.sample), c.valid) << c.sample;
    EXPECT_DOUBLE_EQ(node->PixelX(c.sample), c.u) << c.sample;
    EXPECT_DOUBLE_EQ(node->PixelY(c.sample), c.v) << c.sample;
  }
  EXPECT_EQ(node->bounds, (std::array<double, 4>{524.5, 449.5, 524.5, 449.5}));
}

// A simple radial lens scales by f = 1 + k ((X aspect)^2 + Y^2); a barrel past f = 2/3 folds back, and the sample
// is dropped there.
TEST_F(GeoHRig, ASimpleRadialLensDropsSamplesPastItsFold) {
  const double aspect = 4, x = std::sqrt(2.0) / aspect;  // (X aspect)^2 + Y^2 = 2
  for (const double k : {-0.2, 0.2}) {
    SCOPED_TRACE(k);
    const auto node = ProjectingNode(scene, {{x, 0, -1}}, aspect);
    LensParams params;
    params.quadratic = k;
    node->lens = std::make_shared<const SolverLens>(params, aspect);
    node->ProjectAllPoints();
    EXPECT_EQ(node->IsValid(0), k > 0);
    EXPECT_NEAR(node->PixelX(0), (1 + 2 * k) * x * 500 + 499.5, 1e-9);
  }
}

// A sample without a reference pattern, or invalid, or whose patch leaves the image counts for nothing; a patch that
// leaves the image marks the run.
TEST_F(GeoHRig, PatchTasksSkipWhatTheyCannotCompare) {
  // Pixels 470 .. 529 of the frame: sample 0 at its centre, sample 2 too near its edge for a patch.
  ZFloatImage image(60, 60, 1);
  image.x0 = image.y0 = 470;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) image.At(x, y, 0) = float(std::sin(0.3 * x) * std::cos(0.2 * y));
  const auto node = ProjectingNode(scene, {{0, 0, -1}, {0, 0, 1}, {0.05, 0, -1}});
  node->ProjectAllPoints();
  ASSERT_TRUE(node->IsValid(0) && !node->IsValid(1) && node->IsValid(2));
  node->patterns.resize(3);
  JeoRefPatTask references(*node, image, node->patterns);
  RunParallel(references, 3, 16);
  EXPECT_TRUE(node->patterns[0]);
  EXPECT_FALSE(node->patterns[1]) << "invalid";
  EXPECT_FALSE(node->patterns[2]) << "outside the image";

  JeoNodeEval record;
  record.Reset(3);
  JeoComputeFOMTask compare(1);
  compare.Bind(*node, record, image, 1, {1, 0});
  RunParallel(compare, 3, 16);
  EXPECT_EQ(record.pairs, (std::vector<std::array<double, 2>>{{0, 1}, {0, 0}, {0, 0}}));
  EXPECT_FALSE(compare.OutOfImage());

  node->pixelOffset.x += 25;  // the first patch now reaches past the image's right edge
  node->ProjectAllPoints();
  compare.Bind(*node, record, image, 1, {1, 0});
  RunParallel(compare, 3, 16);
  EXPECT_EQ(record.pairs[0], (std::array<double, 2>{0, 0}));
  EXPECT_TRUE(compare.OutOfImage());
}

}  // namespace
