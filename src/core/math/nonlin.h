// Small bounded non-linear least squares: Gauss-Newton steps on a numerical Jacobian. A subclass gives the limits
// and the residuals:
//
//   Init(variables, residuals);  x = start values;  Solve();  read x and rms.
//
// Steps are measured in normalised variables, -1 at the lower limit and +1 at the upper.
#pragma once

#include "core/math/matrix.h"

class NonLin {
 public:
  static constexpr int kHeld = 0, kForward = 1, kCentral = 2;

  virtual ~NonLin() = default;

  /// Fills `resid` from `x`, which it leaves alone.
  virtual void Residuals() = 0;
  virtual double LowerLimit(int i) = 0;
  virtual double UpperLimit(int i) = 0;
  virtual int DiffMode(int /*i*/) { return kForward; }
  virtual int MaxIterations() { return 60; }
  virtual double DiffStep() { return 4e-5; }
  virtual int LineSearchTries() { return 10; }
  virtual double MinStep() { return 1e-8; }
  virtual double MaxStep() { return 0.08; }
  virtual double SvdThreshold() { return kSolveThreshold; }

  /// Reads the limits and zeroes `x`.
  void Init(int variables, int residuals);
  /// Always true: without progress it stops at the best point reached. `resid` then belongs to the last point tried.
  bool Solve();

  int iteration = 0, nvar = 0, nres = 0;
  double rms = 0;  ///< at the start of the last iteration
  Matrix x, resid, jac, singular, centre, halfRange;
  /// The residuals where the iteration began, and at the forward point of a central difference.
  Matrix resid0, residPlus;
  /// The normalised variables, the iteration's step in those units, and the variables before the step.
  Matrix u, step, uSaved;

 private:
  void SetX();
  double RmsHere();
  void Differentiate();
  bool TakeStep(int tries);
};
