#include "scene/items/motion_blur_sample.h"
#include "scene/items/mrvi.h"

#include <algorithm>
#include <cmath>

Transform InterpolatePlacement(const Transform& from, const Transform& to, double part) {
  // The turn from one to the other, in the row-vector convention: to = turn * from.
  const Transform turn = to * Transform::Transpose(from);
  const Transform& m = turn;
  const double cosine = std::clamp((m.row[0].x + m.row[1].y + m.row[2].z - 1) / 2, -1.0, 1.0);
  const double angle = std::acos(cosine);
  Transform result = from;
  result.t = from.t + (to.t - from.t) * part;
  const Vector axis{m.row[1].z - m.row[2].y, m.row[2].x - m.row[0].z, m.row[0].y - m.row[1].x};
  const double length = Length(axis);
  if (angle < 1e-12 || length < 1e-12) return result;
  // Rodrigues' formula for the partial turn, written as rows.
  const Vector k = axis / length;
  const double a = angle * part, c = std::cos(a), s = std::sin(a), v = 1 - c;
  const Transform partial = Transform::FromRows({c + k.x * k.x * v, k.x * k.y * v + k.z * s, k.x * k.z * v - k.y * s},
                                                {k.y * k.x * v - k.z * s, c + k.y * k.y * v, k.y * k.z * v + k.x * s},
                                                {k.z * k.x * v + k.y * s, k.z * k.y * v - k.x * s, c + k.z * k.z * v});
  const Transform turned = partial * from;
  for (int i = 0; i < 3; ++i) result.row[i] = turned.row[i];
  return result;
}

Transform SampledWorldFromObject(const MrvI& scene, int object, int frame) {
  const Transform at = scene.GetObjTransformValue(object, frame);
  // Attachments are made on first use, which doesn't change the scene itself.
  const double subFrame = const_cast<MrvI&>(scene).Attached<MotionBlurSample>().subFrame;
  if (subFrame == 0) return at;
  const int shot = scene.GetObjShot(object);
  const int neighbour = subFrame > 0 ? frame + 1 : frame - 1;
  if (shot < 0 || shot >= scene.Count(SHOT) || neighbour < scene.GetShotStart(shot) ||
      neighbour > scene.GetShotEnd(shot))
    return at;
  return InterpolatePlacement(at, scene.GetObjTransformValue(object, neighbour), std::abs(subFrame));
}
