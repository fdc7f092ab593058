/*
 * Finds how far out a radial polynomial keeps rising and tabulates its inverse up to there.
 * FindLimit walks outward to a limit, then looks for an earlier root of the slope, which
 * CountRootsInInterval and IsolateRoot bracket and NewtonRoot refines. BuildTable samples Value up
 * to that limit and fits a spline with the axes swapped, so it must run after FindLimit. Invert
 * only reads the table.
 */
#include "engine/lens/quartic_inverter.h"

#include <algorithm>
#include <cmath>

#include "core/math/spline.h"

namespace {

constexpr double kNeverFolds = 1e10, kRootTolerance = 1e-6;
constexpr int kNewtonSteps = 20;

// The coefficients of p(at + t) in t.
QuarticPolynomial Shifted(QuarticPolynomial p, double at) {
  // Repeated synthetic division: pass i settles p[i], so j must run downward. With at = 1, t^2
  // goes from (0, 0, 1, 0, 0) to (1, 2, 1, 0, 0).
  for (int i = 0; i < 4; ++i) {
    for (int j = 3; j >= i; --j) p[j] += at * p[j + 1];
  }
  return p;
}

double NewtonRoot(const QuarticPolynomial& p, double lo, double hi) {
  double r = (lo + hi) / 2;
  for (int i = 0; i < kNewtonSteps; ++i) {
    const QuarticPolynomial local = Shifted(p, r);
    double step = local[0] / local[1];
    // local[0] is p(r) and local[1] its slope; a flat slope makes the step infinite or NaN, which
    // ends the search here.
    if (std::abs(local[0]) < kRootTolerance || !std::isfinite(step)) break;
    while (r - step < lo || r - step > hi) {
      if (std::abs(step /= 2) < kRootTolerance) return r;
    }
    r -= step;
  }
  return r;
}

// Walks outward until f has covered `reach` or a fold is just ahead.
double WalkToFold(const QuarticInverter& f, double reach) {
  constexpr int kMaxSteps = 1000000;  // only coefficients that are not numbers need it
  double r = 0.1, step = 0.1, previous = 0;
  for (int i = 0; i < kMaxSteps; ++i) {
    const double next = r + step;
    // The negated test makes NaN count as a fold too. Eleven halvings bring the step from 0.1 to
    // about 4.9e-5, and the next refusal ends the walk.
    if (!(previous <= f.Value(next) && f.Slope(next) >= 0)) {
      if (step < 5e-5) break;
      step /= 2;
    } else {
      previous = f.Value(r = next);
      if (r >= reach && previous >= reach) break;
    }
  }
  return r;
}

}  // namespace

int CountRootsInInterval(const QuarticPolynomial& p, double u, double v) {
  // With both top coefficients zero only the constant term is read, so p must be a cubic or a
  // quartic; FindLimit handles a == 0 && b == 0 before it gets here.
  const int degree = p[4] != 0 ? 4 : p[3] != 0 ? 3 : 0;
  // Map (u, v) onto (0, 1), then by t -> 1 / (1 + s) onto the positive axis.
  QuarticPolynomial unit = Shifted(p, u), reversed{};
  for (int i = 0; i <= degree; ++i) reversed[degree - i] = unit[i] * std::pow(v - u, i);
  int changes = 0;
  double last = 0;
  // 8t^3 - 1 on (0, 1) becomes (7, -3, -3, -1, 0) here: one sign change, for the root at 1/2.
  for (const double coefficient : Shifted(reversed, 1)) {
    if (coefficient == 0) continue;
    changes += last != 0 && (coefficient < 0) != (last < 0);
    last = coefficient;
  }
  return changes;
}

