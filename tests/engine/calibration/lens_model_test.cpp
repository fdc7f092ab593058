// The lens projection models: each kind's rays go back to the image points they came from, the radial polynomial
// inverts to its turning point, and the lens solver's maps and tracker moves follow its projection.
#include "engine/calibration/lens_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/parallel.h"
#include "engine/calibration/strait.h"
#include "engine/formats/image_file.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;

class LensModels : public SceneTest {
 protected:
  LensModels() { SetShotLength(0, 5); }
};

TEST_F(LensModels, EveryKindTakesItsRaysBackToTheirImagePoints) {
  struct Case {
    int kind;
    double fov, quadratic, cubic, quartic;
  };
  const Case cases[] = {
      {kLensLinear, 60, 0.05, -0.01, 0.002},  {kLensInverseLinear, 50, -0.04, 0, 0.01},
      {kLensAnamorphic, 45, 0.03, 0, -0.004}, {kLensFisheye, 170, 0.02, 0, 0},
      {kLensEquiSolid, 150, -0.02, 0, 0},     {kLensOrthographic, 120, 0.01, 0, 0},
      {kLensStereographic, 200, 0.03, 0, 0},
  };
  for (const Case& c : cases) {
    Strait solver(scene, 0);
    solver.lens = {.fov = c.fov * kDegree, .quadratic = c.quadratic, .cubic = c.cubic, .quartic = c.quartic};
    solver.SetLensType(c.kind, kUseDistortion);
    ASSERT_TRUE(solver.model) << c.kind;
    double worst = 0;
    for (double x = -0.9; x <= 0.9; x += 0.15) {
      for (double y = -0.9; y <= 0.9; y += 0.15) {
        const Vector ray = solver.model->ImageToRay(x, y);
        EXPECT_NEAR(Length(ray), 1, 1e-9) << c.kind;
        bool valid = false;
        const MvPoint back = solver.model->RayToImage(&valid, ray);
        EXPECT_TRUE(valid) << c.kind << " at " << x << ", " << y;
        worst = std::max(worst, std::hypot(back.x - x, back.y - y));
      }
    }
    EXPECT_LT(worst, 1e-6) << "kind " << c.kind;
  }
}

// Rays worked by hand from the projections' definitions: without distortion a rectilinear lens of 90 degrees puts the
// image's right edge 45 degrees off the axis, and an equidistant fisheye of 180 degrees with radius 1 puts an image
// radius of 0.5 at 45 degrees; a field of view below its positive lower limit is raised to it when stored.
TEST_F(LensModels, RaysMatchHandWorkedProjectionsAndStoredValuesKeepTheirLimits) {
  Strait solver(scene, 0);
  solver.aspect = 2, solver.invAspect = 0.5;
  solver.lens = {.fov = 90 * kDegree};
  solver.SetLensType(kLensLinear, kUseDistortion);
  // (1, 1) lies at (1, 0.5) half widths: tan 45 = 1, so the ray is (1, -0.5, -1) normalised.
  const Vector linear = solver.model->ImageToRay(1, 1);
  const double n = std::sqrt(1 + 0.25 + 1);
  EXPECT_NEAR(linear.x, 1 / n, 1e-12);
  EXPECT_NEAR(linear.y, -0.5 / n, 1e-12);
  EXPECT_NEAR(linear.z, -1 / n, 1e-12);

  solver.lens = {.fov = 180 * kDegree, .radius = 1};
  solver.SetLensType(kLensFisheye, kUseDistortion);
  const Vector fisheye = solver.model->ImageToRay(0.5, 0);
  EXPECT_NEAR(fisheye.x, std::sin(45 * kDegree), 1e-12);
  EXPECT_NEAR(fisheye.z, -std::cos(45 * kDegree), 1e-12);
  // A ray behind the lens is still an image point of a fisheye (valid), 135 degrees off the axis at radius 1.5.
  bool valid = false;
  const MvPoint behind = solver.model->RayToImage(&valid, Vector{std::sin(45 * kDegree), 0, std::cos(45 * kDegree)});
  EXPECT_TRUE(valid);
  EXPECT_NEAR(behind.x, 1.5, 1e-12);

  solver.lens = {.fov = 60 * kDegree};
  solver.doLens = 1;
  solver.SetLensType(kLensLinear, kUseDistortion | kFitQuadratic);
  MvLensModel& model = *solver.model;
  ASSERT_EQ(model.numVars, 2);  // the quadratic, then the field of view
  model.params[0] = -3;
  model.params[1] = 0.1 * kDegree;
  model.StoreParams();
  EXPECT_EQ(solver.lens.quadratic, -3);  // a negative lower limit never clamps
  EXPECT_NEAR(solver.lens.fov, 0.5 * kDegree, 1e-15);
}

