#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/math/mat_view.h"
#include "core/math/matrix.h"
#include "core/math/nonlin.h"
#include "core/math/svd.h"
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

// Each element's products are summed by k ascending before they meet the element, so every form of every kernel
// gives exactly what the plain loops below give.
TEST(Kernels, SumEachElementBeforeUpdatingItInEveryForm) {
  for (const KernelForm form : {KernelForm::Widest, KernelForm::Wide, KernelForm::Plain}) {
    UseKernelForm(form);
    const int plain = static_cast<int>(form);
    for (const int n : {1, 4, 7, 12, 21, 40, 97, 130}) {
      for (const int inner : {0, 6}) {
        SCOPED_TRACE(testing::Message() << "form " << plain << ", n " << n << ", inner " << inner);
        const Matrix a = RandomMatrix(inner, n, 1), b = RandomMatrix(inner, n, 2), start = RandomMatrix(n, n, 3);
        const Matrix product = Times(a.Transposed(), b);
        Matrix full = start, lower = start, direct(n, n), column(n, 2);
        direct.View().Fill(7);
        MatSubAtB(full.View(), a.View(), b.View());
        SymSubAtB(lower.View(), a.View(), b.View());
        VecSubAtx(column.View().Columns(1, 1), a.View(), b.View().Columns(0, 1));
        MatMul(direct.View(), a.Transposed().View(), b.View());
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(column(i, 0), 0);
          ASSERT_EQ(column(i, 1), 0 - product(i, 0));
          for (int j = 0; j < n; ++j) {
            ASSERT_EQ(direct(i, j), product(i, j));
            ASSERT_EQ(full(i, j), start(i, j) - product(i, j));
            ASSERT_EQ(lower(i, j), j <= i ? full(i, j) : start(i, j));
          }
        }
      }
    }
    // Some rows alone, with runs of columns of b that hold only zeros left out: every other element keeps its value.
    // With a read in full or as the rows' columns alone.
    // The runs of zeros start and end on and off the registers' edges, and reach the last column or not.
    struct Zeros {
      int n, first, end, first2, end2;
    };
    for (const Zeros zeros : {Zeros{45, 8, 16, 26, 40}, Zeros{45, 0, 3, 5, 13}, Zeros{45, 1, 2, 9, 45},
                              Zeros{29, 4, 12, 20, 28}, Zeros{29, 0, 29, 0, 0}, Zeros{19, 0, 0, 0, 0}}) {
      for (const bool lower : {false, true}) {
        const int n = zeros.n;
        std::vector<int> rows = {0, 3, 4, 5, 17, 18, 30, 44};
        std::erase_if(rows, [n](int row) { return row >= n; });
        const Matrix a = RandomMatrix(7, int(rows.size()), 9), start = RandomMatrix(n, n, 10);
        Matrix b = RandomMatrix(7, n, 11);
        std::vector<int> liveBefore(n + 1);
        for (int j = 0, live = 0; j <= n; ++j) {
          liveBefore[j] = live;
          const bool zero = (j >= zeros.first && j < zeros.end) || (j >= zeros.first2 && j < zeros.end2);
          for (int k = 0; k < b.M() && j < n && zero; ++k) b(k, j) = 0;
          live += j < n && !zero;
        }
        Matrix m = start, onRows = start;
        MatSubAtBRows(m.View(), rows, a.View(), b.View(), liveBefore.data(), lower);
        // The same with a read in full, its columns where the rows land.
        Matrix whole(7, n);
        for (size_t i = 0; i < rows.size(); ++i)
          for (int k = 0; k < 7; ++k) whole(k, rows[i]) = a(k, int(i));
        MatSubAtBOnRows(onRows.View(), rows, whole.View(), b.View(), liveBefore.data(), lower);
        const Matrix product = Times(a.Transposed(), b);
        for (int i = 0; i < n; ++i) {
          const auto row = std::ranges::find(rows, i);
          for (int j = 0; j < n; ++j) {
            const bool touched = row != rows.end() && (!lower || j <= i);
            const double expected = touched ? start(i, j) - product(int(row - rows.begin()), j) : start(i, j);
            ASSERT_EQ(m(i, j), expected) << "form " << plain << ", n " << n << ", zeros from " << zeros.first
                                         << ", lower " << lower << ", " << i << ", " << j;
            ASSERT_EQ(onRows(i, j), expected) << "form " << plain << ", n " << n << ", lower " << lower << ", " << i;
          }
        }
      }
    }
    // Outputs of other shapes than square, and an odd count of inner rows.
    for (const auto& [rows, cols] : {std::pair{13, 21}, std::pair{5, 33}, std::pair{30, 3}}) {
      const Matrix a = RandomMatrix(5, rows, 12), b = RandomMatrix(5, cols, 13), start = RandomMatrix(rows, cols, 14);
      Matrix m = start;
      MatSubAtB(m.View(), a.View(), b.View());
      const Matrix product = Times(a.Transposed(), b);
      for (size_t i = 0; i < m.Count(); ++i)
        ASSERT_EQ(m[i], start[i] - product[i]) << "form " << plain << ", " << rows << " by " << cols << ", " << i;
    }
    const Matrix a = RandomMatrix(5, 9, 4), upper = RandomMatrix(9, 9, 5);
    Matrix triangle = upper, m(5, 9);
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < i; ++j) triangle(i, j) = 0;
    }
    MatMulUpperTri(m.View(), a.View(), upper.View());
    const Matrix expected = Times(a, triangle);
    for (size_t i = 0; i < m.Count(); ++i) ASSERT_EQ(m[i], expected[i]) << "form " << plain << ", element " << i;
  }
  UseKernelForm(KernelForm::Widest);
}

