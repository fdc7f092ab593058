#include "script/driver/launchers.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/os/process.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "scene/project/project_hooks.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/python_search.h"
#include "script/lang/host.h"
#include "script/objects/scene_thing.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

/// Uniform over [0, bound), from the system's random source. The command port and its PIN are drawn from it rather
/// than from a generator seeded by the clock: the PIN admits whoever knows it, and a clock-seeded generator's draws
/// can be worked out from the time the program started.
uint32_t RandomBelow(uint32_t bound) {
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) != sizeof value) continue;
    if (value < limit) return value % bound;
  }
}

std::string RandomPin() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
  std::string pin(12, ' ');
  for (char& c : pin) c = kAlphabet[RandomBelow(64)];
  return pin;
}

std::string PythonSetting() {
  const char* fromEnvironment = std::getenv("MORAVELLE_PYTHON_PATH");
  return fromEnvironment && *fromEnvironment ? fromEnvironment : PrefText(Pref::pythonExec);
}

/// The command port's address for a program started here. One that an AI client asked for gets the listener's PIN,
/// which an AI has been seen with (and so is an AI client too); one that the user started gets OwnProgramsPin.
ProgramOptions ClientEnvironment(bool forAnAI) {
  const ListenerEndpoint& endpoint = CommandListenerEndpoint();
  ProgramOptions options;
  options.environment = {{"MORAVELLE_PORT", std::to_string(endpoint.port)},
                         {"MORAVELLE_SECRET_PIN", forAnAI ? endpoint.pin : OwnProgramsPin()},
                         {"MORAVELLE_MVPY3", BundleParentFolder()}};
  return options;
}

/// Runs a program from bash as a login shell, so that the user's login environment applies. The shell reads only its
/// fixed line; the program and its arguments reach it as words, none of whose characters it interprets.
std::vector<std::string> InLoginShell(std::vector<std::string> command) {
  command.insert(command.begin(), {"bash", "-l", "-c", R"(exec "$0" "$@")"});
  return command;
}

app::IUserInterface* Asker(MrvI* scene) { return scene ? &Windows(*scene).UserInterface() : nullptr; }

}  // namespace

void RecordScriptEvent(const std::string& type, const ProjectHooks::Properties& properties) {
  if (const auto& write = SceneAppCalls().usageRecord) write("Event", properties, type);
}

ListenerEndpoint& CommandListenerEndpoint() {
  static ListenerEndpoint endpoint;
  return endpoint;
}

const std::string& OwnProgramsPin() {
  static const std::string pin = RandomPin();
  return pin;
}

bool EnsureCommandListener() {
  ListenerEndpoint& endpoint = CommandListenerEndpoint();
  if (endpoint.port != 0) return true;
  const auto& start = GetScriptDriverHooks().startListener;
  if (!start) return false;
  const int low = PrefInt(Pref::minLisPort), high = std::max(low + 1, PrefInt(Pref::maxLisPort));
  const uint32_t span = uint32_t(high - low);
  const std::string pin = RandomPin();
  // A port drawn may be held by another program, or by a connection from this machine that lingers after it closed.
  // After a few draws every port of the range is tried in turn from a drawn one, so that the port is missing only
  // when the whole range is taken: the assistant and the AI tools could not reach the program otherwise.
  constexpr int kDraws = 8;
  std::optional<int> started;
  for (int attempt = 0; attempt < kDraws && !started; ++attempt)
    if (const int port = low + int(RandomBelow(span)); start(port, pin)) started = port;
  for (uint32_t step = 0, first = RandomBelow(span); step < span && !started; ++step)
    if (const int port = low + int((first + step) % span); start(port, pin)) started = port;
  if (!started) {
    LogErrorf(
        "The command port can't listen on any port from %d to %d: all are taken. Moravelle's own tools and AIs "
        "can't reach this Moravelle.",
        low, high - 1);
    return false;
  }
  endpoint = {*started, pin};
  return true;
}

