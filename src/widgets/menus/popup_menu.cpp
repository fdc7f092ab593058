/*
 * Turns MenuItems into a native menu, shows it and runs the chosen entry's action. An entry is
 * tied to its native counterpart by id alone: AppendMenuItems passes the id on, tracking returns
 * it, and FindMenuAction looks it up again.
 */
#include "widgets/menus/popup_menu.h"

#include "core/platform/menu.h"
#include "widgets/cursors.h"
#include "widgets/toolkit_host.h"

// `secondText` copies the member `text`, because `label` has been moved from by then; this relies
// on `text` being declared first.
MenuItem::MenuItem(std::string label, std::function<void()> run, int commandId, bool isEnabled)
    : text(std::move(label)),
      id(commandId ? commandId : AllocId()),
      secondText(text),
      action(std::move(run)),
      enabled(isEnabled) {}

MenuItem::MenuItem(std::string label, MenuItems entries)
    : text(std::move(label)), submenu(std::move(entries)), enabled(!submenu.empty()) {}

int MenuItem::AllocId() {
  constexpr int kLastId = 0xFFFF;  // WM_COMMAND carries 16 bits
  static int latest = 0;
  // Runs from 1 to 65535 and then starts again at 1, since 65535 % 65535 + 1 = 1. It never gives
  // 0, which stands for no id.
  return latest = latest % kLastId + 1;
}

const MenuItem* FindMenuAction(const MenuItems& items, int id) {
  // Separators and submenu entries have id 0, and tracking returns 0 when nothing is chosen;
  // without this test a cancelled menu would match one of them.
  if (id == 0) return nullptr;
  for (const MenuItem& item : items)
    if (const MenuItem* found = item.id == id ? &item : FindMenuAction(item.submenu, id)) return found;
  return nullptr;
}

void AppendMenuSection(MenuItems& items, const MenuItems& section) {
  if (!items.empty()) items.emplace_back();
  items.insert(items.end(), section.begin(), section.end());
}

void AppendMenuItems(HMENU menu, const MenuItems& items) {
  for (const MenuItem& item : items) {
    if (!item.submenu.empty()) {
      const HMENU submenu = CreatePopupMenu();
      AppendMenuItems(submenu, item.submenu);
      // The parent menu now owns the submenu, and deleting the entry or destroying the parent
      // destroys it too.
      AppendMenu(menu, MF_POPUP | (item.enabled ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(submenu), item.text);
    } else if (item.text.empty()) {
      AppendMenu(menu, MF_SEPARATOR);
    } else {
      AppendMenu(menu, (item.checked ? MF_CHECKED : 0) | (item.enabled && item.action ? 0 : MF_GRAYED), item.id,
                 item.text);
      SetMenuItemKey(menu, GetMenuItemCount(menu) - 1, item.shortcut);
    }
  }
}

PopupMenu::PopupMenu(HWND owner, const MenuItems& items) : owner_(owner) { SetItems(items); }

PopupMenu::~PopupMenu() {
  if (menu_) DestroyMenu(menu_);
}

void PopupMenu::SetItems(const MenuItems& items) {
  items_ = items;
  // No native menu is made for an empty first list, and Run then returns without showing anything.
  if (!menu_ && items.empty()) return;
  if (!menu_) menu_ = CreatePopupMenu();
  while (GetMenuItemCount(menu_) > 0) DeleteMenu(menu_, 0, MF_BYPOSITION);
  AppendMenuItems(menu_, items);
}

void PopupMenu::Show(IPoint screenPos) {
  if (screenPos == Widget::kKeep) screenPos = PointerScreenPos();
  Run([screenPos](HMENU menu, UINT flags, HWND owner) {
    return TrackPopupMenu(menu, flags, screenPos.x, screenPos.y, 0, owner);
  });
}

void PopupMenu::ShowFitted(const PopupFit& fit) {
  Run([&fit](HMENU menu, UINT flags, HWND owner) { return TrackPopupMenuFitted(menu, flags, fit, owner); });
}

void PopupMenu::Run(const std::function<int(HMENU, UINT, HWND)>& track) {
  if (!menu_ || !owner_) return;
  // The owner, and this menu with it, can go while the menu is up or in the action: from here on only copies are used.
  const auto showing = showing_;
  const MenuItems items = items_;
  const HWND owner = owner_;
  *showing = true;
  const int chosen = track(menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, owner);
  *showing = false;
  // `item` points into the local copy, so it stays valid, and its action alive, even if the action
  // replaces this menu's items.
  const MenuItem* item = FindMenuAction(items, chosen);
  if (!item || !item->action || !IsWindow(owner)) return;
  if (item->id) SetLastCommandId(item->id);
  ReportUIEvent(item->id, owner, UIEventType::Started);
  {
    const MenuCommandGuard guard(item->id, owner);
    item->action();
  }
  ReportUIEvent(item->id, owner, UIEventType::Done);
}

// The temporary lasts until Show returns, which is after the action has run.
void ShowPopupMenu(Widget* owner, const MenuItems& items, IPoint screenPos) { PopupMenu(owner, items).Show(screenPos); }
