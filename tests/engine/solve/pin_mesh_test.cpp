#include "engine/solve/pin_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/geoh/geoh_joints.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_pins.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kImageWidth = 1920;
constexpr double kAspect = 16.0 / 9;
// One pixel across the image, in image units.
constexpr double kPixel = 2.0 / kImageWidth;

struct Pins : SceneTest {
  Pins() {
    scene.Put(kAspect, SHOT, 0, SHOT_ASPECT);
    if (scene.Get<Ruid>(SHOT, 0, SHOT_RUID) == 0) scene.Put(Ruid{77}, SHOT, 0, SHOT_RUID);
    camera = 0;
    scene.GetObjTransform(camera, 0, worldFromCamera);
    fov = scene.GetObjFOV(camera, 0);
  }

  /// A 2 x 1 card in its xy plane, centred on its origin.
  int Card() {
    const int mesh = NewMesh(scene);
    MeshGeometry geometry;
    geometry.vertices = kCorners;
    geometry.faces = {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
    SetMeshGeometry(scene, mesh, geometry);
    SetPinShot(scene, mesh, 0);
    scene.Put(0, MESH, mesh, MESH_PIN_FRAME);
    return mesh;
  }

  /// Where a world point lands in the shot's image.
  MvPoint Image(const Vector& world) const {
    const Vector c = TransformPoint(world, Transform::Invert(worldFromCamera));
    return *ProjectPin(c, fov, kAspect);
  }

  /// The largest distance, in pixels, between the card's corners as placed and where their pins want them.
  double WorstPinError(int mesh) const {
    const Transform placed = GetScaledMeshTransform(scene, mesh, 0);
    double worst = 0;
    for (int pin = 0; pin < scene.Count(MESH, mesh, MESH_PIN_POINTS); ++pin) {
      const MvPoint at = Image(TransformPoint(scene.Get<Vector>(MESH, mesh, MESH_PIN_POINTS, pin), placed));
      const MvPoint want = scene.Get<MvPoint>(MESH, mesh, MESH_PIN_UVS, pin);
      worst = std::max(worst, Length(at - want) / kPixel);
    }
    return worst;
  }

  static inline const std::vector<Vector> kCorners{{-1, -0.5, 0}, {1, -0.5, 0}, {1, 0.5, 0}, {-1, 0.5, 0}};
  int camera = 0;
  Transform worldFromCamera;
  double fov = 0;
};

TEST_F(Pins, FourCornerPinsFitACardToItsImageWithinHalfAPixel) {
  // Where the card really stands: 12 units ahead, turned and rolled.
  const Transform truth =
      Transform::Translation(TransformPoint({0.8, 0.3, -12}, worldFromCamera)) * (RotationZ(0.2) * RotationX(0.35));
  const int mesh = Card();
  // It starts nearer, off to one side and unturned.
  SetMeshTransform(scene, mesh, 0, Transform::Translation(TransformPoint({-1, 0, -9}, worldFromCamera)));
  for (const Vector& corner : kCorners) AddPin(scene, mesh, corner, Image(TransformPoint(corner, truth)));
  EXPECT_GT(WorstPinError(mesh), 50);

  ASSERT_TRUE(RunPin(scene, mesh));
  EXPECT_LT(WorstPinError(mesh), 0.5);
}

TEST_F(Pins, ASinglePinMovesTheCardAcrossTheViewAndNeverRollsIt) {
  const int mesh = Card();
  const Transform start = Transform::Translation(TransformPoint({0, 0, -10}, worldFromCamera)) * RotationZ(0.3);
  SetMeshTransform(scene, mesh, 0, start);
  const MvPoint target{0.4, -0.2};
  AddPin(scene, mesh, kCorners[2], target);
  ASSERT_TRUE(RunPin(scene, mesh));
  const Transform after = GetMeshTransform(scene, mesh, 0);
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(Length(after.row[row] - start.row[row]), 0, 1e-12) << row;
  EXPECT_LT(WorstPinError(mesh), 0.5);
  // The distance from the eye is kept: only the direction was free.
  EXPECT_NEAR(Length(after.t - worldFromCamera.t), Length(start.t - worldFromCamera.t), 1e-9);
}

TEST_F(Pins, ThePinFlagsChooseWhatMoves) {
  const Transform truth = Transform::Translation(TransformPoint({0.5, 0.2, -11}, worldFromCamera));
  const Transform start = Transform::Translation(TransformPoint({0, 0, -10}, worldFromCamera));
  const int mesh = Card();
  for (const Vector& corner : kCorners) AddPin(scene, mesh, corner, Image(TransformPoint(corner, truth)));

  // Pinning the camera leaves the mesh where it is and moves the camera until the corners land.
  SetMeshTransform(scene, mesh, 0, start);
  scene.Put(kPinDefaultFlags | kPinObject, MESH, mesh, MESH_PIN_FLAGS);
  ASSERT_TRUE(RunPin(scene, mesh));
  EXPECT_EQ(GetMeshTransform(scene, mesh, 0), start);
  Transform moved;
  scene.GetObjTransform(camera, 0, moved);
  EXPECT_GT(Length(moved.t - worldFromCamera.t), 0.1);

  // The whole scene never takes a field of view or a scale: those flags are cleared even when the fit then fails.
  scene.Put(kPinScene | kPinFov | kPinWidth | kPinDepth, MESH, mesh, MESH_PIN_FLAGS);
  DeletePins(scene, mesh, -1);
  EXPECT_FALSE(RunPin(scene, mesh));
  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_PIN_FLAGS), kPinScene);
}

