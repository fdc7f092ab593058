// What the widget toolkit asks of the application: the keys of commands for tooltips, the folders behind path
// tokens, the interface icon files, whether a background job is changing the scene, the views' mouse filter, and where
// dialogs were last.

#include <algorithm>
#include <optional>
#include <string>

#include "core/platform/common_dialogs.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "engine/formats/image_file.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/project/path_tokens.h"
#include "ui/gl/gl_error_log.h"
#include "ui/window/features.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/mouse_filter.h"
#include "ui/window/view_state.h"
#include "widgets/toolkit_host.h"

LRESULT SendMenuCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) SetLastCommandId(LOWORD(wParam));
  return SendMessage(window, message, wParam, lParam);
}

void InstallToolkitHooks() {
  ToolkitHost& host = TheToolkitHost();
  host.shortcutText = [](int id, int context) { return GetShortcutText(id, context); };
  host.panelContext = [](HWND dialog) -> std::optional<int> {
    MrvI* scene = AppScene();
    if (!scene || !dialog) return std::nullopt;
    const auto& panels = WindowState(*scene).panelWindows;
    for (int kind = 0; kind < int(panels.size()); ++kind)
      if (panels[size_t(kind)] == dialog) return kind;
    return std::nullopt;
  };
  host.primaryPanelWindow = []() -> HWND {
    MrvI* scene = AppScene();
    return scene ? WindowState(*scene).panelWindow : nullptr;
  };
  host.resolveFolder = [](const std::string& folder) {
    MrvI* scene = AppScene();
    return scene ? ExpandPathTokens(*scene, folder) : folder;
  };
  host.sceneBusy = [] {
    MrvI* scene = AppScene();
    return scene && WindowState(*scene).sceneBusy.load();
  };
  host.filterMouse = FilterViewMouse;
  host.glError = [](unsigned code, const std::string& where) { LogGLError(code, where); };
  // An item chosen from any menu, the views' popups among them, becomes the most recent command.
  SetMenuCommandHook(SendMenuCommand);
  host.findIcon = [](const std::string& name) -> std::shared_ptr<const ImgBuffer> { return LoadInterfaceIcon(name); };
  // The dialogs of the layers below keep their places in the view-state cache, as floating windows of their own kind.
  host.openPlacement = [](HWND window, int placementId) -> std::optional<MvRect> {
    ViewStateEdit edit;
    if (!VuCache::OpenView(edit, placementId, 0, true, window)) return std::nullopt;
    return edit.GetRect("placement");
  };
  host.closePlacement = [](HWND window) { VuCache::CloseViewWithValues(window); };
  // Choosers start beside the work: the project, else its active shot.
  SetChooserWorkFolder([]() -> std::string {
    const MrvI* scene = AppScene();
    if (!scene) return {};
    std::string file = Focus(*scene).ProjectPath() ? std::string(Focus(*scene).ProjectPath()) : std::string();
    if (file.empty() && Db(*scene).Count(SHOT) > 0)
      file = Shots(*scene).GetShotName(std::max(0, Focus(*scene).ActiveShot()));
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
  });
}
