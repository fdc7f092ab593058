// Automatic coordinate set-up. Random three-point planes are scored by their inliers, with a random penalty for points
// on both sides, so that a ground or wall with the camera on one side wins over a plane through the middle of a
// cloud. The plane becomes the ground, lines of points in it an axis, its densest spot the origin.
#include "engine/solve/auto_place.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/image/cpu_features.h"
#include "core/language/language.h"
#include "core/math/matrix.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/project_hooks.h"

namespace {

// The refusals' texts, registered for translation under their English texts.
const TipRecord kCaption{"Moravelle: Automatic coordinate-system assignment",
                         "Moravelle: Automatic coordinate-system assignment"};
const TipRecord kNotCamera{"Only permitted for cameras", "Only permitted for cameras"};
const TipRecord kDisabled{"Not allowed, camera is disabled", "Not allowed, camera is disabled"};
const TipRecord kTripod{"Does not make sense for tripod shots", "Does not make sense for tripod shots"};
const TipRecord kTooFewTrackers{"No solved non-far trackers", "No solved non-far trackers"};
const TipRecord kNoPlane{"No possible ground/wall planes", "No possible ground/wall planes"};

const TipRecord* RefusalText(AutoPlaceFailure failure) {
  switch (failure) {
    case AutoPlaceFailure::None: return nullptr;
    case AutoPlaceFailure::NotCamera: return &kNotCamera;
    case AutoPlaceFailure::Disabled: return &kDisabled;
    case AutoPlaceFailure::Tripod: return &kTripod;
    case AutoPlaceFailure::TooFewTrackers: return &kTooFewTrackers;
    case AutoPlaceFailure::NoPlane: return &kNoPlane;
  }
  return nullptr;
}
constexpr int kMinPoints = 6;
constexpr int kFewTrials = 60;
// The scene's scale when no distance is known: this many units to the typical inlier.
constexpr double kDefaultSpan = 40;

struct PlanePoint {
  Vector p;
  int tracker = -1;
};

struct PlaneTrial {
  int i = 0, j = 0, k = 0;
  int inliers = 0;
  Vector normal;
  double offset = 0, rms = 0, score = 0;
};

struct AutoPlaceContext {
  std::vector<PlanePoint> points;
  int trialPoints = 0;  ///< the first this many are tried as planes
  double tolerance = 0, penalty = 0;
  std::vector<double> xs, ys, zs;  ///< the points' coordinates, each in a row of its own
};

/// Of every point, Dot(normal, p) - offset, rounded as that expression rounds it; four points at a time where the
/// processor can, each with the same products and sums in the same order.
#if defined(__x86_64__)
[[gnu::target("avx2")]] int PlaneDistancesAvx2(const AutoPlaceContext& context, const Vector& normal, double offset,
                                               double* out) {
  const int count = static_cast<int>(context.xs.size());
  const __m256d nx = _mm256_set1_pd(normal.x), ny = _mm256_set1_pd(normal.y), nz = _mm256_set1_pd(normal.z),
                o = _mm256_set1_pd(offset);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d x = _mm256_mul_pd(nx, _mm256_loadu_pd(&context.xs[i]));
    const __m256d y = _mm256_mul_pd(ny, _mm256_loadu_pd(&context.ys[i]));
    const __m256d z = _mm256_mul_pd(nz, _mm256_loadu_pd(&context.zs[i]));
    _mm256_storeu_pd(out + i, _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(x, y), z), o));
  }
  return i;
}
#endif

void PlaneDistances(const AutoPlaceContext& context, const Vector& normal, double offset, std::vector<double>& out) {
  const int count = static_cast<int>(context.xs.size());
  out.resize(count);
  int i = 0;
#if defined(__x86_64__)
  if (HasCpuFeature(CpuFeatures::AVX2)) i = PlaneDistancesAvx2(context, normal, offset, out.data());
#endif
  for (; i < count; ++i) out[i] = Dot(normal, Vector{context.xs[i], context.ys[i], context.zs[i]}) - offset;
}

