// The planar panel in the real window: "Create" and four clicks in the camera view make a tracker, and each setting
// row is one named undo step that one undo takes back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../camera/cam_view_fixture.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/planar/planar_keys.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "ui/planar/planar_panel.h"
#include "ui/window/panels.h"
#include "widgets/widget.h"

namespace {

class PlanarPanelTest : public CamViewFixture {
 protected:
  void SetUp() override {
    CamViewFixture::SetUp();
    OpenView();
    panel = OpenPanel(PANEL_PLANAR);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  /// The middle of a row of the panel; 0 is "Create".
  POINT Row(int row) const {
    const int line = Widget::FromWindow(panel)->Unit();
    return POINT{2 * line, 4 + (row + 2) * line + line / 2};
  }
  POINT At(const CamView& view, MvPoint uv) const {
    const MvPoint p = view.ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  HWND panel = nullptr;
};

TEST_F(PlanarPanelTest, EachControlIsOneNamedUndoStep) {
  CamView& view = *FindCamViews(scene()).front();
  view.UpdateMapping();
  const int trackers = scene().Count(TRACKER);
  int undo = scene().UndoCount();

  // "Create" only arms the tool; the four clicks that follow make the tracker, as one step.
  drive::Click(panel, Row(0));
  EXPECT_TRUE(PlanarCreateArmed());
  EXPECT_EQ(scene().UndoCount(), undo);
  const MvPoint corners[] = {{-0.4, -0.4}, {0.4, -0.4}, {0.4, 0.4}, {-0.4, 0.4}};
  for (const MvPoint& p : corners) {
    drive::MouseMove(view.hwnd, At(view, p));
    drive::Click(view.hwnd, At(view, p));
  }
  drive::Settle();
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_FALSE(PlanarCreateArmed());
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");
  const int tracker = scene().SelectedTrackers().at(0);
  ASSERT_TRUE(scene().IsTkPlanar(tracker));
  const int frame = view.Frame();
  EXPECT_NE(GetCornerKey(scene(), 0, tracker, frame), GetCornerKey(scene(), 2, tracker, frame));
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  Send(IDM_EDIT_REDO);
  drive::Settle();
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  ASSERT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});

  // The choices step on a click, the search ranges on the wheel.
  struct Case {
    int row, attribute;
    bool wheel;
    const char* step;
  };
  const Case cases[] = {
      {1, TRACKER_PLANAR_MOTION, false, "Planar motion type"},
      {2, TRACKER_CHANNEL, false, "Planar Channel"},
      {3, TRACKER_PLANAR_LIGHTING, false, "Planar Lighting"},
      {4, TRACKER_PLANAR_DETAIL, false, "Planar Detail"},
      {5, TRACKER_PLANAR_AUTOMASK, false, "Planar AutoMask enable"},
      {6, TRACKER_PLANAR_ROT_RANGE, true, "Set Rotation Search Range"},
      {7, TRACKER_PLANAR_SCALE_RANGE, true, "Set Scale Search Range"},
  };
  auto value = [&](const Case& c) {
    return c.wheel ? scene().GetOr(0.0, TRACKER, tracker, c.attribute)
                   : scene().GetOr(0, TRACKER, tracker, c.attribute);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const double before = value(c);
    undo = scene().UndoCount();
    if (c.wheel)
      drive::Wheel(panel, Row(c.row), 1);
    else
      drive::Click(panel, Row(c.row));
    drive::Settle();
    EXPECT_EQ(scene().UndoCount(), undo + 1);
    EXPECT_EQ(LastStep(), c.step);
    EXPECT_NE(value(c), before);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    EXPECT_EQ(scene().UndoCount(), undo);
    EXPECT_EQ(value(c), before);
  }
}

}  // namespace
