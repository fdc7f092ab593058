/*
 * These tests drive the finalize dialog with window messages on two synthetic trackers and compare
 * the resulting positions with values computed here in closed form. A test sets the shared live
 * update switch before opening, because the checkbox starts from it. RunDialog then opens the
 * modal dialog through the tracker panel, and a lambda enters settings and closes it with OK,
 * Cancel or Escape. What holds only while the dialog is open is captured or checked in the lambda;
 * the final positions, locks, stored settings and undo name are read after it returns.
 */
#include "ui/tracking/finalize_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "widgets/controls/spinner.h"

namespace {

// Tracker "path" runs along a parabola with a zigzag on top, valid at frames 0-9 and 13-39; tracker "pair" is valid
// at frames 5 and 8 only. Both are selected.
constexpr double kZig = 0.01;
// The x part is quadratic and the y part linear, so frame 5 gives x = 0.01 - 0.001 = 0.009 and y =
// 0.105.
MvPoint Parabola(int frame) { return {0.002 * frame - 0.00004 * frame * frame, 0.1 + 0.001 * frame}; }
// Even frames move 0.01 to the right and odd ones 0.01 to the left. Only x is touched, so y can be
// compared with Parabola directly even where the fit uses zigzag samples.
MvPoint Zigzag(int frame) { return Parabola(frame) + MvPoint{frame % 2 ? -kZig : kZig, 0}; }
/// Under the three-frame window, which weighs the centre 1 and each neighbour 0.34.
double Smoothed(int frame) {
  // Dividing by 1.68 = 1 + 2 * 0.34 keeps a constant path unchanged. The zigzag shrinks to (1 -
  // 0.68) / 1.68, about 0.19 of its size, which separates smoothed from raw samples by far more
  // than the 1e-7 tolerance.
  return (0.34 * Zigzag(frame - 1).x + Zigzag(frame).x + 0.34 * Zigzag(frame + 1).x) / 1.68;
}

class FinalizeDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(40);
    MrvI& s = scene();
    s.Begin();
    path = s.NewTracker(0);
    pair = s.NewTracker(0);
    for (const int tracker : {path, pair}) {
      s.SetTkEnabled(tracker, 0, true);
      s.SetTkSelected(tracker);
    }
    // Leaving out frames 10 to 12 puts valid samples at 9 and 13, a distance of 4 frames. The gap
    // limits in the tests are chosen around that 4 and around the distance of 3 in the other
    // tracker.
    for (int frame = 0; frame < 40; ++frame) {
      if (frame < 10 || frame > 12) s.SetTkPos(path, frame, TK_TRACKED | TK_ENABLED | TK_VALID, Zigzag(frame));
    }
    s.SetTkPos(pair, 5, TK_TRACKED | TK_ENABLED | TK_VALID, {0.1, 0.2});
    s.SetTkPos(pair, 8, TK_TRACKED | TK_ENABLED | TK_VALID, {0.4, -0.1});
    s.Accept("Make trackers");
    // Read after Accept, so it names the step that must be on top again once a finalize is
    // cancelled or undone.
    undoBefore = UndoName();
  }

  /// Opens the dialog from the tracker panel's button and runs `inside` on it.
  void RunDialog(const std::function<void(HWND)>& inside) {
    const HWND panel = OpenPanel(PANEL_TRACKER);
    // A failed ASSERT returns from this helper only; the calling test goes on with its own checks.
    ASSERT_TRUE(panel);
    InModal(
        "Finalize Trackers", [&] { SendMessage(panel, WM_COMMAND, IDC_TRK_FINAL); }, inside);
  }

  static void Enter(HWND dialog, int spinner, double value) {
    // The message carries the address of a local variable. That works because SendMessage returns
    // only after the spinner has handled it; a posted message would arrive with a dangling
    // pointer.
    SendMessage(GetDlgItem(dialog, spinner), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value));
    drive::Settle();
  }
  /// Filter Frames, Filter Strength, Max Gap Frames and Gap Window.
  static void EnterSettings(HWND dialog, int filter, double strength, int gap, int window) {
    Enter(dialog, IDC_FIN_SPNFLT, filter);
    Enter(dialog, IDC_FIN_SPNSTRNG, strength);
    Enter(dialog, IDC_FIN_SPNGAP, gap);
    Enter(dialog, IDC_FIN_SPNWIN, window);
  }
  static void Click(HWND dialog, int id) {
    drive::Click(GetDlgItem(dialog, id));
    drive::Settle();
  }

  // Where the tracker has no valid position, (99, 99) is far from every expected value, so a
  // comparison fails instead of dereferencing an empty optional.
  MvPoint At(int tracker, int frame) const { return scene().GetTkValidUV(tracker, frame).value_or(MvPoint{99, 99}); }
  bool Valid(int tracker, int frame) const { return scene().GetTkValidUV(tracker, frame).has_value(); }

  int path = -1, pair = -1;
  std::string undoBefore;
};

