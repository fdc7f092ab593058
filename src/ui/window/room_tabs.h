// The room bar across the top of the main window: one tab for each room.
#pragma once

#include "core/platform/types.h"
#include "widgets/controls/tabber.h"

class MrvI;

/// Window class "TopTabber". A click changes the room, with or without its layout; dragging a tab reorders the rooms.
class TopTabber : public TabberBase {
 public:
  /// Change to room n and keep the viewport layout.
  static void ChangeRoom(int /*room*/) {}
  /// Change to room n and its layout.
  static void ChangeRoomAndLayout(int /*room*/) {}

  TopTabber(HWND parent, const RECT& rect);

  /// 42 pixels with icons and text, else 21, at any display scale.
  static int BarHeight();
  /// Whether a click at the point would land on a tab's icon.
  bool IconZoneAt(int x, int y);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseLeaveEvent() override;
  void ContextMenuEvent(ShowMenuEvent& event) override;
  MenuItems GetActions(IPoint point) override;
  void TabActivated(MouseEvent& event) override;
  void DrawTab(Painter& painter, int tab, const MvRect& rect) override;
  void NotifyCurrentChanged() override;

  /// Set by the main window to run a command of the room menu on a tab (-1 for none).
  std::function<void(int command, int tab)> runTabCommand;
  bool keepLayout = false;

 private:
  bool DecideKeepLayout(const MouseEvent& event);
};

HWND OpenTopTab(MrvI& scene, HWND parent, const RECT& rect);
/// The width that the tabs take, for the layout.
int RoomTabsWidth(HWND topTab);

/// Registers the class "TopTabber", whose windows are the tab bars made in code; again changes nothing.
void RegisterTopTabberClass();
