/*
 * Runs the bar of room tabs and decides whether a click changes the layout along with the room.
 * Mouse handlers set `keepLayout`, and NotifyCurrentChanged turns it into one of two signals,
 * which OpenTopTab connects to the room manager. RebuildRoomTabs copies the stored rooms into the
 * bar and marks the current one; it has to run after the rooms change, since the bar holds only
 * copies. It also updates the titles of floating panels.
 */
#include "ui/window/room_tabs.h"

#include <algorithm>

#include "core/language/language.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/painter.h"

namespace {

// The value of the roomIcons preference for icons with text; 0 is text alone and 1 icons alone, as
// RebuildRoomTabs reads them.
constexpr int kRoomIconsBoth = 2;

const TipRecord kRoomTabHint(
    "roomtabhint", "Clicking the lower part of the tab changes the room but also retains the current layout.");
const TipRecord kRoomSwapHint("roomswaphint", "You can reorder tabs by dragging them to the left or right.");

/// The icons of the factory rooms, by their icon number.
const char* RoomIconName(int icon) {
  // A room's stored icon_id indexes this table, so an entry moved or inserted would change the
  // icons of existing rooms. Number 3 is "lens"; a number outside the table gives null and a tab
  // without an icon.
  static const char* const kNames[] = {"tracker", "graph",    "axes", "lens",     "solve",  "cube",
                                       "light",   "features", "roto", "summary",  "layers", "phases",
                                       "planar",  "layers",   "bone", "hierarchy"};
  return icon >= 0 && icon < int(std::size(kNames)) ? kNames[icon] : nullptr;
}

TopTabber* TabberOf(HWND window) { return Widget::Find<TopTabber>(window); }

}  // namespace

TopTabber::TopTabber(HWND parent, const RECT& rect) : TabberBase(Widget::FromWindow(parent), "TopTabber") {
  tabContent = Content::IconsAndText;
  iconPlacement = IconPlacement::Above;
  centred = false;
  reorderable = true;
  // A narrow window squeezes the rooms rather than hiding the last ones behind the icons beside the bar.
  shareWidth = true;
  // The base takes a size and then a position, so the rectangle's corners are converted here.
  SetGeometry({rect.right - rect.left, rect.bottom - rect.top}, {rect.left, rect.top});
}

// The bar is taller only when the icon stands above the text. OpenTopTab reads this once, as it
// creates the bar.
int TopTabber::BarHeight() { return PrefInt(Pref::roomIcons) == kRoomIconsBoth ? 42 : 21; }

// Tells whether the point lies on the icon's part of a tab. A tab without an icon has no such
// part, nor does a bar that shows only text or only icons.
bool TopTabber::IconZoneAt(int x, int y) {
  if (tabContent != Content::IconsAndText || x < 0) return false;
  const int tab = TabAt(x);
  if (tab < 0 || !tabs[size_t(tab)].icon) return false;
  if (iconPlacement == IconPlacement::Above) {
    RECT frame{};
    GetWindowRect(window, &frame);
    // The upper two thirds belong to the icon: in a bar 42 pixels high, y from 0 to 27.
    return y < 2 * (frame.bottom - frame.top) / 3;
  }
  // With the icon beside the text, the zone is a strip at the tab's left edge: for a Unit() of 20,
  // its first 26 pixels.
  return x - TabRect(tab).left < Unit() / 2 + 16;
}

// The order of the tests matters. The middle button keeps the layout whatever the preferences say;
// with noLayoutOnIcon at 0 nothing else does, not even Shift. After that Shift or noLayoutOnRoom
// keeps it anywhere on the tab, and only then does the place of the pointer count.
bool TopTabber::DecideKeepLayout(const MouseEvent& event) {
  if (event.Middle()) return true;
  if (PrefInt(Pref::noLayoutOnIcon) == 0) return false;
  if (event.Shift()) return true;
  if (PrefInt(Pref::noLayoutOnRoom) != 0) return true;
  const bool zone = IconZoneAt(event.pos.x, event.pos.y);
  // The zone's meaning depends on where the icon is: above the text, the part below the icon keeps
  // the layout; beside the text, the icon itself does.
  return tabContent == Content::IconsAndText && iconPlacement == IconPlacement::Above ? !zone : zone;
}

void TopTabber::MouseMoveEvent(MouseEvent& event) {
  // Both values are saved first because the calls below may change them.
  const int before = hovered;
  const bool keptBefore = keepLayout;
  TabberBase::MouseMoveEvent(event);
  keepLayout = DecideKeepLayout(event);
  // Covers a pointer that stays on one tab but crosses between its zones, or a modifier that
  // changed: the line that DrawTab adds must appear or go.
  if (hovered >= 0 && hovered == before && hovered != current && keepLayout != keptBefore) Repaint(TabRect(hovered));
}

