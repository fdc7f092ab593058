// Whole solves from tracks alone: time by stage and its growth with frames and trackers, and real shots against the
// least-squares optimum that their notes state.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "bench/bench.h"
#include "bench/engine/film_shot.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/os/clock.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/project/project.h"
#include "support/scene/solved_scene.h"

namespace {

// Records when each stage of the solve begins.
class StageClock : public ISolverDialog {
 public:
  explicit StageClock(SolverOutput& output) : output_(output) { start_.Restart(); }
  // Takes the waiting lines and drops them; only the stage titles matter here.
  void FlushOutput() override { output_.TakePendingLines(); }
  void SetTitle(std::string_view title) override { marks.emplace_back(std::string(title), start_.Elapsed()); }

  std::vector<std::pair<std::string, double>> marks;

 private:
  SolverOutput& output_;
  Stopwatch start_;
};

struct SolveRun {
  bool solved = false;
  double seconds = 0;
  std::vector<std::pair<std::string, double>> stages;  ///< seconds in each
  std::vector<std::string> warnings;                   ///< the solve's "***" lines
};

// Solves the scene once with default options and splits the time by the titles that the solver
// sets. The listener and the dialog point at locals, so both are detached before the function
// returns.
SolveRun TimedSolve(MrvI& scene) {
  SolverOutput& output = SolveState(scene);
  StageClock clock(output);
  output.AttachDialog(&clock);
  Stopwatch watch;
  watch.Restart();
  SolveRun run;
  output.SetListener([&](std::string_view line) {
    if (line.find("***") != std::string_view::npos) run.warnings.emplace_back(line);
  });
  run.solved = SolveScene(scene, SolveOptions{});
  output.SetListener({});
  run.seconds = watch.Elapsed();
  output.AttachDialog(nullptr);
  for (size_t k = 0; k < clock.marks.size(); ++k) {
    // A stage lasts until the next title, and the last one until the end of the solve. Marks at
    // 0.1 s and 2.5 s in a solve of 4 s give stages of 2.4 s and 1.5 s. Time before the first
    // title belongs to no stage.
    const double end = k + 1 < clock.marks.size() ? clock.marks[k + 1].second : run.seconds;
    run.stages.emplace_back(clock.marks[k].first, end - clock.marks[k].second);
  }
  return run;
}

// A circling camera whose trackers each live for a fifth of the shot.
void MakeLongShot(MrvI& scene, int frames, int trackers) {
  NewScene(scene);
  scene.Begin();
  MakeSolvedScene(scene, {.frames = frames, .trackers = trackers});
  // Keeps the made scene's field of view as the seed, before the reset at the end.
  scene.CopySolvedFOVToSeed(0);
  scene.Put(0, SCENE, SCENE_AUTO_PLACE);
  // Starts spread from half a life before the shot to half a life before its end, so that every frame sees many.
  const int life = frames / 5;
  for (int t = 0; t < trackers; ++t) {
    // With 1000 frames and 500 trackers a life is 200 frames: tracker 0 starts at -100 and is seen
    // in frames 0 to 99, tracker 250 in 400 to 599, and tracker 499 from 898 to the end.
    const int first = t * frames / std::max(1, trackers) - life / 2;
    for (int frame = 0; frame < frames; ++frame) {
      // Zero flags leave the tracker neither valid nor tracked outside its life.
      if (frame < first || frame >= first + life) scene.SetTkPos(t, frame, 0, {});
    }
  }
  ResetSolve(scene, SolveReset::All);
}

// The worker count holds for the whole call, but the clock starts in TimedSolve, so building the
// scene isn't timed.
SolveRun SolveLongShot(int frames, int trackers, int threads) {
  const ParallelServer server(threads);
  MrvI scene;
  MakeLongShot(scene, frames, trackers);
  return TimedSolve(scene);
}

MV_BENCH(solve_scale) {
  const SolveRun small = SolveLongShot(250, 125, 8), medium = SolveLongShot(500, 250, 8);
  const SolveRun large = SolveLongShot(1000, 500, 8);
  bench::Report("1000 frames, 500 trackers solved", large.solved ? 1 : 0);
  bench::Report("1000 frames, 500 trackers: seconds", large.seconds, "s");
  for (const auto& [stage, seconds] : large.stages) bench::Report("  " + stage, seconds, "s");
  // The warning is the label; the 0 carries no meaning.
  for (const std::string& warning : large.warnings) bench::Report(warning, 0);
  // Frames and trackers doubled together.
  bench::Report("time at 500 frames over 250", medium.seconds / small.seconds);
  bench::Report("time at 1000 frames over 500", large.seconds / medium.seconds);
  // Each alone, against the large shot.
  const SolveRun halfFrames = SolveLongShot(500, 500, 8), halfTrackers = SolveLongShot(1000, 250, 8);
  // Halving one size at a time shows which of them drives the growth; a figure near 2 means that
  // the time grows in step with that size.
  bench::Report("time at 1000 frames over 500, with 500 trackers", large.seconds / halfFrames.seconds);
  bench::Report("time at 500 trackers over 250, over 1000 frames", large.seconds / halfTrackers.seconds);
  bench::AtMost("peak memory", bench::PeakMegabytes(), 1024);
  const SolveRun single = SolveLongShot(1000, 500, 1);
  bench::Report("1000 frames, 500 trackers on 1 worker: seconds", single.seconds, "s");
  // Stages are paired by position, not by title, so the speed-ups hold only while both runs pass
  // through the same stages in the same order.
  for (size_t k = 0; k < single.stages.size() && k < large.stages.size(); ++k) {
    const auto& [stage, seconds] = single.stages[k];
    // Leaves out stages under 1% of the single-worker time, whose ratios would be mostly noise.
    if (seconds > 0.01 * single.seconds) bench::Report("  speed-up of " + stage, seconds / large.stages[k].second);
  }
  bench::Report("speed-up of 8 workers over 1", single.seconds / large.seconds);
}

// How soon a solve of the large shot ends once it is asked to stop in the middle of growing.
MV_BENCH(solve_stop) {
  const ParallelServer server(8);
  MrvI scene;
  MakeLongShot(scene, 1000, 500);
  SolverOutput& output = SolveState(scene);
  std::atomic<bool> asked = false;
  Stopwatch sinceAsked;
  output.SetListener([&](std::string_view line) {
    // Only the first such line counts; a later one would restart the stopwatch and shorten the
    // measured wait.
    if (!asked && line.find("Beginning optimization") != std::string_view::npos) {
      asked = true;
      sinceAsked.Restart();
      // Set from inside the listener, while SolveScene is still running.
      output.stop = SolverOutput::kStopRequested;
    }
  });
  const bool solved = SolveScene(scene, {});
  // Stays 0 if the line never came and no stop was asked for.
  const double seconds = asked ? sinceAsked.Elapsed() : 0;
  output.SetListener({});
  bench::Report("stopped solve reported as solved", solved ? 1 : 0);
  bench::AtMost("seconds from the stop request to the end of the solve", seconds, 1);
}

// The RMS image distance, in pixels of the footage, with the lens's distortion put back.
double FilmError(MrvI& scene, const FilmShot& shot) {
  const double scale = 2 * shot.focal / shot.width;
  double sum = 0;
  int count = 0;
  // Trackers are matched by index: LoadFilmShot makes them in the order of this map, so t must
  // advance for each track, even one with nothing solved.
  int t = 0;
  for (const auto& [track, positions] : shot.tracks) {
    for (const auto& [frame, pixel] : positions) {
      const auto projected = scene.GetTkSolveStatus(t) == TKSOLVE_STATIC
                                 ? scene.ProjectToImage(0, frame, scene.GetTkSolved(t))
                                 : std::nullopt;
      // Unsolved trackers and points that don't project are left out of both the sum and the
      // count.
      if (!projected) continue;
      // Undoes the scaling of LoadFilmShot. For 1920 x 1080 with a focal length of 1920 pixels,
      // scale is 2: an ideal y of 0.1 was stored as 0.1 * 2 * 1920 / 1080 = 0.356, and this gives
      // 0.1 again.
      const MvPoint n{projected->x / scale, projected->y / scale * shot.height / shot.width};
      // Pixel puts the distortion back, so the distance is to the position as the file gave it.
      sum += LengthSquared(shot.Pixel(n) - pixel);
      ++count;
    }
    ++t;
  }
  // With no point to compare, a huge error fails the limit, where 0 would pass as perfect.
  return count ? std::sqrt(sum / count) : 1e30;
}

MV_BENCH(film_tracks) {
  const char* folder = std::getenv("MORAVELLE_FILM_TRACKS");
  if (!folder) {
    bench::Report("film tracks skipped: MORAVELLE_FILM_TRACKS names no folder", 0);
    return;
  }
  const ParallelServer server(8);
  // Each shot's optimum is an RMS in pixels; with the 1.02 limit, shot01 may reach about 1.330.
  for (const auto& [name, optimum] : {std::pair{"shot01", 1.304}, std::pair{"shot02", 0.790}}) {
    FilmShot shot;
    if (!ReadFilmShot(std::string(folder) + "/" + name + ".txt", shot)) {
      bench::Report(std::string(name) + " unreadable", 0);
      continue;
    }
    MrvI scene;
    LoadFilmShot(scene, shot);
    const SolveRun run = TimedSolve(scene);
    bench::Report(std::string(name) + " solved", run.solved ? 1 : 0);
    bench::Report(std::string(name) + " seconds", run.seconds, "s");
    for (const auto& [stage, seconds] : run.stages) bench::Report("  " + stage, seconds, "s");
    const double error = FilmError(scene, shot);
    bench::Report(std::string(name) + " RMS pixels", error, "px");
    bench::AtMost(std::string(name) + " RMS over the optimum", error / optimum, 1.02);
  }
}

}  // namespace
