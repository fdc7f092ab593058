#include "engine/constraints/cylinder_search.h"

#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/parallel.h"
#include "core/math/shape_pose.h"
#include "core/math/varmet.h"

namespace {

constexpr int kDirections = 100, kPerDirection = 10, kCandidates = kDirections * kPerDirection;
constexpr double kGoldenAngle = 2.399963229728653;
constexpr double kPi = 3.14159265358979323846;

/// Axis point (3), axis direction before refinement or the frame's angles after it (3), radius, and two zeros.
using Candidate = std::array<double, 9>;

Vector Unit(const Vector& v) {
  const double length = Length(v);
  return length > 0 ? v * (1 / length) : Vector{};
}

/// Everything one search shares between its tasks; the points, centroid and bounds are read-only while they run.
struct CylinderSearch {
  explicit CylinderSearch(std::span<const Vector> found) : points(found.begin(), found.end()) {
    Vector low = points[0], high = points[0];
    for (const Vector& p : points) {
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
    const Vector centre = (low + high) * 0.5;
    const double g = 6 * Length(high - low);
    for (int k = 0; k < 3; ++k) {
      lower[k] = centre[k] - g;
      upper[k] = centre[k] + g;
    }
    lower[3] = lower[4] = -1;
    upper[3] = upper[4] = 1;
    lower[5] = 0;
    upper[5] = g;
  }

  std::vector<Vector> points;
  std::vector<Candidate> candidates = std::vector<Candidate>(kCandidates);
  /// Axis point x, y, z, the two tilts of the axis and the radius.
  std::array<double, 6> lower{}, upper{};

  std::mutex lock;  ///< guards the best result
  int bestIndex = -1;
  double bestValue = 1e30;
  Candidate best{};
};

/// Ten candidates about each direction of a Fibonacci spiral from the pole to the equator: on the points' centroid
/// and on a ring of nine around it, three guessed radii out.
class CylinderSeedTask final : public ParallelTask {
 public:
  explicit CylinderSeedTask(CylinderSearch& search) : search_(search), points_(search.points) {
    for (const Vector& p : points_) centroid_ = centroid_ + p;
    centroid_ = centroid_ * (1.0 / double(points_.size()));
  }

  void Run(int first, int count, int) override {
    for (int a = first; a < first + count; ++a) Seed(a);
  }

 private:
  void Seed(int a) {
    const double phi = a * kGoldenAngle, z = 1 - double(a) / (kDirections - 1), t = std::sqrt(1 - z * z);
    const Vector D{std::cos(phi) * t, std::sin(phi) * t, z};
    const Vector pa = Unit(Cross(D, points_[0] - centroid_)), pb = Cross(pa, D);
    double lowA = 0, highA = 0, lowB = 0, highB = 0;
    for (const Vector& p : points_) {
      const double u = Dot(p - centroid_, pa), v = Dot(p - centroid_, pb);
      lowA = std::min(lowA, u), highA = std::max(highA, u);
      lowB = std::min(lowB, v), highB = std::max(highB, v);
    }
    const double radius = 0.5 * std::hypot(highA - lowA, highB - lowB);
    for (int k = 0; k < kPerDirection; ++k) {
      Vector point = centroid_;
      if (k > 0) {
        const double theta = (k - 1) * 2 * kPi / (kPerDirection - 1);
        point = point + (pa * std::sin(theta) + pb * std::cos(theta)) * (3 * radius);
      }
      search_.candidates[size_t(kPerDirection * a + k)] = {point.x, point.y, point.z, D.x, D.y, D.z, radius, 0, 0};
    }
  }

  CylinderSearch& search_;
  const std::vector<Vector> points_;
  Vector centroid_;
};

Vector RotateX(const Vector& v, double a) {
  return {v.x, std::cos(a) * v.y - std::sin(a) * v.z, std::sin(a) * v.y + std::cos(a) * v.z};
}
Vector RotateY(const Vector& v, double a) {
  return {std::cos(a) * v.x + std::sin(a) * v.z, v.y, -std::sin(a) * v.x + std::cos(a) * v.z};
}
Vector RotateZ(const Vector& v, double a) {
  return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z};
}

/// Refines one candidate over the axis point, two tilts of its axis about the world axes across its largest
/// component, and the radius.
class CylSearcher final : public VarMet {
 public:
  CylSearcher(const CylinderSearch& search, const Vector& direction)
      : search_(search), points_(search.points), direction_(direction) {
    if (std::abs(direction.y) > std::abs(direction[dominant_])) dominant_ = 1;
    if (std::abs(direction.z) > std::abs(direction[dominant_])) dominant_ = 2;
  }