int DominantAxis(const Vector& v, bool zFirst) {
  const double x = std::abs(v.x), y = std::abs(v.y), z = std::abs(v.z);
  if (zFirst) return z >= y && z >= x ? 2 : y >= x ? 1 : 0;
  return x >= y && x >= z ? 0 : y >= z ? 1 : 2;
}

/// Fills one trial; `m`, `rhs`, `distances` and `near` are the caller's scratch, reused between trials.
void EvaluatePlaneTrial(const AutoPlaceContext& context, PlaneTrial& trial, Matrix& m, Matrix& rhs,
                        std::vector<double>& distances, std::vector<int>& near) {
  const auto& pts = context.points;
  const Vector a = pts[trial.i].p, b = pts[trial.j].p, c = pts[trial.k].p;
  Vector normal = Cross(b - a, c - a);
  if (Length(normal) == 0) return;
  normal = normal / Length(normal);
  const double offset = Dot(normal, a);
  PlaneDistances(context, normal, offset, distances);
  near.resize(pts.size());
  int nearCount = 0;
  for (int n = 0; n < std::ssize(pts); ++n) {
    near[nearCount] = n;
    nearCount += std::abs(distances[n]) <= context.tolerance;
  }
  near.resize(nearCount);
  if (near.size() <= 2) {
    trial.normal = normal;
    trial.offset = offset;
    trial.inliers = static_cast<int>(near.size());
    trial.rms = 1e10;
    trial.score = 0;
    return;
  }
  // Refit n.x - d = 0 by least squares, with the three-point normal's dominant component held at 1.
  m.Resize(static_cast<int>(near.size()) + 1, 4);
  rhs.Resize(static_cast<int>(near.size()) + 1, 1);
  Matrix x;
  for (int r = 0; r < std::ssize(near); ++r) {
    const Vector& p = pts[near[r]].p;
    m(r, 0) = p.x, m(r, 1) = p.y, m(r, 2) = p.z, m(r, 3) = -1;
  }
  m(static_cast<int>(near.size()), DominantAxis(normal, false)) = 1;
  rhs[near.size()] = 1;
  if (m.SvdSolve(x, rhs, nullptr, kSolveThreshold) < 0) return;
  Vector refit{x[0], x[1], x[2]};
  const double length = Length(refit);
  if (length == 0) return;
  refit = refit / length;
  const double d = x[3] / length;
  int inliers = 0, below = 0;
  double sum = 0;
  PlaneDistances(context, refit, d, distances);
  // Without branches, which the points' sides would make unpredictable: the inliers' distances are gathered in
  // place, in order, and their squares summed in that order afterwards.
  for (const double distance : distances) {
    const bool in = std::abs(distance) <= context.tolerance;
    distances[inliers] = distance;
    inliers += in;
    below += !in && distance < 0;
  }
  for (int k = 0; k < inliers; ++k) sum += distances[k] * distances[k];
  const int all = static_cast<int>(pts.size());
  const int otherSide = below > all / 2 ? all - below : below;
  trial.normal = refit;
  trial.offset = d;
  trial.inliers = inliers;
  trial.rms = inliers >= 4 ? std::sqrt(sum / (inliers - 3)) : 0;
  trial.score = inliers - std::min(inliers * context.penalty, double(otherSide));
}

// Evaluates a range of the trials, each worker with its own scratch system.
class PlaneTrialTask : public ParallelTask {
 public:
  PlaneTrialTask(const AutoPlaceContext& context, std::vector<PlaneTrial>& trials)
      : context_(context),
        trials_(trials),
        matrices_(ParallelSlotCount()),
        vectors_(ParallelSlotCount()),
        distances_(ParallelSlotCount()),
        near_(ParallelSlotCount()) {}
  void Run(int first, int count, int worker) override {
    for (int t = first; t < first + count; ++t)
      EvaluatePlaneTrial(context_, trials_[t], matrices_[worker], vectors_[worker], distances_[worker], near_[worker]);
  }

