// The stages of the lens-grid analysis: first estimates, then fits that make the lens common to all frames one group
// of parameters at a time, then an alternation of shared-lens fits and per-frame pose fits.
#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "engine/calibration/lens_grid.h"

namespace {

// The parallel tasks of the stages. Item k works on FrameFit k alone, in chunks of the context's `chunk` frames;
// without workers the frames run inline, in order. Each frame is taken only while the run is not cancelled.
class LensGridFrameTask : public ParallelTask {
 public:
  explicit LensGridFrameTask(LensGridAnalysis& context) : context_(context) {}

  void Run(int first, int count, int /*thread*/) override {
    for (int item = first; item < first + count; ++item)
      if (!context_.cancelled) RunFrame(context_.fits[size_t(item)]);
  }
  /// Over all the chosen frames; returns when every one is done.
  void RunOverFrames() { RunParallel(*this, int(context_.fits.size()), context_.chunk); }

 protected:
  virtual void RunFrame(FrameFit& fit) = 0;
  LensGridAnalysis& context_;
};

/// The closed-form first estimate of each frame.
class LensEstimTask final : public LensGridFrameTask {
 public:
  using LensGridFrameTask::LensGridFrameTask;
  void RunFrame(FrameFit& fit) override { EstimateFrame(context_, fit); }
};

/// A first fit of each frame with only its centre held.
class LensPreOptTask final : public LensGridFrameTask {
 public:
  using LensGridFrameTask::LensGridFrameTask;
  void RunFrame(FrameFit& fit) override { LensGridPolyFit(context_, fit, kShareCentre); }
};

/// Up to three fits of each frame with the groups of `mask` held, the last ones only while not cancelled.
class LensGridTask final : public LensGridFrameTask {
 public:
  LensGridTask(LensGridAnalysis& context, int mask) : LensGridFrameTask(context), mask_(mask) {}
  void RunFrame(FrameFit& fit) override {
    for (int pass = 0; pass < 3 && !context_.cancelled; ++pass) LensGridPolyFit(context_, fit, mask_);
  }

 private:
  int mask_;
};

/// Each frame's pose under the lens it has.
class LensGridSingleTask final : public LensGridFrameTask {
 public:
  using LensGridFrameTask::LensGridFrameTask;
  void RunFrame(FrameFit& fit) override { FitFramePose(context_, fit); }
};

/// With T workers, about four chunks each: max(1, floor((frames + 4T - 1) / 4T)).
int FrameChunk(int frames) {
  const int workers = GetParallelThreadCount();
  return workers > 0 ? std::max(1, (frames + 4 * workers - 1) / (4 * workers)) : 0;
}

void ResetCounters(LensGridAnalysis& context) {
  for (FrameFit& fit : context.fits) fit.iterations = fit.restarts = 0;
}

void RunStage(LensGridAnalysis& context, int mask) {
  LensGridTask(context, mask).RunOverFrames();
  ResetCounters(context);
}

void FitAllPoses(LensGridAnalysis& context) {
  ResetCounters(context);
  LensGridSingleTask(context).RunOverFrames();
  ResetCounters(context);
}

void AlternateLensAndPoses(LensGridAnalysis& context) {
  double best = GridRms(context, context.fits.front());
  FrameFit kept = context.fits.front();
  for (int round = 0; round < 8 && !context.cancelled; ++round) {
    context.progress = 76.47 + round * 11.76 / 8;
    FrameFit lens = context.fits.front();
    lens.iterations = lens.restarts = 0;
    FitLensMaster(context, lens);
    for (FrameFit& fit : context.fits) fit.TakeLens(lens);
    LensGridSingleTask(context).RunOverFrames();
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

void ShareParameters(LensGridAnalysis& context, int mask) {
  if (context.fits.size() < 2) return;
  const auto estimated =
      std::count_if(context.fits.begin(), context.fits.end(), [](const FrameFit& fit) { return fit.estimated; });
  if (estimated == 0) return;
  const auto share = [&](double FrameFit::*field) {
    double sum = 0;
    for (const FrameFit& fit : context.fits)
      if (fit.estimated) sum += fit.*field;
    for (FrameFit& fit : context.fits) fit.*field = sum / double(estimated);
  };
  if (mask & kShareCentre) share(&FrameFit::u0), share(&FrameFit::v0);
  if (mask & kShareSpacingU) share(&FrameFit::gu);
  if (mask & kShareSpacingV) share(&FrameFit::gv);
  if (mask & kSharePerspective) share(&FrameFit::logF);
  if (mask & kShareN2) share(&FrameFit::n2);
  if (mask & kShareN3) share(&FrameFit::n3);
  if (mask & kShareN4) share(&FrameFit::n4);
}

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
  context.chunk = FrameChunk(int(context.fits.size()));
  if (!step(2)) return false;
  LensEstimTask(context).RunOverFrames();
  ResetCounters(context);
  if (!step(3)) return false;
  LensPreOptTask(context).RunOverFrames();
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

bool LensGridWorker(LensGridAnalysis& context, LensGridResult& result) {
  const int centre = CollectGridTrackers(context);
  if (!LabelGrid(context, centre) || !SelectFrames(context)) return false;
  BuildObservations(context);
  return RunLensGridFit(context, result);
}