TEST_F(FinalizeDialogTest, LiveUpdateShowsTheResultAndOkKeepsItAsOneStep) {
  FinalizeLiveUpdate() = true;
  std::string affected;
  // Both start with the value that fails, so the checks after the dialog also catch a lambda that
  // never ran.
  bool previewFilled = false, doneWhileOpen = false;
  RunDialog([&](HWND dialog) {
    affected = GetWindowText(GetDlgItem(dialog, IDC_FIN_AFFECT));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_LIVE_UPDATE), BST_CHECKED);
    // Filter 0 turns smoothing off, and a maximum gap of 4 just admits the step from frame 9 to
    // 13.
    EnterSettings(dialog, 0, 1, 4, 3);
    previewFilled = Valid(path, 11);
    doneWhileOpen = scene().IsTkDone(path);
    drive::Screenshot(dialog, "finalize_trackers");
    Click(dialog, IDOK);
  });
  EXPECT_EQ(affected, "2 affected trackers");
  EXPECT_TRUE(previewFilled);
  EXPECT_TRUE(doneWhileOpen);
  EXPECT_EQ(UndoName(), "Finalize Trackers");
  EXPECT_TRUE(scene().IsTkDone(path) && scene().IsTkDone(pair));
  // Without smoothing the samples stay, and a parabola fitted across the gap meets the zigzag's mean path there.
  EXPECT_NEAR(At(path, 9).x, Zigzag(9).x, 1e-7);
  for (const int frame : {10, 11, 12}) EXPECT_NEAR(At(path, frame).y, Parabola(frame).y, 1e-6) << frame;
  // Two samples alone make a straight line.
  EXPECT_NEAR(At(pair, 6).x, 0.2, 1e-6);
  // From frame 5 to 8, x rises from 0.1 to 0.4 and y falls from 0.2 to -0.1, which is 0.1 per
  // frame each way: x is 0.2 at frame 6 and y is 0 at frame 7.
  EXPECT_NEAR(At(pair, 7).y, 0.0, 1e-6);
  const Address object{OBJECT, scene().ActiveObject()};
  EXPECT_EQ(scene().Get<int>(object, OBJ_TKGAP), 4);
  EXPECT_EQ(scene().Get<int>(object, OBJ_TKWIN), 3);

  // One undo has to take back both the filled frames and the lock, which shows that the live
  // previews left no steps of their own.
  Send(IDM_EDIT_UNDO);
  EXPECT_FALSE(Valid(path, 11));
  EXPECT_FALSE(scene().IsTkDone(path));
  EXPECT_EQ(UndoName(), undoBefore);
}

TEST_F(FinalizeDialogTest, SmoothsOnlyWhereBothSidesRunOnAndFillsGapsUpToTheLimit) {
  FinalizeLiveUpdate() = true;
  RunDialog([&](HWND dialog) {
    // A gap of 4 frames between valid ones is one more than 3.
    EnterSettings(dialog, 1, 1, 3, 1);
    Click(dialog, IDOK);
  });
  // The expected values come from raw neighbours, so the filter must not read samples it has
  // already smoothed. Frames 1, 8, 14 and 38 sit one frame inside the ends of their runs and still
  // have both neighbours.
  for (const int frame : {1, 4, 5, 8, 14, 38}) EXPECT_NEAR(At(path, frame).x, Smoothed(frame), 1e-7) << frame;
  // The ends of a run have a neighbour on one side only.
  EXPECT_NEAR(At(path, 0).x, Zigzag(0).x, 1e-7);
  EXPECT_NEAR(At(path, 9).x, Zigzag(9).x, 1e-7);
  EXPECT_NEAR(At(path, 13).x, Zigzag(13).x, 1e-7);
  EXPECT_FALSE(Valid(path, 11));
  EXPECT_TRUE(Valid(pair, 6));  // 8 - 5 = 3 is filled
}

