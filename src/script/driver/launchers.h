// Starting the programs that drive the application through its command port. Their arguments are passed as words:
// where a login shell starts Python, it reads only a fixed line of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MrvI;
class TslInterp;

/// Writes a usage event of that type with its properties, where usage is recorded.
void RecordScriptEvent(const std::string& type,
                       const std::vector<std::pair<std::string, std::string>>& properties = {});

/// Where those programs find the command port. Whoever starts a listener on a given port sets this.
struct ListenerEndpoint {
  int port = 0;
  std::string pin;
};

ListenerEndpoint& CommandListenerEndpoint();
/// The PIN that the Python scripts, the Python console and the assistant that the user starts connect with, in place
/// of the listener's: it is in no file, so a client that logs in with it is never taken for an AI that came back.
/// Drawn once for the run, like a listener's.
const std::string& OwnProgramsPin();
/// While no listener runs, starts one on a port drawn from [minLisPort, maxLisPort) with a random 12-character PIN
/// (A-Z, a-z, 0-9, "_" and "."); when the drawn ports are taken, every port of the range is tried. Start-up calls it
/// when no other listener started, and so does every start of a Python script or console.
bool EnsureCommandListener();

/// Whether Python may be used. Offers another interpreter when the configured one won't do.
bool CheckPython();
/// The interpreter that CheckPython accepts: the configured one, or the found one that the user agreed to; none when
/// Python may not be used.
std::optional<std::string> CheckedPython();
bool RunPythonScript(MrvI& scene, const std::string& path, std::string* result = nullptr);
/// The script that sets up the console; the console needs it to exist.
std::string PythonConsoleScript();
/// Opens a terminal with the Python console; a command-port client's click obeys the setting for system().
bool StartPythonConsole(MrvI& scene);

std::string AssistantProgram();
/// The assistant's command line: the port, "-min" for `mode` 1, and "-at" with the main window's left and top.
std::vector<std::string> AssistantCommand(MrvI& scene, int mode);
/// Starts the assistant at the main window's top left: `mode` 1 minimised, 0 normally, -1 normally from the main menu.
/// A place that an assistant last reported is the one the new one is told, in the normal state when started from the
/// menu.
bool StartAssistant(MrvI& scene, int mode);

/// Whether the Launch menu's assistant item may start the assistant: only while none is connected, and at most once
/// in four seconds, since a starting assistant takes a moment to connect and clicks meanwhile would start others.
class AssistantLaunchGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{4};
  /// True when a start at `now` may go ahead; it then counts as the last start.
  bool Admit(int connectedAssistants, Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};
/// The one gate of the Launch menu's assistant item and the toolbar's assistant button.
AssistantLaunchGate& MenuAssistantGate();
/// Starts the user's AI application. It is an outside program like any other, so it obeys the setting for system():
/// `builtIn` tells whether the request is the program's own (the user's menu click, a shipped script); a request of a
/// command-port client never is. A refusal goes to the script, or to the client's answer, and to the log.
bool StartAIApplication(MrvI& scene, bool builtIn, TslInterp* interp = nullptr);

/// Marks, while it lives, the main thread's work as a command-port client's: a command it runs or a click it posted.
/// Such work starts outside programs only as a script that isn't shipped would. Main thread.
class PortRequestScope {
 public:
  PortRequestScope();
  ~PortRequestScope();
  PortRequestScope(const PortRequestScope&) = delete;
  PortRequestScope& operator=(const PortRequestScope&) = delete;
};
bool PortRequestRunning();
