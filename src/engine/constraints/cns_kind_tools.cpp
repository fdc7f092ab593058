#include "engine/constraints/cns_kind_tools.h"

#include "core/math/matrix.h"

namespace cns {

std::optional<Vector> SpreadDirection(const std::vector<Vector>& points, bool least) {
  if (points.size() < 2) return std::nullopt;
  const Vector centre = Mean(points);
  if (!AllFinite(centre)) return std::nullopt;
  Matrix a(std::max<int>(3, static_cast<int>(points.size())), 3);
  for (size_t k = 0; k < points.size(); ++k) {
    const Vector d = points[k] - centre;
    for (int j = 0; j < 3; ++j) a(static_cast<int>(k), j) = d[j];
  }
  Matrix x;
  const double value = least ? a.SvdNullVector(x) : a.SvdMaxVector(x);
  if (value < 0) return std::nullopt;
  const Vector direction{x[0], x[1], x[2]};
  if (!AllFinite(direction) || !(Length(direction) > 0)) return std::nullopt;
  return direction * (1 / Length(direction));
}

std::optional<std::pair<MvPoint, double>> FitCircle2(const std::vector<MvPoint>& points) {
  // x^2 + y^2 = 2 a x + 2 b y + c, linear in (a, b, c); the radius is sqrt(c + a^2 + b^2).
  if (points.size() < 3) return std::nullopt;
  Matrix m(static_cast<int>(points.size()), 3), rhs(static_cast<int>(points.size()), 1);
  for (size_t k = 0; k < points.size(); ++k) {
    const int i = static_cast<int>(k);
    m(i, 0) = 2 * points[k].x;
    m(i, 1) = 2 * points[k].y;
    m(i, 2) = 1;
    rhs(i, 0) = points[k].x * points[k].x + points[k].y * points[k].y;
  }
  Matrix x;
  if (m.SvdSolve(x, rhs) != 0) return std::nullopt;
  const double r2 = x[2] + x[0] * x[0] + x[1] * x[1];
  if (!(r2 > 0) || !std::isfinite(r2)) return std::nullopt;
  return std::pair{MvPoint{x[0], x[1]}, std::sqrt(r2)};
}

Vector AnglesWithThirdAxis(const Vector& axis) {
  // From the pose convention, row 2 = (cos a sin b, -sin a, cos a cos b); the roll leaves it alone.
  const Vector z = axis * (1 / Length(axis));
  const double a = std::asin(std::clamp(-z.y, -1.0, 1.0));
  const double b = std::atan2(z.x, z.z);
  return {a, b, 0};
}

}  // namespace cns
