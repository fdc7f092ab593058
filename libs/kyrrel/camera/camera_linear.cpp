// The linear camera p = (fx·u + x0, fy·v + y0, zh) and the affine camera, which adds the skew terms a_xy·v and
// a_yx·u. Both precisions run the same templates.
#include "kyrrel/camera/camera_common.h"

namespace {

using namespace kyr_camera_detail;

// Holds no state: each function works on the camera record it is given, and install puts the
// functions into that record's slots. Normalised coordinates (u, v) stand for the scene ray (u, v,
// 1), so depth is lost in project and backproject cannot restore it.
template <typename Real>
struct Linear {
  using Self = Linear;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  static inline const char* file = std::is_same_v<Real, double> ? "camera_linear" : "cameraf_linear";

  // HX receives the 2x2 derivative of the image x, y by u, v, and HC two records with the
  // derivatives by the camera parameters; either may be null. With fx = 100, x0 = 50 and u = 0.2
  // the image x is 70.
  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    Real u, v;
    if (!scene_uv(X, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file);
    linear_point(c, u, v, p);
    if (HX) *HX = M{c->fx, 0, 0, c->fy};
    if (HC) {
      // HC[0] holds the partials of the image x and HC[1] those of y, each stored in the field of
      // the parameter it belongs to. Only the type and these five fields are written, so the rest
      // of both records keeps what the caller had there.
      HC[0].type = HC[1].type = KYR_LINEAR_CAMERA;
      HC[0].fx = u, HC[0].fy = 0, HC[0].x0 = 1, HC[0].y0 = 0, HC[0].zh = 0;
      HC[1].fx = 0, HC[1].fy = v, HC[1].x0 = 0, HC[1].y0 = 1, HC[1].zh = 0;
    }
    return 1;
  }
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    Real u, v;
    if (!image_uv(c, p, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file);
    *X = V{u, v, 1};
    return 1;
  }
  // There is no distortion to add or remove, so this and remove_distortion do the same rescale
  // with source and destination swapped.
  static Kyr_Bool add_distortion(const C* c, const V* pu, V* p, void*, int* error_code) {
    if (!rescale(c, pu, p)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_add_distortion", file);
    return 1;
  }
  static Kyr_Bool remove_distortion(const C* c, const V* p, V* pu, void*, int* error_code) {
    if (!rescale(c, p, pu)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_remove_distortion", file);
    return 1;
  }
  // Substitutes u = (x - x0) / fx and v = (y - y0) / fy into L·(u, v, 1) = 0 and collects the
  // terms for (x, y, zh). With fx = 100, x0 = 50 and zh = 1 the line u = 0.2, L = (1, 0, -0.2),
  // becomes (0.01, 0, -0.7), which is zero at x = 70.
  static Kyr_Bool line_project(const C* c, const V* L, V* l) {
    // These are the three divisors of the formula below. The line slots have no error output,
    // hence the null code.
    if (c->fx == 0 || c->fy == 0 || c->zh == 0)
      return KYR_SLOT_FAIL(nullptr, KYR_ERR_DIVISION_BY_ZERO, "line_project", file);
    V r{L->x / c->fx, L->y / c->fy, (L->z - c->x0 * L->x / c->fx - c->y0 * L->y / c->fy) / c->zh};
    *l = r;
    return 1;
  }
  // The transposed relation l·(fx·u + x0, fy·v + y0, zh) has no division, so it cannot fail. The
  // result is complete in r before L is written, so both pointers may name the same line.
  static Kyr_Bool line_backproject(const C* c, const V* l, V* L) {
    V r{c->fx * l->x, c->fy * l->y, c->x0 * l->x + c->y0 * l->y + c->zh * l->z};
    *L = r;
    return 1;
  }
  static void install(C* c) { install_slots<Self>(c); }
};

// backproject works from the inverse that build_affine stored in the record. Changing fx, fy, x0,
// y0, zh or a skew term afterwards leaves that inverse out of step with project, so the camera has
// to be built again.
template <typename Real>
struct Affine {
  using Self = Affine;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  static inline const char* file = std::is_same_v<Real, double> ? "camera_affine" : "cameraf_affine";

  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    Real u, v;
    if (!scene_uv(X, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file);
    const auto& a = c->nonlinear.affine;
    *p = V{c->fx * u + a.a_xy * v + c->x0, a.a_yx * u + c->fy * v + c->y0, c->zh};
    // The derivative is the constant 2x2 part of the camera, row by row: image x by u and v, then
    // image y by u and v.
    if (HX) *HX = M{c->fx, a.a_xy, a.a_yx, c->fy};
    if (HC) {
      HC[0].type = HC[1].type = KYR_AFFINE_CAMERA;
      HC[0].fx = u, HC[0].fy = 0, HC[0].x0 = 1, HC[0].y0 = 0, HC[0].zh = 0;
      // a_xy enters only the image x, multiplied by v, and a_yx only the image y, multiplied by u.
      HC[0].nonlinear.affine.a_xy = v, HC[0].nonlinear.affine.a_yx = 0;
      HC[1].fx = 0, HC[1].fy = v, HC[1].x0 = 0, HC[1].y0 = 1, HC[1].zh = 0;
      HC[1].nonlinear.affine.a_xy = 0, HC[1].nonlinear.affine.a_yx = u;
    }
    return 1;
  }
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    if (c->fx == 0 || c->fy == 0 || c->zh == 0 || p->z == 0)
      return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file);
    const Real* i = c->nonlinear.affine.inverse;
    // The factor zh / q.z lets a homogeneous point of any non-zero z be used: with zh = 1, (140,
    // 60, 2) gives the same result as (70, 30, 1).
    V q = *p;
    *X = V{c->zh * (i[0] * q.x + i[1] * q.y + i[2] * q.z) / q.z, c->zh * (i[3] * q.x + i[4] * q.y + i[5] * q.z) / q.z,
           1};
    return 1;
  }
  static Kyr_Bool line_project(const C* c, const V*, V*) { return refuse_line_project(c, file); }
  static Kyr_Bool line_backproject(const C*, const V*, V*) { return refuse_line_backproject(file); }
  // The image-to-image slots do not involve the skew terms, so Linear's functions serve here too;
  // a failure in them is reported under Linear's file name.
  static constexpr auto add_distortion = &Linear<Real>::add_distortion;
  static constexpr auto remove_distortion = &Linear<Real>::remove_distortion;
  static void install(C* c) { install_slots<Self>(c); }
};

/// Builds a linear camera of either precision; set_common is that precision's kyrrel call.
template <typename Real, typename SetCommon>
Kyr_Bool build_linear(typename Precision<Real>::Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0,
                      const char* name, SetCommon set_common) {
  if (!set_common(c, KYR_LINEAR_CAMERA, zh, fx, fy, x0, y0)) {
    KYR_ERR(name, KYR_ERR_FAILED, Linear<Real>::file, "", 0);
    return 0;
  }
  // Slots are installed only once the common fields have been accepted.
  Linear<Real>::install(c);
  return 1;
}

/// Builds an affine camera of either precision and stores the inverse of its 2x3 image matrix; fails when the 2x2
/// part is singular. The three calls are that precision's kyrrel functions.
template <typename Real, typename SetCommon, typename M22, typename M23>
Kyr_Bool build_affine(typename Precision<Real>::Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real a_xy,
                      Real a_yx, const char* name, SetCommon set_common, M22* (*invert22)(const M22*, M22*, int*),
                      Kyr_Bool (*affine_invert23)(const M23*, M23*, Real*, Real)) {
  if (set_common(c, KYR_AFFINE_CAMERA, zh, fx, fy, x0, y0)) {
    c->nonlinear.affine.a_xy = a_xy;
    c->nonlinear.affine.a_yx = a_yx;
    M22 a{fx, a_xy, a_yx, fy}, inverse;
    // The 2x2 inverse itself is not used; the call only tests for a singular part. fx = fy = 2
    // with a_xy = 4 and a_yx = 1 fails here, as 2·2 - 4·1 = 0, although both focal terms are
    // non-zero. This is also why the 2x3 inversion below goes unchecked.
    if (invert22(&a, &inverse, nullptr)) {
      M23 m{fx, a_xy, x0, a_yx, fy, y0}, r;
      affine_invert23(&m, &r, nullptr, zh);
      Real* out = c->nonlinear.affine.inverse;
      // Stored row by row in the order backproject reads it: the first three values give u, the
      // last three v.
      out[0] = r.xx, out[1] = r.xy, out[2] = r.xz, out[3] = r.yx, out[4] = r.yy, out[5] = r.yz;
      Affine<Real>::install(c);
      return 1;
    }
  }
  // Reached when the common fields are refused or the 2x2 part is singular. In the second case the
  // skew terms are already in the record, but no inverse or slots have been set here.
  KYR_ERR(name, KYR_ERR_FAILED, Affine<Real>::file, "", 0);
  return 0;
}

}  // namespace

Kyr_Bool kyr_camera_build_linear(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0) {
  return build_linear<double>(c, zh, fx, fy, x0, y0, "kyr_camera_build_linear", kyr_camera_set_common_fields);
}

Kyr_Bool kyr_cameraf_build_linear(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
  return build_linear<float>(c, zh, fx, fy, x0, y0, "kyr_cameraf_build_linear", kyr_cameraf_set_common_fields);
}

Kyr_Bool kyr_camera_build_affine(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0, double a_xy,
                                 double a_yx) {
  return build_affine<double>(c, zh, fx, fy, x0, y0, a_xy, a_yx, "kyr_camera_build_affine",
                              kyr_camera_set_common_fields, kyr_mat22_invert, kyr_mat23_affine_invert_q);
}

Kyr_Bool kyr_cameraf_build_affine(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0, float a_xy,
                                  float a_yx) {
  return build_affine<float>(c, zh, fx, fy, x0, y0, a_xy, a_yx, "kyr_cameraf_build_affine",
                             kyr_cameraf_set_common_fields, kyr_mat22f_invert_q, kyr_mat23f_affine_invert_q);
}