std::optional<std::string> CheckedPython() {
  std::string path = PythonSetting();
  if (path == "(disabled)") return std::nullopt;
  switch (FindPythonExecutables(path)) {
    case PythonFound::Configured: return CleanPythonSetting(path);
    case PythonFound::Other:
      if (MessageBox(GetDialogParent(),
                     "Moravelle located a python installation on your system. Is this OK to use? \r\n\r\n" + path,
                     "Python Checker", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return std::nullopt;
      SetPref(Pref::pythonExec, path, "Update python executable");
      return path;
    case PythonFound::None:
      MessageBox(GetDialogParent(),
                 "Moravelle can't locate a python installation (version 3.10 or later) on your system. Python is "
                 "free from the Python project's web site; a web search or an AI can tell you how to install it.",
                 "Python Checker", MB_ICONEXCLAMATION);
      return std::nullopt;
  }
  return std::nullopt;
}

bool CheckPython() { return CheckedPython().has_value(); }

bool RunPythonScript(MrvI& scene, const std::string& path, std::string* result) {
  // Refused before Python is looked for: a request that is refused must not put the Python Checker's question to the
  // user, nor store another interpreter in the settings, on the AI's behalf.
  if (UiState(scene).aiRequest && !IsBuiltInScriptPath(path) && !PrefBool(Pref::aiStartPython)) {
    const std::string refusal =
        "Running non-built-in python scripts from MCPs is disabled, initiate manually. Enable with Edit/Configure AIs. "
        "Pre-check with CheckRunPythonPermission()";
    ReportAIBlocked(refusal);
    if (result) *result += refusal;
    return false;
  }
  // A Python script can do whatever system() can, so it obeys the same setting.
  if (!MayRunPrograms(IsBuiltInScriptPath(path), UiState(scene).aiRequest)) {
    const std::string refusal =
        "Running python scripts is disabled by the setting for system(); see Edit/Configure AIs.";
    ReportAIBlocked(refusal);
    if (result) *result += refusal;
    return false;
  }
  // Without an interpreter the Python Checker has told the user already; a start that fails shows nothing more.
  // The interpreter started is the one the check accepted: a found one the user agreed to may differ from the
  // environment's setting, which keeps its place over the stored one.
  const std::optional<std::string> python = CheckedPython();
  if (!python) return false;
  EnsureCommandListener();
  RecordScriptEvent("PythonTool", {{"File", path}});
  return StartProgram(InLoginShell({*python, path}), ClientEnvironment(UiState(scene).aiRequest));
}

std::string PythonConsoleScript() { return BundleParentFolder() + "/MvPy3/mvconsole.py"; }

bool StartPythonConsole(MrvI& scene) {
  // The console runs whatever is typed into it, as system() would: a command-port client's click obeys that setting.
  InterfaceState& uiState = UiState(scene);
  if (!MayRunPrograms(!PortRequestRunning(), uiState.aiRequest)) {
    const std::string refusal = "Starting the Python console is disabled by the setting for system().";
    ReportAIBlocked(refusal);
    if (uiState.recordErrors)
      uiState.errorText += (uiState.errorText.empty() ? "" : "\n") + refusal + " See Edit/Configure AIs.";
    return false;
  }
  const std::optional<std::string> python = CheckedPython();
  if (!python) return false;
  EnsureCommandListener();
  RecordScriptEvent("PythonConsole");
  std::vector<std::string> console = InLoginShell({*python, "-i", PythonConsoleScript()});
  console.insert(console.begin(), {"x-terminal-emulator", "-e"});
  return StartProgram(console, ClientEnvironment(false));
}

std::string AssistantProgram() { return BundleParentFolder() + "/lumessa"; }

std::vector<std::string> AssistantCommand(MrvI& scene, int mode) {
  constexpr int kMinimized = 1;
  // The PIN goes in the environment: on the command line every user of the machine could read it.
  std::vector<std::string> arguments = {AssistantProgram(), "-port", std::to_string(CommandListenerEndpoint().port)};
  if (mode == kMinimized) arguments.push_back("-min");
  // The chat window opens at the top left of the pane area, clear of the menu bar, the toolbars and the room tabs
  // that it would hide at the main window's own corner; without a pane area, at that corner.
  const ScriptDriverHooks& hooks = GetScriptDriverHooks();
  for (const auto* window : {&hooks.paneArea, &hooks.mainWindow})
    if (RECT frame{}; *window && GetWindowRect((*window)(scene), &frame)) {
      arguments.insert(arguments.end(), {"-at", std::to_string(frame.left), std::to_string(frame.top)});
      break;
    }
  return arguments;
}

bool StartAssistant(MrvI& scene, int mode) {
  constexpr int kFromMenu = -1;
  if (const auto& keep = GetScriptDriverHooks().keepAssistantPlace) keep(mode == kFromMenu);
  if (!EnsureCommandListener()) return false;
  // The assistant runs on its own: nothing waits for it or ends it.
  return StartProgram(AssistantCommand(scene, mode), ClientEnvironment(UiState(scene).aiRequest));
}

bool AssistantLaunchGate::Admit(int connectedAssistants, Clock::time_point now) {
  if (connectedAssistants > 0) return false;
  if (last_ && now - *last_ < kInterval) return false;
  last_ = now;
  return true;
}

AssistantLaunchGate& MenuAssistantGate() {
  static AssistantLaunchGate gate;
  return gate;
}

namespace {

int& PortRequestDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace

PortRequestScope::PortRequestScope() { ++PortRequestDepth(); }
PortRequestScope::~PortRequestScope() { --PortRequestDepth(); }
bool PortRequestRunning() { return PortRequestDepth() > 0; }

bool StartAIApplication(MrvI& scene, bool builtIn, TslInterp* interp) {
  InterfaceState& uiState = UiState(scene);
  if (!MayRunPrograms(builtIn && !PortRequestRunning(), uiState.aiRequest)) {
    const std::string refusal = "Starting the AI application is disabled by the setting for system().";
    ReportAIBlocked(refusal, interp);
    if (!interp && uiState.recordErrors)
      uiState.errorText += (uiState.errorText.empty() ? "" : "\n") + refusal + " See Edit/Configure AIs.";
    return false;
  }
  const auto& configure = GetScriptDriverHooks().configureAIs;
  // A permission whose signature fails reads as 0, so a tampered "Accept Remote Connections" asks again.
  if (Prefs().GetIntChecked(Pref::acceptRemoteConnections) <= 1 && configure) configure(scene);
  EnsureCommandListener();
  const std::string program = PrefText(Pref::aiExec);
  if (program.empty()) return false;
  RecordScriptEvent("StartLLM", {{"Name", SplitPathAtLastDot(FileNameOf(program)).name}});
  if (StartProgram({program})) return true;
  if (app::IUserInterface* ui = Asker(&scene))
    ui->ShowMessage("Application not found, check spelling."_tr, program, app::kIconWarning);
  return false;
}
