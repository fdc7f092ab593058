/*
 * Turns control points and keyframes into samples with four-point cubic weights, as cached
 * matrices or point by point. sampleMatrix fills a matrix from a weight function, bsplineMatrix
 * caches the b-spline ones, and the two fit matrices are solved from those. bsplineAt evaluates
 * the same closed curve at a single parameter. crScalar and catmullRomMatrix hold one keyframe
 * formula in two forms, so a change to one has to be made in the other.
 */
#include "neural/kit/roto/spline.h"

#include "neural/backend/api/ml_exception.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace RotoPipeline {
namespace {

using Basis = void (*)(double s, double w[4]);

// The weights sum to 1 for every s. At s = 0 they are 1/6, 4/6, 1/6, 0, so the curve passes near
// its control points, not through them.
void bsplineWeights(double s, double w[4]) {
  const double s2 = s * s, s3 = s2 * s;
  w[0] = (1 - s) * (1 - s) * (1 - s) / 6;
  w[1] = (3 * s3 - 6 * s2 + 4) / 6;
  w[2] = (-3 * s3 + 3 * s2 + 3 * s + 1) / 6;
  w[3] = s3 / 6;
}

// At s = 0 the weights are 0, 1, 0, 0, so this curve does pass through its points.
void catmullRomWeights(double s, double w[4]) {
  const double s2 = s * s, s3 = s2 * s;
  w[0] = (2 * s2 - s3 - s) / 2;
  w[1] = (3 * s3 - 5 * s2 + 2) / 2;
  w[2] = (-3 * s3 + 4 * s2 + s) / 2;
  w[3] = (s3 - s2) / 2;
}

int wrap(int i, int n) { return ((i % n) + n) % n; }

// Row i holds the weights of the points c - 1 to c + 2 around u = i n / m. With n = 4 and m = 8,
// row 3 has u = 1.5, so c = 1, s = 0.5 and the points 0 to 3.
Eigen::MatrixXd sampleMatrix(int n, int m, Basis basis) {
  // wrap divides by n, so an empty polygon has to stop here. With no samples wanted, a matrix
  // without rows is a valid result.
  if (m > 0 && n < 1) ML::Util::fail("roto: a closed spline needs at least one control point");
  Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(std::max(m, 0), std::max(n, 0));
  for (int i = 0; i < m; ++i) {
    const double u = static_cast<double>(i) * n / m;
    const double floorU = std::floor(u);
    const int c = wrap(static_cast<int>(floorU), n);
    double w[4];
    basis(u - floorU, w);
    // Added, not assigned: with fewer than four control points the wrapped indices repeat. For n =
    // 3, c - 1 and c + 2 are the same column.
    for (int k = 0; k < 4; ++k) matrix(i, wrap(c - 1 + k, n)) += w[k];
  }
  return matrix;
}

}  // namespace

const Eigen::MatrixXd& bsplineMatrix(int n, int m) {
  static std::map<std::pair<int, int>, Eigen::MatrixXd> cache;
  static std::mutex mutex;
  return cachedMatrix(cache, mutex, std::make_pair(n, m), [&] { return sampleMatrix(n, m, bsplineWeights); });
}

// The n x n matrix that turns Catmull-Rom points into the b-spline control points whose curve fits
// theirs best, by least squares over 40 samples per point.
const Eigen::MatrixXd& crToBSplineMatrix(int n) {
  static std::map<int, Eigen::MatrixXd> cache;
  static std::mutex mutex;
  return cachedMatrix(cache, mutex, n, [&] {
    const int m = 40 * n;
    const Eigen::MatrixXd a = sampleMatrix(n, m, catmullRomWeights);
    const Eigen::MatrixXd& b = bsplineMatrix(n, m);
    return Eigen::MatrixXd(b.colPivHouseholderQr().solve(a));
  });
}

// The n x m matrix that takes m curve samples to their least-squares control points, from the
// normal equations. It needs m >= n, since otherwise the normal matrix is singular.
const Eigen::MatrixXd& bsplineFitInverse(int n, int m) {
  static std::map<std::pair<int, int>, Eigen::MatrixXd> cache;
  static std::mutex mutex;
  return cachedMatrix(cache, mutex, std::make_pair(n, m), [&] {
    const Eigen::MatrixXd& b = bsplineMatrix(n, m);
    return Eigen::MatrixXd((b.transpose() * b).ldlt().solve(b.transpose()));
  });
}

Eigen::MatrixXd pointsToMatrix(const std::vector<Vec2>& points) {
  Eigen::MatrixXd matrix(points.size(), 2);
  for (size_t i = 0; i < points.size(); ++i) {
    matrix(i, 0) = points[i].x;
    matrix(i, 1) = points[i].y;
  }
  return matrix;
}

std::vector<Vec2> matrixToPoints(const Eigen::MatrixXd& matrix) {
  std::vector<Vec2> points(matrix.rows());
  for (Eigen::Index i = 0; i < matrix.rows(); ++i)
    points[i] = {static_cast<float>(matrix(i, 0)), static_cast<float>(matrix(i, 1))};
  return points;
}

