/*
 * Keeps each menu as a shared record behind a numeric handle and carries out the menu calls on it.
 * CreateMenu enters the record in one table, where the maker's reference keeps it until
 * DestroyMenu, or until a parent item adopts it as a submenu. Most calls find their item through
 * Locate, change it there, and let Changed bring a window's bar in line. Popup menus run in the
 * backend, and the id chosen goes to the window as WM_COMMAND through SendMenuCommand.
 */
#include <algorithm>

#include "core/platform/input.h"
#include "core/platform/windows/menu_record.h"

using namespace platform;

namespace {

// The weak entries in live only serve to find a record. What keeps it alive is a maker's hold, a
// window's hold or the submenu pointer of an item; when the last one goes, ~Menu removes the entry
// from live.
struct MenuTable {
  std::map<HMENU, std::weak_ptr<Menu>> live;
  std::map<HMENU, std::shared_ptr<Menu>> heldByMakers;
  std::map<HWND, std::shared_ptr<Menu>> heldByWindows;
  std::map<int, const MenuTemplate*> templates;
  UINT_PTR lastHandle = 0x20000008;
};

MenuTable& Menus() {
  // Never deleted, so that menus and templates destroyed while the program exits can still reach
  // the table.
  static auto* table = new MenuTable;
  return *table;
}

LRESULT (*commandHook)(HWND, UINT, WPARAM, LPARAM) = nullptr;

std::string WithoutMnemonics(std::string_view text) {
  std::string plain;
  // The character after each '&' is kept, so "&&" gives one '&'; an '&' at the end ends the text.
  for (size_t i = 0; i < text.size(); ++i) {
    // "&File" becomes "File", and "Save && Exit" becomes "Save & Exit".
    if (text[i] == '&' && ++i == text.size()) break;
    plain += text[i];
  }
  return plain;
}

// Holds the menu alive while its item is in use. The index goes stale once items are inserted or
// removed before it, and the arrow may be used only after the bool test.
struct Place {
  std::shared_ptr<Menu> menu;
  size_t index = 0;

  Menu::Item* operator->() const { return &menu->items[index]; }
  explicit operator bool() const { return menu != nullptr; }
};

// A position looks in this menu alone. An id is searched among the menu's own items first and then
// through the submenus in order, so an outer item wins over a nested one with the same id.
Place Locate(HMENU handle, int item, bool byPosition) {
  const auto menu = FindMenu(handle);
  if (!menu) return {};
  // A negative position becomes a huge size_t and fails the same test as one past the end.
  if (byPosition) return size_t(item) < menu->items.size() ? Place{menu, size_t(item)} : Place{};
  const auto found = std::ranges::find(menu->items, item, &Menu::Item::id);
  if (found != menu->items.end()) return {menu, size_t(found - menu->items.begin())};
  for (const Menu::Item& entry : menu->items) {
    if (Place place = entry.submenu ? Locate(entry.submenu->handle, item, false) : Place{}) return place;
  }
  return {};
}

bool Changed(const Menu& menu) {
  if (const WindowPtr window = Find(menu.barOf)) backend::ApplyMenuBar(*window);
  return true;
}

// Takes the maker's hold away and gives the reference to the caller. The record must be looked up
// before the erase, which could otherwise destroy it.
std::shared_ptr<Menu> Adopt(HMENU submenu) {
  auto menu = FindMenu(submenu);
  Menus().heldByMakers.erase(submenu);
  return menu;
}

// Only the fields named in the mask are touched. MIIM_SUBMENU adopts the given menu, which from
// then on lives through this item.
void Assign(Menu::Item& item, const MENUITEMINFO& info) {
  if (info.fMask & MIIM_ID) item.id = int(info.wID);
  if (info.fMask & MIIM_STATE) item.enabled = !(info.fState & MFS_GRAYED), item.checked = info.fState & MFS_CHECKED;
  if (info.fMask & MIIM_SUBMENU) item.submenu = Adopt(info.hSubMenu);
  if (info.fMask & MIIM_TYPE) item.separator = info.fType & MFT_SEPARATOR;
  if ((info.fMask & MIIM_TYPE) && info.dwTypeData) item.text = info.dwTypeData;
}

// An entry with id 0 becomes a separator. A submenu is built completely first and then adopted by
// its parent, so dropping the outermost menu frees the whole tree.
HMENU Build(const std::vector<MenuEntry>& entries) {
  const HMENU menu = CreateMenu();
  for (const MenuEntry& entry : entries) {
    if (entry.isSubmenu) {
      AppendSubMenu(menu, Build(entry.entries), entry.text);
    } else {
      AppendMenu(menu, entry.id ? MF_STRING : MF_SEPARATOR, entry.id, entry.text);
    }
  }
  return menu;
}

}  // namespace

