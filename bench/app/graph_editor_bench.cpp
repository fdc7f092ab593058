/*
 * Times repaints of a graph editor window on an empty scene and on one with 500 trackers, and
 * requires the full one to take at most twice as long. Both scenes get the same frame count, so
 * the difference lies in the trackers. For each mode and scene a new window is made, and its mode
 * and zoom are set before the settling paint and the timed repaints.
 */
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench.h"
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/window/features.h"

namespace {

constexpr int kFrames = 1000, kTrackers = 500;

double Repaint(HWND window) {
  return bench::Seconds(
      [&] {
        for (int i = 0; i < 10; ++i) {
          RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
          PaintPendingNow(window);
        }
      },
      5);
}

void AddTrackers(MrvI& scene) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(-0.95, 0.95), step(-0.004, 0.004);
  std::uniform_int_distribution<int> start(0, kFrames / 2), length(50, kFrames);
  scene.Begin();
  for (int i = 0; i < kTrackers; ++i) {
    const int tracker = scene.NewTracker(0);
    // The track covers first to last, both included. A start of 400 with a length of 700 is cut to
    // frame 999; a start of 0 with a length of 50 covers 51 frames, the fewest possible, since
    // starts end at 500 and the cut can't bite that early.
    const int first = start(random), last = std::min(kFrames - 1, first + length(random));
    MvPoint at{place(random), place(random)};
    scene.SetTkEnabled(tracker, first, true);
    for (int frame = first; frame <= last; ++frame) {
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, at);
      at = at + MvPoint{step(random), step(random)};
    }
    scene.SetTkSelected(tracker, false);
  }
  scene.Accept("Add trackers");
  scene.UpdateTkCache();
}

}  // namespace

// Repainting a graph editor that lists 500 trackers over 1,000 frames against repainting an empty one, in both modes.
MV_BENCH(graph_editor_repaint) {
  if (InitApplication()) std::exit(1);
  RegisterFeatures();
  MrvI empty, full;
  for (MrvI* scene : {&empty, &full}) {
    NewScene(*scene);
    scene->Begin();
    scene->SetShotFrameCount(0, kFrames);
    scene->SetShotEnd(0, kFrames - 1);
    scene->Accept("Shot");
  }
  AddTrackers(full);
  for (const int graphs : {1, 0}) {
    double times[2];
    for (int which = 0; which < 2; ++which) {
      MrvI& scene = which ? full : empty;
      const HWND window = CreateGreditWindow(scene, 60, nullptr, {0, 0, 1400, 900});
      Gredit* editor = GreditOf(window);
      editor->graff = graphs;
      ResetTimeZoom(*editor, false);
      PaintPendingNow(window);
      PumpMessages();
      // Repaint times a batch of ten, so a tenth of it is one repaint: a best batch of 0.05 s is
      // reported as 5 ms.
      times[which] = Repaint(window) / 10;
      DestroyWindow(window);
    }
    const std::string mode = graphs ? "graphs mode" : "tracks mode";
    bench::Report("an empty editor, " + mode, times[0] * 1000, "ms");
    bench::Report("500 trackers over 1,000 frames, " + mode, times[1] * 1000, "ms");
    bench::AtMost("500 trackers against an empty editor, " + mode, times[1] / times[0], 2);
  }
}
