// What the perspective view lends its transform manipulator: the scratch arrays the handles are built in, the
// transforms they are drawn under (in the view's OpenGL pass, or kept for the pick test), the pixel offsets of the
// view's eye, and the pick test of the view's pick pass.
#pragma once

#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "engine/raster/persp_hit.h"
#include "ui/gl/transform_manipulator.h"

class GLEyeScope;
class Map3D;
class Perspect;

class PerspectManipulatorHost {
 public:
  explicit PerspectManipulatorHost(const Perspect& view) : view_(view) {}
  PerspectManipulatorHost(const PerspectManipulatorHost&) = delete;
  PerspectManipulatorHost& operator=(const PerspectManipulatorHost&) = delete;

  /// The view's manipulator: its callbacks are this host's; `camera` is the view's world from eye.
  TransformManipulator MakeManipulator(bool lit, const Transform* camera);

  /// While one lives, what the manipulator pushes is placed in the OpenGL pass `scope` draws.
  class DrawScope {
   public:
    DrawScope(PerspectManipulatorHost& host, GLEyeScope& scope);
    DrawScope(const DrawScope&) = delete;
    ~DrawScope();

   private:
    PerspectManipulatorHost& host_;
    /// The view's placement and the depth of its pushes when the scope began, which it ends with.
    Transform placed_;
    size_t pushes_;
  };

  /// The handle nearest under `at` of one pick pass of `manipulator`, within `tolerance` pixels; its record's `item`
  /// is the pick name and `extra` the handle.
  PerspHit Pick(TransformManipulator& manipulator, const ManipulatorDrawing& drawing, const Map3D& map,
                const MvPoint& at, double tolerance);

  ManipulatorTriples vertices, normals;

 private:
  void PushTransform(const Transform& transform);
  void PopTransform();
  bool PickPrimitives(int mode, int first, int count, int pickName, int subName, ManipulatorComponent component,
                      double depthWeight, const Transform* transform);
  Vector PixelOffset(const Vector& p, double pixels, const Vector& q, const Transform* transform) const;

  const Perspect& view_;
  GLEyeScope* scope_ = nullptr;
};
