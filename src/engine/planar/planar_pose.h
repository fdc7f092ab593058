// The placement of a rectangle in front of a camera, from its four corners in the image.
#pragma once

#include <array>
#include <optional>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

/// Lengths are in half image widths. The camera looks along z, and the plane's centre lies in its focal plane.
struct PlanarPose {
  double cx = 0, cy = 0;
  double ax = 0, ay = 0, az = 0;  ///< Turns about the camera's axes, applied in this order.
  double height = 0;
  double aspect = 1;
  double tanHalfFov = 1;
};

/// Corners are image positions in Z order. 1: a pose in perspective; -1: the corners show no perspective and the pose
/// has a field of view of 90 degrees; 0: no pose, where corners that would need an imaginary focal length leave a flat
/// stand-in (centre at their mean, no tilt, roll towards the c1-c3 side, field of view 90 degrees).
int PlanarPoseFromCorners(const std::array<MvPoint, 4>& corners, PlanarPose& pose, double imageAspect);
/// The pose of a status other than 0.
std::optional<PlanarPose> PlanarPoseFromCorners(const std::array<MvPoint, 4>& corners, double imageAspect);
/// The corners as homogeneous image points (x, y, W) and, when asked, as image points, where a W of 0 or less (a
/// corner at or behind the camera) counts as 1.
void PlanarCornersFromPose(const PlanarPose& pose, std::array<Vector, 4>& homogeneous, std::array<MvPoint, 4>* points,
                           double imageAspect);
std::array<MvPoint, 4> PlanarCornersFromPose(const PlanarPose& pose, double imageAspect);
/// The tip of the plane's normal drawn in front of it, 0.35 h sqrt(aspect) from its centre, as an image point;
/// `centre` receives the centre's image point.
MvPoint PlanarApexPoint(const PlanarPose& pose, double imageAspect, MvPoint* centre = nullptr);
/// Moves the apex to `target` (an image point) by refitting all eight pose values to the corners and the apex.
/// `fov` and `aspect`: above 0 a value to reach, below 0 the pose's own value held, 0 free. On success the pose and
/// the corners are the refitted ones; on failure the corners are those of the pose given.
bool MovePlanarApex(const MvPoint& target, std::array<MvPoint, 4>& corners, PlanarPose& pose, double fov, double aspect,
                    double imageAspect);
/// The same without an apex target: the pose refitted to the corners under the field of view and aspect asked for.
bool RefitPlanarPose(std::array<MvPoint, 4>& corners, PlanarPose& pose, double fov, double aspect, double imageAspect);
/// Replaces the corners by those of a plane seen with the field of view (radians) and the width over height asked
/// for; 0 or less keeps the value that the corners already imply. False, with the corners untouched, when they imply
/// no plane.
bool SetPlanarFOVAspect(std::array<MvPoint, 4>& corners, double fov, double aspect, double imageAspect);
/// Nudges corner `k` (by at most 0.1 in x and in y) so that the four corners imply the field of view (radians) and
/// the width over height asked for: above 0 a value to reach, below 0 the one the corners imply now, 0 free. False,
/// with the corners untouched, when they imply no plane.
bool AdjustPlanarCornerForFOV(int k, std::array<MvPoint, 4>& corners, double fov, double aspect, double imageAspect);
/// Moves corner `k` the least distance (searched out to 0.2) that makes the four corners a plane in front of the
/// camera; false, with the corners untouched, when none that near does.
bool MakePlanarCornerValid(std::array<MvPoint, 4>& corners, int k, double imageAspect);

/// The pose as camera from plane, with image-style axes: rows the plane's width, height and normal axes,
/// translation (cx, cy, focal length). Returns the focal length, 1 / tanHalfFov, in half image widths.
double PlanarPoseTransform(const PlanarPose& pose, Transform& transform);

/// Where a 3-D planar tracker's plane lies at a frame.
enum class PlanarPoseFrame { World, Camera, Object };
struct PlanarPlacement {
  Transform transform;           ///< the plane's axes (width, height, normal) and centre, in the frame asked for
  double fov = 0;                ///< the horizontal field of view that the corners imply, radians
  double width = 0, height = 0;  ///< world units
};
/// Nothing for a tracker that is no 3-D planar of the program's own planar engine, a frame it has not tracked, a far
/// tracker, or corners that give no pose. The plane's height is the distance to its solved position when the tracker
/// is solved, else its size setting (minus the width when negative), else the object's world size, scaled by the
/// depth at the reference frame.
std::optional<PlanarPlacement> GetPlanarPose(const MrvI& scene, int tracker, int frame, PlanarPoseFrame in);
