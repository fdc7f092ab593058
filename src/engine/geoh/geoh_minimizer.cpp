// The variable-metric minimiser of the GeoH solver, on evaluation states.
#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/geoh/geoh_solver.h"

// A count of -1 means the mask isn't built yet, which is what makes Equalize call Count. The mask
// holds one bit per sample, so 65 samples take two words.
void JeoNodeEval::Reset(int samples) {
  pairs.assign(samples, {0, 0});
  mask.assign((samples + 63) / 64, 0);
  contributing = -1;
  distanceError = 0;
  cached = false;
}

void JeoNodeEval::Count() {
  std::ranges::fill(mask, 0);
  contributing = 0;
  for (size_t j = 0; j < pairs.size(); ++j) {
    if (pairs[j][1] != 0) {  // a NaN weight counts as contributing
      mask[j / 64] |= uint64_t(1) << (j % 64);
      ++contributing;
    }
  }
}

std::array<double, 2> JeoNodeEval::Sum() {
  std::vector<std::array<double, 2>> scratch;
  return Sum(scratch);
}

// Folds halves together instead of keeping a running total. With five pairs b starts at 4: pair 4
// is added to 0, then 2 to 0 and 3 to 1, then 1 to 0. This runs on the scratch copy because
// Equalize still needs the pairs. Code that changes the pairs or the distance error must clear
// `cached`, or the old sum comes back.
std::array<double, 2> JeoNodeEval::Sum(std::vector<std::array<double, 2>>& scratch) {
  if (cached) return cachedSum;
  const size_t n = pairs.size();
  std::array<double, 2> sum{};
  if (n == 0) {
    sum = {distanceError * distanceError, 1.0};
  } else {
    scratch.assign(pairs.begin(), pairs.end());
    size_t b = std::bit_floor(n);
    for (size_t j = 0; j + b < n; ++j) scratch[j][0] += scratch[j + b][0], scratch[j][1] += scratch[j + b][1];
    while (b > 1) {
      b /= 2;
      for (size_t j = 0; j < b; ++j) scratch[j][0] += scratch[j + b][0], scratch[j][1] += scratch[j + b][1];
    }
    sum = scratch[0];
    if (distanceError != 0) {
      // The distance error's weight follows the samples' total. With a weight sum of 8, m is 2, so
      // a distance error of 0.5 adds 0.25 * 4 = 1 to the error and 4 to the weight.
      const double m = sum[1] != 0 ? 0.25 * sum[1] : 1;
      sum[0] += distanceError * distanceError * m * m;
      sum[1] += m * m;
    }
  }
  cachedSum = sum;
  cached = true;
  return sum;
}

// Leaves both records with the same contributing samples, so that their sums compare like with
// like. Masks 0111 and 1110 both become 0110, and the result is 3: bit 1 says that `a` lost
// samples, bit 2 that `b` did.
int JeoNodeEval::Equalize(JeoNodeEval& a, JeoNodeEval& b) {
  if (a.contributing < 0) a.Count();
  if (b.contributing < 0) b.Count();
  if (a.contributing == b.contributing && a.mask == b.mask) return 0;
  int result = 0;
  const size_t words = std::min(a.mask.size(), b.mask.size());
  for (size_t w = 0; w < words; ++w) {
    const uint64_t onlyA = a.mask[w] & ~b.mask[w], onlyB = b.mask[w] & ~a.mask[w];
    for (int bit = 0; bit < 64; ++bit) {
      const uint64_t one = uint64_t(1) << bit;
      if (onlyA & one)
        a.pairs[w * 64 + bit] = {0, 0}, a.mask[w] &= ~one, --a.contributing, a.cached = false, result |= 1;
      if (onlyB & one)
        b.pairs[w * 64 + bit] = {0, 0}, b.mask[w] &= ~one, --b.contributing, b.cached = false, result |= 2;
    }
  }
  return result;
}

namespace {

/// Equalises every record of two states, dropping the cached objective of a side that lost samples.
void EqualizeStates(JeoEvalState& a, JeoEvalState& b) {
  for (size_t k = 0; k < a.nodes.size() && k < b.nodes.size(); ++k) {
    const int lost = JeoNodeEval::Equalize(a.nodes[k], b.nodes[k]);
    if (lost & 1) a.valid = false;
    if (lost & 2) b.valid = false;
  }
}

double MaxAbs(const std::vector<double>& v) {
  double m = 0;
  for (const double e : v) m = std::max(m, std::abs(e));
  return m;
}

}  // namespace

