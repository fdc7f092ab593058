#include <gtest/gtest.h>

#include <cmath>

#include "command_step_fixture.h"
#include "core/base/log.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "engine/planar/planar_keys.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "widgets/controls/push_button.h"

namespace {

class TrackerCommandsTest : public CommandStepFixture {
 protected:
  void SetUp() override {
    CommandStepFixture::SetUp();
    SetShotLength(20);
    scene().Begin();
    for (int i = 0; i < 3; ++i) trackers.push_back(scene().NewTracker(0));
    scene().Accept("Trackers");
  }
  void Select(std::initializer_list<int> chosen) {
    scene().Begin();
    scene().ClearTkSelection();
    for (const int index : chosen) scene().SetTkSelected(trackers[index]);
    scene().Accept("Select");
  }
  /// A key with its tracked position, as tracking leaves it.
  void PlaceTracked(int tracker, int frame, MvPoint at) {
    scene().SetTkEnabled(tracker, frame, true);
    scene().SetTkKey(tracker, frame, at);
    scene().SetTkPos(tracker, frame, TK_VALID | TK_KEYED, at);
  }
  std::vector<int> trackers;
};

TEST_F(TrackerCommandsTest, NextAndPreviousWrapAround) {
  Send(IDK_NEXT_TRACKER);
  ASSERT_EQ(scene().SelectedTrackers().size(), 1u);
  const int first = scene().SelectedTrackers()[0];
  Send(IDK_PREVIOUS_TRACKER);
  Send(IDK_NEXT_TRACKER);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{first});
  for (int i = 0; i < 3; ++i) Send(IDK_NEXT_TRACKER);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{first});
}

TEST_F(TrackerCommandsTest, EnableFollowsTheMajorityAndIsOneUndoStep) {
  scene().Begin();
  scene().SetTkEnabled(trackers[0], 0, true);
  scene().SetTkEnabled(trackers[1], 0, true);
  scene().SetTkEnabled(trackers[2], 0, false);
  scene().Accept("Set up");
  Select({0, 1, 2});
  const int steps = scene().UndoCount();
  Send(IDC_TRK_ENA);  // two of three are on: all go off
  for (const int tracker : trackers) EXPECT_FALSE(scene().TkEnabled(tracker, 0));
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  scene().UndoName(name);
  EXPECT_NE(name.find("Tracker Enable"), std::string::npos);
  Send(IDC_TRK_ENA);
  for (const int tracker : trackers) EXPECT_TRUE(scene().TkEnabled(tracker, 0));
}

TEST_F(TrackerCommandsTest, EnableHoldsFromTheFrameOnExceptOnASurveyShot) {
  scene().Begin();
  scene().SetTkEnabled(trackers[0], 0, true);
  scene().Accept("Set up");
  Select({0});
  scene().SetFrame(5);
  Send(IDC_TRK_ENA);
  EXPECT_TRUE(scene().TkEnabled(trackers[0], 4));
  EXPECT_FALSE(scene().TkEnabled(trackers[0], 5));
  EXPECT_FALSE(scene().TkEnabled(trackers[0], 12));
  Send(IDC_TRK_ENA);
  EXPECT_TRUE(scene().TkEnabled(trackers[0], 12));

  // A survey shot's frames are separate views: only the one shown changes.
  scene().Begin();
  scene().Put(1, SHOT, scene().GetTkShot(trackers[0]), SHOT_IS_SURVEY);
  scene().Accept("Survey");
  scene().SetFrame(8);
  Send(IDC_TRK_ENA);
  EXPECT_FALSE(scene().TkEnabled(trackers[0], 8));
  EXPECT_TRUE(scene().TkEnabled(trackers[0], 9));
}

TEST_F(TrackerCommandsTest, RepeatedNudgesAreOneStepAndSizesKeepOneStep) {
  scene().Begin();
  PlaceTracked(trackers[0], 0, {0.1, 0.2});
  scene().Accept("Set up");
  Select({0});
  const MvPoint before = scene().GetTkUV(trackers[0], 0);
  const int steps = scene().UndoCount();
  for (int i = 0; i < 3; ++i) Send(IDK_NUDGE_RIGHT);
  EXPECT_GT(scene().GetTkUV(trackers[0], 0).x, before.x);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  for (int i = 0; i < 500; ++i) Send(IDK_TRACKER_SMALLER);
  const MvPoint size = scene().GetTkPatternSize(trackers[0], 0);
  EXPECT_GT(size.x, 0);
  EXPECT_GT(size.y, 0);
}

