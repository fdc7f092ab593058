// How a change of the whole scene (a rotation and translation X with a scale s about the origin) acts on what it
// moves. Transforms map a row-vector point p to p·R + t.
#pragma once

#include "core/math/transform.h"

/// T followed by the change: rotation T.R·X.R, translation (s·T.t)·X.R + X.t.
inline Transform ScaledChange(const Transform& t, const Transform& change, double scale) {
  Transform scaled = t;
  scaled.t = t.t * scale;
  return change * scaled;
}

inline Vector ChangePoint(const Vector& p, const Transform& change, double scale) {
  return TransformPoint(p * scale, change);
}

/// A rotation counts as none when every diagonal element is at least 0.999999999.
inline bool IsIdentityRotation(const Transform& change) {
  constexpr double kNearlyOne = 0.999999999;
  return change.row[0].x >= kNearlyOne && change.row[1].y >= kNearlyOne && change.row[2].z >= kNearlyOne;
}
