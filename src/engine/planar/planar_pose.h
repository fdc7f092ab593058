// The placement of a rectangle in front of a camera, from its four corners in the image.
#pragma once

#include <array>
#include <optional>

#include "core/math/vector.h"

/// Lengths are in half image widths. The camera looks along z, and the plane's centre lies in its focal plane.
struct PlanarPose {
  double cx = 0, cy = 0;
  double ax = 0, ay = 0, az = 0;  ///< Turns about the camera's axes, applied in this order.
  double height = 0;
  double aspect = 1;
  double tanHalfFov = 1;
};

/// Corners are image positions in Z order. Those without perspective get a field of view of 90 degrees.
std::optional<PlanarPose> PlanarPoseFromCorners(const std::array<MvPoint, 4>& corners, double imageAspect);
std::array<MvPoint, 4> PlanarCornersFromPose(const PlanarPose& pose, double imageAspect);
/// The tip of the plane's normal drawn in front of it, 0.35 h sqrt(aspect) from its centre, as an image point;
/// `centre` receives the centre's image point.
MvPoint PlanarApexPoint(const PlanarPose& pose, double imageAspect, MvPoint* centre = nullptr);
