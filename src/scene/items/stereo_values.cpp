/*
 * Measures one camera against the other in the dominant eye's own axes, giving the values from
 * which StereoRelation can rebuild the pair. Angles come from the secondary eye's axes and from
 * the baseline between the two positions.
 */
#include "scene/items/stereo_values.h"

#include "core/math/transform.h"
#include "scene/items/attributes/shot.h"

static_assert(std::tuple_size_v<StereoValues> == STEREO_CHANNELS);

StereoValues StereoValuesOf(const Transform& left, const Transform& right, int dominance) {
  const bool fromRight = dominance & 1, centered = dominance & 2;
  const Transform &eye = fromRight ? right : left, &other = fromRight ? left : right;
  const double side = fromRight ? 1 : -1;
  const Vector axis = UnrotateDirection(other.row[2], eye), baseline = UnrotateDirection(other.t - eye.t, eye);
  StereoValues values{};
  values[STEREO_VERGENCE] = side * std::atan2(-axis.x, axis.z);
  values[STEREO_TILT] = std::atan2(-axis.y, std::hypot(axis.x, axis.z));
  values[STEREO_ROLL] = std::atan2(Dot(eye.row[1], other.row[0]), Dot(eye.row[1], other.row[1]));
  values[STEREO_DISTANCE] = Distance(other.t, eye.t);
  // A centered direction is counted from half the vergence: a heading of 0 with vergence 0.1 gives
  // -0.05. This term stays even when the eyes coincide and the baseline has no direction.
  if (centered) values[STEREO_DIRECTION] = -0.5 * values[STEREO_VERGENCE];
  if (values[STEREO_DISTANCE] != 0) {
    values[STEREO_DIRECTION] += std::atan2(-baseline.z, -side * baseline.x);
    values[STEREO_ELEVATION] = std::atan2(baseline.y, std::hypot(baseline.z, baseline.x));
  }
  return values;
}
