// The equirectangular camera: a perspective view (axis at longitude λ0 and latitude φ0, horizontal field fov)
// whose pixels lie on a panorama of 2·x0 by 2·y0 pixels (plus margins). Longitude grows with the column and
// latitude with the row; d(λ, φ) = (sin λ·cos φ, sin φ, cos λ·cos φ). Points behind the view go through its dual,
// the view turned to the opposite direction. The rotation, the half-field tangent and the axis are cached in the
// record, so one camera serves one thread at a time.
#include <cfloat>
#include <cmath>
#include <limits>

#include "kyrrel/camera/camera_common.h"

namespace {

using namespace kyr_camera_detail;

// Maps pixels between a perspective view and a longitude/latitude panorama, in double and in float
// from one template. Projection turns a scene point into a linear pixel, then distort rotates that
// pixel's ray into the panorama and converts it to longitude, latitude and a panorama pixel;
// backprojection runs the same chain in reverse. Scene points with negative z and panorama pixels
// behind the axis take this route through the dual view. A record must go through build first,
// which resets the cache keys and installs the slots.
constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;

// The methods are static and keep their state in the camera record, so the struct serves both
// install_slots and the exported wrappers. Trigonometry runs in double for both precisions, and
// its results are then rounded to Real.
template <typename Real>
struct Equirect {
  using Self = Equirect;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  using M33 = typename P::Matrix33;
  static constexpr bool kDouble = std::is_same_v<Real, double>;
  // Fills the cache keys while nothing is cached: it differs from any ordinary angle, so the first
  // lookup computes the value.
  static constexpr Real kMarker = std::numeric_limits<Real>::max();
  static inline const char* file = kDouble ? "camera_equirectangular" : "cameraf_equirectangular";

  // Drops const so that methods taking a const camera can refresh cached values. The record itself
  // must not be a const object, or the write is undefined behaviour.
  static auto& model(const C* c) { return const_cast<C*>(c)->nonlinear.equirectangular; }

  // R turns view coordinates into panorama directions: its third column is d(longitude, latitude),
  // so the view axis (0, 0, 1) maps to the centre of the view. With both angles 0 it is the
  // identity. The returned reference points into the record, so a later refresh changes what it
  // shows.
  static const M33& rot(const C* c) {
    auto& m = model(c);
    if (!(m.rot_key_longitude == m.longitude && m.rot_key_latitude == m.latitude)) {
      double c1 = std::cos(double(m.longitude)), s1 = std::sin(double(m.longitude));
      double c2 = std::cos(double(m.latitude)), s2 = std::sin(double(m.latitude));
      m.rot =
          M33{Real(c1), Real(-s1 * s2), Real(s1 * c2), 0, Real(c2), Real(s2), Real(-s1), Real(-c1 * s2), Real(c1 * c2)};
      m.rot_key_longitude = m.longitude;
      m.rot_key_latitude = m.latitude;
    }
    return m.rot;
  }
  static Real tan_half_fov(const C* c) {
    auto& m = model(c);
    // Comparing with the fov last used lets code write the field directly; the tangent follows at
    // the next call.
    if (m.tan_key_fov != m.fov) {
      m.tan_key_fov = m.fov;
      m.tanFoV_2 = Real(std::tan(0.5 * double(m.fov)));
    }
    return m.tanFoV_2;
  }

