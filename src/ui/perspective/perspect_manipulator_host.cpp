// The perspective view's side of its transform manipulator.

#include "ui/perspective/perspect_manipulator_host.h"

#include <algorithm>

#include "ui/gl/gl_mesh_view.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

// Lends the perspective view's projection, object matrix stack and picker to a manipulator through
// callbacks. Handles are built in the host's own vertex and normal arrays, and both arrays and
// callbacks are reached through the host's address, so the host must outlive the manipulator.
// Pushed transforms go onto the view's stack, and while a DrawScope lives each push or pop also
// updates the OpenGL placement. Pick opens a pick pass around the manipulator's own Draw, so that
// handle runs reach PickPrimitives, which works on the hit record Pick returns.
TransformManipulator PerspectManipulatorHost::MakeManipulator(bool lit, const Transform* camera) {
  return TransformManipulator(
      &vertices, &normals,
      [this](int mode, int first, int count, int, int pickName, int subName, ManipulatorComponent component,
             double depthWeight, const Transform* transform) {
        // The view's pick pass records the handles under its manipulator class, whatever kind the manipulator names.
        return PickPrimitives(mode, first, count, pickName, subName, component, depthWeight, transform);
      },
      [this](const Vector& p, double pixels, const Vector& q, int, const Transform* transform) {
        // The view projects at the frame it shows.
        return PixelOffset(p, pixels, q, transform);
      },
      [this](const Transform& transform) { PushTransform(transform); }, [this] { PopTransform(); }, lit, camera, -1);
}

PerspectManipulatorHost::DrawScope::DrawScope(PerspectManipulatorHost& host, GLEyeScope& scope)
    : host_(host), placed_(host.view_.pass.worldFromModel), pushes_(host.view_.pass.savedWorldFromModel.size()) {
  host_.scope_ = &scope;
}

PerspectManipulatorHost::DrawScope::~DrawScope() {
  host_.scope_ = nullptr;
  // Whatever the manipulator left pushed goes with the pass.
  PerspectPass& pass = host_.view_.pass;
  // Taking the smaller size means the stack is trimmed and never grown: begun at 2 and left at 4
  // it goes back to 2, while one already down to 1 stays at 1.
  pass.savedWorldFromModel.resize(std::min(pass.savedWorldFromModel.size(), pushes_));
  pass.worldFromModel = placed_;
}

PerspHit PerspectManipulatorHost::Pick(TransformManipulator& manipulator, const ManipulatorDrawing& drawing,
                                       const Map3D& map, const MvPoint& at, double tolerance) {
  PerspHit hit;
  const PerspectPassScope picking(view_, nullptr, &map, &hit, at, tolerance);
  ManipulatorDrawing pickPass = drawing;
  pickPass.pickPass = true;
  manipulator.Draw(pickPass);
  return hit;
}

void PerspectManipulatorHost::PushTransform(const Transform& transform) {
  view_.PushObjectMatrix(transform);
  if (scope_) scope_->Place(view_.pass.worldFromModel);
}

void PerspectManipulatorHost::PopTransform() {
  view_.PopObjectMatrix();
  if (scope_) scope_->Place(view_.pass.worldFromModel);
}

bool PerspectManipulatorHost::PickPrimitives(int mode, int first, int count, int pickName, int subName,
                                             ManipulatorComponent component, double depthWeight,
                                             const Transform* transform) {
  // The sum is made in size_t so that two large ints can't overflow. With 6 vertices, first 4 and
  // count 3 reach 7, and the run is refused.
  if (!view_.pass.Picking() || first < 0 || count < 0 || size_t(first) + size_t(count) > vertices.size()) return false;
  // The handle's run goes through the view's scratch arrays to its picker, under a given placement for this run.
  view_.ClearScratchArrays(size_t(count));
  for (int i = first; i < first + count; ++i)
    view_.AppendScratchVertex({vertices[i][0], vertices[i][1], vertices[i][2]}, pickName);
  if (transform) view_.PushObjectMatrix(*transform);
  // The run starts at 0 here because the scratch arrays hold a copy of just this run.
  view_.PickArrays(PrimMode(mode), 0, count, PickClass::Manipulator, pickName, depthWeight, subName, int(component));
  if (transform) view_.PopObjectMatrix();
  // The record belongs to the whole pass, so an earlier handle's hit also makes this true.
  return view_.pass.hit->Hit();
}

Vector PerspectManipulatorHost::PixelOffset(const Vector& p, double pixels, const Vector& q,
                                            const Transform* transform) const {
  return ManipulatorEyePixelOffset(view_.ManipEye(), p, pixels, q, transform);
}
