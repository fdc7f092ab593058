// Starting the programs that drive the application through its command port. No shell is involved.
#pragma once

#include <string>

class MrvI;

/// Where those programs find the command port. Whoever starts a listener on a given port sets this.
struct ListenerEndpoint {
  int port = 0;
  std::string pin;
};

ListenerEndpoint& CommandListenerEndpoint();
/// While there is no endpoint, starts a listener on a free port of the preferred range, with a random PIN.
bool EnsureCommandListener();

/// Whether Python may be used. Offers another interpreter when the configured one won't do.
bool CheckPython();
bool RunPythonScript(MrvI& scene, const std::string& path, std::string* result = nullptr);
/// The script that sets up the console; the console needs it to exist.
std::string PythonConsoleScript();
bool StartPythonConsole();

std::string AssistantProgram();
bool StartAssistant(MrvI& scene, bool minimized);
bool StartAIApplication(MrvI& scene);
