// A lens calibrated from a rendered checkerboard and written as a lens file, given to a shot whose tracks were seen
// through that lens, lets the solve fit them as well as it fits the same tracks seen through a perfect lens.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "core/base/parallel.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/calibration/strait.h"
#include "engine/frames/open_shot.h"
#include "engine/preprocess/stabilizer.h"
#include "engine/solve/solve_scene.h"
#include "engine/solve/solve_session.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/grid_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"
#include "support/scene/solved_scene.h"

namespace {

constexpr double kAspect = 16.0 / 9, kFov = 0.9;
// The shot renderer's kind of lens: a point seen at radius s (in half image widths) is ideal at s (1 + k s^2).
constexpr double kDistortion = 0.08;

// Calibrates the lens from a rendered checkerboard with Strait and writes it as a lens file.
std::string CalibratedLensFile(const TempFolder& folder) {
  MrvI scene;
  NewScene(scene);
  const synth::GridLens lens{.k2 = kDistortion / (kAspect * kAspect), .inverse = true};
  const synth::GridTarget target{
      .checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6};
  EXPECT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, lens, 960, 540, 1, folder.Path())));
  scene.Begin();
  CreateLensGridTrackers(scene, 0, 0, true);
  GridNamer namer(scene, 0, 0, kAspect);
  namer.Run();
  Strait strait(scene, 0);
  strait.doLens = 0;
  strait.lens.fov = kFov;
  strait.SetOutputFov(kFov);
  strait.SetLensType(kLensInverseLinear, kUseDistortion | kFitQuadratic);
  std::map<int, std::vector<MvPoint>> rows, columns;
  for (const GridCell& cell : namer.cells) {
    rows[cell.row].push_back(scene.GetTkUV(cell.tracker, 0));
    columns[cell.column].push_back(scene.GetTkUV(cell.tracker, 0));
  }
  for (const auto* lines : {&rows, &columns})
    for (const auto& [unused, points] : *lines) {
      strait.AddLine();
      for (const MvPoint& p : points) strait.AddPoint(p);
      strait.CullLine();
    }
  strait.UpdateLens();
  EXPECT_NEAR(strait.lens.quadratic, kDistortion, 0.02 * kDistortion);
  const std::string path = folder.File("calibrated.lni");
  EXPECT_TRUE(strait.WriteLNI("Calibrated", path));
  scene.Cancel();
  return path;
}

class LensFileSolve : public testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    NewScene(scene);
    scene.Begin();
    MakeSolvedScene(scene, {.frames = 30, .trackers = 40});
    scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    // Tracking noise of a quarter pixel, the same for both solves.
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0, 0.25 * 2 / 1920);
    for (int t = 0; t < scene.Count(TRACKER); ++t)
      for (int frame = 0; frame < 30; ++frame) {
        MvPoint uv;
        const int status = scene.GetTkPos(t, frame, uv);
        if (!(status & TK_VALID)) continue;
        scene.SetTkPos(t, frame, status, {uv.x + normal(random), uv.y + normal(random) * kAspect});
      }
  }

  // Solves from scratch and returns the solver's error in pixels.
  double SolveError() {
    ResetSolve(scene, SolveReset::All);
    EXPECT_TRUE(SolveScene(scene, SolveOptions{}));
    return scene.Get<double>(OBJECT, 0, OBJ_SCNERR);
  }

  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

TEST_F(LensFileSolve, ACalibratedLensFileBringsADistortedShotsSolveToThatOfAPerfectLens) {
  const std::string lensFile = CalibratedLensFile(folder);
  const double perfect = SolveError();

  // The same tracks as the distorting lens shows them...
  for (int t = 0; t < scene.Count(TRACKER); ++t)
    for (int frame = 0; frame < 30; ++frame) {
      MvPoint uv;
      const int status = scene.GetTkPos(t, frame, uv);
      if (!(status & TK_VALID)) continue;
      const MvPoint ideal{uv.x, uv.y / kAspect};
      const double r = std::hypot(ideal.x, ideal.y);
      double s = r;
      for (int i = 0; i < 30; ++i) s -= (s * (1 + kDistortion * s * s) - r) / (1 + 3 * kDistortion * s * s);
      const double scale = r > 0 ? s / r : 1;
      scene.SetTkPos(t, frame, status, {ideal.x * scale, ideal.y * scale * kAspect});
    }
  const double distorted = SolveError();

  // ...moved through the shot's preprocessing once it takes the lens file.
  scene.PutS(lensFile, SHOT, 0, SHOT_PRELENSNAME);
  AdjustTrackers(scene, 0, 14);
  const double corrected = SolveError();
  RecordProperty("perfect", std::to_string(perfect));
  RecordProperty("corrected", std::to_string(corrected));
  EXPECT_GT(distorted, 1.5 * perfect);
  EXPECT_LT(corrected, 1.1 * perfect);
  scene.Cancel();
}

}  // namespace