// The dot product rounds every product and sum on its own, in one order: eight running sums, then their pairs, then
// the tail, whichever form the processor takes.
// The sum goes by halves from the largest power of two below the count: 1 and 1 meet before 1e16 and -1e16 do,
// where a sum from left to right loses both.
TEST(Kernels, PairwiseSumAddsTheSecondPartIntoTheFirst) {
  const struct {
    std::vector<double> values;
    double sum;
  } cases[] = {{{}, 0}, {{5}, 5}, {{1, 1e16, 1, -1e16}, 2}, {{1, 2, 3, 4, 5}, 15}};
  for (const auto& c : cases) {
    std::vector<double> values = c.values;
    EXPECT_EQ(PairwiseSum(values.data(), int(values.size())), c.sum) << values.size();
  }
}

TEST(Kernels, DotProductGivesTheSameBitsInEveryForm) {
  for (const int n : {0, 3, 8, 13, 64, 101}) {
    const Matrix a = RandomMatrix(1, n, 7), b = RandomMatrix(1, n, 8);
    double lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      for (int l = 0; l < 8; ++l) lanes[l] += a[i + l] * b[i + l];
    }
    double expected = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    for (; i < n; ++i) expected += a[i] * b[i];
    for (const bool plain : {false, true}) {
      UsePlainKernels(plain);
      EXPECT_EQ(DotProduct(a.Data(), b.Data(), n), expected) << "plain " << plain << ", n " << n;
    }
  }
  UsePlainKernels(false);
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

