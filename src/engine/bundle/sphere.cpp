/*
 * Converts between 360-degree image points and directions, and measures how well a camera pose, a
 * pure rotation or a finished solve explains such points. The measures work on unit directions
 * instead of image coordinates, so neither the seam at x = 1 and -1 nor the stretching toward the
 * poles distorts them.
 */
#include "engine/bundle/sphere.h"

#include "core/math/matrix.h"
#include "engine/bundle/crank_object.h"
#include "engine/bundle/frame_camera.h"

// The point (0.5, 0) gives +X, and y = 1 gives -Y, so image y grows downward.
Vector VRDirection(const MvPoint& image) {
  const double longitude = kPi * image.x, latitude = kPi / 2 * image.y, level = std::cos(latitude);
  return {level * std::sin(longitude), -std::sin(latitude), -level * std::cos(longitude)};
}

MvPoint VRImagePoint(const Vector& d) {
  return {std::atan2(d.x, -d.z) / kPi, std::atan2(-d.y, std::hypot(d.x, d.z)) / (kPi / 2)};
}

std::array<Vector, 2> VRTangentBasis(const Vector& direction) {
  // The helper axis changes where the direction nears Z, since a cross product with an almost
  // parallel axis would shrink toward zero and leave nothing to normalize.
  const Vector first = Normalized(Cross(direction, std::abs(direction.z) > 0.7 ? Vector{0, 1, 0} : Vector{0, 0, 1}));
  return {first, Normalized(Cross(direction, first))};
}

double VRTangentError(const Vector& point, const Vector& direction) {
  const Vector unit = Normalized(point);
  // The sine alone cannot tell front from back: 30 and 150 degrees both give 0.25, so the second
  // is set to 1.
  return Dot(unit, direction) > 0 ? LengthSquared(Cross(unit, direction)) : 1;
}

double VRTwoFrameError(std::span<const MvPoint> first, std::span<const MvPoint> second, std::span<const uint8_t> far,
                       const VRTrialPose& pose, bool allFar, std::span<Vector> points) {
  Vector baseline{std::cos(pose.alpha) * std::cos(pose.beta), std::sin(pose.alpha) * std::cos(pose.beta),
                  std::sin(pose.beta)};
  if (pose.yUp) std::swap(baseline.y, baseline.z);
  const Matrix3 turn = Matrix3::Ry(pose.angles.y) * Matrix3::Rx(pose.angles.x) * Matrix3::Rz(pose.angles.z);
  double sum = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    // The second camera's ray is turned back into the first camera's axes, where the baseline and
    // the points are expressed.
    const Vector a = VRDirection(first[i]), b = turn.TransposedTimes(VRDirection(second[i]));
    const double cosine = Dot(a, b), det = 1 - cosine * cosine;
    // det is the squared sine between the rays; parallel rays have no nearest points, and dividing
    // by it would fail.
    const bool distant = allFar || far[i] || det <= 0;
    if (distant) {
      points[i] = Normalized(a + b);
    } else {
      const double alongA = Dot(a, baseline), alongB = Dot(b, baseline);
      // Midpoint of the shortest segment between the two rays, the second starting at the
      // baseline's end. With baseline +X, a along -Z and b halfway between -X and -Z, the factors
      // are 1 and 1.414 and the point is (0, 0, -1).
      points[i] = (a * ((alongA - cosine * alongB) / det) + baseline + b * ((cosine * alongA - alongB) / det)) / 2;
    }
    sum += VRTangentError(points[i], a) + VRTangentError(distant ? points[i] : points[i] - baseline, b);
  }
  return first.empty() ? 0 : std::sqrt(sum / first.size());
}

double VRRotationOnlyFit(const CrankObject& object, int frameA, int frameB, VRRotationWork& work, int& count) {
  const auto seenOnBoth = [&](const CrankTracker& t) { return t.SeenAt(frameA) && t.SeenAt(frameB); };
  count = static_cast<int>(std::ranges::count_if(object.trackers, [&](const auto& t) { return seenOnBoth(*t); }));
  // Counts 0 to 3 give -1 to -4, which stay apart from the -5 and -6 below.
  if (count < 4) return -(count + 1);

  Matrix &a = work.a, &b = work.b;
  a.Resize(count, 3);
  b.Resize(3, count);
  int i = 0;
  for (const auto& t : object.trackers) {
    if (!seenOnBoth(*t)) continue;
    const Vector from = VRDirection(t->obs[frameA].Point()), to = VRDirection(t->obs[frameB].Point());
    for (int k = 0; k < 3; ++k) a(i, k) = from[k], b(k, i) = to[k];
    ++i;
  }
  if (a.PseudoInverseInto(work.inverse) != 0) return -6;
  // Least-squares 3 x 3 map from the first frame's directions to the second's; the SVD then drops
  // its stretch.
  work.m.Product(b, work.inverse.Transposed());
  if (work.m.SvdFactor(work.u, work.d, work.v) != kSvdSuccess) return -5;
  work.rotation.Product(work.u, work.v.Transposed());
  double sum = 0;
  for (i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) sum += std::pow(b(k, i) - DotProduct(work.rotation.Row(k), a.Row(i), 3), 2);
  }
  // At least four trackers got here, so the divisor is 1 or more.
  return std::sqrt(sum / (count - 3)) / kPi;
}

void AccumulateVRTrackerErrors(const CrankObject& object, int first, int count, double weightFactor,
                               std::vector<TrackerErrorSum>& sums) {
  // Sized only when empty, so that later calls add to the same sums.
  if (sums.empty()) sums.resize(object.trackers.size());
  for (int f = first; f < first + count; ++f) {
    if (!object.camValid[f]) continue;
    const FrameCamera camera(object, f);
    for (size_t i = 0; i < object.trackers.size(); ++i) {
      const CrankTracker& tracker = *object.trackers[i];
      const double weight = tracker.obs[f].weight * weightFactor;
      if (!tracker.solved || weight == 0) continue;
      // The tangent components of the unit direction to the point: 0 for a point at the camera's centre.
      const MvPoint miss = camera.Residual(tracker);
      sums[i] += {weight * weight * (miss.x * miss.x + miss.y * miss.y), weight * weight};
    }
  }
}
