#include "engine/mesh/card_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/math/matrix.h"

namespace {

// More points than this are sampled at random, fewer are tried triple by triple.
constexpr size_t kEnumerateUpTo = 6;
constexpr int kRandomSamples = 100;
constexpr double kWorstError = 1e10;

struct SampleFit {
  CardPlane plane;
  int count = 0;
  double error = kWorstError;
};

bool Better(const SampleFit& a, const SampleFit& b) {
  return a.count > b.count || (a.count == b.count && a.error < b.error);
}

/// Heron's formula.
double TriangleArea(const Vector& a, const Vector& b, const Vector& c) {
  const double x = Length(b - a), y = Length(c - b), z = Length(a - c), s = (x + y + z) / 2;
  return std::sqrt(std::max(0.0, s * (s - x) * (s - y) * (s - z)));
}

SampleFit Evaluate(std::span<const Vector> points, std::array<int, 3> sample, double threshold) {
  SampleFit fit;
  const Vector& a = points[sample[0]];
  Vector n = Cross(points[sample[2]] - a, points[sample[1]] - a);
  if (Length(n) == 0) return fit;
  n = Normalized(n);
  const double d = Dot(n, a);
  fit.plane.inliers.assign(points.size(), 0);
  std::vector<int> inliers;
  for (size_t i = 0; i < points.size(); ++i)
    if (std::abs(Dot(n, points[i]) - d) <= threshold) fit.plane.inliers[i] = 1, inliers.push_back(int(i));
  // Least squares over the inliers: a x + b y + c z - e = 0, with the sample normal's largest component fixed at 1
  // to rule out the zero solution.
  Matrix rows(int(inliers.size()) + 1, 4), rhs(int(inliers.size()) + 1, 1);
  for (size_t k = 0; k < inliers.size(); ++k) {
    const Vector& p = points[inliers[k]];
    rows(int(k), 0) = p.x, rows(int(k), 1) = p.y, rows(int(k), 2) = p.z, rows(int(k), 3) = -1;
  }
  const int largest = (std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z)) ? 0
                      : std::abs(n.y) >= std::abs(n.z)                                   ? 1
                                                                                         : 2;
  rows(int(inliers.size()), largest) = 1;
  rhs(int(inliers.size()), 0) = 1;
  Matrix x;
  if (rows.SvdSolve(x, rhs, nullptr, -1e-6) < 0) return fit;
  const Vector refined{x(0, 0), x(1, 0), x(2, 0)};
  const double length = Length(refined);
  if (!(length > 0)) return fit;
  fit.plane.normal = refined / length;
  fit.plane.offset = x(3, 0) / length;
  fit.count = int(inliers.size());
  if (fit.count >= 4) {
    double sum = 0;
    for (const int i : inliers) sum += std::pow(Dot(fit.plane.normal, points[i]) - fit.plane.offset, 2);
    fit.error = std::sqrt(sum / (fit.count - 3));
  } else {
    // Among fits through three points, the larger triangle is the steadier.
    fit.error = -TriangleArea(points[sample[0]], points[sample[1]], points[sample[2]]);
  }
  return fit;
}

/// How widely the points scatter as seen from the camera, at their median distance.
double Spread(std::span<const Vector> points, const Vector& camera) {
  std::vector<double> distances;
  Vector mean;
  for (const Vector& p : points) {
    const double r = Length(p - camera);
    distances.push_back(r);
    mean += r != 0 ? (p - camera) / r : (p - camera);
  }
  mean = Normalized(mean);
  std::sort(distances.begin(), distances.end());
  const double median = distances[distances.size() / 2];
  double spread = 0;
  for (const Vector& p : points) {
    const double r = Length(p - camera);
    if (r != 0) spread = std::max(spread, Length((p - camera) * (median / r) - mean * median));
  }
  return spread;
}

/// Evaluates the samples on the parallel server, one sample a chunk. Each worker keeps its own best fit in its own
/// record; the points and samples are only read while it runs.
class RANSACCardTask final : public ParallelTask {
 public:
  RANSACCardTask(std::vector<std::array<int, 3>> samples, std::span<const Vector> points, double threshold)
      : samples(std::move(samples)),
        points(points.begin(), points.end()),
        threshold(threshold),
        best(size_t(ParallelSlotCount())) {}

  void Run(int first, int count, int worker) override {
    for (int s = first; s < first + count; ++s)
      if (SampleFit fit = Evaluate(points, samples[s], threshold); Better(fit, best[worker]))
        best[worker] = std::move(fit);
  }

  /// The best of the workers' bests, compared in worker order.
  SampleFit Winner() {
    SampleFit winner;
    for (SampleFit& fit : best)
      if (Better(fit, winner)) winner = std::move(fit);
    return winner;
  }

  const std::vector<std::array<int, 3>> samples;
  const std::vector<Vector> points;
  const double threshold;

 private:
  std::vector<SampleFit> best;
};

}  // namespace

std::optional<CardPlane> FitCardToTrackers(std::span<const Vector> points, const Vector& camera,
                                           bool chosenBeforehand) {
  const size_t n = points.size();
  if (n < 3) return std::nullopt;
  // Three points are the one sample, and all of them lie on its plane.
  if (n == 3) {
    SampleFit fit = Evaluate(points, {0, 1, 2}, kWorstError);
    if (fit.count < 1) return std::nullopt;
    return std::move(fit.plane);
  }
  const double threshold = Spread(points, camera) * (chosenBeforehand ? 0.04 : 0.02);
  // The samples are drawn here, on the calling thread, which alone uses the shared generator.
  std::vector<std::array<int, 3>> samples;
  if (n > kEnumerateUpTo) {
    RRand48& random = SharedRandom();
    const auto below = [&](size_t count) { return int(random.NextUniform() * double(count)); };
    for (int s = 0; s < kRandomSamples; ++s) {
      const int a = below(n);
      int b, c;
      do b = below(n);
      while (b == a);
      do c = below(n);
      while (c == a || c == b);
      samples.push_back({a, b, c});
    }
  } else {
    for (int a = 0; a < int(n); ++a)
      for (int b = a + 1; b < int(n); ++b)
        for (int c = b + 1; c < int(n); ++c) samples.push_back({a, b, c});
  }
  RANSACCardTask task(std::move(samples), points, threshold);
  RunParallel(task, int(task.samples.size()), 1);
  SampleFit best = task.Winner();
  if (best.count < 1) return std::nullopt;
  return std::move(best.plane);
}
