#include "engine/solve/transform_applier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/geoh/geoh_joints.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"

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

// A GeoH object's distances take the scene's new units: the limits of its offsets and the lock values of its offsets
// and distance. Its angles keep theirs.
TEST_F(TransformApplierTest, AGeoHObjectsDistancesScaleWithTheScene) {
  scene.Put(SOLVEMD_GEOH, OBJECT, 1, OBJ_SOLVEMD);
  scene.Put(-2.0, OBJECT, 1, OBJ_GEO_MIN + GEO_PX);
  scene.Put(4.0, OBJECT, 1, OBJ_GEO_MAX + GEO_PZ);
  scene.Put(30.0, OBJECT, 1, OBJ_GEO_MAX + GEO_RX);
  scene.SetGeoLockKey(1, GEO_PY, 5, -0.5);
  scene.SetGeoLockKey(1, GEO_DIST, 5, 1.5);
  scene.SetGeoLockKey(1, GEO_RY, 5, 20.0);
  TransformWhole(scene, -1, 4, change, false, 2.5);
  EXPECT_DOUBLE_EQ(scene.Get<double>(OBJECT, 1, OBJ_GEO_MIN + GEO_PX), -5.0);
  EXPECT_DOUBLE_EQ(scene.Get<double>(OBJECT, 1, OBJ_GEO_MAX + GEO_PZ), 10.0);
  EXPECT_DOUBLE_EQ(scene.Get<double>(OBJECT, 1, OBJ_GEO_MAX + GEO_RX), 30.0);
  EXPECT_DOUBLE_EQ(GetGeoLockValue(scene, 1, GEO_PY, 5), -1.25);
  EXPECT_DOUBLE_EQ(GetGeoLockValue(scene, 1, GEO_DIST, 5), 3.75);
  EXPECT_DOUBLE_EQ(GetGeoLockValue(scene, 1, GEO_RY, 5), 20.0);
}

// The stored shapes of a camera's constraints go with its trackers. By hand: the plane z = 2, scaled by 2.5 to z = 5,
// keeps its normal under a turn about Z and rises by 5 to z = 10; a box at (1, 0, 0) of size (1, 2, 3) goes to
// 2.5 (cos 0.7, sin 0.7, 0) + (3, -2, 5) with a turn of 0.7 about its z and a size 2.5 times larger.
TEST_F(TransformApplierTest, ConstraintShapesMoveWithTheirCamera) {
  const int plane = scene.NewConstraint(0), box = scene.NewConstraint(0), ratio = scene.NewConstraint(0);
  scene.PutS("FlattenPlane", ADVCNS, plane, ADVCNS_KIND);
  scene.Put(Vector{0, 0, 1}, ADVCNS, plane, ADVCNS_RESULT);
  scene.Put(Vector{2, 7, 7}, ADVCNS, plane, ADVCNS_RESULT + 1);
  scene.PutS("Box", ADVCNS, box, ADVCNS_KIND);
  scene.Put(Vector{1, 0, 0}, ADVCNS, box, ADVCNS_RESULT);
  scene.Put(Vector{1, 2, 3}, ADVCNS, box, ADVCNS_RESULT + 2);
  scene.PutS("DistanceRatio", ADVCNS, ratio, ADVCNS_KIND);
  scene.Put(Vector{1, 2, 3}, ADVCNS, ratio, ADVCNS_RESULT);

  TransformWhole(scene, -1, 4, change, false, 2.5);
  const auto result = [&](int c, int k) { return scene.Get<Vector>(ADVCNS, c, ADVCNS_RESULT + k); };
  EXPECT_LT(Distance(result(plane, 0), {0, 0, 1}), 1e-12);
  EXPECT_LT(Distance(result(plane, 1), {10, 0, 0}), 1e-12);
  EXPECT_LT(Distance(result(box, 0), Vector{2.5 * std::cos(0.7) + 3, 2.5 * std::sin(0.7) - 2, 5}), 1e-12);
  EXPECT_LT(Distance(result(box, 1), {0, 0, 0.7}), 1e-12);
  EXPECT_LT(Distance(result(box, 2), {2.5, 5, 7.5}), 1e-12);
  EXPECT_EQ(result(ratio, 0), (Vector{1, 2, 3}));
}

}  // namespace