 private:
  const AutoPlaceContext& context_;
  std::vector<PlaneTrial>& trials_;
  std::vector<Matrix> matrices_, vectors_;
  std::vector<std::vector<double>> distances_;
  std::vector<std::vector<int>> near_;
};

// 1 % of the points' median distance from the eye, times the widest their directions from it spread.
double PlaneTolerance(const std::vector<PlanePoint>& points, const Vector& eye) {
  std::vector<double> distances;
  Vector towards;
  for (const PlanePoint& p : points) {
    const double d = Distance(p.p, eye);
    distances.push_back(d);
    if (d > 0) towards += (p.p - eye) / d;
  }
  if (Length(towards) > 0) towards = towards / Length(towards);
  double spread = 0;
  for (const PlanePoint& p : points) {
    const double d = Distance(p.p, eye);
    if (d > 0) spread = std::max(spread, Length((p.p - eye) / d - towards));
  }
  std::ranges::sort(distances);
  return distances.empty() ? 0 : 0.01 * distances[distances.size() / 2] * spread;
}

/// Draws the penalty factor and the planes through random triples of the first `n` points, and returns the planes
/// best first; none when there are fewer than three points to draw from.
std::vector<PlaneTrial> RankPlaneTrials(AutoPlaceContext& context, int n) {
  RRand48& random = SharedRandom();
  context.penalty = random.NextUniform();
  const long long all = static_cast<long long>(n) * (n - 1) * (n - 2), fewer = static_cast<long long>(n) * (n - 2);
  const int trialCount = n < 3 ? 0 : all <= kFewTrials ? int(all) : fewer >= kFewTrials + 1 ? int(fewer) : kFewTrials;
  std::vector<PlaneTrial> trials(trialCount);
  for (PlaneTrial& trial : trials) {
    do {
      trial.i = int(random.NextUniform() * n);
      trial.j = int(random.NextUniform() * n);
      trial.k = int(random.NextUniform() * n);
    } while (!(trial.i < trial.j && trial.j < trial.k));
  }
  if (trials.empty()) return trials;
  context.xs.clear(), context.ys.clear(), context.zs.clear();
  for (const PlanePoint& point : context.points) {
    context.xs.push_back(point.p.x);
    context.ys.push_back(point.p.y);
    context.zs.push_back(point.p.z);
  }
  // Without workers the task runs here, the trials in order.
  const int threads = std::max(1, GetParallelThreadCount());
  PlaneTrialTask task(context, trials);
  RunParallel(task, trialCount, std::max(1, (trialCount + 4 * threads - 1) / (4 * threads)));
  std::ranges::stable_sort(trials, [](const PlaneTrial& a, const PlaneTrial& b) {
    return a.score != b.score ? a.score > b.score : a.rms < b.rms;
  });
  return trials;
}

// The kernel sum of points near a line through the plane at angle `theta`, pairs close in height counting most.
double LineAlignmentScore(const std::vector<MvPoint>& inPlane, const std::vector<std::pair<double, int>>& byHeight,
                          double theta, double width, double window) {
  const double c = std::cos(theta), s = std::sin(theta);
  double score = 0;
  for (size_t a = 0; a < byHeight.size(); ++a) {
    const MvPoint& pa = inPlane[byHeight[a].second];
    const double across = c * pa.y - s * pa.x;
    for (size_t b = a + 1; b < byHeight.size() && byHeight[b].first - byHeight[a].first < window; ++b) {
      const MvPoint& pb = inPlane[byHeight[b].second];
      const double delta = c * pb.y - s * pb.x - across;
      if (std::abs(delta) >= width) continue;
      score +=
          std::cos(delta * kPi / (2 * width)) * std::cos((byHeight[b].first - byHeight[a].first) * kPi / (2 * window));
    }
  }
  return score;
}

