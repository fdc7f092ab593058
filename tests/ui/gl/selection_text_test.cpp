#include "ui/gl/selection_text.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

class SelectionTextTest : public SceneTest {
 protected:
  /// Two selected camera trackers "A" and "B", neither solved nor a seed; the current frame is 4.
  void SetUp() override {
    SetShotLength(0, 10);
    a = AddTracker(0, {0.1, 0.1}, 0, 9);
    b = AddTracker(0, {0.2, 0.2}, 0, 9);
    scene.SetTkName(a, "A");
    scene.SetTkName(b, "B");
    scene.SetTkSelected(a);
    scene.SetTkSelected(b);
    scene.SetFrame(4);
  }
  void Seed(int tracker, const Vector& at) {
    scene.Put(at, TRACKER, tracker, TRACKER_SEED);
    scene.Put(1, TRACKER, tracker, TRACKER_ISSEED);
  }

  int a = -1, b = -1;
};

// Two trackers with a position each give their distance: a solved one where the solve put it, an unsolved seed at
// its seed. A solved tracker is never measured from its seed, also when its per-frame solve has nothing at the frame.
TEST_F(SelectionTextTest, TwoTrackersGiveTheirDistanceOnlyWhenBothHaveAPosition) {
  EXPECT_EQ(DescribeSelection(scene), "(2 trackers)");  // neither solved nor a seed
  scene.SetTkSolved(b, {0, 0, 0}, TKSOLVE_STATIC);
  EXPECT_EQ(DescribeSelection(scene), "(2 trackers)");  // A has no position
  Seed(a, {1, 2, 2});
  EXPECT_EQ(DescribeSelection(scene), "A/B = 3");  // A's seed to B's solve: sqrt(1 + 4 + 4)
  scene.SetTkSolved(a, {0, 4, 0}, TKSOLVE_STATIC);
  EXPECT_EQ(DescribeSelection(scene), "A/B = 4");  // solved, A is no longer measured from its seed
  // Solved frame by frame with an entry at frame 6 only: at frame 4 A has no position, its seed notwithstanding.
  scene.SetTkSolved(a, {0, 4, 0}, TKSOLVE_PER_FRAME);
  scene.Put(IndividKey{KEY_KEYED, 0, 0, 2.5}, TRACKER, a, TRACKER_INDPATH, 6);
  EXPECT_EQ(DescribeSelection(scene), "(2 trackers)");
  scene.SetFrame(6);
  EXPECT_EQ(DescribeSelection(scene), "A/B = 2.5");
}

}  // namespace
