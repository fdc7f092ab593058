#include <gtest/gtest.h>

#include "core/platform/ids/command_ids.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

/// A shot of 20 frames with two keyed trackers, both selected, and the Tracker panel open.
class TrackerPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    MrvI& s = scene();
    s.Begin();
    for (const double u : {-0.5, 0.25}) {
      const int tracker = s.NewTracker(0);
      s.SetTkEnabled(tracker, 0, true);
      s.SetTkKey(tracker, 0, {u, 0.1});
      s.SetTkPos(tracker, 0, TK_VALID | TK_KEYED, {u, 0.1});
      s.SetTkSelected(tracker);
      trackers.push_back(tracker);
    }
    s.Accept("Make trackers");
    s.SetFrame(0);
    panel = OpenPanel(PANEL_TRACKER);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  Spinner* SpinnerOf(int id) const { return Spinner::Find(panel, id); }
  void ClickButton(int id) {
    PushButton* button = PushButton::Find(panel, id);
    ASSERT_TRUE(button);
    drive::Click(button->window);
    drive::Settle();
  }

  std::vector<int> trackers;
  HWND panel = nullptr;
};

TEST_F(TrackerPanelTest, ShowsWhatTheSelectionSharesAndBlanksTheRest) {
  drive::Screenshot(GetParent(panel), "tracker_panel");
  drive::Screenshot(nullptr, "tracker_room");
  EXPECT_TRUE(SpinnerOf(IDC_TRK_SPNPX)->blank);  // the trackers differ in u
  ASSERT_FALSE(SpinnerOf(IDC_TRK_SPNPY)->blank);
  EXPECT_NEAR(SpinnerOf(IDC_TRK_SPNPY)->Value(), 0.1, 1e-6);
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checked, 0);
}

TEST_F(TrackerPanelTest, DoneLocksEverySelectedTrackerAsOneUndoStep) {
  ClickButton(IDC_TRK_DONE);
  for (const int tracker : trackers) EXPECT_TRUE(scene().IsTkDone(tracker));
  EXPECT_EQ(PushButton::Find(panel, IDC_TRK_DONE)->checked, 1);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  for (const int tracker : trackers) EXPECT_FALSE(scene().IsTkDone(tracker));
}

TEST_F(TrackerPanelTest, AStepOfTheVerticalPositionKeysEveryTracker) {
  Spinner* v = SpinnerOf(IDC_TRK_SPNPY);
  const RECT box = GetClientRect(v->window);
  // The right arrow raises the value by one step.
  drive::Click(v->window, {box.right - 3, box.bottom / 2});
  drive::Settle();
  for (const int tracker : trackers) {
    EXPECT_NEAR(scene().GetTkUV(tracker, 0).y, 0.101, 1e-6);
    EXPECT_TRUE(scene().TkIsKeyed(tracker, 0));
  }
  EXPECT_NEAR(scene().GetTkUV(trackers[0], 0).x, -0.5, 1e-6);
}

TEST_F(TrackerPanelTest, DeleteRemovesTheSelection) {
  const int before = scene().Count(TRACKER);
  ClickButton(IDC_TRK_DELETE);
  EXPECT_EQ(scene().Count(TRACKER), before - 2);
  EXPECT_EQ(scene().delete_trk_mode, 0);
  // With nothing selected it toggles the delete mode instead.
  ClickButton(IDC_TRK_DELETE);
  EXPECT_EQ(scene().delete_trk_mode, 1);
}

}  // namespace
