// First poses from directions: a tripod's rotation from two far trackers, a 360 tripod's from three or more, and a
// 360 camera's pose by a search over its position, the rotation following in closed form for each.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/base/parallel.h"
#include "core/math/matrix.h"
#include "core/math/varmet.h"
#include "engine/bundle/sphere.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/frame_estimate.h"

namespace {

// Two unit vectors and the right-handed triad they span, pairA's first.
Matrix3 Triad(const Vector& a, const Vector& b) {
  const Vector e1 = Normalized(a), e2 = Normalized(Cross(e1, b)), e3 = Normalized(Cross(e2, e1));
  return Matrix3::FromColumns(e1, e2, e3);
}

struct TripodRaySet {
  std::vector<Vector> directions;
  std::vector<MvPoint> points;  ///< ideal, with y divided by the aspect
  std::vector<double> weights;
  double focal = 1;
  int pairA = -1, pairB = -1;
};

TripodRaySet FillTripodRaySet(const CrankObject& o, int f, bool estimateFocal) {
  TripodRaySet set;
  const CrankLens& lens = *o.lens;
  set.focal = lens.FocalAt(f);
  const FrameUndistorter undistort(lens, f);
  for (const auto& tracker : o.trackers) {
    if (!tracker->far || !tracker->CountsAt(f)) continue;
    const MvPoint ideal = undistort.Ideal(tracker->obs[f].Point(), estimateFocal ? 1 : set.focal);
    set.directions.push_back(Normalized(tracker->pos));
    set.points.push_back({ideal.x, ideal.y / lens.aspect});
    set.weights.push_back(tracker->obs[f].weight);
  }
  return set;
}

Vector Ray(const MvPoint& point, double focal) { return Normalized(Vector{point.x / focal, -point.y / focal, -1}); }

// The two points furthest apart, then the focal value at which their rays make the angle of their directions.
bool ChooseRayPair(TripodRaySet& set, bool estimateFocal) {
  const int n = static_cast<int>(set.points.size());
  if (n == 0) return false;
  MvPoint centroid;
  double total = 0;
  for (int i = 0; i < n; ++i) {
    centroid = centroid + set.points[i] * set.weights[i];
    total += set.weights[i];
  }
  if (total != 0) centroid = centroid / total;
  const auto furthest = [&](const MvPoint& from) {
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < n; ++i) {
      const double d = Distance(set.points[i], from);
      if (d > bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    return best;
  };
  const int a = furthest(centroid);
  if (a < 0) return false;
  const int b = furthest(set.points[a]);
  if (b < 0) return false;
  const double m = Dot(set.directions[a], set.directions[b]);
  const auto cosRay = [&](double focal) { return Dot(Ray(set.points[a], focal), Ray(set.points[b], focal)); };
  double high = 5;
  while (m > cosRay(high) && high < 98415) high *= 3;
  if (m > cosRay(high)) high = 295245;
  // Wider than the rays can be at a focal value of 0.5: no focal value fits.
  if (m < cosRay(0.5)) return false;
  double low = 0.5, found = 0;
  for (int step = 0; step < 31 && found == 0; ++step) {
    const double middle = (low + high) / 2, c = cosRay(middle);
    if (std::abs(c - m) < 1e-6) {
      found = middle;
    } else if (m > c) {
      low = middle;
    } else {
      high = middle;
    }
  }
  if (found == 0) return false;
  if (estimateFocal) set.focal = found;
  set.pairA = a;
  set.pairB = b;
  return true;
}

// The least-squares linear map M with M a_k = d_k that carries three or more world directions onto their observed
// directions; its orthonormal factor is the rotation between them. M = (sum d a^T) (sum a a^T)^-1 is that map
// without forming the n x 3 pseudo-inverse, and the directions must span space (no singular value of the stacked
// directions below 1e-6 of the largest).
std::optional<Matrix3> LeastSquaresMap(const std::vector<Vector>& from, const std::vector<Vector>& to) {
  Matrix gram(3, 3), cross(3, 3);
  for (size_t k = 0; k < from.size(); ++k) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        gram(i, j) += from[k][i] * from[k][j];
        cross(i, j) += to[k][i] * from[k][j];
      }
    }
  }
  Matrix u, d, v;
  if (gram.SvdFactor(u, d, v) != kSvdSuccess) return std::nullopt;
  const double largest = std::max({d[0], d[1], d[2]});
  if (!(largest > 0) || std::min({d[0], d[1], d[2]}) <= 1e-12 * largest) return std::nullopt;
  Matrix inverse;
  inverse.Invert3x3(gram);
  Matrix m;
  m.Product(cross, inverse);
  Matrix3 map;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) map[i][j] = m(i, j);
  }
  return map;
}

// One worker's optimiser of the 360 position search: the fit of a camera standing at a trial position (normalised
// units), its best rotation and the error.
class VRChurchOpt final : public VarMet {
 public:
  VRChurchOpt(const std::vector<Vector>& points, const std::vector<Vector>& observed, const std::vector<uint8_t>& far)
      : points_(points), observed_(observed), far_(far) {}

  double LowerLimit(int) override { return -1; }
  double UpperLimit(int) override { return 1; }
  int DifferenceKind(int) override { return kCentral; }
  double Objective() override {
    const Vector x{params[0], params[1], params[2]};
    std::vector<Vector> from(points_.size());
    for (size_t k = 0; k < points_.size(); ++k) from[k] = Normalized(far_[k] ? points_[k] : points_[k] - x);
    const std::optional<Matrix3> map = LeastSquaresMap(from, observed_);
    if (!map) return 4;
    // A map whose decomposition fails has no rotation: the fit is refused, as a failed one.
    const std::optional<Matrix3> r = NearestRotation(*map);
    if (!r) return 2;
    rotation = *r;
    double error = 0;
    for (size_t k = 0; k < from.size(); ++k) error += LengthSquared(observed_[k] - rotation * from[k]);
    return std::sqrt(3 * error / from.size()) + (rotation.Determinant() < 0 ? 2 : 0);
  }

