/*
 * Minimises an objective by BFGS steps in scaled variables, with gradients taken by finite
 * differences. Each cycle of Minimize turns the gradient into a direction through the inverse
 * Hessian, lets SearchLine pick a point along it, tests for convergence, then takes a new gradient
 * and updates the matrix. The work vectors change meaning on the way: direction_ is first the
 * search direction and then the step taken, so the order of these calls matters. Init must come
 * first, since it sizes the vectors.
 */
#include "core/math/varmet.h"

#include <algorithm>
#include <cmath>

namespace {

// Plain sums and products in index order, so that the optimiser takes the same path on every processor.
double PlainDot(const double* a, const double* b, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

double Inner(const std::vector<double>& a, const std::vector<double>& b) {
  return PlainDot(a.data(), b.data(), static_cast<int>(a.size()));
}

double RelativeSize(const std::vector<double>& step, std::span<const double> x) {
  double size = 0;
  for (size_t i = 0; i < step.size(); ++i) size = std::max(size, std::abs(step[i]) / std::max(std::abs(x[i]), 1.0));
  return size;
}

}  // namespace

void VarMet::Init(int count) {
  numVars = count;
  for (auto* v : {&params, &centre, &halfRange, &grad, &gradDelta_, &hessGradDelta_, &trial_, &direction_}) {
    v->assign(count, 0.0);
  }
  invHessian_.assign(static_cast<size_t>(count) * count, 0.0);
  // Read here alone, so a changed DiffStep takes effect at the next Init, whereas MaxStep is read
  // afresh in each cycle.
  diffStep_ = DiffStep();
  for (int i = 0; i < count; ++i) {
    const double lower = LowerLimit(i), upper = UpperLimit(i);
    // Limits 10 and 30 give centre 20 and half range 10. Equal limits give half range 0, which
    // pins the parameter to the centre whatever x is.
    centre[i] = (lower + upper) * 0.5;
    halfRange[i] = (upper - lower) * 0.5;
  }
}

void VarMet::SetParams(std::span<const double> x) {
  for (int i = 0; i < numVars; ++i) params[i] = centre[i] + halfRange[i] * x[i];
}

double VarMet::EvaluateGradient(std::span<const double> x) {
  SetParams(x);
  const double value = Objective();
  for (int i = 0; i < numVars; ++i) {
    const int kind = DifferenceKind(i);
    // Put back from this copy after the differences, so that no rounding builds up in `params`.
    const double held = params[i];
    const auto moved = [&](double step) {
      params[i] = held + halfRange[i] * step;
      return Objective();
    };
    // A held variable keeps gradient 0, and its row of the inverse Hessian stays that of the
    // identity, so it never moves.
    grad[i] = 0;
    if (kind == kForward || kind == kCentral) {
      const double ahead = moved(diffStep_);
      // Forward differences reuse `value` and cost one more call of Objective; central ones cost
      // two. The derivative is with respect to the scaled variable.
      grad[i] = kind == kForward ? (ahead - value) / diffStep_ : (ahead - moved(-diffStep_)) / (2 * diffStep_);
    }
    params[i] = held;
  }
  return value;
}

// Backtracks along the direction, by a quadratic and then cubic model, and leaves its choice in trial_.
void VarMet::SearchLine(std::span<const double> x, double startValue) {
  double largest = 0;
  for (double d : direction_) largest = std::max(largest, std::abs(d));
  // Shortens the direction until its largest component is maxStep_, and reverses it if it climbs:
  // 0.05 against a limit of 0.01 gives a scale of 0.2.
  const double scale = (largest > maxStep_ ? maxStep_ / largest : 1) * (Inner(grad, direction_) > 0 ? -1 : 1);
  for (double& d : direction_) d *= scale;
  // Below `smallest` the whole step would be under LineTolerance. A zero direction makes it
  // infinite, so the search ends after one trial.
  const double slope = Inner(grad, direction_), smallest = LineTolerance() / RelativeSize(direction_, x);

  double previous = 0, previousValue = 0;
  for (double lambda = 1; std::isfinite(lambda);) {
    for (int i = 0; i < numVars; ++i) trial_[i] = x[i] + lambda * direction_[i];
    SetParams(trial_);
    const double value = lastValue = Objective();
    if (lambda < smallest) break;
    if (value <= startValue + DecreaseFactor() * lambda * slope) return;
    // The minimum of the parabola through the start value, the slope and the full step's value.
    // With start 10, slope -4 and value 12 it is 4 / 12, about 0.33.
    double next = -slope / (2 * (value - startValue - slope));
    if (lambda != 1) {
      // From the second trial on, a cubic is fitted to the last two trials; r1 and r2 are what the
      // straight line leaves unexplained, over lambda squared.
      const double r1 = (value - startValue - lambda * slope) / (lambda * lambda);
      const double r2 = (previousValue - startValue - previous * slope) / (previous * previous);
      const double a = (r1 - r2) / (lambda - previous), b = (lambda * r2 - previous * r1) / (lambda - previous);
      const double discriminant = b * b - 3 * a * slope;
      if (a != 0 && discriminant < 0) return;
      next = std::min(a == 0 ? -slope / (2 * b) : (std::sqrt(discriminant) - b) / (3 * a), 0.5 * lambda);
    }
    previous = lambda;
    previousValue = value;
    // The next lambda is at least a tenth of this one. The comparison is written so that a NaN in
    // `next` passes through and ends the loop.
    lambda = 0.1 * lambda > next ? 0.1 * lambda : next;
  }
  // No step was good enough: the start point is chosen, and Minimize then sees a step of zero.
  std::copy_n(x.begin(), numVars, trial_.begin());
}

// gradDelta_ holds the old gradient and direction_ the step just taken.
void VarMet::UpdateInverseHessian() {
  const int n = numVars;
  for (int i = 0; i < n; ++i) gradDelta_[i] = grad[i] - gradDelta_[i];
  for (int i = 0; i < n; ++i) hessGradDelta_[i] = PlainDot(&invHessian_[i * n], gradDelta_.data(), n);
  const double fac = Inner(gradDelta_, direction_), fae = Inner(gradDelta_, hessGradDelta_);
  // Skips the update when the step and the change of gradient are nearly perpendicular, or when
  // either is zero, which would divide by zero below. A NaN also fails the test and leaves the
  // matrix alone.
  if (!(fac * fac > Tolerance() * Inner(gradDelta_, gradDelta_) * Inner(direction_, direction_))) return;
  // From here gradDelta_ holds the extra vector of the BFGS formula, so both products above must
  // already be taken.
  for (int i = 0; i < n; ++i) gradDelta_[i] = direction_[i] / fac - hessGradDelta_[i] / fae;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      invHessian_[i * n + j] += direction_[i] * direction_[j] / fac - hessGradDelta_[i] * hessGradDelta_[j] / fae +
                                fae * gradDelta_[i] * gradDelta_[j];
    }
  }
}

