/*
 * Ties a region's homography to a given one inside the joint fit, and carries the fitted motion's
 * information back into the terms of that prior. The optimiser's state x gives A(x); the prior
 * looks at P = L A(x) R, reduced to a parameter vector: matrix entries for the affine kinds, all
 * nine at unit norm for the projective one. The weight matrix is built first, then passed to the
 * observation, whose callback recomputes P from the current state. Weights, observed values and
 * converted information share one parameter order, so it must be changed in all of them together.
 */
#include "tevra/track/homog_priors.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/track/constraint_points.h"
#include "tevra/track/homog_optimise.h"
#include "tevra/track/image_track.h"

namespace {

constexpr const char* kUnit = "halden/track/homog_track";

/// The affine kinds' parameters of P's entries as they stand (no division by p22): linear in P.
void affineParameters(int motion, const Kyr_Matrix33& P, double* p) {
  // For an exact similarity xx = yy and yx = -xy, so the means simply read the scale and rotation
  // terms. For another matrix they average out the mismatch: xx = 1.2 and yy = 1.0 give 1.1.
  switch (motion) {
    case HOMOG_MOTION_AFFINE: p[0] = P.xx, p[1] = P.xy, p[2] = P.xz, p[3] = P.yx, p[4] = P.yy, p[5] = P.yz; break;
    case HOMOG_MOTION_TRANSLATION: p[0] = P.xz, p[1] = P.yz; break;
    case HOMOG_MOTION_TRANS_ROT_SCALE:
      p[0] = (P.xx + P.yy) / 2, p[1] = P.xz, p[2] = (P.yx - P.xy) / 2, p[3] = P.yz;
      break;
    case HOMOG_MOTION_TRANS_SCALE: p[0] = (P.xx + P.yy) / 2, p[1] = P.xz, p[2] = P.yz; break;
    default: break;
  }
}

// A range test, so it depends on the numeric order of the motion constants: the kinds with a prior
// must run from HOMOG_MOTION_AFFINE to just before HOMOG_MOTION_ROTATION.
bool hasPrior(int motion) { return motion >= HOMOG_MOTION_AFFINE && motion < HOMOG_MOTION_ROTATION; }

// Steps through the entries by pointer, as later loops do by index; this needs the nine doubles of
// Kyr_Matrix33 to lie contiguously in row order, from xx to zz.
Kyr_Matrix33 scaled(Kyr_Matrix33 M, double s) {
  for (double* e = &M.xx; e != &M.xx + 9; ++e) *e *= s;
  return M;
}

Kyr_Matrix33 difference(const Kyr_Matrix33& a, const Kyr_Matrix33& b) {
  Kyr_Matrix33 d;
  for (int i = 0; i < 9; ++i) (&d.xx)[i] = (&a.xx)[i] - (&b.xx)[i];
  return d;
}

/// The inverse of the n x n row-major matrix a, by Gauss-Jordan elimination with partial pivoting; false when it is
/// singular.
bool invertSquare(std::vector<double> a, int n, std::vector<double>& inverse) {
  inverse.assign(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) inverse[static_cast<size_t>(i) * n + i] = 1;
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[static_cast<size_t>(r) * n + c]) > std::abs(a[static_cast<size_t>(pivot) * n + c])) pivot = r;
    const double top = a[static_cast<size_t>(pivot) * n + c];
    // The negated comparison also rejects a NaN pivot. There is no tolerance, so a tiny but
    // non-zero pivot is accepted.
    if (!(std::abs(top) > 0) || !std::isfinite(top)) return false;
    for (int k = 0; k < n; ++k) {
      std::swap(a[static_cast<size_t>(c) * n + k], a[static_cast<size_t>(pivot) * n + k]);
      std::swap(inverse[static_cast<size_t>(c) * n + k], inverse[static_cast<size_t>(pivot) * n + k]);
    }
    for (int k = 0; k < n; ++k)
      a[static_cast<size_t>(c) * n + k] /= top, inverse[static_cast<size_t>(c) * n + k] /= top;
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      // Read before the loop, which overwrites this entry at k = c.
      const double f = a[static_cast<size_t>(r) * n + c];
      if (f == 0) continue;
      for (int k = 0; k < n; ++k) {
        a[static_cast<size_t>(r) * n + k] -= f * a[static_cast<size_t>(c) * n + k];
        inverse[static_cast<size_t>(r) * n + k] -= f * inverse[static_cast<size_t>(c) * n + k];
      }
    }
  }
  return true;
}

}  // namespace

