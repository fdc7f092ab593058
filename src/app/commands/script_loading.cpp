// At start-up the program finds its scripts: the shipped ones, those of folders named on the command line, and the
// user's own, so that menus, buttons and the command port can run them by title. The File menu's export and import
// lists and the Script menu's tools are made from what was found, and "Find new scripts" looks again.
#include "app/commands/script_commands.h"
#include "app/shell/application.h"
#include "app/shell/usage_analytics.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "engine/color/color_map_manager.h"
#include "engine/lens/lens_presets.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/launchers.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_verifier.h"
#include "script/lang/host.h"
#include "script/objects/preset_choosers.h"
#include "script/objects/scene_thing.h"
#include "ui/presets/preset_dialogs.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/solver/solver_output_view.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/notes_editor.h"
#include "ui/window/playback.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/widget.h"

namespace {

// The ids of each list run up to the first of the next; the tools' end short of the custom meshes'.
constexpr int kExporterCount = kImporterCommands - kExporterCommands;
constexpr int kImporterCount = kToolScriptCommands - kImporterCommands;
constexpr int kToolCount = kToolScriptCommandCount;
constexpr int kRecentExporterCount = kRecentScriptCommands - kRecentExporterCommands;

void FindScripts(MrvI& scene) {
  ScriptVerifier::Instance().Scan();
  ReloadScriptLists(scene);
}

/// At start-up the folders are verified before the scripts load; misplaced scripts open the tidy-up window first.
void LoadScripts(MrvI& scene, const CommandLine& commandLine) {
  ExtraScriptFolders() = commandLine.extraScriptFolders;
  SceneAppCalls().scriptArguments = commandLine.scriptArgv;
  ScriptVerifier& verifier = ScriptVerifier::Instance();
  verifier.scene = &scene;
  verifier.Scan();
  // A batch start shows it too, in its own window; only a run without a display, which can show nothing, goes on.
  if (IsApplicationInitialised() && verifier.MisplacedCount() > 0) verifier.ShowTidyUp(false);
  LogQuietText("Verified scripts");
  ReloadScriptLists(scene);
}

/// The scripts, then the lens presets, colour maps and meshes that start-up loaded.
void FindNewScripts(MrvI& scene) {
  FindScripts(scene);
  for (const auto& [name, load] : GetShellHooks().loadResources) load(scene);
}

bool Listed(const ScriptList& list, int index) { return index >= 0 && index < int(list.size()); }

}  // namespace

void ScriptMenuCommand(MrvI& scene, int command) {
  // A stale id, of an entry gone since its menu was built, does nothing.
  if (command >= kExporterCommands && command < kExporterCommands + kExporterCount) {
    if (const int exporter = command - kExporterCommands; Listed(Scripts().exporters, exporter))
      ExportWithExporter(scene, Scripts().exporters[size_t(exporter)].title);
  } else if (command >= kImporterCommands && command < kImporterCommands + kImporterCount) {
    RunImporter(scene, command - kImporterCommands);
  } else if (command >= kToolScriptCommands && command < kToolScriptCommands + kToolCount) {
    RunListedTool(scene, command - kToolScriptCommands);
  } else {
    AssertFailed("0");
  }
}