// Moves the origin along `axis` to where the points crowd most.
void DensityPeakAlong(const std::vector<PlanePoint>& points, Vector& origin, const Vector& axis, double width) {
  if (width <= 0 || points.empty()) return;
  std::vector<double> along;
  for (const PlanePoint& p : points) along.push_back(Dot(p.p - origin, axis));
  std::ranges::sort(along);
  const auto density = [&](double at) {
    double sum = 0;
    for (const double v : along) {
      if (std::abs(v - at) < width) sum += std::cos((v - at) * kPi / (2 * width));
    }
    return sum;
  };
  double best = along.front(), bestScore = -1;
  for (const double v : along) {
    if (const double d = density(v); d > bestScore) best = v, bestScore = d;
  }
  for (const auto& [span, step] : {std::pair{1.0, 0.05}, std::pair{0.075, 0.0025}}) {
    const double centre = best;
    for (double at = centre - span * width; at <= centre + span * width + 1e-12; at += step * width) {
      if (const double d = density(at); d > bestScore) best = at, bestScore = d;
    }
  }
  origin += axis * best;
}

int RoundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

void Refuse(MrvI& scene, const app::Asking& asking, AutoPlaceFailure failure, AutoPlaceFailure* out) {
  if (out) *out = failure;
  const TipRecord* text = RefusalText(failure);
  app::Ask(Windows(scene).UserInterface(), asking, text ? text->Get().translated : "", kCaption.Get().translated,
           app::kOk | app::kIconStop);
}

}  // namespace

bool HasCoordinateConstraints(Phase& phase, int camera) {
  return std::ranges::any_of(Trackers(phase.Scene()).ObjTrackers(camera), [&](int t) {
    return (phase.GetTkAxisLock(t) & TKLOCK_ANY) || (phase.GetTkLink(t) >= 0 && phase.GetTkDist(t) == 0);
  });
}

void ClearCoordinateConstraints(Phase& phase, int camera) {
  for (const int t : Trackers(phase.Scene()).ObjTrackers(camera)) {
    // The axis locks go; the peg stays.
    const int lock = phase.GetTkAxisLock(t);
    const bool locked = lock & TKLOCK_ANY;
    phase.SetTkAxisLock(t, lock & ~TKLOCK_ANY);
    if (locked || phase.GetTkDist(t) == 0) phase.SetTkLink(t, -1);
  }
}

std::string AutoPlaceMessage(AutoPlaceFailure failure) {
  const TipRecord* text = RefusalText(failure);
  return text ? text->Get().english : "";
}

