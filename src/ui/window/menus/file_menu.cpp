// The File menu.

#include "core/platform/common_dialogs.h"
#include "core/platform/window.h"
#include "core/prefs/pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/merge.h"
#include "scene/project/project.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr int kRecentFileCount = 80;

bool HasProject(MrvI& scene) { return scene.ProjectPath() != nullptr; }

void OpenAny(MrvI& scene) {
  std::string path;
  switch (OpenSceneOrImage(scene, path)) {
    case ChosenFile::Project: OpenProject(scene, path); break;
    case ChosenFile::Footage: NewSceneWithShot(scene, path); break;
    default: break;
  }
}

void OpenRecent(MrvI& scene, int index) {
  const std::string path = GetMRUItem(PREF_MRU, index);
  if (path.empty()) return;
  OpenProject(scene, path);
}

void Save(MrvI& scene, SaveMode mode) {
  const std::string before = scene.save_file;
  const bool saved = SaveProject(scene, mode);
  if (mode == SaveMode::SaveCopy) {
    scene.save_file = before;
  } else if (saved && HasProject(scene)) {
    AddToMRUPreset(PREF_MRU, scene.save_file);
  }
  UpdateMainWindowTitle(scene);
}

void SaveNextVersion(MrvI& scene) {
  IncrementFileName(scene);
  Save(scene, SaveMode::Save);
}

void CloseScene(MrvI& scene) {
  if (AskSaveChanges(scene)) ResetToEmptyScene(scene);
}

void Merge(MrvI& scene) {
  std::string path;
  if (!ChooseFileName(false, path, {{"Moravelle projects", "*.mvi"}}, "Merge a project", scene.mainWindow)) return;
  if (MergeProjectFile(scene, path, true, false)) {
    scene.NotifySceneReplaced();
    RefreshAfterUndo(scene);
  }
}

void ImportMesh(MrvI& scene) {
  std::string path;
  const std::vector<FileFilter> filters{{"Meshes", "*.obj;*.dxf;*.mbm;*.ply;*.fbx;*.xyz;*.pts"}, {"All files", "*.*"}};
  if (ChooseFileName(false, path, filters, "Import a mesh", scene.mainWindow)) ImportMeshFile(scene, path);
}

void Exit(MrvI& scene) {
  if (scene.mainWindow) PostMessage(scene.mainWindow, WM_CLOSE);
}

std::vector<MenuEntry> RecentFileEntries(MrvI&) {
  std::vector<MenuEntry> entries;
  const auto files = GetMRUList(PREF_MRU);
  for (int index = 0; index < int(files.size()) && index < kRecentFileCount; ++index)
    entries.emplace_back(files[size_t(index)].c_str(), kRecentFileCommands + index);
  return entries;
}

}  // namespace

void RegisterFileCommands() {
  RegisterCommands({
      {IDM_FILE_NEW, [](MrvI& scene) { NewSceneWithShot(scene); }},
      {IDM_FILE_OPEN, OpenAny},
      {kRecentFileCommands, OpenRecent, {}, {}, {}, kRecentFileCount},
      {IDM_FILE_SAVE, [](MrvI& scene) { Save(scene, SaveMode::Save); }},
      {IDM_FILE_SAVEAS, [](MrvI& scene) { Save(scene, SaveMode::SaveAs); }},
      {IDM_FILE_SAVECOPY, [](MrvI& scene) { Save(scene, SaveMode::SaveCopy); }},
      {IDM_FILE_SAVENEXT, SaveNextVersion, HasProject},
      {IDM_FILE_CLOSE, CloseScene},
      {IDM_IMP_SHOT, [](MrvI& scene) { NewSceneWithShot(scene); }},
      {IDM_IMP_MESH, ImportMesh},
      {IDM_FILE_MERGE, Merge},
      {IDM_FILE_EXIT, Exit},
  });
  RegisterMenuList(MenuList::RecentFiles, RecentFileEntries);
}
