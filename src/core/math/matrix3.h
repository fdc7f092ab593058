// A 3x3 matrix that acts on COLUMN vectors, for the solver and other derivations written that way.
#pragma once

#include "core/math/transform.h"

struct Matrix3 {
  Vector row[3];  ///< zeros at first

  static constexpr Matrix3 Identity() { return RowsOf(Transform{}); }
  /// The same nine numbers; as a map it is the transpose of the Transform's.
  static constexpr Matrix3 RowsOf(const Transform& xf) { return {{xf.row[0], xf.row[1], xf.row[2]}}; }
  static constexpr Matrix3 FromColumns(const Vector& a, const Vector& b, const Vector& c) {
    return {{{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}}};
  }
  /// Skew(a) * v is Cross(a, v).
  static constexpr Matrix3 Skew(const Vector& a) { return {{{0, -a.z, a.y}, {a.z, 0, -a.x}, {-a.y, a.x, 0}}}; }
  /// Right-handed turns of a column vector, in radians.
  static Matrix3 Rx(double angle) { return RowsOf(RotationX(-angle)); }
  static Matrix3 Ry(double angle) { return RowsOf(RotationY(-angle)); }
  static Matrix3 Rz(double angle) { return RowsOf(RotationZ(-angle)); }

  constexpr Vector& operator[](int i) { return row[i]; }
  constexpr const Vector& operator[](int i) const { return row[i]; }
  constexpr Vector Column(int j) const { return {row[0][j], row[1][j], row[2][j]}; }
  constexpr Matrix3 Transposed() const { return FromColumns(row[0], row[1], row[2]); }
  constexpr double Determinant() const { return Dot(row[0], Cross(row[1], row[2])); }
  /// Zeros when singular.
  Matrix3 Inverse() const { return RowsOf(Transform::Invert(AsRows())); }
  /// The Transform with the same nine numbers.
  constexpr Transform AsRows(const Vector& t = {}) const { return Transform::FromRows(row[0], row[1], row[2], t); }

  constexpr Vector operator*(const Vector& v) const { return {Dot(row[0], v), Dot(row[1], v), Dot(row[2], v)}; }
  constexpr Vector TransposedTimes(const Vector& v) const { return row[0] * v.x + row[1] * v.y + row[2] * v.z; }
  constexpr Matrix3 operator*(const Matrix3& o) const {
    return {{o.TransposedTimes(row[0]), o.TransposedTimes(row[1]), o.TransposedTimes(row[2])}};
  }
  constexpr Matrix3 operator*(double s) const { return {{row[0] * s, row[1] * s, row[2] * s}}; }
  constexpr Matrix3 operator+(const Matrix3& o) const { return {{row[0] + o[0], row[1] + o[1], row[2] + o[2]}}; }
  constexpr Matrix3 operator-(const Matrix3& o) const { return {{row[0] - o[0], row[1] - o[1], row[2] - o[2]}}; }
  constexpr bool operator==(const Matrix3&) const = default;
};