// The search works in scaled variables, where -1 and 1 are the limits: limits of 10 and 30 give
// centre 20 and half range 10. Both limits must be finite. x is zeroed here, so a starting point
// has to be set after this call.
void JeoVarMet::Init(int n) {
  n_ = n;
  x.assign(n, 0);
  hessian_.assign(size_t(n) * n, 0);
  for (auto* v : {&dg_, &g_, &hdg_, &pnew_, &xi_, &halfRange_, &centre_}) v->assign(n, 0);
  for (int i = 0; i < n; ++i) {
    const double low = LowerLimit(i), high = UpperLimit(i);
    centre_[i] = (low + high) / 2;
    halfRange_[i] = (high - low) / 2;
  }
}

void JeoEvalState::Build(const JeoVarMet& solver) {
  const std::vector<int> shape = solver.StateShape();
  nodes.resize(shape.size());
  for (size_t k = 0; k < shape.size(); ++k) nodes[k].Reset(shape[k]);
  valid = false;
}

void JeoEvalState::Clear() {
  nodes.clear();
  valid = false;
}

// A variable whose limits coincide has no range to scale by: it sits at its single value.
std::vector<double> JeoVarMet::ToX(const std::vector<double>& p) const {
  std::vector<double> out(n_);
  for (int i = 0; i < n_; ++i) out[i] = centre_[i] + halfRange_[i] * p[i];
  return out;
}

// Central differences in the scaled variables. With a half range of 10 and h = 0.001, x[i] moves
// by 0.01 each way, yet the difference is divided by 0.002, since the slope is per unit of p.
// Without the equalising, a sample that counts on one side alone would show up as a false slope.
void JeoVarMet::Gradient(const std::vector<double>& p) {
  x = ToX(p);
  const double h = DiffStep();
  for (int i = 0; i < n_; ++i) {
    const double c = x[i];
    x[i] = c + h * halfRange_[i];
    SetVariables(plus_);
    x[i] = c - h * halfRange_[i];
    SetVariables(minus_);
    EqualizeStates(minus_, plus_);
    g_[i] = halfRange_[i] != 0 ? (Objective(plus_) - Objective(minus_)) / (2 * h) : 0;
    x[i] = c;
  }
}

bool JeoVarMet::Minimize() {
  for (JeoEvalState* state : {&current_, &old_, &trial_, &previous_, &plus_, &minus_}) state->Build(*this);
  std::vector<double> p(n_);
  for (int i = 0; i < n_; ++i) p[i] = halfRange_[i] != 0 ? (x[i] - centre_[i]) / halfRange_[i] : 0;
  const bool converged = MinimizeScaled(p);
  // The last state evaluated in the search may belong to a rejected trial or a gradient probe, so
  // the objective is computed again at the accepted point.
  x = ToX(p);
  SetVariables(trial_);
  finalObjective = Objective(trial_);
  for (JeoEvalState* state : {&current_, &old_, &trial_, &previous_, &plus_, &minus_}) state->Clear();
  return converged;
}

