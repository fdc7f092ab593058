#include "engine/roto/curve_import.h"

#include <gtest/gtest.h>

#include "engine/roto/curves.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/test_scene.h"

namespace {

class RoughImport : public SceneTest {
 protected:
  RoughImport() {
    SetShotLength(0, 10);
    curve = NewCurve(scene, -1, 0);
    for (const MvPoint p : {MvPoint{-0.2, 0.1}, MvPoint{0.3, -0.1}})
      SetCurvePointKey(scene, curve, AddCurvePoint(scene, curve), 0, p);
  }
  /// A selected tracker moving by `motion` each frame from `at`.
  void MovingTracker(MvPoint at, MvPoint motion) {
    const int tracker = AddTracker(0, at, 0, 9);
    for (int f = 0; f < 10; ++f) scene.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, at + motion * f);
    scene.SetTkSelected(tracker);
  }
  int curve = -1;
};

TEST_F(RoughImport, OneTrackerShiftsTheWholeCurveFrameByFrame) {
  MovingTracker({0, 0}, {0.01, 0.02});
  EXPECT_EQ(RoughImportCurve(scene, {.curve = curve, .startFrame = 0}), 9);
  for (int f = 1; f < 10; ++f) {
    EXPECT_TRUE(IsCurveKeyed(scene, curve, 1, f)) << f;
    EXPECT_NEAR(GetCurvePoint(scene, curve, 1, f).x, 0.3 + 0.01 * f, 1e-5) << f;
    EXPECT_NEAR(GetCurvePoint(scene, curve, 0, f).y, 0.1 + 0.02 * f, 1e-5) << f;
  }
}

TEST_F(RoughImport, FourTrackersCarryAScaleAndTheImportStopsAtTheLastFrameOrAKey) {
  // Points spread from the centre by 2 % a frame.
  for (const MvPoint p : {MvPoint{-0.5, -0.5}, MvPoint{0.5, -0.5}, MvPoint{0.5, 0.5}, MvPoint{-0.5, 0.4}})
    MovingTracker(p, p * 0.02);
  // Two frames before the end with a step of 5: the last frame is keyed and the import stops there.
  SetCurvePointKey(scene, curve, 0, 7, {-0.2, 0.1});
  SetCurvePointKey(scene, curve, 1, 7, {0.3, -0.1});
  EXPECT_EQ(RoughImportCurve(scene, {.curve = curve, .startFrame = 7, .minTrackers = 4, .step = 5}), 9);
  EXPECT_NEAR(GetCurvePoint(scene, curve, 1, 9).x, 0.3 * (1 + 0.02 * 9) / (1 + 0.02 * 7), 1e-4);
  // From frame 0 the key at frame 7 stops it.
  EXPECT_EQ(RoughImportCurve(scene, {.curve = curve, .startFrame = 0, .step = 1}), 7);
  EXPECT_TRUE(IsCurveKeyed(scene, curve, 0, 6));
  // Too few selected trackers: nothing is keyed.
  const int keyedBefore = IsCurveKeyed(scene, curve, 0, 8);
  EXPECT_EQ(RoughImportCurve(scene, {.curve = curve, .startFrame = 7, .minTrackers = 5, .step = 1}), 8);
  EXPECT_EQ(IsCurveKeyed(scene, curve, 0, 8), keyedBefore);
}

}  // namespace
