// One check for every analytic derivative of the solver: a residual kind is a vector function of a few unknowns with
// its Jacobian, and the checker nudges each unknown both ways and compares the Jacobian's column with the central
// difference of the residuals.
//
// A kind's unknowns are offsets from the state it was made at, so the point of evaluation is usually all zeros. The
// Jacobian is d residual / d unknown, row-major: jacobian[row * UnknownCount() + unknown]. Code whose own convention
// is "residual - slope * step" (the adjuster's rows) gives minus its slopes.
//
// An entry passes when |analytic - numeric| <= absoluteTolerance + relativeTolerance * max(|analytic|, |numeric|). The
// central difference errs by about step^2 times the third derivative plus rounding of about eps / step, so the
// defaults suit residuals of order one with smooth, not very curved, dependence on unknowns of order one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/// What the checker asks of a residual kind.
class ResidualFunction {
 public:
  virtual ~ResidualFunction() = default;

  /// For the failure message, such as "reprojection, camera, frame 3, tracker 7".
  virtual std::string Name() const = 0;
  virtual int ResidualCount() const = 0;
  virtual int UnknownCount() const = 0;
  /// Fills `residuals` (ResidualCount() of them) at `values` (UnknownCount() of them) and, when `jacobian` is not
  /// null, the ResidualCount() x UnknownCount() derivatives, row-major. It may change the kind's own state only if it
  /// restores it before returning. False when it cannot be evaluated there.
  virtual bool Evaluate(std::span<const double> values, std::span<double> residuals, double* jacobian) const = 0;
  /// Names for the failure message.
  virtual std::string ResidualName(int row) const { return "row " + std::to_string(row); }
  virtual std::string UnknownName(int unknown) const { return "unknown " + std::to_string(unknown); }
};

/// A residual kind from a function, for kinds that need no class of their own.
class LambdaResidual : public ResidualFunction {
 public:
  using Evaluator = std::function<bool(std::span<const double>, std::span<double>, double*)>;

  LambdaResidual(std::string name, int residuals, int unknowns, Evaluator evaluate)
      : name_(std::move(name)), residuals_(residuals), unknowns_(unknowns), evaluate_(std::move(evaluate)) {}

  std::string Name() const override { return name_; }
  int ResidualCount() const override { return residuals_; }
  int UnknownCount() const override { return unknowns_; }
  bool Evaluate(std::span<const double> values, std::span<double> residuals, double* jacobian) const override {
    return evaluate_(values, residuals, jacobian);
  }
  /// Names the unknowns in order, for the failure message; the rest keep their numbers.
  LambdaResidual& NameUnknowns(std::vector<std::string> names) {
    unknownNames_ = std::move(names);
    return *this;
  }
  std::string UnknownName(int unknown) const override {
    return unknown < std::ssize(unknownNames_) ? unknownNames_[unknown] : ResidualFunction::UnknownName(unknown);
  }

 private:
  std::string name_;
  int residuals_, unknowns_;
  Evaluator evaluate_;
  std::vector<std::string> unknownNames_;
};

struct DerivativeCheckOptions {
  /// The nudge of an unknown at value x is step * max(1, |x|).
  double step = 1e-6;
  double relativeTolerance = 1e-6;
  double absoluteTolerance = 1e-9;
  /// The failure message lists at most this many entries.
  int reportedMismatches = 8;
};

struct DerivativeMismatch {
  int row = 0, unknown = 0;
  double analytic = 0, numeric = 0;
};

struct DerivativeCheck {
  bool passed = false;
  int entriesChecked = 0;
  std::vector<DerivativeMismatch> mismatches;
  /// Empty when it passed; otherwise the kind, and each mismatch by its row and unknown.
  std::string message;
};

/// Compares the Jacobian at `at` (all zeros when empty) with central differences of the residuals.
inline DerivativeCheck CheckDerivatives(const ResidualFunction& kind, std::span<const double> at = {},
                                        const DerivativeCheckOptions& options = {}) {
  DerivativeCheck check;
  const int rows = kind.ResidualCount(), unknowns = kind.UnknownCount();
  std::vector<double> values(unknowns, 0.0);
  if (!at.empty()) {
    if (std::ssize(at) != unknowns) {
      check.message = kind.Name() + ": given " + std::to_string(at.size()) + " values for " + std::to_string(unknowns) +
                      " unknowns";
      return check;
    }
    std::ranges::copy(at, values.begin());
  }
  std::vector<double> residuals(rows), jacobian(static_cast<size_t>(rows) * unknowns);
  if (rows == 0 || unknowns == 0 || !kind.Evaluate(values, residuals, jacobian.data())) {
    check.message = kind.Name() + (rows == 0 || unknowns == 0 ? ": nothing to check" : ": cannot be evaluated");
    return check;
  }
  std::vector<double> plus(rows), minus(rows);
  for (int u = 0; u < unknowns; ++u) {
    const double centre = values[u], nudge = options.step * std::max(1.0, std::abs(centre));
    values[u] = centre + nudge;
    const bool ahead = kind.Evaluate(values, plus, nullptr);
    values[u] = centre - nudge;
    const bool behind = kind.Evaluate(values, minus, nullptr);
    values[u] = centre;
    if (!ahead || !behind) {
      check.message = kind.Name() + ": cannot be evaluated beside " + kind.UnknownName(u);
      return check;
    }
    for (int r = 0; r < rows; ++r) {
      const double analytic = jacobian[static_cast<size_t>(r) * unknowns + u];
      const double numeric = (plus[r] - minus[r]) / (2 * nudge);
      const double allowed =
          options.absoluteTolerance + options.relativeTolerance * std::max(std::abs(analytic), std::abs(numeric));
      ++check.entriesChecked;
      // Written so that a result that is not a number fails.
      if (!(std::abs(analytic - numeric) <= allowed)) check.mismatches.push_back({r, u, analytic, numeric});
    }
  }
  check.passed = check.mismatches.empty();
  if (!check.passed) {
    std::ostringstream text;
    text.precision(10);
    text << kind.Name() << ": " << check.mismatches.size() << " of " << check.entriesChecked
         << " derivatives disagree with central differences";
    for (int i = 0; i < std::min<int>(std::ssize(check.mismatches), options.reportedMismatches); ++i) {
      const DerivativeMismatch& m = check.mismatches[i];
      text << "\n  d " << kind.ResidualName(m.row) << " / d " << kind.UnknownName(m.unknown) << ": analytic "
           << m.analytic << ", numeric " << m.numeric;
    }
    check.message = text.str();
  }
  return check;
}

/// For EXPECT_TRUE and ASSERT_TRUE: fails with the checker's message.
inline testing::AssertionResult DerivativesAgree(const ResidualFunction& kind, std::span<const double> at = {},
                                                 const DerivativeCheckOptions& options = {}) {
  const DerivativeCheck check = CheckDerivatives(kind, at, options);
  if (check.passed) return testing::AssertionSuccess() << kind.Name() << ": " << check.entriesChecked << " agree";
  return testing::AssertionFailure() << check.message;
}
