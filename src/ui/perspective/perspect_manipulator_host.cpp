// The perspective view's side of its transform manipulator.

#include "ui/perspective/perspect_manipulator_host.h"

#include "ui/gl/gl_mesh_view.h"
#include "ui/perspective/perspect.h"

TransformManipulator PerspectManipulatorHost::MakeManipulator(bool lit, const Transform* camera) {
  return TransformManipulator(
      &vertices, &normals,
      [this](int mode, int first, int count, int pickKind, int pickName, int subName, ManipulatorComponent component,
             double depthWeight, const Transform* transform) {
        return PickPrimitives(mode, first, count, pickKind, pickName, subName, component, depthWeight, transform);
      },
      [this](const Vector& p, double pixels, const Vector& q, int, const Transform* transform) {
        // The view projects at the frame it shows.
        return PixelOffset(p, pixels, q, transform);
      },
      [this](const Transform& transform) { PushTransform(transform); }, [this] { PopTransform(); }, lit, camera, -1);
}

PerspectManipulatorHost::DrawScope::DrawScope(PerspectManipulatorHost& host, GLEyeScope& scope) : host_(host) {
  host_.scope_ = &scope;
  host_.placed_.clear();
}

PerspectManipulatorHost::DrawScope::~DrawScope() {
  host_.scope_ = nullptr;
  host_.placed_.clear();
}

PerspHit PerspectManipulatorHost::Pick(TransformManipulator& manipulator, const ManipulatorDrawing& drawing,
                                       const Map3D& map, const MvPoint& at, double tolerance) {
  pick_ = {&map, at, tolerance, {}};
  placed_.clear();
  ManipulatorDrawing pickPass = drawing;
  pickPass.pickPass = true;
  manipulator.Draw(pickPass);
  const PerspHit hit = pick_.hit;
  pick_ = {};
  placed_.clear();
  return hit;
}

const Transform& PerspectManipulatorHost::Placed() const {
  static const Transform kWorld;
  return placed_.empty() ? kWorld : placed_.back();
}

void PerspectManipulatorHost::PushTransform(const Transform& transform) {
  placed_.push_back(Placed() * transform);
  if (scope_) scope_->Place(placed_.back());
}

void PerspectManipulatorHost::PopTransform() {
  if (!placed_.empty()) placed_.pop_back();
  if (scope_) scope_->Place(Placed());
}

bool PerspectManipulatorHost::PickPrimitives(int mode, int first, int count, int pickKind, int pickName, int subName,
                                             ManipulatorComponent component, double depthWeight,
                                             const Transform* transform) {
  if (!pick_.map || first < 0 || count < 0 || size_t(first) + size_t(count) > vertices.size()) return false;
  const Transform& place = transform ? *transform : Placed();
  std::vector<Vector> points;
  points.reserve(count);
  for (int i = first; i < first + count; ++i)
    points.push_back(TransformPoint({vertices[i][0], vertices[i][1], vertices[i][2]}, place));
  return PerspHitPrims(*pick_.map, PrimMode(mode), points, pickKind, pickName, subName, int(component), depthWeight,
                       pick_.tolerance, pick_.at, pick_.hit);
}

Vector PerspectManipulatorHost::PixelOffset(const Vector& p, double pixels, const Vector& q,
                                            const Transform* transform) const {
  return ManipulatorEyePixelOffset(view_.ManipEye(), p, pixels, q, transform);
}
