/*
 * Supplies the geometry and bookkeeping that the estimators share. Observations become ideal
 * points through FrameUndistorter, ViewRay turns such points into unit rays, and TriangulateRays
 * joins the rays of two views into one point. The lens evaluator is cached per thread, while the
 * random generator is one for the whole process, so its draws depend on the order of all earlier
 * calls.
 */
#include "engine/estimate/estimate_support.h"

#include <cmath>

#include "core/math/matrix.h"

namespace {

// The evaluator this thread built last.
std::shared_ptr<const SolverLens> EvaluatorFor(const LensParams& params, double aspect) {
  // One slot only, so alternating between two lenses rebuilds the evaluator at each change.
  // Replacing it leaves earlier users unharmed, because each FrameUndistorter holds its own
  // shared_ptr.
  thread_local std::shared_ptr<const SolverLens> last;
  if (!last || !(last->params == params) || last->aspect != aspect) last = std::make_shared<SolverLens>(params, aspect);
  return last;
}

}  // namespace

FrameUndistorter::FrameUndistorter(const CrankLens& lens, int frame)
    : FrameUndistorter(lens.ParamsAt(frame), lens.aspect, lens.FocalAt(frame)) {}

FrameUndistorter::FrameUndistorter(const LensParams& params, double aspect, double focal)
    : lens_(EvaluatorFor(params, aspect)), focal_(focal), distorted_(lens_->HasDistortion()) {}

LensParams SeedLensParams(const CrankLens& lens, int frame) {
  LensParams params = lens.ParamsAt(frame);
  if (lens.lensType != kLensClassic) return params;
  for (const int param : {kClassicQuadratic, kClassicCubic, kClassicQuartic, kClassicCenterU, kClassicCenterV}) {
    if (lens.calculate[param]) ClassicValue(params, param) = 0;
  }
  return params;
}

MvPoint FrameUndistorter::Ideal(const MvPoint& observed, double focal) const {
  return distorted_ ? lens_->Undistort(observed, focal != 0 ? focal : focal_) : observed;
}

int LockedAxes(const CrankTracker& tracker) {
  const CrankObject& owner = *tracker.owner;
  const bool inForce = owner.model->options.constrain || owner.mode == CrankObject::Mode::Indirect;
  return tracker.linkTracker || !inForce ? 0 : tracker.axisLock & CrankTracker::kAllAxes;
}

Vector ViewRay(const MvPoint& ideal, double focal, double aspect) {
  // Image y grows downwards, hence the sign change: the point (0.5, 0.5) at focal 1 and aspect 1
  // gives (0.5, -0.5, -1) before normalising.
  return Normalized(Vector{ideal.x / focal, -ideal.y / (focal * aspect), -1});
}

Vector TriangulateRays(const Vector& u, const Vector& v, const Vector& origin, bool far) {
  const Vector mean = Normalized(u) + Normalized(v);
  if (far) return mean * 0.5;
  // Least squares for the closest points s u and origin + t v. With u = (0, 0, -1), v = (-1, 0,
  // -1) and origin = (1, 0, 0), det, s and t are all 1 and x is (0, 0, -1).
  const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v), ut = Dot(u, origin), vt = Dot(v, origin);
  const double det = uu * vv - uv * uv;
  double s = 0, t = 0;
  // Parallel rays have no single closest pair; s and t stay 0 and x becomes half of origin.
  if (det != 0) {
    s = (ut * vv - uv * vt) / det;
    t = (uv * ut - uu * vt) / det;
  }
  const Vector x = (u * s + origin + v * t) * 0.5;
  return x.z >= 0 ? mean * 100 : x;
}

std::optional<Matrix3> NearestRotation(const Matrix3& m) {
  Matrix a(3, 3), u, d, v;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a(i, j) = m[i][j];
  }
  if (a.SvdFactor(u, d, v) != kSvdSuccess) return std::nullopt;
  Matrix3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = u(i, 0) * v(j, 0) + u(i, 1) * v(j, 1) + u(i, 2) * v(j, 2);
  }
  return r;
}

void ScaleSolution(CrankObject& object, double scale) {
  for (int f = 0; f < object.nframe; ++f) object.pos[f] = object.pos[f] * scale;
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
  static RRand48 random(kEstimateRandomSeed);
  return random;
}
