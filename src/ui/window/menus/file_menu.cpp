// The File menu.

#include <any>
#include <cerrno>
#include <cstring>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "scene/project/merge.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_parts.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr int kRecentFileCount = 80;

bool HasProject(MrvI& scene) { return Focus(scene).ProjectPath() != nullptr; }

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
  // A recent file that was moved or deleted since is told of before the open scene is given up for it.
  if (!OpenFile(path, "rb")) {
    const std::string reason = std::strerror(errno);
    Windows(scene).UserInterface().ShowMessage("Failed to open file:\n\n" + reason, "Error", app::kIconStop);
    return;
  }
  FlushTrackingRecords();
  OpenProject(scene, path);
}

void Save(MrvI& scene, SaveMode mode) {
  InterfaceState& uiState = UiState(scene);
  const std::string before = uiState.save_file;
  const bool saved = SaveProject(scene, mode);
  if (mode == SaveMode::SaveCopy) {
    uiState.save_file = before;
  } else if (saved) {
    if (HasProject(scene)) AddToMRUPreset(PREF_MRU, uiState.save_file);
    // Auto-save counts from here; a file saved under a name of its own starts a version of its own.
    uiState.lastSaveTime = std::chrono::steady_clock::now();
    if (mode == SaveMode::SaveAs) uiState.lastOpenTime = uiState.lastSaveTime;
  }
  UpdateMainWindowTitle(scene);
}

/// An untitled scene has no version to step from: it is saved as a file of its own.
void SaveNextVersion(MrvI& scene) {
  if (!HasProject(scene)) return Save(scene, SaveMode::SaveAs);
  IncrementFileName(scene);
  Save(scene, SaveMode::Save);
}

void CloseScene(MrvI& scene) {
  if (AskSaveChanges(scene)) ResetToEmptyScene(scene);
}

void Merge(MrvI& scene) {
  std::string path;
  const HWND window = MainWindowOf(scene);
  if (!ChooseFileName(false, path, {{"Moravelle projects", "*.mvi"}}, "Select Scene File to Merge", window)) return;
  const int answer = MessageBox(window, "Make incoming tracker names unique?", "Moravelle", MB_YESNOCANCEL);
  if (answer != IDYES && answer != IDNO) return;
  LogUsageEvent("Menu",
                UsageEventProperties{{"Operation", "FileMerge"}, {"MakeUnique", answer == IDYES ? "yes" : "no"}});
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const bool merged = MergeProjectFile(scene, path, answer == IDYES, false);
  SetCursor(previous);
  if (merged) {
    Focus(scene).NotifySceneReplaced();
    RefreshAfterUndo(scene);
    // The version and auto-save clocks run from the merged scene.
    UiState(scene).lastOpenTime = UiState(scene).lastSaveTime = std::chrono::steady_clock::now();
  }
}

void ImportMesh(MrvI& scene) {
  std::string path;
  const std::vector<FileFilter> filters{
      {"Meshes", "*.obj;*.dxf;*.mbm;*.ply;*.fbx;*.usd;*.usda;*.usdc;*.usdz;*.xyz;*.pts"}, {"All files", "*.*"}};
  if (ChooseFileName(false, path, filters, "Import a mesh", MainWindowOf(scene)))
    ImportMeshFile(scene, path, "Couldn't import that mesh"_tr);
}

void Exit(MrvI& scene) {
  if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), WM_CLOSE);
}

std::vector<MenuEntry> RecentFileEntries(MrvI&) {
  std::vector<MenuEntry> entries;
  const auto files = GetMRUList(PREF_MRU);
  for (int index = 0; index < int(files.size()) && index < kRecentFileCount; ++index)
    entries.emplace_back(files[size_t(index)].c_str(), kRecentFileCommands + index);
  return entries;
}

std::vector<FileFilter> Filters(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<FileFilter> filters;
  for (const auto& [description, patterns] : pairs) filters.push_back({description, patterns});
  return filters;
}

