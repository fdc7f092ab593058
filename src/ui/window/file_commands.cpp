#include "ui/window/file_commands.h"

#include "core/base/log.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "scene/db/node.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/project/project.h"
#include "scene/project/scene_presets.h"
#include "ui/window/main_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"

namespace {

/// The interface of a scene whose contents were just exchanged; its window settings are taken as their mode says.
void TakeUpNewScene(MrvI& scene) {
  // What the status line said was of the scene before.
  ShowStatus("");
  Focus(scene).NotifySceneReplaced();
  Focus(scene).SyncActiveObject();
  ConfigureUI(scene);
  UpdateMainWindowTitle(scene);
  Windows(scene).RedrawAll();
}

}  // namespace

bool OpenProject(MrvI& scene, const std::string& path) {
  InterfaceState& uiState = UiState(scene);
  FocusAccess& focus = Focus(scene);
  if (path.empty()) return false;
  const bool opened = LoadProject(scene, path);
  if (opened && focus.ProjectPath()) AddToMRUPreset(PREF_MRU, uiState.save_file);
  // "Increment upon open": the work goes on under the next version's name, so that the opened file stays as it was.
  if (opened && focus.ProjectPath() && PrefBool(Pref::incOpen)) {
    IncrementFileName(scene);
    if (focus.ProjectPath()) AddToMRUPreset(PREF_MRU, uiState.save_file);
    UpdateMainWindowTitle(scene);
  }
  TakeUpNewScene(scene);
  uiState.lastOpenTime = uiState.lastSaveTime = std::chrono::steady_clock::now();
  return opened && focus.ProjectPath();
}

void ResetToEmptyScene(MrvI& scene) {
  NewScene(scene);
  TakeUpNewScene(scene);
  UiState(scene).lastOpenTime = UiState(scene).lastSaveTime = std::chrono::steady_clock::now();
}

namespace {

/// Footage that won't open after the old project has been replaced: File > New puts the project back; dropped
/// footage leaves a fresh untitled scene, the user having already been asked whether to save the old one.
enum class FailedShot { PutProjectBack, FreshScene };

bool OpenShotAsNewScene(MrvI& scene, const std::string& given, FailedShot failed) {
  InterfaceState& uiState = UiState(scene);
  Scene& db = Db(scene);
  FocusAccess& focus = Focus(scene);
  // No to saving gives the changes up only once the new scene has taken the old one's place.
  const int changes = db.ChangeCount();
  const SaveChangesAnswer answer = AskToSaveChanges(scene);
  if (answer == SaveChangesAnswer::Cancelled) return false;
  const int keptChanges = answer == SaveChangesAnswer::Discarded ? changes : db.ChangeCount();
  // The footage is chosen while the open project is still there, so that cancelling the chooser keeps it.
  std::string path = given;
  if (path.empty()) {
    std::optional<std::string> chosen = ChooseShotFile(scene);
    if (!chosen) {
      db.SetChangeCount(keptChanges);
      return false;
    }
    path = *chosen;
  }
  // The old scene's floating views would show the new scene under the old one's settings.
  if (failed == FailedShot::FreshScene) VuCache::CloseAllFloatingWindows(scene);
  // The open project is set aside, not thrown away, until the new shot has opened: cancelling its settings, or
  // footage that won't open, puts it back as it was (its undo history goes with the exchange).
  const std::string keptFile = uiState.save_file;
  const int keptFrame = focus.CurrentFrame();
  std::unique_ptr<NodeTab> kept = db.ReplaceRoot(nullptr);
  NewScene(scene);
  focus.NotifySceneReplaced();
  db.DialogStart();
  bool opened = false;
  if (WindowHooks().openShotFile)
    opened = WindowHooks().openShotFile(scene, path);
  else
    opened = OpenShot(scene, focus.ActiveShot(), path);
  if (opened) {
    // A shot that its settings made the left eye of a stereo pair asks for its right eye.
    AddStereoRightShot(scene, focus.ActiveShot());
    // The camera's tracks take the shot's length; the camera then leads, and the shot's range and frames are
    // settled on the tracks as they now are.
    const int shot = focus.ActiveShot();
    if (const int camera = Shots(scene).GetShotCamera(shot); failed == FailedShot::FreshScene && camera >= 0) {
      db.Begin();
      for (const bool seed : {true, false}) {
        Objects(scene).InterpolateObjPath(camera, seed);
        Objects(scene).InterpolateObjFOV(camera, seed);
      }
      db.Accept("Interpolate camera tracks");
      focus.SetActiveObject(camera);
      FinishShotSetup(scene, shot);
    }
    db.DialogAccept("opened shot");
  } else if (failed == FailedShot::FreshScene) {
    db.DialogCancel();
    Shots(scene).shotCaches.clear();
    NewScene(scene);
    focus.NotifySceneReplaced();
    focus.SetActiveObject(0, true);
    uiState.save_file.clear();
    TakeUpNewScene(scene);
    CallHook(WindowHooks().runNewSceneScript, scene);
    uiState.lastOpenTime = uiState.lastSaveTime = std::chrono::steady_clock::now();
    return false;
  } else {
    db.DialogCancel();
    Shots(scene).shotCaches.clear();
    db.ReplaceRoot(std::move(kept));
    uiState.save_file = keptFile;
    db.SetChangeCount(keptChanges);
    focus.NotifySceneReplaced();
    focus.SyncActiveObject();
    focus.SetFrame(keptFrame);
    if (!Windows(scene).IsLightweight()) LoadScenePresets(scene);
    TakeUpNewScene(scene);
    return false;
  }
  // The new scene stays untitled.
  uiState.save_file.clear();
  TakeUpNewScene(scene);
  CallHook(WindowHooks().runNewSceneScript, scene);
  uiState.lastOpenTime = uiState.lastSaveTime = std::chrono::steady_clock::now();
  return true;
}

}  // namespace

bool NewSceneWithShot(MrvI& scene, const std::string& path) {
  return OpenShotAsNewScene(scene, path, FailedShot::PutProjectBack);
}

bool NewSceneWithDroppedShot(MrvI& scene, const std::string& path) {
  return OpenShotAsNewScene(scene, path, FailedShot::FreshScene);
}

void RefreshAfterUndo(MrvI& scene) {
  Focus(scene).SyncActiveObject();
  Focus(scene).SetFrame(Focus(scene).CurrentFrame());
  UpdateToolbar(scene, true);
  UpdateMainWindowTitle(scene);
  Windows(scene).RedrawAll();
}
