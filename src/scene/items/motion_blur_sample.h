// While a motion-blur sample of a preview is drawn, the scene's moving things are seen part of the way to their
// neighbouring frame. The preview sets the offset for the sample and clears it after.
#pragma once

#include "core/math/transform.h"
#include "scene/items/scene_attachment.h"

class MrvI;

/// The sub-frame offset of the sample being drawn, in frames (negative toward the previous frame); 0 otherwise.
struct MotionBlurSample : SceneAttachment {
  double subFrame = 0;
};

/// A placement `part` of the way from `from` to `to`: the position along the line, the rotation about the axis of the
/// turn between them by that part of its angle.
Transform InterpolatePlacement(const Transform& from, const Transform& to, double part);

/// World from an object at the frame as the sample sees it: moved toward the neighbouring frame within its shot by
/// the sample's offset; as at the frame outside a sample or at the shot's ends.
Transform SampledWorldFromObject(const MrvI& scene, int object, int frame);
