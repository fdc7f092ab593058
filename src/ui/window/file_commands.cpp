#include "ui/window/file_commands.h"

#include "core/base/log.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "scene/db/node.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "scene/project/scene_presets.h"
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
  // "Increment upon open": the work goes on under the next version's name, so that the opened file stays as it was.
  if (opened && scene.ProjectPath() && PrefBool(Pref::incOpen)) {
    IncrementFileName(scene);
    if (scene.ProjectPath()) AddToMRUPreset(PREF_MRU, scene.save_file);
    UpdateMainWindowTitle(scene);
  }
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
  // The open project is set aside, not thrown away, until the new shot has opened: cancelling its settings, or
  // footage that won't open, puts it back as it was (its undo history goes with the exchange).
  const std::string keptFile = scene.save_file;
  const int keptChanges = scene.ChangeCount(), keptFrame = scene.CurrentFrame();
  std::unique_ptr<NodeTab> kept = scene.ReplaceRoot(nullptr);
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
    scene.shotCaches.clear();
    scene.ReplaceRoot(std::move(kept));
    scene.save_file = keptFile;
    scene.SetChangeCount(keptChanges);
    scene.NotifySceneReplaced();
    scene.SyncActiveObject();
    scene.SetFrame(keptFrame);
    if (!scene.IsLightweight()) LoadScenePresets(scene);
    TakeUpNewScene(scene);
    return false;
  }
  // The new scene stays untitled.
  scene.save_file.clear();
  TakeUpNewScene(scene);
  CallHook(WindowHooks().runNewSceneScript, scene);
  scene.lastOpenTime = scene.lastSaveTime = std::chrono::steady_clock::now();
  return true;
}

void RefreshAfterUndo(MrvI& scene) {
  scene.SyncActiveObject();
  scene.SetFrame(scene.CurrentFrame());
  UpdateToolbar(scene, true);
  UpdateMainWindowTitle(scene);
  scene.RedrawAll();
}
