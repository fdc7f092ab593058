// The GeoH writes of a view's drag, on a parent with one child: pivots with and without their children, the pose at a
// key frame on all joints or only the free ones, and the whole path.
#include <gtest/gtest.h>

#include "engine/geoh/geoh_drag.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_track.h"
#include "scene/items/attributes/object.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 10;

// Sums the gaps of origin and rows, a mix of lengths and directions, so it is only good against a
// tiny tolerance.
double Distance(const Transform& a, const Transform& b) {
  double d = Length(a.t - b.t);
  for (int row = 0; row < 3; ++row) d += Length(a.row[row] - b.row[row]);
  return d;
}

// The parent keeps its default pivot and the child's lies 1 along x, so at rest they stand at (0,
// 0, 0) and (1, 0, 0); the positions the tests expect are these plus the drag.
class GeoHDrag : public SceneTest {
 protected:
  GeoHDrag() {
    SetShotLength(0, kFrames);
    parent = scene.NewGeoHObject(0, 0);
    child = scene.NewGeoHObject(0, 0, parent);
    Transform pivot;
    pivot.t = {1, 0, 0};
    scene.SetGeoPivot(child, pivot);
    // Every frame is solved up front, since the tests read solved placements at frames other than
    // the dragged one. Accepting afterwards makes this the state a test's Cancel goes back to.
    for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(GeoHTrack(scene, parent, f, kGeoSceneDirection, true));
    scene.Accept("Rig");
  }
  Transform Solved(int object, int frame) {
    Transform xf;
    scene.GetObjSolveTransform(object, frame, xf);
    return xf;
  }

  int parent = -1, child = -1;
};

TEST_F(GeoHDrag, TheRigStandsWhereItsPivotsPutIt) {
  EXPECT_LT(Distance(Solved(parent, 4), Transform()), 1e-9);
  EXPECT_LT(Length(Solved(child, 4).t - Vector(1, 0, 0)), 1e-9);
}

TEST_F(GeoHDrag, EditPivotsMovesThePivotAndTheChildrenStayOnlyWhenLocked) {
  const Transform up = Transform::Translation({0, 2, 0});
  for (const bool lockChildren : {false, true}) {
    SCOPED_TRACE(lockChildren ? "lock children" : "children follow");
    scene.Begin();
    const Transform childPivot = scene.GetGeoPivotW(child, 3);
    DragGeoHObject(scene, parent, 3, up, {.editPivots = true, .lockChildren = lockChildren});
    EXPECT_LT(Length(scene.GetGeoPivotW(parent, 3).t - Vector(0, 2, 0)), 1e-9);
    // The hierarchy was solved at the frame: the parent stands on its new pivot.
    EXPECT_LT(Length(Solved(parent, 3).t - Vector(0, 2, 0)), 1e-9);
    // Locked, the child's pivot stays at (1, 0, 0) in the world; otherwise it is carried along to
    // (1, 2, 0).
    const Vector expected = lockChildren ? childPivot.t : childPivot.t + Vector(0, 2, 0);
    EXPECT_LT(Length(scene.GetGeoPivotW(child, 3).t - expected), 1e-9);
    EXPECT_FALSE(scene.IsGeoKeyFrame(parent, 3)) << "a pivot move keys nothing";
    // Without this the second pass would start from a parent already raised by 2.
    scene.Cancel();
  }
}

TEST_F(GeoHDrag, APoseMoveKeysTheFrameAndAdjustRigSetsEveryJoint) {
  const Transform change = Transform::Translation({0.5, 0, 0.25});
  // Without adjust rig only the free joints take the pose; a new object's pose joints are all locked but for px.
  scene.Begin();
  // Accepted as a step of its own, so that cancelling the drag below leaves px free.
  SetGeoParamLocked(scene, parent, GEO_PX, 0, false);
  scene.Accept("Free px");
  scene.Begin();
  DragGeoHObject(scene, parent, 5, change, {});
  EXPECT_TRUE(scene.IsGeoKeyFrame(parent, 5));
  EXPECT_NEAR(GetGeoLockValue(scene, parent, GEO_PX, 5), 0.5, 1e-9);
  EXPECT_NEAR(GetGeoLockValue(scene, parent, GEO_PZ, 5), 0, 1e-9);
  scene.Cancel();

  scene.Begin();
  // Now pz takes its 0.25 although it is locked. The child rides along: 1 + 0.5 = 1.5 in x.
  DragGeoHObject(scene, parent, 5, change, {.adjustRig = true, .moveWhole = 1});
  EXPECT_TRUE(scene.IsGeoKeyFrame(parent, 5)) << "adjust rig wins over move whole";
  EXPECT_NEAR(GetGeoLockValue(scene, parent, GEO_PZ, 5), 0.25, 1e-9);
  EXPECT_LT(Length(Solved(parent, 5).t - Vector(0.5, 0, 0.25)), 1e-9);
  EXPECT_LT(Length(Solved(child, 5).t - Vector(1.5, 0, 0.25)), 1e-9);
  EXPECT_LT(Length(Solved(parent, 4).t), 1e-9) << "another frame keeps its pose";
  scene.Cancel();
}

TEST_F(GeoHDrag, MoveWholeCarriesThePathAtEveryFrame) {
  scene.Begin();
  // The offset goes into the whole path rather than one pose, so the frame gets no key and the
  // first, dragged and last frames all shift by 3.
  DragGeoHObject(scene, parent, 5, Transform::Translation({0, 0, 3}), {.moveWhole = 1});
  EXPECT_FALSE(scene.IsGeoKeyFrame(parent, 5));
  for (const int frame : {0, 5, 9}) {
    EXPECT_LT(Length(Solved(parent, frame).t - Vector(0, 0, 3)), 1e-9) << frame;
    EXPECT_LT(Length(Solved(child, frame).t - Vector(1, 0, 3)), 1e-9) << frame;
  }
  scene.Cancel();
}

TEST_F(GeoHDrag, AScaledChildPivotLengthensTheBone) {
  scene.Begin();
  // The factor multiplies the pivot's offset from the parent, 1 * 2.5 = 2.5, and the child's
  // solved placement at frame 2 follows at once.
  ScaleGeoHChildPivot(scene, child, 2, 2.5);
  EXPECT_LT(Length(scene.GetGeoPivot(child).t - Vector(2.5, 0, 0)), 1e-12);
  EXPECT_LT(Length(Solved(child, 2).t - Vector(2.5, 0, 0)), 1e-9);
  scene.Cancel();
}

TEST_F(GeoHDrag, ADoneObjectRefusesEveryBranch) {
  scene.Begin();
  scene.Put(1, OBJECT, parent, OBJ_GEO_DONE);
  const Transform pivot = scene.GetGeoPivot(parent);
  // The change is nonzero along x, y and z, so a move along any of them would show in the checks
  // below.
  DragGeoHObject(scene, parent, 5, Transform::Translation({1, 1, 1}), {.editPivots = true});
  DragGeoHObject(scene, parent, 5, Transform::Translation({1, 1, 1}), {.adjustRig = true});
  EXPECT_EQ(scene.GetGeoPivot(parent), pivot);
  EXPECT_FALSE(scene.IsGeoKeyFrame(parent, 5));
  EXPECT_LT(Length(Solved(parent, 5).t), 1e-9);
}

}  // namespace
