#pragma once

#include "engine/lens/solver_lens.h"
#include "scene/items/object_access.h"
#include "scene/items/shot_access.h"

/// How a camera images world points at one frame.
class MeshView {
 public:
  /// Looks from an object (view from world is the inverse of world from object) through the lens of its camera.
  MeshView(const MrvI& scene, int object, int frame)
      : viewFromWorld_(Transform::Invert(Objects(scene).GetObjTransformValue(object, frame))),
        camera_(Objects(scene).GetObjCamera(object)),
        focal_(1 / std::tan(Objects(scene).GetObjFOV(camera_, frame) / 2)),
        aspect_(Shots(scene).GetShotAspect(Objects(scene).GetObjShot(object))),
        anamorphicDistance_(Objects(scene).GetObjAnaDist(camera_, frame)),
        lens_(Objects(scene).GetObjLensParams(camera_, frame), aspect_) {}

  Vector ToView(const Vector& world) const { return TransformPoint(world, viewFromWorld_); }

  /// In the units of tracker positions, also for a point behind the camera. One in its plane gives the centre.
  MvPoint ImageOf(const Vector& view, bool distort = true) const {
    const MvPoint ideal{focal_ * view.x / -view.z, -focal_ * aspect_ * view.y / (anamorphicDistance_ - view.z)};
    return !IsFinite(ideal) ? MvPoint() : distort ? lens_.Distort(ideal, focal_) : ideal;
  }

  /// Nothing for a point that isn't in front.
  std::optional<MvPoint> Project(const Vector& world) const {
    const Vector view = ToView(world);
    return view.z < std::min(0.0, anamorphicDistance_) ? std::optional(ImageOf(view)) : std::nullopt;
  }

 private:
  Transform viewFromWorld_;
  int camera_;
  double focal_, aspect_, anamorphicDistance_;
  SolverLens lens_;
};
