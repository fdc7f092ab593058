#include "widgets/main_window_base.h"

#include "core/language/language.h"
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

LRESULT MainWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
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
