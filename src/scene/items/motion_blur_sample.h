// While a motion-blur sample of a preview is drawn, the scene's moving things are seen part of the way to their
// neighbouring frame. The preview sets the offset for the sample and clears it after.
#pragma once

#include <optional>

#include "core/math/transform.h"
#include "scene/items/scene_attachment.h"

class MrvI;

/// The sub-frame offset of the sample being drawn, in frames (negative toward the previous frame); 0 otherwise.
struct MotionBlurSample : SceneAttachment {
  double subFrame = 0;
};

/// The frame that a sample `subFrame` frames from `frame` moves toward: the next one for a positive offset while the
/// frame is before the shot's last, the previous one for a negative offset while it is after the shot's first; none
/// otherwise, or for no shot.
std::optional<int> SubFrameNeighbour(const MrvI& scene, int shot, int frame, double subFrame);

/// A placement `part` of the way from `from` to `to`: the position along the line; the turn from one to the other
/// taken as three angles (X, Y, Z), each scaled by `part`, after the rotation of `from`.
Transform InterpolatePlacement(const Transform& from, const Transform& to, double part);

/// World from an object at the frame as a sample `subFrame` frames away sees it, within the object's shot, when the
/// neighbouring frame has a placement. Answers the status of the frame's key.
int SampledObjectTransform(const MrvI& scene, int object, int frame, double subFrame, Transform& worldFromObject);
/// The object's field of view in the same way. Answers the status of the frame's key.
int SampledObjectFov(const MrvI& scene, int object, int frame, double subFrame, double& fov);
