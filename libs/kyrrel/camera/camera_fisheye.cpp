// Fisheye cameras: the image radius ρ is a function of the angle θ of the ray from the axis (equidistant ρ = θ,
// equi-solid-angle ρ = 2·sin(θ/2), sine law ρ = sin θ, stereographic ρ = 2·tan(θ/2)). Projection scales the
// normalised point of radius r = tan θ by g = ρ/r; backprojection scales the normalised image point by s.
#include "kyrrel/camera/camera_common.h"

namespace {

using namespace kyr_camera_detail;

// Projects and backprojects points for four fisheye laws, in double and in float, choosing the law
// by the camera's type at each call. Both directions work on normalised coordinates and multiply
// them by one radial factor, with fx, fy, x0 and y0 applied outside it. The stereographic law has
// closed formulas and derivatives; the other three go through the angle θ and refuse derivatives.
// The builders set the type before installing the slots, since the methods depend on it.
template <typename Real>
struct Fisheye {
  using Self = Fisheye;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  static constexpr bool kDouble = std::is_same_v<Real, double>;

  // The default covers the equi-solid-angle camera, and any type without a case of its own would
  // be reported under that name too.
  static const char* file(int32_t type) {
    switch (type) {
      case KYR_STEREOGRAPHIC_CAMERA: return kDouble ? "camera_stereographic" : "cameraf_stereographic";
      case KYR_EQUIDISTANT_CAMERA: return kDouble ? "camera_equidistant" : "cameraf_equidistant";
      case KYR_SINE_LAW_CAMERA: return kDouble ? "camera_sine_law" : "cameraf_sine_law";
      default: return kDouble ? "camera_equi_solid_angle" : "cameraf_equi_solid_angle";
    }
  }
  // Standard functions in double, each result rounded to the precision before the next one uses it.
  static Real f(double v) { return static_cast<Real>(v); }

  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    Real x, y;
    if (!scene_uv(X, x, y)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file(c->type));
    Real r2 = x * x + y * y, g = 1;
    if (c->type == KYR_STEREOGRAPHIC_CAMERA) {
      Real d = f(std::sqrt(double(r2 + 1)));
      // This is 2·tan(θ/2)/r, because tan(θ/2) = r/(1 + √(1 + r²)). For r = 1 it gives 2/2.414 ≈
      // 0.828. Nothing is divided by r, so the axis needs no special case.
      g = 2 / (1 + d);
      if (HX)
        *HX = M{c->fx * g * (1 - Real(0.5) * x * x * g / d), Real(-0.5) * c->fx * x * y * g * g / d,
                Real(-0.5) * c->fy * x * y * g * g / d, c->fy * g * (1 - Real(0.5) * y * y * g / d)};
      if (HC) {
        HC[0].type = HC[1].type = KYR_STEREOGRAPHIC_CAMERA;
        HC[0].zh = 0, HC[0].fx = g * x, HC[0].fy = 0, HC[0].x0 = 1, HC[0].y0 = 0;
        HC[1].zh = 0, HC[1].fx = 0, HC[1].fy = g * y, HC[1].x0 = 0, HC[1].y0 = 1;
      }
    } else {
      // Near the axis g stays 1, which avoids 0/0 at r = 0. The equidistant factor is about 1 −
      // r²/3, so at the limit this differs by roughly 3e-7 in double and 3e-5 in float. The
      // negated test sends NaN into the computation, so it reaches the result.
      if (!(r2 < (kDouble ? Real(1e-6) : Real(1e-4)))) {
        Real r = f(std::sqrt(double(r2)));
        Real theta = f(std::atan(double(r)));
        switch (c->type) {
          case KYR_EQUIDISTANT_CAMERA: g = theta / r; break;
          case KYR_SINE_LAW_CAMERA: g = f(std::sin(double(theta))) / r; break;
          default: g = 2 * f(std::sin(double(Real(0.5) * theta))) / r; break;
        }
      }
      // These laws have no derivatives here; asking for them fails before p is written.
      if (HX || HC) return KYR_SLOT_FAIL(error_code, KYR_ERR_FAILED, "point_project", file(c->type));
    }
    *p = V{c->fx * g * x + c->x0, c->fy * g * y + c->y0, c->zh};
    return 1;
  }

  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    Real u, v;
    if (!image_uv(c, p, u, v))
      return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file(c->type));
    if (c->type == KYR_STEREOGRAPHIC_CAMERA) {
      // With ρ = 2·tan(θ/2), tan θ = ρ/h. h is 0 at θ = 90°, giving a ray with z = 0, and negative
      // beyond it, where dividing by −h keeps the direction and z becomes −1. For u = 3, v = 0, h
      // = −1.25 and the ray is (2.4, 0, −1).
      Real h = 1 - Real(0.25) * (u * u + v * v);
      if (h == 0)
        *X = V{u, v, 0};
      else if (h < 0)
        *X = V{-u / h, -v / h, -1};
      else
        *X = V{u / h, v / h, 1};
      return 1;
    }
    Real rho = f(std::sqrt(double(u * u + v * v))), s = 0;
    // At the centre s stays 0 and the ray is the axis (0, 0, 1). Elsewhere s = tan θ/ρ: an
    // equidistant point (0.6, 0.8) has ρ = 1, s ≈ 1.557 and the ray (0.934, 1.246, 1).
    if (rho != 0) {
      switch (c->type) {
        case KYR_EQUIDISTANT_CAMERA: s = f(std::tan(double(rho))) / rho; break;
        // asin limits the range: ρ may reach 1 here and 2 for the equi-solid-angle law, and beyond
        // that the result is NaN.
        case KYR_SINE_LAW_CAMERA: s = f(std::tan(double(f(std::asin(double(rho)))))) / rho; break;
        default: s = f(std::tan(double(2 * f(std::asin(double(Real(0.5) * rho)))))) / rho; break;
      }
    }
    *X = V{u * s, v * s, 1};
    return 1;
  }
  // Refuses every point and leaves the output untouched; z = 0 is tested first, so such a point
  // reports a division by zero instead of a bad type.
  static Kyr_Bool add_distortion(const C* c, const V* pu, V*, void*, int* error_code) {
    return KYR_SLOT_FAIL(error_code, pu->z == 0 ? KYR_ERR_DIVISION_BY_ZERO : KYR_ERR_BAD_TYPE, "point_add_distortion",
                         file(c->type));
  }
  static Kyr_Bool remove_distortion(const C* c, const V* p, V*, void*, int* error_code) {
    return KYR_SLOT_FAIL(error_code, p->z == 0 ? KYR_ERR_DIVISION_BY_ZERO : KYR_ERR_BAD_TYPE, "point_remove_distortion",
                         file(c->type));
  }
  static Kyr_Bool line_project(const C* c, const V*, V*) { return refuse_line_project(c, file(c->type)); }
  static Kyr_Bool line_backproject(const C* c, const V*, V*) { return refuse_line_backproject(file(c->type)); }
  // name is the exported builder to report on failure. The slots are installed only once
  // set_common has succeeded.
  template <typename SetCommon>
  static Kyr_Bool build(C* c, int32_t type, Real zh, Real fx, Real fy, Real x0, Real y0, const char* name,
                        SetCommon set_common) {
    if (!set_common(c, type, zh, fx, fy, x0, y0)) {
      KYR_ERR(name, KYR_ERR_FAILED, file(type), "", 0);
      return 0;
    }
    install_slots<Self>(c);
    return 1;
  }
};

