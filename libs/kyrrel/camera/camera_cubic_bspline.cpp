// Cubic B-spline cameras: a smooth warp W of the normalised square [−0.5, 0.5]², given by displacements at the
// nodes of a 17 × 17 grid (spacing 1/14, one node beyond each edge), followed by a general 3 × 3 camera matrix K.
// Kind 12 warps before projecting; kind 13 projects through the inverse warp. W is inverted by Newton steps from a
// cached or predicted start.
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

#include "kyrrel/camera/camera_common.h"
#include "kyrrel/linalg/fixed_matrix.h"
#include "kyrrel/linalg/numerics.h"

namespace {

using namespace kyr_camera_detail;

constexpr int kLast = KYR_CUBIC_BSPLINE_LAST_NODE;  // 16
constexpr int kNodes = kLast + 1;                   // 17 a side
constexpr int kGridValues = 2 * kNodes * kNodes;    // 578
constexpr int kSpan = kLast - 2;                    // 14 spacings across the square

// One implementation for both precisions, used through the aliases D and F. The build derives the
// support block from the grid; the slots then call warp in one direction and
// compute_unwarped_coordinates in the other, which itself iterates on warp. Grid and support are
// borrowed, so they must outlive the camera.
template <typename Real>
struct Bspline {
  using Self = Bspline;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  using M33 = typename P::Matrix33;
  static constexpr bool kDouble = std::is_same_v<Real, double>;
  static constexpr Real kSixth = kDouble ? Real(0.16666666666666666) : Real(0.16666667f);

  static const char* build_file(int32_t type) {
    if (type == KYR_CUBIC_BSPLINE_CAMERA) return kDouble ? "camera_cubic_Bspline" : "cameraf_cubic_Bspline";
    return kDouble ? "camera_cubic_Bspline_inv" : "cameraf_cubic_Bspline_inv";
  }
  static constexpr const char* kSlotFile = "./camera_cubic_Bspline_noc";

  // Weights b of four neighbouring nodes and their derivatives d, where t in [0, 1) is the
  // distance past the second node. The weights sum to 1 and the derivatives to 0: t = 0 gives b =
  // 1/6, 4/6, 1/6, 0 and d = −1/2, 0, 1/2, 0.
  static void basis(Real t, Real b[4], Real d[4]) {
    b[0] = (1 - t * (3 - t * (3 - t))) * kSixth;
    b[1] = (3 * t * t * (t - 2) + 4) * kSixth;
    b[2] = (4 - 3 * (1 - t) * (1 - t * t)) * kSixth;
    b[3] = t * t * t * kSixth;
    d[0] = -(1 - t * (2 - t)) / 2;
    d[1] = t * (3 * t - 4) / 2;
    d[2] = Real(0.5) - t * (3 * t - 2) / 2;
    d[3] = t * t / 2;
  }

  // The warp_grid pointer is kept and written through, so it must already point at 578 values. The
  // slots, support pointer and remaining fields are left as they are: the result holds derivatives
  // and is not a usable camera.
  static void zero(C* record) {
    record->type = KYR_CUBIC_BSPLINE_CAMERA;
    record->zh = record->fx = record->fy = record->x0 = record->y0 = 0;
    std::memset(&record->nonlinear.bspline.K, 0, sizeof(M33));
    std::memset(&record->nonlinear.bspline.Kinv, 0, sizeof(M33));
    Real* grid = record->nonlinear.bspline.warp_grid;
    if constexpr (std::is_same_v<Real, double>)
      kyr_array_fill_d(grid, kGridValues, 1, 0.0);
    else
      kyr_array_fill_f(grid, kGridValues, 1, 0.0f);
  }

