#pragma once

#include "widgets/widget.h"

/// A top-level window with a menu bar whose menus are built afresh each time they open.
class MainWindow : public Widget {
 public:
  explicit MainWindow(const char* windowClass = nullptr);
  ~MainWindow() override;

  /// Call once for each menu, in bar order.
  void AddMenu(const std::string& title);
  /// The items of a menu as they are to be shown now.
  virtual MenuItems BuildMenus(const std::string& title) = 0;
  HMENU MenuBar() const { return menuBar_; }

  void SetVisible(bool visible) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct BarMenu {
    std::string title;
    HMENU handle;
    MenuItems items = {};
  };
  void Rebuild(BarMenu& menu);
  void RunCommand(int id);
  /// Runs the enabled entry whose shortcut is that key (a VK_ code and MenuItem::ShortcutFlags); only the menu whose
  /// last-built entries hold the key is built again first. False when no entry has it.
  bool RunShortcut(int key);

  std::vector<BarMenu> menus_;
  HMENU menuBar_ = nullptr;
};
