// The Shot menu's Create Lens Grid Trackers in the application: it asks what the target is and puts trackers on it.
#include <gtest/gtest.h>

#include "core/platform/ids/window_command_ids.h"
#include "engine/frames/open_shot.h"
#include "support/app/app_test.h"
#include "support/core/grid_renderer.h"

namespace {

class LensGridCommands : public AppTest {};

TEST_F(LensGridCommands, CreateLensGridTrackersAsksWhatTheTargetIsAndPutsTrackersOnIt) {
  const synth::GridLens lens{.k2 = 0.03, .centreX = 0.04, .centreY = -0.03};
  const synth::GridTarget target{
      .checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6};
  ASSERT_TRUE(OpenShot(scene(), 0, synth::WriteGridSequence(target, lens, 960, 540, 1, folder.Path())));
  scene().SyncActiveObject();
  std::string question;
  drive::WhenModal([&] {
    question = drive::MessageBoxText();
    drive::PressMessageBoxButton("Yes");
  });
  Send(IDM_SHOT_GRIDTRACKERS);
  drive::Settle();
  EXPECT_EQ(question, "Is this a checkerboard(YES) or a grid of dots(NO)?");
  EXPECT_GT(scene().ObjTrackerCount(0), 100);
  drive::Screenshot(mainWindow(), "lens_grid_trackers");
}

}  // namespace
