// What the main window tells the tracking of a frame: track mode is on while a tracking panel is open, and the active
// object's trackers take part only while some camera view shows its shot.
#include <gtest/gtest.h>

#include <string>

#include "cam_view_fixture.h"
#include "core/platform/ids/window_command_ids.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "ui/camera/cam_view.h"
#include "ui/window/window_hooks.h"

namespace {

class TrackingGateTest : public CamViewFixture {};

TEST_F(TrackingGateTest, TrackModeAndTheCameraViewsDecideWhetherTheActiveObjectIsTracked) {
  CamView& view = OpenView();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.1, -0.2});
  scene().Accept("Create Tracker");
  const auto trackedAt = [&](int frame) { return bool(scene().GetTkStatus(tracker, frame) & TK_VALID); };
  int& trackingPanels = state().trackWhilePlaying;

  // "Track Only Selected" tracks the current frame again, in the playback direction, only in track mode.
  trackingPanels = 0;
  scene().SetFrame(1);
  Send(IDM_TRACK_SELONLY);
  EXPECT_FALSE(trackedAt(1));
  trackingPanels = 1;
  Send(IDM_TRACK_SELONLY);
  EXPECT_TRUE(trackedAt(1));

  // With no camera view on the shot, its object's trackers are left alone.
  const std::string layout = scene().current_view_name;
  ShowViewLayout(scene(), "Perspective");
  drive::Settle();
  ASSERT_TRUE(FindCamViews(scene()).empty());
  scene().SetFrame(2);
  Send(IDM_TRACK_SELONLY);
  EXPECT_FALSE(trackedAt(2));
  ShowViewLayout(scene(), layout);
  drive::Settle();
  ASSERT_FALSE(FindCamViews(scene()).empty());
  Send(IDM_TRACK_SELONLY);
  EXPECT_TRUE(trackedAt(2));
  trackingPanels = 0;
}

}  // namespace
