// The axis conversions and path angle converters of a scene: a setting of kSceneAxes (-1) stands for the scene's
// own SCENE_AXES, any other for itself.
#pragma once

#include "core/math/handed.h"

class MrvI;

/// Fills the outputs that are not null and returns the setting they belong to.
AxisMode GetAxisModeConversion(const MrvI& scene, Transform* toInternal, Transform* toUser, int setting = kSceneAxes);

/// A converter for one conversion or a short loop; it keeps both the setting asked for and what it came to.
HandedConverter SceneHandedConverter(const MrvI& scene, bool isCamera, int setting = kSceneAxes);

/// With a position in the setting's axes and path angles, either of which may be null; see
/// HandedConverter::ToTransform and HandedConverter::FromTransform.
void HandedToTransform(const MrvI& scene, Transform& xf, bool isCamera, const Vector* position, const Vector* angles,
                       int setting = kSceneAxes);
void HandedFromTransform(const MrvI& scene, const Transform& xf, bool isCamera, Vector* position, Vector* angles,
                         int setting = kSceneAxes);