// The solver's view figures for an ideal 60-degree lens seen through a 90-degree output view (output focal factor 1):
// a source pixel at the centre spans 2 / width tan 30 in the tangent plane and tan 30 output pixels, the plate is
// tan 30 half widths wide, and the true field of view is the lens's own.
TEST_F(LensModels, TheViewFiguresOfAnIdealLensMatchItsTangents) {
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree};
  solver.SetLensType(kLensLinear, kUseDistortion);
  solver.SetOutputFov(90 * kDegree);
  const double t = std::tan(30 * kDegree);
  ASSERT_GT(solver.imageWidth, 0);
  EXPECT_NEAR(solver.Quantum(), 2.0 / solver.imageWidth * t, 1e-12);
  EXPECT_NEAR(solver.RezRat(), t, 1e-9);
  EXPECT_NEAR(solver.HPlate(), t, 1e-12);
  EXPECT_NEAR(solver.TrueFov(), 60, 1e-9);
  // Aimed 10 degrees across, the plate's edges are no longer symmetric but the lens's own angle stays.
  solver.SetOutputAim({0, 10 * kDegree});
  EXPECT_NEAR(solver.TrueFov(), 60, 1e-9);
  EXPECT_NEAR(solver.HPlate(), (std::tan(40 * kDegree) + std::tan(20 * kDegree)) / 2, 1e-12);
}

// An ideal 60-degree lens re-projected at its own aspect fills an output view of exactly 60 degrees: wider, the view's
// corners leave the source image. Searched with the aim free, the centred lens keeps its aim and its angle.
TEST_F(LensModels, TheLargestInscribedViewOfAnIdealLensIsItsOwnFieldOfView) {
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree};
  solver.SetLensType(kLensLinear, kUseDistortion);
  solver.outaspect = solver.aspect;
  EXPECT_TRUE(solver.FitsInside(59.9 * kDegree));
  EXPECT_FALSE(solver.FitsInside(60.1 * kDegree));
  EXPECT_NEAR(solver.MaxInscribe() / kDegree, 60, 2e-4);
  EXPECT_NEAR(solver.MaxAimedInscribe() / kDegree, 60, 2e-4);
  EXPECT_NEAR(solver.outaim.x, 0, 1e-9);
  EXPECT_NEAR(solver.outaim.y, 0, 1e-9);
  solver.maxoutfov = 0.05 * kDegree;
  EXPECT_NEAR(solver.MaxInscribe(), 0.1 * kDegree, 1e-15);
}

TEST_F(LensModels, AStronglyNegativeQuadraticTurnsAndMarksWhatLiesBeyondIt) {
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree, .quadratic = -0.3};
  solver.SetLensType(kLensLinear, kUseDistortion);
  MvLensModel& model = *solver.model;
  // r (1 - 0.3 r^2) turns at r = 1 / sqrt(0.9).
  const double turn = 1 / std::sqrt(0.9);
  model.UndistortRadius(10);
  ASSERT_TRUE(model.TurnKnown());
  EXPECT_NEAR(model.TurnUndistorted(), turn, 1e-5);
  EXPECT_NEAR(model.UndistortRadius(model.DistortRadius(0.8)), 0.8, 1e-9);
  EXPECT_EQ(model.UndistortRadius(model.TurnDistorted() + 0.1), model.TurnUndistorted());
  bool valid = true;
  model.RayToImage(&valid, Normalized(Vector{1.5 * std::tan(30 * kDegree), 0, -1}));
  EXPECT_FALSE(valid);
  model.RayToImage(&valid, Vector{0, 0, 1});  // behind the lens
  EXPECT_FALSE(valid);
}

