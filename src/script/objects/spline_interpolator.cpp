/*
 * Keeps points in parallel x and y arrays and evaluates a cubic spline through them in either
 * direction. A script adds points through FunEval in rising x; the curve is fitted by the first
 * evaluation that needs it and stays fitted until the next Add clears fitted_. Invert brackets the
 * value by bisection over the points and then refines with Interpolate, so both directions share
 * one fit.
 */
#include "script/objects/spline_interpolator.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/math/spline.h"
#include "script/lang/interp.h"

TslPtr SplineInterpolatorThing::Clone() {
  auto* copy = new SplineInterpolatorThing(interp, line);
  // The copy takes only the points; its fitted_ stays false, so it fits itself when first needed.
  copy->x_ = x_, copy->y_ = y_;
  return copy;
}

TslPtr SplineInterpolatorThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("point index out of range", atLine);
  return NewPointThing(interp, {x_[index - 1], y_[index - 1]}, atLine);
}

void SplineInterpolatorThing::Fit() {
  if (fitted_) return;
  const int n = int(x_.size());
  secondDerivatives_.assign(n, 0);
  // With two points the second derivatives stay zero, which makes the curve a straight line.
  if (n > 2) SplineSecondDerivatives(x_.data(), y_.data(), n, secondDerivatives_.data());
  fitted_ = true;
}

double SplineInterpolatorThing::Interpolate(double x) {
  if (x_.empty()) return 0;
  // At and beyond the ends the end values hold, so a curve of one point needs no fit.
  if (x <= x_.front()) return y_.front();
  if (x >= x_.back()) return y_.back();
  Fit();
  return CubicSplineEval(x_.data(), y_.data(), secondDerivatives_.data(), int(x_.size()), x);
}

double SplineInterpolatorThing::Invert(double y) {
  const int n = int(x_.size());
  if (n == 0) return 0;
  const bool falling = y_.front() > y_.back();
  if (falling ? y >= y_.front() : y <= y_.front()) return x_.front();
  if (falling ? y <= y_.back() : y >= y_.back()) return x_.back();
  // The two points whose values enclose y, in the curve's own order.
  int lo = 0, hi = n - 1;
  // The halving relies on y running one way. For values 5, 3, 1 and a target of 2, falling is true
  // and 3 is not below 2, so lo moves to 1 and the bracket is 3 to 1.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (y_[mid] == y) return x_[mid];
    ((y_[mid] < y) != falling ? lo : hi) = mid;
  }
  if (y_[lo] == y) return x_[lo];
  if (y_[hi] == y) return x_[hi];
  // Ridders' method on f(x) = s (spline(x) - y), which rises through the bracket.
  const double sign = falling ? -1 : 1;
  const auto f = [&](double x) { return sign * (Interpolate(x) - y); };
  double xLo = x_[lo], xHi = x_[hi], fLo = f(xLo), fHi = f(xHi);
  const double tolerance = (xHi - xLo) * 1e-10;
  // Starting one bracket width below xLo keeps the first estimate from passing the convergence
  // test.
  double previous = xLo - (xHi - xLo), mid = previous;
  for (int iteration = 0; iteration < 50; ++iteration) {
    mid = (xLo + xHi) / 2;
    const double fMid = f(mid);
    const double root = std::sqrt(fMid * fMid - fLo * fHi);
    if (root == 0) return mid;
    const double next = mid + (mid - xLo) * (fLo >= fHi ? 1 : -1) * fMid / root;
    if (std::abs(next - previous) < tolerance) return previous;
    previous = next;
    const double fNext = f(next);
    if (fNext == 0) return next;
    // Each new bracket keeps a sign change between its ends; mid and next can come out reversed,
    // hence the swap below.
    if (std::signbit(fMid) != std::signbit(fNext)) {
      xLo = mid, fLo = fMid, xHi = next, fHi = fNext;
    } else if (std::signbit(fLo) != std::signbit(fNext)) {
      xHi = next, fHi = fNext;
    } else {
      xLo = next, fLo = fNext;
    }
    if (xLo > xHi) std::swap(xLo, xHi), std::swap(fLo, fHi);
    if (xHi - xLo < tolerance) return mid;
  }
  return mid;
}

TslPtr SplineInterpolatorThing::FunEval(std::string_view name, const TslCall& call) {
  if (name == "Add" && call.Matches("aa")) {
    const double x = call.Number(0), y = call.Number(1);
    // A spline over a span of no width has no value there.
    if (!x_.empty() && !(x > x_.back())) return call.Error("Spline points must have increasing x");
    x_.push_back(x), y_.push_back(y);
    // One more point changes the second derivatives along the curve, not just at its end.
    fitted_ = false;
    return nullptr;
  }
  if (name == "Interpolate" && call.Matches("a")) return call.Result(Interpolate(call.Number(0)));
  if (name == "Invert" && call.Matches("a")) return call.Result(Invert(call.Number(0)));
  return call.NoSuchMember();
}

namespace {

constexpr TslBuiltIn kSplineBuiltIns[] = {
    {"SplineInterpolator", "NewSplineInterpolator",
     [](const TslCall& call) -> TslPtr { return new SplineInterpolatorThing(call.interp, call.line); }},
};

}  // namespace

void RegisterSplineInterpolator(TslInterp& interp) { DefineBuiltIns(interp, kSplineBuiltIns); }

std::string SplineInterpolatorThing::Description() {
  return StringPrintf("SplineInterpolator %p", static_cast<const void*>(this));
}
