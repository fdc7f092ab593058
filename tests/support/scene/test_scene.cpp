#include "support/scene/test_scene.h"

#include "scene/project/project.h"

int ScriptedUserInterface::ShowMessage(std::string_view text, std::string_view caption, int flags,
                                       const std::any& owner) {
  messages.emplace_back(text);
  if (answers.empty()) return UnattendedUserInterface::ShowMessage(text, caption, flags, owner);
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

TestScene::TestScene(int frames) {
  const int camera = NewScene(scene);
  const Scene::Unrecorded unrecorded(scene);
  scene.SetShotFrameCount(0, frames);
  scene.SetShotEnd(0, frames - 1);
  scene.InterpolateObjPath(camera, true);
  scene.InterpolateObjFOV(camera, true);
  scene.SyncActiveObject();
}
