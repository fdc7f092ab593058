// The window that shows a scene. The window layer keeps it: the scene and the engine know no windows, and ask the
// user through the scene's IUserInterface.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The scene's main window; null for a scene that no window shows (batch, tests, scratch scenes). Any thread.
HWND MainWindowOf(const MrvI& scene);
/// Main thread, from the main window's creation and destruction.
void SetMainWindowOf(MrvI& scene, HWND window);
