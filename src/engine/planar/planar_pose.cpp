#include "engine/planar/planar_pose.h"

// A rectangle's corners lie on the rays p0, alpha p1, beta p2 and their parallelogram's fourth, which must point along
// p3. That fixes alpha and beta, and the focal length is the one that makes the two sides perpendicular.
std::optional<PlanarPose> PlanarPoseFromCorners(const std::array<MvPoint, 4>& corners, double imageAspect) {
  constexpr double kNegligible = 1e-8;
  Vector p[4];
  for (int i = 0; i < 4; ++i) p[i] = {corners[i].x, corners[i].y / imageAspect, 1};
  const auto withLast = [&](int a, int b) { return Dot(p[a], Cross(p[b], p[3])); };
  if (withLast(1, 2) == 0) return std::nullopt;
  const double alpha = withLast(0, 2) / withLast(1, 2), beta = withLast(1, 0) / withLast(1, 2);
  Vector across = p[1] * alpha - p[0], down = p[2] * beta - p[0];
  const double perspective = across.z * down.z;
  const double focal =
      std::abs(perspective) < kNegligible ? 1 : std::sqrt(-(across.x * down.x + across.y * down.y) / perspective);

  const double depth = (alpha + beta) / 2;
  const Vector centre = (p[0] + (across + down) / 2) / depth;
  across.z *= focal;
  down.z *= focal;
  const Vector u = Normalized(across), v = Normalized(down);
  const double level = std::hypot(u.x, u.y);
  const bool upright = level < kNegligible;
  const PlanarPose pose{centre.x,
                        centre.y,
                        upright ? 0 : std::atan2(v.z, u.x * v.y - v.x * u.y),
                        std::atan2(-u.z, level),
                        upright ? std::atan2(-v.x, v.y) : std::atan2(u.y, u.x),
                        Length(down) / depth,
                        Length(across) / Length(down),
                        1 / focal};
  const double sum = pose.cx + pose.cy + pose.ax + pose.ay + pose.az + pose.aspect + pose.tanHalfFov;
  return std::isfinite(sum) && pose.aspect > 0 ? std::optional(pose) : std::nullopt;
}

std::array<MvPoint, 4> PlanarCornersFromPose(const PlanarPose& pose, double imageAspect) {
  const double s1 = std::sin(pose.ax), c1 = std::cos(pose.ax), s2 = std::sin(pose.ay), c2 = std::cos(pose.ay),
               s3 = std::sin(pose.az), c3 = std::cos(pose.az);
  const Vector across = Vector(c2 * c3, c2 * s3, -s2) * (pose.height * pose.aspect / 2);
  const Vector down = Vector(s1 * s2 * c3 - c1 * s3, s1 * s2 * s3 + c1 * c3, s1 * c2) * (pose.height / 2);
  std::array<MvPoint, 4> corners;
  for (int i = 0; i < 4; ++i) {
    const Vector point =
        Vector(pose.cx, pose.cy, 1 / pose.tanHalfFov) + (i & 1 ? across : -across) + (i & 2 ? down : -down);
    corners[i] = MvPoint{point.x, imageAspect * point.y} / (point.z > 0 ? point.z * pose.tanHalfFov : 1);
  }
  return corners;
}

MvPoint PlanarApexPoint(const PlanarPose& pose, double imageAspect, MvPoint* centre) {
  const double s1 = std::sin(pose.ax), c1 = std::cos(pose.ax), s2 = std::sin(pose.ay), c2 = std::cos(pose.ay),
               s3 = std::sin(pose.az), c3 = std::cos(pose.az);
  const Vector normal(c1 * s2 * c3 + s1 * s3, c1 * s2 * s3 - s1 * c3, c1 * c2);
  const double distance = 0.35 * pose.height * std::sqrt(pose.aspect);
  const double focal = 1 / pose.tanHalfFov;
  if (centre) *centre = {pose.cx, imageAspect * pose.cy};
  const double z = (focal - distance * normal.z) * pose.tanHalfFov;
  return {(pose.cx - distance * normal.x) / z, imageAspect * (pose.cy - distance * normal.y) / z};
}
