/*
 * Times a perspective view locked to the camera, first with the bare image and then loaded with
 * solved points and a ground mesh, and limits the loaded frame to twice the bare one. The shot is
 * rendered, opened and fetched through the cache before timing. One window serves the whole run,
 * so the order matters: the bare time is taken while the scene is still empty, and the points and
 * mesh are added after it. Wireframe and solid drawing are then judged against that same bare
 * time.
 */
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench.h"
#include "core/platform/application.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "ui/perspective/perspect.h"
#include "ui/window/features.h"

namespace {

constexpr int kFrames = 6, kPoints = 10000, kGrid = 225;  // 2 x 224 x 224 = 100,352 faces

double Play(MrvI& scene, HWND window) {
  return bench::Seconds(
      [&] {
        for (int frame = 0; frame < kFrames; ++frame) {
          scene.SetFrame(frame);
          RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
          PaintPendingNow(window);
        }
      },
      5);
}

/// Solved points scattered through the courtyard in front of the camera, and a ground mesh under them.
void AddPointsAndMesh(MrvI& scene, const synth::Shot& footage) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> spread(-1, 1);
  const synth::Pose camera = footage.CameraAt(0);
  scene.Begin();
  for (int i = 0; i < kPoints; ++i) {
    const int tracker = scene.NewTracker(0);
    // A draw of -1, 0 or 1 gives a depth of 5, 25 or 45. The sideways spread below grows with
    // depth, so the points fill a widening volume like the camera's view: at depth 25 they reach
    // 12.5 to either side and 7.5 up or down.
    const double depth = 5 + 20 * (spread(random) + 1);
    const synth::Vec3 p{camera.position.x + spread(random) * depth * 0.5,
                        camera.position.y + spread(random) * depth * 0.3, camera.position.z - depth};
    scene.SetTkSolved(tracker, {p.x, p.y, p.z}, TKSOLVE_STATIC);
  }
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  // Vertices are stored row by row, which the face indices below rely on. Column 0 lies at x =
  // -22.4 and column 224 at 22.4; the rows run from 2 to 46.8 units in front of the camera, and
  // the sine gives the ground a slight ripple.
  for (int row = 0; row < kGrid; ++row)
    for (int column = 0; column < kGrid; ++column)
      geometry.vertices.push_back(
          {(column - kGrid / 2) * 0.2, -1.5 + 0.05 * std::sin(column * 0.3), camera.position.z - 2 - row * 0.2});
  for (int row = 0; row + 1 < kGrid; ++row)
    for (int column = 0; column + 1 < kGrid; ++column) {
      // The corners of one grid cell, split along the diagonal from a to d. The first cell has a =
      // 0, b = 1, c = 225 and d = 226, giving faces 0, 1, 226 and 0, 226, 225, which wind the same
      // way. The loops stop one short of the edge so that b and c stay inside the grid.
      const int a = row * kGrid + column, b = a + 1, c = a + kGrid, d = c + 1;
      geometry.faces.push_back({kAllEdges, {a, b, d}});
      geometry.faces.push_back({kAllEdges, {a, d, c}});
    }
  SetMeshGeometry(scene, mesh, geometry);
  scene.Put(1, MESH, mesh, MESH_SHOW);
  scene.Put(1, MESH, mesh, MESH_BACKF);
  scene.Accept("Points and mesh");
}

}  // namespace

// Drawing a 1080p frame locked to the camera with 10,000 solved points and a 100,000-face mesh, against the bare frame.
MV_BENCH(perspective_view_frame) {
  if (InitApplication()) std::exit(1);
  RegisterFeatures();
  MrvI scene;
  NewScene(scene);
  const TempFolder folder;
  const synth::Shot footage({.width = 1920, .height = 1080, .frames = kFrames});
  if (!OpenShot(scene, 0, footage.WriteSequence(folder.Path()))) std::exit(1);
  ShotCache& cache = GetShotCache(scene, 0);
  for (int frame = 0; frame < kFrames; ++frame) cache.GetImage(frame);
  const HWND window = CreatePerspectPane(scene, kPerspectPaneA, nullptr, {0, 0, 1920, 1080});
  Perspect& view = *Perspect::Of(window);
  view.SetLockedObject(0);
  view.display.showImage = true;
  view.display.showGrid = false;
  view.display.handles = ManipulatorMode::None;
  PaintPendingNow(window);
  PumpMessages();
  // Must come before AddPointsAndMesh, or the base of the ratio would include the load.
  const double bare = Play(scene, window);
  AddPointsAndMesh(scene, footage);
  scene.view_flags |= VIEW_POINTS | VIEW_MESHES;
  // Marks alone: ten thousand names would be a picture of text.
  scene.taffy_flags &= ~(TAFFY_ALL_NAMES | TAFFY_SUPERVISED_NAMES | TAFFY_SELECTED_NAMES);
  // The presence of the variable is what counts, not its value. This part times points and mesh
  // separately, and leaves both flags set again for the judged passes.
  if (std::getenv("PERSPECT_BENCH_PARTS")) {
    scene.view_flags &= ~VIEW_MESHES;
    bench::Report("points only", Play(scene, window) / kFrames * 1000, "ms");
    scene.view_flags = (scene.view_flags | VIEW_MESHES) & ~VIEW_POINTS;
    bench::Report("wire mesh only", Play(scene, window) / kFrames * 1000, "ms");
    // Runs with the points still hidden, so it repeats the mesh alone: 20 calls of 5 runs over 6
    // frames make 600 repaints, whose times are dropped.
    if (std::getenv("PERSPECT_BENCH_MESH_LOOP"))
      for (int i = 0; i < 20; ++i) Play(scene, window);
    scene.view_flags |= VIEW_POINTS;
  }
  for (const bool solid : {false, true}) {
    view.display.solid = solid;
    const double loaded = Play(scene, window);
    const std::string kind = solid ? "solid" : "wireframe";
    bench::Report("a bare 1080p frame", bare / kFrames * 1000, "ms");
    bench::Report("with 10,000 points and a " + kind + " 100,000-face mesh", loaded / kFrames * 1000, "ms");
    bench::AtMost("10,000 points and a " + kind + " 100,000-face mesh against the bare frame", loaded / bare, 2);
  }
  DestroyWindow(window);
}
