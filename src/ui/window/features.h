// How a folder plugs into the application. It lists one function, which the shell calls at every start, after the
// preferences are loaded and before the scene and the main window exist:
//
//   void RegisterLensInterface() {
//     RegisterPanel(PANEL_LENS, CreateLensPanel);                        // panels.h
//     RegisterFloatingWindow(IDM_LAUNCH_ADVLENS, OpenAdvancedLens);      // floating_windows.h
//     RegisterCommands({{IDM_SHOT_RECTIFYGRID, RectifyGrid, HasShot}});  // commands.h
//   }
//   const Feature kLensFeature(RegisterLensInterface);
//
// Tests start the application many times in one process, so the function must bear repeating.
#pragma once

#include "core/platform/types.h"

class Feature {
 public:
  explicit Feature(void (*registration)());
};

/// The main window's own commands come first, so a feature can replace any of them.
void RegisterFeatures();
/// Gives the widget toolkit what it asks of the application (widgets/toolkit_host.h).
void InstallToolkitHooks();

/// How a menu's chosen item reaches its window: the item becomes the most recent command, then the message is sent.
LRESULT SendMenuCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