Menu::~Menu() { Menus().live.erase(handle); }

std::shared_ptr<Menu> platform::FindMenu(HMENU handle) {
  const auto found = Menus().live.find(handle);
  return found == Menus().live.end() ? nullptr : found->second.lock();
}

std::string platform::MenuKeyText(int key) {
  // The low byte is the key's code and the modifiers are flags above it. A key without a name
  // gives an empty text, even with modifiers set.
  const char* name = KeyNameOf(key & 0xFF);
  if (!name) return "";
  return std::string(key & kMenuKeyControl ? "Ctrl+" : "") + (key & kMenuKeyAlt ? "Alt+" : "") +
         (key & kMenuKeyShift ? "Shift+" : "") + name;
}

void SetMenuCommandHook(LRESULT (*hook)(HWND, UINT, WPARAM, LPARAM)) { commandHook = hook; }

// A hook that is set replaces the normal delivery, so it must pass on what it does not handle
// itself.
void SendMenuCommand(HWND window, int id) {
  commandHook ? commandHook(window, WM_COMMAND, id, 0) : SendMessage(window, WM_COMMAND, id);
}

MenuTemplate::MenuTemplate(int id, std::initializer_list<MenuEntry> entries) : id(id), entries(entries) {
  if (id) Menus().templates[id] = this;
}

MenuTemplate::~MenuTemplate() {
  // Compares addresses rather than ids, so a later template that took over the same id stays
  // registered.
  std::erase_if(Menus().templates, [this](const auto& entry) { return entry.second == this; });
}

HMENU CreateMenu() {
  const auto menu = std::make_shared<Menu>();
  menu->handle = reinterpret_cast<HMENU>(Menus().lastHandle += 16);
  // The maker's hold is what keeps the new record alive after this function returns; live alone
  // would not.
  Menus().live[menu->handle] = Menus().heldByMakers[menu->handle] = menu;
  return menu->handle;
}

HMENU CreatePopupMenu() { return CreateMenu(); }
HMENU LoadMenu(const MenuTemplate& layout) { return Build(layout.entries); }

HMENU LoadMenu(HINSTANCE, int templateId) {
  const auto found = Menus().templates.find(templateId);
  return found == Menus().templates.end() ? nullptr : LoadMenu(*found->second);
}

// Only drops the maker's hold, by letting the adopted reference go. A menu that a window or a
// parent item still holds lives on.
bool DestroyMenu(HMENU menu) {
  Adopt(menu);
  return true;
}

bool IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

HMENU GetMenu(HWND handle) {
  const WindowPtr window = Find(handle);
  return window ? window->menu : nullptr;
}

bool SetMenu(HWND handle, HMENU bar) {
  const WindowPtr window = Find(handle);
  if (!window || !window->topLevel) return false;
  const auto menu = FindMenu(bar);
  const bool hadBar = window->menu != nullptr;
  window->menu = menu ? bar : nullptr;
  Menus().heldByWindows.erase(handle);
  if (menu) (Menus().heldByWindows[handle] = menu)->barOf = handle;
  if (window->destroying) return true;
  backend::ApplyMenuBar(*window);
  // Swapping one bar for another leaves the client area alone. Only gaining or losing a bar needs
  // the frame laid out again and, in a visible window, a WM_SIZE.
  if (hadBar == bool(menu)) return true;
  SetFrame(*window, window->frame);
  if (window->style & WS_VISIBLE)
    SendMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(window->client.Width(), window->client.Height()));
  return true;
}

int GetMenuItemCount(HMENU handle) {
  const auto menu = FindMenu(handle);
  return menu ? int(menu->items.size()) : 0;
}

HMENU GetSubMenu(HMENU menu, int position) {
  const Place place = Locate(menu, position, true);
  return place && place->submenu ? place->submenu->handle : nullptr;
}

int GetMenuItemID(HMENU menu, int position) {
  const Place place = Locate(menu, position, true);
  return place ? place->id : -1;
}

// Answers the menu that directly contains the item, which may be a submenu of the one given.
HMENU FindMenuWithItem(HMENU menu, int id) {
  const Place place = Locate(menu, id, false);
  return place ? place.menu->handle : nullptr;
}

bool AppendMenu(HMENU handle, UINT flags, UINT_PTR idOrSubmenu, TextArg text) {
  const auto menu = FindMenu(handle);
  if (!menu) return false;
  const bool popup = flags & MF_POPUP;
  menu->items.push_back({.text = WithoutMnemonics(text),
                         .id = popup ? 0 : int(idOrSubmenu),
                         .separator = bool(flags & MF_SEPARATOR),
                         .checked = bool(flags & MF_CHECKED),
                         .enabled = !(flags & (MF_GRAYED | MF_DISABLED)),
                         .submenu = popup ? Adopt(reinterpret_cast<HMENU>(idOrSubmenu)) : nullptr});
  return Changed(*menu);
}

