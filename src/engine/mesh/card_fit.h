// The plane of a card: a robust fit of n . p = d through solved tracker positions, by random samples of three points
// (every triple for six points or fewer), each refined by least squares over the points it explains. The inlier
// distance scales with how widely the points are spread as seen from the camera.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/math/vector.h"

struct CardPlane {
  /// Unit normal and offset: the plane holds the points p with Dot(normal, p) == offset.
  Vector normal;
  double offset = 0;
  /// One flag for each point: whether it lies on the plane within the inlier distance.
  std::vector<char> inliers;
};

/// Fits a plane to three or more points; `chosenBeforehand` (the trackers were selected before, not lassoed) allows
/// twice the inlier distance. Nothing for fewer than three points, or when no sample explains any point.
std::optional<CardPlane> FitCardToTrackers(std::span<const Vector> points, const Vector& camera, bool chosenBeforehand);
