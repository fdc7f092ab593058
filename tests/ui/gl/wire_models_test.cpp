// The wire figures of moving objects and GeoH bones: their edges, and the icon's size at a joint.
#include "ui/gl/wire_models.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "scene/items/attributes/object.h"
#include "support/scene/test_scene.h"

namespace {

using Edge = std::pair<std::vector<double>, std::vector<double>>;

/// Each edge once, its ends in a fixed order.
std::set<Edge> EdgesOf(const WireModel& model) {
  std::set<Edge> edges;
  for (size_t i = 0; i + 1 < model.size(); i += 2) {
    std::vector<double> a{model[i].x, model[i].y, model[i].z}, b{model[i + 1].x, model[i + 1].y, model[i + 1].z};
    edges.insert(a < b ? Edge{a, b} : Edge{b, a});
  }
  return edges;
}

/// The edges of triangles given by point numbers, each with all three edges drawn.
std::set<Edge> TriangleEdges(const std::vector<std::vector<double>>& points,
                             const std::vector<std::array<int, 3>>& faces) {
  WireModel model;
  for (const auto& face : faces)
    for (int k = 0; k < 3; ++k) {
      const auto& a = points[face[k]];
      const auto& b = points[face[(k + 1) % 3]];
      model.push_back({a[0], a[1], a[2]});
      model.push_back({b[0], b[1], b[2]});
    }
  return EdgesOf(model);
}

// The figures are the triangle lists of the object icon and the bone, every edge of each triangle drawn.
TEST(WireModelsTest, TheObjectIconAndTheBoneHaveTheEdgesOfTheirTriangles) {
  const std::vector<std::vector<double>> icon{{0, 0, 0.5},  {0.5, 0, 0},  {0, 0.5, 0}, {-0.5, 0, 0},
                                              {0, -0.5, 0}, {0, 0, -0.5}, {0, 0, 0}};
  // A spoke from the centre (6) to each of the six corners, so a spoke whose corner projects is drawn alone.
  EXPECT_EQ(EdgesOf(ObjectIconModel()), TriangleEdges(icon, {{0, 6, 1},
                                                             {0, 1, 2},
                                                             {0, 2, 6},
                                                             {1, 6, 2},
                                                             {0, 4, 6},
                                                             {0, 3, 4},
                                                             {0, 6, 3},
                                                             {4, 3, 6},
                                                             {1, 6, 4},
                                                             {1, 4, 5},
                                                             {4, 6, 5},
                                                             {1, 5, 6},
                                                             {6, 2, 3},
                                                             {6, 3, 5},
                                                             {6, 5, 2},
                                                             {3, 2, 5}}));
  const double a = 0.100000001490116119384765625, b = 0.300000011920928955078125;  // 0.1f and 0.3f
  const std::vector<std::vector<double>> bone{{0, 0, 0}, {a, 0, b}, {0, a, b}, {-a, 0, b}, {0, -a, b}, {0, 0, 1}};
  EXPECT_EQ(
      EdgesOf(BoneIconModel()),
      TriangleEdges(bone, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}}));
}

class ObjectWireModelsTest : public SceneTest {};

// A child in its joint's own place shows the object icon: a fifth of the distance to the joint's parent, however small,
// or for a root the mean distance to its children, or the plain size while that is 0.
TEST_F(ObjectWireModelsTest, AChildAtItsJointsPlaceShowsAnIconSizedByTheJointsParent) {
  const int root = scene.NewGeoHObject(0, 0), joint = scene.NewGeoHObject(0, 0, root),
            child = scene.NewGeoHObject(0, 0, joint);
  const auto place = [&](int object, const Vector& at) {
    Transform pose;
    pose.t = at;
    scene.SetObjTransform(object, 0, {pose}, PATH_SEED);
  };
  // Where the icon's corner (0.5, 0, 0) of the figure at the joint lies, less the joint.
  const auto corner = [&](int object) {
    const std::vector<PlacedWireModel> figures = ObjectWireModels(scene, object, 0, 4.0);
    EXPECT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures.front().model, &ObjectIconModel());
    return TransformPoint({0.5, 0, 0}, figures.front().worldFromModel).x - figures.front().worldFromModel.t.x;
  };
  struct Case {
    Vector root, joint, child;
    int object;
    double half;  // half the icon's size c
  };
  for (const Case& c : {Case{{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, joint, 1.0},  // c = 0.2 * 10
                        Case{{3, 0, 0}, {3, 0, 0}, {3, 0, 0}, joint, 0.0},    // a parent at distance 0: c = 0
                        Case{{0, 0, 0}, {0, 0, 0}, {5, 0, 0}, root, 2.0}}) {  // the root's own size
    place(root, c.root);
    place(joint, c.joint);
    place(child, c.child);
    EXPECT_NEAR(corner(c.object), c.half, 1e-9) << c.object << " " << c.half;
  }
}

}  // namespace
