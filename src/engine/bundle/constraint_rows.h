#pragma once

#include <vector>

#include "engine/bundle/bundle_system.h"

/// Where constraints put their equations. A constraint is written once and serves twice: to measure the error, and
/// to build a step.
///
/// A row holds some quantity at a target. Give the quantity's derivatives as terms, then end the row with the residual,
/// target - quantity. Derivatives by positions are per worldSize. Terms of unknowns that do not exist are dropped.
class ConstraintRows {
 public:
  /// Without a system it only adds up the error.
  explicit ConstraintRows(BundleSystem* system = nullptr) : system_(system) {}

  bool Building() const { return system_; }
  void Term(const BundleUnknown& unknown, double slope) {
    if (system_ && unknown.Exists()) terms_.push_back({unknown, slope});
  }
  /// Three columns in a row, such as a tracker's from pCol.
  void Columns(int first, const Vector& slopes);
  /// The rotation or position unknowns of a frame.
  void Turn(const CrankObject& object, int frame, const Vector& slopes);
  void Move(const CrankObject& object, int frame, const Vector& slopes);
  /// `weight` multiplies both the terms and the residual.
  void End(double residual, double weight = 1);

  double sumSquares = 0;  ///< of the weighted residuals
  double sumWeights = 0;  ///< of the squared weights

 private:
  BundleSystem* system_;
  std::vector<BundleTerm> terms_;
};

/// The rows of every lock, link, distance, geometric constraint and stereo pair; when building, of the gauges too.
void AddAllConstraints(CrankModel& model, ConstraintRows& rows);
