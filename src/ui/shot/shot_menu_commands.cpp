// The Shot menu's commands for the frame cache, the shot's objects, its separate alpha and its distortion maps.
#include <optional>
#include <string>

#include "core/base/paths.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/uv_maps.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/project/project.h"
#include "script/objects/scene_thing.h"
#include "ui/tracking/fine_tune_panel.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/progress_run.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

// ---- The frame cache ----

/// Every shot's cache opens its files again, so that what is cached and how it is read follow the settings.
void FlushEveryShot(MrvI& scene) {
  for (int shot = 0; shot < Db(scene).Count(SHOT); ++shot) FlushShot(scene, shot);
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

/// A preference of the frame cache, as a menu toggle: its fetchers are made anew with it.
Command CachePreference(int id, PrefId pref) {
  return {id,
          [pref](MrvI& scene) {
            SetPref(pref, PrefBool(pref) ? 0 : 1, "Change Preferences");
            FlushEveryShot(scene);
          },
          {},
          [pref](MrvI&) { return PrefBool(pref); }};
}

void TogglePrefetch(MrvI& scene) { UiState(scene).view_flags ^= VIEW_PREFETCH; }

void FlushActiveShot(MrvI& scene) {
  FlushShot(scene, Focus(scene).ActiveShot());
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

// ---- Objects ----

void ActivateObject(MrvI& scene, int object, const char* name) {
  Db(scene).Begin();
  Focus(scene).SetActiveObject(object);
  Db(scene).Accept(name);
  Focus(scene).SyncActiveObject();
  SetTimeBarScale(scene);
  UpdateMainWindowTitle(scene);
  Windows(scene).RedrawAll();
}

bool HasOtherEye(MrvI& scene) {
  return Focus(scene).ActiveObject() >= 0 && Objects(scene).GetObjOpposite(Focus(scene).ActiveObject()) >= 0;
}

void ActivateOtherEye(MrvI& scene) {
  const int opposite = Objects(scene).GetObjOpposite(Focus(scene).ActiveObject());
  if (opposite >= 0) ActivateObject(scene, opposite, "Activate other eye");
}

void AddMovingObject(MrvI& scene) {
  Db(scene).Begin();
  const int object = Objects(scene).NewObject();
  Focus(scene).SetActiveObject(object);
  Db(scene).Accept("Add Moving Object");
  Focus(scene).SyncActiveObject();
  UpdateToolbar(scene, true);
  Windows(scene).RedrawAll();
}

bool ActiveIsMovingObject(MrvI& scene) {
  const int object = Focus(scene).ActiveObject();
  return object >= 0 && object < Db(scene).Count(OBJECT) && !Objects(scene).IsCamera(object);
}

/// The active moving object goes, with its trackers; its camera becomes active.
void RemoveObject(MrvI& scene) {
  if (!ActiveIsMovingObject(scene)) return;
  SceneTransaction transaction(Db(scene));
  if (!DeleteSceneObject(scene, Focus(scene).ActiveObject())) return;
  transaction.Accept("Remove Object");
  Focus(scene).SyncActiveObject();
  UpdateToolbar(scene, true);
  Windows(scene).RedrawAll();
}

// ---- Distortion maps ----

const std::vector<FileFilter> kUVMapFilters = {{"DPX Image", "*.dpx"},
                                               {"OpenEXR Image", "*.exr"},
                                               {"PNG Image", "*.png"},
                                               {"SGI Image", "*.sgi"},
                                               {"TIFF Image", "*.tif"}};

/// Proposes the stored name; a name that the opened project stored, and that isn't the user's, is its sender's choice
/// of folder: only its file name is proposed, in the user's images folder. Nothing when the user cancels, or when the
/// file panel fails, which ends the command as a cancel does.
std::optional<std::string> ChooseUVMapFile(MrvI& scene, const char* title, int attribute) {
  std::string path = Db(scene).GetS(SHOT, Focus(scene).ActiveShot(), attribute);
  if (!path.empty() && !IsUsersOwnOutput(scene, path, PREF_FOLDER_IMAGE)) path = FileNameOf(path);
  try {
    if (!ChooseFileName(true, path, kUVMapFilters, title, MainWindowOf(scene), PREF_FOLDER_IMAGE)) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  // Chosen here, it is the user's from now on.
  RememberChosenExportFile(path);
  return path;
}

void WriteDistortionMapsCommand(MrvI& scene) {
  RecordUsage("WriteDistortionMaps");
  const std::optional<std::string> path = ChooseUVMapFile(scene, "Select UVMap Output File Name", SHOT_UVMAP_FILE);
  if (path) WriteDistortionMaps(scene, *path);
}

void WriteUVMapSequence(MrvI& scene, UVMapDirection direction) {
  const bool undistort = direction == UVMapDirection::Undistort;
  RecordUsage(undistort ? "WriteUndistortionSeq" : "WriteRedistortionSeq");
  const std::optional<std::string> path =
      ChooseUVMapFile(scene, "Select UVMap Sequence's FIRST FRAME File Name",
                      undistort ? SHOT_UNDISTORT_SEQUENCE : SHOT_REDISTORT_SEQUENCE);
  if (!path) return;
  const std::string extension = SplitPath(*path).extension;
  const UVMapFormat format = ChooseUVMapFormat(extension.empty() ? "" : extension.substr(1), true, true);
  const int shot = Focus(scene).ActiveShot();
  bool written = false;
  RunWithProgressDialog(
      scene, MainWindowOf(scene), kFineRun, IDC_FTUNE_PROGRESS, kUVMapSequenceTitle,
      [&](Progress& progress) { written = RunUVMapSequence(scene, shot, *path, format, direction, progress); });
  FinishUVMapSequence(scene, *path, direction, written);
}

void RegisterShotMenuCommands() {
  // A script's distortion-map sequence shows its progress as the menu's does.
  SceneAppCalls().runWithProgress = [](MrvI& scene, const std::string& title,
                                       const std::function<void(Progress&)>& work) {
    RunWithProgressDialog(scene, MainWindowOf(scene), kFineRun, IDC_FTUNE_PROGRESS, title, work);
  };
  RegisterCommands({
      {IDM_SHOT_ADDSEPALPHA, [](MrvI& scene) { ChooseAlphaSequence(scene, Focus(scene).ActiveShot()); }, HasShot},
      {IDM_SHOT_PREFETCH,
       TogglePrefetch,
       {},
       [](MrvI& scene) { return (UiState(scene).view_flags & VIEW_PREFETCH) != 0; }},
      CachePreference(IDM_SHOT_READ1F, Pref::read1f),
      CachePreference(IDM_SHOT_RAWCACHE, Pref::rawcache),
      {IDM_SHOT_FLUSHCACHE, FlushActiveShot, HasShot},
      {IDM_SHOT_OTHEREYE, ActivateOtherEye, HasOtherEye},
      {IDM_SHOT_ADDOBJECT, AddMovingObject, HasShot},
      {IDM_SHOT_REMOVEOBJECT, RemoveObject, ActiveIsMovingObject},
      {IDM_SHOT_WRDISUVMAP, WriteDistortionMapsCommand, HasShot},
      {IDM_SHOT_WRUNDISEQ, [](MrvI& scene) { WriteUVMapSequence(scene, UVMapDirection::Undistort); }, HasShot},
      {IDM_SHOT_WRREDISEQ, [](MrvI& scene) { WriteUVMapSequence(scene, UVMapDirection::Redistort); }, HasShot},
  });
}

}  // namespace

const Feature kShotMenuFeature(RegisterShotMenuCommands);