TEST_F(TrackerCommandsTest, NudgesMoveTrackedPositionsOrWhileEditingOffsetsTheActiveOffsets) {
  scene().Begin();
  PlaceTracked(trackers[0], 0, {0.1, 0.2});
  scene().SetTkOffsetActive(trackers[0], 0, true);
  scene().SetTkOffsetKey(trackers[0], 0, {0.0, 0.0});
  scene().Accept("Set up");
  Select({0, 1});
  // The second tracker has no position here yet: it stays as it is.
  ASSERT_FALSE(scene().GetTkValidUV(trackers[1], 0));
  const MvPoint second = scene().GetTkUV(trackers[1], 0);
  Step(IDK_NUDGE_RIGHT, "Nudge Trackers");
  EXPECT_GT(scene().GetTkUV(trackers[0], 0).x, 0.1);
  EXPECT_EQ(scene().GetTkUV(trackers[1], 0).x, second.x);

  const MvPoint at = scene().GetTkUV(trackers[0], 0, true);
  scene().editOffsets = 1;
  Step(IDK_NUDGE_DOWN, "Nudge Offsets");
  EXPECT_GT(scene().GetTkOffset(trackers[0], 0).y, 0.0);
  EXPECT_EQ(scene().GetTkUV(trackers[0], 0, true).y, at.y);
  scene().editOffsets = 0;
}

// A locked tracker says so only when the nudge would have moved it; one with nothing to move is passed over quietly.
TEST_F(TrackerCommandsTest, NudgesWarnOnlyForALockedTrackerTheyWouldMove) {
  scene().Begin();
  PlaceTracked(trackers[0], 0, {0.1, 0.2});  // locked, with a position but no offset
  scene().SetTkOffsetActive(trackers[1], 0, true);
  scene().SetTkOffsetKey(trackers[1], 0, {0.0, 0.0});  // locked, with an offset but no position
  PlaceTracked(trackers[2], 0, {0.3, 0.2});            // free to move, with an offset as well
  scene().SetTkOffsetActive(trackers[2], 0, true);
  scene().SetTkOffsetKey(trackers[2], 0, {0.0, 0.0});
  scene().Put(1, TRACKER, trackers[0], TRACKER_DONE);
  scene().Put(1, TRACKER, trackers[1], TRACKER_DONE);
  scene().Accept("Set up");
  Select({0, 1, 2});

  Loggia::Install(nullptr);  // the warning goes straight to the status line
  static int warnings;
  SetStatusLineSink([](const std::string& text) { warnings += text == "Trying to change something that is locked!"; });
  const struct {
    int editOffsets, command;
    const char* step;
  } cases[] = {{0, IDK_NUDGE_RIGHT, "Nudge Trackers"}, {1, IDK_NUDGE_DOWN, "Nudge Offsets"}};
  for (const auto& [editOffsets, command, step] : cases) {
    warnings = 0;
    scene().editOffsets = editOffsets;
    const MvPoint first = scene().GetTkUV(trackers[0], 0, true), offset = scene().GetTkOffset(trackers[1], 0);
    Step(command, step);
    EXPECT_EQ(warnings, 1) << step;  // the first tracker in position mode, the second in offset mode
    EXPECT_EQ(scene().GetTkUV(trackers[0], 0, true).x, first.x) << step;
    EXPECT_EQ(scene().GetTkOffset(trackers[1], 0).y, offset.y) << step;
  }
  scene().editOffsets = 0;
  SetStatusLineSink({});
  EXPECT_GT(scene().GetTkUV(trackers[2], 0, true).x, 0.3);
  EXPECT_GT(scene().GetTkOffset(trackers[2], 0).y, 0.0);
}

TEST_F(TrackerCommandsTest, KeyStepsGoToTheSelectedTrackersKeysAndElseToTheShotsEnds) {
  SetShotLength(40);
  scene().Begin();
  PlaceTracked(trackers[0], 5, {0.1, 0.1});
  PlaceTracked(trackers[1], 20, {0.2, 0.2});
  PlaceTracked(trackers[2], 12, {0.3, 0.3});  // not selected
  scene().Accept("Keys");
  Select({0, 1});
  scene().SetFrame(30);
  for (const int expected : {20, 5, 0, 0}) {
    Send(IDC_PB_BACKKEY);
    EXPECT_EQ(scene().CurrentFrame(), expected);
  }
  for (const int expected : {5, 20, 39, 39}) {
    Send(IDC_PB_FWDKEY);
    EXPECT_EQ(scene().CurrentFrame(), expected);
  }
  // The play bar's button, clicked.
  scene().SetFrame(30);
  const HWND back = GetDlgItem(state().playBarDialog, IDC_PB_BACKKEY);
  ASSERT_TRUE(back);
  drive::Click(back);
  EXPECT_EQ(scene().CurrentFrame(), 20);
  // With nothing selected the steps go to the shot's ends.
  Select({});
  scene().SetFrame(10);
  Send(IDC_PB_BACKKEY);
  EXPECT_EQ(scene().CurrentFrame(), 0);
}

