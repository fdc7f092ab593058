/*
 * Supplies a scene's conversions between the user's axes and the internal ones. Resolve first
 * turns the setting into a definite axis mode, and the work then goes to conversions that know
 * nothing of the scene.
 */
#include "scene/items/scene_axes.h"

#include "scene/db/scene.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"

namespace {

AxisMode Resolve(const MrvI& scene, int setting) {
  // Only kSceneAxes looks at the scene, where a missing value counts as 0. Any other setting takes
  // precedence over the scene's own.
  return KnownAxisMode(setting == kSceneAxes ? Db(scene).GetOr(0, SCENE, SCENE_AXES) : setting);
}

}  // namespace

AxisMode GetAxisModeConversion(const MrvI& scene, Transform* toInternal, Transform* toUser, int setting) {
  const AxisMode resolved = Resolve(scene, setting);
  GetAxisModeConversion(toInternal, toUser, resolved);
  return resolved;
}

HandedConverter SceneHandedConverter(const MrvI& scene, bool isCamera, int setting) {
  return HandedConverter(isCamera, setting, Resolve(scene, setting));
}

void HandedToTransform(const MrvI& scene, Transform& xf, bool isCamera, const Vector* position, const Vector* angles,
                       int setting) {
  SceneHandedConverter(scene, isCamera, setting).ToTransform(xf, position, angles);
}

void HandedFromTransform(const MrvI& scene, const Transform& xf, bool isCamera, Vector* position, Vector* angles,
                         int setting) {
  SceneHandedConverter(scene, isCamera, setting).FromTransform(xf, position, angles);
}
