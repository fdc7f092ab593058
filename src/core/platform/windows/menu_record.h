// The record behind a menu handle. For the window layer's own use.
#pragma once

#include <memory>

#include "core/platform/menu.h"
#include "core/platform/windows/window_record.h"

namespace platform {

struct Menu {
  struct Item {
    std::string text;
    int id = 0;
    int key = 0;
    bool separator = false, checked = false, enabled = true;
    std::shared_ptr<Menu> submenu;
  };

  ~Menu();

  HMENU handle = nullptr;
  std::vector<Item> items;
  HWND barOf = nullptr;
};

std::shared_ptr<Menu> FindMenu(HMENU handle);
/// Such as "Ctrl+Shift+S".
std::string MenuKeyText(int key);

namespace backend {
/// Brings the bar of the window in line with its menu.
void ApplyMenuBar(MacWindow& window);
/// Answers the chosen id, or 0. With a fit the menu is placed and sized by it instead of at the point.
int RunPopupMenu(HMENU menu, POINT at, HWND window, const PopupFit* fit = nullptr);
}  // namespace backend

}  // namespace platform
