#include <gtest/gtest.h>

#include <random>

#include "core/math/matrix.h"
#include "core/math/nonlin.h"
#include "core/math/varmet.h"

namespace {

Matrix RandomMatrix(int m, int n, unsigned seed = 1) {
  std::mt19937 random(seed);
  Matrix a(m, n);
  for (size_t i = 0; i < a.Count(); ++i) a[i] = random() / 2147483648.0 - 1;
  return a;
}

Matrix Times(const Matrix& a, const Matrix& b) {
  Matrix c(a.M(), b.N());
  for (int i = 0; i < a.M(); ++i) {
    for (int j = 0; j < b.N(); ++j) {
      for (int k = 0; k < a.N(); ++k) c(i, j) += a(i, k) * b(k, j);
    }
  }
  return c;
}

double Gap(const Matrix& a, const Matrix& b) {
  double gap = 0;
  for (size_t i = 0; i < a.Count(); ++i) gap += std::abs(a[i] - b[i]);
  return gap;
}

Matrix ScaledColumns(Matrix a, const Matrix& scale) {
  for (size_t i = 0; i < a.Count(); ++i) a[i] *= scale[i % a.N()];
  return a;
}

TEST(Kernels, AgreeWithPlainLoopsAtEveryEdge) {
  for (const int n : {1, 4, 7, 12, 21, 97}) {
    for (const int inner : {0, 6}) {
      const Matrix a = RandomMatrix(inner, n, 1), b = RandomMatrix(inner, n, 2), start = RandomMatrix(n, n, 3);
      const Matrix product = Times(a.Transposed(), b);
      Matrix full = start, lower = start, direct, column(n, 2);
      MatSubAtB(full.View(), a.View(), b.View());
      SymSubAtB(lower.View(), a.View(), b.View());
      VecSubAtx(column.View().Columns(1, 1), a.View(), b.View().Columns(0, 1));
      direct.Product(a.Transposed(), b);
      EXPECT_LT(Gap(direct, product), 1e-10);
      for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(column(i, 1), -product(i, 0), 1e-12);
        for (int j = 0; j < n; ++j) {
          ASSERT_NEAR(full(i, j), start(i, j) - product(i, j), 1e-12);
          ASSERT_NEAR(lower(i, j), j <= i ? full(i, j) : start(i, j), 1e-12);
        }
      }
    }
  }
  Matrix m(1, 2);
  MatMulUpperTri(m.View(), Matrix{{1, 2}}.View(), Matrix{{3, 4}, {99, 5}}.View());
  EXPECT_EQ(Gap(m, Matrix{{3, 14}}), 0);
}

TEST(Svd, ReconstructsRandomDeficientAndBadlyScaledMatrices) {
  const struct {
    Matrix a;
    int rank;
  } cases[] = {{RandomMatrix(30, 12), 12},
               {Times(RandomMatrix(15, 3), RandomMatrix(3, 9, 2)), 3},
               {ScaledColumns(RandomMatrix(8, 4), Matrix{{1e-12, 1, 1e-3, 0}}), 2},
               {Matrix(4, 3), 0}};
  for (const auto& [a, rank] : cases) {
    Matrix u, d, v, inverse;
    ASSERT_EQ(a.SvdFactor(u, d, v), kSvdSuccess);
    EXPECT_LT(Gap(Times(ScaledColumns(u, d), v.Transposed()), a), 1e-11);
    EXPECT_LT(Gap(Times(u.Transposed(), u), Matrix::Identity(a.N())), 1e-11);
    EXPECT_EQ(a.SvdRank(), rank);
    EXPECT_EQ(a.PseudoInverseInto(inverse), a.N() - rank);
    EXPECT_LT(Gap(Times(a, Times(inverse, a)), a), 1e-9);
  }
}

TEST(Svd, SolvesForTheShortestAnswerAndFindsNullVectors) {
  const Matrix a{{1, 1}, {2, 2}, {3, 3}};
  Matrix x;
  EXPECT_EQ(a.SvdSolve(x, Matrix{{2, 4, 6}}.Transposed()), 1);
  EXPECT_LT(Gap(x, Matrix{{1, 1}}), 1e-12);
  EXPECT_LT(a.SvdNullVector(x), 1e-12);
  EXPECT_NEAR(x[0] + x[1], 0, 1e-12);
  EXPECT_NEAR(a.SvdMaxVector(x), std::sqrt(28.0), 1e-12);
  EXPECT_EQ((Matrix{{NAN, 1}, {2, 3}}.SvdNullVector(x)), -1);
}