void TopTabber::MouseLeaveEvent() {
  // Cleared before the base handles the leave, so that anything it draws no longer shows the line.
  keepLayout = false;
  TabberBase::MouseLeaveEvent();
}

void TopTabber::TabActivated(MouseEvent& event) {
  // Decided again at the click, since the button or Shift may differ from the last mouse move.
  keepLayout = DecideKeepLayout(event);
  NotifyCurrentChanged();
}

// The signal carries `hovered`, not `current`, so whoever calls this must have set `hovered` to
// the chosen tab.
void TopTabber::NotifyCurrentChanged() {
  if (keepLayout) {
    Emit(&ChangeRoom, hovered);
  } else {
    Emit(&ChangeRoomAndLayout, hovered);
  }
}

void TopTabber::DrawTab(Painter& painter, int tab, const MvRect& rect) {
  TabberBase::DrawTab(painter, tab, rect);
  // The line previews a click that would keep the layout, so it is drawn only under the hovered
  // tab, and not when that is already the current room.
  if (!hovering || tab != hovered || !keepLayout || tab == current) return;
  // The line covers the middle half of the tab: for one 100 pixels wide, from 25 to 75.
  const int quarter = rect.Width() / 4;
  painter.Line({rect.left + quarter, rect.bottom - 1}, {rect.right - quarter, rect.bottom - 1}, UiColor::TabCtlSelText);
}

LRESULT TopTabber::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TCM_SETCURSEL) {
    // `hovered` is set as well because NotifyCurrentChanged sends it. A choice made by message has
    // no pointer position to judge by, so it changes the layout too.
    hovered = current = int(wParam);
    keepLayout = false;
    Repaint();
    NotifyCurrentChanged();
    return 0;
  }
  return TabberBase::WindowProc(message, wParam, lParam);
}

MenuItems TopTabber::GetActions(IPoint point) {
  // -1 stands for a point on no tab; the entries that need a tab are then disabled.
  const int tab = point.x < 0 ? -1 : TabAt(point.x);
  const auto entry = [this, tab](std::string text, int command, bool enabled) {
    // The tab is captured by value, so the command acts on the tab that was clicked even if the
    // pointer has moved since. Without a runTabCommand the entry does nothing.
    return MenuItem(
        std::move(text),
        [this, command, tab] {
          if (runTabCommand) runTabCommand(command, tab);
        },
        command, enabled);
  };
  const bool onTab = tab >= 0;
  return {entry("Add room"_tr, IDM_TOPTAB_ADD, true),
          entry("Edit room"_tr, IDM_TOPTAB_EDIT, onTab),
          entry("Switch to panel only"_tr, IDM_TOPTAB_PANEL, onTab),
          entry("Move left"_tr, IDM_TOPTAB_MOVELEFT, onTab),
          entry("Move right"_tr, IDM_TOPTAB_MOVERIGHT, onTab),
          entry("Delete room"_tr, IDM_TOPTAB_DELETE, onTab),
          {},
          entry("Save all as preferences"_tr, IDM_TOPTAB_SAVE2PREFS, true),
          entry("Reset all to preferences"_tr, IDM_TOPTAB_RESET2PREFS, true),
          entry("Reset all to factory"_tr, IDM_TOPTAB_RESET2FACT, true)};
}

void TopTabber::ContextMenuEvent(ShowMenuEvent& event) {
  ContextMenu().SetItems(GetActions(event.pos));
  ContextMenu().Show(event.screenPos);
  event.accepted = true;
}

HWND OpenTopTab(MrvI& scene, HWND parent, const RECT& rect) {
  RECT bar = rect;
  // Only the top and the sides of `rect` are used; the height comes from the icon preference.
  bar.bottom = bar.top + TopTabber::BarHeight();
  auto* tabber = new TopTabber(parent, bar);
  // The callbacks below keep this pointer, so the scene must outlive the bar.
  MrvI* const target = &scene;
  // Keeping the layout enters the room with its panel alone.
  const auto enter = [target](int room, bool keepLayout) { RoomManager(target).ChangeRoom(room, keepLayout); };
  Connect(tabber, &TopTabber::ChangeRoom, [enter](int room) { enter(room, true); });
  Connect(tabber, &TopTabber::ChangeRoomAndLayout, [enter](int room) { enter(room, false); });
  // The signal gives the target first and SwapTabs takes the source first, hence the crossed
  // arguments. The tabs are then rebuilt from the rooms as stored.
  Connect(tabber, &TabberBase::Swapped, [target](int to, int from) {
    RoomManager(target).SwapTabs(from, to);
    RebuildRoomTabs(*target);
  });
  tabber->runTabCommand = [target](int command, int tab) { RoomManager(target).DoTabCommand(command, tab); };
  tabber->SetVisible(true);
  return tabber->window;
}

