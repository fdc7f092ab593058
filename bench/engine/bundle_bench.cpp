/*
 * Measures bundle adjustment on synthetic shots: time per iteration on one and eight threads, time
 * by stage, peak memory, the delay after a stop request and the growth with problem size. A second
 * benchmark compares two ways of doing the reduction step. Each adjustment builds its own model
 * and thread server, so no state passes from one measurement to the next.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include "bench/bench.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/os/clock.h"
#include "engine/bundle/adjuster.h"
#include "engine/bundle/bun_sim.h"
#include "engine/bundle/report.h"
#include "support/scene/synthetic_model.h"

namespace {

// A long dolly whose trackers each last a fifth of the shot, seen with 0.3 pixels of noise.
void LongShot(SyntheticModel& s, int frames, int trackers) {
  // In a shot of 1,000 frames a tracker lasts 200.
  CrankObject& camera = s.AddCamera(frames);
  camera.lens->fovMode = CrankLens::FovMode::Fixed;
  camera.lens->calculate[kClassicQuadratic] = true;
  s.AddTrackers(camera, trackers, frames / 5);
  s.Observe(0.3);
}

struct Adjustment {
  double secondsPerIteration = 0;
  std::vector<std::pair<std::string, double>> stageMilliseconds;  // of all the runs
  int iterations = 0;
};

Adjustment Adjust(int frames, int trackers, int threads) {
  const ParallelServer server(threads);
  SyntheticModel s;
  LongShot(s, frames, trackers);
  s.model.timing = std::make_unique<SolveTiming>(false);
  int iterations = 0;
  // The model is disturbed before every run, so that a repeat has something to solve and doesn't
  // start from the previous answer.
  const double seconds = bench::Seconds([&] {
    s.Disturb(0.002);
    RunBundleAdjustment(s.model);
    iterations = s.model.lastIterations;
  });
  // The stage totals add up over the runs, so they go with totalIterations, not with the last
  // run's count. The floor of 1 avoids dividing by zero.
  return {seconds / std::max(iterations, 1), s.model.timing->Totals(), s.model.totalIterations};
}

// Counts the report lines, which come one an iteration.
class CountedModel : public SyntheticModel {
 public:
  void LogLine(std::string_view line) override {
    SyntheticModel::LogLine(line);
    ++lines;
  }
  // Atomic because the solving thread counts while the measuring thread polls.
  std::atomic<int> lines = 0;
};

// How long an adjustment takes to end once it is asked to stop in the middle of an iteration.
double SecondsToStop(int frames, int trackers) {
  const ParallelServer server(8);
  CountedModel s;
  LongShot(s, frames, trackers);
  s.Disturb(0.01);
  std::atomic<bool> stoppedEarly = false;
  std::thread solve([&] { stoppedEarly = !RunBundleAdjustment(s.model); });
  while (s.lines < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The third report line has just been seen, so this short wait puts the request inside an
  // iteration rather than at its boundary.
  std::this_thread::sleep_for(std::chrono::milliseconds(7));
  Stopwatch sinceStop;
  sinceStop.Restart();
  *s.model.stop = CrankModel::kStopRequested;
  // stoppedEarly is settled once the thread has joined, so it must not be read before this.
  solve.join();
  const double seconds = sinceStop.Elapsed();
  // The infinite value fails the caller's limit of one second, so a run without a measurement
  // can't pass.
  return stoppedEarly ? seconds : HUGE_VAL;  // it ended by itself, so nothing was measured
}

void ReportStages(const Adjustment& adjustment, std::string_view which) {
  for (const auto& [stage, milliseconds] : adjustment.stageMilliseconds) {
    bench::Report(StringPrintf("%s: %s per iteration", std::string(which).c_str(), stage.c_str()),
                  milliseconds / std::max(adjustment.iterations, 1), "ms");
  }
}

}  // namespace

MV_BENCH(bundle_adjustment) {
  const Adjustment one = Adjust(1000, 500, 1), eight = Adjust(1000, 500, 8);
  bench::Report("an iteration of 1,000 frames and 500 trackers on one core", one.secondsPerIteration * 1000, "ms");
  bench::Report("the same on 8 cores", eight.secondsPerIteration * 1000, "ms");
  ReportStages(one, "one core");
  ReportStages(eight, "8 cores");
  bench::AtLeast("speed-up on 8 cores", one.secondsPerIteration / eight.secondsPerIteration, 3);
  // The peak never falls during the life of the process, so it's read here, after the 1,000-frame
  // adjustments and before the larger problems below would raise it.
  bench::AtMost("peak megabytes", bench::PeakMegabytes(), 1024);
  bench::AtMost("seconds from a stop request to the end", SecondsToStop(2000, 1000), 1);
  const double base = eight.secondsPerIteration;
  bench::Report("time with twice the frames", Adjust(2000, 500, 8).secondsPerIteration / base, "x");
  bench::Report("time with twice the trackers", Adjust(1000, 1000, 8).secondsPerIteration / base, "x");
}

// The costliest step of the reduction, by tiles and by whole sums for each worker.
MV_BENCH(bundle_reduction) {
  const ParallelServer server(8);
  for (const auto& [blocks, trackers] : {std::pair{200, 200}, {400, 500}}) {
    // The last argument picks the method: 48 for tiles of that size, 0 for whole sums.
    const std::string tiled = RunBunSim(blocks, trackers, 6, 48), whole = RunBunSim(blocks, trackers, 6, 0);
    // The result is text that starts with its milliseconds; stod reads that leading number and
    // ignores the rest.
    const double tiledMs = std::stod(tiled), wholeMs = std::stod(whole);
    bench::Report(StringPrintf("%d blocks of 6 rows against %d trackers, by tiles of 48", blocks, trackers), tiledMs,
                  "ms");
    // Above 1, the tiles are faster: 30 ms by whole sums against 20 ms by tiles prints 1.5.
    bench::Report("the same by whole sums, against tiles", wholeMs / tiledMs, "x");
  }
}
