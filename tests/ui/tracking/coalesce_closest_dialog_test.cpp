// "Coalesce Closest in 3-D" from its menu command: the distance and merge limits decide which solved trackers merge,
// Coalesce is one undo step, and a drag of the distance shows the effect and takes it back on release.
#include <gtest/gtest.h>

#include <string>

#include "core/language/language.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "support/windows/window_driver.h"
#include "widgets/controls/spinner.h"

namespace {

// The tests find the dialog by this title, and its absence shows that the dialog has closed.
constexpr char kTitle[] = "Coalesce Closest in 3-D (Mainly 360VR)";

/// A solved camera; `twin` sits exactly on tracker 1, and `near` 0.01 units from tracker 2.
class CoalesceClosestTest : public AppTest {
 protected:
  // The base class goes first, because it provides the scene. The count is taken after both copies
  // are made, so `trackersBefore` includes them.
  void SetUp() override {
    AppTest::SetUp();
    MrvI& s = scene();
    s.Begin();
    MakeSolvedScene(s);
    twin = Copy(1, {0, 0, 0});
    near = Copy(2, {0.01, 0, 0});
    s.Accept("Make scene");
    s.SyncActiveObject();
    trackersBefore = s.Count(TRACKER);
  }
  // Makes a tracker solved at the other's point plus `offset`, then writes its predicted position
  // on each of the 30 frames as its tracked one, so that its 2-D path agrees with its 3-D point.
  // The solved point must be set before the predictions are read, and a prediction must exist on
  // every frame, since it is dereferenced unchecked.
  int Copy(int of, const Vector& offset) {
    MrvI& s = scene();
    const int tracker = s.NewTracker(0);
    s.SetTkSolved(tracker, s.GetTkSolved(of) + offset, TKSOLVE_STATIC);
    s.SetTkEnabled(tracker, 0, true);
    for (int frame = 0; frame < 30; ++frame)
      s.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *s.GetTkPredictedUV(tracker, frame));
    return tracker;
  }
  // The menu command is a toggle, so this may be called only while the dialog is closed.
  HWND Open() {
    Send(IDM_LAUNCH_COACLOSE);
    drive::Settle();
    return drive::FindTopLevel(kTitle);
  }
  static std::string Results(HWND dialog) { return GetWindowText(GetDlgItem(dialog, IDC_COAL_RESULTS)); }
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. It leaves the figures after the opening bracket unchecked.
  static bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

  // -1 marks a tracker that SetUp has not made yet.
  int twin = -1, near = -1, trackersBefore = 0;
};

// Each round coalesces, checks the result and undoes it, so the next round starts from the full
// set of trackers.
TEST_F(CoalesceClosestTest, TheDistanceDecidesWhatMergesAndCoalesceIsOneStep) {
  const HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Results(dialog), "(no results yet)");
  // At the default distance only the exact twin merges.
  drive::Click(GetDlgItem(dialog, IDYES));
  drive::Settle();
  drive::Screenshot(dialog, "coalesce_closest");
  EXPECT_TRUE(StartsWith(Results(dialog), "Merged away 1 trackers (")) << Results(dialog);
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore - 1);
  EXPECT_EQ(UndoName(), "Coalesce Closest");
  // The merged tracker is left selected, and it alone.
  EXPECT_EQ(scene().SelectedTrackers().size(), 1u);
  scene().Undo();
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore);

  // A distance of 0.02 takes the near pair too; a merge limit of one stops after the closest.
  Spinner* distance = Spinner::Find(dialog, IDC_COAL_MAXDIST);
  Spinner* merges = Spinner::Find(dialog, IDC_COAL_MAXMERGE);
  ASSERT_TRUE(distance && merges);
  double typed = 0.02;
  // The message carries the address of the double. SendMessage returns only after the spinner has
  // handled it, so a local variable will do.
  SendMessage(distance->window, kMsgSpinnerEnter, WPARAM(&typed), 0);
  drive::Click(GetDlgItem(dialog, IDYES));
  drive::Settle();
  // The twin at distance 0 and the copy at 0.01 both lie within 0.02, which makes two merges.
  EXPECT_TRUE(StartsWith(Results(dialog), "Merged away 2 trackers (")) << Results(dialog);
  scene().Undo();
  typed = 1;
  // The distance is still 0.02, so two pairs qualify and the limit alone brings the result down to
  // 1.
  SendMessage(merges->window, kMsgSpinnerEnter, WPARAM(&typed), 0);
  drive::Click(GetDlgItem(dialog, IDYES));
  drive::Settle();
  EXPECT_TRUE(StartsWith(Results(dialog), "Merged away 1 trackers (")) << Results(dialog);
  scene().Undo();

  // The menu command closes it again.
  Send(IDM_LAUNCH_COACLOSE);
  drive::Settle();
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
}

