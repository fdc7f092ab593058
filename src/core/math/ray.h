#pragma once

#include "core/math/vector.h"

/// A line through `origin` along `direction`.
struct Ray {
  Vector origin, direction;

  Vector At(double distance) const { return origin + direction * distance; }

  /// The points of this line and of `line` that lie nearest each other; both directions must have unit length.
  /// False, with the outputs untouched, for parallel lines.
  bool ClosestPoints(const Ray& line, Vector* onRay, Vector* onLine) const {
    const double cosine = Dot(direction, line.direction), denominator = cosine * cosine - 1;
    if (!(denominator < -1e-10)) return false;
    const double a = Dot(line.origin - origin, direction), b = Dot(line.origin - origin, line.direction);
    if (onRay) *onRay = At((cosine * b - a) / denominator);
    if (onLine) *onLine = line.At((b - cosine * a) / denominator);
    return true;
  }

  /// False when the line runs exactly along the plane. The point may lie behind the origin.
  bool IntersectPlane(const Vector& planePoint, const Vector& normal, Vector& point) const {
    const double approach = Dot(direction, normal);
    if (approach == 0) return false;
    point = At(Dot(planePoint - origin, normal) / approach);
    return true;
  }
};
