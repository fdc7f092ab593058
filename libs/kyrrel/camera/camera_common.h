// What the camera models share: the record type of each precision, the slot error convention and the normalised
// coordinates of scene and image points.
#pragma once

#include <cmath>
#include <type_traits>

#include "kyrrel/camera/camera.h"
#include "kyrrel/linalg/kyr_err.h"

namespace kyr_camera_detail {

template <typename Real>
struct Precision;
template <>
struct Precision<double> {
  using Camera = Kyr_Camera;
  using Vector3 = Kyr_Vector3;
  using Vector2 = Kyr_Vector2;
  using Matrix22 = Kyr_Matrix22;
  using Matrix33 = Kyr_Matrix33;
  static constexpr const char* kPrefix = "camera";
};
template <>
struct Precision<float> {
  using Camera = Kyr_Camera_f;
  using Vector3 = Kyr_Vector3_f;
  using Vector2 = Kyr_Vector2_f;
  using Matrix22 = Kyr_Matrix22_f;
  using Matrix33 = Kyr_Matrix33_f;
  static constexpr const char* kPrefix = "cameraf";
};

/// A failing slot: the code to the caller's output, or a new record in the trace.
inline Kyr_Bool slot_fail(int* error_code, int code, const char* slot, const char* file, int line) {
  if (error_code) {
    *error_code = code;
  } else {
    kyr_err_flush_trace();
    kyr_err_register_fileline(slot, code, file, line, "", 0);
  }
  return 0;
}
#define KYR_SLOT_FAIL(error_code, code, slot, file) \
  ::kyr_camera_detail::slot_fail(error_code, code, slot, file, __LINE__)

/// Normalised coordinates of a scene point; false when z is 0.
template <typename V>
bool scene_uv(const V* X, decltype(X->x)& u, decltype(X->x)& v) {
  if (X->z == 0) return false;
  if (X->z == 1) {
    u = X->x;
    v = X->y;
  } else {
    u = X->x / X->z;
    v = X->y / X->z;
  }
  return true;
}

/// Normalised coordinates of an image point: u = (zh·px − x0·pz)/(fx·pz); false for a zero divisor. Evaluated in
/// double and rounded for the single-precision camera.
template <typename C, typename V>
bool image_uv(const C* c, const V* p, decltype(p->x)& u, decltype(p->x)& v) {
  using Real = decltype(p->x);
  if (c->fx == 0 || c->fy == 0 || c->zh == 0 || p->z == 0) return false;
  u = static_cast<Real>((c->zh * p->x - c->x0 * p->z) / (c->fx * p->z));
  v = static_cast<Real>((c->zh * p->y - c->y0 * p->z) / (c->fy * p->z));
  return true;
}

/// (zh·x/z, zh·y/z, zh); false for z = 0.
template <typename C, typename V>
bool rescale(const C* c, const V* in, V* out) {
  if (in->z == 0) return false;
  auto zh = c->zh;
  V r{zh * in->x / in->z, zh * in->y / in->z, zh};
  *out = r;
  return true;
}

/// The image point of normalised (u, v) under the linear part.
template <typename C, typename V, typename Real>
void linear_point(const C* c, Real u, Real v, V* p) {
  *p = V{c->fx * u + c->x0, c->fy * v + c->y0, c->zh};
}

/// Installs a model's six slots, named as in the record.
template <typename Model, typename C>
void install_slots(C* c) {
  c->point_project = Model::project;
  c->point_backproject = Model::backproject;
  c->point_add_distortion = Model::add_distortion;
  c->point_remove_distortion = Model::remove_distortion;
  c->line_project = Model::line_project;
  c->line_backproject = Model::line_backproject;
}

/// The line slots of a model without lines: code 18 for a zero fx, fy or zh, else code 2; they always register.
template <typename C>
Kyr_Bool refuse_line_project(const C* c, const char* file) {
  int code = c->fx == 0 || c->fy == 0 || c->zh == 0 ? KYR_ERR_DIVISION_BY_ZERO : KYR_ERR_BAD_TYPE;
  return slot_fail(nullptr, code, "line_project", file, __LINE__);
}
inline Kyr_Bool refuse_line_backproject(const char* file) {
  return slot_fail(nullptr, KYR_ERR_BAD_TYPE, "line_backproject", file, __LINE__);
}

}  // namespace kyr_camera_detail
