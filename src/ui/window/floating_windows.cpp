#include "ui/window/floating_windows.h"

#include <algorithm>
#include <map>

#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"

namespace {

struct Tool {
  std::function<HWND(MrvI&)> create;
  HWND window = nullptr;
};

std::map<int, Tool>& Tools() {
  static std::map<int, Tool> tools;
  return tools;
}

}  // namespace

void RegisterFloatingWindow(int command, std::function<HWND(MrvI&)> create) {
  Tools()[command] = {std::move(create)};
  RegisterCommands({{command,
                     [command](MrvI& scene) {
                       Tool& tool = Tools()[command];
                       if (IsWindow(tool.window)) {
                         DestroyWindowSafely(std::exchange(tool.window, nullptr));
                         return;
                       }
                       tool.window = tool.create(scene);
                       if (!tool.window) return;
                       RaiseFloatingWindow(scene, tool.window);
                       ShowWindow(tool.window, SW_SHOW);
                     },
                     {},
                     [command](MrvI& scene) { return FloatingWindowOf(scene, command) != nullptr; }}});
}

HWND FloatingWindowOf(MrvI&, int command) {
  const auto found = Tools().find(command);
  return found != Tools().end() && IsWindow(found->second.window) && IsWindowVisible(found->second.window)
             ? found->second.window
             : nullptr;
}

void RaiseFloatingWindow(MrvI& scene, HWND window) {
  auto& list = WindowState(scene).floatingWindows;
  std::erase_if(list, [window](HWND listed) { return listed == window || !IsWindow(listed); });
  list.push_back(window);
}

void RemoveFloatingWindow(MrvI& scene, HWND window) {
  auto& list = WindowState(scene).floatingWindows;
  std::erase_if(list, [window](HWND listed) { return listed == window || !IsWindow(listed); });
}

bool HasWindowOfClass(MrvI& scene, std::string_view className) {
  return std::ranges::any_of(WindowState(scene).floatingWindows,
                             [className](HWND window) { return GetClassNameStr(window) == className; });
}
