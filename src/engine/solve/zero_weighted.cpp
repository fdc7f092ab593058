// Placing one tracker (or a stereo pair of them) from solved cameras alone. A perspective point is the least-squares
// meeting point of its viewing rays, refined by Gauss-Newton on the reprojection error; a far tracker is the mean
// direction of its rays at the world size; a 360-degree tracker is the meeting point of its rays without refinement.
//
// Several trackers may be solved at once on the parallel server. Each call reads only its own trackers, the cameras
// and the shots, which no call writes; what another call may be writing, a linked tracker's solved position, is read
// under the scene's tracker-result lock, inside which every result is written too.
#include "engine/solve/zero_weighted.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "core/math/matrix.h"
#include "engine/lens/solver_lens.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr int kRefineIterations = 6;
// Convergence, in world sizes.
constexpr double kConvergence = 1e-8;
// An auxiliary axis for a 360-degree ray steeper than this is X, not Z.
constexpr double kSteepRay = 0.7;

struct Observation {
  MvPoint uv, ideal;           ///< as tracked, and with the lens distortion removed
  Transform imageFromTracker;  ///< from the coordinates of the tracker's object to the image
  Transform worldFromObject;   ///< the pose of the tracker's object, which a far tracker is seen from
  double weight = 0, focal = 1, anaDist = 0, aspect = 1;
  LensParams lens;
  bool distorted = false;
};

/// What one tracker brings to a solve.
struct TrackerSide {
  int tracker = -1, object = -1, camera = -1, shot = -1;
  double aspect = 1;
};

struct Locks {
  int axes = 0;  ///< bits 1, 2, 4
  Vector reference;
};

TrackerSide SideOf(const Phase& phase, int tracker) {
  const MrvI& scene = phase.Scene();
  TrackerSide side;
  side.tracker = tracker;
  side.object = Trackers(scene).GetTkObject(tracker);
  side.camera = side.object >= 0 ? Objects(scene).GetObjCamera(side.object) : -1;
  side.shot = side.camera >= 0 ? Objects(scene).GetObjShot(side.camera) : -1;
  side.aspect = side.shot >= 0 ? Shots(scene).GetShotAspect(side.shot) : 1;
  return side;
}

// Read under the tracker-result lock: the target may be another tracker that a parallel call is storing.
Locks LocksOf(const Phase& phase, int tracker, int object) {
  const MrvI& scene = phase.Scene();
  const int bits = phase.GetTkAxisLock(tracker) & TKLOCK_ANY;
  const int target = phase.GetTkLink(tracker);
  if (target < 0 || target >= Db(scene).Count(TRACKER)) {
    Locks locks{bits & TKLOCK_XYZ, phase.GetTkSeedPos(tracker)};
    if (bits & TKLOCK_ZERO) locks.reference = {};
    return locks;
  }
  const Vector position =
      phase.GetTkSolvedStatus(target) != TKSOLVE_NONE ? phase.GetTkSolvePos(target) : phase.GetTkSeedPos(target);
  return {Trackers(scene).GetTkObject(target) == object ? bits & TKLOCK_XYZ : TKLOCK_XYZ, position};
}

std::vector<double> Weights(const Phase& phase, int tracker, int first, int last) {
  std::vector<double> weights(std::max(0, last - first + 1));
  const bool animated = phase.HasTkAnimWeight(tracker);
  const double constant = phase.GetTkWeight(tracker, first);
  for (int frame = first; frame <= last; ++frame)
    weights[frame - first] = animated ? phase.GetTkWeight(tracker, frame) : constant;
  return weights;
}

// The image transform of a perspective camera: q = c * K gives u = q.x / q.z and v = q.y / (q.z + d).
Transform ImageTransform(double focal, double aspect) {
  return Transform::FromRows({focal, 0, 0}, {0, -aspect * focal, 0}, {0, 0, -1});
}

/// The frame's observation of a perspective tracker; nullopt when the frame does not count.
std::optional<Observation> Observe(const Phase& phase, const TrackerSide& side, int frame, double weight,
                                   double anaDist, bool farView) {
  Observation o;
  if (!(phase.GetTkPos(side.tracker, frame, o.uv, nullptr) & TK_VALID)) return std::nullopt;
  Transform worldFromObject, worldFromCamera;
  if (!phase.GetObjTransform(side.object, frame, worldFromObject)) return std::nullopt;
  o.worldFromObject = worldFromObject;
  double fov = 0;
  phase.GetObjActiveFOV(side.camera, frame, fov);
  o.focal = fov > 0 ? 1 / std::tan(fov / 2) : 1;
  o.weight = weight;
  o.aspect = side.aspect;
  o.anaDist = anaDist;
  o.lens = phase.GetObjLensParams(side.camera, frame);
  const SolverLens lens(o.lens, side.aspect);
  o.distorted = lens.HasDistortion();
  o.ideal = o.distorted ? lens.Undistort(o.uv, o.focal) : o.uv;
  const Transform imageFromCamera = ImageTransform(o.focal, side.aspect);
  if (farView || side.object == side.camera) {
    o.imageFromTracker = imageFromCamera * Transform::Invert(worldFromObject);
  } else {
    if (!phase.GetObjTransform(side.camera, frame, worldFromCamera)) return std::nullopt;
    o.imageFromTracker = imageFromCamera * (Transform::Invert(worldFromCamera) * worldFromObject);
  }
  return o;
}

