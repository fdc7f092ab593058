// The camera view's messages: the one drag of all views, the close guard and the kept right-click menu.

#include "cam_view_window_fixture.h"
#include "core/platform/menu.h"
#include "ui/window/pane_kinds.h"

namespace {

LPARAM PointParam(int x, int y) { return MAKELPARAM(x, y); }

// A drag is one for all camera views: while it is under way no view starts another, and a right press ends it
// without starting the zoom.
TEST_F(CamViewTest, OneDragIsUnderWayForAllViewsAndARightPressEndsIt) {
  CamView& view = OpenShotInView(false);
  int& state = UiState(scene()).dragState;
  ASSERT_EQ(state, 0);
  const double panX = view.panX;

  SendMessage(view.hwnd, WM_MBUTTONDOWN, MK_MBUTTON, PointParam(100, 100));
  EXPECT_EQ(state, 1);
  SendMessage(view.hwnd, WM_MOUSEMOVE, MK_MBUTTON, PointParam(130, 100));
  EXPECT_EQ(view.panX, panX + 30);
  SendMessage(view.hwnd, WM_RBUTTONDOWN, MK_MBUTTON | MK_RBUTTON, PointParam(130, 100));
  EXPECT_EQ(state, 0);
  EXPECT_EQ(view.panX, panX);
  EXPECT_FALSE(view.tools.Holding());
  SendMessage(view.hwnd, WM_RBUTTONUP, 0, PointParam(130, 100));
  SendMessage(view.hwnd, WM_MBUTTONUP, 0, PointParam(130, 100));

  // Another view's tracker drag: this view neither pans nor zooms.
  state = 3;
  SendMessage(view.hwnd, WM_MBUTTONDOWN, MK_MBUTTON, PointParam(100, 100));
  SendMessage(view.hwnd, WM_MOUSEMOVE, MK_MBUTTON, PointParam(150, 100));
  EXPECT_EQ(view.panX, panX);
  EXPECT_FALSE(view.tools.Holding());
  EXPECT_EQ(state, 3);
  SendMessage(view.hwnd, WM_MBUTTONUP, 0, PointParam(150, 100));
  state = 0;

  // The right-button zoom is a drag of its own kind.
  SendMessage(view.hwnd, WM_RBUTTONDOWN, MK_RBUTTON, PointParam(100, 100));
  EXPECT_EQ(state, -1);
  SendMessage(view.hwnd, WM_MOUSEMOVE, MK_RBUTTON, PointParam(100, 40));
  EXPECT_NEAR(view.zoom, std::pow(2.0, 60 / 240.0), 1e-9);
  SendMessage(view.hwnd, WM_RBUTTONUP, 0, PointParam(100, 40));
  EXPECT_EQ(state, 0);
}

// While an operation guards its window a close is remembered, not carried out; without the guard the window goes.
TEST_F(CamViewTest, ACloseWaitsWhileTheCloseGuardHoldsTheWindow) {
  OpenShotInView(false);
  OpenFloatingCamView(scene());
  CamView* floating = nullptr;
  for (CamView* view : FindCamViews(scene()))
    if (view->floating) floating = view;
  ASSERT_NE(floating, nullptr);
  const HWND window = floating->hwnd;
  UiState(scene()).closeGuard = 1;
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(UiState(scene()).closeGuard, 2);
  UiState(scene()).closeGuard = 0;
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
}

// The right-click menu is kept: bringing it up to date gives the menu that asking for it gives afterwards, with the
// view's items checked as the view stands.
TEST_F(CamViewTest, TheRightClickMenuIsKeptAndBroughtUpToDateOnRequest) {
  CamView& view = OpenShotInView(false);
  const auto menu = HMENU(SendMessage(view.hwnd, WM_PREPAREVIEWMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(HMENU(SendMessage(view.hwnd, WM_GETVIEWMENU, 0, 0)), menu);
  EXPECT_GT(GetMenuItemCount(menu), 0);
}

}  // namespace

namespace {

/// The cursor that the view sets with the pointer at a window point.
HCURSOR CursorShownAt(const CamView& view, const MvPoint& at) {
  POINT screen{int(std::lround(at.x)), int(std::lround(at.y))};
  ClientToScreen(view.hwnd, &screen);
  SetCursorPos(screen.x, screen.y);
  SetCursor(nullptr);
  SendMessage(view.hwnd, WM_SETCURSOR, WPARAM(view.hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return SetCursor(nullptr);
}

// The cursor tells what a press would take: a tracker's body, its box edges, and the arrow over empty image; while
// another view drags, the cursor is the window's own.
TEST_F(CamViewMouseTest, TheCursorShowsWhatLiesUnderThePointer) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const MvPoint centre = view.ToWindow(MvPoint{0.05, 0.1});
  const MvPoint edge = view.ToWindow(MvPoint{0.05, 0.1} + scene().GetTkPatternSize(tracker, scene().CurrentFrame()));
  EXPECT_EQ(CursorShownAt(view, centre), LoadAppCursor(kCursorSplitCross));
  EXPECT_EQ(CursorShownAt(view, edge - MvPoint{0.5, 0.5}), LoadAppCursor(IDC_SIZENWSE));
  EXPECT_EQ(CursorShownAt(view, view.ToWindow(MvPoint{-0.8, -0.8})), LoadAppCursor(IDC_ARROW));
  UiState(scene()).dragState = 3;
  EXPECT_NE(CursorShownAt(view, centre), LoadAppCursor(kCursorSplitCross));
  UiState(scene()).dragState = 0;
}

}  // namespace
