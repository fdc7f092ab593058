// Geometry and error measures of 360-degree cameras. The image point (x, y) has longitude pi * x and latitude
// -pi / 2 * y; the image centre looks down -Z.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/matrix3.h"

struct CrankObject;

/// The unit camera-space direction of an image point, and back.
Vector VRDirection(const MvPoint& image);
MvPoint VRImagePoint(const Vector& direction);
/// Two unit vectors at right angles to a unit direction and to each other.
std::array<Vector, 2> VRTangentBasis(const Vector& direction);
/// The squared sine of the angle between a point and a unit direction; 1 when the point lies behind.
double VRTangentError(const Vector& point, const Vector& direction);

/// A trial pose of a second camera, one unit from a first that stands unturned at the origin.
struct VRTrialPose {
  double alpha = 0, beta = 0;  ///< the baseline's azimuth and elevation
  Vector angles;               ///< its rotation is Ry(y) Rx(x) Rz(z)
  bool yUp = false;            ///< the elevation is toward Y, not Z
};

/// The RMS error of pairs of image points under the pose. `points` receives them triangulated; those that are `far`,
/// or all with `allFar`, as directions.
double VRTwoFrameError(std::span<const MvPoint> first, std::span<const MvPoint> second, std::span<const uint8_t> far,
                       const VRTrialPose& pose, bool allFar, std::span<Vector> points);

/// The matrices of VRRotationOnlyFit, kept by its caller so that a run of frame pairs reuses their storage.
struct VRRotationWork {
  Matrix a, b, m;                     ///< directions on the first frame (rows), on the second (columns), B (A+)^T
  Matrix inverse, u, d, v, rotation;  ///< A+, the factors of M, and the rotation U V^T nearest to it
};

/// How badly a pure rotation explains two frames of an object: the RMS in half turns, over the `count` trackers seen
/// on both. Negative when it cannot tell: -(count + 1) for fewer than four, -5 or -6 for degenerate ones.
double VRRotationOnlyFit(const CrankObject& object, int frameA, int frameB, VRRotationWork& work, int& count);

/// Squared weighted errors and squared weights.
struct TrackerErrorSum {
  double squares = 0, weights = 0;

  void operator+=(const TrackerErrorSum& o) { squares += o.squares, weights += o.weights; }
  double Rms() const { return weights == 0 ? 0 : std::sqrt(squares / weights); }
};
/// Adds, for each tracker of an object behind a 360 lens, its squared tangent-plane errors and squared weights (the
/// observation's times `weightFactor`) over frames first ... first + count - 1. `sums` is one worker's accumulator,
/// one entry a tracker, cleared on its first use.
void AccumulateVRTrackerErrors(const CrankObject& object, int first, int count, double weightFactor,
                               std::vector<TrackerErrorSum>& sums);