std::optional<std::array<double, 2>> IsolateRoot(const QuarticPolynomial& p, double lo, double hi) {
  const double mid = (lo + hi) / 2, w = (hi - lo) / 2;
  if (hi - lo < 1) {
    const QuarticPolynomial t = Shifted(p, mid);
    const double odd = (std::abs(t[1]) + std::abs(t[3]) * w * w) * w, second = t[2] * w * w,
                 fourth = t[4] * w * w * w * w;
    // Around mid the odd terms swing either way by at most `odd`, while each even term pushes only
    // toward its own sign. If p still can't reach zero, the interval holds no root.
    if (t[0] - odd + std::min(0.0, second) + std::min(0.0, fourth) > 0) return {};
    if (t[0] + odd + std::max(0.0, second) + std::max(0.0, fourth) < 0) return {};
    if (hi - lo < 1e-4 || std::abs(t[0]) < kRootTolerance) return {{lo, hi}};
  }
  // The lower half goes first, so the first root wins. Recursion ends by a width of 1e-4, where
  // the tests above have returned.
  for (const std::array<double, 2> half : {std::array{lo, mid}, std::array{mid, hi}}) {
    const int count = CountRootsInInterval(p, half[0], half[1]);
    if (count == 1) return half;
    if (count == 0) continue;
    if (const auto found = IsolateRoot(p, half[0], half[1])) return found;
  }
  return {};
}

double QuarticInverter::FindLimit(double radius) {
  const double reach = radius == 0 ? 10 : 1.05 * radius;
  // True for a negative or NaN coefficient, whether or not a fold turns up within reach.
  limited = !(c >= 0 && a >= 0 && b >= 0);
  if (!limited) {
    limit = reach;
  } else if (a == 0 && b == 0) {
    limit = 1 / std::sqrt(-3 * c);
  } else {
    limit = WalkToFold(*this, reach);
    const QuarticPolynomial slope{1, 0, 3 * c, 4 * a, 5 * b};
    // The walk can step over a short dip, so roots of the slope below its end are sought as well;
    // with none, the walked limit stands.
    const int roots = CountRootsInInterval(slope, 0, limit);
    if (roots == 1) {
      limit = NewtonRoot(slope, 0, limit);
    } else if (const auto interval = roots > 1 ? IsolateRoot(slope, 0, limit) : std::nullopt) {
      limit = NewtonRoot(slope, (*interval)[0], (*interval)[1]);
    }
  }
  limit2 = limited ? limit : kNeverFolds;
  limitSquared = limited ? limit * limit : kNeverFolds;
  return limitValue = Value(limit);
}

void QuarticInverter::BuildTable(bool large) {
  const int entries = large ? 2000 : 50;
  distorted = undistorted = {0};
  for (int i = 1; i < entries; ++i) {
    const double r = limit / (entries - 1) * i;
    // The spline's knots must rise strictly, so a flat, falling or NaN value ends the table early.
    if (!(Value(r) > distorted.back())) break;
    distorted.push_back(Value(r));
    undistorted.push_back(r);
  }
  const int count = static_cast<int>(distorted.size());
  edgeRatio = count > 1 ? undistorted.back() / distorted.back() : 1;
  secondDerivatives.resize(count);
  SplineSecondDerivatives(distorted.data(), undistorted.data(), count, secondDerivatives.data());
}

bool QuarticInverter::Invert(double x, double& ratio) const {
  ratio = x <= 0 ? 1 : edgeRatio;
  if (x <= 0) return true;
  if (distorted.size() < 2 || x > distorted.back()) return false;
  double r = CubicSplineEval(distorted.data(), undistorted.data(), secondDerivatives.data(),
                             static_cast<int>(distorted.size()), x);
  for (int i = 0; refine && i < kNewtonSteps && std::abs(x - Value(r)) >= 1e-10; ++i) {
    r += (x - Value(r)) / Slope(r);
    // Near the fold the slope is small and a step can overshoot the table; ratio then keeps the
    // edgeRatio set at the top.
    if (r > undistorted.back()) return false;
  }
  ratio = r / x;
  return true;
}

double QuarticInverter::Factor(double distortedRadius) const {
  double ratio;
  Invert(distortedRadius, ratio);
  return ratio;
}
