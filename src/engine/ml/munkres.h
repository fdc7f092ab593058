// Minimum-cost one-to-one assignment of the rows and columns of a cost matrix (Munkres' Hungarian algorithm). The
// matrix is made square with filler rows or columns that take the largest real cost; fillers are never reported.
// One solver serves many solves: its arrays keep their capacity.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

namespace Munkres {

// Reduces the costs until n zeros, no two in one row or column, can be starred. It runs as a small
// state machine in which each step answers the number of the next. The steps share the square
// arrays below, so one solver must not run two solves at once.
template <class Cost>
class MunkresSolver {
 public:
  using CostFunction = std::function<Cost(uint32_t row, uint32_t column)>;
  using Pair = std::pair<uint32_t, uint32_t>;

  explicit MunkresSolver(CostFunction cost) : cost_(std::move(cost)) {}

  /// The (row, column) pairs of a cheapest assignment, in row order; min(rows, columns) pairs.
  const std::vector<Pair>& Solve(uint32_t rows, uint32_t columns);

 private:
  // A star marks a zero chosen for the assignment, at most one to a row and column; a prime marks
  // a candidate.
  enum Mark : uint8_t { kNone = 0, kStar = 1, kPrime = 2 };
  // The steps answer the number of the next step; 0 ends the run.
  int Done() { return 0; }
  int StarZeros();
  int CoverStarredColumns();
  int PrimeZeros();
  int AugmentPath();
  int AdjustCosts();
  int RunStep(int step);

  Cost& At(size_t i, size_t j) { return costs_[i * n_ + j]; }
  uint8_t& MarkAt(size_t i, size_t j) { return marks_[i * n_ + j]; }
  /// The column of row i's star, or n when it has none.
  size_t StarInRow(size_t i) {
    for (size_t j = 0; j < n_; ++j)
      if (MarkAt(i, j) == kStar) return j;
    return n_;
  }

