#include "ui/window/file_commands.h"

#include "core/base/log.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "ui/window/main_window.h"
#include "ui/window/window_hooks.h"

namespace {

/// The interface of a scene whose contents were just exchanged.
void TakeUpNewScene(MrvI& scene) {
  // What the status line said was of the scene before.
  ShowStatus("");
  scene.NotifySceneReplaced();
  scene.SyncActiveObject();
  ConfigureUI(scene);
  UpdateMainWindowTitle(scene);
  scene.RedrawAll();
}

}  // namespace

bool OpenProject(MrvI& scene, const std::string& path) {
  if (path.empty()) return false;
  const bool opened = LoadProject(scene, path);
  if (opened && scene.ProjectPath()) AddToMRUPreset(PREF_MRU, scene.save_file);
  TakeUpNewScene(scene);
  scene.lastOpenTime = scene.lastSaveTime = std::chrono::steady_clock::now();
  return opened && scene.ProjectPath();
}

void ResetToEmptyScene(MrvI& scene) {
  NewScene(scene);
  TakeUpNewScene(scene);
  scene.lastOpenTime = scene.lastSaveTime = std::chrono::steady_clock::now();
}

bool NewSceneWithShot(MrvI& scene, const std::string& given) {
  if (!AskSaveChanges(scene)) return false;
  // The footage is chosen while the open project is still there, so that cancelling the chooser keeps it.
  std::string path = given;
  if (path.empty()) {
    std::optional<std::string> chosen = ChooseShotFile(scene);
    if (!chosen) return false;
    path = *chosen;
  }
  NewScene(scene);
  scene.NotifySceneReplaced();
  scene.DialogStart();
  bool opened = false;
  if (WindowHooks().openShotFile)
    opened = WindowHooks().openShotFile(scene, path);
  else
    opened = OpenShot(scene, scene.ActiveShot(), path);
  if (opened) {
    scene.DialogAccept("opened shot");
  } else {
    scene.DialogCancel();
    NewScene(scene);
  }
  // The new scene stays untitled.
  scene.save_file.clear();
  TakeUpNewScene(scene);
  CallHook(WindowHooks().runNewSceneScript, scene);
  scene.lastOpenTime = scene.lastSaveTime = std::chrono::steady_clock::now();
  return opened;
}

void RefreshAfterUndo(MrvI& scene) {
  scene.SyncActiveObject();
  scene.SetFrame(scene.CurrentFrame());
  UpdateToolbar(scene, true);
  UpdateMainWindowTitle(scene);
  scene.RedrawAll();
}
