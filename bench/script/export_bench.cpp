#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/script/text_export.h"

namespace {

/// A new scene that looks solved, of that many frames and trackers, and a folder for what is exported from it.
struct SolvedShot {
  SolvedShot(int frames, int trackers) {
    NewScene(scene);
    scene.Begin();
    MakeSolvedScene(scene, {.frames = frames, .trackers = trackers});
    scene.Accept("Solve");
  }
  MrvI scene{true};
  const TempFolder folder;
};

/// Seconds for each frame and tracker of a text export of a solved scene of that size.
double SecondsPerObservation(int frames, int trackers) {
  SolvedShot shot(frames, trackers);
  return bench::Seconds([&] { ExportCameraAndTrackersText(shot.scene, shot.folder.File("solve.txt")); }) /
         (frames * trackers);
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

namespace {

// The program's exporters that write a whole shot's camera, trackers and tracks.
constexpr const char* kExporters[] = {"FBX",  "Alembic",       "Blender (Python)", "2-D Tracks (text)",
                                      "Nuke", "After Effects", "Maya ASCII",       "3-D Points (PLY)"};

/// Seconds of each exporter on a solved scene of that size, in the order of kExporters.
std::vector<double> ExporterSeconds(int frames, int trackers) {
  SolvedShot shot(frames, trackers);
  std::vector<double> seconds;
  for (const char* title : kExporters) {
    std::string errors;
    seconds.push_back(
        bench::Seconds([&] { errors = ExportWithProgramExporter(shot.scene, title, shot.folder.File("export")); }, 1));
    if (!errors.empty()) throw std::runtime_error(std::string(title) + ": " + errors);
  }
  return seconds;
}

}  // namespace

// A whole shot's export: twice the frames and twice the trackers, four times the tracks, may take at most six times as
// long, so that no exporter does work for each frame and tracker together that grows with the shot.
MV_BENCH(exporters_on_a_whole_shot) {
  const std::vector<double> half = ExporterSeconds(315, 280), whole = ExporterSeconds(630, 560);
  for (size_t i = 0; i < std::size(kExporters); ++i) {
    bench::Report(std::string(kExporters[i]) + ", 630 frames and 560 trackers", whole[i], "s");
    bench::AtMost(std::string(kExporters[i]) + ", time against a quarter of the tracks", whole[i] / half[i], 6);
  }
}
