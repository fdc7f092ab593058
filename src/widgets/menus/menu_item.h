#pragma once

#include <functional>
#include <string>
#include <vector>

struct MenuItem;
using MenuItems = std::vector<MenuItem>;

/// An entry of a context menu:
///   MenuItems{{"Rename", rename}, {}, MenuItem("Locked", toggle).Checked(locked), {"More", MenuItems{...}}}
struct MenuItem {
  enum ShortcutFlags { kShift = 0x100, kControl = 0x200, kCommand = 0x400 };

  /// A separator.
  MenuItem() = default;
  /// An id of 0 takes a new one. Without an action the entry is greyed.
  MenuItem(std::string text, std::function<void()> action, int id = 0, bool enabled = true);
  /// Greyed when the submenu is empty.
  MenuItem(std::string text, MenuItems submenu);

  MenuItem Checked(bool on = true) && { return checked = on, std::move(*this); }
  MenuItem Enabled(bool on) && { return enabled = on, std::move(*this); }
  MenuItem Shortcut(int key) && { return shortcut = key, std::move(*this); }

  static int AllocId();

  std::string text;
  MenuItems submenu;
  int id = 0;
  std::string secondText;
  std::function<void()> action;
  bool enabled = true;
  bool checked = false;
  int shortcut = 0;  ///< a VK_ code and ShortcutFlags
};

/// Searches submenus too; null when no entry has the id.
const MenuItem* FindMenuAction(const MenuItems& items, int id);

/// Appends `section`, after a separator unless `items` is empty.
void AppendMenuSection(MenuItems& items, const MenuItems& section);
