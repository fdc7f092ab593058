/*
 * Times repainting a camera view window over a rendered shot, with the image alone and then with
 * trackers and trails on top, and judges the ratio of the two. The frames are written to a
 * temporary folder, opened as a sequence and fetched through the shot cache before a clock starts,
 * so that the timed passes measure painting rather than file reading. Both passes share one scene
 * and one window and differ in view_flags, which must therefore be set before the matching Play
 * call. A new window is made for each drawing path.
 */
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench.h"
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_view.h"
#include "ui/window/features.h"

namespace {

constexpr int kFrames = 12, kTrackers = 500;

/// Paints every frame of the shot once, as playback would, and returns the time.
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

// The fixed seed makes the layout repeatable. A start lies within 0.95 of the centre on each axis
// and takes 11 steps of at most 0.004 before its last stored position, so no marker gets farther
// out than 0.994.
void AddTrackers(MrvI& scene) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(-0.95, 0.95), step(-0.004, 0.004);
  scene.Begin();
  for (int i = 0; i < kTrackers; ++i) {
    const int tracker = scene.NewTracker(0);
    MvPoint at{place(random), place(random)};
    for (int frame = 0; frame < kFrames; ++frame) {
      scene.SetTkEnabled(tracker, frame, true);
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, at);
      at = at + MvPoint{step(random), step(random)};
    }
    // A quarter came from automatic tracking, as in a usual shot.
    if (i % 4 == 0) scene.Put(1, TRACKER, tracker, TRACKER_BLIP);
  }
  scene.Accept("Add trackers");
  scene.UpdateTkCache();
}

}  // namespace

// Playing a cached 1080p shot with 500 trackers shown against playing it with the bare image, with OpenGL and without.
MV_BENCH(camera_view_playback) {
  if (InitApplication()) std::exit(1);
  RegisterFeatures();
  MrvI scene;
  NewScene(scene);
  const TempFolder folder;
  const synth::Shot footage({.width = 1920, .height = 1080, .frames = kFrames});
  if (!OpenShot(scene, 0, footage.WriteSequence(folder.Path()))) std::exit(1);
  ShotCache& cache = GetShotCache(scene, 0);
  for (int frame = 0; frame < kFrames; ++frame) cache.GetImage(frame);
  AddTrackers(scene);
  RegisterCamViewClass();
  for (const bool openGL : {true, false}) {
    // Set before the window is created, so that creation and the first paint already see the
    // chosen drawing path.
    scene.openGLCameraView = openGL;
    CamViewCreateParams params{&scene, 0};
    const HWND window = CreateWindowEx(0, kCamViewClass, "Camera View", WS_VISIBLE | WS_CAPTION, 0, 0, 1920, 1080,
                                       nullptr, nullptr, nullptr, &params);
    // The first paint and the messages queued by creation are dealt with here, which keeps them
    // out of the bare pass that serves as the ratio's base.
    PaintPendingNow(window);
    PumpMessages();
    const int flags = scene.view_flags;
    scene.view_flags = VIEW_IMAGE;
    const double bare = Play(scene, window);
    scene.view_flags = flags | VIEW_IMAGE | VIEW_TRACKERS | VIEW_TRAILS;
    const double tracked = Play(scene, window);
    scene.view_flags = flags;
    DestroyWindow(window);
    const std::string painter = openGL ? "with OpenGL" : "without OpenGL";
    bench::Report("a bare 1080p frame " + painter, bare / kFrames * 1000, "ms");
    bench::Report("a 1080p frame with 500 trackers " + painter, tracked / kFrames * 1000, "ms");
    // The goal is the OpenGL view's, which artists use; software drawing is the fallback without OpenGL.
    if (openGL)
      bench::AtMost("500 trackers against the bare image " + painter, tracked / bare, 2);
    else
      bench::Report("500 trackers against the bare image " + painter, tracked / bare);
  }
}
