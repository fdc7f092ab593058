/*
 * Connects commands to floating windows and keeps the main window's list of them. A tool
 * registered by command has one remembered handle, which its command destroys or creates anew,
 * while views are recognised by class name in the list and may be open several times. New windows
 * pass through RaiseFloatingWindow before they are shown, which puts them at the end of the list
 * and drops dead handles. Class searches start at the front, so they meet the window raised
 * longest ago first.
 */
#include "ui/window/floating_windows.h"

#include <algorithm>
#include <map>

#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "widgets/widget.h"

class MrvI;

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
                       // A tool that was closed by other means leaves a dead handle here, and the
                       // command then opens a new window.
                       if (IsWindow(tool.window)) {
                         // The handle is cleared before the window goes, so FloatingWindowOf
                         // already returns null while it is being destroyed.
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

void RegisterFloatingView(int command, std::string_view className, std::function<HWND(MrvI&)> create) {
  // The command outlives this call, so it keeps its own copy of the name instead of the view.
  const std::string name(className);
  RegisterFloatingLauncher(
      command, className, [name, create = std::move(create)](MrvI& scene) { LaunchFloatingView(scene, name, create); });
}

void RegisterFloatingLauncher(int command, std::string_view className, std::function<void(MrvI&)> launch) {
  const std::string name(className);
  RegisterCommands({{command, std::move(launch), {}, [name](MrvI& scene) { return HasWindowOfClass(scene, name); }}});
}

HWND LaunchFloatingView(MrvI& scene, std::string_view className, const std::function<HWND(MrvI&)>& create) {
  // A null result can thus mean that an open view was closed, not only that `create` failed.
  if (PrefBool(Pref::only1Misc) && CloseWindowOfClass(scene, className)) return nullptr;
  const HWND window = create(scene);
  if (!window) return nullptr;
  RaiseFloatingWindow(scene, window);
  ShowWindow(window, SW_SHOW);
  return window;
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

namespace {

// A window that carries a widget goes by the widget's class name; any other by its window class, read as through a
// 64-character buffer.
std::string FloatingClassName(HWND window) {
  if (const Widget* widget = Widget::Find(window)) return widget->GetClassName();
  return GetClassNameStr(window).substr(0, 63);
}

HWND FirstWindowOfClass(MrvI& scene, std::string_view className) {
  for (const HWND window : WindowState(scene).floatingWindows)
    if (IsWindow(window) && FloatingClassName(window) == className) return window;
  return nullptr;
}

}  // namespace

bool HasWindowOfClass(MrvI& scene, std::string_view className) { return FirstWindowOfClass(scene, className); }

bool CloseWindowOfClass(MrvI& scene, std::string_view className) {
  const HWND window = FirstWindowOfClass(scene, className);
  // The search is over before WM_CLOSE is sent, as handling it may change the list. The result
  // says that a window was found, not that it closed.
  if (window) SendMessage(window, WM_CLOSE, 0, 0);
  return window;
}