void Gather(const Phase& phase, const TrackerSide& side, int first, int last, bool far,
            std::vector<Observation>& observations) {
  const std::vector<double> weights = Weights(phase, side.tracker, first, last);
  const bool animatedDistance = phase.GetObjAnaDistKeyCount(side.camera) > 1;
  const double fixedDistance = phase.GetObjAnaDist(side.camera, first);
  for (int frame = first; frame <= last; ++frame) {
    const double d = animatedDistance ? phase.GetObjAnaDist(side.camera, frame) : fixedDistance;
    if (auto o = Observe(phase, side, frame, weights[frame - first], far ? 0 : d, far)) observations.push_back(*o);
  }
}

// Accumulates rows into the normal equations of three unknowns.
struct Normal {
  double n[3][3] = {}, g[3] = {};
  int rows = 0;

  void Add(const Vector& a, double b) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) n[i][j] += a[i] * a[j];
      g[i] += a[i] * b;
    }
    ++rows;
  }
  /// The shortest least-squares solution; returns the number of singular values dropped, -1 on failure.
  int SolveInto(Vector& x) const {
    Matrix a(3, 3), b(3, 1), solution;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a(i, j) = n[i][j];
      b[i] = g[i];
    }
    const int dropped = a.SvdSolve(solution, b, nullptr, kSolveThreshold);
    if (dropped >= 0) x = {solution[0], solution[1], solution[2]};
    return dropped;
  }
  /// The solution, or nullopt when any singular value was dropped.
  std::optional<Vector> Solve() const {
    Vector x;
    if (SolveInto(x) != 0) return std::nullopt;
    return x;
  }
};

void ApplyLocks(Vector& x, const Locks& locks) {
  for (int k = 0; k < 3; ++k) {
    if (locks.axes & 1 << k) x[k] = locks.reference[k];
  }
}

std::optional<Vector> SolvePoint(const std::vector<Observation>& observations, const Locks& locks, double worldSize) {
  Normal normal;
  for (const Observation& o : observations) {
    const Transform& p = o.imageFromTracker;
    const double u = o.ideal.x, v = o.ideal.y, w = o.weight;
    normal.Add(Vector{p.row[0].x - u * p.row[0].z, p.row[1].x - u * p.row[1].z, p.row[2].x - u * p.row[2].z} * w,
               w * (u * p.t.z - p.t.x));
    normal.Add(Vector{p.row[0].y - v * p.row[0].z, p.row[1].y - v * p.row[1].z, p.row[2].y - v * p.row[2].z} * w,
               w * ((p.t.z + o.anaDist) * v - p.t.y));
  }
  if (normal.rows <= 3) return std::nullopt;
  auto solved = normal.Solve();
  if (!solved) return std::nullopt;
  Vector x = *solved;
  ApplyLocks(x, locks);
  for (int iteration = 0; iteration < kRefineIterations; ++iteration) {
    Normal step;
    for (const Observation& o : observations) {
      const Transform& p = o.imageFromTracker;
      const Vector q = TransformPoint(x, p);
      const double s = q.z != 0 ? 1 / q.z : 0;
      const double sv = o.anaDist != 0 ? (q.z + o.anaDist != 0 ? 1 / (q.z + o.anaDist) : 0) : s;
      const double up = q.x * s, vp = q.y * sv, ku = o.weight * o.aspect * s, kv = o.weight * sv;
      Vector ju, jv;
      for (int i = 0; i < 3; ++i) {
        if (locks.axes & 1 << i) continue;
        ju[i] = ku * s * (p.row[i].x - up * p.row[i].z);
        jv[i] = kv * sv * (p.row[i].y - vp * p.row[i].z);
      }
      step.Add(ju, ku * (o.ideal.x - up));
      step.Add(jv, kv * (o.ideal.y - vp));
    }
    // Locked axes have no column, so their singular values drop while the other axes still move.
    Vector delta;
    const int dropped = step.SolveInto(delta);
    if (dropped < 0 || dropped >= 3) break;
    x += delta;
    if (Length(delta) < worldSize * kConvergence) break;
  }
  return x;
}