  /// The image's left and top margins and its size with all four margins, in pixels; no margins without a camera.
  struct Padded {
    Real left, top, W, H;
  };
  static Padded padded(const C* c, Real w, Real h) {
    Real left = 0, top = 0, right = 0, bottom = 0;
    if (c) {
      const auto& m = c->nonlinear.equirectangular;
      left = m.margin_lt[0], top = m.margin_lt[1], right = m.margin_rb[0], bottom = m.margin_rb[1];
    }
    return {left, top, w + left + right, h + top + bottom};
  }
  // Adding left and top moves the pixel into the padded panorama, whose width spans 2π and height
  // π, with 0 at the centre. Without margins, w = 1000 and h = 500 send pixel (750, 125) to λ =
  // π/2, φ = −π/4. Nothing is wrapped here, so a column outside the panorama gives an angle beyond
  // ±π.
  static void xy2latlong(Real& lambda, Real& phi, const C* c, Real x, Real y, Real w, Real h) {
    const auto [left, top, W, H] = padded(c, w, h);
    lambda = Real(kTwoPi) * (x - W / 2 + left) / W;
    phi = Real(kPi) * (y - H / 2 + top) / H;
  }
  // Inverse of xy2latlong for the same size and margins: λ = π/2 with w = 1000 and no margins
  // gives 250 + 500 = 750.
  static void latlong2xy(Real& x, Real& y, const C* c, Real lambda, Real phi, Real w, Real h) {
    const auto [left, top, W, H] = padded(c, w, h);
    x = W * lambda / Real(kTwoPi) + W / 2 - left;
    y = H * phi / Real(kPi) + H / 2 - top;
  }
  static Real wrap(Real a) {
    if (a >= Real(-kPi) && a < Real(kPi)) return a;
    if (std::isnan(a)) return a;
    // Infinity has no equivalent angle, and subtracting 2π leaves it infinite, so the float loops
    // would never end on it.
    if (std::isinf(a)) return std::numeric_limits<Real>::quiet_NaN();
    if constexpr (kDouble) {
      // For a = 3.5 the quotient is about 1.06, its floor 1, and the result 3.5 − 2π ≈ −2.78.
      return a - kTwoPi * std::floor((a + kPi) / kTwoPi);
    } else {
      while (a >= Real(3 * kPi)) a -= Real(kTwoPi);
      while (a < Real(-3 * kPi)) a += Real(kTwoPi);
      // The loops leave a within [−3π, 3π), so a single turn is enough to finish.
      if (a >= Real(kPi)) a -= Real(kTwoPi);
      if (a < Real(-kPi)) a += Real(kTwoPi);
      return a;
    }
  }
  static V direction(Real lambda, Real phi) {
    double l = lambda, p = phi;
    return V{Real(std::sin(l) * std::cos(p)), Real(std::sin(p)), Real(std::cos(l) * std::cos(p))};
  }

  // The sign of a dot product tells whether the pixel's direction is more than 90° from the view
  // axis; exactly 90° counts as in front. backproject chooses between the view and its dual by
  // this result.
  static bool behind(const C* c, Real x, Real y) {
    Real lambda, phi;
    xy2latlong(lambda, phi, c, x, y, 2 * c->x0, 2 * c->y0);
    lambda = wrap(lambda);
    double l = lambda, p = phi;
    // Here x and z are swapped compared with direction(). The cached m.dir uses the same order, so
    // the dot product is unaffected, but neither vector may be combined with R or with a result of
    // direction().
    V e{Real(std::cos(l) * std::cos(p)), Real(std::sin(p)), Real(std::sin(l) * std::cos(p))};
    auto& m = model(c);
    if (m.longitude != m.dir_key_longitude || m.latitude != m.dir_key_latitude) {
      double l0 = m.longitude, p0 = m.latitude;
      m.dir = V{Real(std::cos(l0) * std::cos(p0)), Real(std::sin(p0)), Real(std::sin(l0) * std::cos(p0))};
      m.dir_key_longitude = m.longitude;
      m.dir_key_latitude = m.latitude;
    }
    return e.x * m.dir.x + e.y * m.dir.y + e.z * m.dir.z < 0;
  }

