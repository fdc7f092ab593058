// Roto splines drawn by clicks in the camera view.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../camera/cam_view_fixture.h"
#include "core/platform/input.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "ui/roto/roto_tools.h"
#include "ui/window/panels.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"

namespace {

class RotoCreateToolTest : public CamViewFixture {
 protected:
  POINT At(const CamView& view, MvPoint uv) {
    const MvPoint p = view.ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  int Splines() { return scene().CountOrZero(SHOT, 0, SHOT_SPLINES); }
  /// The camera view of the roto room. Entering the room lays its views out afresh, so the view opened first is gone.
  CamView* OpenRotoView() {
    OpenView();
    if (!OpenPanel(PANEL_ROTO)) return nullptr;
    drive::Settle();
    const std::vector<CamView*> views = FindCamViews(scene());
    if (views.empty()) return nullptr;
    views.front()->UpdateMapping();
    return views.front();
  }
};

TEST_F(RotoCreateToolTest, ClicksMakeASplineAndTooFewLeaveNoTrace) {
  CamView* opened = OpenRotoView();
  ASSERT_TRUE(opened);
  CamView& view = *opened;
  const double aspect = scene().GetShotAspect(0);
  const int splines = Splines(), undo = scene().UndoCount();

  // The centre and one outline point are too few.
  RotoArmedCreate() = RotoCreateKind::Clicks;
  drive::Click(view.hwnd, At(view, {0.05, 0.1}));
  drive::Click(view.hwnd, At(view, {0.3, 0}));
  drive::MouseMove(view.hwnd, At(view, {0.3, 0.3}));
  drive::Click(view.hwnd, At(view, {0.3, 0.3}), drive::Button::Right);
  EXPECT_EQ(Splines(), splines);
  EXPECT_EQ(scene().UndoCount(), undo);
  EXPECT_EQ(RotoArmedCreate(), RotoCreateKind::None);

  // Unarmed, a click makes no spline: it is the camera view's own click on empty image, which clears a tracker
  // selection that holds nothing and so leaves no step.
  drive::Click(view.hwnd, At(view, {0.05, 0.1}));
  EXPECT_EQ(Splines(), splines);
  EXPECT_EQ(scene().UndoCount(), undo);

  RotoArmedCreate() = RotoCreateKind::Clicks;
  const MvPoint outline[] = {{-0.4, -0.4}, {0.4, -0.4}, {0.4, 0.4}, {-0.4, 0.4}};
  drive::Click(view.hwnd, At(view, {0.05, 0.1}));
  for (const MvPoint& p : outline) {
    drive::MouseMove(view.hwnd, At(view, p));
    drive::Click(view.hwnd, At(view, p));
  }
  drive::MouseMove(view.hwnd, At(view, {0.6, 0.6}));
  drive::Click(view.hwnd, At(view, {0.6, 0.6}), drive::Button::Right);
  ASSERT_EQ(Splines(), splines + 1);
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  const int spline = scene().GetShotSpline(0, splines);
  EXPECT_EQ(GetCurrentSpline(scene()), spline);
  // The point that followed the pointer is gone; the clicked ones are where they were clicked, keyed.
  ASSERT_EQ(SplineVertexCount(scene(), spline), kFirstOutlineVertex + 4);
  const int frame = view.Frame();
  const double pixel = 2.5 / 180;
  for (int i = 0; i < 4; ++i) {
    const MvPoint p = GetSplineVertex(scene(), spline, kFirstOutlineVertex + i, frame);
    EXPECT_NEAR(p.x, outline[i].x * aspect, pixel * aspect) << i;
    EXPECT_NEAR(p.y, outline[i].y, pixel) << i;
    EXPECT_TRUE(IsVertexKeyed(scene(), spline, kFirstOutlineVertex + i, frame));
  }
  EXPECT_NEAR(GetSplineVertex(scene(), spline, kSplineCentre, frame).x, 0.05 * aspect, pixel * aspect);
  EXPECT_TRUE(IsSplineEnabled(scene(), spline, frame));
}

// The first click captures the mouse; losing the capture ends the spline as a right click would.
TEST_F(RotoCreateToolTest, LosingTheCaptureEndsTheSplineAsARightClickWould) {
  CamView* opened = OpenRotoView();
  ASSERT_TRUE(opened);
  CamView& view = *opened;
  const int splines = Splines(), undo = scene().UndoCount();
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    RotoArmedCreate() = RotoCreateKind::Clicks;
    drive::Click(view.hwnd, At(view, {0.05, 0.1}));
    EXPECT_EQ(GetCapture(), view.hwnd);
    drive::Click(view.hwnd, At(view, {-0.4, -0.4}));
    drive::MouseMove(view.hwnd, At(view, {0.4, -0.4}));
    drive::Click(view.hwnd, At(view, {0.4, -0.4}));
    // Without a move after the last click there is no point following the pointer, and four points are too few.
    if (moved) drive::MouseMove(view.hwnd, At(view, {0.4, 0.4}));
    ReleaseCapture();
    drive::Settle();
    EXPECT_FALSE(scene().IsHolding());
    EXPECT_EQ(RotoArmedCreate(), RotoCreateKind::None);
  }
  ASSERT_EQ(Splines(), splines + 1);
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  EXPECT_EQ(SplineVertexCount(scene(), scene().GetShotSpline(0, splines)), kFirstOutlineVertex + 2);
}

// A press on another room's tab while the view holds the mouse ends the spline as a right click would, with no point
// at the tab, and enters that room.
TEST_F(RotoCreateToolTest, AClickOnARoomTabWhileMakingEndsTheSplineAndChangesTheRoom) {
  CamView* opened = OpenRotoView();
  ASSERT_TRUE(opened);
  CamView& view = *opened;
  const int splines = Splines(), undo = scene().UndoCount();
  const std::string roto = RoomManager(&scene()).GetCurrentRoomName();
  auto* tabs = Widget::Find<TopTabber>(state().topTabWindow);
  ASSERT_TRUE(tabs);
  int other = -1;
  {
    RoomManager rooms(&scene());
    for (int room = 0; room < rooms.Count() && other < 0; ++room)
      if (rooms.GetRoom(room).RoomName != roto && rooms.CanEnter(room)) other = room;
  }
  ASSERT_GE(other, 0);

  RotoArmedCreate() = RotoCreateKind::Clicks;
  drive::Click(view.hwnd, At(view, {0.05, 0.1}));
  for (const MvPoint& p : {MvPoint{-0.4, -0.4}, MvPoint{0.4, -0.4}, MvPoint{0.4, 0.4}}) {
    drive::MouseMove(view.hwnd, At(view, p));
    drive::Click(view.hwnd, At(view, p));
  }
  drive::MouseMove(view.hwnd, At(view, {-0.4, 0.4}));
  ASSERT_EQ(GetCapture(), view.hwnd);
  // The other room's layout replaces the view, which is gone after the click: only its window is kept to compare.
  const HWND viewWindow = view.hwnd;
  const MvRect tab = tabs->TabRect(other);
  drive::Click(state().topTabWindow, {int(tab.CenterX()), int(tab.CenterY())});
  drive::Settle();

  EXPECT_FALSE(scene().IsHolding());
  EXPECT_NE(GetCapture(), viewWindow);
  EXPECT_EQ(RotoArmedCreate(), RotoCreateKind::None);
  ASSERT_EQ(Splines(), splines + 1);
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  EXPECT_EQ(SplineVertexCount(scene(), scene().GetShotSpline(0, splines)), kFirstOutlineVertex + 3);
  EXPECT_EQ(RoomManager(&scene()).GetCurrentRoomName(), RoomManager(&scene()).GetRoom(other).RoomName);
}

TEST_F(RotoCreateToolTest, ADoubleClickWhileMakingTurnsTheLastPointAndTheFollowingOnesToTheOtherKind) {
  CamView* opened = OpenRotoView();
  ASSERT_TRUE(opened);
  CamView& view = *opened;
  const int splines = Splines();
  RotoNewPointCorner() = false;
  RotoArmedCreate() = RotoCreateKind::Clicks;
  drive::Click(view.hwnd, At(view, {0.05, 0.1}));
  const MvPoint outline[] = {{-0.4, -0.4}, {0.4, -0.4}, {0.4, 0.4}, {-0.4, 0.4}};
  for (int i = 0; i < 4; ++i) {
    drive::MouseMove(view.hwnd, At(view, outline[i]));
    if (i == 1)
      drive::DoubleClick(view.hwnd, At(view, outline[i]));
    else
      drive::Click(view.hwnd, At(view, outline[i]));
  }
  drive::MouseMove(view.hwnd, At(view, {0.6, 0.6}));
  drive::Click(view.hwnd, At(view, {0.6, 0.6}), drive::Button::Right);
  ASSERT_EQ(Splines(), splines + 1);
  const int spline = scene().GetShotSpline(0, splines);
  ASSERT_EQ(SplineVertexCount(scene(), spline), kFirstOutlineVertex + 4);
  EXPECT_FALSE(IsSplineCorner(scene(), spline, kFirstOutlineVertex));
  EXPECT_TRUE(IsSplineCorner(scene(), spline, kFirstOutlineVertex + 1));
  EXPECT_TRUE(IsSplineCorner(scene(), spline, kFirstOutlineVertex + 2));
  EXPECT_TRUE(IsSplineCorner(scene(), spline, kFirstOutlineVertex + 3));
  RotoNewPointCorner() = false;
}

}  // namespace
