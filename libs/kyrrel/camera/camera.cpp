/*
 * Fills the part of a camera record that every model shares, rebuilds a whole record from its
 * stored parameters, and gives its linear part as a matrix. The common-field setters refuse a zero
 * focal length before they write anything, so a refused call leaves the record as it was.
 * Rebuilding picks a build function by the stored type and hands it the same record as both source
 * and target. The matrix readers use stored fields alone and call no slot.
 */
#include "kyrrel/camera/camera.h"

#include "kyrrel/linalg/kyr_err.h"

namespace {
template <typename C, typename Real>
Kyr_Bool set_common(C* camera, int32_t type, Real zh, Real fx, Real fy, Real x0, Real y0, const char* func,
                    const char* file) {
  // fx divides the ratio below, and image_uv divides by both focal lengths, so a zero in either is
  // refused.
  if (fx == 0 || fy == 0) {
    KYR_ERR_NEW(func, KYR_ERR_DIVISION_BY_ZERO, file, "", 0);
    return 0;
  }
  camera->type = type;
  camera->zh = zh;
  camera->fx = fx;
  camera->fy = fy;
  camera->x0 = x0;
  camera->y0 = y0;
  // A derived field: code that changes fx or fy directly must refresh it too. With fx = 1000 and
  // fy = 1100 it is 1.1.
  camera->fy_over_fx = fy / fx;
  return 1;
}
}  // namespace

Kyr_Bool kyr_camera_set_common_fields(Kyr_Camera* camera, int32_t type, double zh, double fx, double fy, double x0,
                                      double y0) {
  return set_common(camera, type, zh, fx, fy, x0, y0, "kyr_camera_set_common_fields", "camera");
}

Kyr_Bool kyr_cameraf_set_common_fields(Kyr_Camera_f* camera, int32_t type, float zh, float fx, float fy, float x0,
                                       float y0) {
  return set_common(camera, type, zh, fx, fy, x0, y0, "kyr_cameraf_set_common_fields", "cameraf");
}

// Numbers reach the build by value, so it may overwrite the record they came from. Grids, support
// blocks and maps go as the stored pointers, so a copy shares them with its original; for a
// B-spline camera this refills the shared support block and clears the cache pointer in it.
Kyr_Bool kyr_camera_internalize(Kyr_Camera* c) {
  const auto& m = c->nonlinear;
  Kyr_Bool built = 0;
  // The unsigned cast turns a negative type into a large value, which ends in the default case
  // like types 10 and 11.
  switch (static_cast<uint32_t>(c->type)) {
    case KYR_LINEAR_CAMERA: built = kyr_camera_build_linear(c, c->zh, c->fx, c->fy, c->x0, c->y0); break;
    case KYR_RADIAL_DISTORTION_1:
      built = kyr_camera_build_radial_distortion_1(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.radial1.K1);
      break;
    case KYR_RADIAL_DISTORTION_2:
      built = kyr_camera_build_radial_distortion_2(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.radial2.K1, m.radial2.K2);
      break;
    case KYR_RADIAL_DISTORTION_3:
      built = kyr_camera_build_radial_distortion_3(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.radial3.K1, m.radial3.K2,
                                                   m.radial3.K3);
      break;
    // The inverse kind keeps its K1 in the radial1 member too.
    case KYR_RADIAL_DISTORTION_1_INV:
      built = kyr_camera_build_radial_distortion_1_inv(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.radial1.K1);
      break;
    case KYR_STEREOGRAPHIC_CAMERA: built = kyr_camera_build_stereographic(c, c->zh, c->fx, c->fy, c->x0, c->y0); break;
    case KYR_EQUIDISTANT_CAMERA: built = kyr_camera_build_equidistant(c, c->zh, c->fx, c->fy, c->x0, c->y0); break;
    case KYR_SINE_LAW_CAMERA: built = kyr_camera_build_sine_law(c, c->zh, c->fx, c->fy, c->x0, c->y0); break;
    case KYR_EQUI_SOLID_ANGLE_CAMERA:
      built = kyr_camera_build_equi_solid_angle(c, c->zh, c->fx, c->fy, c->x0, c->y0);
      break;
    case KYR_XY_DISTORTION_4:
      built = kyr_camera_build_xy_distortion_4(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.xydist4.cxx, m.xydist4.cxy,
                                               m.xydist4.cyx, m.xydist4.cyy);
      break;
    case KYR_CUBIC_BSPLINE_CAMERA:
    case KYR_CUBIC_BSPLINE_CAMERA_INV: {
      const auto& b = m.bspline;
      auto build =
          c->type == KYR_CUBIC_BSPLINE_CAMERA ? kyr_camera_build_cubic_Bspline : kyr_camera_build_cubic_Bspline_inv;
      // The record holds p1 to p4 divided by zh, but the build takes them undivided. With zh = 2
      // and p1 = 3 the record holds 1.5, and 3 is passed.
      built = build(c, b.warp_grid, b.support, c->zh, c->fx, c->fy, c->x0, c->y0, c->zh * b.p1_over_zh,
                    c->zh * b.p2_over_zh, c->zh * b.p3_over_zh, c->zh * b.p4_over_zh);
      break;
    }
    case KYR_STMAP_CAMERA:
      built = kyr_camera_build_ST_map(c, m.stmap.dir_map, m.stmap.inv_map, c->zh, c->fx, c->fy, c->x0, c->y0);
      break;
    case KYR_EQUIRECTANGULAR_CAMERA:
      built = kyr_camera_build_equirectangular(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.equirectangular.longitude,
                                               m.equirectangular.latitude, m.equirectangular.fov);
      break;
    case KYR_AFFINE_CAMERA:
      built = kyr_camera_build_affine(c, c->zh, c->fx, c->fy, c->x0, c->y0, m.affine.a_xy, m.affine.a_yx);
      break;
    default: KYR_ERR_NEW("kyr_camera_internalize", KYR_ERR_ILLEGAL_TYPE, "camera", "", 0); return 0;
  }
  if (!built) {
    KYR_ERR("kyr_camera_internalize", KYR_ERR_FAILED, "camera", "", 0);
    return 0;
  }
  return 1;
}

// The upper triangle of the full matrix, column by column. Affine and B-spline off-diagonal terms
// are left out; the full matrix has them.
Kyr_LTMatrix33 kyr_camera_fill_matrix_s(const Kyr_Camera* c) { return {c->fx, 0, c->fy, c->x0, c->y0, c->zh}; }

Kyr_Matrix33 kyr_camera_fill_fullmatrix_s(const Kyr_Camera* c) {
  switch (static_cast<uint32_t>(c->type)) {
    case KYR_CUBIC_BSPLINE_CAMERA:
    case KYR_CUBIC_BSPLINE_CAMERA_INV: return c->nonlinear.bspline.K;
    case KYR_AFFINE_CAMERA:
      return {c->fx, c->nonlinear.affine.a_xy, c->x0, c->nonlinear.affine.a_yx, c->fy, c->y0, 0, 0, c->zh};
    default: return {c->fx, 0, c->x0, 0, c->fy, c->y0, 0, 0, c->zh};
  }
}
