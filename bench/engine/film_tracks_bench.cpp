// Real tracks solved from nothing: the automatic seed and the growth, against the least-squares optimum of each shot
// with its given lens. MORAVELLE_FILM_TRACKS names a folder of track files, each headed
// "# width W height H f F k1 K1 k2 K2" and then "track frame x y" lines in pixels; a file "NAME.txt" is judged
// against the optimum in "NAME.optimum" (RMS pixels) when that file exists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>

#include "bench/bench.h"
#include "core/base/parallel.h"
#include "core/os/file_system.h"
#include "engine/bundle/adjuster.h"
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/grow.h"

namespace {

class Quiet : public Progress {
 public:
  void LogLine(std::string_view) override {}
};

// Pixels become image coordinates; the lens f n (1 + k1 r^2 + k2 r^4) becomes a Classic one, whose radius is in half
// image heights rather than in units of the focal length.
bool Load(const std::string& path, CrankModel& model, double& halfWidth) {
  std::ifstream in(path);
  std::string header, columns;
  double w = 0, h = 0, f = 0, k1 = 0, k2 = 0;
  if (!std::getline(in, header) || !std::getline(in, columns) ||
      std::sscanf(header.c_str(), "# width %lf height %lf f %lf k1 %lf k2 %lf", &w, &h, &f, &k1, &k2) != 5) {
    return false;
  }
  std::map<int, std::map<int, MvPoint>> tracks;
  int last = 0, track = 0, frame = 0;
  double x = 0, y = 0;
  while (in >> track >> frame >> x >> y) {
    if (frame < 0) continue;
    tracks[track][frame] = {(x - w / 2) / (w / 2), (y - h / 2) / (h / 2)};
    last = std::max(last, frame);
  }
  std::vector<int> frames(last + 1);
  std::iota(frames.begin(), frames.end(), 0);
  CrankLens& lens = model.AddLens(frames);
  lens.aspect = w / h;
  lens.imageWidth = static_cast<int>(w);
  lens.focal = f / (w / 2);
  const double toOurs = (h / 2) / f;
  lens.classic.quadratic = k1 * toOurs * toOurs;
  lens.classic.quartic = k2 * toOurs * toOurs * toOurs * toOurs;
  CrankObject& camera = model.AddObject(0, lens, CrankObject::Kind::Camera);
  camera.name = "Camera01";
  camera.worldSize = 20;
  for (const auto& [id, seen] : tracks) {
    CrankTracker& tracker = camera.AddTracker();
    tracker.name = std::to_string(id);
    for (const auto& [f, p] : seen) tracker.obs[f] = {static_cast<float>(p.x), static_cast<float>(p.y), 1};
    tracker.CountObservations();
  }
  camera.SortTrackers();
  model.ComputeBalances();
  halfWidth = w / 2;
  return true;
}

}  // namespace

MV_BENCH(film_tracks_from_nothing) {
  const char* folder = std::getenv("MORAVELLE_FILM_TRACKS");
  if (!folder) {
    bench::Report("no MORAVELLE_FILM_TRACKS folder: skipped", 0);
    return;
  }
  const ParallelServer server(8);
  for (const FolderEntry& entry : ListFolder(folder, "*.txt")) {
    const std::string path = std::string(folder) + "/" + entry.name;
    Quiet quiet;
    CrankModel model(quiet);
    double halfWidth = 1;
    if (!Load(path, model, halfWidth)) continue;
    const EstimateSettings settings;
    bool solved = false;
    const double seconds =
        bench::Seconds([&] { solved = AutoEstimate(model, 0, settings) && GrowSolution(model, settings); }, 1);
    const double rms = ComputeSolveError(model, false) * halfWidth;
    const std::string stem = entry.name.substr(0, entry.name.size() - 4);
    bench::Report(stem + " solved", solved ? 1 : 0);
    bench::Report(stem + " seconds", seconds, "s");
    std::ifstream optimumFile(std::string(folder) + "/" + stem + ".optimum");
    double optimum = 0;
    if (optimumFile >> optimum && optimum > 0) {
      bench::AtMost(stem + " RMS over the optimum", rms / optimum, 1.02);
    } else {
      bench::Report(stem + " RMS", rms, "px");
    }
  }
}
