#include "bench/bench.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/script/text_export.h"

namespace {

/// Seconds for each frame and tracker of a text export of a solved scene of that size.
double SecondsPerObservation(int frames, int trackers) {
  MrvI scene(true);
  NewScene(scene);
  scene.Begin();
  MakeSolvedScene(scene, {.frames = frames, .trackers = trackers});
  scene.Accept("Solve");
  const TempFolder folder;
  return bench::Seconds([&] { ExportCameraAndTrackersText(scene, folder.File("solve.txt")); }) / (frames * trackers);
}

}  // namespace

MV_BENCH(text_export_scaling) {
  const double small = SecondsPerObservation(100, 50);
  bench::Report("text export, seconds per frame and tracker", small, "s");
  bench::AtMost("four times the frames, time per frame and tracker against one", SecondsPerObservation(400, 50) / small,
                1.5);
  bench::AtMost("four times the trackers, time per frame and tracker against one",
                SecondsPerObservation(100, 200) / small, 1.5);
}