// While nudges move offsets, a tracker with offset on/off keys stops at its offset keys in place of its search-size
// keys, and still at its position and pattern-size keys.
TEST_F(TrackerCommandsTest, KeyStepsWhileEditingOffsetsSkipOnlyTheSearchSizeKeys) {
  SetShotLength(40);
  scene().Begin();
  scene().SetTkOffsetActive(trackers[0], 4, true);
  scene().SetTkPatternSizeKey(trackers[0], 10, {0.02, 0.02});
  PlaceTracked(trackers[0], 16, {0.1, 0.1});
  scene().SetTkSearchSizeKey(trackers[0], 22, {0.05, 0.05});
  scene().SetTkOffsetKey(trackers[0], 28, {0.01, 0.0});
  scene().Accept("Keys");
  Select({0});
  scene().editOffsets = 1;
  scene().SetFrame(35);
  for (const int expected : {28, 16, 10, 4, 0}) {
    Send(IDC_PB_BACKKEY);
    EXPECT_EQ(scene().CurrentFrame(), expected);
  }
  scene().editOffsets = 0;
  scene().SetFrame(35);
  for (const int expected : {28, 22, 16}) {
    Send(IDC_PB_BACKKEY);
    EXPECT_EQ(scene().CurrentFrame(), expected);
  }
}

TEST_F(TrackerCommandsTest, TurningTheOffsetOnKeepsTheTrackerWhereItIsOnScreen) {
  scene().Begin();
  PlaceTracked(trackers[0], 5, {0.1, 0.2});
  scene().SetTkOffsetKey(trackers[0], 5, {0.05, -0.02});
  scene().Accept("Set up");
  Select({0});
  scene().SetFrame(5);
  const MvPoint before = scene().GetTkUV(trackers[0], 5);
  Step(IDC_TRK_HASOFF, "Tracker Has Offset");
  EXPECT_TRUE(scene().TkOffsetActive(trackers[0], 5));
  const MvPoint after = scene().GetTkUV(trackers[0], 5);
  EXPECT_NEAR(after.x, before.x, 1e-6);
  EXPECT_NEAR(after.y, before.y, 1e-6);
  Step(IDC_TRK_HASOFF, "Tracker Has Offset");
  EXPECT_FALSE(scene().TkOffsetActive(trackers[0], 5));
}

TEST_F(TrackerCommandsTest, HandAnimationFillsAGapUpToWhereTheTrackerIsSwitchedOnAgain) {
  SetShotLength(30);
  scene().Begin();
  scene().SetTkEnabled(trackers[0], 0, true);
  scene().SetTkEnabled(trackers[0], 10, false);
  scene().SetTkEnabled(trackers[0], 20, true);
  scene().Accept("Set up");
  Select({0});
  scene().SetFrame(12);
  Step(IDC_TRK_HANDANIM, "Tracker Hand Animated");
  for (const int frame : {12, 15, 19}) {
    EXPECT_TRUE(scene().TkEnabled(trackers[0], frame)) << frame;
    EXPECT_TRUE(scene().TkHandAnimated(trackers[0], frame)) << frame;
  }
  EXPECT_FALSE(scene().TkHandAnimated(trackers[0], 20));
  EXPECT_FALSE(scene().TkEnabled(trackers[0], 11));
}

TEST_F(TrackerCommandsTest, ZeroWeightedFollowsTheMajority) {
  Select({0, 1});
  Step(IDC_TRK_ZWT, "ZWT status");
  EXPECT_TRUE(scene().IsTkZWT(trackers[0]) && scene().IsTkZWT(trackers[1]));
  EXPECT_FALSE(scene().IsTkZWT(trackers[2]));
  Step(IDC_TRK_ZWT, "ZWT status");
  EXPECT_FALSE(scene().IsTkZWT(trackers[0]) || scene().IsTkZWT(trackers[1]));
}