  double LowerLimit(int i) override { return search_.lower[size_t(i)]; }
  double UpperLimit(int i) override { return search_.upper[size_t(i)]; }
  int DifferenceKind(int) override { return kCentral; }
  double Objective() override { return Evaluate().value; }
  double DiffStep() override { return 2.5e-7; }

  struct Value {
    double value, reference;
  };
  /// The squared distances of the points from the surface, plus the squared distance of the reference point along
  /// the axis from the axis point, which puts that at the reference's foot. Writes the cylinder into `entry`.
  Value Evaluate(Candidate* entry = nullptr) const {
    const Vector P{params[0], params[1], params[2]};
    const double alpha = params[3], beta = params[4], R = params[5];
    const Vector d = dominant_ == 0   ? RotateZ(RotateY(direction_, alpha), beta)
                     : dominant_ == 1 ? RotateZ(RotateX(direction_, alpha), beta)
                                      : RotateY(RotateX(direction_, alpha), beta);
    double value = 0;
    for (const Vector& X : points_) {
      const Vector offset = X - P;
      const double rho = Length(offset - d * Dot(offset, d)) - R;
      value += rho * rho;
    }
    const double along = Dot(points_[0] - P, d);
    value += along * along;
    if (entry) {
      const Vector angles = CylinderFrameAngles(d, P, points_[0]).value_or(Vector{});
      *entry = {P.x, P.y, P.z, angles.x, angles.y, angles.z, R, 0, 0};
    }
    return {value, along * along};
  }

 private:
  const CylinderSearch& search_;
  const std::vector<Vector> points_;
  Vector direction_;
  int dominant_ = 0;
};

class CylinderFitTask final : public ParallelTask {
 public:
  explicit CylinderFitTask(CylinderSearch& search) : search_(search) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) Refine(i);
  }

 private:
  void Refine(int i) {
    Candidate& entry = search_.candidates[size_t(i)];
    CylSearcher searcher(search_, {entry[3], entry[4], entry[5]});
    searcher.Init(6);
    const std::array<double, 6> start = {entry[0], entry[1], entry[2], 0, 0, entry[6]};
    std::vector<double> x(6);
    for (int k = 0; k < 6; ++k) {
      x[k] = searcher.halfRange[k] != 0 ? (start[k] - searcher.centre[k]) / searcher.halfRange[k] : 0;
    }
    if (!searcher.Minimize(x)) return;
    for (int k = 0; k < 6; ++k) searcher.params[k] = searcher.centre[k] + x[k] * searcher.halfRange[k];
    const double value = searcher.Evaluate(&entry).value;
    if (!(value >= 0)) return;
    const std::lock_guard hold(search_.lock);
    if (value < search_.bestValue) {
      search_.bestIndex = i;
      search_.bestValue = value;
      search_.best = entry;
    }
  }

  CylinderSearch& search_;
};

}  // namespace

std::optional<Vector> CylinderFrameAngles(const Vector& axis, const Vector& point, const Vector& reference) {
  const Vector y = Unit(Cross(axis, point - reference));
  if (Length(y) == 0) return std::nullopt;
  Transform frame;
  frame.row[0] = Cross(y, axis);
  frame.row[1] = y;
  frame.row[2] = axis;
  return AnglesFromRotation(frame);
}

CylinderEstimate SearchCylinder(std::span<const Vector> points) {
  if (points.empty()) return {};
  CylinderSearch search(points);
  CylinderSeedTask seeds(search);
  RunParallel(seeds, kDirections, 16);
  CylinderFitTask fits(search);
  RunParallel(fits, kCandidates, 1);
  const Candidate& best = search.best;
  return {{best[0], best[1], best[2]}, {best[3], best[4], best[5]}, best[6]};
}
