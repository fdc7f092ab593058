/*
 * Holds the numeric steps of a damped least-squares refinement of a homography: the parameters and
 * prior it starts from, the prior's cost, the damping and solving of the normal equations, and two
 * measures of how far apart two homographies move a window. homographyParameters fixes the
 * parameter order of each model, and the weights, cross terms and Jacobian entries follow that
 * order index by index. A matrix damped by incrementDiagonal has the flat n x n layout that
 * kyrSolveLinearSystem reads. Nothing is kept between calls except the blend factor and the logger
 * pointer, both set at first use.
 */
#include "tevra/opencl/tracker/homography_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/square_matrix.h"
#include "tevra/base/logger.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/stabilise/homography_root.h"

namespace GPU {
namespace {

constexpr const char* kObservationFunction =
    "bool GPU::Tracker::computeJacobianHomographyObs(TrackModel, double, double, double, const Kyr_Matrix33 &, "
    "Halden::Vector &, Halden::Vector &, Halden::Vector &, Halden::Vector &, Halden::Vector &, Halden::Vector &)";
constexpr const char* kResidualFunction =
    "static double GPU::Tracker::homographyResidual(TrackModel, Halden::Vector &, const Halden::Vector &, const "
    "Halden::Vector &)";

// Row-major order, index 3 * row + column, so 2 and 5 are the translation entries and 8 is the
// bottom-right one. The index arithmetic below relies on this.
std::array<double, 9> entries(const Kyr_Matrix33& h) { return {h.xx, h.xy, h.xz, h.yx, h.yy, h.yz, h.zx, h.zy, h.zz}; }

// Marked noreturn so that a switch can end in this call without returning a value.
[[noreturn]] void wrongModel(const char* function) {
  throw Exception(function, __LINE__, Translation::translated("Tracker", "Wrong tracking mode"),
                  "Invalid TrackModel value", kTrackingError);
}

/// A pixel of the level: (x, y) about the level's centre c mapped by h, back in level pixels.
std::array<double, 2> mapCorner(const std::array<double, 9>& h, double x, double y, double cx, double cy, double zh) {
  // The centred pixel is taken as the vector (u, v, zh), so the translation entries are in units
  // of zh: with zh = 1000 and an otherwise identity h, h[2] = 0.01 moves the point by 10 pixels.
  const double u = x - cx, v = y - cy;
  const double px = h[0] * u + h[1] * v + h[2] * zh, py = h[3] * u + h[4] * v + h[5] * zh;
  const double pz = h[6] * u + h[7] * v + h[8] * zh;
  return {px / pz * zh + cx, py / pz * zh + cy};
}

// Scales the matrix so that its last entry is 1; a matrix whose last entry is 0 is returned as it
// is.
std::array<double, 9> normalisedEntries(const Kyr_Matrix33& h) {
  std::array<double, 9> e = entries(h);
  // Dividing in place works only because e[8] is the last element: it stays intact until the other
  // eight have been divided by it.
  if (e[8] != 0)
    for (double& v : e) v /= e[8];
  return e;
}

// The same four window corners mapped by the first and by the second homography; equal indices
// belong to the same corner.
struct Corners {
  std::array<std::array<double, 2>, 4> first, second;
};
Corners mapWindow(const Kyr_Matrix33& h1, const Kyr_Matrix33& h2, const Kyr_ImageWindow& window,
                  const Kyr_ImageWindow& level, double zh) {
  const double cx = level.width / 2, cy = level.height / 2;
  const double x = window.c0, y = window.r0, w = window.width, hh = window.height;
  // Corner order is (left, r0), (right, r0), (left, r0 + height), (right, r0 + height).
  // homographyDifference depends on it when it pairs 0 with 2 and 1 with 3.
  const double xs[4] = {x, x + w, x, x + w}, ys[4] = {y, y, y + hh, y + hh};
  const auto a = normalisedEntries(h1), b = normalisedEntries(h2);
  Corners c;
  for (int k = 0; k < 4; ++k) {
    c.first[k] = mapCorner(a, xs[k], ys[k], cx, cy, zh);
    c.second[k] = mapCorner(b, xs[k], ys[k], cx, cy, zh);
  }
  return c;
}

/// A number in the general format, as the log's texts show figures.
std::string general(double value) {
  // %g keeps six significant digits, so 1e9 becomes 1e+09; 32 characters are ample for that.
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

Dlm::Logger& refinementLog() {
  static Dlm::Logger* log = Dlm::Logger::getLogger("GPUTracker");
  return *log;
}

}  // namespace

// Read once a process, at the first use, as the dump folders are.
double trackFixBlend() {
  static const double blend = [] {
    const char* text = std::getenv("TEVRA_TRACK_FIX_BLEND");
    if (!text || !*text) return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // A leading number is enough: "0.25x" gives 0.25, while "x", "inf" and "nan" give 0. The value
    // is not limited to a range here.
    return end != text && std::isfinite(value) ? value : 0.0;
  }();
  return blend;
}

// Splits the prior into components, blends them with those of the identity and recomposes it. The
// mask leaves out the two translation flags. If either decomposition fails, the result is false
// and the prior is unchanged.
bool blendTowardsIdentity(Kyr_Matrix33& prior, double b) {
  HomographyDecomposition shape, identity;
  if (!decomposeHomography(prior, shape, 0) || !decomposeHomography({1, 0, 0, 0, 1, 0, 0, 0, 1}, identity, 0))
    return false;
  blendHomographyDecompositions(shape, shape, identity, ~unsigned(BLEND_TRANSLATION_X | BLEND_TRANSLATION_Y), b);
  composeHomography(shape, prior, 0);
  return true;
}

bool refinementLogEnabled() { return refinementLog().isEnabled(Dlm::Debug); }

void logHomographyDecomposition(const std::string& label, const Kyr_Matrix33& internal, const Kyr_Camera& camera,
                                int frame) {
  // Tested first so that the conversion to image coordinates is not computed when debug logging is
  // off.
  if (!refinementLogEnabled()) return;
  vLogHomographyDecomposition(refinementLog(), label, internalToImage(internal, camera), frame);
}

std::string refinementStepLabel(bool improved, int level, int step, bool finish, double lambda, double error,
                                double improvement) {
  return filledText(improved ? "match-improve Level=%1 (i=%2), finish = %3, lambda = %4, sumErrNew = %5, "
                               "dResidualImprovement = %6"
                             : "match-Not-improve Level=%1 (i=%2), finish = %3, lambda = %4, sumErrNew = %5, "
                               "dResidualImprovement = %6",
                    {std::to_string(level), std::to_string(step), finish ? "1" : "0", general(lambda), general(error),
                     general(improvement)});
}

// Outside drift mode the struct's own defaults apply. Drift mode adds lambda to the diagonal
// instead of scaling it, so lambda has to be comparable with the matrix entries themselves, hence
// a range from 1e-3 to 1e15.
RefinementConstants refinementConstants(bool driftMode) {
  RefinementConstants c;
  if (driftMode) {
    c.maximumAcceptedSteps = 15;
    c.startingLambda = 1e9;
    c.largestLambda = 1e15;
    c.smallestLambda = 1e-3;
    c.multiplicativeDamping = false;
    c.priorScale = 0.01;
  }
  return c;
}

// Full matrices are listed column by column, which is why index 3 follows index 0. The entries are
// read without normalising them first.
std::vector<double> homographyParameters(int model, const Kyr_Matrix33& h) {
  const auto m = entries(h);
  switch (model) {
    case kTrackAffine: return {m[0], m[3], m[1], m[4], m[2], m[5]};
    case kTrackProjective: return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    case kTrackTranslation: return {m[2], m[5]};
    // The mean diagonal and half the antisymmetric part give the similarity nearest to the 2 x 2
    // block: for entries 0, -2, 2, 0 (a quarter turn with scale 2) they are 0 and 2.
    case kTrackTranslationRotationScale: return {(m[0] + m[4]) / 2, (m[3] - m[1]) / 2, m[2], m[5]};
    case kTrackTranslationScale: return {(m[0] + m[4]) / 2, m[2], m[5]};
    default: wrongModel(kObservationFunction);
  }
}

/// The prior's vectors; throws std::bad_alloc when they cannot be made.
static bool fillHomographyObservation(int model, double a, double b, double zh, const Kyr_Matrix33& h,
                                      const std::vector<double>& jacobian, double priorScale, HomographyPrior& prior) {
  const int n = motionParameterCount(model);
  if (n == 0) wrongModel(kObservationFunction);
  prior.start = homographyParameters(model, h);
  const double s = priorScale;
  // Each weight is one over a squared tolerance. A linear entry that is off by 2 * s costs 1, so s
  // = 0.01 gives wLin = 50 * 50 = 2500; a smaller s holds the parameters more tightly to the
  // prior.
  const double wLin = (0.5 / s) * (0.5 / s), wx = (zh / (b * s)) * (zh / (b * s)), wy = (zh / (a * s)) * (zh / (a * s));
  prior.cross.assign(n, 0.0);
  switch (model) {
    case kTrackAffine: prior.weights = {wLin, wLin, wLin, wLin, wx, wy}; break;
    case kTrackTranslation: prior.weights = {wx, wy}; break;
    case kTrackTranslationRotationScale: prior.weights = {wLin, wLin, wx, wy}; break;
    case kTrackTranslationScale: prior.weights = {wLin, wx, wy}; break;
    case kTrackProjective: {
      auto m = entries(h);
      // The projective weights are built from entries normalised by m[8], so a zero there leaves
      // no prior to build.
      if (m[8] == 0) return false;
      // The divisor comes from a fresh copy of h, so it does not change while m is being
      // overwritten.
      for (double& v : m) v /= entries(h)[8];
      const double k =
          0.25 / (s * zh) * std::min(b * std::abs(m[3]) + a * std::abs(m[4]), b * std::abs(m[0]) + a * std::abs(m[1]));
      const double k2 = k * k;
      const double w8 = wLin * (m[0] * m[0] + m[1] * m[1] + m[3] * m[3] + m[4] * m[4]) + wx * m[2] * m[2] +
                        wy * m[5] * m[5] + k2 * (m[6] * m[6] + m[7] * m[7]);
      prior.weights = {wLin, wLin, k2, wLin, wLin, k2, wx, wy, w8};
      prior.cross = {-wLin * m[0], -wLin * m[3], -k2 * m[6], -wLin * m[1], -wLin * m[4], -k2 * m[7],
                     -wx * m[2],   -wy * m[5],   w8};
      break;
    }
  }
  // The Jacobian must have one entry per parameter. On false the prior may already be partly
  // filled, so its contents must not be used.
  if (jacobian.size() != size_t(n) || prior.weights.size() != size_t(n) || prior.start.size() != size_t(n))
    return false;
  prior.information.resize(n);
  prior.crossInformation.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    // The Jacobian acts as a scale per parameter, so a weight is multiplied by its square: scale 3
    // and weight 2 give 18.
    prior.information[i] = jacobian[i] * jacobian[i] * prior.weights[i];
    if (model == kTrackProjective) prior.crossInformation[i] = prior.cross[i] * jacobian[8] * jacobian[i];
  }
  return true;
}

// Turns an allocation failure into a tracking exception; the exception for a wrong model passes
// through unchanged.
bool computeJacobianHomographyObs(int model, double a, double b, double zh, const Kyr_Matrix33& h,
                                  const std::vector<double>& jacobian, double priorScale, HomographyPrior& prior) {
  try {
    return fillHomographyObservation(model, a, b, zh, h, jacobian, priorScale, prior);
  } catch (const std::bad_alloc&) {
    throw Exception(kObservationFunction, __LINE__, Translation::translated("Tracker", "tracking failed"),
                    "ObsHomogVec cannot be initialized", kTrackingError);
  }
}

// Returns the prior's cost and overwrites r with its weighted form, so a second call needs a fresh
// residual. Without cross terms, r = (1, -2) with weights (2, 3) costs 2 + 12 = 14 and leaves r =
// (2, -6).
double homographyResidual(int model, Dlm::Vector& r, const std::vector<double>& weights,
                          const std::vector<double>& cross) {
  if (r.size() != weights.size())
    throw Exception(kResidualFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Homography vector sizes imcompatible", kTrackingError);
  double cost = 0;
  if (model != kTrackProjective) {
    for (size_t i = 0; i < r.size(); ++i) {
      cost += weights[i] * r[i] * r[i];
      r[i] *= weights[i];
    }
    return cost;
  }
  // The projective form couples each entry to r[8], so at least nine entries are required.
  if (cross.size() != r.size() || r.size() < 9)
    throw Exception(kResidualFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Homography vector sizes imcompatible", kTrackingError);
  const double d = r[8];
  for (size_t i = 0; i < r.size(); ++i) {
    const double ri = r[i];
    cost += weights[i] * ri * ri + 2 * cross[i] * d * ri;
    r[i] = weights[i] * ri + cross[i] * d;
  }
  return cost;
}

// With lambda 0.5 a diagonal entry of 4 becomes 6 when multiplicative and 4.5 when additive.
// Multiplicative damping leaves a zero diagonal entry at zero. A size mismatch returns false with
// result untouched.
bool incrementDiagonal(const std::vector<double>& matrix, int n, double lambda, bool multiplicative,
                       std::vector<double>& result) {
  if (n <= 0 || matrix.size() != size_t(n) * n) return false;
  result = matrix;
  for (int i = 0; i < n; ++i) {
    double& d = result[size_t(i) * n + i];
    d = multiplicative ? d * (1 + lambda) : d + lambda;
  }
  return true;
}

// Solves damped * x = gradient by Cholesky factorisation, with the substitutions done in double
// and the solution stored as float. The gradient's sign is used as given.
bool kyrSolveLinearSystem(const std::vector<double>& damped, const std::vector<float>& gradient,
                          std::vector<float>& solution, int& errorCode) {
  errorCode = 0;
  const size_t n = gradient.size();
  if (n == 0 || damped.size() != n * n) return false;
  Kyr_SquMatrix a{};
  if (!kyr_symmat_set_size(&a, n)) return false;
  // Only the lower triangle is copied, so the upper half of the input is never read and symmetry
  // is assumed.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j) a.funcs->set(&a, i, j, damped[i * n + j]);
  Kyr_SquMatrix* l = a.funcs->cholesky(&a, nullptr, &errorCode);
  kyr_squmat_free(&a);
  if (!l) {
    if (errorCode == 0) errorCode = KYR_ERR_FAILED;
    // A matrix that is not positive definite is reported only through errorCode and the false
    // result; other failures are also raised as library errors.
    if (errorCode != KYR_ERR_NOT_POS_DEF)
      KYR_ERR_NEW("symmetric_matrix_cholesky", errorCode, "GPU/Tracker/Planar/Tracker", "", 0);
    return false;
  }
  std::vector<double> y(n), x(n);
  // Forward substitution, L y = gradient. For the matrix (4, 2; 2, 5), L is (2, 0; 1, 2), and
  // gradient (2, 5) gives y = (1, 2).
  for (size_t i = 0; i < n; ++i) {
    double sum = gradient[i];
    for (size_t j = 0; j < i; ++j) sum -= l->funcs->get(l, i, j) * y[j];
    y[i] = sum / l->funcs->get(l, i, i);
  }
  // Back substitution with the transpose of L, read from the lower triangle by swapping the
  // indices; the example continues to x = (0, 1). The decrement sits in the condition because i is
  // unsigned.
  for (size_t i = n; i-- > 0;) {
    double sum = y[i];
    for (size_t k = i + 1; k < n; ++k) sum -= l->funcs->get(l, k, i) * x[k];
    x[i] = sum / l->funcs->get(l, i, i);
  }
  kyr_squmat_free(l);
  solution.assign(n, 0.0f);
  bool finite = true;
  for (size_t i = 0; i < n; ++i) {
    solution[i] = static_cast<float>(x[i]);
    finite = finite && !std::isnan(solution[i]);
  }
  return finite;
}

// The largest corner distance as a share of the window's height after h1, so swapping h1 and h2
// can change the result. Identity against a 5 pixel shift over a window 100 high gives 0.05.
double homographyDifference(const Kyr_Matrix33& h1, const Kyr_Matrix33& h2, const Kyr_ImageWindow& window,
                            const Kyr_ImageWindow& level, double zh) {
  const Corners c = mapWindow(h1, h2, window, level, zh);
  double largest = 0;
  for (int k = 0; k < 4; ++k)
    largest = std::max(largest, std::hypot(c.first[k][0] - c.second[k][0], c.first[k][1] - c.second[k][1]));
  // The window's vertical sides run from corner 0 to 2 and from 1 to 3.
  const double side = std::max(std::hypot(c.first[2][0] - c.first[0][0], c.first[2][1] - c.first[0][1]),
                               std::hypot(c.first[3][0] - c.first[1][0], c.first[3][1] - c.first[1][1]));
  // A window mapped to no height is a degenerate motion: it must fail the lost test, not read as no change.
  return side > 0 ? largest / side : std::numeric_limits<double>::infinity();
}

// The axes are maximised separately, in level pixels, so the two values may come from different
// corners: differences (3, -1) and (-2, 4) give (3, 4).
std::array<double, 2> maxMotionBetweenHomography(const Kyr_Matrix33& h1, const Kyr_Matrix33& h2,
                                                 const Kyr_ImageWindow& window, const Kyr_ImageWindow& level,
                                                 double zh) {
  const Corners c = mapWindow(h1, h2, window, level, zh);
  std::array<double, 2> largest{0, 0};
  for (int k = 0; k < 4; ++k)
    for (int axis = 0; axis < 2; ++axis)
      largest[axis] = std::max(largest[axis], std::abs(c.first[k][axis] - c.second[k][axis]));
  return largest;
}

}  // namespace GPU
