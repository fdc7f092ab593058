// Radial distortion cameras. Kinds 1-3 distort a normalised point (x, y) of radius r to P(r²)·(x, y) with
// P(s) = 1 + K1·s + K2·s² + K3·s³; kind 4 undistorts a distorted point by P with one coefficient. The radius map
// R(r) = r·P(r²) is used only where it increases: beyond a bound on r² it continues along its tangent
// R(r) = outer_a·r + outer_b. Inverting the map finds the input radius by a cubic solve (one coefficient) or Newton
// steps (two or three).
#include <cfloat>
#include <limits>

#include "kyrrel/camera/camera_common.h"
#include "kyrrel/linalg/numerics.h"

namespace {

using namespace kyr_camera_detail;

// One template serves all four kinds. It has no state of its own: c->type decides which member of
// c->nonlinear holds the coefficients and the bound, so the type has to be right before any
// function here runs.
template <typename Real>
struct Radial {
  using Self = Radial;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  static constexpr bool kDouble = std::is_same_v<Real, double>;
  // The largest finite value marks a map without a bound. No finite s or rho exceeds it, so the
  // plain comparisons with the bound then choose the polynomial without a special case.
  static constexpr Real kNoBound = std::numeric_limits<Real>::max();
  // Below this output radius the factor is taken as 1. For K1 = -0.3 and a radius of 0.001 the
  // neglected term K1·r² is 3e-7.
  static constexpr Real kNearAxis = kDouble ? Real(0.001) : Real(0.01);
  // Compared with the size of the last Newton step, a length in normalised units. It is looser for
  // float, whose spacing near 1 is already about 1.2e-7.
  static constexpr double kNewtonTolerance = kDouble ? 1e-7 : 1e-4;

  // The coefficients and the bound of any of the kinds, read from the record.
  struct Model {
    // Coefficients a kind lacks stay 0, so poly, dpoly and the Newton loop need no knowledge of
    // the kind.
    Real K1 = 0, K2 = 0, K3 = 0, thres_R2, thres_dR, outer_a, outer_b;
  };
  static Model model(const C* c) {
    const auto& n = c->nonlinear;
    switch (c->type) {
      case KYR_RADIAL_DISTORTION_2:
        return {n.radial2.K1,      n.radial2.K2,     0, n.radial2.thres_R2, n.radial2.thres_dR,
                n.radial2.outer_a, n.radial2.outer_b};
      case KYR_RADIAL_DISTORTION_3:
        return {n.radial3.K1,       n.radial3.K2,      n.radial3.K3,     n.radial3.thres_R2,
                n.radial3.thres_dR, n.radial3.outer_a, n.radial3.outer_b};
      // Kinds 1 and 4 share the radial1 member; only the direction in which the map is applied
      // differs.
      default:
        return {n.radial1.K1, 0, 0, n.radial1.thres_R2, n.radial1.thres_dR, n.radial1.outer_a, n.radial1.outer_b};
    }
  }
  static const char* file(int32_t type) {
    switch (type) {
      case KYR_RADIAL_DISTORTION_1: return kDouble ? "camera_radial_dist1" : "cameraf_radial_dist1";
      case KYR_RADIAL_DISTORTION_2: return kDouble ? "camera_radial_dist2" : "cameraf_radial_dist2";
      case KYR_RADIAL_DISTORTION_3: return kDouble ? "camera_radial_dist3" : "cameraf_radial_dist3";
      default: return kDouble ? "camera_radial_dist1_inv" : "cameraf_radial_dist1_inv";
    }
  }
  // Takes the squared radius s, not r. For K1 = -0.2 and a radius of 0.5, s is 0.25 and the result
  // 0.95.
  static Real poly(const Model& m, Real s) { return 1 + s * (m.K1 + s * (m.K2 + s * m.K3)); }
  // The derivative by s, not by r, so callers supply the inner derivatives 2x and 2y themselves.
  static Real dpoly(const Model& m, Real s) { return m.K1 + s * (2 * m.K2 + s * 3 * m.K3); }
  static bool all_zero(const Model& m) { return m.K1 == 0 && m.K2 == 0 && m.K3 == 0; }

