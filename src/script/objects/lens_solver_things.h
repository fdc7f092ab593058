// Script objects of the lens solvers: `cam.Strait()` and the like make a solver for the camera, which every copy of
// the value shares. The solver's attributes and member calls are those of MvLensSolver, and each kind adds its own.
#pragma once

#include <memory>

#include "script/lang/value.h"

class MvLensSolver;
class Strait;

/// What every lens solver's script object answers: its attributes and members.
class MrvLensSolverThing : public TslRef {
 public:
  MrvLensSolverThing(TslInterp& interp, std::shared_ptr<MvLensSolver> solver, int line)
      : TslRef(interp, line), solver_(std::move(solver)) {}
  double Compare(TslRef& other) override;
  /// The type and the solver's address, as a stream prints a pointer.
  std::string Description() override;
  MV_TSL_OWN_MEMBERS;
  MvLensSolver& Solver() const { return *solver_; }

 protected:
  std::shared_ptr<MvLensSolver> solver_;
};

class MrvStraitThing final : public MrvLensSolverThing {
 public:
  using MrvLensSolverThing::MrvLensSolverThing;
  const char* TypeName() const override { return "MrvStrait"; }
  TslPtr Clone() override { return new MrvStraitThing(interp, solver_, line); }
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

class MrvStellarThing final : public MrvLensSolverThing {
 public:
  using MrvLensSolverThing::MrvLensSolverThing;
  const char* TypeName() const override { return "MrvStellar"; }
  TslPtr Clone() override { return new MrvStellarThing(interp, solver_, line); }
  MV_TSL_OWN_MEMBERS;
};

class MrvGroovyThing final : public MrvLensSolverThing {
 public:
  using MrvLensSolverThing::MrvLensSolverThing;
  const char* TypeName() const override { return "MrvGroovy"; }
  TslPtr Clone() override { return new MrvGroovyThing(interp, solver_, line); }
  MV_TSL_OWN_MEMBERS;
};

/// A new Strait solver for the object.
TslPtr NewStraitThing(TslInterp& interp, int object, int line);
TslPtr NewStellarThing(TslInterp& interp, int object, int line);
TslPtr NewGroovyThing(TslInterp& interp, int object, int line);