// Locking only marks the tracker done: an automatically made tracker keeps its blip and its search size.
TEST_F(TrackerCommandsTest, LockingKeepsWhatAnAutomaticTrackerCameFromAndUnlockingForgetsIt) {
  scene().Begin();
  scene().Put(5, TRACKER, trackers[0], TRACKER_BLIP);
  scene().Accept("Blip");
  const GenKey search = scene().GetListDefault<GenKey>(TRACKER, trackers[0], TRACKER_XSRCH);
  Select({0});
  Step(IDC_TRK_DONE, "Tracker Done");
  EXPECT_TRUE(scene().IsTkDone(trackers[0]));
  EXPECT_EQ(scene().Get<int>(TRACKER, trackers[0], TRACKER_BLIP), 5);
  const GenKey kept = scene().GetListDefault<GenKey>(TRACKER, trackers[0], TRACKER_XSRCH);
  EXPECT_EQ(kept.value[0], search.value[0]);
  EXPECT_EQ(kept.value[1], search.value[1]);
  Step(IDC_TRK_DONE, "Tracker Done");
  EXPECT_FALSE(scene().IsTkDone(trackers[0]));
  EXPECT_EQ(scene().Get<int>(TRACKER, trackers[0], TRACKER_BLIP), -1);
}

TEST_F(TrackerCommandsTest, KeyUnkeyTruncateAndHandAnimationAreOneNamedStepEach) {
  scene().Begin();
  for (const int tracker : {trackers[0], trackers[1]})
    for (const int frame : {2, 5, 8}) scene().SetTkKey(tracker, frame, {0.1, 0.1});
  scene().Put(1, TRACKER, trackers[1], TRACKER_BWD);
  scene().Accept("Set up");
  Select({0, 1});
  scene().SetFrame(5);
  const auto keyed = [&](int index, int frame) { return scene().FindTkKey(trackers[index], frame) >= 0; };
  // Truncation runs the way each tracker tracks, on to the end or back to the start, for the trackers that run the
  // way playback goes.
  Step(IDK_TRUNCATE_KEYS, "Truncate Keys");
  EXPECT_TRUE(keyed(0, 2));
  EXPECT_FALSE(keyed(0, 5) || keyed(0, 8));
  EXPECT_TRUE(keyed(1, 2) && keyed(1, 5) && keyed(1, 8));
  scene().pbrate = -std::abs(scene().pbrate);
  Step(IDK_TRUNCATE_KEYS, "Truncate Keys");
  EXPECT_FALSE(keyed(1, 2) || keyed(1, 5));
  EXPECT_TRUE(keyed(1, 8));
  EXPECT_TRUE(keyed(0, 2));
  scene().pbrate = std::abs(scene().pbrate);
  // Now keys where not every one is keyed, and then takes the keys away again.
  Step(IDC_MAKEKEY, "Make Tracker Key");
  EXPECT_TRUE(keyed(0, 5) && keyed(1, 5));
  Step(IDC_MAKEKEY, "Remove Key");
  EXPECT_FALSE(keyed(0, 5) || keyed(1, 5));
  Step(IDK_KEY_TRACKER, "Make Tracker Key");
  Step(IDK_REMOVE_KEY, "Remove Key");
  EXPECT_FALSE(keyed(0, 5) || keyed(1, 5));
  // Hand animation is switched only on the trackers that run the way playback goes.
  Step(IDC_TRK_HANDANIM, "Tracker Hand Animated");
  EXPECT_TRUE(scene().TkHandAnimated(trackers[0], 5));
  EXPECT_FALSE(scene().TkHandAnimated(trackers[1], 5));
  Select({0});
  Step(IDC_TRK_HANDANIM, "Tracker Hand Animated");
  EXPECT_FALSE(scene().TkHandAnimated(trackers[0], 5) || scene().TkHandAnimated(trackers[1], 5));
}

TEST_F(TrackerCommandsTest, TruncatingClearsTheTrackFromTheFrameOnAndEnablesItThere) {
  scene().Begin();
  for (const int frame : {2, 5, 8, 11}) PlaceTracked(trackers[0], frame, {0.1, 0.2});
  scene().SetTkEnabled(trackers[0], 9, false);
  scene().Accept("Set up");
  Select({0});
  scene().SetFrame(5);
  Step(IDK_TRUNCATE_KEYS, "Truncate Keys");
  for (const int frame : {5, 8, 9, 11}) {
    EXPECT_LT(scene().FindTkKey(trackers[0], frame), 0) << frame;
    EXPECT_TRUE(scene().TkEnabled(trackers[0], frame)) << frame;
    MvPoint at;
    EXPECT_FALSE(scene().GetTkPos(trackers[0], frame, at) & TK_VALID) << frame;
  }
  // Before the frame the track stays.
  EXPECT_GE(scene().FindTkKey(trackers[0], 2), 0);
  EXPECT_TRUE(scene().GetTkValidUV(trackers[0], 2).has_value());
}

