// Closed uniform cubic b-splines and Catmull-Rom keyframe interpolation, the kernels every roto block shares.
// A sampling matrix B(n, m) has m rows (samples at u_i = i n / m) and n columns (control points); point lists enter
// products as n x 2 matrices. Matrices are cached per size for the life of the process.
#pragma once

#include "neural/kit/roto/shapes.h"

#include <Eigen/Dense>

#include <map>
#include <mutex>

#include <vector>

namespace RotoPipeline {

const Eigen::MatrixXd& bsplineMatrix(int n, int m);

/// The cache's matrix for `key`, made by `build` the first time it is asked for. Roto contexts of several backends
/// can run at once, so each lookup and each insertion holds the cache's lock; the build runs without it, as it may
/// use other caches, and when two threads build one key at once the first matrix stays. The reference stays valid:
/// a map never moves its entries.
template <class Key, class Build>
const Eigen::MatrixXd& cachedMatrix(std::map<Key, Eigen::MatrixXd>& cache, std::mutex& mutex, const Key& key,
                                    Build&& build) {
  {
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  Eigen::MatrixXd built = build();
  std::lock_guard lock(mutex);
  return cache.emplace(key, std::move(built)).first->second;
}
const Eigen::MatrixXd& crToBSplineMatrix(int n);
const Eigen::MatrixXd& bsplineFitInverse(int n, int m);
std::vector<Vec2> evalClosedBSpline(const std::vector<Vec2>& ctrl, int m);
/// With skip >= 0 the list holds n + 1 points and the curve leaves out the point at index skip.
Vec2 bsplineAt(const std::vector<Vec2>& ctrl, int n, double u, int skip);
float crScalar(const std::vector<float>& keys, const std::vector<float>& values, float t);
/// count x K weights, row-major: row i combines the K values as crScalar does at frame i.
std::vector<float> catmullRomMatrix(const std::vector<float>& keys, int count);

Eigen::MatrixXd pointsToMatrix(const std::vector<Vec2>& points);
std::vector<Vec2> matrixToPoints(const Eigen::MatrixXd& matrix);

}  // namespace RotoPipeline
