#pragma once

#include <functional>

#include "core/platform/menu.h"
#include "widgets/widget.h"

/// A platform pop-up menu built from MenuItems.
class PopupMenu {
 public:
  explicit PopupMenu(Widget* owner, const MenuItems& items = {}) : PopupMenu(owner ? owner->window : nullptr, items) {}
  PopupMenu(HWND owner, const MenuItems& items);
  PopupMenu(const PopupMenu&) = delete;
  ~PopupMenu();

  void SetItems(const MenuItems& items);
  /// Waits for the choice and runs it. By default the menu opens at the pointer.
  void Show(IPoint screenPos = Widget::kKeep);
  /// Waits for the choice and runs it, the menu placed by the fit.
  void ShowFitted(const PopupFit& fit);
  /// Null until there have been items.
  HMENU Handle() const { return menu_; }
  bool IsShowing() const { return *showing_; }

 private:
  void Run(const std::function<int(HMENU, UINT, HWND)>& track);

  HWND owner_;
  HMENU menu_ = nullptr;
  MenuItems items_;
  std::shared_ptr<bool> showing_ = std::make_shared<bool>();  // Show may outlive the menu
};

/// Appends the entries and their submenus to a platform menu or menu bar.
void AppendMenuItems(HMENU menu, const MenuItems& items);

void ShowPopupMenu(Widget* owner, const MenuItems& items, IPoint screenPos = Widget::kKeep);
