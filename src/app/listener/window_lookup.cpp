#include "app/listener/window_lookup.h"

#include <mutex>
#include <vector>

#include "core/base/strings.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "widgets/view_class.h"
#include "widgets/widget.h"

namespace {

template <class Matches>
HWND FindDescendant(HWND parent, const Matches& matches) {
  if (!parent || !IsWindow(parent)) return nullptr;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (matches(child)) return child;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (HWND found = FindDescendant(child, matches)) return found;
  return nullptr;
}

struct MenuIdBlock {
  std::string name;
  int first, count;
};
constexpr char kFree[] = "free";

std::mutex g_poolMutex;
std::vector<MenuIdBlock>& Pool() {
  static std::vector<MenuIdBlock> pool{{kFree, 48000, 2000}};
  return pool;
}

void MergeFreeBlocks(std::vector<MenuIdBlock>& pool) {
  for (size_t i = 0; i + 1 < pool.size();) {
    if (pool[i].name == kFree && pool[i + 1].name == kFree) {
      pool[i].count += pool[i + 1].count;
      pool.erase(pool.begin() + i + 1);
    } else {
      ++i;
    }
  }
}

}  // namespace

std::string PlainLabel(std::string_view text) {
  std::string label;
  for (const char c : text) {
    if (c == '\t') break;
    if (c != '&') label += c;
  }
  return label;
}

std::string ControlClassName(HWND window) {
  // Only asks: binding a widget here would take the window over.
  if (const Widget* widget = Widget::Find(window)) return widget->GetClassName();
  if (std::string reported = ReportedClassName(window); !reported.empty()) return reported;
  return GetClassNameStr(window);
}

HWND FindOwnedPopup(HWND first, HWND owner) {
  for (HWND window = first; window; window = GetWindow(window, GW_HWNDNEXT)) {
    const DWORD style = DWORD(GetWindowLong(window, GWL_STYLE));
    if (!(style & WS_POPUP) || !(style & WS_VISIBLE) || (style & (WS_CHILD | WS_DISABLED))) continue;
    for (HWND up = window; up; up = GetParent(up))
      if (up == owner) return window;
  }
  return nullptr;
}

HWND FindDescendantByText(HWND parent, std::string_view text, MatchBy mode) {
  return FindDescendant(parent, [&](HWND child) {
    const std::string name = mode == MatchBy::ClassName ? ControlClassName(child) : PlainLabel(GetWindowText(child));
    return EqualsNoCase(name, text);
  });
}

HWND FindDescendantById(HWND parent, int id) {
  return FindDescendant(parent, [&](HWND child) { return GetDlgCtrlID(child) == id; });
}

int FindMenuIdByText(HMENU menu, std::string_view text) {
  if (!menu || !IsMenu(menu)) return 0;
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    MENUITEMINFO info{};
    char buffer[1024] = {};
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
    info.dwTypeData = buffer;
    info.cch = sizeof buffer;
    if (!GetMenuItemInfo(menu, UINT(position), true, &info)) continue;
    if (EqualsNoCase(PlainLabel(buffer), text)) return int(info.wID);
    if (info.hSubMenu)
      if (const int found = FindMenuIdByText(info.hSubMenu, text)) return found;
  }
  return 0;
}

int AllocateMenuIds(std::string_view name, int count) {
  if (count <= 0) return 0;
  std::lock_guard lock(g_poolMutex);
  std::vector<MenuIdBlock>& pool = Pool();
  if (!name.empty()) {
    for (MenuIdBlock& block : pool) {
      if (block.name != name) continue;
      if (block.count >= count) return block.first;
      block.name = kFree;
      MergeFreeBlocks(pool);
      break;
    }
  }
  int best = -1;
  for (size_t i = 0; i < pool.size(); ++i)
    if (pool[i].name == kFree && pool[i].count >= count && (best < 0 || pool[i].count < pool[best].count))
      best = int(i);
  if (best < 0) return 0;
  MenuIdBlock& block = pool[best];
  if (block.count == count) {
    block.name = name;
    return block.first;
  }
  const int first = block.first;
  block.first += count;
  block.count -= count;
  pool.insert(pool.begin() + best, {std::string(name), first, count});
  return first;
}