  // out = W(in); J its Jacobian; HC the derivatives of out with respect to the grid values.
  static void warp(const Real in[2], const Real* grid, Real out[2], M* J, C* HC) {
    // Normalised coordinates become grid coordinates: −0.5 falls on node 1, 0 on node 8 and 0.5 on
    // node 15, which leaves nodes 0 and 16 outside the square.
    Real gx = kSpan * (in[0] + Real(0.5)) + 1, gy = kSpan * (in[1] + Real(0.5)) + 1;
    // HC is a pair of records, the first for out[0] and the second for out[1]. Clearing them
    // before the range test gives a point far outside zero derivatives.
    if (HC) zero(&HC[0]), zero(&HC[1]);
    // Beyond these bounds none of the four neighbours on an axis is a grid node, so the warp is
    // the identity. The negated comparisons also catch NaN, which must not reach the conversion to
    // int below.
    if (!(gx >= -2) || !(gy >= -2) || std::floor(gx) > kNodes || std::floor(gy) > kNodes) {
      out[0] = in[0], out[1] = in[1];
      if (J) *J = M{1, 0, 0, 1};
      return;
    }
    // Floor and not truncation, since the coordinate may be negative: −0.5 gives cell −1 with t =
    // 0.5, where truncation would give cell 0 and a negative t.
    auto c0 = static_cast<int>(std::floor(gx)), r0 = static_cast<int>(std::floor(gy));
    Real bt[4], dt[4], bs[4], ds[4];
    basis(gx - Real(c0), bt, dt);
    basis(gy - Real(r0), bs, ds);
    Real sx = 0, sy = 0, jxx = 0, jxy = 0, jyx = 0, jyy = 0;
    for (int i = 0; i < 4; ++i) {
      int r = r0 - 1 + i;
      // Nodes off the grid count as zero displacement, so the warp fades out smoothly past the
      // edge.
      if (r < 0 || r > kLast) continue;
      for (int j = 0; j < 4; ++j) {
        int c = c0 - 1 + j;
        if (c < 0 || c > kLast) continue;
        const Real* node = grid + 2 * (r * kNodes + c);
        // Columns go with x and rows with y. A lone dx = 1 at node (8, 8) seen from the point (0,
        // 0) has w = 4/6 · 4/6 = 4/9, which moves x by (4/9)/14, about 0.032.
        Real w = bt[j] * bs[i];
        sx += node[0] * w, sy += node[1] * w;
        jxx += node[0] * dt[j] * bs[i], jxy += node[0] * bt[j] * ds[i];
        jyx += node[1] * dt[j] * bs[i], jyy += node[1] * bt[j] * ds[i];
        if (HC) {
          // The x displacement of a node affects out[0] alone and the y displacement out[1] alone,
          // so the first record fills even entries and the second odd ones.
          HC[0].nonlinear.bspline.warp_grid[2 * (r * kNodes + c)] = w;
          HC[1].nonlinear.bspline.warp_grid[2 * (r * kNodes + c) + 1] = w;
        }
      }
    }
    out[0] = in[0] + sx / kSpan, out[1] = in[1] + sy / kSpan;
    // No division by the 14 spacings here: the displacement is divided by 14, but the grid
    // coordinate grows 14 times as fast as the input, and the two factors cancel.
    if (J) *J = M{1 + jxx, jxy, jyx, 1 + jyy};
    if (HC) {
      // The node weights become derivatives in normalised units.
      constexpr Real kPerSpan = Real(1) / kSpan;
      for (int h = 0; h < 2; ++h)
        for (Real& value : std::span(HC[h].nonlinear.bspline.warp_grid, kGridValues)) value *= kPerSpan;
    }
  }

  // Tabulates W at each node for the inverse search: 578 values of warped positions, then 1156 of
  // inverse Jacobians (xx, xy, yx, yy), then the cache pointer. It depends on the grid, so a
  // changed grid needs a new build.
  static void compute_support_block(const Real* grid, Real* support) {
    Real* pos = support;
    Real* jinv = support + 2 * kNodes * kNodes;
    for (int r = kLast; r >= 0; --r)
      for (int c = kLast; c >= 0; --c) {
        Real n[2] = {Real(c - 1) / kSpan - Real(0.5), Real(r - 1) / kSpan - Real(0.5)}, w[2];
        M J;
        warp(n, grid, w, &J, nullptr);
        int k = r * kNodes + c;
        pos[2 * k] = w[0], pos[2 * k + 1] = w[1];
        Real det = J.xx * J.yy - J.xy * J.yx;
        Real* m = jinv + 4 * k;
        // A nearly singular Jacobian has no useful inverse. The huge diagonal gives such a node a
        // very large score for any target not almost on top of it, so the search prefers other
        // nodes.
        if (std::fabs(double(det)) < double(Real(1e-10))) {
          m[0] = Real(1e9), m[1] = 0, m[2] = 0, m[3] = Real(1e9);
        } else {
          m[0] = J.yy / det, m[1] = -J.xy / det, m[2] = -J.yx / det, m[3] = J.xx / det;
        }
      }
    // Each build detaches the cache, so a caller that wants one must store its pointer after the
    // build. The bytes are copied because the block is an array of Real, not of pointers.
    Real* none = nullptr;
    std::memcpy(support + 6 * kNodes * kNodes, &none, sizeof none);
  }

