/*
 * Measures how tightly a tracker's position is held by its camera rays, using running sums in
 * place of stored rays. CovaryCollect has the context load frames into slots and turn them into
 * rays, and CovaryAddRay folds each ray into a CovarySums. Work is split by tracker when the
 * context has several and by frame when it has one; either way the totals end in the context's
 * `sums`. CovaryResult reads those totals, so it must come after CovaryCollect, and solves them
 * for the best point and the spread.
 */
#include "engine/solve/covariance.h"

#include <cmath>
#include <numeric>

#include "core/base/parallel.h"
#include "engine/lens/solver_lens.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Trackers of a frame, or frames of one tracker, taken by a worker at a time.
constexpr int kChunk = 16;

// Leaves `into.solvedPos` alone, so the target of a merge must already hold the position.
void AddSums(CovarySums& into, const CovarySums& from) {
  for (int i = 0; i < 9; ++i) into.info[i] += from.info[i];
  for (int i = 0; i < 3; ++i) into.rhs[i] += from.rhs[i];
  into.sumPMP += from.sumPMP;
  into.rays += from.rays;
}

// The trackers of the frame loaded in slot 0; each worker adds to the sums of its own trackers only.
class CovaryOverFrames : public ParallelTask {
 public:
  explicit CovaryOverFrames(CovaryContext& context) : context_(context) {}
  void Run(int first, int count, int) override {
    for (int k = first; k < first + count; ++k) {
      Vector p, d;
      if (context_.TrackerRay(0, k, p, d)) CovaryAddRay(context_.sums[k], p, d);
    }
  }

 private:
  CovaryContext& context_;
};

// The frames of tracker 0, relative to the first frame; worker t uses frame slot t and thread sum t.
class CovaryOneTracker : public ParallelTask {
 public:
  explicit CovaryOneTracker(CovaryContext& context) : context_(context) {}
  void Run(int first, int count, int thread) override {
    for (int f = context_.firstFrame + first; f < context_.firstFrame + first + count; ++f) {
      Vector p, d;
      // SetFrame must succeed first, since TrackerRay reads the pose and lens it leaves in the
      // slot.
      if (context_.SetFrame(thread, f) && context_.TrackerRay(thread, 0, p, d))
        CovaryAddRay(context_.threadSums[thread], p, d);
    }
  }

 private:
  CovaryContext& context_;
};

}  // namespace

struct CovaryFrameSlot {
  const MrvI* scene = nullptr;
  int frame = -1;  ///< -1 while empty
  Transform worldFromCamera;
  double fov = kPi / 4, focal = 0;  ///< radians; focal = 1 / tan(fov / 2)
  SolverLens lens;                  ///< rebuilt for every frame
};

// Each lookup depends on the one before, and -1 is passed down the chain. Without a shot the frame
// range becomes 0 to -1, which is empty, so no ray is asked for.
CovarySceneContext::CovarySceneContext(const MrvI& scene, int tracker) : scene_(scene), tracker_(tracker) {
  object_ = Trackers(scene).GetTkObject(tracker);
  camera_ = object_ >= 0 ? Objects(scene).GetObjCamera(object_) : -1;
  shot_ = camera_ >= 0 ? Objects(scene).GetObjShot(camera_) : -1;
  if (shot_ >= 0) {
    aspect_ = Shots(scene).GetShotAspect(shot_);
    vr360_ = Shots(scene).IsShot360(shot_);
  }
}

// Defined here because the slot vector can only be destroyed where CovaryFrameSlot is a complete
// type.
CovarySceneContext::~CovarySceneContext() = default;

void CovarySceneContext::MakeFrameSlots(int n) {
  slots_.assign(n, {});
  for (CovaryFrameSlot& slot : slots_) slot.scene = &scene_;
}
Vector CovarySceneContext::TrackerPosition(int) const { return Trackers(scene_).GetTkSolved(tracker_); }
int CovarySceneContext::FirstFrame() const { return shot_ >= 0 ? Shots(scene_).GetShotStart(shot_) : 0; }
int CovarySceneContext::LastFrame() const { return shot_ >= 0 ? Shots(scene_).GetShotEnd(shot_) : -1; }

bool CovarySceneContext::SetFrame(int slot, int frame) {
  CovaryFrameSlot& s = slots_[slot];
  s.frame = frame;
  if (!Objects(scene_).GetObjTransform(camera_, frame, s.worldFromCamera)) return false;
  // A 360 ray comes from angles alone, so the focal length and lens are neither needed nor
  // updated.
  if (vr360_) return true;
  s.fov = Objects(scene_).GetObjFOV(camera_, frame);
  s.focal = 1 / std::tan(s.fov / 2);
  s.lens.Init(Objects(scene_).GetObjLensParams(camera_, frame), aspect_);
  return true;
}

