// The main window: its creation, its message procedure and its end.

#include "ui/window/main_window.h"

#include <algorithm>
#include <exception>

#include "core/base/version.h"

#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/gdi.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/user_interface.h"
#include "ui/window/commands.h"
#include "ui/window/menus/menu_bar.h"
#include "widgets/paint/painter.h"

namespace {

MrvI* g_appScene = nullptr;

constexpr char kMainWindowClass[] = "Moravelle";
constexpr int kMinimumWidth = 800, kMinimumHeight = 600;

MrvI* SceneOf(HWND window) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

void OnCreate(HWND window, MrvI& scene) {
  scene.mainWindow = window;
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&scene));
  scene.UserInterface().SetOwnerWindow(window);
  SetWindowMinSize(window, kMinimumWidth, kMinimumHeight);
  DragAcceptFiles(window, true);
}

void OnCommand(HWND window, MrvI& scene, WPARAM wParam) {
  const int id = int(wParam & 0xFFFF), code = int((wParam >> 16) & 0xFFFF);
  try {
    if (id >= kFirstMenuCommand)
      DoMenuCommand(scene, id, code);
    else if (id > 0)
      Action(scene, id, 1);
  } catch (const std::exception& failure) {
    MessageBox(window, failure.what(), "Moravelle", MB_ICONSTOP);
  }
}

void OnClose(HWND window, MrvI& scene) {
  auto& state = WindowState(scene);
  if (state.playState != PlayState::Stopped) {
    state.playState = PlayState::StopRequested;
    return;
  }
  DestroyMainWindow(scene);
  (void)window;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    OnCreate(window, *static_cast<MrvI*>(create->lpCreateParams));
    return 0;
  }
  MrvI* scene = SceneOf(window);
  if (!scene) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND: OnCommand(window, *scene, wParam); return 0;
    case WM_INITMENU: UpdateMenus(*scene, HMENU(wParam)); return 0;
    case WM_ERASEBKGND: {
      const RECT client = GetClientRect(window);
      FillRect(HDC(wParam), &client, GetPrefBrush(UiColor::UIBackground));
      return 1;
    }
    case WM_CLOSE: OnClose(window, *scene); return 0;
    case WM_DESTROY:
      scene->mainWindow = nullptr;
      QuitMessageLoop();
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

void RegisterMainWindowClass() {
  WNDCLASS description;
  if (FindClass(nullptr, kMainWindowClass, &description)) return;
  description.style = CS_DBLCLKS;
  description.lpfnWndProc = MainWindowProc;
  description.lpszClassName = kMainWindowClass;
  RegisterClass(&description);
}

}  // namespace

MrvI* AppScene() { return g_appScene; }
void SetAppScene(MrvI* scene) { g_appScene = scene; }

HWND CreateMainWindow(MrvI& scene, const StartupWork& work) {
  RegisterMainWindowClass();
  const int width = std::max(kMinimumWidth, PrefInt(Pref::defwinw));
  const int height = std::max(kMinimumHeight, PrefInt(Pref::defwinh));
  const HWND window = CreateWindowEx(0, kMainWindowClass, "Moravelle", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 80, 80,
                                     width, height, nullptr, CreateMainMenu(), nullptr, &scene);
  if (!window) return nullptr;
  ShowWindow(window, PrefBool(Pref::startFS) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  (void)work;
  return window;
}

void DestroyMainWindow(MrvI& scene) {
  auto& state = WindowState(scene);
  for (const HWND floating : std::vector<HWND>(state.floatingWindows)) DestroyWindow(floating);
  state.floatingWindows.clear();
  if (const HWND window = scene.mainWindow) DestroyWindow(window);
  scene.mainWindow = nullptr;
}

std::string GetVersionText() { return std::string(kReleaseName) + " (" + kVersionText + ")"; }

void UpdateMainWindowTitle(MrvI& scene) {
  if (!scene.mainWindow) return;
  std::string title = "Moravelle";
  if (const char* path = scene.ProjectPath()) {
    const std::string full = path;
    const size_t slash = full.find_last_of('/');
    title = full.substr(slash == std::string::npos ? 0 : slash + 1) + " - " + title;
  } else {
    title = "Untitled - " + title;
  }
  SetWindowText(scene.mainWindow, title);
  const bool edited = scene.ChangeCount() != 0;
  auto& state = WindowState(scene);
  if (edited != state.documentEditedShown) {
    state.documentEditedShown = edited;
    SetWindowModified(scene.mainWindow, edited);
  }
}

void UpdateToolbar(MrvI& scene, bool) { UpdateMainWindowTitle(scene); }

void ConfigureUI(MrvI& scene, bool) {
  UpdateMainWindowTitle(scene);
  scene.RedrawAll();
}