Vector FarDirection(const std::vector<Observation>& observations, const Locks& locks, double worldSize,
                    double lockedWorldSize) {
  Vector sum;
  for (const Observation& o : observations) {
    const Vector ray = Normalized(Vector{o.ideal.x / o.focal, -o.ideal.y / (o.focal * o.aspect), -1});
    sum += TransformDirection(ray, o.worldFromObject) * o.weight;
  }
  Vector x = Length(sum) > 0 ? sum * (worldSize / Length(sum)) : Vector{};
  if (locks.axes) {
    ApplyLocks(x, locks);
    if (Length(x) > 0) x = x * (lockedWorldSize / Length(x));
  }
  return x;
}

double PerspectiveError(const std::vector<Observation>& observations, const Vector& x, bool far) {
  double sum = 0, weights = 0;
  for (const Observation& o : observations) {
    const Vector q = far ? TransformDirection(x, o.imageFromTracker) : TransformPoint(x, o.imageFromTracker);
    const double depth = far ? q.z : q.z + o.anaDist;
    MvPoint p{q.z != 0 ? q.x / q.z : 0, depth != 0 ? q.y / depth : 0};
    if (o.distorted) p = SolverLens(o.lens, o.aspect).Distort(p, o.focal);
    const double du = o.weight * (p.x - o.uv.x), dv = o.weight * (p.y - o.uv.y) / o.aspect;
    sum += du * du + dv * dv;
    weights += o.weight * o.weight;
  }
  return weights > 0 ? std::sqrt(sum / weights) : 0;
}

struct Result {
  bool solved = false;
  Vector position;
  double error = 0;
};

// Inside the tracker-result lock.
void Store(Phase& phase, int tracker, const Result& result, int wantFar) {
  if (result.solved) {
    phase.SetTkSolvePos(tracker, result.position, TKSOLVE_STATIC);
    phase.SetTkError(tracker, result.error);
    phase.SetTkGotFar(tracker, wantFar);
  } else {
    phase.SetTkSolvePos(tracker, {}, TKSOLVE_NONE);
    phase.SetTkError(tracker, 0);
  }
}

Vector Ray360(const MvPoint& uv) {
  const double longitude = kPi * uv.x, latitude = kPi / 2 * uv.y;
  return {std::cos(latitude) * std::sin(longitude), -std::sin(latitude), -std::cos(latitude) * std::cos(longitude)};
}

void Solve360(Phase& phase, const TrackerSide& side) {
  MrvI& scene = phase.Scene();
  const int first = phase.GetShotStart(side.shot), last = phase.GetShotEnd(side.shot);
  const int wantFar = phase.GetTkWantFar(side.tracker);
  const std::vector<double> weights = Weights(phase, side.tracker, first, last);
  struct Ray {
    MvPoint uv;
    Transform trackerFromCamera;  ///< from the 360 camera to the coordinates of the tracker's object
    double weight;
  };
  std::vector<Ray> rays;
  for (int frame = first; frame <= last; ++frame) {
    MvPoint uv;
    Transform worldFromObject, worldFromCamera;
    if (!(phase.GetTkPos(side.tracker, frame, uv, nullptr) & TK_VALID)) continue;
    if (!phase.GetObjTransform(side.object, frame, worldFromObject)) continue;
    Transform trackerFromCamera = worldFromObject;
    if (!wantFar && side.object != side.camera) {
      if (!phase.GetObjTransform(side.camera, frame, worldFromCamera)) continue;
      trackerFromCamera = Transform::Invert(worldFromObject) * worldFromCamera;
    }
    rays.push_back({uv, trackerFromCamera, weights[frame - first]});
  }
  const std::lock_guard lock(Trackers(scene).trackerLock);
  const Locks locks = LocksOf(phase, side.tracker, side.object);
  Result result;
  if (wantFar) {
    Vector sum;
    for (const Ray& r : rays) sum += TransformDirection(Ray360(r.uv), r.trackerFromCamera) * r.weight;
    const double worldSize = phase.GetObjWorldSize(side.object);
    result.position = Length(sum) > 0 ? sum * (worldSize / Length(sum)) : Vector{};
    if (locks.axes) {
      ApplyLocks(result.position, locks);
      const double stored = Objects(scene).GetObjWorldSize(side.object);
      if (Length(result.position) > 0) result.position = result.position * (stored / Length(result.position));
    }
    result.solved = true;
  } else {
    Normal normal;
    for (const Ray& r : rays) {
      const Vector d = TransformDirection(Ray360(r.uv), r.trackerFromCamera), o = r.trackerFromCamera.t;
      const Vector h = std::abs(d.z) > kSteepRay ? Vector{1, 0, 0} : Vector{0, 0, 1};
      Vector a = Cross(d, h);
      if (Length(a) > 0) a = a / Length(a);
      const Vector b = Cross(d, a);
      normal.Add(a * r.weight, r.weight * Dot(a, o));
      normal.Add(b * r.weight, r.weight * Dot(b, o));
    }
    for (int k = 0; k < 3; ++k) {
      if (!(locks.axes & 1 << k)) continue;
      Vector row;
      row[k] = normal.rows;
      normal.Add(row, normal.rows * locks.reference[k]);
    }
    if (normal.rows > 3) {
      if (const auto x = normal.Solve()) {
        result.solved = true;
        result.position = *x;
      }
    }
  }
  if (result.solved) {
    double sum = 0, total = 0;
    for (const Ray& r : rays) {
      const Transform inverse = Transform::Invert(r.trackerFromCamera);
      const Vector p =
          wantFar ? TransformDirection(result.position, inverse) : TransformPoint(result.position, inverse);
      const Vector ray = Ray360(r.uv);
      const double lengths = LengthSquared(p) * LengthSquared(ray);
      const double sin2 = lengths > 0 ? LengthSquared(Cross(p, ray)) / lengths : 0;
      sum += r.weight * r.weight * sin2;
      total += r.weight * r.weight;
    }
    result.error = total > 0 ? std::sqrt(sum / total) / kPi : 0;
  }
  Store(phase, side.tracker, result, wantFar);
}

