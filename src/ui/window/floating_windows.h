// Modeless views and tools. Those in the list get kMsgRefresh, and follow the main window when it is disabled,
// minimised or closed.
#pragma once

#include <functional>
#include <string_view>

#include "core/platform/types.h"

class MrvI;

/// Makes `command` open and close a single tool window, with a check mark while it is open. `create` makes a top-level
/// window owned by the main window; it is then listed, moved to where it last was, shown, and reopened with the
/// project.
void RegisterFloatingWindow(int command, std::function<HWND(MrvI&)> create);
/// Makes `command` open a floating view of a window class through LaunchFloatingView. Checked while one is open.
void RegisterFloatingView(int command, std::string_view className, std::function<HWND(MrvI&)> create);
/// Makes `command` run `launch`, a view's own launcher. Checked while a floating window of the class is open.
void RegisterFloatingLauncher(int command, std::string_view className, std::function<void(MrvI&)> launch);
/// Opens another floating view of a window class each time, unless the preference for a single floating view
/// ("only1Misc") is on and one is open: then that one is closed, so that the command toggles. Returns the new window.
HWND LaunchFloatingView(MrvI& scene, std::string_view className, const std::function<HWND(MrvI&)>& create);
/// The open window of such a command, or null.
HWND FloatingWindowOf(MrvI& scene, int command);

/// For windows that manage themselves. Destroyed ones leave the list by themselves.
void RaiseFloatingWindow(MrvI& scene, HWND window);
void RemoveFloatingWindow(MrvI& scene, HWND window);
bool HasWindowOfClass(MrvI& scene, std::string_view className);
/// Sends WM_CLOSE to the first listed floating window of the class; false when there is none.
bool CloseWindowOfClass(MrvI& scene, std::string_view className);