TEST_F(FinalizeDialogTest, HalfStrengthMovesHalfWayAndEndBeforeBeginOnlyLocks) {
  FinalizeLiveUpdate() = true;
  RunDialog([&](HWND dialog) {
    EnterSettings(dialog, 1, 0.5, 0, 1);
    Click(dialog, IDOK);
  });
  // Strength blends the raw and the smoothed position, so 0.5 lands on their mean.
  EXPECT_NEAR(At(path, 4).x, (Zigzag(4).x + Smoothed(4)) / 2, 1e-7);
  EXPECT_FALSE(Valid(pair, 6));  // Max Gap Frames 0 fills nothing

  // Brings the raw zigzag back, so the second run does not start from half-smoothed samples.
  Send(IDM_EDIT_UNDO);
  RunDialog([&](HWND dialog) {
    EnterSettings(dialog, 5, 1, 10, 5);
    // From a full range of 0 to 39 these steps give begin 30 and end 20. The filter and gap
    // settings would otherwise alter the path visibly, so unchanged samples show that the empty
    // range is respected while the trackers still get locked.
    Spinner::Find(dialog, IDC_FIN_SPNBEGF)->Step(30);
    Spinner::Find(dialog, IDC_FIN_SPNENDF)->Step(-19);
    Click(dialog, IDOK);
  });
  EXPECT_TRUE(scene().IsTkDone(path));
  EXPECT_NEAR(At(path, 4).x, Zigzag(4).x, 1e-9);
  EXPECT_FALSE(Valid(path, 11));
}

TEST_F(FinalizeDialogTest, WithoutLiveUpdateNothingChangesUntilOkAndCancelLeavesNoTrace) {
  FinalizeLiveUpdate() = false;
  const Address object{OBJECT, scene().ActiveObject()};
  const int gapBefore = scene().Get<int>(object, OBJ_TKGAP);
  // Starts as true, so the check fails if the lambda does not run.
  bool changedWhileOpen = true;
  RunDialog([&](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_LIVE_UPDATE), BST_UNCHECKED);
    EnterSettings(dialog, 2, 1, 5, 2);
    // Looks for each kind of early change: a filled gap, a locked tracker and a gap setting
    // already stored on the object.
    changedWhileOpen = Valid(path, 11) || scene().IsTkDone(path) || scene().Get<int>(object, OBJ_TKGAP) == 5;
    Click(dialog, IDCANCEL);
  });
  EXPECT_FALSE(changedWhileOpen);
  EXPECT_FALSE(FinalizeLiveUpdate());
  EXPECT_EQ(UndoName(), undoBefore);
  EXPECT_EQ(scene().Get<int>(object, OBJ_TKGAP), gapBefore);

  // Escape cancels too, live or not.
  RunDialog([&](HWND dialog) {
    // The switch is off at this point, so the click turns it on and the settings that follow show
    // in the scene at once.
    Click(dialog, IDC_LIVE_UPDATE);
    EnterSettings(dialog, 2, 1, 5, 2);
    EXPECT_TRUE(Valid(path, 11));
    drive::Key(VK_ESCAPE);
    drive::Settle();
  });
  EXPECT_FALSE(Valid(path, 11));
  EXPECT_EQ(UndoName(), undoBefore);

  FinalizeLiveUpdate() = false;
  RunDialog([&](HWND dialog) {
    EnterSettings(dialog, 0, 1, 5, 2);
    Click(dialog, IDOK);
  });
  // OK is expected to leave the switch on, although it was off at opening and the lambda does not
  // click the checkbox.
  EXPECT_TRUE(FinalizeLiveUpdate());
  EXPECT_TRUE(Valid(path, 11));
  EXPECT_EQ(UndoName(), "Finalize Trackers");
}

TEST_F(FinalizeDialogTest, EntireShotAndPlaybackRangeSetBeginAndEnd) {
  scene().playStart = 12;
  scene().playEnd = 30;
  RunDialog([&](HWND dialog) {
    Click(dialog, IDC_FIN_PLAYBACK);
    EXPECT_EQ(Spinner::Find(dialog, IDC_FIN_SPNBEGF)->IntValue(), 12);
    EXPECT_EQ(Spinner::Find(dialog, IDC_FIN_SPNENDF)->IntValue(), 30);
    // Pressed after the playback range, so the spinners have to move from 12 and 30 back to the
    // whole shot, whose last frame index is 39.
    Click(dialog, IDC_FIN_ENTIRE);
    EXPECT_EQ(Spinner::Find(dialog, IDC_FIN_SPNBEGF)->IntValue(), 0);
    EXPECT_EQ(Spinner::Find(dialog, IDC_FIN_SPNENDF)->IntValue(), 39);
    Click(dialog, IDCANCEL);
  });
}

}  // namespace