// The radius search keeps its answer between the scanned points and stops within 1e-9 of the asked radius; a radius
// that is one of the ends is that end, and the table's radii and those found by scanning past it invert alike.
TEST_F(LensModels, TheRadiusSearchFindsTheAskedRadiusBetweenItsEnds) {
  const struct {
    double quadratic, cubic, quartic;
  } lenses[] = {{0, 0, 0}, {0.3, 0, 0}, {-0.25, 0.05, 0}, {0.1, -0.2, 0.4}, {-0.05, 0, -0.02}};
  for (const auto& [quadratic, cubic, quartic] : lenses) {
    Strait solver(scene, 0);
    solver.lens = {.fov = 60 * kDegree, .quadratic = quadratic, .cubic = cubic, .quartic = quartic};
    solver.SetLensType(kLensLinear, kUseDistortion);
    MvLensModel& model = *solver.model;
    const MvLensModel::RadiusPoint low{0.4, model.DistortRadius(0.4)}, high{0.9, model.DistortRadius(0.9)};
    for (const double s : {0.01, 0.3, 0.5, 0.77, 0.99}) {
      const double target = low.d + s * (high.d - low.d);
      const MvLensModel::RadiusPoint found = model.SolveRadius(target, low, high);
      EXPECT_NEAR(found.d, target, 1e-9) << quadratic << " " << s;
      EXPECT_EQ(found.d, model.DistortRadius(found.u));
      EXPECT_TRUE(found.u >= low.u && found.u <= high.u) << found.u;
    }
    EXPECT_EQ(model.SolveRadius(low.d, low, high).u, 0.4);
    EXPECT_EQ(model.SolveRadius(high.d, low, high).u, 0.9);
    for (const double radius : {0.05, 0.5, 1.2, 2.5}) {
      if (model.TurnKnown() && radius >= model.TurnDistorted()) continue;
      EXPECT_NEAR(model.DistortRadius(model.UndistortRadius(radius)), radius, 1e-9) << quadratic << " " << radius;
    }
  }
  // Far past the table of a growing curve, the scan goes on until it reaches the radius.
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree, .quadratic = 0.2};
  solver.SetLensType(kLensLinear, kUseDistortion);
  EXPECT_NEAR(solver.model->DistortRadius(solver.model->UndistortRadius(40)), 40, 1e-9);
  EXPECT_FALSE(solver.model->TurnKnown());
}

TEST_F(LensModels, TheLinearMapAndTheTrackerMoveFollowTheProjection) {
  TempFolder folder;
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree};
  solver.SetOutputFov(60 * kDegree);
  solver.SetLensType(kLensLinear, kUseDistortion);
  // Without distortion and with the output view the lens's own, both maps are the identity.
  ASSERT_TRUE(solver.SaveLinMap(folder.File("map.exr"), 64, 36, false, "", 1, 64, 36));
  const ImgPtr map = ReadImageFile(folder.File("map.exr"), {.depth = kDepthOfSource});
  ASSERT_EQ(map->Width(), 64);
  float pixel[3];
  map->GetRowFloat(10, 20, 1, pixel);
  EXPECT_NEAR(pixel[0], 10.5 / 64, 1e-5);
  EXPECT_NEAR(pixel[1], 1 - 20.5 / 36, 1e-5);
  EXPECT_FALSE(solver.SaveLinMap(folder.File("missing/map.exr"), 64, 36, false, "", 1, 64, 36));

  const int tracker = AddTracker(0, {0.3, -0.2}, 0, 4);
  solver.lens.quadratic = 0.1;
  solver.model->Update();
  const MvPoint start = scene.GetTkUV(tracker, 2);
  scene.Accept("Set up");
  scene.Begin();
  solver.ApplyLensToTrackers();
  scene.Accept("Apply lens");
  const MvPoint moved = scene.GetTkUV(tracker, 2);
  // One step takes the whole move back, and redo brings it again.
  scene.Undo();
  EXPECT_EQ(scene.GetTkUV(tracker, 2), start);
  scene.Redo();
  EXPECT_EQ(scene.GetTkUV(tracker, 2), moved);
  // The point moves inward along its radius, as the lens's barrel is taken out.
  EXPECT_LT(std::hypot(moved.x, moved.y / scene.GetShotAspect(0)), std::hypot(0.3, -0.2 / scene.GetShotAspect(0)));
  EXPECT_NEAR(moved.y / moved.x, -0.2 / 0.3, 1e-7);
}