TEST_F(CoalesceClosestTest, DraggingTheDistanceShowsTheEffectAndTakesItBack) {
  const HWND dialog = Open();
  ASSERT_TRUE(dialog);
  // The preview must leave this number as it is, both while it comes and when it goes.
  const int steps = scene().UndoCount();
  Spinner* distance = Spinner::Find(dialog, IDC_COAL_MAXDIST);
  ASSERT_TRUE(distance);
  // A drag to the right raises the distance a step each pixel or so; while it lasts the twin is merged away.
  RECT box;
  GetClientRect(distance->window, &box);
  const POINT middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  drive::MouseDown(distance->window, middle);
  // Ten moves of 4 pixels each. The button stays down, so the checks that follow see the scene in
  // mid-drag.
  for (int dx = 4; dx <= 40; dx += 4) drive::MouseMove(distance->window, {middle.x + dx, middle.y});
  drive::Settle();
  // "Would" marks a preview, where a real merge reads "Merged away". The number is left open, as
  // it depends on how far the drag raised the distance.
  EXPECT_TRUE(StartsWith(Results(dialog), "Would merge away ")) << Results(dialog);
  EXPECT_LT(scene().Count(TRACKER), trackersBefore);
  drive::MouseUp(distance->window, {middle.x + 40, middle.y});
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore);
  EXPECT_EQ(scene().UndoCount(), steps);
  // The trackers are back, but the text still tells what the last distance would do.
  EXPECT_TRUE(StartsWith(Results(dialog), "Would merge away ")) << Results(dialog);
  SendMessage(dialog, WM_CLOSE, 0, 0);
}

TEST_F(CoalesceClosestTest, AStepOrATypedDistanceShowsItsEffectAndTakesItBack) {
  const HWND dialog = Open();
  ASSERT_TRUE(dialog);
  const int steps = scene().UndoCount();
  Spinner* distance = Spinner::Find(dialog, IDC_COAL_MAXDIST);
  ASSERT_TRUE(distance);
  RECT box;
  GetClientRect(distance->window, &box);
  // A click 3 pixels inside the right edge steps the value up. One step brings in the exact twin
  // but doesn't reach the copy 0.01 away.
  drive::Click(distance->window, {box.right - 3, (box.top + box.bottom) / 2});
  drive::Settle();
  EXPECT_GT(distance->Value(), 1e-5);
  EXPECT_TRUE(StartsWith(Results(dialog), "Would merge away 1 trackers (")) << Results(dialog);
  double typed = 0.02;
  SendMessage(distance->window, kMsgSpinnerEnter, WPARAM(&typed), 0);
  drive::Settle();
  EXPECT_TRUE(StartsWith(Results(dialog), "Would merge away 2 trackers (")) << Results(dialog);
  EXPECT_EQ(scene().Count(TRACKER), trackersBefore);
  EXPECT_EQ(scene().UndoCount(), steps);
  // A preview that left its hold on the scene open would show here.
  EXPECT_FALSE(scene().IsHolding());
  SendMessage(dialog, WM_CLOSE, 0, 0);
}

TEST_F(CoalesceClosestTest, ItsTooltipsComeFromTheCoacloseTableAndEachNamesAControl) {
  const ControlTipTable* table = nullptr;
  // The table is found by name among all text owners, and one of another type counts as not found.
  for (const TextOwner* owner : TextOwner::All())
    if (owner->Name() == "coaclose") table = dynamic_cast<const ControlTipTable*>(owner);
  ASSERT_TRUE(table);
  const HWND dialog = Open();
  ASSERT_TRUE(dialog);
  for (const ControlTip& row : table->Rows()) EXPECT_TRUE(GetDlgItem(dialog, row.controlId)) << row.controlId;
  EXPECT_EQ(table->Rows().size(), 5u);
  EXPECT_EQ(table->Find(IDC_COAL_MAXMERGE)->english, "The most trackers that will be merged before stopping");
}

}  // namespace
