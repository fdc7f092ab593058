#include "ui/solver/stereo_dominance.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/stereo_values.h"
#include "support/app/app_test.h"

namespace {

/// A left camera with trackers A (linked to B on the right camera, with a seed) and C (locked, with no partner), and
/// a right camera with B and E, E linked to the left camera's D, which is locked.
class StereoDominanceTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
    MrvI& s = scene();
    s.Begin();
    right = s.NewCamera();
    s.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
    s.Put(STEREO_RIGHT, SHOT, s.GetObjShot(right), SHOT_STEREO);
    s.Put(0, SHOT, 0, SHOT_STDOMIN);  // the left camera leads
    s.Put(SOLVEMD_AUTOMATIC, OBJECT, 0, OBJ_SOLVEMD);
    s.Put(SOLVEMD_INDIRECT, OBJECT, right, OBJ_SOLVEMD);
    a = s.NewTracker(0), c = s.NewTracker(0), d = s.NewTracker(0);
    b = s.NewTracker(right), e = s.NewTracker(right);
    s.Put(b, TRACKER, a, TRACKER_LINK);
    s.Put(Vector(1, 2, 3), TRACKER, a, TRACKER_SEED);
    s.Put(4.5, TRACKER, a, TRACKER_DIST);
    s.Put(TKLOCK_XYZ | TKLOCK_PEGGED, TRACKER, a, TRACKER_AXLOCK);
    s.Put(1, TRACKER, a, TRACKER_ISSEED);
    s.Put(TKLOCK_Z | TKLOCK_ZERO, TRACKER, c, TRACKER_AXLOCK);
    s.Put(Vector(7, 0, 0), TRACKER, c, TRACKER_SEED);
    s.Put(d, TRACKER, e, TRACKER_LINK);
    s.Put(TKLOCK_XYZ, TRACKER, d, TRACKER_AXLOCK);
    s.Put(Vector(0, 9, 0), TRACKER, d, TRACKER_SEED);
    s.Accept("Stereo pair");
  }
  int Link(int t) const { return scene().Get<int>(TRACKER, t, TRACKER_LINK); }
  int Locks(int t) const { return scene().Get<int>(TRACKER, t, TRACKER_AXLOCK); }
  Vector Seed(int t) const { return scene().Get<Vector>(TRACKER, t, TRACKER_SEED); }
  bool Change(int dominance, const std::string& answer) {
    if (!answer.empty()) drive::WhenModal([answer] { drive::PressMessageBoxButton(answer); });
    scene().Begin();
    const bool done = ChangeStereoDominance(scene(), mainWindow(), 0, dominance);
    done ? scene().Accept("Dominance") : scene().Cancel();
    drive::Settle();
    return done;
  }

  int right = -1, a = -1, b = -1, c = -1, d = -1, e = -1;
};

TEST_F(StereoDominanceTest, ASideThatStaysAsksNothingAndCancelChangesNothing) {
  ASSERT_EQ(scene().GetObjOpposite(0), right);
  EXPECT_TRUE(Change(2, ""));  // left to centre-left
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_STDOMIN), 2);
  EXPECT_FALSE(Change(1, "Cancel"));
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_STDOMIN), 2);
  EXPECT_TRUE(Change(1, "No"));
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_STDOMIN), 1);
  EXPECT_EQ(Link(a), b);
}

TEST_F(StereoDominanceTest, YesTurnsTheLinksRoundWithTheirSeedsAndLocks) {
  EXPECT_TRUE(Change(1, "Yes"));
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_SOLVEMD), SOLVEMD_INDIRECT);
  EXPECT_EQ(scene().Get<int>(OBJECT, right, OBJ_SOLVEMD), SOLVEMD_AUTOMATIC);
  // B now links to A and carries what A had; A is cleared.
  EXPECT_EQ(Link(b), a);
  EXPECT_EQ(Seed(b).z, 3);
  EXPECT_EQ(scene().Get<double>(TRACKER, b, TRACKER_DIST), 4.5);
  EXPECT_EQ(Locks(b), TKLOCK_XYZ | TKLOCK_PEGGED);
  EXPECT_EQ(scene().Get<int>(TRACKER, b, TRACKER_ISSEED), 1);
  EXPECT_EQ(Link(a), -1);
  EXPECT_EQ(Locks(a), 0);
  EXPECT_EQ(Seed(a).z, 0);
  // D's lock moves to E, its partner, and D links to E; C, without a partner, loses its lock and seed.
  EXPECT_EQ(Link(d), e);
  EXPECT_EQ(Locks(e), TKLOCK_XYZ);
  EXPECT_EQ(Seed(e).y, 9);
  EXPECT_EQ(Link(e), -1);
  EXPECT_EQ(Locks(c), 0);
  EXPECT_EQ(Seed(c).x, 0);
  scene().Undo();
  EXPECT_EQ(Link(a), b);
  EXPECT_EQ(Locks(c), TKLOCK_Z | TKLOCK_ZERO);
}

}  // namespace