namespace {

void InstallDriverHooks() {
  ScriptDriverHooks& hooks = GetScriptDriverHooks();
  hooks.updateTitle = UpdateMainWindowTitle;
  hooks.postTool = [](MrvI& scene, int tool) {
    if (MainWindowOf(scene)) {
      PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(kToolScriptCommands + tool));
    } else {
      ScriptMenuCommand(scene, kToolScriptCommands + tool);
    }
  };
  hooks.postSave = [](MrvI& scene) {
    if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(IDM_FILE_SAVE));
  };
  hooks.postRedraw = [](MrvI& scene) {
    if (MainWindowOf(scene)) PostMessage(MainWindowOf(scene), kMsgRedrawAll);
  };
  hooks.postRoomChange = [](MrvI& scene, const std::string& room) {
    const int index = RoomManager(&scene).FindRoomByName(room);
    if (MainWindowOf(scene) && index >= 0) PostMessage(MainWindowOf(scene), kMsgChangeRoom, WPARAM(index));
  };

  // A script asks for the folders to be read again as the menu's "Find new scripts" does, once the current message is
  // handled, so never inside its own run. Without a main window the lists are rebuilt when the run ends.
  SceneScriptFolderHooks().findNew = [] {
    if (const HWND main = AppMainWindow()) {
      PostMessage(main, WM_COMMAND, WPARAM(IDM_FILE_LOOKSCRIPT));
    } else {
      ScriptsToBeFetched() = true;
    }
  };
  // A script's detached panel is redrawn with the scene while it is open.
  SceneScriptFolderHooks().floatingPanel = [](MrvI& scene, HWND panel, bool open) {
    open ? RaiseFloatingWindow(scene, panel) : RemoveFloatingWindow(scene, panel);
  };
  // Script dialogs keep their window state under the kind of the script commands, one entry for each dialog id.
  SceneScriptFolderHooks().dialogPlacement = [](MrvI&, HWND dialog, const std::string& dialogId,
                                                bool open) -> std::optional<MvRect> {
    if (!open) {
      VuCache::CloseViewWithValues(dialog);
      return std::nullopt;
    }
    ViewStateEdit edit;
    if (!VuCache::OpenScriptView(edit, dialogId, IDM_SCRIPT_RUNPYTHON, true, dialog)) return std::nullopt;
    return edit.GetRect("placement");
  };
  SceneScriptFolderHooks().saveDialogState = [](HWND panel) {
    ViewStateEdit edit;
    return VuCache::SaveViewState(edit, panel);
  };
  SceneScriptFolderHooks().updateTitle = UpdateMainWindowTitle;
  SceneScriptFolderHooks().postRedraw = hooks.postRedraw;
  SceneScriptFolderHooks().dialogWindowState = [](MrvI&, const std::string& dialogId) -> const WFPreset* {
    ViewStateEdit edit;
    return VuCache::ExamineView(edit, IDM_SCRIPT_RUNPYTHON, -1, dialogId) ? edit.Entry() : nullptr;
  };

  // A script dialog's Load Preset and Save Preset open the preset dialogs the rest of the program uses.
  ScriptPresetChoosers().load =
      [](HWND owner, const std::string& type, WFPreset* current,
         const std::function<int(const WFPreset&)>& accept) -> std::variant<WFPreset*, PresetChoice> {
    WFPreset* chosen = SelectSourcePreset(owner, type, current, nullptr, false,
                                          [&](WFPreset* preset) { return accept(*preset) != 0; });
    if (!chosen || chosen == CancelledPreset()) return PresetChoice::Cancel;
    return chosen;
  };
  ScriptPresetChoosers().save = [](HWND owner, const std::string& folderType, const std::string& type,
                                   WFPreset* current, std::string& name) {
    return SelectSaveDestination(owner, folderType, type, current, nullptr, name);
  };

  SceneAppHooks& app = SceneAppCalls();
  app.statusLine = [](MrvI& scene) {
    const HWND status = WindowState(scene).statusWindow;
    return status ? GetWindowText(status) : std::string();
  };
  app.setStatusLine = [](MrvI& scene, const std::string& text) {
    if (const HWND status = WindowState(scene).statusWindow) SetWindowText(status, text);
  };
  app.currentRoom = [](MrvI& scene) { return RoomManager(&scene).GetCurrentRoomName(); };
  app.resetTimeBar = SetTimeBarScale;
  app.updatePlayButtons = UpdatePlayButtons;
  app.resetRooms = [](MrvI* scene) { RoomManager(scene).ReloadFromFactory(); };
  app.askWriterOptions = [](const std::string& extension, std::string& options) {
    return AskWriterOptions(AppMainWindow(), extension, options);
  };
  app.startAI = [](MrvI& scene, TslInterp& asker) { StartAIApplication(scene, asker.IsBuiltIn(), &asker); };
  app.scrollSolverViews = ScrollSolverViewsToEnd;
  app.usageRecord = [](const std::string& name, const AnalyticsProperties& properties, const std::string& type) {
    UsageAnalytics::Instance().WriteRecord(name, properties, type);
  };
  app.flashSelection = [](MrvI& scene) { FlashItem(scene, kFlashSelection); };
  app.reloadPanels = [](MrvI& scene) { Windows(scene).BroadcastPanelRefresh(); };
  app.noteEditorOpen = [] { return NotesEditor() != nullptr; };

  MainWindowHooks& window = WindowHooks();
  window.runScriptFile = [](MrvI& scene, const std::string& path) { RunScriptFile(scene, path); };
  window.runNewSceneScript = [](MrvI& scene) { RunScriptFromPreference(scene, Pref::fileNewScript); };
  window.findScriptCommand = [](MrvI&, const std::string& name) -> std::optional<int> {
    const int tool = FindScriptByTitle(Scripts().menuScripts, name);
    if (tool < 0 || tool >= kToolCount) return std::nullopt;
    return kToolScriptCommands + tool;
  };
}

