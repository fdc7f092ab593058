/*
 * Computes the second derivatives that make a piecewise cubic smooth, then evaluates it from them.
 * One set of templates serves scalars, points and vectors for open curves, while closed curves
 * have their own solver and share FindInterval and Interpolate. The second derivatives must be
 * filled before any evaluation and refilled when a knot or value changes.
 */
#include "core/math/spline.h"

#include <algorithm>
#include <vector>

#include "core/os/assertion.h"

namespace {

// Eliminates forwards into factor and u, then substitutes backwards. The zeros left in factor[0]
// and u[0] make y2[0] zero, the natural end. Knots 0, 1, 2 with values 0, 1, 0 give p = 2 and bend
// = -2, so y2 becomes 0, -3, 0.
template <typename T>
void NaturalSecondDerivatives(const double* x, const T* y, int n, T* y2) {
  if (n <= 0) return;
  std::vector<double> factor(n);
  std::vector<T> u(n);
  for (int i = 1; i < n - 1; ++i) {
    const double span = x[i + 1] - x[i - 1], sig = (x[i] - x[i - 1]) / span, p = sig * factor[i - 1] + 2;
    const T bend = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    factor[i] = (sig - 1) / p;
    u[i] = (6 * bend / span - sig * u[i - 1]) / p;
  }
  y2[n - 1] = T{};
  for (int k = n - 2; k >= 0; --k) y2[k] = factor[k] * y2[k + 1] + u[k];
}

// The start of the interval of x[0..last] that holds q.
int FindInterval(const double* x, int last, double q) {
  // The search leaves out x[0] and x[last], which keeps lo within 0 and last - 1 even for q at the
  // last knot. A q on an inner knot gets the interval that starts there.
  const int lo = static_cast<int>(std::upper_bound(x + 1, x + last, q) - x) - 1;
  const double h = x[lo + 1] - x[lo];
  if (h == 0) AssertFailed("h");
  return lo;
}

// hi is passed apart from lo because on a closed curve the value after the last one is at index 0,
// while its knot is still x[lo + 1]. The cubic terms vanish at both ends, so the curve passes
// through the values.
template <typename T>
T Interpolate(const double* x, const T* y, const T* y2, int lo, int hi, double q) {
  const double h = x[lo + 1] - x[lo], a = (x[lo + 1] - q) / h, b = (q - x[lo]) / h;
  return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6;
}

template <typename T>
T Evaluate(const double* x, const T* y, const T* y2, int n, double q) {
  if (n <= 0) return T{};
  if (n == 1 || q <= x[0]) return y[0];
  if (q >= x[n - 1]) return y[n - 1];
  const int lo = FindInterval(x, n - 1, q);
  return Interpolate(x, y, y2, lo, lo + 1, q);
}

// Solves in place the symmetric system whose entry (i, i + 1) is side[i]. False on a zero pivot.
bool SolveTridiagonal(std::vector<double> diagonal, const std::vector<double>& side, std::vector<double>& v) {
  const int n = static_cast<int>(v.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // side[n - 1] is never read, which lets the periodic caller keep its corner entry there.
      const double factor = side[i - 1] / diagonal[i - 1];
      diagonal[i] -= factor * side[i - 1];
      v[i] -= factor * v[i - 1];
    }
    if (diagonal[i] == 0) return false;
  }
  for (int i = n - 1; i >= 0; --i) v[i] = (v[i] - (i + 1 < n ? side[i] * v[i + 1] : 0)) / diagonal[i];
  return true;
}

}  // namespace

void SplineSecondDerivatives(const double* x, const double* y, int n, double* y2) {
  NaturalSecondDerivatives(x, y, n, y2);
}
void SplineSecondDerivatives(const double* x, const MvPoint* y, int n, MvPoint* y2) {
  NaturalSecondDerivatives(x, y, n, y2);
}
void SplineSecondDerivatives(const double* x, const Vector* y, int n, Vector* y2) {
  NaturalSecondDerivatives(x, y, n, y2);
}

