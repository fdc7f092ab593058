/*
 * Fits a direction to points by a singular value decomposition of their offsets from the mean.
 */
#include "engine/constraints/cns_kind_tools.h"

#include "core/math/matrix.h"

namespace cns {

std::optional<Vector> SpreadDirection(const std::vector<Vector>& points, bool least) {
  if (points.size() < 2) return std::nullopt;
  const Vector centre = Mean(points);
  if (!AllFinite(centre)) return std::nullopt;
  // Two points still get three rows, so the matrix is never wider than tall.
  Matrix a(std::max<int>(3, static_cast<int>(points.size())), 3);
  for (size_t k = 0; k < points.size(); ++k) {
    const Vector d = points[k] - centre;
    for (int j = 0; j < 3; ++j) a(static_cast<int>(k), j) = d[j];
  }
  Matrix x;
  const double value = least ? a.SvdNullVector(x) : a.SvdMaxVector(x);
  // A negative value reports a failed decomposition, and x is then not used.
  if (value < 0) return std::nullopt;
  const Vector direction{x[0], x[1], x[2]};
  if (!AllFinite(direction) || !(Length(direction) > 0)) return std::nullopt;
  return direction * (1 / Length(direction));
}

}  // namespace cns
