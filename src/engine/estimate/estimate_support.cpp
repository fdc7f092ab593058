#include "engine/estimate/estimate_support.h"

#include <cmath>

namespace {

// The evaluator this thread built last.
std::shared_ptr<const SolverLens> EvaluatorFor(const LensParams& params, double aspect) {
  thread_local std::shared_ptr<const SolverLens> last;
  if (!last || !(last->params == params) || last->aspect != aspect) last = std::make_shared<SolverLens>(params, aspect);
  return last;
}

}  // namespace

FrameUndistorter::FrameUndistorter(const CrankLens& lens, int frame)
    : lens_(EvaluatorFor(lens.ParamsAt(frame), lens.aspect)),
      focal_(lens.FocalAt(frame)),
      distorted_(lens_->HasDistortion()) {}

MvPoint FrameUndistorter::Ideal(const MvPoint& observed, double focal) const {
  return distorted_ ? lens_->Undistort(observed, focal != 0 ? focal : focal_) : observed;
}

Vector ViewRay(const MvPoint& ideal, double focal, double aspect) {
  return Normalized(Vector{ideal.x / focal, -ideal.y / (focal * aspect), -1});
}

void ScaleSolution(CrankObject& object, double scale) {
  for (int f = 0; f < object.frameCount; ++f) object.pos[f] = object.pos[f] * scale;
  for (const auto& tracker : object.trackers) {
    if (tracker->far) continue;
    tracker->pos = tracker->pos * scale;
  }
}

int DisplayFrame(const CrankObject& object, int frame, int displayOffset) {
  const std::vector<int>& frames = object.lens->frames;
  return (frame >= 0 && frame < static_cast<int>(frames.size()) ? frames[frame] : frame) + displayOffset;
}

RRand48& EstimateRandom() {
  static RRand48 random(static_cast<int32_t>(0x8329572Au));
  return random;
}