  Matrix3 rotation;

 private:
  const std::vector<Vector>& points_;
  const std::vector<Vector>& observed_;
  const std::vector<uint8_t>& far_;
};

// The 343 starts of the position search on a regular grid, x slowest and z fastest, shared out one per chunk. Each
// worker keeps its own optimiser and the best fit of the starts it ran.
class VRChurchTask final : public ParallelTask {
 public:
  static constexpr int kSide = 7, kStarts = kSide * kSide * kSide;

  struct Record {
    std::unique_ptr<VRChurchOpt> opt;
    double value = 2;
    Matrix3 rotation;
    Vector position;
  };

  VRChurchTask(const std::vector<Vector>& points, const std::vector<Vector>& observed, const std::vector<uint8_t>& far,
               const Vector& centre, double radius)
      : records(std::max(ParallelSlotCount(), 1)), centre_(centre), radius_(radius) {
    for (Record& record : records) {
      record.opt = std::make_unique<VRChurchOpt>(points, observed, far);
      record.opt->Init(3);
    }
  }

  void Run(int first, int count, int worker) override {
    Record& record = records[worker];
    VRChurchOpt& opt = *record.opt;
    for (int start = first; start < first + count; ++start) {
      const int ix = start / (kSide * kSide), iy = start / kSide % kSide, iz = start % kSide;
      opt.params = {ix / 3.0 - 1, iy / 3.0 - 1, iz / 3.0 - 1};
      if (!opt.Minimize()) continue;
      const double value = opt.Objective();
      if (value < record.value) {
        record.value = value;
        record.rotation = opt.rotation;
        record.position = Vector{opt.params[0], opt.params[1], opt.params[2]} * radius_ + centre_;
      }
    }
  }

  std::vector<Record> records;

 private:
  Vector centre_;
  double radius_;
};

/// The frame's pose from the chosen pair: the rotation that turns the pair's world triad into its camera triad, at the
/// origin, and with the estimate the zoom of the focal factor found.
bool RotationFromRayPair(const TripodRaySet& set, CrankObject& o, int f, bool estimateFocal) {
  const Matrix3 camera = Triad(Ray(set.points[set.pairA], set.focal), Ray(set.points[set.pairB], set.focal));
  const Matrix3 world = Triad(set.directions[set.pairA], set.directions[set.pairB]);
  o.SetRotation(f, camera * world.Transposed());
  o.pos[f] = {};
  if (estimateFocal) o.lens->focalAt[f] = set.focal / o.lens->focal;
  o.UpdateWorldRotations(f);
  return true;
}

/// Ends the set's use: its rays and weights are let go and no pair is chosen.
void ReleaseTripodRaySet(TripodRaySet& set) {
  set.directions = {};
  set.points = {};
  set.weights = {};
  set.pairA = set.pairB = -1;
}

}  // namespace

bool TripodFrameFromDirections(CrankModel& model, int object, int f, bool estimateFocal) {
  CrankObject& o = *model.obj[object];
  TripodRaySet set = FillTripodRaySet(o, f, estimateFocal);
  const bool posed =
      set.points.size() >= 2 && ChooseRayPair(set, estimateFocal) && RotationFromRayPair(set, o, f, estimateFocal);
  ReleaseTripodRaySet(set);
  return posed;
}

bool VRTripodFrame(CrankModel& model, int object, int f) {
  CrankObject& o = *model.obj[object];
  std::vector<Vector> world, observed;
  for (const auto& tracker : o.trackers) {
    if (!tracker->far || !tracker->CountsAt(f)) continue;
    world.push_back(Normalized(tracker->pos));
    observed.push_back(VRDirection(tracker->obs[f].Point()));
  }
  if (world.size() < 3) return false;
  const std::optional<Matrix3> map = LeastSquaresMap(world, observed);
  const std::optional<Matrix3> r = map ? NearestRotation(*map) : std::nullopt;
  if (!r || r->Determinant() < 0) return false;
  o.SetRotation(f, *r);
  o.pos[f] = {};
  o.UpdateWorldRotations(f);
  return true;
}

bool EstimateVRFramePose(CrankModel& model, int object, int f) {
  CrankObject& o = *model.obj[object];
  std::vector<Vector> points, observed;
  std::vector<uint8_t> far;
  int farCount = 0;
  for (const auto& tracker : o.trackers) {
    if (!tracker->CountsAt(f)) continue;
    points.push_back(tracker->pos);
    observed.push_back(VRDirection(tracker->obs[f].Point()));
    far.push_back(tracker->far);
    farCount += tracker->far;
  }
  const int n = static_cast<int>(points.size());
  if (n - farCount <= 2) return false;
  Vector centre;
  for (const Vector& p : points) centre += p;
  centre = centre / n;
  double radius = 0;
  for (const Vector& p : points) radius = std::max(radius, Distance(p, centre));
  for (Vector& p : points) p = radius == 0 ? Vector{} : (p - centre) / radius;

  VRChurchTask task(points, observed, far, centre, radius);
  RunParallel(task, VRChurchTask::kStarts, 1);
  const VRChurchTask::Record* winner = nullptr;
  double lowest = 2;
  for (const VRChurchTask::Record& record : task.records) {
    if (record.value < lowest) {
      lowest = record.value;
      winner = &record;
    }
  }
  if (!winner) return false;
  o.SetRotation(f, winner->rotation);
  o.pos[f] = winner->position;
  o.UpdateWorldRotations(f);
  return true;
}
