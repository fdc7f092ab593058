// The skin phase of a scene import: a skin whose joint slots don't all match stops after the placing, and a rig leaves
// alone the joint objects that another skin's rig holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/interchange/shared_scene.h"
#include "engine/interchange/shared_scene_import.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "support/scene/test_scene.h"

namespace {

using namespace SharedScene;

SceneNode JointNode(const std::string& name, int32_t id, double height) {
  auto joint = std::make_unique<SkeletonJoint>();
  joint->name = name;
  joint->jointId = id;
  joint->bindTransform = Transform::Translation({0, 0, height});
  SceneNode node;
  node.object = std::move(joint);
  node.transforms[0] = Transform::Translation({0, 0, 1});
  return node;
}

SceneNode LocatorNode(const std::string& name) {
  SceneNode node;
  node.object = std::make_unique<Locator>();
  node.object->name = name;
  node.transforms[0] = Transform::Translation({0, 0, 1});
  return node;
}

/// The parent with the child below it.
SceneNode Above(SceneNode parent, SceneNode child) {
  parent.children.push_back(std::move(child));
  return parent;
}

/// A triangle skinned to the joints `skin`, through the joint slots `slots`; its first point on slot 0, the others on
/// `otherSlot`.
SceneNode SkinNode(const std::string& name, std::vector<int32_t> skin, std::vector<int32_t> slots, int otherSlot = 0) {
  auto mesh = std::make_unique<Mesh>();
  mesh->name = name;
  mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh->faces = {{0, 1, 2}};
  mesh->skinJoints = std::move(skin);
  mesh->jointMap = std::move(slots);
  mesh->influencesPerPoint = 1;
  mesh->jointIndices = {0, otherSlot, otherSlot};
  mesh->jointWeights = {1, 1, 1};
  mesh->bindTransform = Transform{};  // a skinned mesh's, as the skeleton reader sets it
  SceneNode node;
  node.object = std::move(mesh);
  return node;
}

class SharedSceneSkinTest : public SceneTest {
 protected:
  std::string Import(SharedScene::Scene& shared) {
    std::string log;
    SharedSceneImporter::ImportScene({"skin.usda", &scene}, shared, false, false,
                                     [&](std::string line, LogLevel) { log += line; }, {});
    return log;
  }
  int ObjectNamed(const std::string& name) {
    for (int o = 0; o < scene.Count(OBJECT); ++o)
      if (scene.GetObjName(o) == name) return o;
    return -1;
  }
  int MeshNamed(const std::string& name) {
    for (int m = 0; m < scene.Count(MESH); ++m)
      if (scene.GetS(MESH, m, MESH_NAME) == name) return m;
    return -1;
  }
};

// Slot 2 names a joint that no cluster has: the mesh is placed on the root and the pivots set, but no weights, no
// bone colours or keys, and the root stays where it hangs.
TEST_F(SharedSceneSkinTest, ASlotWithoutAClusterStopsTheSkinAfterThePlacing) {
  SharedScene::Scene shared;
  shared.root.children.push_back(Above(LocatorNode("Stage"), Above(JointNode("Hips", 0, 1), JointNode("Spine", 1, 2))));
  shared.root.children.push_back(SkinNode("Body", {0}, {0, 1, 7}, 1));
  const std::string log = Import(shared);
  EXPECT_NE(log.find("*** Error matching joints to GeoH objects, skinning stopped"), std::string::npos) << log;
  const int hips = ObjectNamed("Hips"), spine = ObjectNamed("Spine"), body = MeshNamed("Body");
  ASSERT_GE(hips, 0) << log;
  ASSERT_GE(spine, 0);
  ASSERT_GE(body, 0);
  EXPECT_EQ(scene.Get<int>(MESH, body, MESH_PARENT), hips);
  EXPECT_EQ(scene.GetGeoParent(spine), hips);
  EXPECT_EQ(scene.GetGeoParent(hips), ObjectNamed("Stage")) << "the root is not taken out of its chain";
  EXPECT_EQ(scene.CountOrZero(OBJECT, spine, OBJ_GEO_VERTICES), 0) << "no weights were written";
}

// The first skin's rig holds Spine, and stopped before taking its root out of Hips. The second skin's rig, on Hips,
// drops Spine as another rig's and must not splice it out of its chain.
TEST_F(SharedSceneSkinTest, AJointOfAnotherRigIsNotPrunedFromItsChain) {
  SharedScene::Scene shared;
  shared.root.children.push_back(SkinNode("Arm", {1}, {1, 7}));
  shared.root.children.push_back(
      Above(JointNode("Hips", 0, 1), Above(JointNode("Spine", 1, 2), JointNode("Head", 2, 3))));
  shared.root.children.push_back(SkinNode("Body", {0}, {0}));
  const std::string log = Import(shared);
  EXPECT_NE(log.find("already part of a different rig"), std::string::npos) << log;
  const int hips = ObjectNamed("Hips"), spine = ObjectNamed("Spine"), head = ObjectNamed("Head");
  ASSERT_GE(hips, 0) << log;
  ASSERT_GE(spine, 0) << "not renamed for deletion: " << log;
  ASSERT_GE(head, 0);
  EXPECT_EQ(scene.GetGeoParent(spine), hips);
  EXPECT_EQ(scene.GetGeoParent(head), spine);
}

}  // namespace
