#include <gtest/gtest.h>

#include "core/platform/ids/ml_command_ids.h"
#include "core/platform/ids/ml_control_ids.h"
#include "core/platform/window.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"

namespace {

class HeadTrackDialogTest : public AppTest {};

// Tools > Head Track ML on a saved project with a shot: the status text is two rows of 20 pixels at scale 1, and the
// window keeps every command sent to it, known or not.
TEST_F(HeadTrackDialogTest, TheStatusTextIsTwoRowsHighAndEveryCommandStopsAtTheWindow) {
  SetShotLength(10);
  scene().save_file = folder.Path() + "/head.mvi";
  int statusHeight = 0, progressTop = 0, statusBottom = 0;
  LRESULT unknownAnswer = 0;
  bool open = false;
  drive::WhenShown("Head Track ML", [&](HWND dialog) {
    drive::Screenshot(dialog, "head_track_dialog");
    RECT status{}, progress{};
    GetWindowRect(GetDlgItem(dialog, IDC_HEADPOSE_FRAME), &status);
    GetWindowRect(GetDlgItem(dialog, IDC_HEADPOSE_PROGRESS), &progress);
    statusHeight = status.bottom - status.top;
    statusBottom = status.bottom;
    progressTop = progress.top;
    unknownAnswer = SendMessage(dialog, WM_COMMAND, MAKEWPARAM(12345, 0), 0);
    open = IsWindow(dialog);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  Send(IDM_ML_HEAD_POSE);
  EXPECT_EQ(statusHeight, 40);
  EXPECT_LE(statusBottom, progressTop);  // the taller text still clears the progress bar
  EXPECT_EQ(unknownAnswer, 1);
  EXPECT_TRUE(open);
  EXPECT_FALSE(drive::FindTopLevel("Head Track ML"));
}

}  // namespace