  // The factor g applied to a normalised point of squared radius s by the forward map.
  static Real forward_factor(const Model& m, Real s) {
    // The tangent gives the output radius outer_a·r + outer_b; divided by r this is the factor.
    // derive only sets positive bounds, so s is above zero in this branch.
    if (s > m.thres_R2) return m.outer_a + m.outer_b / std::sqrt(s);
    return poly(m, s);
  }

  // For a point q of output radius ρ, factor = ρ / r with R(r) = ρ.
  static bool compute_distortion(const Model& m, bool cubic, Real qx, Real qy, Real& factor, int* error_code,
                                 const char* source) {
    Real rho = std::sqrt(qx * qx + qy * qy);
    // Also keeps the solvers below away from a zero radius, and the cubic solve from a leading
    // coefficient of 0.
    if (all_zero(m) || rho < kNearAxis) return factor = 1, true;
    // The bound is tested on the output side here, against thres_dR. Solving rho = outer_a·r +
    // outer_b for r gives rho / r = rho·outer_a / (rho - outer_b), so this range needs no
    // iteration.
    if (rho > m.thres_dR) return factor = rho * m.outer_a / (rho - m.outer_b), true;
    if (cubic) {
      Kyr_Complex roots[3];
      // Solves K1·r³ + r - rho = 0, which is r·(1 + K1·r²) = rho.
      int count = kyr_solve_cubic(roots, double(m.K1), 0, 1, -double(rho));
      // The smallest positive real root lies on the rising part of the map; for negative K1 a
      // larger one lies past the turning point. With K1 = -0.25 and rho = 0.672 the positive roots
      // are 0.8 and about 1.476; 0.8 is taken and the factor is 1 - 0.25·0.64 = 0.84.
      double best = DBL_MAX;
      for (int i = count - 1; i >= 0; --i)
        if (roots[i].im == 0 && roots[i].re > 0 && roots[i].re < best) best = roots[i].re;
      if (best == DBL_MAX) return KYR_SLOT_FAIL(error_code, KYR_ERR_NO_SOLUTION, "compute_distortion", source);
      // The root and its square stay in double; the factor is formed in the camera's precision.
      factor = 1 + m.K1 * static_cast<Real>(best * best);
      return true;
    }
    // The output radius is a close first guess for mild distortion. If it falls outside the
    // polynomial's range, half the limiting radius is used, so the iteration starts inside the
    // range in either case.
    Real r = rho * rho < m.thres_R2 ? rho : Real(0.5) * std::sqrt(m.thres_R2);
    for (int step = 1; step <= 101; ++step) {
      Real s = r * r;
      // The slope of r·P(r²) by r, hence the weights 3, 5 and 7.
      Real d = 1 + s * (3 * m.K1 + s * (5 * m.K2 + s * 7 * m.K3));
      if (d == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "compute_distortion", source);
      Real f = poly(m, s);
      Real delta = (r * f - rho) / d;
      r -= delta;
      // A step that leaves the polynomial's range ends the search with an error instead of being
      // clamped. This is tested before convergence, so an accepted radius lies inside the range.
      if (r < 0 || r * r >= m.thres_R2)
        return KYR_SLOT_FAIL(error_code, KYR_ERR_OUT_OF_RANGE, "compute_distortion", source);
      // At least six steps are made even if an early one is tiny. The factor returned belongs to
      // the radius before the last step, which differs from the updated one by less than the
      // tolerance.
      if (std::fabs(double(delta)) < kNewtonTolerance && step >= 6) return factor = f, true;
    }
    return KYR_SLOT_FAIL(error_code, KYR_ERR_NO_SOLUTION, "compute_distortion", source);
  }
  static bool invert(const C* c, Real qx, Real qy, Real& factor, int* error_code) {
    // Both single-coefficient kinds lead to a cubic in r; the other two have higher degree and are
    // solved by Newton steps.
    bool cubic = c->type == KYR_RADIAL_DISTORTION_1 || c->type == KYR_RADIAL_DISTORTION_1_INV;
    return compute_distortion(model(c), cubic, qx, qy, factor, error_code, file(c->type));
  }
  // A failed inversion without a code output adds the slot's own record above the inner one.
  static Kyr_Bool pass_on(int* error_code, const char* slot, const C* c) {
    if (!error_code) KYR_ERR(slot, KYR_ERR_FAILED, file(c->type), "", 0);
    return 0;
  }