bool AppendSubMenu(HMENU menu, HMENU submenu, TextArg text) {
  return AppendMenu(menu, MF_POPUP, UINT_PTR(submenu), text);
}

bool InsertMenuItem(HMENU handle, UINT item, bool byPosition, const MENUITEMINFO* info) {
  Place place = Locate(handle, int(item), byPosition);
  // A position past the end appends: 9 in a menu of three items becomes index 3. An unknown id is
  // refused instead.
  if (!place && byPosition) place = {FindMenu(handle), size_t(GetMenuItemCount(handle))};
  if (!place || !info) return false;
  Assign(*place.menu->items.emplace(place.menu->items.begin() + place.index), *info);
  return Changed(*place.menu);
}

bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFO* info) {
  const Place place = Locate(menu, int(item), byPosition);
  if (!place || !info || (info->fMask & (MIIM_CHECKMARKS | MIIM_DATA))) return false;
  if (info->fMask & MIIM_ID) info->wID = place->id;
  if (info->fMask & MIIM_STATE) info->fState = (place->enabled ? 0 : MFS_GRAYED) | (place->checked ? MFS_CHECKED : 0);
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = place->submenu ? place->submenu->handle : nullptr;
  if (info->fMask & MIIM_TYPE) {
    info->fType = place->separator ? MFT_SEPARATOR : MFT_STRING;
    if (place->separator) info->dwTypeData = nullptr;
    // Without a buffer cch receives the length of the text; with one, the caller must have set cch
    // to its room beforehand.
    if (!info->dwTypeData) info->cch = UINT(place->text.size());
    CopyText(place->text, info->dwTypeData, info->cch);
  }
  return true;
}

bool SetMenuItemInfo(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO* info) {
  const Place place = Locate(menu, int(item), byPosition);
  if (!place || !info || (info->fMask & (MIIM_CHECKMARKS | MIIM_DATA))) return false;
  Assign(*place.operator->(), *info);
  if ((info->fMask & MIIM_TYPE) && info->dwTypeData) place->text = WithoutMnemonics(place->text);
  return Changed(*place.menu);
}

// Nonzero flags mean a position, zero an id. A missing item counts as deleted. Erasing an item
// also drops its hold on a submenu.
bool DeleteMenu(HMENU menu, UINT item, UINT flags) {
  const Place place = Locate(menu, int(item), flags != 0);
  if (!place) return true;
  place.menu->items.erase(place.menu->items.begin() + place.index);
  return Changed(*place.menu);
}

bool SetMenuItemChecked(HMENU menu, int item, bool checked, bool byPosition) {
  const Place place = Locate(menu, item, byPosition);
  if (place) place->checked = checked;
  return bool(place);
}

bool SetMenuItemEnabled(HMENU menu, int item, bool enabled, bool byPosition) {
  const Place place = Locate(menu, item, byPosition);
  if (place) place->enabled = enabled;
  return place && Changed(*place.menu);
}

bool SetMenuItemText(HMENU menu, int item, TextArg text, bool byPosition) {
  const Place place = Locate(menu, item, byPosition);
  if (place) place->text = WithoutMnemonics(text);
  return place && Changed(*place.menu);
}

std::string GetMenuItemText(HMENU menu, int item, bool byPosition) {
  const Place place = Locate(menu, item, byPosition);
  return place ? place->text : "";
}

void SetMenuItemKey(HMENU menu, int position, int key) {
  if (const Place place = Locate(menu, position, true)) place->key = key;
}

namespace {

int RunTrackedMenu(HMENU menu, UINT flags, POINT at, HWND window, const PopupFit* fit) {
  // Keeps the record alive while the popup runs and the command is handled, even if a handler
  // destroys the menu.
  const auto held = FindMenu(menu);
  if (!held || !IsWindow(window)) return 0;
  ReleaseCapture();
  const int chosen = backend::RunPopupMenu(menu, at, window, fit);
  if (chosen && !(flags & TPM_NONOTIFY)) SendMenuCommand(window, chosen);
  // Without TPM_RETURNCMD the answer is 1 even when nothing was chosen. With it the id is
  // returned, and the command has been sent as well unless TPM_NONOTIFY is set.
  return flags & TPM_RETURNCMD ? chosen : 1;
}

}  // namespace

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND window, const RECT*) {
  return RunTrackedMenu(menu, flags, {x, y}, window, nullptr);
}

int TrackPopupMenuFitted(HMENU menu, UINT flags, const PopupFit& fit, HWND window) {
  return RunTrackedMenu(menu, flags, {fit.under.left, fit.under.top}, window, &fit);
}
