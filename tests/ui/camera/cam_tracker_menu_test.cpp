/*
 * Drives the camera view's tracker menu against a real scene: select trackers, run an item, then
 * read back attributes, item states and the name of the top undo step. The queries answer with
 * small codes: -2 where no selected tracker counts for the item, -1 where the seed values differ,
 * otherwise 0 or 1. Axis locks differ, as a mixed selection reads 0 there. Edits of the scene
 * stand between Begin and Accept, so the menu is asked after the selection has been accepted.
 */
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cam_view_fixture.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/ml/model_availability.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/user_interface.h"
#include "support/core/damaged_files.h"
#include "ui/camera/cam_tracker_menu.h"
#include "ui/window/main_window.h"

namespace {

class CamTrackerMenuTest : public CamViewFixture {
 protected:
  /// Two selected trackers of the shown object; `set` gives each its attributes.
  CamView& TwoSelected(const std::function<void(int index, int tracker)>& set) {
    // The view is opened before Begin, since CreateTrackerAt places the trackers through it.
    CamView& view = OpenView();
    scene().Begin();
    for (int i = 0; i < 2; ++i) {
      // The two stand apart, at x = -0.5 and x = 0.5.
      const int tracker = CreateTrackerAt(view, {-0.5 + i, 0});
      set(i, tracker);
      trackers.push_back(tracker);
    }
    // Clearing first makes the selection exactly these two, whatever creating them left selected.
    scene().ClearTkSelection();
    for (const int tracker : trackers) scene().SetTkSelected(tracker);
    scene().Accept("Trackers");
    return view;
  }
  int Get(int i, int attribute) { return scene().Get<int>(TRACKER, trackers[i], attribute); }
  std::string TopUndo() {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  // In order of creation, which is what Get's index `i` refers to; empty until a test has created
  // its trackers, so Get must not be called earlier.
  std::vector<int> trackers;
};

TEST_F(CamTrackerMenuTest, LockedTrackersCountOnlyForWhatTheyStillShow) {
  CamView& view = TwoSelected([&](int i, int tracker) {
    scene().Put(1, TRACKER, tracker, TRACKER_DONE);
    // `i` doubles as the value: tracker 0 is no seed, tracker 1 is one, which gives the mixed
    // answer below.
    scene().Put(i, TRACKER, tracker, TRACKER_ISSEED);
  });
  const int object = view.objectIndex, frame = view.Frame();
  // Both trackers are done, so neither counts for enable or type, while done and seed are still
  // answered.
  EXPECT_EQ(CommonTrackerValue(scene(), object, IDC_TRK_ENA, frame), -2);
  EXPECT_EQ(CommonTrackerValue(scene(), object, IDC_TRK_TYPE, frame), -2);
  EXPECT_EQ(CommonTrackerValue(scene(), object, IDC_TRK_DONE, frame), 1);
  EXPECT_EQ(CommonTrackerValue(scene(), object, IDC_S3D_SEED, frame), -1);  // one seed, one not
  {
    // The braces end this object's life before the calls that follow, so failed checks throw in
    // this one statement alone.
    const damage::ChecksThrow checksThrow;
    EXPECT_EQ(damage::FailedCheckText([&] { CommonTrackerValue(scene(), object, IDM_VIEW_IMAGE, frame); }), "0");
  }
  EXPECT_EQ(CommonTrackerValue(scene(), object + 1, IDC_TRK_DONE, frame), -2);  // not the active object
  // The menu greys the type items and shows "Seed" enabled, unchecked.
  EXPECT_EQ(TrackerItemState(view, IDM_TRK_T_MATCH), -2);
  EXPECT_EQ(TrackerItemState(view, IDM_TRK_SEED), -1);
}

TEST_F(CamTrackerMenuTest, SeedTurnsOnForAllUnlessAllAreSeedsAndPeggedKeepsTheAxisLocks) {
  CamView& view = TwoSelected([&](int i, int tracker) {
    scene().Put(i, TRACKER, tracker, TRACKER_ISSEED);
    scene().Put(12, TRACKER, tracker, TRACKER_AXLOCK);
  });
  // From seeds 0 and 1 the first run gives 1 and 1, sum 2; the second finds both set and gives sum
  // 0. A plain toggle of each would have left the sum at 1.
  ASSERT_TRUE(RunTrackerItem(view, IDM_TRK_SEED));
  EXPECT_EQ(Get(0, TRACKER_ISSEED) + Get(1, TRACKER_ISSEED), 2);
  EXPECT_EQ(TopUndo(), "Seed tracker");
  RunTrackerItem(view, IDM_TRK_SEED);
  EXPECT_EQ(Get(0, TRACKER_ISSEED) + Get(1, TRACKER_ISSEED), 0);
  RunTrackerItem(view, IDM_TRK_PEGGED);
  // Pegging adds its bit to the 12 already there; overwriting the code would lose the axis locks.
  EXPECT_EQ(Get(0, TRACKER_AXLOCK), 12 | TKLOCK_PEGGED);
  EXPECT_FALSE(RunTrackerItem(view, IDM_VIEW_IMAGE));
}

TEST_F(CamTrackerMenuTest, AxisLockItemsSetToggleAndShowTheCommonCode) {
  CamView& view = TwoSelected([&](int i, int tracker) { scene().Put(i ? 14 : 12, TRACKER, tracker, TRACKER_AXLOCK); });
  // Codes 12 and 14 have no common code: nothing is checked, not even "Height locked".
  for (const int id : {IDM_S3D_PT_FLOOR, IDM_S3D_PT_LRAXIS, IDM_S3D_PT_ZLOCKED})
    EXPECT_EQ(TrackerItemState(view, id), 0) << id;
  RunTrackerItem(view, IDM_S3D_PT_ORIGIN);
  EXPECT_EQ(Get(0, TRACKER_AXLOCK), 15);
  EXPECT_EQ(TrackerItemState(view, IDM_S3D_PT_ORIGIN), 1);
  // Item states do not exclude one another: the common code 15 checks both the origin item and
  // "Height locked".
  EXPECT_EQ(TrackerItemState(view, IDM_S3D_PT_ZLOCKED), 1);
  RunTrackerItem(view, IDM_S3D_PT_ORIGIN);  // again: unconstrained
  EXPECT_EQ(Get(1, TRACKER_AXLOCK), 0);
  // Starts from code 0, left by the second origin run, so the result is TKLOCK_Z with no other
  // bit.
  RunTrackerItem(view, IDM_S3D_PT_ZLOCKED);
  EXPECT_EQ(Get(0, TRACKER_AXLOCK), TKLOCK_Z);
  EXPECT_EQ(TopUndo(), "Tracker Axis Locks");
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Clear");
  // An empty selection greys the item with -2, unlike the 0 of a selection whose codes differ.
  EXPECT_EQ(TrackerItemState(view, IDM_S3D_PT_FLOOR), -2);
}

TEST_F(CamTrackerMenuTest, AxisLockItemsOfThreeTrackersWithoutACommonCode) {
  // A coordinate set-up leaves its three trackers with different codes; selected together, none is checked.
  CamView& view = OpenView();
  scene().Begin();
  for (const int code : {15, 14, 12}) {
    // The growing list spaces them: sizes 0, 1 and 2 give x = -0.5, -0.1 and 0.3, so the push_back
    // must stay inside the loop.
    const int tracker = CreateTrackerAt(view, {-0.5 + 0.4 * double(trackers.size()), 0});
    scene().Put(code, TRACKER, tracker, TRACKER_AXLOCK);
    trackers.push_back(tracker);
  }
  scene().ClearTkSelection();
  for (const int tracker : trackers) scene().SetTkSelected(tracker);
  scene().Accept("Trackers");
  for (const int id : {IDM_S3D_PT_ORIGIN, IDM_S3D_PT_LRAXIS, IDM_S3D_PT_FLOOR, IDM_S3D_PT_ZLOCKED})
    EXPECT_EQ(TrackerItemState(view, id), 0) << id;
}

TEST_F(CamTrackerMenuTest, TrackerItemsWorkWithoutTheTrackerPanel) {
  CamView& view = TwoSelected([](int, int) {});
  ASSERT_EQ(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  const int frame = view.Frame();
  const auto both = [&](const std::function<bool(int tracker)>& has) { return has(trackers[0]) && has(trackers[1]); };
  struct Case {
    int item;
    const char* undoName;
    std::function<bool(int tracker)> done;
  };
  // The order matters, as each row starts from the state the last one left. Remove Key clears the
  // key, Make Tracker Key sets it again, and Truncate Keys has one to remove. Done comes last
  // because done trackers no longer count for enable.
  const Case cases[] = {
      {IDM_TRK_HANDANIM, "Tracker Hand Animated", [&](int t) { return scene().TkHandAnimated(t, frame); }},
      {IDM_TRK_UNKEY, "Remove Key", [&](int t) { return scene().FindTkKey(t, frame) < 0; }},
      {IDM_TRK_KEYED, "Make Tracker Key", [&](int t) { return scene().FindTkKey(t, frame) >= 0; }},
      {IDM_TRK_TRUNCATE, "Truncate Keys", [&](int t) { return scene().FindTkKey(t, frame) < 0; }},
      {IDM_TRK_ENABLE, "Tracker Enable", [&](int t) { return !scene().TkEnabled(t, frame); }},
      {IDM_TRK_DONE, "Tracker Done", [&](int t) { return scene().IsTkDone(t); }},
  };
  for (const Case& c : cases) {
    const int steps = scene().UndoCount();
    // Goes through the view's own command handler instead of RunTrackerItem, so the routing is
    // tested too.
    view.OnCommand(c.item, 0);
    // One step for two trackers: a single undo takes the item back for both.
    EXPECT_EQ(scene().UndoCount(), steps + 1) << c.undoName;
    EXPECT_EQ(TopUndo(), c.undoName);
    EXPECT_TRUE(both(c.done)) << c.undoName;
  }
}

}  // namespace

namespace {

/// Keeps the messages that would have been boxes.
class RecordingInterface : public app::IUserInterface {
 public:
  // Answers OK at once, so no test waits for a user. The text is copied into a string because the
  // view passed in may not outlive the call.
  int ShowMessage(std::string_view text, std::string_view, int, const std::any&) override {
    shown.emplace_back(text);
    return app::kAnswerOk;
  }
  bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return true; }
  std::vector<std::string> shown;
};

TEST_F(CamTrackerMenuTest, NeuralNetSaysItsModelIsNotInstalledAndLeavesTheType) {
  CamView& view = TwoSelected([&](int, int tracker) { scene().Put(TKTYPE_MATCH, TRACKER, tracker, TRACKER_TYPE); });
  // The scene and the test share the recorder, so `shown` can still be read here while the scene
  // uses it.
  auto recording = std::make_shared<RecordingInterface>();
  auto previous = scene().ExchangeUserInterface(recording);
  const std::string message = ModelNotInstalledMessage(kNeuralTracking);
  EXPECT_TRUE(message.starts_with("The model for Neural Net tracking is not installed.\nNeural net models go in "));
  EXPECT_NE(message.find("/NNModels: one folder for each model, holding its nnconfig.txt"), std::string::npos);

  EXPECT_TRUE(IsOwnTrackerItem(IDM_TRK_T_NEURAL));
  // True means the item was handled, not that the type changed: both trackers keep TKTYPE_MATCH.
  EXPECT_TRUE(RunTrackerItem(view, IDM_TRK_T_NEURAL));
  EXPECT_EQ(recording->shown, std::vector<std::string>{message});
  EXPECT_EQ(Get(0, TRACKER_TYPE), TKTYPE_MATCH);
  EXPECT_EQ(Get(1, TRACKER_TYPE), TKTYPE_MATCH);

  // Asked by a script or the port: the text goes to the error, and no box is shown.
  scene().recordErrors = true;
  scene().errorText.clear();
  EXPECT_TRUE(RunTrackerItem(view, IDM_TRK_T_NEURAL));
  EXPECT_EQ(scene().errorText, message);
  // Still the one message from the first run.
  EXPECT_EQ(recording->shown.size(), 1u);
  scene().recordErrors = false;
  scene().errorText.clear();
  scene().ExchangeUserInterface(previous);
}

}  // namespace
