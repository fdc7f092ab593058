/*
 * Computes inverses, turns and level frames for row-vector placements from cross products and
 * sines. The rotations leave the translation at zero, while LevelTransform rewrites its argument
 * in place.
 */
#include "core/math/transform.h"

Transform Transform::Invert(const Transform& xf) {
  const double det = xf.Determinant();
  const double scale = det == 0 ? 0 : 1 / det;
  // Cross products of the rows, over the determinant, are the inverse's columns, hence the
  // Transpose. The translation follows, because it needs the finished matrix.
  Transform inverse = Transpose(FromRows(Cross(xf.row[1], xf.row[2]) * scale, Cross(xf.row[2], xf.row[0]) * scale,
                                         Cross(xf.row[0], xf.row[1]) * scale));
  inverse.t = -TransformDirection(xf.t, inverse);
  return inverse;
}

Transform RotationX(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Transform::FromRows({1, 0, 0}, {0, c, s}, {0, -s, c});
}

Transform RotationY(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Transform::FromRows({c, 0, -s}, {0, 1, 0}, {s, 0, c});
}

Transform RotationZ(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Transform::FromRows({c, s, 0}, {-s, c, 0}, {0, 0, 1});
}

Transform RotationAboutAxis(const Vector& axis, double angle) {
  const double c = std::cos(angle);
  const Vector along = axis * (1 - c), s = axis * std::sin(angle);
  // For axis {0, 0, 1} the first row is {c, -s, 0}.
  return Transform::FromRows(along * axis.x + Vector{c, -s.z, s.y}, along * axis.y + Vector{s.z, c, -s.x},
                             along * axis.z + Vector{-s.y, s.x, c});
}

void LevelTransform(Transform& xf) {
  constexpr double kNearlyVertical = 0.001;
  Vector z = Normalized(xf.row[2]);
  Vector x = Cross({0, 0, 1}, z);
  // Both vectors have unit length, so this length is the sine of the angle from vertical.
  if (Length(x) >= kNearlyVertical) {
    x = Normalized(x);
  } else {
    x = Normalized(Vector{xf.row[0].x, xf.row[0].y, 0});
    z = Normalized(z - x * Dot(z, x));
  }
  xf = Transform::FromRows(x, Normalized(Cross(z, x)), z, xf.t);
}

void Transform::RemoveRoll(Transform& xf) { LevelTransform(xf); }
