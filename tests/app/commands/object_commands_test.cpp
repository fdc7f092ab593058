#include <gtest/gtest.h>

#include "app/commands/selection_majority.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "ui/window/action_ids.h"

namespace {

TEST(SelectionMajority, MostWinAndTiesAlternate) {
  const auto votes = [](std::vector<bool> items, int fallback) {
    return SelectionMajority(int(items.size()), fallback, [&](int i) { return bool(items[i]); });
  };
  EXPECT_EQ(votes({}, 1), 1);
  EXPECT_EQ(votes({}, 0), 0);
  EXPECT_EQ(votes({true, true, false}, 0), 1);
  EXPECT_EQ(votes({true, false, false}, 1), 0);
  EXPECT_EQ(votes({true, false}, 0), 1);  // the first tie
  EXPECT_EQ(votes({false, true}, 0), 0);
  EXPECT_EQ(votes({true, false, true, false}, 0), 1);
}

class ObjectCommandsTest : public AppTest {};

TEST_F(ObjectCommandsTest, SwitchingObjectsWrapsAndMergesIntoOneStep) {
  SetShotLength(10);
  scene().Begin();
  const int second = scene().NewCamera();
  scene().Accept("Second camera");
  scene().SetActiveObject(0, true);
  const int steps = scene().UndoCount();
  Send(IDK_ACTIVATE_NEXT_OBJECT);
  EXPECT_EQ(scene().ActiveObject(), second);
  Send(IDK_ACTIVATE_NEXT_OBJECT);
  EXPECT_EQ(scene().ActiveObject(), 0);
  Send(IDK_ACTIVATE_PREVIOUS_OBJECT);
  EXPECT_EQ(scene().ActiveObject(), second);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
}

TEST_F(ObjectCommandsTest, ShowHidesTheSelectedTrackersByMajority) {
  SetShotLength(10);
  scene().Begin();
  const int a = scene().NewTracker(0), b = scene().NewTracker(0), c = scene().NewTracker(0);
  scene().Put(1, TRACKER, a, TRACKER_SHOWN);
  scene().Put(1, TRACKER, b, TRACKER_SHOWN);
  scene().Put(0, TRACKER, c, TRACKER_SHOWN);
  for (const int tracker : {a, b, c}) scene().SetTkSelected(tracker);
  scene().Accept("Trackers");
  Send(IDC_3D_SHOW);
  for (const int tracker : {a, b, c}) EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_SHOWN), 0);
}

}  // namespace