bool CovarySceneContext::TrackerRay(int slot, int, Vector& position, Vector& direction) {
  const CovaryFrameSlot& s = slots_[slot];
  MvPoint uv;
  if (!(Trackers(scene_).GetTkPos(tracker_, s.frame, uv) & TK_VALID)) return false;
  position = s.worldFromCamera.t;
  const Vector &r0 = s.worldFromCamera.row[0], &r1 = s.worldFromCamera.row[1], &r2 = s.worldFromCamera.row[2];
  if (vr360_) {
    // The image position maps linearly to longitude and latitude: (0, 0) looks along -r2, and uv.x
    // = 0.5 gives theta = 90 degrees, which is along +r0.
    const double theta = uv.x * kPi, phi = uv.y * kPi / 2;
    direction = r0 * (std::cos(phi) * std::sin(theta)) - r1 * std::sin(phi) - r2 * (std::cos(phi) * std::cos(theta));
    return true;
  }
  if (s.lens.HasDistortion()) {
    bool valid = true;
    uv = s.lens.Undistort(uv, s.focal, &valid);
    if (!valid) return false;
  }
  // The factor g makes the direction a unit vector, as CovaryAddRay requires. With a 90 degree
  // field of view focal is 1, so uv = (1, 0) gives x = 1, g = 0.707 and a direction of 0.707 r0 -
  // 0.707 r2.
  const double x = uv.x / s.focal, y = -uv.y / (s.focal * s.lens.aspect), g = 1 / std::sqrt(x * x + y * y + 1);
  direction = r0 * (g * x) + r1 * (g * y) - r2 * g;
  return true;
}

// For a unit d, I - d d' removes the part along the ray, leaving only the offset across it. A ray
// along z from (2, 3, 5) adds diag(1, 1, 0) to info, (2, 3, 0) to rhs and 13 to sumPMP, and so
// says nothing about z.
void CovaryAddRay(CovarySums& sums, const Vector& p, const Vector& d) {
  double m[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) m[a][b] = (a == b ? 1 : 0) - d[a] * d[b];
  Vector mp;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      sums.info(a, b) += m[a][b];
      mp[a] += m[a][b] * p[b];
    }
    sums.rhs[a] += mp[a];
  }
  sums.sumPMP += Dot(p, mp);
  sums.rays += 1;
}

void CovaryCollect(CovaryContext& context) {
  const int n = context.TrackerCount();
  context.sums.assign(n, {});
  for (int k = 0; k < n; ++k) context.sums[k].solvedPos = context.TrackerPosition(k);
  context.firstFrame = context.FirstFrame();
  context.lastFrame = context.LastFrame();
  if (n != 1) {
    context.MakeFrameSlots(1);
    CovaryOverFrames task(context);
    // Frames run one after another because the workers share slot 0, which must not be reloaded
    // while they read it.
    for (int f = context.firstFrame; f <= context.lastFrame; ++f) {
      if (context.SetFrame(0, f)) RunParallel(task, n, kChunk);
    }
    return;
  }
  // One tracker over a long shot is the common case, so its frames are what is spread.
  const int threads = std::max(1, ParallelSlotCount());
  context.MakeFrameSlots(threads);
  context.threadSums.assign(threads, {});
  // `sums[0]` is overwritten by `threadSums[0]` at the end, so the solved position has to travel
  // with it.
  for (CovarySums& s : context.threadSums) s.solvedPos = context.sums[0].solvedPos;
  CovaryOneTracker task(context);
  RunParallel(task, std::max(0, context.lastFrame - context.firstFrame + 1), kChunk);
  // Merges in pairs at doubling distances until slot 0 holds everything. With 5 threads: 1 into 0
  // and 3 into 2, then 2 into 0, then 4 into 0.
  for (int step = 1; step < threads; step *= 2) {
    for (int i = 0; i + step < threads; i += 2 * step) AddSums(context.threadSums[i], context.threadSums[i + step]);
  }
  context.sums[0] = context.threadSums[0];
}

bool CovaryResult(const CovaryContext& context, int k, CovaryReport& report) {
  const CovarySums& s = context.sums[k];
  // A single ray leaves the position along itself free, so info cannot be inverted.
  if (s.rays < 2) return false;
  Matrix inverse;
  if (inverse.PseudoInverseOf(s.info, -1e-10) != 0) return false;
  Matrix x;
  x.Product(inverse, s.rhs);
  const Vector optimal = VectorFromMatrix(x), offset = optimal - s.solvedPos;
  double xRhs = 0, dInfoD = 0;
  for (int a = 0; a < 3; ++a) {
    xRhs += x[a] * s.rhs[a];
    for (int b = 0; b < 3; ++b) dInfoD += offset[a] * s.info(a, b) * offset[b];
  }
  // The bracket is the sum of squared distances from the solved position to the rays: the least
  // possible sum, at `optimal`, plus the cost of being `offset` away from it. Each ray constrains
  // two directions, hence the half. Four rays each missed by 0.1 give 0.04 * 0.5 / 4 = 0.005.
  const double variance = (s.sumPMP - xRhs + dInfoD) * 0.5 / s.rays;
  Matrix covariance(3, 3), u, d, v;
  for (int i = 0; i < 9; ++i) covariance[i] = inverse[i] * variance;
  if (covariance.SvdFactor(u, d, v) != kSvdSuccess) return false;
  // Sorts the axes by ascending variance. Values of 9, 4, 1 give the order 2, 1, 0 and deviations
  // of 1, 2, 3.
  std::array<int, 3> order{2, 1, 0};
  std::ranges::stable_sort(order, [&](int a, int b) { return d[a] < d[b]; });
  Transform axes;
  for (int r = 0; r < 3; ++r) axes.row[r] = {v(0, order[r]), v(1, order[r]), v(2, order[r])};
  // Keeps the axes a right-handed rotation; reversing an axis does not change the spread along it.
  if (axes.Determinant() < 0) axes.row[1] = -axes.row[1];
  report.optimal = optimal;
  report.offset = offset;
  report.stdDev = {std::sqrt(std::max(0.0, d[order[0]])), std::sqrt(std::max(0.0, d[order[1]])),
                   std::sqrt(std::max(0.0, d[order[2]]))};
  report.axes = axes;
  return true;
}
