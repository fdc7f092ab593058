#include <gtest/gtest.h>

#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "widgets/controls/spinner.h"

namespace {

class AddManyDialogTest : public AppTest {
 protected:
  /// Runs the Track menu's command and `inside` in whatever modal window it opens.
  void RunCommand(const std::function<void()>& inside) {
    bool ran = false;
    drive::WhenModal([&] {
      inside();
      ran = true;
    });
    Send(IDM_TRACK_MANYMORE);
    ASSERT_TRUE(drive::WaitUntil([&] { return ran; }, 10000));
    drive::Settle();
  }
};

TEST_F(AddManyDialogTest, ASolvedCameraGetsTheDialogAndCancelAddsNothing) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Make scene");
  scene().SyncActiveObject();
  const int before = scene().Count(TRACKER);
  std::string available;
  RunCommand([&] {
    const HWND dialog = drive::FindTopLevel("Add many trackers");
    ASSERT_TRUE(dialog);
    // The count follows once the dialog shows.
    EXPECT_TRUE(drive::WaitUntil(
        [&] { return GetWindowText(GetDlgItem(dialog, IDC_FRUIT_AVAIL)) != "Available: pending"; }, 5000));
    drive::Screenshot(dialog, "add_many_trackers");
    available = GetWindowText(GetDlgItem(dialog, IDC_FRUIT_AVAIL));
    Spinner* minimumFrames = Spinner::Find(dialog, IDC_FRUIT_MINLENSPN);
    minimumFrames->Step(7 - minimumFrames->Value());
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  // Without blips there are no free trails to offer.
  EXPECT_EQ(available, "Available: 0");
  EXPECT_EQ(scene().Count(TRACKER), before);

  // The next use starts from the settings of the last.
  double minimum = 0;
  RunCommand([&] {
    const HWND dialog = drive::FindTopLevel("Add many trackers");
    ASSERT_TRUE(dialog);
    minimum = Spinner::Find(dialog, IDC_FRUIT_MINLENSPN)->Value();
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(minimum, 7);
}

}  // namespace