// A shaped output takes its rows of V from the chosen column on; the largest is looked for above 0, so a zero matrix
// answers 0 with the first column.
TEST(Matrix, ExtremeVectorsFillTheShapeTheyAreGiven) {
  const Matrix a{{4, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, 0, 0}};
  Matrix u, d, v;
  ASSERT_EQ(a.SvdFactor(u, d, v), kSvdSuccess);
  int smallest = 0;
  for (int k = 1; k < 3; ++k) {
    if (d[k] < d[smallest]) smallest = k;
  }
  ASSERT_LE(smallest, 1);  // room for two columns from it
  Matrix pair(3, 2), rows(2, 1);
  EXPECT_NEAR(a.SvdNullVector(pair), 1, 1e-12);
  EXPECT_NEAR(a.SvdNullVector(rows), 1, 1e-12);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) EXPECT_EQ(pair(i, j), v(i, smallest + j)) << i << "," << j;
  }
  EXPECT_EQ(rows.M(), 2);
  EXPECT_EQ(rows[1], v(1, smallest));
  Matrix x;
  EXPECT_EQ(Matrix(3, 3).SvdMaxVector(x), 0);
  EXPECT_EQ(x.M(), 3);
  EXPECT_NEAR(std::abs(x[0]) + std::abs(x[1]) + std::abs(x[2]), 1, 1e-12);
}

TEST(Matrix, ClosedFormInverseOfThreeByThree) {
  Matrix inverse;
  inverse.Invert3x3(Matrix{{2, 0, 0}, {0, 4, 0}, {1, 0, 1}});
  EXPECT_EQ(Gap(inverse, Matrix{{0.5, 0, 0}, {0, 0.25, 0}, {-0.5, 0, 1}}), 0);
  inverse.Invert3x3(Matrix{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}});
  EXPECT_EQ(Gap(inverse, Matrix(3, 3)), 0);
}

TEST(Svd, OnlyLargeSolvesCanBeStopped) {
  const std::atomic<int> stop = 1;
  const Matrix root = RandomMatrix(20, 20), a = Times(root.Transposed(), root), b = RandomMatrix(20, 1);
  Matrix x;
  EXPECT_EQ(a.SvdSolveSquare(x, b, nullptr, &stop, -1e-12), 0);
  EXPECT_LT(Gap(Times(a, x), b), 1e-8);
  EXPECT_EQ(Matrix::Identity(400).SvdSolveSquare(x, Matrix(400, 1), nullptr, &stop, -1e-12), -1);
}

TEST(Eigen, DiagonalisesFromTheUpperTriangle) {
  const Matrix root = RandomMatrix(6, 6), a = Times(root.Transposed(), root);
  Matrix upper = a, d, v;
  upper(4, 1) = 99;
  ASSERT_TRUE(JacobiEigen(upper, d, v));
  EXPECT_LT(Gap(Times(a, v), ScaledColumns(v, d)), 1e-12);
}

struct Valley : VarMet {
  double LowerLimit(int) override { return -2; }
  double UpperLimit(int) override { return 4; }
  int DifferenceKind(int i) override { return i == 2 ? kHeld : kCentral; }
  double MaxStep() override { return 0.1; }
  double Objective() override {
    return 100 * std::pow(params[1] - params[0] * params[0], 2) + std::pow(1 - params[0], 2) + params[2];
  }
};

TEST(VarMet, FollowsACurvedValleyAndHoldsAVariable) {
  Valley valley;
  valley.Init(3);
  valley.params = {-1.2, 1, 0.25};
  EXPECT_TRUE(valley.Minimize());
  EXPECT_NEAR(valley.params[0], 1, 1e-3);
  EXPECT_NEAR(valley.params[1], 1, 1e-3);
  EXPECT_DOUBLE_EQ(valley.params[2], 0.25);
}

struct Decay : NonLin {
  double top = 5;
  double LowerLimit(int) override { return 0; }
  double UpperLimit(int) override { return top; }
  int DiffMode(int i) override { return i == 0 ? kForward : kCentral; }
  void Residuals() override {
    for (int k = 0; k < nres; ++k) resid[k] = x[0] * std::exp(-x[1] * k * 0.2) - 3 * std::exp(-0.7 * k * 0.2);
  }
};

TEST(NonLin, FitsACurveWithinItsLimits) {
  for (const double top : {5.0, 2.0}) {
    Decay fit;
    fit.top = top;
    fit.Init(2, 10);
    fit.x[0] = fit.x[1] = 1;
    fit.Solve();
    EXPECT_NEAR(fit.x[0], std::min(top, 3.0), top > 3 ? 1e-6 : 0.1);
    EXPECT_EQ(fit.rms<1e-6, top> 3);
  }
}

}  // namespace