  // Kinds 1-3.
  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    // Forward path: normalise the scene point, scale it by the factor g for its squared radius,
    // then apply the linear camera. No equation is solved here, so the only failure is a scene
    // point that cannot be normalised.
    Real x, y;
    if (!scene_uv(X, x, y)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file(c->type));
    Model m = model(c);
    Real s = x * x + y * y, g;
    if (s > m.thres_R2) {
      g = m.outer_a + m.outer_b / std::sqrt(s);
      // Beyond the bound the point still follows the tangent, but all derivatives are reported as
      // zero, so such a point contributes no gradient.
      if (HX) *HX = M{0, 0, 0, 0};
      if (HC)
        for (int k = 0; k < 2; ++k) {
          HC[k].zh = HC[k].fx = HC[k].fy = HC[k].x0 = HC[k].y0 = 0;
          set_coefficients(&HC[k], c->type, 0, 0, 0);
          HC[k].type = c->type;
        }
    } else {
      g = poly(m, s);
      Real dp = dpoly(m, s);
      // Product and chain rule on x·P(x² + y²). With x = 0.5, y = 0, K1 = -0.2 and fx = 100, g is
      // 0.95 and dp is -0.2, so the first entry is 100·(0.95 - 0.1) = 85.
      if (HX)
        *HX = M{c->fx * (g + 2 * x * x * dp), 2 * c->fx * x * y * dp, 2 * c->fy * x * y * dp,
                c->fy * (g + 2 * y * y * dp)};
      if (HC) {
        // The factor g appears in the focal derivatives because fx and fy multiply the distorted
        // coordinates, not the plain ones.
        HC[0].zh = 0, HC[0].fx = g * x, HC[0].fy = 0, HC[0].x0 = 1, HC[0].y0 = 0, HC[0].type = c->type;
        HC[1].zh = 0, HC[1].fx = 0, HC[1].fy = g * y, HC[1].x0 = 0, HC[1].y0 = 1, HC[1].type = c->type;
        // Each coefficient multiplies a further power of s, and set_coefficients drops those the
        // kind does not have.
        set_coefficients(&HC[0], c->type, c->fx * x * s, c->fx * x * s * s, c->fx * x * s * s * s);
        set_coefficients(&HC[1], c->type, c->fy * y * s, c->fy * y * s * s, c->fy * y * s * s * s);
      }
    }
    *p = V{c->x0 + g * c->fx * x, c->y0 + g * c->fy * y, c->zh};
    return 1;
  }
  // Writes by kind into the same members that model reads. The bound and tangent fields of the
  // record are left untouched.
  static void set_coefficients(C* r, int32_t type, Real k1, Real k2, Real k3) {
    auto& n = r->nonlinear;
    if (type == KYR_RADIAL_DISTORTION_2)
      n.radial2.K1 = k1, n.radial2.K2 = k2;
    else if (type == KYR_RADIAL_DISTORTION_3)
      n.radial3.K1 = k1, n.radial3.K2 = k2, n.radial3.K3 = k3;
    else
      n.radial1.K1 = k1;
  }
  // Works on image points: the offset from the principal point is scaled directly, and only the
  // squared radius needs normalised units.
  static Kyr_Bool add_distortion(const C* c, const V* pu, V* p, void*, int* error_code) {
    if (pu->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_add_distortion", file(c->type));
    Real qx = c->zh * pu->x / pu->z, qy = c->zh * pu->y / pu->z;
    Model m = model(c);
    // Without distortion the point is only brought to z = zh, which avoids the rounding of
    // subtracting and re-adding the principal point.
    if (all_zero(m)) return *p = V{qx, qy, c->zh}, 1;
    Real dx = qx - c->x0, dy = qy - c->y0;
    Real s = (dx / c->fx) * (dx / c->fx) + (dy / c->fy) * (dy / c->fy);
    Real g = forward_factor(m, s);
    *p = V{c->x0 + g * dx, c->y0 + g * dy, c->zh};
    return 1;
  }
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    Real u, v;
    if (!image_uv(c, p, u, v))
      return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file(c->type));
    Real factor;
    if (!invert(c, u, v, factor, error_code)) return pass_on(error_code, "point_backproject", c);
    // The factor is the distorted radius over the undistorted one, so dividing removes the
    // distortion. A zero factor, possible when outer_a is 0, leaves u and v as they are.
    if (factor != 0) u /= factor, v /= factor;
    *X = V{u, v, 1};
    return 1;
  }
  // Normalised coordinates of an image point whose third element is already known to be non-zero; fx and fy are
  // non-zero in every built camera, and zh may be 0 here.
  static void image_uv_unchecked(const C* c, const V* p, Real& u, Real& v) {
    // Multiplying through by p->z merges the homogeneous division with the one by the focal term.
    // With zh = 1, x = 140, z = 2, x0 = 50 and fx = 100 this is (140 - 100) / 200 = 0.2, the same
    // as for x = 70 and z = 1.
    u = (c->zh * p->x - c->x0 * p->z) / (c->fx * p->z);
    v = (c->zh * p->y - c->y0 * p->z) / (c->fy * p->z);
  }
  // Normalises the image point, finds the factor with invert, and maps the undistorted coordinates
  // back to the image, so input and output are both image points.
  static Kyr_Bool remove_distortion(const C* c, const V* p, V* pu, void*, int* error_code) {
    if (p->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_remove_distortion", file(c->type));
    Real u, v;
    image_uv_unchecked(c, p, u, v);
    Real factor;
    if (!invert(c, u, v, factor, error_code)) return pass_on(error_code, "remove_distortion", c);
    *pu = V{c->x0 + c->fx * u / factor, c->y0 + c->fy * v / factor, c->zh};
    return 1;
  }

  // Kind 4: the map undistorts, so projecting inverts it.
  static Kyr_Bool project_inv(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    // Derivatives are not offered for this kind. The request is refused before anything is
    // computed, so p stays unwritten.
    if (HX || HC) return KYR_SLOT_FAIL(error_code, KYR_ERR_MISMATCH, "point_project", file(c->type));
    Real x, y;
    if (!scene_uv(X, x, y)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file(c->type));
    Real factor;
    if (!invert(c, x, y, factor, error_code)) return pass_on(error_code, "point_project", c);
    // invert may succeed with a factor of 0 in the tangent range, and the next step divides by it.
    if (factor == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file(c->type));
    *p = V{c->x0 + c->fx * x / factor, c->y0 + c->fy * y / factor, c->zh};
    return 1;
  }
  // The counterpart of project_inv that starts from an undistorted image point instead of a scene
  // point.
  static Kyr_Bool add_distortion_inv(const C* c, const V* pu, V* p, void*, int* error_code) {
    if (pu->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_add_distortion", file(c->type));
    Real u, v;
    image_uv_unchecked(c, pu, u, v);
    Real factor;
    if (!invert(c, u, v, factor, error_code)) return pass_on(error_code, "add_distortion", c);
    if (factor == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_add_distortion", file(c->type));
    *p = V{c->x0 + c->fx * u / factor, c->y0 + c->fy * v / factor, c->zh};
    return 1;
  }
  // The polynomial takes the distorted point directly, so no root is sought: with K1 = -0.2 and u
  // = 0.5, v = 0 the ray is (0.475, 0, 1).
  static Kyr_Bool backproject_inv(const C* c, const V* p, V* X, void*, int* error_code) {
    if (p->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file(c->type));
    Real u, v;
    image_uv_unchecked(c, p, u, v);
    Model m = model(c);
    Real s = u * u + v * v;
    // The tangent continuation is not used in this direction; a point beyond the bound is refused.
    if (s > m.thres_R2) return KYR_SLOT_FAIL(error_code, KYR_ERR_OUT_OF_RANGE, "point_backproject", file(c->type));
    Real g = 1 + m.K1 * s;
    *X = V{g * u, g * v, 1};
    return 1;
  }
  static Kyr_Bool remove_distortion_inv(const C* c, const V* p, V* pu, void*, int* error_code) {
    if (p->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_remove_distortion", file(c->type));
    Real u, v;
    image_uv_unchecked(c, p, u, v);
    Model m = model(c);
    Real s = u * u + v * v;
    if (kDouble && s > m.thres_R2)
      return KYR_SLOT_FAIL(error_code, KYR_ERR_OUT_OF_RANGE, "point_remove_distortion", file(c->type));
    Real g = 1 + m.K1 * s;
    *pu = V{c->x0 + c->fx * g * u, c->y0 + c->fy * g * v, c->zh};
    return 1;
  }

  // A straight line generally becomes a curve under this map, which three line coefficients cannot
  // describe, so both line slots go to the shared refuse helpers.
  static Kyr_Bool line_project(const C* c, const V*, V*) { return refuse_line_project(c, file(c->type)); }
  static Kyr_Bool line_backproject(const C* c, const V*, V*) { return refuse_line_backproject(file(c->type)); }

  // The bound on r² beyond which the map continues along its tangent; kNoBound when it increases everywhere.
  static Real bound(int32_t type, Real K1, Real K2, Real K3) {
    // The slope 1 + 3·K1·s reaches zero at s = -1 / (3·K1). The constant is a third of 0.9025 =
    // 0.95², so the bound sits at 95% of the turning radius, where the slope is still positive.
    // For K1 >= 0 the map rises everywhere.
    auto one = [&] { return K1 < 0 ? Real(kDouble ? -0.3008333333333333 : -0.30083334f) / K1 : kNoBound; };
    if (type == KYR_RADIAL_DISTORTION_1 || type == KYR_RADIAL_DISTORTION_1_INV) return one();
    if (type == KYR_RADIAL_DISTORTION_2) {
      // The quadratic formula below divides by K2, so this case goes back to the
      // single-coefficient rule.
      if (K2 == 0) return one();
      // Sign test for the roots of 5·K2·s² + 3·K1·s + 1, the slope of the map. At d <= 0 the slope
      // never becomes negative and no bound is needed.
      Real d = Real(0.09) * K1 * K1 - Real(0.2) * K2;
      if (d <= 0) return kNoBound;
      Real w = std::sqrt(d);
      // The smaller positive root is where the map first stops rising. With K1 = -1 and K2 = 0.4,
      // d is 0.01 and w is 0.1, giving r1 = 1 and r2 = 0.5; the result is 0.5. For positive K2
      // both roots have the same sign, and for negative K2 only r2 is positive.
      Real r1 = (Real(-0.3) * K1 + w) / K2, r2 = (Real(-0.3) * K1 - w) / K2;
      if (r1 > 0) return r2 > r1 ? r1 : r2;
      return r2 > 0 ? r2 : kNoBound;
    }
    Kyr_Complex roots[3];
    // The unknown is s = r² and the cubic is the slope 1 + 3·K1·s + 5·K2·s² + 7·K3·s³.
    int count = kyr_solve_cubic(roots, 7.0 * K3, 5.0 * K2, 3.0 * K1, 1.0);
    double best = -1;
    for (int i = count - 1; i >= 0; --i)
      if (roots[i].im == 0 && roots[i].re > 0 && (best < 0 || roots[i].re < best)) best = roots[i].re;
    // A best of -1 means that no positive real root was found. Otherwise the squared radius is
    // scaled by 0.95², as for one coefficient.
    return best > 0 ? static_cast<Real>(Real(0.9025) * best) : kNoBound;
  }

  // Fills the bound, the output radius there, and the slope and intercept of the tangent, so value
  // and slope both continue smoothly across it. For K1 = -0.30083 the bound is about 1, thres_dR
  // 0.6992, outer_a 0.0975 and outer_b 0.6017. bound reads c->type, so the type must be set first.
  static void derive(C* c, Real* thres_R2, Real* thres_dR, Real* outer_a, Real* outer_b, Real K1, Real K2, Real K3) {
    Real t = bound(c->type, K1, K2, K3);
    *thres_R2 = t;
    // thres_dR has to be unlimited as well, because compute_distortion tests that value and not
    // thres_R2.
    if (t == kNoBound) {
      *thres_dR = *outer_a = *outer_b = kNoBound;
      return;
    }
    *thres_dR = std::sqrt(t) * (1 + t * (K1 + t * (K2 + t * K3)));
    *outer_a = 1 + t * (3 * K1 + t * (5 * K2 + t * 7 * K3));
    *outer_b = *thres_dR - *outer_a * std::sqrt(t);
  }

  static void install(C* c) {
    // For kind 4 the roles swap: projecting and adding distortion need the inversion, while the
    // two opposite slots evaluate the polynomial.
    bool inverse = c->type == KYR_RADIAL_DISTORTION_1_INV;
    c->point_project = inverse ? project_inv : project;
    c->point_backproject = inverse ? backproject_inv : backproject;
    c->point_add_distortion = inverse ? add_distortion_inv : add_distortion;
    c->point_remove_distortion = inverse ? remove_distortion_inv : remove_distortion;
    c->line_project = line_project;
    c->line_backproject = line_backproject;
  }

  // The order matters: type and common fields first, then coefficients and the bound derived from
  // them, and the slots last. Changing a coefficient later without deriving again leaves bound and
  // tangent stale.
  template <typename SetCommon>
  static Kyr_Bool build(C* c, int32_t type, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1, Real K2, Real K3,
                        const char* name, SetCommon set_common) {
    // Kind 4 fills the common fields itself without calling set_common. This path has no failure
    // exit, so name is not used for it.
    if (type == KYR_RADIAL_DISTORTION_1_INV) {
      c->type = type, c->zh = zh, c->fx = fx, c->fy = fy, c->x0 = x0, c->y0 = y0;
      c->fy_over_fx = fy / fx;
    } else if (!set_common(c, type, zh, fx, fy, x0, y0)) {
      KYR_ERR(name, KYR_ERR_FAILED, file(type), "", 0);
      return 0;
    }
    auto& n = c->nonlinear;
    if (type == KYR_RADIAL_DISTORTION_2) {
      n.radial2.K1 = K1, n.radial2.K2 = K2;
      derive(c, &n.radial2.thres_R2, &n.radial2.thres_dR, &n.radial2.outer_a, &n.radial2.outer_b, K1, K2, 0);
    } else if (type == KYR_RADIAL_DISTORTION_3) {
      n.radial3.K1 = K1, n.radial3.K2 = K2, n.radial3.K3 = K3;
      derive(c, &n.radial3.thres_R2, &n.radial3.thres_dR, &n.radial3.outer_a, &n.radial3.outer_b, K1, K2, K3);
    } else {
      n.radial1.K1 = K1;
      derive(c, &n.radial1.thres_R2, &n.radial1.thres_dR, &n.radial1.outer_a, &n.radial1.outer_b, K1, 0, 0);
    }
    install(c);
    return 1;
  }
};

using D = Radial<double>;
using F = Radial<float>;

}  // namespace

// This and the following entry points pass 0 for coefficients their kind lacks; the type constant
// alone decides which are stored.
Kyr_Bool kyr_camera_build_radial_distortion_1(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                              double K1) {
  return D::build(c, KYR_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, K1, 0, 0, "kyr_camera_build_radial_distortion_1",
                  kyr_camera_set_common_fields);
}
Kyr_Bool kyr_camera_build_radial_distortion_2(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                              double K1, double K2) {
  return D::build(c, KYR_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, K1, K2, 0, "kyr_camera_build_radial_distortion_2",
                  kyr_camera_set_common_fields);
}
Kyr_Bool kyr_camera_build_radial_distortion_3(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                              double K1, double K2, double K3) {
  return D::build(c, KYR_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, K1, K2, K3, "kyr_camera_build_radial_distortion_3",
                  kyr_camera_set_common_fields);
}
// K1 here maps distorted to undistorted points, so for the same mild distortion its sign is
// opposite to that of kind 1: -0.2 there corresponds to roughly +0.2 here near the axis.
Kyr_Bool kyr_camera_build_radial_distortion_1_inv(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                                  double K1) {
  return D::build(c, KYR_RADIAL_DISTORTION_1_INV, zh, fx, fy, x0, y0, K1, 0, 0, "", kyr_camera_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_radial_distortion_1(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0,
                                               float K1) {
  return F::build(c, KYR_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, K1, 0, 0, "kyr_cameraf_build_radial_distortion_1",
                  kyr_cameraf_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_radial_distortion_2(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0,
                                               float K1, float K2) {
  return F::build(c, KYR_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, K1, K2, 0, "kyr_cameraf_build_radial_distortion_2",
                  kyr_cameraf_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_radial_distortion_3(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0,
                                               float K1, float K2, float K3) {
  return F::build(c, KYR_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, K1, K2, K3, "kyr_cameraf_build_radial_distortion_3",
                  kyr_cameraf_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_radial_distortion_1_inv(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0,
                                                   float K1) {
  return F::build(c, KYR_RADIAL_DISTORTION_1_INV, zh, fx, fy, x0, y0, K1, 0, 0, "", kyr_cameraf_set_common_fields);
}
