// `SplineInterpolator()`: a natural cubic spline through points that a script adds, read forwards and inverted.
#pragma once

#include <vector>

#include "script/lang/value.h"

class SplineInterpolatorThing : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "SplineInterpolator"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override;
  double Compare(TslRef& other) override { return this == &other ? 0 : this < &other ? -1 : 1; }
  /// "SplineInterpolator " and the object's address.
  std::string Description() override;
  int ElementCount() override { return int(x_.size()); }
  /// The point (x, y) at a 1-based index.
  TslPtr Element(int index, int line) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

  double Interpolate(double x);
  double Invert(double y);

 private:
  void Fit();

  std::vector<double> x_, y_, secondDerivatives_;
  bool fitted_ = false;
};

/// Enters the built-in that makes one.
void RegisterSplineInterpolator(TslInterp& interp);
