// The Shot menu's lens-grid commands in the application: Create Lens Grid Trackers asks what the target is and puts
// trackers on it; Process Lens Grid fits the lens behind its progress dialog.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "engine/frames/open_shot.h"
#include "support/app/app_test.h"
#include "support/core/grid_renderer.h"

namespace {

class LensGridCommands : public AppTest {};

TEST_F(LensGridCommands, TrackersArePutOnTheTargetAndTheLensIsFittedBehindAProgressDialog) {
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

  // Process Lens Grid asks its questions, runs behind its progress dialog and tells the remaining error.
  std::vector<std::string> texts;
  drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    texts.push_back(text);
    return texts.size() < 3 ? "No" : texts.size() == 3 ? "Yes" : "OK";
  });
  // A fit that a busy machine's scheduler lets finish before the loop's next timer closes its dialog within one turn
  // of the loop, so the dialog is watched for before every event.
  drive::Watch progressShown([] { return drive::FindTopLevel("Lens Grid Analysis in progress...") != nullptr; });
  const int steps = scene().UndoCount();
  Send(IDM_SHOT_PROCESSGRID);
  ASSERT_TRUE(drive::WaitUntil([&] { return texts.size() == 4; }, 120000)) << texts.size();
  drive::Settle();
  EXPECT_TRUE(progressShown.WaitUntilSeen(0));
  EXPECT_EQ(texts[3].rfind("Remaining prediction error ", 0), 0u) << texts[3];
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string step;
  scene().UndoName(step);
  // The step holds a copy of each tracker it moved, so its name may carry its size.
  EXPECT_TRUE(std::regex_match(step, std::regex(R"(Process Lens Grid( \([0-9.]+mb\))?)"))) << step;
}

}  // namespace