  // The point whose image under W is the target.
  static bool compute_unwarped_coordinates(const Real target[2], const Real* grid, Real* support, Real result[2],
                                           int* error_code) {
    // A camera built without its arrays has nothing to invert.
    if (!grid || !support)
      return KYR_SLOT_FAIL(error_code, error_code ? KYR_ERR_OUT_OF_RANGE : KYR_ERR_NO_SOLUTION,
                           "compute_unwarped_coordinates", kSlotFile);
    const Real* pos = support;
    const Real* jinv = support + 2 * kNodes * kNodes;
    // The cache, when attached, is four values of the caller's: the last target and the point
    // found for it.
    Real* cache = nullptr;
    std::memcpy(&cache, support + 6 * kNodes * kNodes, sizeof cache);
    Real u = 0, v = 0;
    auto node_d2 = [&](int r, int c) {
      int k = r * kNodes + c;
      return (target[0] - pos[2 * k]) * (target[0] - pos[2 * k]) +
             (target[1] - pos[2 * k + 1]) * (target[1] - pos[2 * k + 1]);
    };
    const Real corner_tolerance = Real(9.999999747378752e-06);
    // A new target within 0.01 of the last on both axes starts from the last answer, which suits
    // neighbouring points taken in turn. A first value of 1e8 or more marks the cache as not
    // usable.
    if (cache && cache[0] < Real(1e8) && std::fabs(cache[0] - target[0]) < Real(0.009999999776482582) &&
        std::fabs(cache[1] - target[1]) < Real(0.009999999776482582)) {
      // Only a starting point: the Newton steps below still run, even for the same target.
      u = cache[2], v = cache[3];
    } else if (!cache && node_d2(1, 1) < corner_tolerance) {
      u = -0.5, v = -0.5;
    } else if (!cache && node_d2(kLast - 1, 1) < corner_tolerance) {
      u = -0.5, v = 0.5;
    } else if (!cache && node_d2(1, kLast - 1) < corner_tolerance) {
      u = 0.5, v = -0.5;
    } else if (!cache && node_d2(kLast - 1, kLast - 1) < corner_tolerance) {
      u = 0.5, v = 0.5;
    } else {
      Real best = Real(99999997952.0);
      int br = -1, bc = -1;
      Real bd[2] = {0, 0};
      // Only the 15 × 15 nodes on the square compete. Each inverse Jacobian turns the target's
      // offset from the warped node into an estimated step, and the node with the shortest one
      // wins.
      for (int r = 1; r <= kLast - 1; ++r)
        for (int c = 1; c <= kLast - 1; ++c) {
          int k = r * kNodes + c;
          const Real* m = jinv + 4 * k;
          Real ex = target[0] - pos[2 * k], ey = target[1] - pos[2 * k + 1];
          Real dx = m[0] * ex + m[1] * ey, dy = m[2] * ex + m[3] * ey;
          // A non-positive diagonal term suggests that the warp folds or turns strongly there, so
          // the node is handicapped by 0.5.
          Real score = dx * dx + dy * dy + (m[0] <= 0 || m[3] <= 0 ? Real(0.5) : Real(0));
          if (score < best) best = score, br = r, bc = c, bd[0] = dx, bd[1] = dy;
        }
      // A NaN target fails every score comparison, so best keeps its starting value above 1e10 and
      // the search ends here.
      if (best > Real(1e10) || br < 0)
        return KYR_SLOT_FAIL(error_code, error_code ? KYR_ERR_OUT_OF_RANGE : KYR_ERR_NO_SOLUTION,
                             "compute_unwarped_coordinates", kSlotFile);
      u = (Real(bc - 1) + bd[0]) / kSpan - Real(0.5);
      v = (Real(br - 1) + bd[1]) / kSpan - Real(0.5);
    }
    double tolerance = kDouble ? 1e-7 : 1e-4;
    // Newton's method on W(u, v) = target. At least six steps are taken, however small they
    // become, and a start that has not settled by step 101 is refused.
    for (int k = 1;; ++k) {
      Real in[2] = {u, v}, w[2];
      M J;
      warp(in, grid, w, &J, nullptr);
      Real ex = w[0] - target[0], ey = w[1] - target[1];
      Real det = J.xx * J.yy - J.xy * J.yx;
      if (det == 0)
        return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "compute_unwarped_coordinates", kSlotFile);
      // The 2 × 2 system J·(du, dv) = (ex, ey) solved by Cramer's rule; det was checked above.
      Real du = (J.yy * ex - J.xy * ey) / det, dv = (J.xx * ey - J.yx * ex) / det;
      u -= du, v -= dv;
      if (std::fabs(double(du)) + std::fabs(double(dv)) < tolerance && k >= 6) break;
      if (k > 100)
        return KYR_SLOT_FAIL(error_code, error_code ? KYR_ERR_OUT_OF_RANGE : KYR_ERR_NO_SOLUTION,
                             "compute_unwarped_coordinates", kSlotFile);
    }
    Real in[2] = {u, v}, w[2];
    warp(in, grid, w, nullptr, nullptr);
    // A small step does not prove a solution, so the point is warped once more and must land
    // within 0.001 of the target on both axes.
    if (std::fabs(w[0] - target[0]) >= Real(0.001) || std::fabs(w[1] - target[1]) >= Real(0.001))
      return KYR_SLOT_FAIL(error_code, error_code ? KYR_ERR_OUT_OF_RANGE : KYR_ERR_NO_SOLUTION,
                           "compute_unwarped_coordinates", kSlotFile);
    // Only answers inside the square are remembered, so a later start never comes from an
    // extrapolated point. This writes memory reached through support, although the camera itself
    // is const.
    if (cache && u >= -0.5 && u <= 0.5 && v >= -0.5 && v <= 0.5)
      cache[0] = target[0], cache[1] = target[1], cache[2] = u, cache[3] = v;
    result[0] = u, result[1] = v;
    return true;
  }

