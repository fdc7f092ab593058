#include "engine/solve/transform_applier.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class TransformApplierTest : public SceneTest {
 protected:
  TransformApplierTest() { MakeSolvedScene(scene, {.frames = 12, .trackers = 6, .movingObject = true}); }

  /// Where each tracker of the object is seen on each frame.
  std::vector<MvPoint> Images(int object) {
    std::vector<MvPoint> images;
    for (const int t : scene.ObjTrackers(object)) {
      for (int frame = 0; frame < 12; ++frame) {
        const Transform carrier = scene.IsCamera(object) ? Transform{} : scene.GetObjTransformValue(object, frame);
        images.push_back(scene.ProjectToImage(0, frame, TransformPoint(scene.GetTkSolved(t), carrier)).value());
      }
    }
    return images;
  }

  void ExpectSameImages(const std::vector<MvPoint>& a, const std::vector<MvPoint>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].x, b[i].x, 1e-9);
      EXPECT_NEAR(a[i].y, b[i].y, 1e-9);
    }
  }

  const Transform change = Transform::Translation({3, -2, 5}) * RotationZ(0.7);
};

TEST_F(TransformApplierTest, TheWholeSceneMovesWithoutChangingAnyImage) {
  const auto camera = Images(0), mover = Images(1);
  const Vector point = scene.GetTkSolved(0);
  TransformWhole(scene, -1, 4, change, false, 2.5);
  const Vector moved = scene.GetTkSolved(0), expected = TransformPoint(point * 2.5, change);
  EXPECT_NEAR(Distance(moved, expected), 0, 1e-9);
  ExpectSameImages(Images(0), camera);
  ExpectSameImages(Images(1), mover);
}

TEST_F(TransformApplierTest, AMovingObjectChangesItsOwnCoordinatesOnly) {
  const auto mover = Images(1);
  const Transform cameraPose = scene.GetObjTransformValue(0, 3);
  ApplyObjectTransform(scene, 1, 3, change, 0, false, 1);
  EXPECT_EQ(scene.GetObjTransformValue(0, 3), cameraPose);
  ExpectSameImages(Images(1), mover);
}

}  // namespace