// A tall fit held by one row, as a plane refit is: the rows of U that the QR steps keep are the whole
// decomposition's, bit for bit, with the matrix stored by rows or by columns (where its lines of one step are walked
// as arrays and its rows reflected four at a time), and the solve from them is the one from the whole of U.
TEST(Svd, RowsKeptAloneAndShortRightHandSidesGiveTheWholeDecompositionsBits) {
  for (const int m : {5, 40, 301}) {
    Matrix a = RandomMatrix(m, 4, m);
    a(m - 1, 0) = 1, a(m - 1, 1) = a(m - 1, 2) = a(m - 1, 3) = 0;
    Matrix u, d, v;
    ASSERT_EQ(a.SvdFactor(u, d, v), kSvdSuccess);
    for (const auto& [first, end] : {std::pair{m - 1, m}, std::pair{1, 3}, std::pair{0, 0}}) {
      Matrix rows = a, w(4, 1), rowsV(4, 4);
      ASSERT_EQ(SvdDecomposeRows(rows.Data(), rowsV.Data(), m, 4, w.Data(), first, end), kSvdSuccess);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], d[k]) << m << " " << k;
      for (int e = 0; e < 16; ++e) EXPECT_EQ(rowsV[e], v[e]) << m << " " << e;
      for (int r = first; r < end; ++r) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rows(r, k), u(r, k)) << m << " row " << r;
      }
      // The same matrix stored by columns.
      std::vector<double> columns(size_t(m) * 4);
      for (int r = 0; r < m; ++r) {
        for (int k = 0; k < 4; ++k) columns[size_t(k) * m + r] = a(r, k);
      }
      Matrix columnsW(4, 1), columnsV(4, 4);
      ASSERT_EQ(SvdDecomposeRowsByColumns(columns.data(), columnsV.Data(), m, 4, columnsW.Data(), first, end),
                kSvdSuccess);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(columnsW[k], d[k]) << m << " " << k;
      for (int e = 0; e < 16; ++e) EXPECT_EQ(columnsV[e], v[e]) << m << " " << e;
      for (int r = first; r < end; ++r) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(columns[size_t(k) * m + r], u(r, k)) << m << " row " << r;
      }
    }
    // What the solve gave when it rotated every row: y = U'b row by row, scaled, then V y.
    for (const bool oneRow : {true, false}) {
      Matrix b = oneRow ? Matrix(m, 1) : RandomMatrix(m, 1, 7);
      b[m - 1] = 1;
      Matrix y(4, 1), expected, x;
      for (int r = 0; r < m; ++r) AddScaled(y.Data(), u.Row(r), b[r], 4);
      for (int k = 0; k < 4; ++k) y[k] *= d[k] > 1e-10 ? 1 / d[k] : 0;
      expected.Product(v, y);
      ASSERT_EQ(a.SvdSolve(x, b, nullptr, 1e-10), 0);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(x[k], expected[k]) << m << " " << oneRow << " " << k;
    }
  }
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

// The cancellable routine keeps its matrices by columns, V at the leading dimension of A.
struct ColumnMajorSvd {
  int m, n;
  std::vector<double> a, v, w;
  int result;

  ColumnMajorSvd(const Matrix& input, const std::atomic<int>* cancel = nullptr)
      : m(input.M()), n(input.N()), a(size_t(m) * n), v(size_t(m) * n, -5), w(n, -5) {
    for (int r = 0; r < m; ++r) {
      for (int c = 0; c < n; ++c) a[r + size_t(m) * c] = input(r, c);
    }
    result = SvdDecomposeCancellable(a.data(), v.data(), m, n, w.data(), cancel);
  }
  double U(int r, int c) const { return a[r + size_t(m) * c]; }
  double V(int r, int c) const { return v[r + size_t(m) * c]; }
};

TEST(SvdCancellable, SmallMatricesComeOutAsTheirFactors) {
  const ColumnMajorSvd single(Matrix{{-3}});
  EXPECT_EQ(single.result, kSvdSuccess);
  EXPECT_EQ(single.w, std::vector<double>{3});
  EXPECT_EQ(single.U(0, 0), -1);
  EXPECT_EQ(single.V(0, 0), 1);

  const ColumnMajorSvd diagonal(Matrix{{2, 0, 0}, {0, 5, 0}, {0, 0, 3}});
  EXPECT_EQ(diagonal.result, kSvdSuccess);
  EXPECT_EQ(diagonal.w, (std::vector<double>{2, 5, 3}));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(diagonal.U(r, c), r == c ? -1 : 0) << r << "," << c;
      EXPECT_EQ(diagonal.V(r, c), r == c ? -1 : 0) << r << "," << c;
    }
  }

  const ColumnMajorSvd zeroColumn(Matrix{{1, 0, 2}, {3, 0, 4}, {5, 0, 7}});
  EXPECT_EQ(zeroColumn.result, kSvdSuccess);
  EXPECT_EQ(std::count(zeroColumn.w.begin(), zeroColumn.w.end(), 0.0), 1);

  std::vector<double> a(3, 8), v(3, 8), w(1, 8);
  EXPECT_EQ(SvdDecomposeCancellable(a.data(), v.data(), 3, 0, w.data(), nullptr), kSvdSuccess);
  EXPECT_EQ(a, std::vector<double>(3, 8));
  EXPECT_EQ(v, std::vector<double>(3, 8));
  EXPECT_EQ(w, std::vector<double>(1, 8));
}

