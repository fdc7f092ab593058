// What the main window needs of the folders that fill it. Each sets its own in its registration (features.h); the
// window does without those left empty.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/types.h"

class MrvI;

struct AssistantPlacement {
  int left = 0, top = 0, right = 0, bottom = 0;
  int state = -1;
};

/// Makes a child window of `parent` and returns it. The layout places it afterwards.
using PaneFactory = std::function<HWND(MrvI&, HWND parent, const RECT& rect)>;

struct MainWindowHooks {
  // The pane area and its layouts.
  PaneFactory createPaneArea;
  std::function<void(MrvI&)> rebuildViewports;
  /// Sets `current_view_name` and rebuilds.
  std::function<void(MrvI&, const std::string& layout)> setViewConfig;

  /// Its own height is kept. It is destroyed and made again as rooms hide and show it.
  PaneFactory createTimeBar;
  PaneFactory createErrorView;
  /// Whether the texture-extraction panel is up: the time bar then shows the selected mesh's extraction keys.
  std::function<bool()> texturePanelOpen;

  // The camera views.
  std::function<void(MrvI&)> centerCamViews;
  /// Mode 0 shows each whole image, 1 fills each view with its image.
  std::function<void(MrvI&, int mode)> zoomCamViews;
  /// Fills the camera view of that window with its image.
  std::function<void(HWND window)> fillCamView;
  /// Whether some camera view of the scene shows the shot.
  std::function<bool(MrvI&, int shot)> camViewShowsShot;

  /// Shows the settings dialog for the footage (asking for a file when the path is empty) and makes it the shot of the
  /// active camera. Called inside a dialog span, with no transaction open. False when cancelled or unreadable.
  std::function<bool(MrvI&, const std::string& path)> openShotFile;
  /// Every 250 ms.
  std::function<void(MrvI&)> prefetchFrames;
  /// One tracking step onto the current frame, inside an open transaction. True when a tracker reached its auto-key.
  std::function<bool(MrvI&, bool backward)> runTrackers;

  // Scripts.
  std::function<void(MrvI&, const std::string& path)> runScriptFile;
  std::function<void(MrvI&)> runNewSceneScript;
  /// The command that runs the tool script of that name.
  std::function<std::optional<int>(MrvI&, const std::string& name)> findScriptCommand;
  /// The command that opens the script bar of that title.
  std::function<std::optional<int>(MrvI&, const std::string& title)> findScriptBarCommand;

  // The command port.
  std::function<int()> countAssistants;
  /// Whether a client of the command port holds a transaction of the scene or the preset store open (BEGIN,
  /// MONDOBEGIN, WFPBEGIN) between its words.
  std::function<bool()> portTransactionOpen;
  /// The command port's copy of where the assistant's window is: left, top, right, bottom and the window state, which
  /// is -1 while nothing is known.
  std::function<AssistantPlacement()> assistantPlace;
  /// Takes a project's assistant place into that copy (a window state of 0 or more becomes 1 first; `kept` replaces
  /// both when given), and sends it to the listening clients while an assistant has proved itself.
  std::function<void(const std::optional<AssistantPlacement>& kept)> restoreAssistantPlace;

  /// Further messages of the main window, by number.
  std::map<UINT, std::function<LRESULT(MrvI&, WPARAM, LPARAM)>> messages;
};
MainWindowHooks& WindowHooks();

/// Calls a hook that is set; otherwise gives nothing, false or null.
template <typename Result, typename... Parameters, typename... Arguments>
Result CallHook(const std::function<Result(Parameters...)>& hook, Arguments&&... arguments) {
  return hook ? hook(std::forward<Arguments>(arguments)...) : Result();
}

// For folders that ui/viewports includes, and which therefore can't include it.
void ShowViewLayout(MrvI& scene, const std::string& layout);
/// The scene's layouts, in list order.
std::vector<std::string> ViewLayoutNames();
