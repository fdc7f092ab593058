// The rows of a solver model's constraints (AddAllConstraints: locks, links, distances, the gauge, stereo pairs and
// every geometric constraint) as one residual kind for the derivative checker, over the unknowns of a built layout.
//
//   BundleSystem system(model);  system.BuildBundleLayout();  SaveSolution(model);
//   EXPECT_TRUE(DerivativesAgree(ConstraintRowsResidual(model, system, FreeUnknowns(system, blocks))));
//
// The unknowns are moved by the adjuster's own update (ApplyBundleStep), so that a row's terms are checked in the units
// that the adjuster gives its columns; the model is restored from its saved solution after each evaluation.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "support/numeric/derivative_checker.h"

// The unknowns of a built layout: the reduced system's columns, then each block's, skipping those held by a lock.
inline std::vector<BundleUnknown> FreeUnknowns(const BundleSystem& system, std::span<const int> blocks) {
  std::vector<BundleUnknown> unknowns;
  for (int c = 0; c < system.tBcol; ++c) unknowns.push_back({-1, c});
  for (const int b : blocks) {
    const FrameBlock& block = system.blocks[b];
    for (int k = 0; k < block.blkBnvar; ++k) {
      if (block.blkA[k][k] != 0) unknowns.push_back({b, k});
    }
  }
  return unknowns;
}

inline std::string UnknownLabel(const BundleSystem& system, const BundleUnknown& u) {
  if (u.block >= 0) return "block " + std::to_string(u.block) + " unknown " + std::to_string(u.column);
  return (u.column < system.colL ? "tracker column " : "shared column ") + std::to_string(u.column);
}

// Moves the model by `values` along `unknowns` with the adjuster's own update, calls `measure`, and restores it.
template <typename Measure>
void AtStep(CrankModel& model, BundleSystem& system, std::span<const BundleUnknown> unknowns,
            std::span<const double> values, Measure measure) {
  std::ranges::fill(system.matY, 0.0);
  for (const FrameBlock& block : system.blocks) block.blkX.Fill(0);
  for (size_t k = 0; k < unknowns.size(); ++k) system.StepOf(unknowns[k]) = values[k];
  system.ApplyBundleStep(1);
  measure();
  RestoreSolution(model);
}

// Every row of AddAllConstraints, weighted, against every free unknown of the layout. Rows that only hold the step
// (EndHold) have no residual to differentiate.
class ConstraintRowsResidual : public ResidualFunction {
 public:
  ConstraintRowsResidual(CrankModel& model, BundleSystem& system, std::vector<BundleUnknown> unknowns)
      : model_(model), system_(system), unknowns_(std::move(unknowns)) {
    rows_ = static_cast<int>(Record().size());
  }

  std::string Name() const override { return "constraint rows"; }
  int ResidualCount() const override { return rows_; }
  int UnknownCount() const override { return static_cast<int>(unknowns_.size()); }
  std::string UnknownName(int unknown) const override { return UnknownLabel(system_, unknowns_[unknown]); }

  bool Evaluate(std::span<const double> values, std::span<double> residuals, double* jacobian) const override {
    std::vector<Row> rows;
    AtStep(model_, system_, unknowns_, values, [&] { rows = Record(); });
    if (std::ssize(rows) != rows_) return false;  // a row came or went with the nudge
    for (int r = 0; r < rows_; ++r) {
      residuals[r] = rows[r].weight * rows[r].residual;
      if (!jacobian) continue;
      double* out = jacobian + static_cast<size_t>(r) * UnknownCount();
      std::fill_n(out, UnknownCount(), 0.0);
      for (const BundleTerm& term : rows[r].terms) {
        for (int k = 0; k < UnknownCount(); ++k) {
          if (unknowns_[k].block == term.unknown.block && unknowns_[k].column == term.unknown.column)
            out[k] -= rows[r].weight * term.slope;  // a term is the derivative of the quantity, target - quantity
        }
      }
    }
    return true;
  }

 private:
  struct Row {
    std::vector<BundleTerm> terms;
    double residual, weight;
  };

  std::vector<Row> Record() const {
    std::vector<Row> rows;
    ConstraintRows recorder([&](const ConstraintRows::Row& row) {
      if (!row.hold && !row.steering) rows.push_back({{row.terms.begin(), row.terms.end()}, row.residual, row.weight});
    });
    AddAllConstraints(model_, recorder);
    return rows;
  }

  CrankModel& model_;
  BundleSystem& system_;
  std::vector<BundleUnknown> unknowns_;
  int rows_ = 0;
};