using D = Fisheye<double>;
using F = Fisheye<float>;

}  // namespace

// The builders of each fisheye in both precisions; a failure names the builder that was called.
#define KYR_FISHEYE_BUILDERS(kind, type)                                                                     \
  Kyr_Bool kyr_camera_build_##kind(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0) {   \
    return D::build(c, type, zh, fx, fy, x0, y0, "kyr_camera_build_" #kind, kyr_camera_set_common_fields);   \
  }                                                                                                          \
  Kyr_Bool kyr_cameraf_build_##kind(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {     \
    return F::build(c, type, zh, fx, fy, x0, y0, "kyr_cameraf_build_" #kind, kyr_cameraf_set_common_fields); \
  }

// Each line defines a double and a float builder. A further law also needs its cases in file,
// project and backproject, where the default branch would otherwise treat it as equi-solid-angle.
KYR_FISHEYE_BUILDERS(stereographic, KYR_STEREOGRAPHIC_CAMERA)
KYR_FISHEYE_BUILDERS(equidistant, KYR_EQUIDISTANT_CAMERA)
KYR_FISHEYE_BUILDERS(sine_law, KYR_SINE_LAW_CAMERA)
KYR_FISHEYE_BUILDERS(equi_solid_angle, KYR_EQUI_SOLID_ANGLE_CAMERA)

#undef KYR_FISHEYE_BUILDERS
