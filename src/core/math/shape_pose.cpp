/*
 * Builds a rotation from three angles and recovers them with atan2, using pairs of elements that
 * share the cosine of the first.
 */
#include "core/math/shape_pose.h"

#include <cmath>

Transform PoseFromAngles(const Vector& position, const Vector& angles) {
  const double ca = std::cos(angles.x), sa = std::sin(angles.x);
  const double cb = std::cos(angles.y), sb = std::sin(angles.y);
  const double cg = std::cos(angles.z), sg = std::sin(angles.z);
  return Transform::FromRows({cb * cg + sa * sb * sg, ca * sg, sa * cb * sg - sb * cg},
                             {sa * sb * cg - cb * sg, ca * cg, sb * sg + sa * cb * cg}, {ca * sb, -sa, ca * cb},
                             position);
}

Vector AnglesFromRotation(const Transform& m) {
  const Vector &r0 = m.row[0], &r1 = m.row[1], &r2 = m.row[2];
  const double h = std::sqrt(r0.y * r0.y + r1.y * r1.y);
  // h is the size of that cosine. Near zero the other two angles turn about the same axis, so the
  // second takes the whole turn.
  if (h < 1e-8) return {std::atan2(-r2.y, 0.0), std::atan2(-r0.z, r0.x), 0};
  return {std::atan2(-r2.y, h), std::atan2(r2.x, r2.z), std::atan2(r0.y, r1.y)};
}
