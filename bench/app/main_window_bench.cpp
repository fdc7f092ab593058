/*
 * Times creating, painting and tearing down the main window against doing the same with a bare
 * Widget, and limits the ratio to five.
 */
#include <cstdlib>

#include "bench/bench.h"
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "widgets/widget.h"

// From nothing on the screen to a painted window: the whole main window against an empty top-level window.
MV_BENCH(main_window_show) {
  if (InitApplication()) std::exit(1);
  RegisterFeatures();
  MrvI scene;
  NewScene(scene);
  // Both sides settle the same way, so a window counts as shown once its pending paints and queued
  // messages are handled.
  const auto settle = [](HWND window) {
    PaintPendingNow(window);
    PumpMessages();
  };
  const double empty = bench::Seconds(
      [&] {
        // Deletion is inside the timed work, as DestroyMainWindow is below, so teardown weighs on
        // both sides.
        auto* window = new Widget();
        window->Resize({1280, 800});
        window->SetVisible(true);
        settle(window->window);
        delete window;
      },
      5);
  const double full = bench::Seconds(
      [&] {
        const HWND window = CreateMainWindow(scene);
        settle(window);
        DestroyMainWindow(scene);
      },
      5);
  bench::Report("the main window shows in", full * 1000, "ms");
  bench::AtMost("showing the main window against an empty window", full / empty, 5);
}
