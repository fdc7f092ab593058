#pragma once

#include <span>

class ConstraintRows;
struct Transform;

/// What the adjuster asks of a geometric constraint.
class BundleConstraint {
 public:
  virtual ~BundleConstraint() = default;

  /// Decides anew whether it is in force; true when that changed. With `refine` it may start from its stored result.
  virtual bool UpdateActive(bool refine) = 0;
  virtual bool IsActive() const = 0;
  /// Takes the columns from `firstColumn` for its own unknowns, and returns how many: 0 when inactive or frozen.
  virtual int AssignUnknowns(int firstColumn) = 0;
  /// Called only while active, both to build a step and to measure the error.
  virtual void AddEquations(ConstraintRows& rows) = 0;
  /// Called only while active. `step` is indexed by column.
  virtual void ApplyUpdate(std::span<const double> step) = 0;
  virtual void SaveGeometry() = 0;
  virtual void RestoreGeometry() = 0;
  /// The solution it belongs to was moved: each point p went to (scale p) change. A constraint with a solved shape of
  /// its own takes the shape along, so that it still fits the moved trackers.
  virtual void MoveWithSolution(const Transform& /*change*/, double /*scale*/) {}
};
