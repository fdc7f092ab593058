// The XY distortion camera: D(x, y) = (x·(1 + cxx·x² + cxy·y²), y·(1 + cyx·x² + cyy·y²)) on normalised
// coordinates at every radius, inverted by Newton steps.
#include "kyrrel/camera/camera_common.h"

namespace {

using namespace kyr_camera_detail;

// All members are static because the camera record holds every parameter; build fills it and then
// hands this type to install_slots. project and add_distortion apply D directly, while backproject
// and remove_distortion share the iterative inverse.
template <typename Real>
struct XyDistortion {
  using Self = XyDistortion;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  static constexpr bool kDouble = std::is_same_v<Real, double>;
  static inline const char* file = kDouble ? "camera_xy_dist4" : "cameraf_xy_dist4";

  // Solves D(x, y) = (u, v). The start applies the correction with its sign reversed, then Newton
  // steps refine it: with cxx = 0.1, the other coefficients 0 and (u, v) = (0.5, 0), x starts at
  // 0.4875, where D gives 0.49909, and the first step moves it to about 0.48835. On failure x and
  // y may hold an unfinished iterate.
  static bool compute_undistorted_coordinates(const C* c, Real u, Real v, Real& x, Real& y, int* error_code) {
    const auto& d = c->nonlinear.xydist4;
    double near = kDouble ? 1e-6 : 1e-4, tolerance = kDouble ? 1e-7 : 1e-4;
    // Near the centre the cubic terms are tiny for moderate coefficients, so the input is returned
    // as it is. The limit is on the squared radius: 1e-6 means a radius of 0.001 in double, 1e-4
    // means 0.01 in float.
    if ((d.cxx == 0 && d.cxy == 0 && d.cyx == 0 && d.cyy == 0) || double(u) * u + double(v) * v < near) {
      x = u, y = v;
      return true;
    }
    x = u * (1 - d.cxx * u * u - d.cxy * v * v);
    y = v * (1 - d.cyx * u * u - d.cyy * v * v);
    for (int step = 1; step <= 101; ++step) {
      Real j00 = 1 + 3 * d.cxx * x * x + d.cxy * y * y, j01 = 2 * d.cxy * x * y;
      Real j10 = 2 * d.cyx * x * y, j11 = 1 + d.cyx * x * x + 3 * d.cyy * y * y;
      Real det = j00 * j11 - j01 * j10;
      // The Jacobian is singular where D folds over, for instance at (1, 0) with cxx = -1/3 and
      // the rest 0, where j00 = 1 - 1 = 0.
      if (det == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "compute_undistorted_coordinates", file);
      Real ex = u - x * (1 + d.cxx * x * x + d.cxy * y * y), ey = v - y * (1 + d.cyx * x * x + d.cyy * y * y);
      Real dx = (j11 * ex - j01 * ey) / det, dy = (j00 * ey - j10 * ex) / det;
      x += dx, y += dy;
      // At least six steps are taken even when the first is already small; 101 steps without a
      // small enough one end in the range error below.
      if (std::fabs(double(dx)) + std::fabs(double(dy)) < tolerance && step >= 6) return true;
    }
    return KYR_SLOT_FAIL(error_code, KYR_ERR_OUT_OF_RANGE, "compute_undistorted_coordinates", file);
  }

  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    Real x, y;
    if (!scene_uv(X, x, y)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file);
    const auto& d = c->nonlinear.xydist4;
    Real mx = 1 + d.cxx * x * x + d.cxy * y * y, my = 1 + d.cyx * x * x + d.cyy * y * y;
    // HX is the Jacobian of the image x and y by the normalised x and y, row by row.
    if (HX)
      *HX = M{c->fx * (1 + 3 * d.cxx * x * x + d.cxy * y * y), 2 * c->fx * d.cxy * x * y, 2 * c->fy * d.cyx * x * y,
              c->fy * (1 + d.cyx * x * x + 3 * d.cyy * y * y)};
    // HC is an array of two cameras used as gradients: HC[0] holds the derivatives of the image x
    // by each parameter, HC[1] those of the image y. zh gets 0 because it appears only in the
    // third element of *p.
    if (HC) {
      HC[0].zh = 0, HC[0].fx = mx * x, HC[0].fy = 0, HC[0].x0 = 1, HC[0].y0 = 0, HC[0].type = KYR_XY_DISTORTION_4;
      HC[0].nonlinear.xydist4 = {c->fx * x * x * x, c->fx * x * y * y, 0, 0};
      HC[1].zh = 0, HC[1].fx = 0, HC[1].fy = my * y, HC[1].x0 = 0, HC[1].y0 = 1, HC[1].type = KYR_XY_DISTORTION_4;
      HC[1].nonlinear.xydist4 = {0, 0, c->fy * x * x * y, c->fy * y * y * y};
    }
    *p = V{c->x0 + mx * c->fx * x, c->y0 + my * c->fy * y, c->zh};
    return 1;
  }
  static Kyr_Bool add_distortion(const C* c, const V* pu, V* p, void*, int* error_code) {
    if (pu->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_add_distortion", file);
    const auto& d = c->nonlinear.xydist4;
    // With zh = 1, fx = 100, x0 = 50, cxx = 0.1 and the other coefficients 0, the point (100, y0,
    // 1) gives dx = 50 and a = 0.25, so the distorted x is 50 + 50·1.025 = 101.25.
    Real dx = c->zh * pu->x / pu->z - c->x0, dy = c->zh * pu->y / pu->z - c->y0;
    Real a = (dx / c->fx) * (dx / c->fx), b = (dy / c->fy) * (dy / c->fy);
    *p = V{c->x0 + dx * (1 + d.cxx * a + d.cxy * b), c->y0 + dy * (1 + d.cyx * a + d.cyy * b), c->zh};
    return 1;
  }
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    Real u, v, x, y;
    if (!image_uv(c, p, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file);
    if (!compute_undistorted_coordinates(c, u, v, x, y, error_code)) {
      // When error_code is null, the failure is also reported under this routine's own name.
      if (!error_code) KYR_ERR("point_backproject", KYR_ERR_FAILED, file, "", 0);
      return 0;
    }
    *X = V{x, y, 1};
    return 1;
  }
  static Kyr_Bool remove_distortion(const C* c, const V* p, V* pu, void*, int* error_code) {
    if (p->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_remove_distortion", file);
    // Only the third element is tested here: fx and fy are non-zero in a built camera, and zh may be 0.
    Real u = (c->zh * p->x - c->x0 * p->z) / (c->fx * p->z), v = (c->zh * p->y - c->y0 * p->z) / (c->fy * p->z), x, y;
    if (!compute_undistorted_coordinates(c, u, v, x, y, error_code)) {
      if (!error_code) KYR_ERR("point_remove_distortion", KYR_ERR_FAILED, file, "", 0);
      return 0;
    }
    *pu = V{c->x0 + c->fx * x, c->y0 + c->fy * y, c->zh};
    return 1;
  }
  // A straight line generally becomes a curve under D, so neither direction has a line to return.
  static Kyr_Bool line_project(const C* c, const V*, V*) { return refuse_line_project(c, file); }
  static Kyr_Bool line_backproject(const C*, const V*, V*) { return refuse_line_backproject(file); }
  template <typename SetCommon>
  static Kyr_Bool build(C* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real cxx, Real cxy, Real cyx, Real cyy,
                        const char* name, SetCommon set_common) {
    if (!set_common(c, KYR_XY_DISTORTION_4, zh, fx, fy, x0, y0)) {
      KYR_ERR(name, KYR_ERR_FAILED, file, "", 0);
      return 0;
    }
    // The coefficients and slots are written only once the common fields have been accepted.
    c->nonlinear.xydist4 = {cxx, cxy, cyx, cyy};
    install_slots<Self>(c);
    return 1;
  }
};

}  // namespace

Kyr_Bool kyr_camera_build_xy_distortion_4(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                          double cxx, double cxy, double cyx, double cyy) {
  return XyDistortion<double>::build(c, zh, fx, fy, x0, y0, cxx, cxy, cyx, cyy, "kyr_camera_build_xy_distortion_4",
                                     kyr_camera_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_xy_distortion_4(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0, float cxx,
                                           float cxy, float cyx, float cyy) {
  return XyDistortion<float>::build(c, zh, fx, fy, x0, y0, cxx, cxy, cyx, cyy, "kyr_cameraf_build_xy_distortion_4",
                                    kyr_cameraf_set_common_fields);
}