// The right edge of the last tab, or 0 when the window holds no tab bar or the bar has no tabs
// yet.
int RoomTabsWidth(HWND topTab) {
  TopTabber* tabber = TabberOf(topTab);
  if (!tabber || tabber->tabs.empty()) return 0;
  return tabber->TabRect(int(tabber->tabs.size()) - 1).right;
}

void RebuildRoomTabs(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  MainWindowState& state = WindowState(scene);
  TopTabber* tabber = TabberOf(state.topTabWindow);
  // Without a tab bar this part is skipped, but the panel titles below are still updated.
  if (tabber) {
    const int mode = PrefInt(Pref::roomIcons);
    tabber->tabContent = mode == 0   ? TabberBase::Content::Text
                         : mode == 1 ? TabberBase::Content::Icons
                                     : TabberBase::Content::IconsAndText;
    const int iconSize = state.largeTabs ? 32 : 16;
    RoomManager rooms(&scene);
    std::vector<TabItem> items;
    for (int index = 0, count = rooms.Count(); index < count; ++index) {
      const RoomSpec room = rooms.GetRoom(index);
      TabItem item;
      item.text = RoomManager::TranslateName(room.RoomName);
      item.tooltip = RoomTips::Tooltip(room);
      // The hint about the tab's lower part applies only where icons stand above text; the one
      // about dragging goes on every tab.
      if (mode == kRoomIconsBoth) item.tooltip += "\r\n\r\n" + GetTipText(kRoomTabHint).translated;
      item.tooltip += "\r\n" + GetTipText(kRoomSwapHint).translated;
      item.detail = room.tooltip;
      if (const char* icon = RoomIconName(room.icon_id))
        item.icon = IconBitmap(icon, iconSize, ThemeColor(UiColor::ButtonEnabledText));
      items.push_back(std::move(item));
    }
    if (uiState.float_panel == FLOAT_MANY) {
      for (int kind = 0; kind < PANEL_COUNT; ++kind) {
        int first = -1;
        for (int index = 0; index < int(items.size()) && first < 0; ++index) {
          const RoomSpec room = rooms.GetRoom(index);
          if (room.panel_id == kind) first = index;
        }
        if (first > 0) items[size_t(first)].marked = state.panelWindows[size_t(kind)] || kind == uiState.primaryPanel;
      }
    }
    // The remembered room may have been deleted: with five rooms left, index 5 becomes -1.
    if (uiState.currentRoom >= int(items.size())) uiState.currentRoom = -1;
    int current = uiState.currentRoom;
    // With no remembered room, the one that shows the primary panel is highlighted instead. This
    // changes only the local value; uiState.currentRoom stays -1.
    if (current < 0) current = rooms.FindRoomByPanel(uiState.primaryPanel);
    if (current >= 0 && current < int(items.size())) items[size_t(current)].marked = true;
    tabber->tabs = std::move(items);
    tabber->current = current;
    // Tab rectangles measured from the former texts and icons no longer hold, so the layout must
    // be worked out again.
    tabber->layoutValid = false;
    tabber->Invalidate();
  }
  // A floating panel's title carries "***" while it is the current one.
  for (int kind = 0; kind < PANEL_COUNT; ++kind) {
    const HWND panel = state.panelWindows[size_t(kind)];
    const HWND host = panel ? GetParent(panel) : nullptr;
    // A host with WS_CHILD sits inside another window and isn't floating, so its title is left
    // alone.
    if (!host || (GetWindowLong(host, GWL_STYLE) & WS_CHILD)) continue;
    std::string title = GetWindowText(host);
    if (title.size() > 255) title.resize(255);
    const size_t star = title.find('*');
    if (kind == uiState.primaryPanel) {
      // A title that already has a star gets no more, so repeated calls don't pile them up.
      if (star == std::string::npos && title.size() <= 199 && uiState.float_panel == FLOAT_MANY)
        SetWindowText(host, title + "***");
    } else if (star != std::string::npos) {
      // Cuts from the first star on: "Graph***" becomes "Graph" again.
      SetWindowText(host, title.substr(0, star));
    }
  }
}

// The name must equal the one that the constructor passes to TabberBase.
void RegisterTopTabberClass() { RegisterWidgetClass("TopTabber", Widget::HandleMessage<Widget>); }
