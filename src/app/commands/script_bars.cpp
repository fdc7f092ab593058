// Script toolbars: the Script menu's "Script Bars" list opens the floating toolbar of a toolbar file, whose buttons
// run scripts and menu commands through the main window; the Script Bar Manager edits the files.
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/script_bar_manager.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_toolbar.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"

namespace {

bool Listed(int index) { return index >= 0 && index < int(Scripts().toolbars.size()); }

/// A toolbar goes where the one of its title was last closed, kept under the "Script Bar" window kind: moved there and
/// sized in one step, shown, its state kept, and then it joins the floating windows.
void ToolbarWindow(MrvI& scene, HWND window, const std::string& title, bool open, SIZE size) {
  if (!open) {
    RemoveFloatingWindow(scene, window);
    return;
  }
  ViewStateEdit edit;
  VuCache::OpenScriptView(edit, title, IDM_SCRIPT_SYSSCR, true, window);
  RECT frame;
  GetWindowRect(window, &frame);
  POINT corner{frame.left, frame.top};
  // The stored sides come back rounded to the nearest pixel (negative ones too, for a display left of the main one).
  if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right)
    corner = {int(placement->left), int(placement->top)};
  MoveWindow(window, corner.x, corner.y, size.cx, size.cy, true);
  ShowWindow(window, SW_SHOW);
  edit.Commit();
  RaiseFloatingWindow(scene, window);
}

void RegisterScriptBars() {
  ScriptDriverHooks& hooks = GetScriptDriverHooks();
  hooks.mainWindow = [](MrvI& scene) { return MainWindowOf(scene); };
  hooks.paneArea = [](MrvI& scene) { return MainWindowOf(scene) ? WindowState(scene).contentWindow : nullptr; };
  hooks.updateMenus = [](MrvI& scene) {
    if (const HWND main = MainWindowOf(scene)) UpdateMenus(scene, GetMenu(main));
  };
  hooks.toolbarWindow = ToolbarWindow;
  hooks.modelessWindows = [](MrvI& scene) { return WindowState(scene).floatingWindows; };
  hooks.saveDialogView = [](HWND window) {
    ViewStateEdit edit;
    VuCache::SaveViewState(edit, window);
  };
  hooks.closeDialogView = [](HWND window) { VuCache::CloseView(window); };
  RegisterCommands({
      {kScriptBarCommands,
       [](MrvI& scene, int index) {
         if (Listed(index)) OpenScriptToolbar(Scripts().toolbars[size_t(index)].path, scene, MainWindowOf(scene));
       },
       [](MrvI&, int index) { return Listed(index); },
       {},
       {},
       kScriptBarCommandCount},
      {IDM_SCRIPT_MANAGER, [](MrvI& scene) { OpenScriptBarManager(scene, MainWindowOf(scene)); }},
  });
  WindowHooks().findScriptBarCommand = [](MrvI&, const std::string& title) -> std::optional<int> {
    const int index = FindScriptByTitle(Scripts().toolbars, title);
    if (!Listed(index) || index >= kScriptBarCommandCount) return std::nullopt;
    return kScriptBarCommands + index;
  };
}
const Feature kScriptBarsFeature(RegisterScriptBars);

}  // namespace
