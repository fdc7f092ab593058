// Edits made click by click hold their undo step open between the clicks. A room change, another tool, a menu command
// or undo ends such an edit first, as its own right click would, so that no sequence of clicks finds a step open.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../camera/cam_view_fixture.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "ui/planar/planar_panel.h"
#include "ui/roto/roto_tools.h"
#include "ui/window/panels.h"

namespace {

class HalfMadeEditTest : public CamViewFixture {
 protected:
  CamView& View() {
    CamView& view = *FindCamViews(scene()).front();
    view.UpdateMapping();
    return view;
  }
  POINT At(const CamView& view, MvPoint uv) const {
    const MvPoint p = view.ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  void ClickAt(MvPoint uv) {
    CamView& view = View();
    drive::MouseMove(view.hwnd, At(view, uv));
    drive::Click(view.hwnd, At(view, uv));
    drive::Settle();
  }
  // A small spline about `centre` with `points` outline points, not ended.
  void StartSpline(MvPoint centre, int points) {
    ASSERT_TRUE(OpenPanel(PANEL_ROTO));
    RotoArmedCreate() = RotoCreateKind::Clicks;
    const MvPoint outline[] = {{-0.1, -0.1}, {0.1, -0.1}, {0.1, 0.1}, {-0.1, 0.1}};
    ClickAt(centre);
    for (int i = 0; i < points; ++i) ClickAt(centre + outline[i]);
    ASSERT_TRUE(scene().IsHolding());
  }
  // A planar tracker with two of its four clicks, by default where the first planar of a test goes. A later one is
  // started away from it: the handles of the selected planar under the clicks would take them.
  void StartPlanar(MvPoint first = {-0.3, -0.3}, MvPoint second = {0.3, -0.3}) {
    const HWND panel = OpenPanel(PANEL_PLANAR);
    ASSERT_TRUE(panel);
    if (!PlanarCreateArmed()) drive::Click(GetDlgItem(panel, IDC_TRK_CREATE));
    drive::Settle();
    ASSERT_TRUE(PlanarCreateArmed());
    ClickAt(first);
    ClickAt(second);
    ASSERT_TRUE(scene().IsHolding());
  }
  int Splines() const { return scene().CountOrZero(SHOT, 0, SHOT_SPLINES); }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
};

TEST_F(HalfMadeEditTest, RoomsToolsAndCommandsEndTheEditInHand) {
  OpenView();
  const int splines = Splines(), trackers = scene().Count(TRACKER);

  // A spline of enough points is kept when the Planar room opens, and a planar tracker can be made there.
  StartSpline({-0.5, -0.5}, 3);
  ASSERT_TRUE(OpenPanel(PANEL_PLANAR));
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(Splines(), splines + 1);
  EXPECT_EQ(LastStep(), "Create spline");
  StartPlanar();
  for (const MvPoint& p : {MvPoint{0.3, 0.3}, MvPoint{-0.3, 0.3}}) ClickAt(p);
  EXPECT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");

  // A planar tracker of two clicks is no tracker: the Roto room takes it back, and its clicks draw a spline.
  StartPlanar({0.6, -0.9}, {0.9, -0.9});
  StartSpline({0.5, -0.5}, 1);
  EXPECT_EQ(scene().Count(TRACKER), trackers + 1);

  // A spline of too few points leaves nothing when a menu command comes, here undo, which then undoes the tracker.
  Send(IDM_EDIT_UNDO);
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(Splines(), splines + 1);
  EXPECT_EQ(scene().Count(TRACKER), trackers);

  // The spline tool hands over to another panel's tool as well, and the next clicks there start afresh.
  StartSpline({0.5, 0.5}, 4);
  StartPlanar({0.6, -0.9}, {0.9, -0.9});
  EXPECT_EQ(Splines(), splines + 2);
  ClearPanels(scene());
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(scene().Count(TRACKER), trackers);
}

// Another room ends a spline as its right click would: the point that follows the pointer counts towards the five
// points a spline needs, and is then taken back.
TEST_F(HalfMadeEditTest, AnotherRoomEndsTheSplineAsARightClickWould) {
  OpenView();
  const int splines = Splines();
  StartSpline({-0.5, -0.5}, 2);
  ASSERT_TRUE(OpenPanel(PANEL_PLANAR));
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(Splines(), splines);

  StartSpline({0.5, 0.5}, 2);
  CamView& view = View();
  drive::MouseMove(view.hwnd, At(view, {0.7, 0.7}));
  drive::Settle();
  // The Planar room's layout may replace the view: only its window is kept to compare the capture with.
  const HWND viewWindow = view.hwnd;
  ASSERT_TRUE(OpenPanel(PANEL_PLANAR));
  EXPECT_FALSE(scene().IsHolding());
  ASSERT_EQ(Splines(), splines + 1);
  EXPECT_EQ(LastStep(), "Create spline");
  const int kept = scene().Get<int>(SHOT, 0, SHOT_SPLINES, splines);
  EXPECT_EQ(SplineVertexCount(scene(), kept), kFirstOutlineVertex + 2);
  EXPECT_NE(GetCapture(), viewWindow);
}

}  // namespace
