#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/platform/types.h"

class MrvI;
class WFPreset;

/// What the script driver asks of the application around it. Any may be empty.
struct ScriptDriverHooks {
  // The main window. Those that "post" act once the current message is handled.
  std::function<void(MrvI&)> updateTitle, postSave, postRedraw;
  std::function<void(MrvI&, int tool)> postTool;
  std::function<void(MrvI&, const std::string& room)> postRoomChange;
  /// The main window, which owns the script toolbars and runs their commands; null when there is none.
  std::function<HWND(MrvI&)> mainWindow;
  /// The main window's pane area, below its menus, toolbars and room tabs; null when there is none.
  std::function<HWND(MrvI&)> paneArea;
  /// Brings the main window's menus up to date, as after the script folders were read again.
  std::function<void(MrvI&)> updateMenus;
  /// A script toolbar opens (it is moved where the one of that title was last closed and sized to `size` in one step,
  /// shown, and joins the floating windows) or closes (it leaves the floating windows; `closeDialogView` has kept its
  /// placement before; `size` is unused).
  std::function<void(MrvI&, HWND, const std::string& title, bool open, SIZE size)> toolbarWindow;
  /// The application's open modeless windows, script toolbars among them, in the order the scene keeps them.
  std::function<std::vector<HWND>(MrvI&)> modelessWindows;
  /// Moves a script's window to where the one of that name last was; a `floating` one is refreshed from then on.
  std::function<void(MrvI&, HWND, const std::string& name, bool floating)> openDialogView;
  std::function<void(HWND)> saveDialogView, closeDialogView;
  /// Where older projects kept a dialog's values.
  std::function<const WFPreset*(const std::string& name)> findDialogView;

  // The command port.
  std::function<bool(int port, const std::string& pin)> startListener;
  /// Keeps the assistant's last reported place, to tell the next assistant that starts; `normally` in its normal
  /// state.
  std::function<void(bool normally)> keepAssistantPlace;
  /// Hands a script to the assistant, starting that if need be. False when there is none to be had.
  std::function<bool(MrvI&, const std::string& path)> runAssistantScript;
  std::function<void(MrvI&)> configureAIs;
};

inline ScriptDriverHooks& GetScriptDriverHooks() {
  static ScriptDriverHooks hooks;
  return hooks;
}
