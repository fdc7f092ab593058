// A scene import keeps the outline of the tree it was given while it runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/interchange/shared_scene.h"
#include "engine/interchange/shared_scene_import.h"
#include "scene/items/attributes/object.h"
#include "support/scene/test_scene.h"

namespace SharedScene {

struct SharedSceneImporterProbe {
  /// Imports `shared` into `target` and answers the outline the importer kept.
  static OutlineEntry OutlineOfImport(MrvI& target, Scene& shared) {
    SharedSceneImporter importer(target, {}, ImportOptions{});
    importer.Import(shared, {"outline.usda", &target});
    return importer.outline_;
  }
};

}  // namespace SharedScene

namespace {

using namespace SharedScene;

template <class Object>
SceneNode NodeOf(const std::string& name) {
  SceneNode node;
  node.object = std::make_unique<Object>();
  node.object->name = name;
  return node;
}

std::string Written(const OutlineEntry& entry) {
  std::string text = entry.label;
  if (entry.children.empty()) return text;
  text += " (";
  for (size_t i = 0; i < entry.children.size(); ++i) text += (i ? ", " : "") + Written(entry.children[i]);
  return text + ")";
}

using SharedSceneImportOutline = SceneTest;

TEST_F(SharedSceneImportOutline, TheImportKeepsTheOutlineOfTheWholeTree) {
  SharedScene::Scene shared;
  SceneNode camera = NodeOf<Camera>("cam1");
  camera.children.push_back(NodeOf<Locator>("loc1"));
  camera.children.push_back(SceneNode{});
  shared.root.children.push_back(std::move(camera));
  shared.root.children.push_back(NodeOf<Light>("key"));
  const OutlineEntry outline = SharedSceneImporterProbe::OutlineOfImport(scene, shared);
  EXPECT_EQ(Written(outline), "none: (cam :cam1 (loc :loc1, none:), ligt:key)");
  // The import itself ran: the first camera went into the active object's camera, under its name.
  bool named = false;
  for (int object = 0; object < scene.Count(OBJECT); ++object) named |= scene.GetObjName(object) == "cam1";
  EXPECT_TRUE(named);
}

}  // namespace