  static V times(const M33& m, Real a, Real b, Real c) {
    if constexpr (std::is_same_v<Real, float>) {
      return kyr_mat33f_multv3_s(m, V{a, b, c});
    } else {
      return kyr_mat33_multv3_s(m, V{a, b, c});
    }
  }

  /// a·b.
  static M product(const M& a, const M& b) {
    if constexpr (std::is_same_v<Real, float>) {
      return kyr_mat22f_rmult22_s(a, b);
    } else {
      M result;
      kyr_mat22_rmult22_q(&result, &a, &b);
      return result;
    }
  }

  // Scene point to normalised point, through W or its inverse, then through K and a division by
  // the third element. *p is written last, so it may alias X and a failure leaves it untouched.
  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    Real a, b;
    if (!scene_uv(X, a, b)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", kSlotFile);
    const auto& m = c->nonlinear.bspline;
    Real in[2] = {a, b}, w[2];
    M J{1, 0, 0, 1};
    bool forward = c->type == KYR_CUBIC_BSPLINE_CAMERA;
    if (forward) {
      if (!m.warp_grid) return KYR_SLOT_FAIL(error_code, KYR_ERR_FAILED, "point_project", kSlotFile);
      // The Jacobian is computed only when a derivative was asked for. HC's grids are already
      // overwritten here, even if the division below fails.
      warp(in, m.warp_grid, w, HX || HC ? &J : nullptr, HC);
    } else if (!compute_unwarped_coordinates(in, m.warp_grid, m.support, w, error_code)) {
      if (!error_code) KYR_ERR("point_project", KYR_ERR_FAILED, kSlotFile, "", 0);
      return 0;
    }
    V q = times(m.K, w[0], w[1], 1);
    if (q.z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", kSlotFile);
    V out{c->zh * q.x / q.z, c->zh * q.y / q.z, c->zh};
    if (forward && (HX || HC)) {
      const M33& K = m.K;
      // Quotient rule: the derivative of the image point by the warped point. With p1 to p4 zero,
      // q.z is zh and A reduces to the diagonal fx, fy.
      M A{(c->zh * K.xx - out.x * K.zx) / q.z, (c->zh * K.xy - out.x * K.zy) / q.z, (c->zh * K.yx - out.y * K.zx) / q.z,
          (c->zh * K.yy - out.y * K.zy) / q.z};
      if (HX) *HX = product(A, J);
      if (HC) {
        // Chain rule: W's grid derivatives carried through the camera matrix.
        Real* gx = HC[0].nonlinear.bspline.warp_grid;
        Real* gy = HC[1].nonlinear.bspline.warp_grid;
        for (int k = 0; k < kGridValues; k += 2) {
          // Both weights are read before any write because the four stores overwrite them.
          // Afterwards each record has entries for dx and dy, since K can mix the axes.
          Real wx = gx[k], wy = gy[k + 1];
          gx[k] = A.xx * wx, gx[k + 1] = A.xy * wy;
          gy[k] = A.yx * wx, gy[k + 1] = A.yy * wy;
        }
      }
    }
    *p = out;
    return 1;
  }

  // Undoes project in reverse order: Kinv first, then the inverse warp for kind 12 or the warp
  // itself for kind 13.
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    const auto& m = c->nonlinear.bspline;
    V q = times(m.Kinv, p->x, p->y, p->z);
    *X = q;  // a failure below leaves Kinv·p in the output
    if (q.z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", kSlotFile);
    Real in[2] = {q.x / q.z, q.y / q.z}, w[2];
    if (c->type == KYR_CUBIC_BSPLINE_CAMERA) {
      if (!compute_unwarped_coordinates(in, m.warp_grid, m.support, w, error_code)) {
        if (!error_code) KYR_ERR("point_backproject", KYR_ERR_FAILED, kSlotFile, "", 0);
        return 0;
      }
    } else {
      if (!m.warp_grid) return KYR_SLOT_FAIL(error_code, KYR_ERR_FAILED, "point_backproject", kSlotFile);
      warp(in, m.warp_grid, w, nullptr, nullptr);
    }
    *X = V{w[0], w[1], 1};
    return 1;
  }
  // Kinv takes the undistorted image point back to a scene point, and projecting that adds the
  // warp. The call goes through the record's slot, with its division by z.
  static Kyr_Bool add_distortion(const C* c, const V* pu, V* p, void* state, int* error_code) {
    V X = times(c->nonlinear.bspline.Kinv, pu->x, pu->y, pu->z);
    if (c->point_project(c, &X, p, state, nullptr, nullptr, error_code)) return 1;
    if (!error_code) KYR_ERR("point_add_distortion", KYR_ERR_DIVISION_BY_ZERO, kSlotFile, "", 0);
    return 0;
  }
  // The reverse route: backproject removes the warp, then K alone gives the image point.
  static Kyr_Bool remove_distortion(const C* c, const V* p, V* pu, void* state, int* error_code) {
    V X;
    if (!c->point_backproject(c, p, &X, state, error_code)) {
      if (!error_code) KYR_ERR("point_remove_distortion", KYR_ERR_DIVISION_BY_ZERO, kSlotFile, "", 0);
      return 0;
    }
    V q = times(c->nonlinear.bspline.K, X.x, X.y, X.z);
    if (q.z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_remove_distortion", kSlotFile);
    *pu = V{c->zh * q.x / q.z, c->zh * q.y / q.z, c->zh};
    return 1;
  }
  // A straight line generally becomes a curve under W, so no line can be returned. The null
  // argument sends the error to the trace.
  static Kyr_Bool line_project(const C*, const V*, V*) {
    return KYR_SLOT_FAIL(nullptr, KYR_ERR_BAD_TYPE, "line_project", kSlotFile);
  }
  static Kyr_Bool line_backproject(const C*, const V*, V*) { return refuse_line_backproject(kSlotFile); }

  template <typename SetCommon, typename Invert>
  static Kyr_Bool build(C* c, int32_t type, Real* grid, Real* support, Real zh, Real fx, Real fy, Real x0, Real y0,
                        Real p1, Real p2, Real p3, Real p4, const char* name, SetCommon set_common, Invert invert) {
    // Sets the shared fields first, which also rejects a zero fx or fy. Slots are installed at the
    // very end, so a failed build does not give the record new ones.
    if (!set_common(c, type, zh, fx, fy, x0, y0)) {
      KYR_ERR(name, KYR_ERR_FAILED, build_file(type), "", 0);
      return 0;
    }
    auto& m = c->nonlinear.bspline;
    // Row by row, with p1 and p2 off the diagonal and p3 and p4 in the bottom row. Non-zero p3 or
    // p4 make the divisor q.z depend on the point.
    m.K = M33{fx, p1, x0, p2, fy, y0, p3, p4, zh};
    m.p1_over_zh = p1 / zh, m.p2_over_zh = p2 / zh, m.p3_over_zh = p3 / zh, m.p4_over_zh = p4 / zh;
    int code = 0;
    // Backprojection and both distortion slots need Kinv or K to be invertible, so a singular K
    // ends the build.
    if (!invert(&m.K, &m.Kinv, &code)) {
      KYR_ERR(name, KYR_ERR_SINGULAR, build_file(type), "", 0);
      return 0;
    }
    m.warp_grid = grid;
    m.support = support;
    // Every build leaves the support block alone when either array is missing, rather than writing through a null
    // pointer; the slots of such a camera then fail where they need the arrays.
    if (grid && support) compute_support_block(grid, support);
    install_slots<Self>(c);
    return 1;
  }
};

using D = Bspline<double>;
using F = Bspline<float>;

}  // namespace

// The setter and inverter are passed in because their names differ by precision; the shared build
// stays free of that choice.
Kyr_Bool kyr_camera_build_cubic_Bspline(Kyr_Camera* c, double* grid, double* support, double zh, double fx, double fy,
                                        double x0, double y0, double p1, double p2, double p3, double p4) {
  return D::build(c, KYR_CUBIC_BSPLINE_CAMERA, grid, support, zh, fx, fy, x0, y0, p1, p2, p3, p4,
                  "kyr_camera_build_cubic_Bspline", kyr_camera_set_common_fields, kyr_mat33_invert_q);
}
Kyr_Bool kyr_camera_build_cubic_Bspline_inv(Kyr_Camera* c, double* grid, double* support, double zh, double fx,
                                            double fy, double x0, double y0, double p1, double p2, double p3,
                                            double p4) {
  return D::build(c, KYR_CUBIC_BSPLINE_CAMERA_INV, grid, support, zh, fx, fy, x0, y0, p1, p2, p3, p4,
                  "kyr_camera_build_cubic_Bspline_inv", kyr_camera_set_common_fields, kyr_mat33_invert_q);
}
Kyr_Bool kyr_cameraf_build_cubic_Bspline(Kyr_Camera_f* c, float* grid, float* support, float zh, float fx, float fy,
                                         float x0, float y0, float p1, float p2, float p3, float p4) {
  return F::build(c, KYR_CUBIC_BSPLINE_CAMERA, grid, support, zh, fx, fy, x0, y0, p1, p2, p3, p4,
                  "kyr_cameraf_build_cubic_Bspline", kyr_cameraf_set_common_fields, kyr_mat33f_invert_q);
}
Kyr_Bool kyr_cameraf_build_cubic_Bspline_inv(Kyr_Camera_f* c, float* grid, float* support, float zh, float fx, float fy,
                                             float x0, float y0, float p1, float p2, float p3, float p4) {
  return F::build(c, KYR_CUBIC_BSPLINE_CAMERA_INV, grid, support, zh, fx, fy, x0, y0, p1, p2, p3, p4,
                  "kyr_cameraf_build_cubic_Bspline_inv", kyr_cameraf_set_common_fields, kyr_mat33f_invert_q);
}

// The result is 1 for any point, since one outside the grid's reach comes back unchanged. When HC
// is given it must be two records, each prepared with its own 578 values.
Kyr_Bool kyr_camera_cubic_Bspline_warp(const double* in, const double* grid, double* out, Kyr_Matrix22* J,
                                       Kyr_Camera* HC) {
  D::warp(in, grid, out, J, HC);
  return 1;
}
Kyr_Bool kyr_cameraf_cubic_Bspline_warp(const float* in, const float* grid, float* out, Kyr_Matrix22_f* J,
                                        Kyr_Camera_f* HC) {
  F::warp(in, grid, out, J, HC);
  return 1;
}
void kyr_camera_cubic_Bspline_zero(Kyr_Camera* record) { D::zero(record); }
void kyr_cameraf_cubic_Bspline_zero(Kyr_Camera_f* record) { F::zero(record); }