// The trackers are moved a few to a worker: on the parallel server every tracker ends where the calling thread alone
// puts it, its keys with it.
TEST_F(LensModels, TrackersMoveAlikeOnTheWorkersAndOnTheCallingThread) {
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree, .quadratic = 0.1};
  solver.SetOutputFov(60 * kDegree);
  solver.SetLensType(kLensLinear, kUseDistortion);
  std::vector<int> trackers;
  for (int n = 0; n < 11; ++n) trackers.push_back(AddTracker(0, {-0.8 + 0.15 * n, 0.6 - 0.1 * n}, 0, 4));
  scene.SetTkKey(trackers[3], 2, {0.25, 0.25});
  scene.Accept("Set up");
  const auto moved = [&] {
    scene.Begin();
    solver.ApplyLensToTrackers();
    scene.Accept("Apply lens");
    std::vector<MvPoint> where;
    for (const int tracker : trackers)
      for (int frame = 0; frame <= 4; ++frame) where.push_back(scene.GetTkUV(tracker, frame));
    where.push_back(scene.GetTkKeyAt(trackers[3], 2));
    scene.Undo();
    return where;
  };
  const std::vector<MvPoint> inline_ = moved();
  const ParallelServer server(4);
  const std::vector<MvPoint> workers = moved();
  ASSERT_EQ(workers.size(), inline_.size());
  for (size_t i = 0; i < workers.size(); ++i) EXPECT_EQ(workers[i], inline_[i]) << i;
  EXPECT_NE(inline_.front(), (MvPoint{-0.8, 0.6}));
}

// A 6 x 3 equirectangular map of an ideal 90-degree lens: its middle row looks along the horizon, pixel 3 at 30 degrees
// right, which the lens puts at tan 30 of the half width; pixel 0, 150 degrees left, is behind the lens. The inverse
// map covers every pixel, since every ray has a longitude and a latitude.
TEST_F(LensModels, TheEquirectangularMapSendsEachDirectionWhereTheLensSeesIt) {
  TempFolder folder;
  Strait solver(scene, 0);
  solver.lens = {.fov = 90 * kDegree};
  solver.SetLensType(kLensLinear, kUseDistortion);
  ASSERT_TRUE(solver.SaveVRMap(folder.File("vr.exr"), 6, 3, false, ""));
  const ImgPtr map = ReadImageFile(folder.File("vr.exr"), {.wantAlpha = 1, .depth = kDepthOfSource});
  ASSERT_TRUE(map && map->HasAlpha());
  float pixel[3];
  map->GetRowFloat(3, 1, 1, pixel);
  EXPECT_NEAR(pixel[0], 0.5 + 0.5 * std::tan(30 * kDegree), 1e-6);
  EXPECT_NEAR(pixel[1], 0.5, 1e-6);
  EXPECT_EQ(map->AlphaData()[1 * 6 + 3], 255);
  map->GetRowFloat(0, 1, 1, pixel);
  EXPECT_EQ(pixel[0], 1.0f);
  EXPECT_EQ(map->AlphaData()[1 * 6 + 0], 0);

  ASSERT_TRUE(solver.SaveVRMap(folder.File("inverse.exr"), 8, 4, true, ""));
  const ImgPtr inverse = ReadImageFile(folder.File("inverse.exr"), {.wantAlpha = 1, .depth = kDepthOfSource});
  ASSERT_TRUE(inverse && inverse->HasAlpha());
  EXPECT_EQ(std::count(inverse->AlphaData(), inverse->AlphaData() + 32, 255), 32);
}

TEST_F(LensModels, TheGridMeshLiesOnTheLensRaysAndKeepsItsFacesWhenMadeAgain) {
  Strait solver(scene, 0);
  solver.lens = {.fov = 60 * kDegree};
  solver.SetLensType(kLensLinear, kUseDistortion);
  const int meshes = scene.Count(MESH);
  solver.MakeGridMesh(3, 3);
  ASSERT_EQ(scene.Count(MESH), meshes + 1);
  const int mesh = solver.gridMesh;
  EXPECT_EQ(scene.GetS(MESH, mesh, MESH_NAME), "Grid");
  EXPECT_EQ(scene.CountOrZero(MESH, mesh, MESH_VTX), 9);
  EXPECT_EQ(scene.CountOrZero(MESH, mesh, MESH_FACE), 8);
  // The middle vertex is the ray through the image centre.
  const Vector middle = scene.Get<Vector>(MESH, mesh, MESH_VTX, 4);
  EXPECT_NEAR(middle.z, -1, 1e-12);
  solver.lens.quadratic = 0.1;
  solver.model->Update();
  solver.MakeGridMesh(3, 3);
  EXPECT_EQ(scene.Count(MESH), meshes + 1);
  EXPECT_EQ(scene.CountOrZero(MESH, mesh, MESH_FACE), 8);
}

}  // namespace
