// Menu bars and pop-up menus. Choosing an item sends WM_COMMAND with its id to the menu's window,
// which also gets WM_INITMENU and WM_INITMENUPOPUP before each menu opens. Menus are tables:
//
//   const MenuTemplate kMenuBar{IDR_MAINMENU, {
//       {"File", {{"Open...", IDM_OPEN}, {}, {"Exit", IDM_EXIT}}},
//   }};
#pragma once

#include <vector>

#include "core/platform/types.h"

/// A command, a submenu, or (empty) a separator.
struct MenuEntry {
  MenuEntry() = default;
  MenuEntry(const char* label, int command) : text(label), id(command) {}
  MenuEntry(const char* label, std::initializer_list<MenuEntry> submenu)
      : text(label), isSubmenu(true), entries(submenu) {}

  std::string text;
  int id = 0;
  bool isSubmenu = false;
  std::vector<MenuEntry> entries;
};

/// A template with an id other than 0 can be loaded by it while it lives.
class MenuTemplate {
 public:
  MenuTemplate(int id, std::initializer_list<MenuEntry> entries);
  MenuTemplate(const MenuTemplate&) = delete;
  ~MenuTemplate();

  int id;
  std::vector<MenuEntry> entries;
};

inline constexpr UINT MF_STRING = 0, MF_ENABLED = 0, MF_UNCHECKED = 0, MF_BYCOMMAND = 0, MF_GRAYED = 1, MF_DISABLED = 2,
                      MF_CHECKED = 8, MF_POPUP = 0x10, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800;
inline constexpr UINT MIIM_STATE = 1, MIIM_ID = 2, MIIM_SUBMENU = 4, MIIM_CHECKMARKS = 8, MIIM_TYPE = 0x10,
                      MIIM_DATA = 0x20;
inline constexpr UINT MFT_STRING = 0, MFT_SEPARATOR = 0x800, MFS_ENABLED = 0, MFS_GRAYED = 3, MFS_DISABLED = 3,
                      MFS_CHECKED = 8;
inline constexpr UINT TPM_LEFTALIGN = 0, TPM_RIGHTBUTTON = 2, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;

struct MENUITEMINFO {
  UINT cbSize = sizeof(MENUITEMINFO);
  UINT fMask = 0, fType = 0, fState = 0, wID = 0;
  HMENU hSubMenu = nullptr;
  char* dwTypeData = nullptr;
  UINT cch = 0;
};

// A menu lives while its maker, a window or a parent menu holds it. A submenu passes to its parent.
// Stale handles are harmless.
HMENU CreateMenu();
HMENU CreatePopupMenu();
HMENU LoadMenu(HINSTANCE, int templateId);
HMENU LoadMenu(const MenuTemplate& layout);
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
HMENU GetMenu(HWND window);
/// Shows the menu as the bar of a top-level window.
bool SetMenu(HWND window, HMENU menu);

int GetMenuItemCount(HMENU menu);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemID(HMENU menu, int position);  ///< -1 when there is no such item.
/// The menu at or below `menu` that holds the command.
HMENU FindMenuWithItem(HMENU menu, int id);

/// Every '&' is dropped from the text and the character after it kept. With MF_POPUP the third argument is the
/// submenu.
bool AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu = 0, TextArg text = {});
bool AppendSubMenu(HMENU menu, HMENU submenu, TextArg text);
bool InsertMenuItem(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO* info);
bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFO* info);
bool SetMenuItemInfo(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO* info);
/// Any flags (MF_BYPOSITION) take `item` as a position, else as a command id. True also when there is no such item.
bool DeleteMenu(HMENU menu, UINT item, UINT flags);

// By command id, anywhere below the menu, unless `byPosition`. False when there is no such item.
bool SetMenuItemChecked(HMENU menu, int item, bool checked, bool byPosition = false);
bool SetMenuItemEnabled(HMENU menu, int item, bool enabled, bool byPosition = false);
bool SetMenuItemText(HMENU menu, int item, TextArg text, bool byPosition = false);
std::string GetMenuItemText(HMENU menu, int item, bool byPosition = false);

inline constexpr int kMenuKeyShift = 0x100, kMenuKeyControl = 0x200, kMenuKeyAlt = 0x400;
/// Shows a virtual key with modifier bits beside an item; 0 clears it. The key itself is handled by
/// the shortcut hook (input.h), not by the menu.
void SetMenuItemKey(HMENU menu, int position, int key);

/// Shows the menu at a screen point until it closes. With TPM_RETURNCMD answers the chosen id, or 0.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window, const RECT* = nullptr);
/// Where a pop-up menu goes under a rectangle (screen coordinates): centred on it and at least `minWidth` wide, its
/// top `topOffset` below the rectangle's top, while its bottom stays at least `bottomMargin` above the bottom of the
/// work area that holds the rectangle; a menu taller than that room is moved up instead, whole.
struct PopupFit {
  RECT under{};
  int minWidth = 0, topOffset = 0, bottomMargin = 0;
};
/// TrackPopupMenu placed by the fit rather than at a point.
int TrackPopupMenuFitted(HMENU menu, UINT flags, const PopupFit& fit, HWND window);

/// Replaces SendMessage for the WM_COMMAND of a chosen item.
void SetMenuCommandHook(LRESULT (*hook)(HWND, UINT message, WPARAM, LPARAM));
/// Delivers a chosen item's WM_COMMAND to the window as a menu does, through the hook when one is set.
void SendMenuCommand(HWND window, int id);