int AutoPlace(Phase& phase, int& object, const app::Asking& asking, bool selectedOnly, AutoPlaceFailure* failure) {
  MrvI& scene = phase.Scene();
  if (failure) *failure = AutoPlaceFailure::None;
  const int asked = object;
  if (phase.HasObjOpposite(object)) object = phase.GetObjDominantEye(object);
  const int camera = object;
  if (camera < 0 || !Objects(scene).IsCamera(camera))
    return Refuse(scene, asking, AutoPlaceFailure::NotCamera, failure), 0;
  const int mode = phase.GetObjSolveMode(camera);
  if (mode == SOLVEMD_DISABLED) return Refuse(scene, asking, AutoPlaceFailure::Disabled, failure), 0;
  if (mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD)
    return Refuse(scene, asking, AutoPlaceFailure::Tripod, failure), 0;

  // Locks and plain links are replaced by the automatic ones; links that keep a distance stay as they are.
  const std::vector<int> trackers = Trackers(scene).ObjTrackers(camera);
  if (HasCoordinateConstraints(phase, camera)) {
    ShowStatus("Existing constraints replaced by automatic ones");
    ClearCoordinateConstraints(phase, camera);
  }

  const auto usable = [&](int t) { return phase.GetTkSolvedStatus(t) == TKSOLVE_STATIC && !phase.GetTkGotFar(t); };
  AutoPlaceContext context;
  std::vector<PlanePoint> behind;
  double logRatio = 0;
  int ratios = 0, selected = 0;
  for (const int t : trackers) {
    // A kept distance between two usable trackers scales the scene; any other usable tracker is a point.
    const int link = phase.GetTkLink(t);
    if (link >= 0 && phase.GetTkDist(t) != 0 && !(phase.GetTkAxisLock(t) & TKLOCK_ANY) && usable(t) && usable(link)) {
      const double now = Distance(phase.GetTkSolvePos(t), phase.GetTkSolvePos(link));
      if (now > 0) {
        logRatio += std::log(phase.GetTkDist(t) / now);
        ++ratios;
        continue;
      }
    }
    if (!usable(t)) continue;
    const int opposite = Trackers(scene).GetTkOpposite(t);
    if (phase.IsTkSelected(t) || (opposite >= 0 && phase.IsTkSelected(opposite))) {
      context.points.push_back({phase.GetTkSolvePos(t), t});
      ++selected;
    } else {
      behind.push_back({phase.GetTkSolvePos(t), t});
    }
  }
  context.points.insert(context.points.end(), behind.begin(), behind.end());
  if (std::ssize(context.points) < kMinPoints)
    return Refuse(scene, asking, AutoPlaceFailure::TooFewTrackers, failure), 0;
  const int n = selectedOnly ? selected : static_cast<int>(context.points.size());

  const int shot = Objects(scene).GetObjShot(camera);
  const Vector eye = phase.GetObjTransformValue(camera, phase.GetShotStart(shot)).t;
  context.tolerance = PlaneTolerance(context.points, eye);
  std::vector<PlaneTrial> trials = RankPlaneTrials(context, n);
  if (trials.empty()) return Refuse(scene, asking, AutoPlaceFailure::NoPlane, failure), 0;
  PlaneTrial best = trials.front();

  std::vector<int> inliers;
  Vector origin;
  for (int i = 0; i < n; ++i) {
    if (std::abs(Dot(best.normal, context.points[i].p) - best.offset) <= context.tolerance) {
      inliers.push_back(i);
      origin += context.points[i].p;
    }
  }
  if (!inliers.empty()) origin = origin / double(inliers.size());
  if (Dot(best.normal, eye) - best.offset < 0) {
    best.normal = -best.normal;
    best.offset = -best.offset;
  }
  const Vector normal = best.normal;
  const int dominant = DominantAxis(normal, true);
  Vector first = dominant == 0 ? Vector{0, 1, 0} : Vector{1, 0, 0};
  first = first - normal * Dot(first, normal);
  first = first / Length(first);
  const Vector second = Normalized(Cross(normal, first));

  std::vector<MvPoint> inPlane;
  std::vector<std::pair<double, int>> byHeight;
  std::vector<double> reach;
  for (const PlanePoint& p : context.points) {
    const Vector d = p.p - origin;
    inPlane.push_back({Dot(d, first), Dot(d, second)});
    byHeight.push_back({Dot(d, normal), static_cast<int>(inPlane.size()) - 1});
    reach.push_back(Length(inPlane.back()));
  }
  std::ranges::sort(byHeight);
  std::ranges::sort(reach);
  const int count = static_cast<int>(byHeight.size());
  const double window = (byHeight[std::min(count - 1, int(0.9 * count))].first -
                         byHeight[std::min(count - 1, RoundHalfEven(0.1 * count))].first) /
                        16;
  const double width = 0.05 * reach[std::min(count - 1, RoundHalfEven(0.8 * count))];

  double angle = 0;
  if (window > 0 && width > 0) {
    double bestScore = 0;
    for (int degrees = 0; degrees < 180; ++degrees) {
      const double score = LineAlignmentScore(inPlane, byHeight, degrees * kPi / 180, width, window);
      if (score > bestScore) bestScore = score, angle = degrees;
    }
    const double coarse = angle;
    bestScore = 0;
    angle = 0;
    for (double degrees = coarse - 1; degrees <= coarse + 1 + 1e-9; degrees += 1.0 / 128) {
      const double score = LineAlignmentScore(inPlane, byHeight, degrees * kPi / 180, width, window);
      if (score > bestScore) bestScore = score, angle = degrees;
    }
  }
  if (angle > 90) angle -= 180;
  if (angle > 45) angle -= 90;
  if (angle < -45) angle += 90;
  const double alpha = angle * kPi / 180;
  const Vector axis = first * std::cos(alpha) + second * std::sin(alpha);
  DensityPeakAlong(context.points, origin, axis, width);
  DensityPeakAlong(context.points, origin, Normalized(Cross(normal, axis)), width);

  double scale = 1;
  if (ratios > 0) {
    scale = std::exp(logRatio / ratios);
  } else {
    std::vector<double> inlierReach;
    for (const int i : inliers)
      inlierReach.push_back(Length(context.points[i].p - origin - normal * Dot(context.points[i].p - origin, normal)));
    std::ranges::sort(inlierReach);
    const double typical = inlierReach.empty() ? 0 : inlierReach[int(0.85 * inlierReach.size())];
    if (typical > 0) scale = kDefaultSpan / typical;
  }

  // The plane is the ground whatever way the camera looks at it: a camera looking down more steeply than 45 degrees
  // sees a ground whose normal is nearer the unplaced scene's Y than its Z, and taking such a plane for a wall would
  // stand the ground on end. The half turn about the normal keeps +Y pointing away from where the old +Y did; the
  // camera's side is settled last, so that no earlier choice can put the camera below the ground.
  Vector newX = axis, newY = Cross(normal, axis), newZ = normal;
  if (newY.y < 0) newX = -newX, newY = -newY;
  if (Dot(newZ, eye - origin) < 0) newX = -newX, newZ = -newZ;
  // p goes to scale * (p - origin) in the new axes: row i of the change holds the i-th components of the axes.
  Transform change = Transform::FromRows({newX.x, newY.x, newZ.x}, {newX.y, newY.y, newZ.y}, {newX.z, newY.z, newZ.z});
  change.t = -TransformDirection(origin * scale, change);
  phase.ApplyTransform(-1, phase.GetShotStart(shot), change, kApplyWholeScene, scale);

  phase.ClearTkSelection();
  std::vector<int> lockedTrackers;
  for (const int i : inliers) {
    const int t = context.points[i].tracker;
    phase.SetTkSeedPos(t, phase.GetTkSolvePos(t));
    phase.SetTkAxisLock(t, TKLOCK_XYZ);
    lockedTrackers.push_back(t);
    if (camera == asked) phase.SetTkSelected(t, true);
  }
  if (asked != camera && phase.HasObjOpposite(asked)) {
    for (const int t : Trackers(scene).ObjTrackers(asked)) {
      const int link = phase.GetTkLink(t);
      if (link >= 0 && std::ranges::find(lockedTrackers, link) != lockedTrackers.end()) phase.SetTkSelected(t, true);
    }
  }
  if (const auto& write = GetProjectHooks().writeUsageRecord) {
    write("AutoPlace", {{"NTracker", std::to_string(trackers.size())},
                        {"NUsable", std::to_string(context.points.size())},
                        {"NLocks", std::to_string(lockedTrackers.size())}});
  }
  return 1;
}