TEST(SvdCancellable, TheFlagStopsOnlyLargeProblemsAndBeforeAnythingChanges) {
  const std::atomic<int> stop = 1;
  const ColumnMajorSvd small(RandomMatrix(53333, 3), &stop);
  EXPECT_EQ(small.result, kSvdSuccess);
  for (const double value : small.w) EXPECT_GT(value, 0);

  const Matrix large = RandomMatrix(400, 400);
  const ColumnMajorSvd stopped(large, &stop);
  EXPECT_EQ(stopped.result, kSvdCancelled);
  EXPECT_EQ(stopped.U(399, 0), large(399, 0));
  EXPECT_EQ(stopped.U(0, 399), large(0, 399));
  EXPECT_EQ(stopped.w, std::vector<double>(400, -5));
}

// Both routines reconstruct their input, and neither depends on the processor's wider instructions.
TEST(Svd, FactorsHaveTheSameBitsWithEitherFormOfTheKernels) {
  const Matrix input = RandomMatrix(30, 20, 7);
  UsePlainKernels(true);
  const ColumnMajorSvd plainColumns(input);
  Matrix plainU, plainD, plainV;
  ASSERT_EQ(input.SvdFactor(plainU, plainD, plainV), kSvdSuccess);
  UsePlainKernels(false);
  const ColumnMajorSvd columns(input);
  Matrix u, d, v;
  ASSERT_EQ(input.SvdFactor(u, d, v), kSvdSuccess);

  ASSERT_EQ(columns.result, kSvdSuccess);
  EXPECT_EQ(columns.a, plainColumns.a);
  EXPECT_EQ(columns.v, plainColumns.v);
  EXPECT_EQ(columns.w, plainColumns.w);
  EXPECT_EQ(Gap(u, plainU) + Gap(d, plainD) + Gap(v, plainV), 0);

  Matrix product(30, 20);
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c < 20; ++c) {
      for (int k = 0; k < 20; ++k) product(r, c) += columns.U(r, k) * columns.w[k] * columns.V(c, k);
    }
  }
  EXPECT_LT(Gap(product, input), 1e-11);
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

// Cut short, a call leaves the counts at the last iteration and the last cycle it began.
TEST(VarMet, RunningOutLeavesTheCountsAtTheirLimits) {
  struct Short : Valley {
    int MaxIterations() override { return 2; }
    int MaxRestarts() override { return 1; }
  } valley;
  valley.Init(3);
  valley.params = {-1.2, 1, 0.25};
  EXPECT_FALSE(valley.Minimize());
  EXPECT_EQ(valley.iteration, 2);
  EXPECT_EQ(valley.restarts, 1);
}

// A negative restart limit refuses the run untouched; an iteration limit below one only takes the gradient, once
// per cycle allowed, and never steps.
TEST(VarMet, LimitsBelowTheirRangeTakeNoStep) {
  struct Counted : Valley {
    int iterations = 60, restartLimit = 3, calls = 0;
    int MaxIterations() override { return iterations; }
    int MaxRestarts() override { return restartLimit; }
    double Objective() override {
      ++calls;
      return Valley::Objective();
    }
  };
  // Each gradient: the base value and two calls for each of the two central differences.
  const struct {
    int iterations, restartLimit, calls;
  } cases[] = {{60, -1, 0}, {0, -3, 0}, {0, 0, 5}, {0, 2, 15}, {-4, 3, 20}};
  for (const auto& c : cases) {
    Counted valley;
    valley.iterations = c.iterations;
    valley.restartLimit = c.restartLimit;
    valley.Init(3);
    std::vector<double> x = {0.2, -0.1, 0.3};
    EXPECT_FALSE(valley.Minimize(x)) << c.iterations << " " << c.restartLimit;
    EXPECT_EQ(valley.calls, c.calls) << c.iterations << " " << c.restartLimit;
    EXPECT_EQ(x, (std::vector<double>{0.2, -0.1, 0.3})) << c.iterations << " " << c.restartLimit;
  }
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
