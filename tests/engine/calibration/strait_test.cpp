// Strait on a rendered checkerboard: its rows and columns of corners are straight in the world, and the solver finds
// the lens distortion that makes them straight in the image.
#include "engine/calibration/strait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "core/base/parallel.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/grid_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr double kAspect = double(kWidth) / kHeight;

TEST(Strait, FindsTheDistortionThatStraightensRenderedEdges) {
  // The solver's quadratic term is in half image widths; the renderer's in half heights.
  constexpr double kQuadratic = 0.05;
  const synth::GridLens lens{.k2 = kQuadratic / (kAspect * kAspect)};
  const synth::GridTarget target{
      .checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6};
  LoadShippedConfig();
  TempFolder folder;
  std::optional<ParallelServer> server;
  server.emplace(3);
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, lens, kWidth, kHeight, 1, folder.Path())));
  scene.Begin();
  CreateLensGridTrackers(scene, 0, 0, true);
  GridNamer namer(scene, 0, 0, kAspect);
  namer.Run();

  Strait strait(scene, 0);
  strait.doLens = 0;
  strait.lens.fov = 60 * std::acos(-1) / 180;
  strait.SetLensType(kLensLinear, kUseDistortion | kFitQuadratic);
  std::map<int, std::vector<MvPoint>> rows, columns;
  for (const GridCell& cell : namer.cells) {
    const MvPoint uv = scene.GetTkUV(cell.tracker, 0);
    rows[cell.row].push_back(uv);
    columns[cell.column].push_back(uv);
  }
  for (const auto* lines : {&rows, &columns}) {
    for (const auto& [unused, points] : *lines) {
      strait.AddLine();
      for (const MvPoint& p : points) strait.AddPoint(p);
      strait.CullLine();
    }
  }
  ASSERT_GT(strait.LineCount(), 25);
  const double before = strait.RMSError();
  strait.UpdateLens();
  EXPECT_NEAR(strait.lens.quadratic, kQuadratic, 0.02 * kQuadratic);
  EXPECT_LT(strait.RMSError(), 0.1 * before);
  EXPECT_EQ(strait.LineError(strait.LineCount()), std::nullopt);
  // Each worker measures its lines with scratch of its own: the error has the same bits with workers and without.
  const double shared = strait.RMSError();
  server.reset();
  EXPECT_EQ(strait.RMSError(), shared);
  scene.Cancel();
}

}  // namespace
