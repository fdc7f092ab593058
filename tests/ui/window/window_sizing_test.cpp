// The main window sized by the desktop: the shot's shape kept on the screen, and every room tab in reach.

#include <gtest/gtest.h>

#include "../camera/cam_view_fixture.h"
#include "core/platform/application.h"
#include "core/platform/sizing_edges.h"
#include "core/platform/window.h"
#include "ui/window/pane_area.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"

namespace {

using WindowSizingTest = CamViewFixture;

// Dragged by its bottom-right corner over one camera view, the window takes the shot's shape while that fits on the
// screen, and past the screen keeps the size asked, so that the time bar and the status line stay in sight.
TEST_F(WindowSizingTest, TheShotsShapeIsKeptOnlyWhileTheWindowStaysOnTheScreen) {
  OpenView();
  ASSERT_EQ(PaneArea::Of(scene())->Panes().size(), 1u);
  const HWND main = MainWindowOf(scene());
  RECT work{};
  GetWorkAreaAtPoint({0, 0}, &work);
  ASSERT_GT(work.Height(), 400);
  const RECT small{work.left, work.top, work.left + 800, work.top + 300};
  RECT asked = small;
  EXPECT_EQ(SendMessage(main, WM_SIZING, WMSZ_BOTTOMRIGHT, &asked), 1);
  EXPECT_EQ(asked.right, small.right);
  EXPECT_NE(asked.bottom, small.bottom);
  EXPECT_LE(asked.bottom, work.bottom);
  // Twice the screen's width would want a height far below the screen.
  const RECT wide{work.left, work.top, work.left + 2 * work.Width(), work.top + work.Height() * 9 / 10};
  asked = wide;
  EXPECT_EQ(SendMessage(main, WM_SIZING, WMSZ_BOTTOMRIGHT, &asked), 0);
  EXPECT_EQ(asked, wide);
}

// In a window too narrow for the room tabs at their full width they share the bar, each within it, and the last one
// takes a click.
TEST_F(WindowSizingTest, InANarrowWindowEveryRoomTabStaysInReach) {
  OpenView();
  const HWND main = MainWindowOf(scene());
  MoveWindow(main, 0, 0, 1000, 700);
  drive::Settle();
  auto* tabs = Widget::Find<TopTabber>(WindowState(scene()).topTabWindow);
  ASSERT_TRUE(tabs);
  const int width = GetClientRect(WindowState(scene()).topTabWindow).right;
  ASSERT_GT(width, 0);
  const int last = int(tabs->tabs.size()) - 1;
  ASSERT_GT(last, 0);
  for (int tab = 0; tab <= last; ++tab) {
    const MvRect rect = tabs->TabRect(tab);
    EXPECT_GT(rect.right, rect.left) << tab;
    EXPECT_LE(rect.right, width) << tabs->tabs[size_t(tab)].text;
  }
  const MvRect rect = tabs->TabRect(last);
  drive::Click(WindowState(scene()).topTabWindow, {int(rect.CenterX()), int(rect.bottom - 4)});
  drive::Settle();
  EXPECT_EQ(RoomManager(&scene()).GetCurrentRoomName(), RoomManager(&scene()).GetRoom(last).RoomName);
}

}  // namespace