  // With to_view a panorama pixel goes to the view, otherwise a view pixel goes to the panorama.
  // The focal length is W / (2·t) for columns and rows alike: W = 1000 and fov = π/2 give t = 1
  // and 500 pixels. fx and fy play no part, so linear pixels match this view only when both equal
  // that focal length.
  static Kyr_Bool distort(const C* c, const V* p, V* out, int* error_code, bool to_view) {
    Real t = tan_half_fov(c), W = 2 * c->x0, H = 2 * c->y0;
    if (p->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_distort", file);
    // Brings the homogeneous point to third coordinate zh; one that already has z = zh keeps its x
    // and y.
    Real x = c->zh * p->x / p->z, y = c->zh * p->y / p->z;
    const M33& R = rot(c);
    if (to_view) {
      Real lambda, phi;
      xy2latlong(lambda, phi, c, x, y, W, H);
      if constexpr (!kDouble) {
        // For a view at longitude 0 and latitude 0, q.z is cos λ·cos φ, which vanishes at λ =
        // ±π/2. A float λ closer than near is moved out to that distance on its own side, so
        // 1.570795 becomes about 1.570790.
        const double near = 6.283185307179587e-06, half = kPi / 2;
        if (std::fabs(lambda - half) < near)
          lambda = lambda < half ? 1.5707900436095894 : 1.5708026099802037;
        else if (std::fabs(lambda + half) < near)
          lambda = lambda < -half ? -1.5708026099802037 : -1.5707900436095894;
      }
      V d = direction(lambda, phi);
      // R is a rotation, so its transpose is its inverse and brings d back into view coordinates.
      V q{R.xx * d.x + R.yx * d.y + R.zx * d.z, R.xy * d.x + R.yy * d.y + R.zy * d.z,
          R.xz * d.x + R.yz * d.y + R.zz * d.z};
      Real a, b;
      if (q.z != 0) {
        // A negative q.z is not refused: the division mirrors the point through the centre of the
        // view. That is why backproject consults behind first.
        double s = double(W) / (2 * double(t) * double(q.z));
        a = Real(s * q.x), b = Real(s * q.y);
      } else {
        // A ray parallel to the image plane meets it nowhere. Both offsets get a large finite
        // value whose square is still finite in the precision used, and the call succeeds.
        a = b = Real(kDouble ? 3.351951982485649e153 : 4.611686e18);
      }
      *out = V{a + W / 2, b + H / 2, c->zh};
      return 1;
    }
    Real f = W / (2 * t);
    Real vx = x - W / 2, vy = y - H / 2;
    // The offset from the centre together with the focal length is the pixel's ray in view
    // coordinates, and R turns it into the panorama.
    V q{R.xx * vx + R.xy * vy + R.xz * f, R.yx * vx + R.yy * vy + R.yz * f, R.zx * vx + R.zy * vy + R.zz * f};
    double norm = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    Real lambda = Real(std::atan2(double(q.x), double(q.z)));
    double w = q.y / norm;
    // Rounding can push the ratio slightly past ±1, where asin would return NaN.
    w = w > 1 ? 1 : w < -1 ? -1 : w;
    Real phi = Real(std::asin(w));
    // atan2 can return π, which wrap turns into −π, so a point on the seam has one longitude only.
    lambda = wrap(lambda);
    Real ox, oy;
    latlong2xy(ox, oy, c, lambda, phi, W, H);
    *out = V{ox, oy, c->zh};
    return 1;
  }
  static Kyr_Bool add_distortion(const C* c, const V* pu, V* p, void*, int* error_code) {
    return distort(c, pu, p, error_code, false);
  }
  static Kyr_Bool remove_distortion(const C* c, const V* p, V* pu, void*, int* error_code) {
    return distort(c, p, pu, error_code, true);
  }

  // Works for the view it is given and does not look at the sign of z; project picks the view. p
  // is written last, so a failure leaves it untouched.
  static Kyr_Bool project_view(const C* c, const V* X, V* p, M* HX, C* HC, int* error_code) {
    Real x, y;
    if (!scene_uv(X, x, y)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file);
    V linear{c->fx * x + c->x0, c->fy * y + c->y0, c->zh}, out;
    if (!distort(c, &linear, &out, error_code, false)) return 0;
    if (HX || HC) {
      Real t = tan_half_fov(c), W = 2 * c->x0, H = 2 * c->y0;
      Real lambda, phi;
      // The derivatives are taken at the resulting panorama pixel in the panorama-to-view
      // direction, where the formula is a plain perspective division, and inverted afterwards.
      xy2latlong(lambda, phi, c, out.x, out.y, W, H);
      const M33& R = rot(c);
      V d = direction(lambda, phi);
      V q{R.xx * d.x + R.yx * d.y + R.zx * d.z, R.xy * d.x + R.yy * d.y + R.zy * d.z,
          R.xz * d.x + R.yz * d.y + R.zz * d.z};
      double cl = std::cos(double(lambda)), sl = std::sin(double(lambda));
      double cp = std::cos(double(phi)), sp = std::sin(double(phi));
      // j1 and j2 are the derivatives of d by column and by row. With the zero margins set by
      // build, a column is 2π/W of longitude: about 0.00628 for W = 1000.
      double j1[3] = {kTwoPi / W * cp * cl, 0, -kTwoPi / W * cp * sl};
      double j2[3] = {kPi / H * -sl * sp, kPi / H * cp, kPi / H * -cl * sp};
      const double r[3][3] = {{R.xx, R.xy, R.xz}, {R.yx, R.yy, R.yz}, {R.zx, R.zy, R.zz}};
      double J1[3], J2[3];
      for (int k = 0; k < 3; ++k) {
        J1[k] = j1[0] * r[0][k] + j1[1] * r[1][k] + j1[2] * r[2][k];
        J2[k] = j2[0] * r[0][k] + j2[1] * r[1][k] + j2[2] * r[2][k];
      }
      // The quotient rule for q.x/q.z and q.y/q.z leaves q.z² in the denominator; K holds the
      // column derivative first and the row derivative second.
      double scale = double(W) / (2 * double(t) * double(q.z) * double(q.z));
      Kyr_Matrix22 K{scale * (q.z * J1[0] - q.x * J1[2]), scale * (q.z * J2[0] - q.x * J2[2]),
                     scale * (q.z * J1[1] - q.y * J1[2]), scale * (q.z * J2[1] - q.y * J2[2])};
      Kyr_Matrix22 L = kyr_mat22_invert_s(K);
      // The linear pixel is fx·x + x0, so the chain rule multiplies the columns of L by fx and fy.
      if (HX) *HX = M{Real(L.xx * c->fx), Real(L.xy * c->fy), Real(L.yx * c->fx), Real(L.yy * c->fy)};
      if (HC) {
        HC[0].type = HC[1].type = KYR_LINEAR_CAMERA;
        // The two camera records serve as rows of derivatives, for p->x and p->y, each stored
        // under the name of the parameter it belongs to.
        HC[0].zh = 0, HC[0].fx = Real(L.xx * x), HC[0].fy = Real(L.xy * y), HC[0].x0 = 1, HC[0].y0 = 0;
        HC[1].zh = 0, HC[1].fx = Real(L.yx * x), HC[1].fy = Real(L.yy * y), HC[1].x0 = 0, HC[1].y0 = 1;
      }
    }
    *p = out;
    return 1;
  }
  // Copies the whole record, cached values included. The changed angles no longer match the
  // rotation and axis keys, so those are recomputed on use, while the tangent stays valid because
  // fov is the same.
  static void dual_of(const C* c, C* dual) {
    *dual = *c;
    auto& m = dual->nonlinear.equirectangular;
    // Half a turn is added or removed so that an angle within [−π, π] stays there: 1 becomes about
    // −2.14, and 0 becomes π.
    m.longitude = m.longitude > 0 ? m.longitude - Real(kPi) : m.longitude + Real(kPi);
    m.latitude = -m.latitude;
  }
  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    if (X->z < 0) {
      // In the dual's frame the point is (−x, y, −z), which has the same ratios to z as (x, −y,
      // z). For (1, 2, −4) both give (−0.25, 0.5).
      V flipped{X->x, -X->y, X->z};
      C local;
      // A stored dual is used as it stands, so it has to be renewed whenever this camera's
      // parameters change. Without one, a temporary is built on each such call and its rotation
      // computed anew.
      const C* view = c->nonlinear.equirectangular.dual;
      if (!view) dual_of(c, &local), view = &local;
      return project_view(view, &flipped, p, HX, HC, error_code);
    }
    return project_view(c, X, p, HX, HC, error_code);
  }
  static Kyr_Bool backproject_view(const C* c, const V* p, V* X, int* error_code) {
    V pu;
    if (!distort(c, p, &pu, error_code, true)) return 0;
    Real u, v;
    if (!image_uv(c, &pu, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file);
    *X = V{u, v, 1};
    return 1;
  }
  // A point behind the view backprojects through the dual as it stands; since R_dual·(−x, y, −z) = R·(x, y, z),
  // the dual's ray (u, v, 1) is the ray (−u, v, −1) of this camera, which projects back through the dual to the
  // same pixel. (Mirroring the pixel's row instead holds only for a view axis on the equator.)
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    if (!behind(c, p->x, p->y)) return backproject_view(c, p, X, error_code);
    C local;
    const C* view = c->nonlinear.equirectangular.dual;
    if (!view) dual_of(c, &local), view = &local;
    Kyr_Bool r = backproject_view(view, p, X, error_code);
    *X = V{-X->x, X->y, -X->z};
    return r;
  }
  // A straight scene line generally appears as a curve in the panorama, which a line vector cannot
  // describe.
  static Kyr_Bool line_project(const C* c, const V*, V*) { return refuse_line_project(c, file); }
  static Kyr_Bool line_backproject(const C*, const V*, V*) { return refuse_line_backproject(file); }
  template <typename SetCommon>
  static Kyr_Bool build(C* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real longitude, Real latitude, Real fov,
                        SetCommon set_common) {
    if (!set_common(c, KYR_EQUIRECTANGULAR_CAMERA, zh, fx, fy, x0, y0)) {
      KYR_ERR("kyr_camera_build_equirectangular", KYR_ERR_FAILED, file, "", 0);
      return 0;
    }
    auto& m = c->nonlinear.equirectangular;
    m.longitude = longitude, m.latitude = latitude, m.fov = fov;
    m.dual = nullptr;
    // The markers force the first use to compute rotation, axis and tangent, so neither the
    // identity below nor the unset m.dir is ever read as a result.
    m.rot_key_longitude = m.rot_key_latitude = m.tan_key_fov = m.tanFoV_2 = kMarker;
    m.dir_key_longitude = m.dir_key_latitude = kMarker;
    m.rot = M33{1, 0, 0, 0, 1, 0, 0, 0, 1};
    m.margin_lt[0] = m.margin_lt[1] = m.margin_rb[0] = m.margin_rb[1] = 0;
    install_slots<Self>(c);
    return 1;
  }
};

using D = Equirect<double>;
using F = Equirect<float>;

}  // namespace

