#include "bench/bench.h"
#include "core/base/parallel.h"
#include "engine/bundle/adjuster.h"
#include "support/scene/synthetic_model.h"

namespace {

// Of one iteration, for trackers that each last a fifth of the shot.
double IterationSeconds(int frames, int trackers, int threads) {
  const ParallelServer server(threads);
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(frames);
  camera.lens->fovMode = CrankLens::FovMode::Fixed;
  camera.lens->calculate[kClassicQuadratic] = true;
  s.AddTrackers(camera, trackers, frames / 5);
  s.Observe(0.3);
  const double seconds = bench::Seconds([&] {
    s.Disturb(0.002);
    RunBundleAdjustment(s.model);
  });
  return seconds / s.model.lastIterations;
}

}  // namespace

MV_BENCH(bundle_adjustment) {
  const double one = IterationSeconds(1000, 500, 1), eight = IterationSeconds(1000, 500, 8);
  bench::Report("an iteration of 1,000 frames and 500 trackers on one core", one * 1000, "ms");
  bench::AtLeast("speed-up on 8 cores", one / eight, 3);
  bench::AtMost("peak megabytes", bench::PeakMegabytes(), 1024);
  bench::Report("time with twice the frames", IterationSeconds(2000, 500, 8) / eight, "x");
  bench::Report("time with twice the trackers", IterationSeconds(1000, 1000, 8) / eight, "x");
}
