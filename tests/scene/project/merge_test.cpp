#include "scene/project/merge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/os/assertion.h"
#include "scene/project/project.h"
#include "support/scene/scripted_scene.h"

namespace {

// A shot and its blip table are moved together when the merged shots are put in id order, so a scene whose two
// counts differ stops the merge instead of pairing shots with the wrong blips.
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
