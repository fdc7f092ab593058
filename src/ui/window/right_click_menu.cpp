/*
 * Keeps a registry of the views' popups, builds one menu from it and hands that menu's present
 * titles to the menus the views build. Registering only changes the registry; making the menu
 * copies the registry, in the fixed order, into a snapshot that matches the menu position by
 * position. A title lookup searches the snapshot's English texts for a path of positions, then
 * follows the same path through the real menu. A popup registered after the menu was made
 * therefore takes part only when it is made again.
 */
#include "ui/window/right_click_menu.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/menu.h"

namespace {

struct Popup {
  std::string name;
  MenuTexts items;
};

// The list is constructed on the first call, so a registration that runs during another file's
// static initialisation finds it ready.
std::vector<Popup>& Popups() {
  static std::vector<Popup> popups;
  return popups;
}

// The popups in the menu's order; a name no view fills is an empty popup at its place, and a name not listed goes
// after them.
constexpr std::string_view kPopupOrder[] = {
    "Perspect",         "CamView",     "Viewport",     "Checkline",    "Gredit Hier Graff", "Gredit Canvas",
    "Gredit Hier Trax", "Gredit Yard", "Gredit Dummy", "Pane Types",   "Persp Dummy",       "VovedIzove",
    "TopTabber",        "PhaserHit",   "PhaserMiss",   "SolverView",   "Lumessa",           "UndoRedoList",
    "GeoHAdvanced",     "Time Bar",    "Cam Dummy",    "Axis Control", "Kurve Corrector",
};

std::vector<Popup> InMenuOrder(const std::vector<Popup>& registered) {
  std::vector<Popup> ordered;
  for (const std::string_view name : kPopupOrder) {
    const auto found =
        std::find_if(registered.begin(), registered.end(), [name](const Popup& popup) { return popup.name == name; });
    ordered.push_back(found != registered.end() ? *found : Popup{std::string(name), {}});
  }
  for (const Popup& popup : registered)
    if (std::find(std::begin(kPopupOrder), std::end(kPopupOrder), popup.name) == std::end(kPopupOrder))
      ordered.push_back(popup);
  return ordered;
}

// The menu made last, and the popups as they were when it was made.
HMENU made = nullptr;
// Entry p describes the submenu at position p of `made`; ShownTitle depends on the two staying in
// step.
std::vector<Popup> madeFrom;

void AppendTexts(HMENU menu, const MenuTexts& items) {
  for (const MenuText& item : items) {
    if (item.isSubmenu) {
      const HMENU submenu = CreatePopupMenu();
      AppendTexts(submenu, item.items);
      AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), item.title);
    } else if (item.title.empty()) {
      // A separator takes a position in the menu just as it takes one in `items`, so an index into
      // the texts is also a menu position.
      AppendMenu(menu, MF_SEPARATOR);
    } else {
      AppendMenu(menu, MF_STRING, UINT_PTR(item.id), item.title);
    }
  }
}

/// The positions that lead to the command `id`, or for 0 to the submenu titled `english`, in the English texts.
bool FindPath(const MenuTexts& items, int id, std::string_view english, std::vector<int>& path) {
  // Searches depth first. A command that is second in the submenu at position 3 gives {3, 1}; when
  // nothing matches, `path` is left as it came.
  for (int i = 0; i < int(items.size()); ++i) {
    const MenuText& item = items[size_t(i)];
    path.push_back(i);
    const bool found = id != 0 ? !item.isSubmenu && item.id == id : item.isSubmenu && item.PlainTitle() == english;
    if (found || (item.isSubmenu && FindPath(item.items, id, english, path))) return true;
    path.pop_back();
  }
  return false;
}

/// The title the popup's item has now in the menu made.
std::optional<std::string> ShownTitle(std::string_view popup, int id, std::string_view english) {
  if (!made) return std::nullopt;
  const std::vector<Popup>& popups = madeFrom;
  for (int p = 0; p < int(popups.size()); ++p) {
    if (popups[size_t(p)].name != popup) continue;
    std::vector<int> path;
    if (!FindPath(popups[size_t(p)].items, id, english, path)) return std::nullopt;
    HMENU menu = GetSubMenu(made, p);
    // All steps but the last open a submenu: {3, 1} opens the one at 3 and leaves 1 as the item to
    // read.
    for (size_t step = 0; menu && step + 1 < path.size(); ++step) menu = GetSubMenu(menu, path[step]);
    if (!menu) return std::nullopt;
    return GetMenuItemText(menu, path.back(), true);
  }
  return std::nullopt;
}

}  // namespace

void RegisterRightClickPopup(std::string_view name, MenuTexts items) {
  for (Popup& popup : Popups()) {
    if (popup.name == name) {
      // Replacing in place keeps the popup's rank, which sets the order of those not in
      // kPopupOrder.
      popup.items = std::move(items);
      return;
    }
  }
  Popups().push_back({std::string(name), std::move(items)});
}

HMENU MakeRightClickMenu() {
  // Destroying a menu destroys its submenus too, so handles taken from the earlier menu are dead
  // after this.
  if (made) DestroyMenu(made);
  made = CreatePopupMenu();
  madeFrom = InMenuOrder(Popups());
  for (const Popup& popup : madeFrom) {
    const HMENU submenu = CreatePopupMenu();
    AppendTexts(submenu, popup.items);
    AppendMenu(made, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), popup.name);
  }
  return made;
}

HMENU RightClickMenu() { return made; }

void TitleFromRightClickMenu(HMENU menu, std::string_view popup) {
  for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
    const HMENU submenu = GetSubMenu(menu, i);
    if (submenu) TitleFromRightClickMenu(submenu, popup);
    const int id = submenu ? 0 : GetMenuItemID(menu, i);
    if (!submenu && id <= 0) continue;  // a separator
    // A submenu is matched by the title it bears now, so `menu` must still be in English; commands
    // match by id whatever their title.
    const std::string english = GetMenuItemText(menu, i, true);
    const std::optional<std::string> title = ShownTitle(popup, id, english);
    if (title && !title->empty() && *title != english) SetMenuItemText(menu, i, *title, true);
  }
}
