#include "scene/project/merge.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "core/os/assertion.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "support/scene/scripted_scene.h"

namespace {

// A shot and its blip table are moved together when the merged shots are put in id order, so a scene whose two
// counts differ stops the merge instead of pairing shots with the wrong blips.
// The merged items take fresh ids, and what referred to their old ids follows them.
TEST(MergeTest, MergedItemsTakeFreshIds) {
  ScriptedScene destination, source;
  MrvI& scene = destination.scene;
  const Ruid shotId = source.scene.Get<Ruid>(SHOT, 0, SHOT_RUID),
             objectId = source.scene.Get<Ruid>(OBJECT, 0, OBJ_RUID);
  ASSERT_GT(shotId, 0);
  scene.MondoBegin();
  MergeScene(scene, source.scene, true);
  scene.MondoAccept("File Merge");
  ASSERT_EQ(scene.Count(SHOT), 2);
  ASSERT_EQ(scene.Count(OBJECT), 2);
  std::set<Ruid> ids;
  for (int shot = 0; shot < 2; ++shot) ids.insert(scene.Get<Ruid>(SHOT, shot, SHOT_RUID));
  for (int object = 0; object < 2; ++object) ids.insert(scene.Get<Ruid>(OBJECT, object, OBJ_RUID));
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_FALSE(ids.contains(shotId));
  EXPECT_FALSE(ids.contains(objectId));
}

TEST(MergeTest, BlipTablesThatDoNotMatchTheShotsStopTheMerge) {
  ScriptedScene destination, source, another;
  MrvI& scene = destination.scene;
  scene.MondoBegin();
  MergeScene(scene, source.scene, true);  // matching counts merge
  ASSERT_EQ(scene.Count(SHOT), scene.Count(BLIP));
  // Blip tables beyond the shots, more than the merged shots take up.
  for (int extra = 0; extra < 2; ++extra) scene.NewNodeTab(BLIP, scene.Count(BLIP));
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string stopped;
  try {
    MergeScene(scene, another.scene, true);
  } catch (const std::runtime_error& check) {
    stopped = check.what();
  }
  SetAssertHandler(previous);
  scene.MondoCancel();
  EXPECT_NE(stopped.find("GetCount(a0) == GetCount(a0s)"), std::string::npos) << stopped;
}

}  // namespace