TEST_F(TrackerCommandsTest, WithTheTrackerPanelOpenItsButtonsTellTheNewDirectionAndZeroWeighting) {
  Select({0, 1});
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  PushButton* backwards = PushButton::Find(panel, IDC_TRK_BWD);
  PushButton* zwt = PushButton::Find(panel, IDC_TRK_ZWT);
  ASSERT_TRUE(backwards && zwt);
  // A key (parameter 1) flips what the direction button shows, whatever the selection's majority.
  backwards->SetChecked(1);
  Action(scene(), IDC_TRK_BWD, 1);
  EXPECT_FALSE(scene().IsTkBackward(trackers[0]) || scene().IsTkBackward(trackers[1]));
  EXPECT_GE(scene().pbrate, 0);
  backwards->SetChecked(1);
  Action(scene(), IDC_TRK_BWD, 0);  // a click has latched it already
  EXPECT_TRUE(scene().IsTkBackward(trackers[0]) && scene().IsTkBackward(trackers[1]));
  EXPECT_LT(scene().pbrate, 0);
  scene().pbrate = std::abs(scene().pbrate);
  // The zero-weighting button's state, inverted by a key.
  zwt->SetChecked(1);
  Action(scene(), IDC_TRK_ZWT, 1);
  EXPECT_FALSE(scene().IsTkZWT(trackers[0]) || scene().IsTkZWT(trackers[1]));
  zwt->SetChecked(1);
  Action(scene(), IDC_TRK_ZWT, 0);
  EXPECT_TRUE(scene().IsTkZWT(trackers[0]) && scene().IsTkZWT(trackers[1]));
}

}  // namespace

namespace {

// A planar tracker is keyed by its corners: a position key of its own does not stop Back Key.
TEST_F(TrackerCommandsTest, KeyStepsFindAPlanarTrackersCornerKeys) {
  scene().Begin();
  scene().Put(TKTYPE_PLANAR, TRACKER, trackers[0], TRACKER_TYPE);
  SetCornerKey(scene(), 0, trackers[0], 7, {0.1, 0.1});
  scene().SetTkKey(trackers[0], 10, {0.2, 0.2});
  scene().Accept("Planar");
  Select({0});
  scene().SetFrame(15);
  Send(IDC_PB_BACKKEY);
  EXPECT_EQ(scene().CurrentFrame(), 7);
}

// Make Tracker Key keys a planar tracker by its corners, and takes its planar key away again.
TEST_F(TrackerCommandsTest, MakeKeyTogglesAPlanarTrackersPlanarKey) {
  scene().Begin();
  scene().Put(TKTYPE_PLANAR, TRACKER, trackers[0], TRACKER_TYPE);
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene(), corner, trackers[0], 2, {0.1 * (corner + 1), 0.1});
  PlaceTracked(trackers[0], 2, {0.25, 0.1});
  SetCornerKey(scene(), 0, trackers[0], 5, {0.3, 0.3});
  scene().Accept("Planar");
  Select({0});
  scene().SetFrame(5);
  Step(IDC_MAKEKEY, "Remove Key");
  EXPECT_FALSE(IsCornerKeyed(scene(), 0, trackers[0], 5));
  Step(IDC_MAKEKEY, "Make Tracker Key");
  for (int corner = 0; corner < 4; ++corner) EXPECT_TRUE(IsCornerKeyed(scene(), corner, trackers[0], 5)) << corner;
}

// Remove Key at a frame where a planar tracker has no key of its own still drops what was tracked there, so that the
// frame is tracked afresh.
TEST_F(TrackerCommandsTest, RemoveKeyRetracksAPlanarTrackerAtAFrameWithoutItsKey) {
  scene().Begin();
  scene().Put(TKTYPE_PLANAR, TRACKER, trackers[0], TRACKER_TYPE);
  for (const int frame : {2, 5})
    for (int corner = 0; corner < 4; ++corner)
      SetCornerKey(scene(), corner, trackers[0], frame, {0.1 * (corner + 1), 0.1});
  scene().SetTkEnabled(trackers[0], 8, true);
  scene().SetTkPos(trackers[0], 8, TK_VALID, {0.25, 0.1});
  scene().Accept("Planar");
  Select({0});
  scene().SetFrame(8);
  Step(IDK_REMOVE_KEY, "Remove Key");
  EXPECT_FALSE(scene().GetTkStatus(trackers[0], 8) & TK_VALID);
  EXPECT_TRUE(IsCornerKeyed(scene(), 0, trackers[0], 5));
}

}  // namespace