double CubicSplineEval(const double* x, const double* y, const double* y2, int n, double q) {
  return Evaluate(x, y, y2, n, q);
}
MvPoint CubicSplineEval2(const double* x, const MvPoint* y, const MvPoint* y2, int n, double q) {
  return Evaluate(x, y, y2, n, q);
}
Vector CubicSplineEval3(const double* x, const Vector* y, const Vector* y2, int n, double q) {
  return Evaluate(x, y, y2, n, q);
}

SplinePlace CubicSplineEvalSlope(const double* x, const double* y, const double* y2, int n, double* value,
                                 double* slope, double q) {
  if (n <= 0) return SplinePlace::NoKnots;
  const double inside = std::clamp(q, x[0], x[n - 1]);
  double gradient = 0;
  if (n > 1) {
    const int lo = FindInterval(x, n - 1, inside), hi = lo + 1;
    const double h = x[hi] - x[lo], t = inside - x[lo];
    gradient =
        ((3 * t * t - h * h) * y2[hi] + 6 * (y[hi] - y[lo]) + (6 * h * t - 2 * h * h - 3 * t * t) * y2[lo]) / (6 * h);
  }
  // Outside the knots, inside is the end knot and the line continues from it. For knots 0, 1, 2,
  // values 0, 1, 0 and y2 0, -3, 0, the end slope is -1.5, so q = 3 gives -1.5.
  if (value) *value = Evaluate(x, y, y2, n, inside) + gradient * (q - inside);
  if (slope) *slope = gradient;
  if (n == 1) return SplinePlace::OneKnot;
  return q <= x[0] ? SplinePlace::AtOrBeforeFirst : q >= x[n - 1] ? SplinePlace::AtOrAfterLast : SplinePlace::Inside;
}

// The cyclic system is a tridiagonal one plus a rank-one term for its two corners (Sherman-Morrison).
void SplineSecondDerivativesPeriodic(const double* x, const double* y, int n, double* y2) {
  if (n <= 0) return;
  std::fill_n(y2, n, 0.0);
  if (n == 1) return;
  std::vector<double> diagonal(n), side(n), plain(n), correction(n);
  for (int i = 0; i < n; ++i) {
    // The first knot's left neighbour is the last interval, which ends at x[n].
    const int before = (i + n - 1) % n;
    const double h = x[i + 1] - x[i], hBefore = x[before + 1] - x[before];
    diagonal[i] = (hBefore + h) / 3;
    side[i] = h / 6;
    plain[i] = (y[(i + 1) % n] - y[i]) / h - (y[i] - y[before]) / hBefore;
  }
  // This gamma doubles diagonal[0] instead of cancelling it: with unit intervals, 2/3 becomes 4/3.
  const double corner = side[n - 1], gamma = -diagonal[0];
  diagonal[0] -= gamma;
  diagonal[n - 1] -= corner * corner / gamma;
  correction[0] = gamma;
  correction[n - 1] = corner;
  // The diagonal is passed by value, so both solves start from the same matrix. On failure y2
  // stays zero, which leaves straight segments.
  if (!SolveTridiagonal(diagonal, side, plain) || !SolveTridiagonal(diagonal, side, correction)) return;
  const double f =
      (plain[0] + corner * plain[n - 1] / gamma) / (1 + correction[0] + corner * correction[n - 1] / gamma);
  for (int i = 0; i < n; ++i) y2[i] = plain[i] - f * correction[i];
}

double CubicSplineEvalPeriodic(const double* x, const double* y, const double* y2, int n, double q) {
  if (n <= 0) return 0;
  if (n == 1 || x[n] == 0) return y[0];
  // floor brings negative q into the period too: with period 4, -1 becomes 3.
  q -= x[n] * std::floor(q / x[n]);
  const int lo = FindInterval(x, n, q);
  return Interpolate(x, y, y2, lo, (lo + 1) % n, q);
}