int AutoPlace(MrvI& scene, int& object, const app::Asking& asking, bool selectedOnly, AutoPlaceFailure* failure) {
  PassThruPhase phase(scene);
  return AutoPlace(phase, object, asking, selectedOnly, failure);
}

std::optional<GroundPlane> FindGroundPlane(Phase& phase, int camera) {
  MrvI& scene = phase.Scene();
  if (camera < 0 || !Objects(scene).IsCamera(camera)) return std::nullopt;
  AutoPlaceContext context;
  for (const int t : Trackers(scene).ObjTrackers(camera)) {
    if (phase.GetTkSolvedStatus(t) == TKSOLVE_STATIC && !phase.GetTkGotFar(t))
      context.points.push_back({phase.GetTkSolvePos(t), t});
  }
  if (std::ssize(context.points) < kMinPoints) return std::nullopt;
  const Vector eye = phase.GetObjTransformValue(camera, phase.GetShotStart(Objects(scene).GetObjShot(camera))).t;
  context.tolerance = PlaneTolerance(context.points, eye);
  const std::vector<PlaneTrial> trials = RankPlaneTrials(context, static_cast<int>(context.points.size()));
  if (trials.empty() || Length(trials.front().normal) == 0) return std::nullopt;
  GroundPlane plane{trials.front().normal, trials.front().offset, context.tolerance, 0};
  for (const PlanePoint& p : context.points)
    plane.inliers += std::abs(Dot(plane.normal, p.p) - plane.offset) <= plane.tolerance;
  if (Dot(plane.normal, eye) - plane.offset < 0) plane.normal = -plane.normal, plane.offset = -plane.offset;
  return plane;
}

