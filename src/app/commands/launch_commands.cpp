// The Script menu's folders, its Run script, and the programs it starts beside this one: the Python console and the
// desktop AI application. Also the assistant's own items of the Launch menu.
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/launchers.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "ui/window/commands.h"
#include "ui/window/configure_ais.h"
#include "ui/window/documentation.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/window_hooks.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

const std::vector<FileFilter> kScriptFilters = {{"Any Script", "*.py;*.tsl;*.lma"},
                                                {"Python Script", "*.py"},
                                                {"Tessel Script", "*.tsl"},
                                                {"Lumessa Script", "*.lma"}};

void RunChosenScript(MrvI& scene) {
  std::string path;
  if (!ChooseFileName(false, path, kScriptFilters, "Select Script to Run", MainWindowOf(scene))) return;
  LogUsageEvent("Menu", "Operation", "RunScriptDirect");
  RunScriptFile(scene, path);
}

/// The launch records itself, and refuses a command-port client's click as the setting for system() says.
void StartConsole(MrvI& scene) { StartPythonConsole(scene); }

/// Without a program named, the user names one in the Configure-AIs panel first. The click is the user's own unless a
/// command-port client made it, and then the setting for system() decides before anything is shown.
void StartAI(MrvI& scene) {
  if (!MayRunPrograms(!PortRequestRunning(), UiState(scene).aiRequest)) {
    StartAIApplication(scene, false);
    return;
  }
  // Without a named AI the panel asks for one, through its own menu command, which refuses an AI client's request.
  // Starting the AI then opens the panel again while AIs may not connect.
  if (PrefText(Pref::aiExec).empty()) DoMenuCommand(scene, IDM_LAUNCH_CONFIGAI);
  StartAIApplication(scene, true);
}

bool AssistantConnected(MrvI&) { return CallHook(WindowHooks().countAssistants) > 0; }

/// The assistant acts on these items itself: the window reports each chosen command to the assistants that follow the
/// user's actions through the command port, and the program does nothing more with it.
Command AssistantItem(int id) {
  return {id, [](MrvI&) {}, AssistantConnected};
}

/// The logs' folder, opened by the system; where nothing opens folders, the program's own log in a window.
void ViewLogs(MrvI&) {
  CreateDirectories(LogsFolder());
  if (!OpenWithDefaultApp(LogsFolder())) OpenOrShow(GetLogFilePath());
}

void RegisterLaunchCommands() {
  GetScriptDriverHooks().configureAIs = [](MrvI& scene) { RunConfigureAIsPanel(scene); };
  RegisterCommands({
      {IDM_SCRIPT_SYSSCR, [](MrvI& scene) { OpenScriptFolder(&scene, ScriptFolder::System); }},
      {IDM_SCRIPT_USERSCR, [](MrvI& scene) { OpenScriptFolder(&scene, ScriptFolder::User); }},
      {IDM_FILE_USERAPP, [](MrvI& scene) { OpenScriptFolder(&scene, ScriptFolder::Application); }},
      {IDM_HELP_VIEWLOGS, ViewLogs},
      {IDM_SCRIPT_RUNPYTHON, RunChosenScript},
      {IDM_SCRIPT_PYTHONCONSOLE, StartConsole},
      {IDM_LAUNCH_AI_LLM, StartAI},
      AssistantItem(IDM_LUMESSA_LISTEN),
      AssistantItem(IDM_LUMESSA_NOLISTEN),
      AssistantItem(IDM_LUMESSA_TALK),
      AssistantItem(IDM_LUMESSA_NOTALK),
      AssistantItem(IDM_LUMESSA_MINIMIZE),
      AssistantItem(IDM_LUMESSA_EXIT),
  });
}

}  // namespace

const Feature kLaunchFeature(RegisterLaunchCommands);
