// The Spinal Editing Controls: opening and closing from the menu, the mode and the settings buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/solve/spinal.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/core/user_breadcrumbs.h"
#include "support/scene/redraw_counter.h"
#include "support/windows/window_driver.h"
#include "ui/solver/spinal_dialog.h"
#include "ui/window/commands.h"
#include "widgets/controls/spinner.h"

namespace {

// Adds only the cleanup to the application fixture; the tests open the dialog themselves, since
// opening is part of what they check.
class SpinalDialogTest : public AppTest {
 protected:
  // The toggle would open a closed dialog, so it is called only when one is there.
  void TearDown() override {
    if (SpinalDialog()) ToggleSpinalDialog(scene());
    AppTest::TearDown();
  }
};

TEST_F(SpinalDialogTest, TheMenuOpensAndClosesItAndClosingTurnsSpinalEditingOff) {
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_TRUE(SpinalDialog());
  EXPECT_EQ(GetWindowText(SpinalDialog()), "Spinal Editing Controls");
  EXPECT_TRUE(IsWindowVisible(SpinalDialog()));
  // The two editing commands exclude each other: choosing Align while Solve is on switches
  // straight over, and choosing Align again turns editing off.
  DoMenuCommand(scene(), IDM_EDIT_SPINAL);
  EXPECT_EQ(GetSpinalMode(scene()), SpinalMode::Solve);
  DoMenuCommand(scene(), IDM_EDIT_SPINAL_PA);
  EXPECT_EQ(GetSpinalMode(scene()), SpinalMode::Align);
  DoMenuCommand(scene(), IDM_EDIT_SPINAL_PA);
  EXPECT_EQ(GetSpinalMode(scene()), SpinalMode::Off);
  // Editing is turned on once more, so that the Off found after closing is the work of closing and
  // not left from before.
  DoMenuCommand(scene(), IDM_EDIT_SPINAL);
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  EXPECT_FALSE(SpinalDialog());
  EXPECT_EQ(GetSpinalMode(scene()), SpinalMode::Off);
}

TEST_F(SpinalDialogTest, ReopeningTakesUpTheModeItWasClosedIn) {
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_TRUE(SpinalDialog());
  DoMenuCommand(scene(), IDM_EDIT_SPINAL_PA);
  ASSERT_EQ(GetSpinalMode(scene()), SpinalMode::Align);
  // Closing does two things: the current mode becomes Off, and the mode that was on is kept for
  // the next opening. The test checks Off here and Align after reopening.
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_FALSE(SpinalDialog());
  EXPECT_EQ(GetSpinalMode(scene()), SpinalMode::Off);
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_TRUE(SpinalDialog());
  EXPECT_EQ(GetSpinalMode(scene()), SpinalMode::Align);
}

TEST_F(SpinalDialogTest, OpeningPreparesItAsEveryDialogIs) {
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_TRUE(SpinalDialog());
  drive::Screenshot(SpinalDialog(), "spinal_dialog");
  // Fonts, translation and fitting.
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_SPINAL"));
}

// A typed weight begins a spinal edit of its own, which here is refused for the unconstrained scene.
TEST_F(SpinalDialogTest, ATypedWeightBeginsASpinalEdit) {
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_TRUE(SpinalDialog());
  SetSpinalMode(scene(), SpinalMode::Align);
  Spinner* weight = Spinner::Find(SpinalDialog(), IDC_SPINAL_WEISPN);
  ASSERT_TRUE(weight);
  // The spinner gets the address of this variable, which stays valid because SendMessage waits
  // until the message has been handled.
  double value = 30;
  SendMessage(weight->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
  // The message shows that an edit was tried and refused. The weight is kept all the same, as the
  // next check shows.
  EXPECT_EQ(GetDlgItemStr(SpinalDialog(), IDC_SPINAL_MSG1), "Constrain checkbox must be on");
  EXPECT_DOUBLE_EQ(ReadSpinalSettings(scene()).weight, 30);
}

// The weight spinner is the interface's dragged spinner from the press until the release.
TEST_F(SpinalDialogTest, TheDraggedWeightSpinnerIsRememberedUntilItsDragEnds) {
  DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
  ASSERT_TRUE(SpinalDialog());
  Spinner* weight = Spinner::Find(SpinalDialog(), IDC_SPINAL_WEISPN);
  ASSERT_TRUE(weight);
  const RECT box = GetClientRect(weight->window);
  // Three pixels in from the right edge and half way down, so the press lands at the right end of
  // the spinner whatever its size.
  const POINT at{box.right - 3, box.bottom / 2};
  drive::MouseDown(weight->window, at);
  {
    // The views show the drag from its beginning on, before the value has moved.
    RedrawCounter counter;
    // Moves up by 12 pixels with the button still held. The counter lives only in this block, so
    // it sees redraws from the move and not from the press or the release.
    drive::MouseMove(weight->window, {at.x, at.y - 12});
    drive::Settle();
    EXPECT_GT(counter.redraws, 0);
  }
  // Must be read before the release, which sets it back to 0, the value for no dragged spinner.
  EXPECT_EQ(UiState(scene()).draggedSpinner, IDC_SPINAL_WEISPN);
  drive::MouseUp(weight->window, {at.x, at.y - 12});
  drive::Settle();
  EXPECT_EQ(UiState(scene()).draggedSpinner, 0);
}

TEST_F(SpinalDialogTest, RestoreDefaultsIsOneUndoStep) {
  scene().Begin();
  // Weight 42 and 2 seconds differ from the defaults of 15 and 5, so the test can tell a restore
  // from a button that did nothing.
  WriteSpinalSettings(scene(), {.weight = 42, .dragSeconds = 0.5, .doneSeconds = 2, .updateAll = true});
  scene().Accept("Settings");
  ToggleSpinalDialog(scene());
  ASSERT_TRUE(SpinalDialog());
  SendMessage(SpinalDialog(), WM_COMMAND, IDC_SPINAL_DEFAULTS);
  EXPECT_EQ(ReadSpinalSettings(scene()).weight, 15);
  EXPECT_EQ(ReadSpinalSettings(scene()).doneSeconds, 5);
  // A single undo has to bring back the weight and the update flag together; separate steps for
  // the settings would leave one of them at its default.
  scene().Undo();
  EXPECT_EQ(ReadSpinalSettings(scene()).weight, 42);
  EXPECT_TRUE(ReadSpinalSettings(scene()).updateAll);
}

}  // namespace
