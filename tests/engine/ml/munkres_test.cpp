/*
 * Checks the assignment solver against an exhaustive search on a thousand small random matrices,
 * then on fixed matrices and on a cost that is not a number. The solver reads costs through a
 * callback and answers (row, column) pairs. The random trials compare total costs, since ties
 * allow several best assignments, while the fixed cases pin the exact pairs and their order.
 */
#include "engine/ml/munkres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

using Matrix = std::vector<std::vector<float>>;

float AssignmentCost(const Matrix& m, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  double total = 0;
  for (const auto& [r, c] : pairs) total += m[r][c];
  return float(total);
}

/// Every injection of the smaller side into the larger.
float BruteForce(const Matrix& m, size_t rows, size_t columns) {
  // The matrix is padded to a square: with 2 rows and 3 columns, n is 3 and the third row adds no
  // cost, so a permutation of 3 stands for a choice of 2 columns.
  const size_t n = std::max(rows, columns);
  std::vector<size_t> order(n);
  // next_permutation stops when it wraps to sorted order, so a start anywhere else would skip
  // candidates.
  std::iota(order.begin(), order.end(), 0);
  double best = 1e300;
  do {
    double total = 0;
    for (size_t r = 0; r < n; ++r)
      if (r < rows && order[r] < columns) total += m[r][order[r]];
    best = std::min(best, total);
  } while (std::next_permutation(order.begin(), order.end()));
  return float(best);
}

std::vector<std::pair<uint32_t, uint32_t>> Solve(const Matrix& m, size_t rows, size_t columns) {
  Munkres::MunkresSolver<float> solver([&](uint32_t r, uint32_t c) { return m[r][c]; });
  return solver.Solve(uint32_t(rows), uint32_t(columns));
}

}  // namespace

TEST(MunkresTest, EqualsBruteForceOnRandomMatrices) {
  std::mt19937 random(20261229);
  std::uniform_int_distribution<int> size(1, 6);
  std::uniform_real_distribution<float> value(0.0f, 10.0f);
  // One solver for every matrix, as the head tracker uses it.
  Matrix m;
  // The callback holds m by reference, so the solver reads each trial's new costs.
  Munkres::MunkresSolver<float> solver([&](uint32_t r, uint32_t c) { return m[r][c]; });
  for (int trial = 0; trial < 1000; ++trial) {
    const size_t rows = size(random), columns = size(random);
    m.assign(rows, std::vector<float>(columns));
    // Some matrices of small integers, so that ties are common.
    const bool integers = trial % 3 == 0;
    for (auto& row : m)
      for (float& cell : row) cell = integers ? float(int(value(random)) % 4) : value(random);
    const auto& pairs = solver.Solve(uint32_t(rows), uint32_t(columns));
    ASSERT_EQ(pairs.size(), std::min(rows, columns)) << "trial " << trial;
    std::vector<bool> rowUsed(rows), columnUsed(columns);
    for (const auto& [r, c] : pairs) {
      ASSERT_LT(r, rows);
      ASSERT_LT(c, columns);
      ASSERT_FALSE(rowUsed[r] || columnUsed[c]) << "trial " << trial;
      rowUsed[r] = columnUsed[c] = true;
    }
    EXPECT_NEAR(AssignmentCost(m, pairs), BruteForce(m, rows, columns), 1e-3) << "trial " << trial;
  }
}

TEST(MunkresTest, SmallCases) {
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(Solve({{3.5f}}, 1, 1), (Pairs{{0, 0}}));
  // The crossed pairs cost 0.1 + 0.2 = 0.3, the diagonal 0.9 + 0.8 = 1.7.
  EXPECT_EQ(Solve({{0.9f, 0.1f}, {0.2f, 0.8f}}, 2, 2), (Pairs{{0, 1}, {1, 0}}));
  // Two detections, one track: the cheaper detection takes the track.
  EXPECT_EQ(Solve({{0.7f}, {0.3f}}, 2, 1), (Pairs{{1, 0}}));
  EXPECT_EQ(Solve({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, 3, 3), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_TRUE(Solve({}, 0, 0).empty());
}

TEST(MunkresTest, ANonFiniteCostIsReportedAndTheSolveEnds) {
  testing::internal::CaptureStderr();
  const auto pairs = Solve({{NAN, 1}, {1, 2}}, 2, 2);
  // Comparing the whole capture also pins that the message is printed just once.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "precondition failed: non-finite edge cost\n");
  EXPECT_LE(pairs.size(), 2u);
}
