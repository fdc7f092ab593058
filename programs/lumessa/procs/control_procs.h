// What the control verbs share with the shell: the launch flag, the port and PIN the assistant gives a main program
// it starts itself, and the shell's windows as the verbs reach them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "programs/lumessa/link/session.h"

namespace lumessa {

/// Set once this assistant has started the main program itself.
std::atomic<int>& LaunchedMainProgram();
/// A port in the "minLisPort" .. "maxLisPort" range (the upper end never) and a PIN of 8 upper-case hexadecimal
/// digits, both drawn from the system's random source.
ListenerAddress ChooseLaunchPortAndPin();
/// The main program beside this one.
std::string MainProgramPath();

/// The shell's windows as the control verbs reach them; each hook may be empty (no such window).
struct ShellHooks {
  /// Writes every line of the debug output window (true) or of the transcript (false) to the file.
  std::function<void(bool debugWindow, const std::string& path)> copyLines;
  /// Opens the debug output window when it is not open.
  std::function<void()> openConsole;
};
ShellHooks& Shell();
void CopyWindowLines(bool debugWindow, const std::string& path);
void OpenDebugConsole();

}  // namespace lumessa
