// Placements. Points are ROW vectors: x' = x * R + t, so row i of R is the image of axis i. Transforms are named
// for their frames, and `cFromB * bFromA` is cFromA: it maps by bFromA first, and the frames that cancel sit side by
// side. A camera looks down its -Z axis with +Y up.
#pragma once

#include "core/math/vector.h"

/// Twelve doubles (DT_XFM): a 3x3 matrix by rows, then the translation. Starts as the identity.
/// The matrix is usually a rotation but need not be.
struct Transform {
  Vector row[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector t;

  /// Rows 0 to 2 are the matrix, row 3 the translation: xf[i][j].
  constexpr Vector& operator[](int i) { return i < 3 ? row[i] : t; }
  constexpr const Vector& operator[](int i) const { return i < 3 ? row[i] : t; }
  constexpr Vector Column(int j) const { return {row[0][j], row[1][j], row[2][j]}; }
  constexpr double Determinant() const { return Dot(row[0], Cross(row[1], row[2])); }
  constexpr bool operator==(const Transform&) const = default;

  static constexpr Transform FromRows(const Vector& a, const Vector& b, const Vector& c, const Vector& p = {}) {
    return {{a, b, c}, p};
  }
  static constexpr Transform Translation(const Vector& p) { return FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p); }
  static constexpr Transform Scaling(const Vector& s) { return FromRows({s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}); }
  /// The matrix transposed, without translation.
  static constexpr Transform Transpose(const Transform& m) { return FromRows(m.Column(0), m.Column(1), m.Column(2)); }
  /// Maps by `first`, then by `second`; the same as `second * first`, which code writes so that the frames that cancel
  /// sit side by side.
  static constexpr Transform Compose(const Transform& first, const Transform& second);
  /// The general inverse; twelve zeros when the determinant is exactly zero.
  [[nodiscard]] static Transform Invert(const Transform& xf);
  /// Takes a camera's roll away: the same as LevelTransform.
  static void RemoveRoll(Transform& xf);
};
static_assert(sizeof(Transform) == 96);

/// Makes the rotation orthonormal with a level first row, keeping the translation: the first row becomes the unit
/// vector Z x third, keeping the third row's direction. Looking within about 0.06 degrees of straight up or down, the
/// first row is the old one's horizontal part instead, and the third row loses its part along it: the view tilts
/// that little to stay level. The second row is third x first.
void LevelTransform(Transform& xf);

/// d * R.
constexpr Vector TransformDirection(const Vector& d, const Transform& xf) {
  return xf.row[0] * d.x + xf.row[1] * d.y + xf.row[2] * d.z;
}
/// p * R + t.
constexpr Vector TransformPoint(const Vector& p, const Transform& xf) { return TransformDirection(p, xf) + xf.t; }
/// d * transpose(R): undoes TransformDirection when R is a rotation.
constexpr Vector UnrotateDirection(const Vector& d, const Transform& xf) {
  return {Dot(d, xf.row[0]), Dot(d, xf.row[1]), Dot(d, xf.row[2])};
}

constexpr Transform Transform::Compose(const Transform& first, const Transform& second) {
  return FromRows(TransformDirection(first.row[0], second), TransformDirection(first.row[1], second),
                  TransformDirection(first.row[2], second), TransformPoint(first.t, second));
}

/// cFromA from cFromB and bFromA: maps by `bFromA`, then by `cFromB`.
constexpr Transform operator*(const Transform& cFromB, const Transform& bFromA) {
  return Transform::Compose(bFromA, cFromB);
}

/// The right-handed turn of a row vector about one axis, in radians: RotationZ takes X toward Y.
Transform RotationX(double angle);
Transform RotationY(double angle);
Transform RotationZ(double angle);

/// R = cos * I + (1 - cos) * k k' + sin * [k]x, for the unit axis k (not normalised here).
/// Mind the sense: it turns ROW vectors by -angle, so RotationAboutAxis({0, 0, 1}, a) equals RotationZ(-a).
Transform RotationAboutAxis(const Vector& axis, double angle);
