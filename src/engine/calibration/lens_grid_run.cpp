// The stages of the lens-grid analysis: first estimates, then fits that make the lens common to all frames one group
// of parameters at a time, then an alternation of shared-lens fits and per-frame pose fits.
#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "engine/calibration/lens_grid.h"

namespace {

// Runs `work` on every chosen frame, in parallel, skipping what is left once the run is cancelled.
template <typename Work>
void ForEachFrame(LensGridAnalysis& context, Work&& work) {
  const int count = int(context.fits.size());
  ParallelFor(
      count,
      [&](int item) {
        if (!context.cancelled) work(context.fits[size_t(item)]);
      },
      std::max(1, ParallelChunk(count, 4)));
}

// The first estimate of each chosen frame's parameters, one frame an item; each item writes only its own FrameFit.
class LensEstimTask final : public ParallelTask {
 public:
  explicit LensEstimTask(LensGridAnalysis& context) : context_(context) {}

  void Run(int first, int count, int) override {
    for (int item = first; item < first + count && !context_.cancelled; ++item)
      EstimateFrame(context_, context_.fits[size_t(item)]);
  }

 private:
  LensGridAnalysis& context_;
};

void ResetCounters(LensGridAnalysis& context) {
  for (FrameFit& fit : context.fits) fit.iterations = fit.restarts = 0;
}

void RunStage(LensGridAnalysis& context, int mask) {
  ForEachFrame(context, [&](FrameFit& fit) {
    for (int pass = 0; pass < 3 && !context.cancelled; ++pass) LensGridPolyFit(context, fit, mask);
  });
  ResetCounters(context);
}

// Averages the groups of the mask over all frames and gives every frame the average.
void ShareParameters(LensGridAnalysis& context, int mask) {
  const size_t frames = context.fits.size();
  if (frames < 2) return;
  const auto share = [&](double FrameFit::*field) {
    double sum = 0;
    for (const FrameFit& fit : context.fits) sum += fit.*field;
    for (FrameFit& fit : context.fits) fit.*field = sum / double(frames);
  };
  if (mask & kShareCentre) share(&FrameFit::u0), share(&FrameFit::v0);
  if (mask & kShareSpacingU) share(&FrameFit::gu);
  if (mask & kShareSpacingV) share(&FrameFit::gv);
  if (mask & kSharePerspective) share(&FrameFit::logF);
  if (mask & kShareN2) share(&FrameFit::n2);
  if (mask & kShareN3) share(&FrameFit::n3);
  if (mask & kShareN4) share(&FrameFit::n4);
}

void FitAllPoses(LensGridAnalysis& context) {
  ResetCounters(context);
  ForEachFrame(context, [&](FrameFit& fit) { FitFramePose(context, fit); });
  ResetCounters(context);
}

void AlternateLensAndPoses(LensGridAnalysis& context) {
  double best = GridRms(context, context.fits.front());
  FrameFit kept = context.fits.front();
  for (int round = 0; round < 8 && !context.cancelled; ++round) {
    context.progress = 76.47 + round * 11.76 / 8;
    FrameFit lens = context.fits.front();
    lens.iterations = lens.restarts = 0;
    FitSharedLens(context, lens);
    for (FrameFit& fit : context.fits) fit.TakeLens(lens);
    ForEachFrame(context, [&](FrameFit& fit) { FitFramePose(context, fit); });
    const double error = GridRms(context, lens);
    if (error < best) {
      best = error;
      kept = lens;
      continue;
    }
    for (FrameFit& fit : context.fits) fit.TakeLens(kept);
    break;
  }
  context.progress = 88.24;
  FitAllPoses(context);
}

}  // namespace

bool RunLensGridFit(LensGridAnalysis& context, LensGridResult& result) {
  const auto step = [&](int k) {
    context.progress = k * 100.0 / 17;
    return !context.cancelled;
  };
  if (!step(1)) return false;
  context.fits.clear();
  for (size_t f = 0; f < context.frames.size(); ++f) {
    FrameFit fit;
    fit.index = int(f);
    fit.frame = context.frames[f];
    context.fits.push_back(fit);
  }
  if (context.fits.empty()) return false;
  if (!step(2)) return false;
  LensEstimTask estimates(context);
  const int frames = int(context.fits.size());
  RunParallel(estimates, frames, std::max(1, ParallelChunk(frames, 4)));
  ResetCounters(context);
  if (!step(3)) return false;
  ForEachFrame(context, [&](FrameFit& fit) { LensGridPolyFit(context, fit, kShareCentre); });
  ResetCounters(context);
  if (!step(4)) return false;
  RunStage(context, 0);
  // Each stage makes one more group common and holds the earlier ones.
  int k = 5;
  for (const int mask : {1, 3, 7, 15, 31}) {
    if (!step(k++)) return false;
    ShareParameters(context, mask);
    RunStage(context, mask);
  }
  if (!step(k++)) return false;
  ShareParameters(context, 63);
  if (!step(k++)) return false;
  if (context.options.higherOrder) {
    RunStage(context, 63);
    ShareParameters(context, 127);
  }
  if (!step(k++)) return false;
  FitAllPoses(context);
  if (!step(k++)) return false;
  AlternateLensAndPoses(context);
  if (!step(16) || context.cancelled) return false;

  const FrameFit& lens = context.fits.front();
  const double rms = GridRms(context, lens);
  context.rmsPixels = rms / context.aspect * context.width * 0.5;
  result.rmsPixels = context.rmsPixels;
  result.centreU = lens.u0 / context.aspect;
  result.centreV = lens.v0;
  // A preset that could not be written fails the run, so that the caller takes the changes back and says why.
  if (!WriteLensGridResults(context)) return false;
  result.width = context.width;
  result.height = context.height;
  context.progress = 100;
  return true;
}

bool AnalyseLensGrid(LensGridAnalysis& context, LensGridResult& result) {
  const int centre = CollectGridTrackers(context);
  if (!LabelGrid(context, centre) || !SelectFrames(context)) return false;
  BuildObservations(context);
  return RunLensGridFit(context, result);
}
