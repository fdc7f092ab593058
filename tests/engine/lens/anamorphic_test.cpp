#include "engine/lens/anamorphic.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/scene.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class AnamorphicTest : public SceneTest {
 protected:
  AnamorphicTest() {
    MakeSolvedScene(scene, {.frames = 10, .trackers = 0, .movingObject = true});
    scene.Put(1.0, SCENE, SCENE_PNEAR);
  }
  // A point given in camera 0's axes at frame 2, in world coordinates.
  Vector World(const Vector& seen) const { return TransformPoint(seen, scene.GetObjTransformValue(0, kFrame)); }
  Vector Seen(const Vector& world) const {
    return TransformPoint(world, Transform::Invert(scene.GetObjTransformValue(0, kFrame)));
  }
  static constexpr int kFrame = 2;
};

// With a distance of 0.5 and a near plane of 1 the limit is -1.5: deeper points have y scaled by z / (z - d), so that
// an ordinary camera sees them where the solver's anamorphic camera sees the point itself, (x / -z, y / (d - z)).
TEST_F(AnamorphicTest, DeepPointsAreStretchedVerticallyByTheirDepth) {
  scene.SetObjAnaDistKey(0, kFrame, 0.5);
  struct Case {
    Vector seen;
    double yFactor;
  };
  for (const Case& c : {Case{{1, 2, -10}, -10 / -10.5}, Case{{1, 2, -1}, 1}, Case{{1, 2, 3}, 1}}) {
    const Vector moved = Seen(ApplyADCompensation(scene, 0, World(c.seen), kFrame));
    EXPECT_NEAR(moved.x, c.seen.x, 1e-9);
    EXPECT_NEAR(moved.y, c.seen.y * c.yFactor, 1e-9) << c.seen.z;
    EXPECT_NEAR(moved.z, c.seen.z, 1e-9);
    const Vector back = RemoveADCompensation(scene, 0, ApplyADCompensation(scene, 0, World(c.seen), kFrame), kFrame);
    EXPECT_LT(Distance(back, World(c.seen)), 1e-9);
  }
  const Vector deep{1, 2, -10}, moved = Seen(ApplyADCompensation(scene, 0, World(deep), kFrame));
  EXPECT_NEAR(moved.x / -moved.z, deep.x / -deep.z, 1e-12);
  EXPECT_NEAR(moved.y / -moved.z, deep.y / (0.5 - deep.z), 1e-12);
  const ADCompensation record = SetupADCompensationXform(scene, 0, {}, kFrame);
  EXPECT_TRUE(record.active);
  EXPECT_DOUBLE_EQ(record.depthLimit, -1.5);
  EXPECT_LT(Distance(record.Compensate(World({1, 2, -10})), ApplyADCompensation(scene, 0, World({1, 2, -10}), kFrame)),
            1e-9);
}

// The distance is the given object's own: a moving object without one keeps its points.
TEST_F(AnamorphicTest, AMovingObjectWithoutADistanceKeepsItsPoints) {
  scene.SetObjAnaDistKey(0, kFrame, 0.5);
  const Vector point{0.1, 0.2, 0.3};
  EXPECT_EQ(ApplyADCompensation(scene, 1, point, kFrame), point);
  EXPECT_EQ(scene.HasObjAnaDist(1), 0);
  scene.SetObjAnaDistKey(0, 5, 0.7);
  EXPECT_EQ(scene.HasObjAnaDist(0), 2);
}

}  // namespace