/// The interface's part in opening footage and saving projects: the file choosers, the notices and the rooms.
void InstallFileHooks() {
  ShotHooks& shots = GetShotHooks();
  shots.chooseFile = [](MrvI& scene, const ShotFileQuestion& question) -> std::optional<std::string> {
    std::string path = question.proposal;
    const HWND* owner = std::any_cast<HWND>(&question.owner);
    if (!ChooseFileName(false, path, Filters(question.filters), question.title, owner ? *owner : MainWindowOf(scene),
                        question.forScene ? PREF_FOLDER_SCENE : PREF_FOLDER_IMAGE))
      return std::nullopt;
    return path;
  };
  shots.showNotice = [](MrvI& scene, const std::string& text) {
    if (text.empty()) {
      // Queued behind the status line's own updates, so that it sees the notice that the opening showed.
      const HWND status = WindowState(scene).statusWindow;
      PostToMainThread([status] {
        if (IsWindow(status) && GetWindowText(status) == kIndexingNotice) ShowStatus({});
      });
      UpdateMainWindowTitle(scene);
    } else if (MainWindowOf(scene)) {
      SetWindowText(MainWindowOf(scene), text);
    }
  };
  shots.rescaleTimeBar = SetTimeBarScale;
  ProjectHooks& projects = GetProjectHooks();
  projects.chooseSaveFile = [](MrvI& scene, const SaveFileQuestion& question) -> std::optional<std::string> {
    std::string path = question.proposal;
    if (!question.folder.empty() && path.find('/') == std::string::npos) path = question.folder + "/" + path;
    if (!ChooseFileName(true, path, Filters(question.filters), question.title, MainWindowOf(scene)))
      return std::nullopt;
    return path;
  };
  projects.closeFloatingWindows = [](MrvI& scene) {
    for (const HWND window : std::vector<HWND>(WindowState(scene).floatingWindows)) DestroyWindowSafely(window);
  };
  projects.saveWindowStates = [](MrvI& scene) {
    VuCache::SaveAllWindowState();
    SaveToVuCache(scene);
  };
  // Only a scene that a window shows has an interface to configure.
  projects.configureUI = [](MrvI& scene) {
    if (MainWindowOf(scene)) ConfigureUI(scene);
  };
  // The project's room is then the current one: the first of the factory's, or none when the list is shorter.
  projects.reloadRooms = [](MrvI& scene, bool fromFactory) {
    RoomManager rooms(&scene);
    int& current = UiState(scene).currentRoom;
    if (fromFactory) {
      rooms.ReloadFromFactory();
      current = 0;
    } else {
      rooms.ReloadFromPreferences(WFSRC_USER);
      if (current >= rooms.Count()) current = -1;
    }
    return current;
  };
  // A project with layouts or window settings from before rooms keeps the rooms it opened with.
  projects.importOldLayouts = [](MrvI& scene) {
    if (Db(scene).CountOrZero(SCENE, SCENE_OLD_ROOMS) > 0) RoomManager(&scene).LoadFromOldScene();
  };
}

}  // namespace

/// The project commands first send the tracking records held back for folding, so that none stays behind.
template <void (*command)(MrvI&)>
void AfterFlush(MrvI& scene) {
  FlushTrackingRecords();
  command(scene);
}

void SaveProjectCommand(MrvI& scene) { Save(scene, SaveMode::Save); }
void NewProjectCommand(MrvI& scene) { NewSceneWithShot(scene); }
void SaveAsCommand(MrvI& scene) { Save(scene, SaveMode::SaveAs); }
void SaveCopyCommand(MrvI& scene) { Save(scene, SaveMode::SaveCopy); }

void RegisterFileCommands() {
  InstallFileHooks();
  RegisterCommands({
      {IDM_FILE_NEW, AfterFlush<NewProjectCommand>},
      {IDM_FILE_OPEN, AfterFlush<OpenAny>},
      {kRecentFileCommands, OpenRecent, {}, {}, {}, kRecentFileCount},
      {IDM_FILE_SAVE, AfterFlush<SaveProjectCommand>},
      {IDM_FILE_SAVEAS, AfterFlush<SaveAsCommand>},
      {IDM_FILE_SAVECOPY, AfterFlush<SaveCopyCommand>},
      {IDM_FILE_SAVENEXT, AfterFlush<SaveNextVersion>},
      {IDM_FILE_CLOSE, AfterFlush<CloseScene>},
      {IDM_IMP_SHOT, [](MrvI& scene) { NewSceneWithShot(scene); }},
      {IDM_IMP_MESH, ImportMesh},
      {IDM_FILE_MERGE, AfterFlush<Merge>},
      {IDM_FILE_EXIT, AfterFlush<Exit>},
  });
  RegisterMenuList(MenuList::RecentFiles, RecentFileEntries);
}
