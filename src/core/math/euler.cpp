#include "core/math/euler.h"

namespace {

constexpr double kDegenerate = 1e-8;

struct AxisSequence {
  int first, middle, last;
  double parity;  // +1 for the cyclic orders XYZ, YZX and ZXY
};

AxisSequence SequenceOf(RotationOrder order) {
  switch (order) {
    case RotationOrder::XYZ: return {0, 1, 2, 1};
    case RotationOrder::XZY: return {0, 2, 1, -1};
    case RotationOrder::YZX: return {1, 2, 0, 1};
    case RotationOrder::ZXY: return {2, 0, 1, 1};
    case RotationOrder::ZYX: return {2, 1, 0, -1};
    default: return {1, 0, 2, -1};
  }
}

Transform AxisRotation(int axis, const Vector& angles) {
  return axis == 0 ? RotationX(angles.x) : axis == 1 ? RotationY(angles.y) : RotationZ(angles.z);
}

double WrappedSize(double degrees) { return std::abs(degrees - 360 * std::nearbyint(degrees / 360)); }

}  // namespace

Transform AnglesToTransform(const Vector& angles, RotationOrder order) {
  const AxisSequence axes = SequenceOf(order);
  return AxisRotation(axes.last, angles) * (AxisRotation(axes.middle, angles) * AxisRotation(axes.first, angles));
}

Vector TransformToAngles(const Transform& xf, RotationOrder order) {
  const auto [f, m, l, parity] = SequenceOf(order);
  // The cosine of the middle angle times those of an outer one. The orders that start with Z take it from the
  // entries of their first angle, the others from those of their last.
  const bool zFirst = order == RotationOrder::ZXY || order == RotationOrder::ZYX;
  const double along = zFirst ? xf[l][l] : xf[f][f], across = zFirst ? xf[m][l] : xf[f][m];
  const double cosMiddle = std::sqrt(along * along + across * across);
  Vector angles;
  if (cosMiddle >= kDegenerate) {
    angles[m] = std::atan2(-parity * xf[f][l], cosMiddle);
    angles[f] = std::atan2(parity * xf[m][l], xf[l][l]);
    angles[l] = std::atan2(parity * xf[f][m], xf[f][f]);
    return angles;
  }
  angles[m] = std::atan2(-parity * xf[f][l], 0.0);
  if (order == RotationOrder::YZX) {  // the one order that gives up its last angle rather than its first
    angles[f] = std::atan2(-xf[l][m], xf[m][m]);
  } else {
    angles[l] = std::atan2(-parity * xf[m][f], xf[m][m]);
  }
  return angles;
}

Vector UnwrapAngles(const Vector& angles, const Vector& previous, RotationOrder order) {
  const auto [f, m, l, parity] = SequenceOf(order);
  Vector v = angles;
  if (std::abs(std::abs(v[m]) - 90) < kDegenerate) {
    // Only the difference (or the sum) of the outer angles matters here.
    v[l] += (v[m] > 0 ? parity : -parity) * (previous[f] - v[f]);
    v[f] = previous[f];
  } else if (WrappedSize(v[f] - previous[f]) + WrappedSize(v[l] - previous[l]) >
             WrappedSize(v[f] + 180 - previous[f]) + WrappedSize(v[l] + 180 - previous[l])) {
    v[f] += 180;
    v[l] += 180;
    v[m] = (v[m] >= 0 ? 180 : -180) - v[m];
  }
  for (int i = 0; i < 3; ++i) v[i] += 360 * std::nearbyint((previous[i] - v[i]) / 360);
  return v;
}