bool JeoVarMet::MinimizeScaled(std::vector<double>& p) {
  const int maxRestarts = MaxRestarts(), maxIterations = MaxIterations();
  restarts = 0;
  if (maxRestarts < 0) return false;
  // Restarts from steepest descent: hessian_, which approximates the inverse Hessian, becomes the
  // identity. It reads g_, so a gradient must have been computed before.
  const auto resetDirection = [&] {
    std::ranges::fill(hessian_, 0);
    for (int i = 0; i < n_; ++i) hessian_[size_t(i) * n_ + i] = 1, xi_[i] = -g_[i];
    maxStep_ = MaxStep();
    iteration = 1;
  };
  if (maxIterations <= 0) {
    for (int r = 0; r <= maxRestarts; ++r) Gradient(p), resetDirection();
    return false;
  }
  bool freshCycle = true;
  for (;;) {
    if (freshCycle) Gradient(p);
    resetDirection();
    freshCycle = false;
    for (;;) {
      const double largest = MaxAbs(xi_);
      if (largest > maxStep_)
        for (double& e : xi_) e *= maxStep_ / largest;
      double slope = 0;
      for (int i = 0; i < n_; ++i) slope += g_[i] * xi_[i];
      if (slope > 0) {
        for (double& e : xi_) e = -e;
        slope = -slope;
      }
      double test = 0;
      for (int i = 0; i < n_; ++i) test = std::max(test, std::abs(xi_[i]) / std::max(std::abs(p[i]), 1.0));
      const double smallest = test > 0 ? MinStep() / test : 1e300;
      x = ToX(p);
      SetVariables(current_);
      double fold = Objective(current_);
      old_ = current_;

      double a = 1, a2 = 0;
      for (;;) {
        for (int i = 0; i < n_; ++i) pnew_[i] = p[i] + a * xi_[i];
        x = ToX(pnew_);
        SetVariables(trial_);
        // Equalising strips samples from old_, so each trial starts again from the full current_;
        // otherwise samples lost to one trial would stay lost for the next.
        old_ = current_;
        EqualizeStates(trial_, old_);
        double f = Objective(trial_);
        finalObjective = f;
        // The step has shrunk until it would barely move p. Going back to p makes the step zero,
        // which the step tolerance test below turns into a restart or a finish.
        if (smallest > a) {
          pnew_ = p;
          finalObjective = fold;
          break;
        }
        if (f <= fold + DecreaseFactor() * a * slope) break;
        double next;
        if (a == 1) {
          // The minimum of the parabola through the starting value, its slope and the full step.
          // With fold = 10, slope = -4 and f = 12 it is 4 / (2 * 6), about 0.33.
          next = -slope / (2 * (f - fold - slope));
        } else {
          EqualizeStates(previous_, trial_);
          fold = Objective(old_);
          f = Objective(trial_);
          finalObjective = f;
          const double f2 = Objective(previous_);
          const double rhs1 = f - fold - a * slope, rhs2 = f2 - fold - a2 * slope;
          const double A = (rhs1 / (a * a) - rhs2 / (a2 * a2)) / (a - a2);
          const double B = (-a2 * rhs1 / (a * a) + a * rhs2 / (a2 * a2)) / (a - a2);
          if (A == 0) {
            next = std::min(-slope / (2 * B), 0.5 * a);
          } else {
            const double disc = B * B - 3 * A * slope;
            if (disc < 0) break;
            next = std::min((std::sqrt(disc) - B) / (3 * A), 0.5 * a);
          }
        }
        previous_ = trial_;
        a2 = a;
        a = std::max(next, 0.1 * a);
        // A NaN objective ends up here: std::max returns its first argument when that is NaN, so
        // `next` has to stay first in the line above.
        if (!std::isfinite(a)) {
          pnew_ = p;
          finalObjective = fold;
          break;
        }
      }

      for (int i = 0; i < n_; ++i) xi_[i] = pnew_[i] - p[i];
      p = pnew_;
      test = 0;
      for (int i = 0; i < n_; ++i) test = std::max(test, std::abs(xi_[i]) / std::max(std::abs(p[i]), 1.0));
      if (test < StepTolerance()) {
        if (restarts++ < maxRestarts) break;  // a new direction from the last gradient
        return true;
      }
      dg_ = g_;
      Gradient(p);
      test = 0;
      for (int i = 0; i < n_; ++i) test = std::max(test, std::abs(g_[i]) * std::max(std::abs(p[i]), 1.0));
      if (test / std::max(finalObjective, 1.0) < GradientTolerance()) return true;

      for (int i = 0; i < n_; ++i) dg_[i] = g_[i] - dg_[i];
      for (int i = 0; i < n_; ++i) {
        hdg_[i] = 0;
        for (int j = 0; j < n_; ++j) hdg_[i] += hessian_[size_t(i) * n_ + j] * dg_[j];
      }
      double fac = 0, fae = 0, sumdg = 0, sumxi = 0;
      for (int i = 0; i < n_; ++i) {
        fac += dg_[i] * xi_[i], fae += dg_[i] * hdg_[i];
        sumdg += dg_[i] * dg_[i], sumxi += xi_[i] * xi_[i];
      }
      // The update divides by fac, so it is skipped when the step and the gradient change are
      // nearly perpendicular; the previous matrix then serves for the next direction.
      if (fac * fac > Tolerance() * sumdg * sumxi) {
        const double facInv = 1 / fac, fad = 1 / fae;
        // dg_ is reused for the extra vector of the BFGS update. The gradient change it held is
        // already used up in fac, fae and hdg_.
        for (int i = 0; i < n_; ++i) dg_[i] = facInv * xi_[i] - fad * hdg_[i];
        for (int i = 0; i < n_; ++i) {
          for (int j = 0; j < n_; ++j) {
            hessian_[size_t(i) * n_ + j] += facInv * xi_[i] * xi_[j] - fad * hdg_[i] * hdg_[j] + fae * dg_[i] * dg_[j];
          }
        }
      }
      for (int i = 0; i < n_; ++i) {
        xi_[i] = 0;
        for (int j = 0; j < n_; ++j) xi_[i] -= hessian_[size_t(i) * n_ + j] * g_[j];
      }
      if (iteration >= maxIterations) {
        if (restarts++ < maxRestarts) {
          freshCycle = true;
          break;
        }
        return false;
      }
      ++iteration;
    }
  }
}
