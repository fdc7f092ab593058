// Points and directions in two and three dimensions. The layouts are those of the project file.
#pragma once

#include <cmath>

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
// Divides by the constant that Degrees multiplies by: Radians(90) is about 1.5708.
constexpr double Radians(double degrees) { return degrees / kDegreesPerRadian; }
constexpr double Degrees(double radians) { return radians * kDegreesPerRadian; }

/// A 2-D point or offset (DT_PNT). Normalised image coordinates run from -1 to +1, y downward.
struct MvPoint {
  double x = 0, y = 0;

  // The index is not checked: anything but 0 means y, so loops must stop at 2.
  constexpr double& operator[](int i) { return i == 0 ? x : y; }
  constexpr double operator[](int i) const { return i == 0 ? x : y; }
  constexpr MvPoint operator-() const { return {-x, -y}; }
  constexpr MvPoint operator+(const MvPoint& o) const { return {x + o.x, y + o.y}; }
  constexpr MvPoint operator-(const MvPoint& o) const { return {x - o.x, y - o.y}; }
  constexpr MvPoint operator*(double s) const { return {x * s, y * s}; }
  // Divides each component instead of multiplying by 1 / s, which would round twice and could
  // change the last bit. A zero divisor is not caught here; Normalized tests for it first.
  constexpr MvPoint operator/(double s) const { return {x / s, y / s}; }
  // The sum is complete before it is assigned, so `p += p` works although `o` is then the object
  // itself.
  constexpr MvPoint& operator+=(const MvPoint& o) { return *this = *this + o; }
  constexpr MvPoint& operator-=(const MvPoint& o) { return *this = *this - o; }
  constexpr MvPoint& operator*=(double s) { return *this = *this * s; }
  constexpr MvPoint& operator/=(double s) { return *this = *this / s; }
  // Exact comparison, without tolerance: 0 equals -0, and a point holding a NaN does not even
  // equal itself.
  constexpr bool operator==(const MvPoint&) const = default;
};
using Vector2 = MvPoint;

constexpr MvPoint operator*(double s, const MvPoint& p) { return p * s; }
constexpr double Dot(const MvPoint& a, const MvPoint& b) { return a.x * b.x + a.y * b.y; }
// Twice the signed area of the triangle spanned by a and b: {1, 0} and {0, 1} give +1. Positive
// means a turn from x toward y, which looks clockwise where y runs downward.
constexpr double Cross(const MvPoint& a, const MvPoint& b) { return a.x * b.y - a.y * b.x; }
constexpr double LengthSquared(const MvPoint& p) { return Dot(p, p); }
inline double Length(const MvPoint& p) { return std::sqrt(Dot(p, p)); }
inline double Distance(const MvPoint& a, const MvPoint& b) { return Length(a - b); }
// `t` is not clamped, so values outside 0 to 1 extrapolate. From 2 to 6, t = 0.25 gives 3. At t =
// 0 finite points give a exactly, but at t = 1 rounding may miss b slightly.
constexpr MvPoint Lerp(const MvPoint& a, const MvPoint& b, double t) { return a + (b - a) * t; }
inline bool IsFinite(const MvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
/// The zero vector stays zero.
inline MvPoint Normalized(const MvPoint& p) {
  // Components so small that their squares underflow, such as 1e-170, also have length 0 and give
  // the zero vector. A NaN does not equal 0, so it carries through to the result.
  const double length = Length(p);
  return length == 0 ? MvPoint{} : p / length;
}

/// A 3-D point, direction or triple of angles (DT_VEC). The scene's frame is right-handed with Z up.
/// The constructor takes all three values, so that a braced pair always means an MvPoint.
struct Vector {
  double x = 0, y = 0, z = 0;

  constexpr Vector() = default;
  constexpr Vector(double x0, double y0, double z0) : x(x0), y(y0), z(z0) {}

  // Any index other than 0 or 1 means z.
  constexpr double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  constexpr double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  constexpr Vector operator-() const { return {-x, -y, -z}; }
  constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector operator*(double s) const { return {x * s, y * s, z * s}; }
  constexpr Vector operator/(double s) const { return {x / s, y / s, z / s}; }
  constexpr Vector& operator+=(const Vector& o) { return *this = *this + o; }
  constexpr Vector& operator-=(const Vector& o) { return *this = *this - o; }
  constexpr Vector& operator*=(double s) { return *this = *this * s; }
  constexpr Vector& operator/=(double s) { return *this = *this / s; }
  constexpr bool operator==(const Vector&) const = default;
};

constexpr Vector operator*(double s, const Vector& v) { return v * s; }
constexpr double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: X cross Y is Z, and swapping the arguments flips the sign. Parallel vectors give
// zero, so test the length before relying on the direction.
constexpr Vector Cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Enough for comparing lengths, and usable in constant expressions, unlike Length with its
// std::sqrt.
constexpr double LengthSquared(const Vector& v) { return Dot(v, v); }
inline double Length(const Vector& v) { return std::sqrt(Dot(v, v)); }
inline double Distance(const Vector& a, const Vector& b) { return Length(a - b); }
constexpr Vector Lerp(const Vector& a, const Vector& b, double t) { return a + (b - a) * t; }
inline bool IsFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
/// The zero vector stays zero.
inline Vector Normalized(const Vector& v) {
  const double length = Length(v);
  return length == 0 ? Vector{} : v / length;
}
constexpr Vector ComponentProduct(const Vector& a, const Vector& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// Takes b only where it is strictly smaller: {1, 5, 3} and {2, 4, 3} give {1, 4, 3}. A NaN in b is
// therefore passed over while one in a stays, so a running minimum belongs in a.
constexpr Vector ComponentMin(const Vector& a, const Vector& b) {
  return {b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z};
}
constexpr Vector ComponentMax(const Vector& a, const Vector& b) {
  return {b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z};
}

/// The single-precision form kept in large arrays (DT_FVEC).
struct Vector3f {
  float x = 0, y = 0, z = 0;

  constexpr bool operator==(const Vector3f&) const = default;
};

// Exact, since a double holds any float value; converting back gives the same float.
constexpr Vector ToVector(const Vector3f& v) { return {v.x, v.y, v.z}; }
constexpr Vector3f ToVector3f(const Vector& v) {
  // The casts are required, because braces reject an implicit narrowing. Precision drops to about
  // seven digits: 16777217 becomes 16777216.
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Two doubles, three doubles and three floats without padding; an added member or virtual function
// would stop the build here. The 96 bytes of Transform rest on the 24 of Vector.
static_assert(sizeof(MvPoint) == 16 && sizeof(Vector) == 24 && sizeof(Vector3f) == 12);