// With all three axis scales free and three pins, the fit takes one overall scale, at the mesh's distance: the mesh is
// written back at that scale, so that its corners land on their pins.
TEST_F(Pins, AnOverallScaleFromThreePinsScalesTheMesh) {
  const Vector at = TransformPoint({0.3, 0.1, -12}, worldFromCamera);
  const Transform truth = Transform::Translation(at) * RotationX(0.2) * Transform::Scaling({1.5, 1.5, 1.5});
  const int mesh = Card();
  SetMeshTransform(scene, mesh, 0, Transform::Translation(at));
  scene.Put(kPinRoll | kPinTilt | kPinWidth | kPinDepth | kPinHeight, MESH, mesh, MESH_PIN_FLAGS);
  for (int corner = 0; corner < 3; ++corner)
    AddPin(scene, mesh, kCorners[corner], Image(TransformPoint(kCorners[corner], truth)));
  ASSERT_TRUE(RunPin(scene, mesh));
  const Vector scale = scene.Get<Vector>(MESH, mesh, MESH_SCALE);
  EXPECT_NEAR(scale.x, 1.5, 1e-3);
  EXPECT_NEAR(scale.y, 1.5, 1e-3);
  EXPECT_NEAR(scale.z, 1.5, 1e-3);
  EXPECT_LT(WorstPinError(mesh), 0.5);
}

// A mesh on a GeoH object with more than one key frame poses its host at the pin frame: on every joint with the
// adjust-rig switch, else only on the free ones.
TEST_F(Pins, AGeoHHostTakesThePoseOnTheJointsTheAdjustRigSwitchChooses) {
  const Transform truth = Transform::Translation(TransformPoint({0.5, 0.2, -11}, worldFromCamera));
  for (const int adjustRig : {0, 1}) {
    SCOPED_TRACE(adjustRig ? "adjust rig" : "free joints only");
    const int host = scene.NewGeoHObject(0, 0);
    // A new object's pose joints are all locked; px is freed.
    SetGeoParamLocked(scene, host, GEO_PX, 0, false);
    scene.SetGeoKeyFrame(host, 0, true);
    scene.SetGeoKeyFrame(host, 5, true);
    const int mesh = Card();
    scene.Put(host, MESH, mesh, MESH_PARENT);
    scene.Put(kPinDefaultFlags | kPinObject, MESH, mesh, MESH_PIN_FLAGS);
    for (const Vector& corner : kCorners) AddPin(scene, mesh, corner, Image(TransformPoint(corner, truth)));
    std::array<double, 6> before{};
    for (int joint = 0; joint < 6; ++joint) before[joint] = GetGeoLockValue(scene, host, joint, 0);
    scene.adjust_rig = adjustRig;
    ASSERT_TRUE(RunPin(scene, mesh));
    scene.adjust_rig = 0;
    int changedLocked = 0;
    for (int joint = GEO_PY; joint <= GEO_PZ; ++joint)
      if (std::abs(GetGeoLockValue(scene, host, joint, 0) - before[joint]) > 1e-6) ++changedLocked;
    if (adjustRig)
      EXPECT_GT(changedLocked, 0);
    else
      EXPECT_EQ(changedLocked, 0);
  }
}

TEST_F(Pins, WithoutAShotFrameOrPinsNothingIsFitted) {
  const int mesh = Card();
  EXPECT_FALSE(RunPin(scene, mesh));  // no pins
  AddPin(scene, mesh, kCorners[0], {0, 0});
  scene.Put(Ruid{123456789}, MESH, mesh, MESH_PIN_SHOT);
  EXPECT_EQ(GetPinShot(scene, mesh), -1);
  EXPECT_FALSE(RunPin(scene, mesh));
  SetPinShot(scene, mesh, 0);
  scene.Put(-1, MESH, mesh, MESH_PIN_FRAME);
  EXPECT_FALSE(RunPin(scene, mesh));
  // Deleting all pins of a mesh without pins changes nothing.
  DeletePins(scene, mesh, -1);
  DeletePins(scene, mesh, -1);
  EXPECT_EQ(scene.CountOrZero(MESH, mesh, MESH_PIN_POINTS), 0);
}

TEST_F(Pins, NullingTheErrorsPutsEachPinOnItsPointsProjection) {
  const int mesh = Card();
  SetMeshTransform(scene, mesh, 0, Transform::Translation(TransformPoint({0.3, 0, -8}, worldFromCamera)));
  AddPin(scene, mesh, kCorners[0], {0.9, 0.9});
  AddPin(scene, mesh, kCorners[1], {-0.9, 0.1});
  NullPinErrors(scene, mesh);
  EXPECT_LT(WorstPinError(mesh), 1e-6);
}

}  // namespace