std::vector<Vec2> evalClosedBSpline(const std::vector<Vec2>& ctrl, int m) {
  // Returning first lets an empty polygon through when no samples are wanted; with m > 0 it would
  // fail in sampleMatrix.
  if (m <= 0) return {};
  const Eigen::MatrixXd& b = bsplineMatrix(static_cast<int>(ctrl.size()), m);
  return matrixToPoints(b * pointsToMatrix(ctrl));
}

Vec2 bsplineAt(const std::vector<Vec2>& ctrl, int n, double u, int skip) {
  const double floorU = std::floor(u);
  const int c = wrap(static_cast<int>(floorU), n);
  double w[4];
  bsplineWeights(u - floorU, w);
  double x = 0, y = 0;
  for (int k = 0; k < 4; ++k) {
    int index = wrap(c - 1 + k, n);
    // The index counts the n remaining points, so those from skip on lie one place further in the
    // list. With n = 4 and skip = 2, the indices 0, 1, 2, 3 read the entries 0, 1, 3, 4.
    if (skip >= 0 && index >= skip) ++index;
    x += w[k] * ctrl[index].x;
    y += w[k] * ctrl[index].y;
  }
  return {static_cast<float>(x), static_cast<float>(y)};
}

namespace {
// The bracketing key j with k[j] <= t < k[j + 1]; only called strictly between the first and last key.
int bracket(const std::vector<float>& k, float t) {
  const int count = static_cast<int>(k.size());
  // upper_bound finds the first key after t, so for keys 0, 10, 20 and t = 10 it gives p = 2 and j
  // = 1. Among equal keys the last is taken, which keeps k[j + 1] - k[j] above zero.
  const int p = static_cast<int>(std::upper_bound(k.begin(), k.end(), t) - k.begin());
  return std::min(count - 2, p - 1);
}
}  // namespace

float crScalar(const std::vector<float>& k, const std::vector<float>& v, float t) {
  const int count = static_cast<int>(k.size());
  if (count == 0) return 0.0f;
  if (t <= k[0]) return v[0];
  if (t >= k[count - 1]) return v[count - 1];
  const int j = bracket(k, t);
  const float h = k[j + 1] - k[j];
  const float s = (t - k[j]) / h;
  // Tangents are slopes across both neighbouring keys, and one-sided at the first and last key.
  // For keys 0, 10, 20 with values 0, 10, 0 at t = 5, m0 is 1, m1 is 0 and the result 5 + 1.25 =
  // 6.25.
  const float m0 = j > 0 ? (v[j + 1] - v[j - 1]) / (k[j + 1] - k[j - 1]) : (v[1] - v[0]) / (k[1] - k[0]);
  const float m1 = j + 1 < count - 1 ? (v[j + 2] - v[j]) / (k[j + 2] - k[j])
                                     : (v[count - 1] - v[count - 2]) / (k[count - 1] - k[count - 2]);
  const float s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * v[j] + (s3 - 2 * s2 + s) * h * m0 + (3 * s2 - 2 * s3) * v[j + 1] + (s3 - s2) * h * m1;
}

std::vector<float> catmullRomMatrix(const std::vector<float>& k, int count) {
  const int keys = static_cast<int>(k.size());
  std::vector<float> weights(static_cast<size_t>(std::max(count, 0)) * keys, 0.0f);
  if (keys == 0 || count <= 0) return weights;
  for (int i = 0; i < count; ++i) {
    float* row = weights.data() + static_cast<size_t>(i) * keys;
    const float t = static_cast<float>(i);
    if (keys == 1 || t <= k[0]) {
      row[0] = 1;
      continue;
    }
    if (t >= k[keys - 1]) {
      row[keys - 1] = 1;
      continue;
    }
    const int j = bracket(k, t);
    const float h = k[j + 1] - k[j];
    const float s = (t - k[j]) / h;
    const float s2 = s * s, s3 = s2 * s;
    // Entries are summed because the value terms and both tangent terms share columns. For keys 0,
    // 10, 20, row 5 becomes 0.4375, 0.625, -0.0625; each row sums to 1.
    row[j] += 2 * s3 - 3 * s2 + 1;
    row[j + 1] += 3 * s2 - 2 * s3;
    const float a = (s3 - 2 * s2 + s) * h;
    if (j > 0) {
      const float d = k[j + 1] - k[j - 1];
      row[j - 1] += -a / d;
      row[j + 1] += a / d;
    } else {
      const float d = k[1] - k[0];
      row[0] += -a / d;
      row[1] += a / d;
    }
    const float e = (s3 - s2) * h;
    if (j + 1 < keys - 1) {
      const float d = k[j + 2] - k[j];
      row[j] += -e / d;
      row[j + 2] += e / d;
    } else {
      const float d = k[keys - 1] - k[keys - 2];
      row[keys - 2] += -e / d;
      row[keys - 1] += e / d;
    }
  }
  return weights;
}

}  // namespace RotoPipeline