// A tracker alone, or a stereo pair as one point: `sides` holds the primary first.
void SolvePerspective(Phase& phase, const std::vector<TrackerSide>& sides) {
  MrvI& scene = phase.Scene();
  const TrackerSide& primary = sides.front();
  const int first = phase.GetShotStart(primary.shot), last = phase.GetShotEnd(primary.shot);
  const int wantFar = phase.GetTkWantFar(primary.tracker);
  const double worldSize = phase.GetObjWorldSize(primary.object);
  std::vector<Observation> observations;
  for (const TrackerSide& side : sides) Gather(phase, side, first, last, wantFar, observations);
  const std::lock_guard lock(Trackers(scene).trackerLock);
  const Locks locks = LocksOf(phase, primary.tracker, primary.object);
  Result result;
  if (wantFar) {
    const double lockedSize = sides.size() > 1 ? worldSize : Objects(scene).GetObjWorldSize(primary.object);
    result.position = FarDirection(observations, locks, worldSize, lockedSize);
    result.solved = true;
  } else if (const auto x = SolvePoint(observations, locks, worldSize)) {
    result.position = *x;
    result.solved = true;
  }
  if (result.solved) result.error = PerspectiveError(observations, result.position, wantFar);
  for (const TrackerSide& side : sides) Store(phase, side.tracker, result, wantFar);
}

bool IsTracker(const MrvI& scene, int tracker) {
  return tracker >= 0 && tracker < Db(scene).Count(TRACKER) && Db(scene).Count(TRACKER, tracker) > 0;
}

// Phase::SolveZWT.
void SolveZeroWeighted(Phase& phase, int tracker) {
  MrvI& scene = phase.Scene();
  if (!IsTracker(scene, tracker)) return;
  if (Trackers(scene).GetTkOpposite(tracker) >= 0) return phase.SolveZWTStereo(tracker);
  const TrackerSide side = SideOf(phase, tracker);
  if (side.camera < 0 || !phase.HasObjPath(side.object, true)) return;
  if (Shots(scene).IsShot360(side.shot)) return phase.SolveZWT360(tracker);
  SolvePerspective(phase, {side});
}

// Phase::SolveZWT360.
void SolveZeroWeighted360(Phase& phase, int tracker) {
  if (!IsTracker(phase.Scene(), tracker)) return;
  const TrackerSide side = SideOf(phase, tracker);
  if (side.camera < 0 || !phase.HasObjPath(side.object, true)) return;
  Solve360(phase, side);
}

// Phase::SolveZWTStereo.
void SolveZeroWeightedPair(Phase& phase, int tracker) {
  MrvI& scene = phase.Scene();
  if (!IsTracker(scene, tracker)) return;
  const int partner = Trackers(scene).GetTkOpposite(tracker);
  if (partner < 0) return;
  // The primary is the one that the other links to.
  const bool isPrimary = phase.GetTkLink(partner) == tracker;
  const TrackerSide a = SideOf(phase, isPrimary ? tracker : partner), b = SideOf(phase, isPrimary ? partner : tracker);
  if (a.camera < 0 || b.camera < 0 || !phase.HasObjPath(a.object, true) || !phase.HasObjPath(b.object, true)) return;
  SolvePerspective(phase, {a, b});
}

}  // namespace

ZeroWeightedSolvers ZeroWeightedSolverSet() {
  return {&SolveZeroWeighted, &SolveZeroWeighted360, &SolveZeroWeightedPair};
}

void SolveTrackerZWT(MrvI& scene, int tracker) {
  PassThruPhase phase(scene);
  phase.SolveZWT(tracker);
}
