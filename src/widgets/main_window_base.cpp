#include "widgets/main_window_base.h"

#include "core/language/language.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "widgets/menus/popup_menu.h"

MainWindow::MainWindow(const char* windowClass) : Widget(static_cast<Widget*>(nullptr), windowClass) {}

MainWindow::~MainWindow() { DestroyMenu(menuBar_); }

void MainWindow::AddMenu(const std::string& title) {
  if (!menuBar_) menuBar_ = CreateMenu();
  Rebuild(menus_.emplace_back(BarMenu{title, CreatePopupMenu()}));
  AppendSubMenu(menuBar_, menus_.back().handle, Translate(title));
}

void MainWindow::Rebuild(BarMenu& menu) {
  menu.items = BuildMenus(menu.title);
  while (GetMenuItemCount(menu.handle) > 0) DeleteMenu(menu.handle, 0, MF_BYPOSITION);
  AppendMenuItems(menu.handle, menu.items);
}

void MainWindow::SetVisible(bool visible) {
  if (menuBar_ && !GetMenu(window)) SetMenu(window, menuBar_);
  Widget::SetVisible(visible);
}

void MainWindow::RunCommand(int id) {
  for (const BarMenu& menu : menus_) {
    const MenuItem* item = FindMenuAction(menu.items, id);
    if (!item) continue;
    // A copy, since the action may rebuild the menus.
    if (const auto action = item->action) action();
    return;
  }
}

namespace {

/// The entry with that shortcut; with `enabledOnly` false, also one that is disabled or inside a disabled submenu.
const MenuItem* FindShortcut(const MenuItems& items, int key, bool enabledOnly) {
  for (const MenuItem& item : items) {
    if (!item.submenu.empty()) {
      if (enabledOnly && !item.enabled) continue;
      if (const MenuItem* found = FindShortcut(item.submenu, key, enabledOnly)) return found;
    } else if (item.shortcut == key && item.action && (item.enabled || !enabledOnly)) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

bool MainWindow::RunShortcut(int key) {
  for (BarMenu& menu : menus_) {
    // The menus are built when they open; a key looks through the entries as they were last built, and only the menu
    // holding the key is built again, so that the entry runs in the state it would be shown in now.
    if (!FindShortcut(menu.items, key, false)) continue;
    Rebuild(menu);
    if (const MenuItem* item = FindShortcut(menu.items, key, true)) {
      // A copy, since the action may rebuild the menus.
      const auto action = item->action;
      action();
      return true;
    }
  }
  return false;
}

LRESULT MainWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The menus' shortcuts are key equivalents: the keys of this window and of its children that they leave come here.
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    const int key = int(wParam & 0xFF) | (IsKeyDown(VK_SHIFT) ? MenuItem::kShift : 0) |
                    (IsKeyDown(VK_CONTROL) ? MenuItem::kControl : 0) | (IsKeyDown(VK_MENU) ? MenuItem::kCommand : 0);
    if ((wParam & 0xFF) && RunShortcut(key)) return 0;
    return Widget::WindowProc(message, wParam, lParam);
  }
  if (message == WM_COMMAND) {
    RunCommand(LOWORD(wParam));
  } else if (message == WM_INITMENUPOPUP) {
    for (BarMenu& menu : menus_) {
      if (menu.handle == reinterpret_cast<HMENU>(wParam)) Rebuild(menu);
    }
  } else {
    return Widget::WindowProc(message, wParam, lParam);
  }
  return 1;
}