  CostFunction cost_;
  Pair pathStart_{0, 0};
  size_t rows_ = 0, columns_ = 0, n_ = 0;
  std::vector<Cost> costs_;
  std::vector<uint8_t> marks_;
  std::vector<bool> coveredRows_, coveredColumns_;
  std::vector<Pair> assignment_;
};

// The returned reference is to a member that the next Solve clears, so copy the pairs to keep
// them.
template <class Cost>
const std::vector<typename MunkresSolver<Cost>::Pair>& MunkresSolver<Cost>::Solve(uint32_t rows, uint32_t columns) {
  rows_ = rows;
  columns_ = columns;
  n_ = std::max(rows_, columns_);
  costs_.assign(n_ * n_, Cost(0));
  marks_.assign(n_ * n_, kNone);
  coveredRows_.assign(n_, false);
  coveredColumns_.assign(n_, false);
  assignment_.clear();
  pathStart_ = {0, 0};
  if (n_ == 0) return assignment_;

  Cost largest = std::numeric_limits<Cost>::lowest();
  for (size_t i = 0; i < rows_; ++i)
    for (size_t j = 0; j < columns_; ++j) {
      At(i, j) = cost_(uint32_t(i), uint32_t(j));
      largest = std::max(largest, At(i, j));
    }
  for (size_t i = rows_; i < n_; ++i)
    for (size_t j = 0; j < n_; ++j) At(i, j) = largest;
  for (size_t i = 0; i < n_; ++i)
    for (size_t j = columns_; j < n_; ++j) At(i, j) = largest;

  if (n_ == 1) {
    Cost& c = At(0, 0);
    // Gives 0 for a finite cost but NaN for an infinite one, so the check below still sees it.
    c = (c - c) - (c - c);
  } else {
    // Taking the least cost off each row, then each column, lowers every complete assignment by
    // the same total, so the cheapest stays the cheapest. For finite costs the least cell becomes
    // exactly 0, which the steps' == 0 tests rely on.
    for (size_t i = 0; i < n_; ++i) {
      Cost least = At(i, 0);
      for (size_t j = 1; j < n_; ++j) least = std::min(least, At(i, j));
      for (size_t j = 0; j < n_; ++j) At(i, j) -= least;
    }
    for (size_t j = 0; j < n_; ++j) {
      Cost least = At(0, j);
      for (size_t i = 1; i < n_; ++i) least = std::min(least, At(i, j));
      for (size_t i = 0; i < n_; ++i) At(i, j) -= least;
    }
  }

  for (const Cost& c : costs_)
    if (!std::isfinite(c)) {
      std::cerr << "precondition failed: non-finite edge cost" << std::endl;
      break;
    }

  // A non-finite matrix may never reach a complete assignment; every real run ends well inside this bound.
  const size_t stepLimit = 64 * (n_ + 1) * (n_ + 1) * (n_ + 1) + 1024;
  int step = 1;
  // Pairs are stored only when step 2 ends the run, so a run stopped by the limit returns an empty
  // list.
  for (size_t taken = 0; step != 0 && taken < stepLimit; ++taken) step = RunStep(step);
  return assignment_;
}

template <class Cost>
int MunkresSolver<Cost>::RunStep(int step) {
  switch (step) {
    case 1: return StarZeros();
    case 2: return CoverStarredColumns();
    case 3: return PrimeZeros();
    case 4: return AugmentPath();
    case 5: return AdjustCosts();
    default: return Done();
  }
}

template <class Cost>
int MunkresSolver<Cost>::StarZeros() {
  std::vector<bool> starredRow(n_, false), starredColumn(n_, false);
  for (size_t i = 0; i < n_; ++i)
    for (size_t j = 0; j < n_; ++j)
      if (At(i, j) == 0 && !starredRow[i] && !starredColumn[j]) {
        MarkAt(i, j) = kStar;
        starredRow[i] = starredColumn[j] = true;
      }
  return 2;
}

// Counts each starred column once; n of them make the assignment complete. Only then are the stars
// copied out, without those in filler rows or columns.
template <class Cost>
int MunkresSolver<Cost>::CoverStarredColumns() {
  size_t covered = 0;
  for (size_t j = 0; j < n_; ++j)
    for (size_t i = 0; i < n_; ++i)
      if (MarkAt(i, j) == kStar) {
        if (!coveredColumns_[j]) coveredColumns_[j] = true;
        ++covered;
        break;
      }
  if (covered < n_) return 3;
  for (size_t r = 0; r < rows_; ++r)
    for (size_t c = 0; c < columns_; ++c)
      if (MarkAt(r, c) == kStar) assignment_.emplace_back(uint32_t(r), uint32_t(c));
  return 0;
}

// Handles one uncovered zero per call. If its row holds a star, covering the row and uncovering
// the star's column opens that column to the next pass; without a star, the zero starts a path for
// AugmentPath.
template <class Cost>
int MunkresSolver<Cost>::PrimeZeros() {
  for (size_t i = 0; i < n_; ++i) {
    if (coveredRows_[i]) continue;
    for (size_t j = 0; j < n_; ++j) {
      if (coveredColumns_[j] || At(i, j) != 0) continue;
      MarkAt(i, j) = kPrime;
      const size_t star = StarInRow(i);
      if (star == n_) {
        pathStart_ = {uint32_t(i), uint32_t(j)};
        return 4;
      }
      coveredRows_[i] = true;
      coveredColumns_[star] = false;
      return 3;
    }
  }
  return 5;
}

// Alternates primes and stars from pathStart_ and flips them, which gains one star. Costs {1, 2},
// {1, 3} reduce to {0, 0}, {0, 1} with a star at (0, 0); the path (1, 0), (0, 0), (0, 1) leaves
// stars at (1, 0) and (0, 1), a total of 3 instead of 4.
template <class Cost>
int MunkresSolver<Cost>::AugmentPath() {
  std::vector<Pair> path{pathStart_};
  for (;;) {
    const size_t column = path.back().second;
    size_t starRow = n_;
    for (size_t i = 0; i < n_; ++i)
      if (MarkAt(i, column) == kStar) {
        starRow = i;
        break;
      }
    if (starRow == n_) break;
    path.emplace_back(uint32_t(starRow), uint32_t(column));
    size_t primeColumn = 0;
    // The starred row has a prime, because PrimeZeros uncovers a star's column only after priming
    // a zero in that star's row.
    for (size_t j = 0; j < n_; ++j)
      if (MarkAt(starRow, j) == kPrime) {
        primeColumn = j;
        break;
      }
    path.emplace_back(uint32_t(starRow), uint32_t(primeColumn));
  }
  for (const Pair& p : path) {
    uint8_t& mark = MarkAt(p.first, p.second);
    mark = mark == kStar ? kNone : kStar;
  }
  for (uint8_t& mark : marks_)
    if (mark == kPrime) mark = kNone;
  coveredRows_.assign(n_, false);
  coveredColumns_.assign(n_, false);
  return 2;
}

// Makes a new uncovered zero: the least uncovered cost m comes off cells with no cover and is
// added where a covered row and column cross. Cells covered once keep their value, so starred and
// primed zeros stay zeros.
template <class Cost>
int MunkresSolver<Cost>::AdjustCosts() {
  Cost m = std::numeric_limits<Cost>::max();
  for (size_t i = 0; i < n_; ++i)
    if (!coveredRows_[i])
      for (size_t j = 0; j < n_; ++j)
        if (!coveredColumns_[j]) m = std::min(m, At(i, j));
  for (size_t i = 0; i < n_; ++i)
    for (size_t j = 0; j < n_; ++j) {
      if (coveredRows_[i]) {
        At(i, j) += m;
        if (!coveredColumns_[j]) At(i, j) -= m;
      } else if (!coveredColumns_[j]) {
        At(i, j) -= m;
      }
    }
  return 3;
}

}  // namespace Munkres