bool VarMet::Minimize(std::span<double> x) {
  const int n = numVars, maxRestarts = MaxRestarts(), maxIterations = MaxIterations();
  restarts = 0;
  if (maxRestarts < 0) return false;
  // A call that runs out leaves `iteration` at the last one done and `restarts` at the cycles begun again.
  for (;; ++restarts) {
    // A further cycle goes on from the x the last one reached; only the matrix starts anew. The
    // defaults allow 4 cycles of 60 iterations.
    double value = EvaluateGradient(x);
    std::ranges::fill(invHessian_, 0.0);
    for (int i = 0; i < n; ++i) invHessian_[i * n + i] = 1;
    maxStep_ = MaxStep();
    if (maxIterations < 1) {
      // No iteration is allowed: each cycle only takes the gradient.
      iteration = 1;
      if (restarts >= maxRestarts) return false;
      continue;
    }
    for (iteration = 1;; ++iteration) {
      for (int i = 0; i < n; ++i) direction_[i] = -PlainDot(&invHessian_[i * n], grad.data(), n);
      SearchLine(x, value);
      value = lastValue;
      for (int i = 0; i < n; ++i) {
        direction_[i] = trial_[i] - x[i];
        x[i] = trial_[i];
      }
      if (RelativeSize(direction_, x) < StepTolerance()) return true;

      // Must precede EvaluateGradient, which overwrites `grad`.
      gradDelta_ = grad;
      EvaluateGradient(x);
      double steepest = 0;
      for (int i = 0; i < n; ++i) steepest = std::max(steepest, std::abs(grad[i]) * std::max(std::abs(x[i]), 1.0));
      // The gradient is judged relative to the objective once that exceeds 1: 0.004 at a value of
      // 500, with |x| up to 1, gives 8e-6 and passes the default 1e-5.
      if (steepest / std::max(lastValue, 1.0) < GradientTolerance()) return true;
      UpdateInverseHessian();
      if (iteration >= maxIterations) break;
    }
    if (restarts >= maxRestarts) return false;
  }
}

bool VarMet::Minimize() {
  std::vector<double> x(numVars);
  // The reverse of SetParams: 25 between limits 10 and 30 becomes 0.5. The test avoids dividing by
  // a zero half range.
  for (int i = 0; i < numVars; ++i) x[i] = halfRange[i] != 0 ? (params[i] - centre[i]) / halfRange[i] : 0;
  return Minimize(x);
}