// longitude, latitude and fov are in radians; fov is the full horizontal angle, halved in
// tan_half_fov.
Kyr_Bool kyr_camera_build_equirectangular(Kyr_Camera* c, double zh, double fx, double fy, double x0, double y0,
                                          double longitude, double latitude, double fov) {
  return D::build(c, zh, fx, fy, x0, y0, longitude, latitude, fov, kyr_camera_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_equirectangular(Kyr_Camera_f* c, float zh, float fx, float fy, float x0, float y0,
                                           float longitude, float latitude, float fov) {
  return F::build(c, zh, fx, fy, x0, y0, longitude, latitude, fov, kyr_cameraf_set_common_fields);
}
// Fills the caller's record without linking it: the camera uses it only once its own dual field
// points there. A null camera is reported and leaves dual unchanged.
void kyr_camera_equirect_dual_p(const Kyr_Camera* camera, Kyr_Camera* dual) {
  if (!camera) {
    KYR_ERR("kyr_camera_equirect_dual_p", KYR_ERR_FAILED, "camera_equirectangular", "", 0);
    return;
  }
  D::dual_of(camera, dual);
}
void kyr_cameraf_equirect_dual_p(const Kyr_Camera_f* camera, Kyr_Camera_f* dual) {
  if (!camera) {
    KYR_ERR("kyr_cameraf_equirect_dual_p", KYR_ERR_FAILED, "cameraf_equirectangular", "", 0);
    return;
  }
  F::dual_of(camera, dual);
}
// Uses the component order of behind, not of Equirect::direction: angles (0, 0) give (1, 0, 0)
// here and (0, 0, 1) there.
void kyr_camera_equirect_direction_p(Kyr_Vector3* e, double lambda, double phi) {
  *e = {std::cos(lambda) * std::cos(phi), std::sin(phi), std::sin(lambda) * std::cos(phi)};
}
void kyr_cameraf_equirect_direction_p(Kyr_Vector3_f* e, float lambda, float phi) {
  *e = {float(std::cos(double(lambda)) * std::cos(double(phi))), float(std::sin(double(phi))),
        float(std::sin(double(lambda)) * std::cos(double(phi)))};
}
// The camera supplies margins only and may be null; the panorama size comes from w and h.
void kyr_camera_equirect_xy2latlong(double* lambda, double* phi, const Kyr_Camera* camera, double x, double y, double w,
                                    double h) {
  D::xy2latlong(*lambda, *phi, camera, x, y, w, h);
}
void kyr_cameraf_equirect_xy2latlong(float* lambda, float* phi, const Kyr_Camera_f* camera, float x, float y, float w,
                                     float h) {
  F::xy2latlong(*lambda, *phi, camera, x, y, w, h);
}
void kyr_camera_equirect_latlong2xy(double* x, double* y, const Kyr_Camera* camera, double lambda, double phi, double w,
                                    double h) {
  D::latlong2xy(*x, *y, camera, lambda, phi, w, h);
}
void kyr_cameraf_equirect_latlong2xy(float* x, float* y, const Kyr_Camera_f* camera, float lambda, float phi, float w,
                                     float h) {
  F::latlong2xy(*x, *y, camera, lambda, phi, w, h);
}
// Takes a non-null camera, whose x0 and y0 give the panorama size; it is not const because the
// call may refresh the cached axis.
Kyr_Bool kyr_camera_equirect_point_behind(Kyr_Camera* camera, double x, double y) { return D::behind(camera, x, y); }
Kyr_Bool kyr_cameraf_equirect_point_behind(Kyr_Camera_f* camera, float x, float y) { return F::behind(camera, x, y); }
