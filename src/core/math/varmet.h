// A small quasi-Newton (BFGS) minimiser with numerical gradients. A subclass gives the limits and the objective:
//
//   Init(n);  params = start values;  Minimize();  read params and lastValue.
//
// It works in scaled variables, -1 at the lower limit and +1 at the upper. The limits only set the scale: a minimum
// outside them can be reached. One instance belongs to one thread.
#pragma once

#include <span>
#include <vector>

class VarMet {
 public:
  /// How a variable's derivative is taken; any other value holds the variable.
  static constexpr int kHeld = 0, kForward = 1, kCentral = 2;

  virtual ~VarMet() = default;

  virtual double LowerLimit(int i) = 0;
  virtual double UpperLimit(int i) = 0;
  /// The value to minimise, from `params`.
  virtual double Objective() = 0;
  virtual int DifferenceKind(int /*i*/) { return kForward; }
  /// Of one cycle; each further cycle starts again from the identity matrix.
  virtual int MaxIterations() { return 60; }
  virtual int MaxRestarts() { return 3; }
  virtual double Tolerance() { return 3e-8; }
  virtual double StepTolerance() { return 4 * Tolerance(); }
  /// The largest component of one step, scaled.
  virtual double MaxStep() { return 0.01; }
  virtual double DecreaseFactor() { return 1e-4; }
  virtual double LineTolerance() { return 1e-7; }
  virtual double GradientTolerance() { return 1e-5; }
  virtual double DiffStep() { return 4e-5; }

  /// Reads the limits and zeroes `params`.
  void Init(int count);
  /// From the scaled point x, which receives the final point. False when the iterations ran out.
  bool Minimize(std::span<double> x);
  /// From the real values in `params`.
  bool Minimize();
  /// Sets `params` from the scaled point, fills `grad` and returns the objective.
  double EvaluateGradient(std::span<const double> x);

  int iteration = 0, restarts = 0, numVars = 0;
  double lastValue = 0;        ///< the objective at the last point tried
  std::vector<double> params;  ///< that point, in real units
  std::vector<double> centre, halfRange, grad;

 private:
  void SetParams(std::span<const double> x);
  void SearchLine(std::span<const double> x, double startValue);
  void UpdateInverseHessian();

  std::vector<double> invHessian_, gradDelta_, hessGradDelta_, trial_, direction_;
  double maxStep_ = 0, diffStep_ = 0;
};