/// The command port refuses the assistant while it accepts no connections: the user is asked once, at the launch,
/// rather than the refusals being noted in the status bar. Yes admits Python scripts and Lumessa from now on.
bool AssistantConnectionAllowed(MrvI& scene) {
  if (Prefs().GetIntChecked(Pref::acceptRemoteConnections) != 0) return true;
  const int answer = Windows(scene).UserInterface().ShowMessage(
      "Lumessa talks to Moravelle through its command port, which accepts no connections now.\n\n"
      "Accept connections from Python scripts and Lumessa?"_tr,
      "Lumessa", app::kYesNo | app::kIconQuestion);
  if (answer != app::kAnswerYes) return false;
  constexpr int kScriptsAndAssistant = 1;
  PresetTransaction transaction;
  Prefs().SetSecureInt(Pref::acceptRemoteConnections, kScriptsAndAssistant, false);
  transaction.Accept("Accept connections from Python scripts and Lumessa");
  return Prefs().GetIntChecked(Pref::acceptRemoteConnections) != 0;
}

void LaunchAssistantFromMenu(MrvI& scene) {
  if (!MenuAssistantGate().Admit(CallHook(WindowHooks().countAssistants), AssistantLaunchGate::Clock::now())) return;
  if (!AssistantConnectionAllowed(scene)) return;
  constexpr int kFromMenu = -1;
  StartAssistant(scene, kFromMenu);
}

/// The lens presets and distortion-map images that the scan of the script folders found.
void UpdateLensPresets(MrvI&) {
  std::vector<LensPresetFile> files;
  for (const ScriptEntry& entry : Scripts().lensPresets) files.push_back({entry.title, entry.path});
  SetUpLensPresets(files);
}

void RegisterScriptLoading() {
  GetShellHooks().loadScripts = LoadScripts;
  GetShellHooks().loadResources = {
      {"Updated lenses", UpdateLensPresets},
      {"Updated color maps", [](MrvI&) { ColorMapManager::Instance().Rescan(); }},
  };
  InstallDriverHooks();
  RegisterCommands({
      {IDM_FILE_LOOKSCRIPT,
       [](MrvI& scene) {
         ScriptVerifier::Instance().TidyUp(0);
         ReloadScriptLists(scene);
         for (const auto& [name, load] : GetShellHooks().loadResources) load(scene);
       }},
      {IDM_FILE_TIDYSCRIPTS,
       [](MrvI& scene) {
         LogUsageEvent("Menu", "Operation", "TidyUpScripts");
         ScriptVerifier::Instance().TidyUp(1);
         FindNewScripts(scene);
       }},
      // The assistant program, beside this one, connected to the command port; none while one is connected.
      {IDM_LAUNCH_LUMESSA, LaunchAssistantFromMenu},
      {kExporterCommands,
       [](MrvI& scene, int index) { ScriptMenuCommand(scene, kExporterCommands + index); },
       [](MrvI&, int index) { return Listed(Scripts().exporters, index); },
       {},
       {},
       kExporterCount},
      // File > Recent Exports: the exporters last run, newest first, each chosen again as from File > Export.
      {kRecentExporterCommands,
       [](MrvI& scene, int index) {
         if (const std::string title = GetMRUItem(Pref::recentExporters, index); !title.empty())
           ExportWithExporter(scene, title);
       },
       [](MrvI&, int index) { return !GetMRUItem(Pref::recentExporters, index).empty(); },
       {},
       {},
       kRecentExporterCount},
      {kImporterCommands,
       [](MrvI& scene, int index) { ScriptMenuCommand(scene, kImporterCommands + index); },
       [](MrvI&, int index) { return Listed(Scripts().importers, index); },
       {},
       {},
       kImporterCount},
      {kToolScriptCommands,
       [](MrvI& scene, int index) { ScriptMenuCommand(scene, kToolScriptCommands + index); },
       [](MrvI&, int index) { return Listed(Scripts().menuScripts, index); },
       {},
       {},
       kToolCount},
  });
  RegisterMenuList(MenuList::RecentExporters, [](MrvI&) {
    std::vector<MenuEntry> entries;
    const std::vector<std::string> titles = GetMRUList(Pref::recentExporters);
    for (int index = 0; index < int(titles.size()) && index < kRecentExporterCount; ++index)
      entries.emplace_back(titles[size_t(index)].c_str(), kRecentExporterCommands + index);
    return entries;
  });
}
const Feature kScriptLoadingFeature(RegisterScriptLoading);

}  // namespace