// The affine kinds divide by zz, or take the entries unscaled when zz is 0. The projective kind
// divides by the norm, which removes the scale but keeps the sign: P and -P give opposite vectors,
// and a zero matrix gives nine zeros.
bool homogPriorParameters(int motion, const Kyr_Matrix33& P, double* parameters) {
  if (!hasPrior(motion)) {
    KYR_ERR_NEW("bHomogObs", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return false;
  }
  if (motion == HOMOG_MOTION_PROJECTIVE) {
    double norm = 0;
    for (int i = 0; i < 9; ++i) norm += (&P.xx)[i] * (&P.xx)[i];
    norm = std::sqrt(norm);
    for (int i = 0; i < 9; ++i) parameters[i] = norm > 0 ? (&P.xx)[i] / norm : 0;
    return true;
  }
  affineParameters(motion, P.zz != 0 ? scaled(P, 1 / P.zz) : P, parameters);
  return true;
}

Kyr_Bool bHomogPriorInformation(int motion, const Kyr_Matrix33& P, double sigma, double z, int width, int height,
                                SumoMatrix& W) {
  W = SumoMatrix();
  if (!hasPrior(motion)) {
    KYR_ERR_NEW("bAddHomogObs", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  // A region without extent in both directions succeeds with W left empty; a single zero side is
  // an error.
  if (width == 0 && height == 0) return 1;
  if (width == 0 || height == 0) {
    KYR_ERR_NEW("bAddHomogObs", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return 0;
  }
  // Inverse variances: a matrix entry may stray by 2 sigma, a shift by sigma times the side over
  // z. With sigma 0.1, z 1 and 200 x 100 pixels, a = 25, bx = 0.0025 and by = 0.01, that is 0.2
  // for an entry, 20 pixels across and 10 down.
  const double a = (0.5 / sigma) * (0.5 / sigma), bx = std::pow(z / width / sigma, 2),
               by = std::pow(z / height / sigma, 2);
  // Writes only the diagonal, so resize has to leave the other entries zero. Each list below
  // follows the order in which affineParameters fills its values.
  auto diagonal = [&W](std::initializer_list<double> weights) {
    const int n = static_cast<int>(weights.size());
    W.resize(n, n);
    int i = 0;
    for (double w : weights) W(i, i) = w, ++i;
  };
  switch (motion) {
    case HOMOG_MOTION_AFFINE: diagonal({a, a, bx, a, a, by}); return 1;
    case HOMOG_MOTION_TRANSLATION: diagonal({bx, by}); return 1;
    case HOMOG_MOTION_TRANS_ROT_SCALE: diagonal({a, bx, a, by}); return 1;
    case HOMOG_MOTION_TRANS_SCALE: diagonal({a, bx, by}); return 1;
    default: break;
  }
  // Projective: the ratios of the state to its last entry, held near those of P.
  if (P.zz == 0) {
    KYR_ERR_NEW("bAddHomogObs", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return 0;
  }
  double g[9];
  for (int i = 0; i < 9; ++i) g[i] = (&P.xx)[i] / P.zz;
  // The smaller of the region's mapped extents along x and y. It sets the weight d of the two
  // perspective entries, so a larger region holds them more tightly: for the identity at 200 x
  // 100, sigma 0.1 and z 1, m = 100 and d = 250 squared = 62500.
  const double m =
      std::min(std::abs(g[0]) * width + std::abs(g[1]) * height, std::abs(g[3]) * width + std::abs(g[4]) * height);
  const double d = std::pow(0.25 * m / sigma / z, 2);
  const double w[8] = {a, a, bx, a, a, by, d, d};
  double norm = 0, last = 0;
  for (int i = 0; i < 9; ++i) norm += g[i] * g[i];
  W.resize(9, 9);
  // Expands the sum of w_i (p_i - g_i p_8)^2 |g|^2 into a matrix. At unit norm p_8 is about 1/|g|
  // in size, so the factor |g|^2 turns each term into the squared error of the ratio p_i / p_8. W
  // g = 0: the cost vanishes along P itself, whatever its sign.
  for (int i = 0; i < 8; ++i) {
    W(i, i) = w[i] * norm;
    W(8, i) = W(i, 8) = -w[i] * g[i] * norm;
    last += w[i] * g[i] * g[i];
  }
  W(8, 8) = last * norm;
  return 1;
}

Kyr_Bool bHomogObs(Sumo& sumo, const HomogRegionLevel& fit, const Kyr_Matrix33& L, const Kyr_Matrix33& R,
                   const Kyr_Matrix33& start, const SumoMatrix& W) {
  const int motion = fit.motion;
  const int n = homogParameterCount(motion);
  std::vector<double> z(n, 0.0);
  if (!hasPrior(motion)) {
    KYR_ERR_NEW("bHomogObs", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  // The projective kind keeps z at zero, because its W from bHomogPriorInformation already
  // measures the departure from P's ratios; start is not used then.
  if (motion != HOMOG_MOTION_PROJECTIVE) homogPriorParameters(motion, start, z.data());
  // A(x) is affine in x for every kind with a prior: dA_j = A(e_j) - A(0).
  std::vector<Kyr_Matrix33> dP(n);
  {
    std::vector<double> x(n, 0.0);
    const Kyr_Matrix33 A0 = homogFromParameters(motion, x.data());
    for (int j = 0; j < n; ++j) {
      x[j] = 1;
      const Kyr_Matrix33 dA = difference(homogFromParameters(motion, x.data()), A0);
      // L and R stay fixed during the fit, so the derivatives of P are computed once here and
      // reused at every evaluation.
      dP[j] = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(L, dA), R);
      x[j] = 0;
    }
  }
  const SumoStateVector* state = fit.motionState;
  // Captures matrices and derivatives by value, so nothing refers to this call's locals. The state
  // is held by pointer and read at each evaluation, so it must outlive the observation.
  auto evaluate = [motion, n, L, R, dP, state](const Sumo&, const SumoObs&, std::vector<double>* value,
                                               SumoMatrix* const* jacobians, SumoMatrix*) {
    const Kyr_Matrix33 P = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(L, homogFromParameters(motion, state->x.data())), R);
    double p[9];
    if (!homogPriorParameters(motion, P, p)) return false;
    if (value) value->assign(p, p + n);
    // A null first entry asks for the value alone.
    if (!jacobians[0]) return true;
    SumoMatrix& J = *jacobians[0];
    J.resize(n, n);
    if (motion != HOMOG_MOTION_PROJECTIVE) {
      // P keeps p22 = 1 for the affine kinds, so the parameters are linear in x.
      for (int j = 0; j < n; ++j) {
        double column[9];
        affineParameters(motion, dP[j], column);
        for (int i = 0; i < n; ++i) J(i, j) = column[i];
      }
      return true;
    }
    // p = v / |v| with v = vec(P): dp = (I - p p') dv / |v|.
    double norm = 0;
    for (int i = 0; i < 9; ++i) norm += (&P.xx)[i] * (&P.xx)[i];
    norm = std::sqrt(norm);
    if (!(norm > 0)) return false;
    for (int j = 0; j < n; ++j) {
      const double* dv = &dP[j].xx;
      double along = 0;
      // The part of dv along p only changes the length of v, which normalising removes, so it is
      // subtracted: a dv parallel to p gives a zero column.
      for (int i = 0; i < 9; ++i) along += p[i] * dv[i];
      for (int i = 0; i < 9; ++i) J(i, j) = (dv[i] - p[i] * along) / norm;
    }
    return true;
  };
  if (!pSumoObsH(sumo, std::move(z), &W, evaluate, {fit.motionState})) {
    KYR_ERR("bHomogObs", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

// Changes variables from x to the prior's parameters p. If p = 2x in one parameter, information 4
// on x becomes 4 x 0.5^2 = 1 on p. On false, result is left untouched and no error is raised here.
bool bHomogInformationToPrior(int motion, const Kyr_Matrix33& L, const Kyr_Matrix33& R, const std::vector<double>& x,
                              const std::vector<double>& information, std::vector<double>& result) {
  const int n = homogParameterCount(motion);
  if (!hasPrior(motion) || static_cast<int>(x.size()) != n || static_cast<int>(information.size()) != n * n)
    return false;
  // P(x) = L A(x) R is linear in x for these kinds: the prior's parameters are J x (+ a constant) for the affine
  // kinds, and M x at unit norm for the projective one, M the nine entries' columns.
  std::vector<double> J(static_cast<size_t>(n) * n);
  std::vector<double> zero(n, 0.0), unit(n, 0.0);
  const Kyr_Matrix33 A0 = homogFromParameters(motion, zero.data());
  for (int j = 0; j < n; ++j) {
    unit[j] = 1;
    const Kyr_Matrix33 dP =
        kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(L, difference(homogFromParameters(motion, unit.data()), A0)), R);
    unit[j] = 0;
    double column[9];
    if (motion == HOMOG_MOTION_PROJECTIVE)
      std::copy(&dP.xx, &dP.xx + 9, column);
    else
      affineParameters(motion, dP, column);
    for (int i = 0; i < n; ++i) J[static_cast<size_t>(i) * n + j] = column[i];
  }
  // G = dx/dp: J^-1 for the affine kinds; for the projective kind x = M^-1 p / |M^-1 p| on the unit sphere, so
  // G = (I - x x') M^-1 |M x|.
  std::vector<double> G;
  if (!invertSquare(J, n, G)) return false;
  if (motion == HOMOG_MOTION_PROJECTIVE) {
    double norm = 0;
    for (int i = 0; i < n; ++i) {
      double v = 0;
      for (int k = 0; k < n; ++k) v += J[static_cast<size_t>(i) * n + k] * x[k];
      norm += v * v;
    }
    norm = std::sqrt(norm);
    std::vector<double> projected(G.size());
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        double v = 0;
        // The projection assumes x has unit norm. The factor |M x| cancels the scale of M: for M =
        // 2I the inverse brings 1/2 and the norm 2, leaving I - x x'. The resulting information is
        // therefore zero along p.
        for (int m = 0; m < n; ++m) v += ((i == m ? 1.0 : 0.0) - x[i] * x[m]) * G[static_cast<size_t>(m) * n + k];
        projected[static_cast<size_t>(i) * n + k] = v * norm;
      }
    G = std::move(projected);
  }
  // G' W G.
  std::vector<double> WG(static_cast<size_t>(n) * n, 0.0);
  // The product is completed before result is written, so result may be the same vector as
  // information.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      for (int m = 0; m < n; ++m)
        WG[static_cast<size_t>(i) * n + k] +=
            information[static_cast<size_t>(i) * n + m] * G[static_cast<size_t>(m) * n + k];
  result.assign(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      for (int m = 0; m < n; ++m)
        result[static_cast<size_t>(i) * n + k] +=
            G[static_cast<size_t>(m) * n + i] * WG[static_cast<size_t>(m) * n + k];
  return true;
}