namespace {

// Three picks closer to a line than this make a plane that a small error in one of them turns far.
constexpr double kLeastPickAngle = 10;  // degrees
// A pick this far from the ground, in its tolerances, is off it.
constexpr double kOffGround = 2;
// A tilt from the ground below this is left unmentioned.
constexpr double kNoticedTilt = 3;  // degrees

}  // namespace

std::string ThreePointWarning(Phase& phase, int camera, int origin, int axis, int plane) {
  const int picks[] = {origin, axis, plane};
  const char* names[] = {"origin", "axis", "plane"};
  Vector p[3];
  for (int i = 0; i < 3; ++i) {
    if (picks[i] < 0 || phase.GetTkSolvedStatus(picks[i]) != TKSOLVE_STATIC || phase.GetTkGotFar(picks[i])) return "";
    p[i] = phase.GetTkSolvePos(picks[i]);
  }
  const Vector along = p[1] - p[0], across = p[2] - p[0];
  const double cross = Length(Cross(along, across));
  const double angle = cross > 0 ? Degrees(std::asin(std::min(1.0, cross / (Length(along) * Length(across))))) : 0;
  // The plane tracker must also stand off the axis line by a fair share of the axis tracker's distance.
  if (angle < kLeastPickAngle || cross < 0.1 * LengthSquared(along)) {
    return StringPrintf(
        "The origin, axis and plane trackers are nearly in a line (%.0f degrees apart): the ground they give can tilt "
        "far from the real one. Pick a plane tracker well to the side of the axis.",
        angle);
  }
  const std::optional<GroundPlane> ground = FindGroundPlane(phase, camera);
  if (!ground || ground->inliers < kMinPoints) return "";
  int off = -1, on = -1, offCount = 0;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(Dot(ground->normal, p[i]) - ground->offset) > kOffGround * ground->tolerance)
      off = i, ++offCount;
    else
      on = i;
  }
  // All three off it may be a ground of the user's choosing, such as a board on a floor; all three on it is that
  // plane itself.
  if (offCount == 0 || offCount == 3) return "";
  const Vector normal = Cross(along, across) / cross;
  const double tilt = Degrees(std::acos(std::min(1.0, std::abs(Dot(normal, ground->normal)))));
  if (tilt < kNoticedTilt) return "";
  if (offCount == 1) {
    return StringPrintf(
        "The %s tracker lies off the plane that the other two share with %d other trackers: the ground the three "
        "give tilts %.0f degrees from that plane.",
        names[off], ground->inliers - 2, tilt);
  }
  // One pick on the plane of most trackers, the other two off it: the odd one is the pick on that plane, as a point
  // of the floor beneath a board whose other two points were picked.
  return StringPrintf(
      "The %s tracker lies on the plane of %d other trackers, which the other two are off: the ground the three give "
      "tilts %.0f degrees from that plane.",
      names[on], ground->inliers - 1, tilt);
}
