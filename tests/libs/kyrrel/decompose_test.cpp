// The decompositions on random, rank-deficient and badly scaled matrices, against a plain one-sided Jacobi
// reference computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "kyrrel/linalg/decompose.h"
#include "libs/kyrrel/trace_capture.h"
#include "support/core/sanitizers.h"

namespace {

// Singular values of the row-major m×n matrix by one-sided Jacobi rotations of its columns, sorted decreasing.
std::vector<double> ReferenceSingularValues(std::vector<double> a, int m, int n) {
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        double alpha = 0, beta = 0, gamma = 0;
        for (int i = 0; i < m; ++i) {
          alpha += a[i * n + p] * a[i * n + p];
          beta += a[i * n + q] * a[i * n + q];
          gamma += a[i * n + p] * a[i * n + q];
        }
        if (std::fabs(gamma) <= 1e-17 * std::sqrt(alpha * beta)) continue;
        rotated = true;
        double zeta = (beta - alpha) / (2 * gamma);
        double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        double c = 1 / std::sqrt(1 + t * t), s = c * t;
        for (int i = 0; i < m; ++i) {
          double x = a[i * n + p], y = a[i * n + q];
          a[i * n + p] = c * x - s * y;
          a[i * n + q] = s * x + c * y;
        }
      }
    if (!rotated) break;
  }
  std::vector<double> values(n);
  for (int j = 0; j < n; ++j) {
    double sum = 0;
    for (int i = 0; i < m; ++i) sum += a[i * n + j] * a[i * n + j];
    values[j] = std::sqrt(sum);
  }
  std::sort(values.rbegin(), values.rend());
  return values;
}

struct Case {
  const char* name;
  int rows, cols;
  std::function<double(std::mt19937&, int, int)> element;
};

std::vector<Case> Cases() {
  auto gaussian = [](std::mt19937& g, int, int) { return std::normal_distribution<double>()(g); };
  return {
      {"random 5x5", 5, 5, gaussian},
      {"random 7x3", 7, 3, gaussian},
      {"random 3x6", 3, 6, gaussian},
      // Rank 2: every row a combination of two fixed rows.
      {"rank-deficient 6x4", 6, 4,
       [](std::mt19937&, int i, int j) {
         static const double r1[4] = {1, -2, 0.5, 3}, r2[4] = {0.25, 1, -1, 2};
         return (i + 1) * r1[j] + (i % 3 - 1) * r2[j];
       }},
      {"zero column 4x4", 4, 4, [=](std::mt19937& g, int i, int j) { return j == 2 ? 0.0 : gaussian(g, i, j); }},
      // Columns over twelve orders of magnitude.
      {"badly scaled 5x5", 5, 5,
       [=](std::mt19937& g, int i, int j) { return gaussian(g, i, j) * std::pow(10.0, 3 * j - 6); }},
  };
}

std::vector<double> RowMajor(const Case& c, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<double> a(c.rows * c.cols);
  for (int i = 0; i < c.rows; ++i)
    for (int j = 0; j < c.cols; ++j) a[i * c.cols + j] = c.element(g, i, j);
  return a;
}

}  // namespace

TEST(KyrDecompose, SvdReproducesTheMatrixAndAgreesWithTheReference) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = RowMajor(c, 11);
    Kyr_Matrix* m = kyr_mat_form_gen(nullptr, c.rows, c.cols, nullptr, 0);
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j) kyr_mat_elem(m, i, j) = a[i * c.cols + j];
    Kyr_Matrix* u = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    Kyr_Matrix* vt = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    Kyr_SquMatrix* s = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    ASSERT_TRUE(kyr_mat_svd(m, u, s, vt, nullptr, 0));
    int k = std::min(c.rows, c.cols);
    ASSERT_EQ(u->rows, uint64_t(c.rows));
    ASSERT_EQ(u->cols, uint64_t(k));
    ASSERT_EQ(vt->rows, uint64_t(k));
    ASSERT_EQ(vt->cols, uint64_t(c.cols));
    double largest = s->data[0];
    for (int i = 1; i < k; ++i) EXPECT_GE(s->data[i - 1], s->data[i]);
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j) {
        double sum = 0;
        for (int l = 0; l < k; ++l) sum += kyr_mat_elem(u, i, l) * s->data[l] * kyr_mat_elem(vt, l, j);
        EXPECT_NEAR(sum, a[i * c.cols + j], 1e-13 * largest);
      }
    // Orthonormal columns of U and rows of VT.
    for (int p = 0; p < k; ++p)
      for (int q = 0; q < k; ++q) {
        double uu = 0, vv = 0;
        for (int i = 0; i < c.rows; ++i) uu += kyr_mat_elem(u, i, p) * kyr_mat_elem(u, i, q);
        for (int j = 0; j < c.cols; ++j) vv += kyr_mat_elem(vt, p, j) * kyr_mat_elem(vt, q, j);
        if (s->data[p] > 1e-12 * largest && s->data[q] > 1e-12 * largest) {
          EXPECT_NEAR(uu, p == q, 1e-12);
        }
        EXPECT_NEAR(vv, p == q, 1e-12);
      }
    // The reference wants at least as many rows as columns.
    std::vector<double> b(static_cast<size_t>(c.rows) * c.cols);
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j) (c.rows >= c.cols ? b[i * c.cols + j] : b[j * c.rows + i]) = a[i * c.cols + j];
    std::vector<double> w =
        c.rows >= c.cols ? ReferenceSingularValues(b, c.rows, c.cols) : ReferenceSingularValues(b, c.cols, c.rows);
    for (int i = 0; i < k; ++i) EXPECT_NEAR(s->data[i], w[i], 1e-13 * largest) << i;
    kyr_mat_free_va(m, u, vt, nullptr);
    kyr_squmat_free(s);
  }
}

TEST(KyrDecompose, SymmetricEigenGivesTheSquaredSingularValues) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // AᵀA is symmetric with the squared singular values of A; rank and scaling carry over.
    std::vector<double> a = RowMajor(c, 5);
    int n = c.cols;
    std::vector<double> full(n * n);
    Kyr_SquMatrix* sym = kyr_symmat_form_gen(nullptr, n, nullptr, 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int l = 0; l < c.rows; ++l) sum += a[l * n + i] * a[l * n + j];
        full[i * n + j] = sum;
        if (j <= i) sym->funcs->set(sym, i, j, sum);
      }
    Kyr_SquMatrix* w = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    Kyr_Matrix* z = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    ASSERT_TRUE(kyr_symmat_eigen(sym, w, z, 1, nullptr, 0));
    // The eigenvalues of AᵀA are the squared singular values of A (zero beyond the rank).
    std::vector<double> expected(n, 0.0);
    std::vector<double> singular = c.rows >= c.cols ? ReferenceSingularValues(a, c.rows, n) : std::vector<double>{};
    if (c.rows < c.cols) {
      std::vector<double> t(a.size());
      for (int i = 0; i < c.rows; ++i)
        for (int j = 0; j < n; ++j) t[j * c.rows + i] = a[i * n + j];
      singular = ReferenceSingularValues(t, n, c.rows);
    }
    for (size_t i = 0; i < singular.size(); ++i) expected[i] = singular[i] * singular[i];
    std::sort(expected.begin(), expected.end());
    double largest = std::fabs(expected.back());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(w->data[i], expected[i], 1e-12 * largest) << i;
      // A·z = λ·z for each column.
      for (int r = 0; r < n; ++r) {
        double az = 0;
        for (int l = 0; l < n; ++l) az += full[r * n + l] * kyr_mat_elem(z, l, i);
        EXPECT_NEAR(az, w->data[i] * kyr_mat_elem(z, r, i), 1e-12 * largest);
      }
    }
    kyr_squmat_free(sym);
    kyr_squmat_free(w);
    kyr_mat_free(z);
  }
}

// Hand-worked spectra: [[2,1],[1,2]] has 1 and 3 with (1,-1)/√2 and (1,1)/√2; a 2×2 block of 4s and 1s beside the
// tridiagonal 3×3 of 2s and 1s has 3, 5 and 2 - √2, 2, 2 + √2, also without vectors.
TEST(KyrDecompose, SymmetricEigenOfHandWorkedMatrices) {
  struct Case {
    int n;
    std::vector<double> lower;  // row by row, j <= i
    std::vector<double> values;
  } cases[] = {
      {2, {2, 1, 2}, {1, 3}},
      {5, {4, 1, 4, 0, 0, 2, 0, 0, 1, 2, 0, 0, 0, 1, 2}, {2 - std::sqrt(2.0), 2, 3, 2 + std::sqrt(2.0), 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Kyr_SquMatrix* sym = kyr_symmat_form_gen(nullptr, c.n, nullptr, 0);
    size_t k = 0;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j <= i; ++j) sym->funcs->set(sym, i, j, c.lower[k++]);
    Kyr_SquMatrix* w = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    Kyr_SquMatrix* values_only = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    Kyr_Matrix* z = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    ASSERT_TRUE(kyr_symmat_eigen(sym, w, z, 1, nullptr, 0));
    ASSERT_TRUE(kyr_symmat_eigen(sym, values_only, nullptr, 1, nullptr, 0));
    for (int i = 0; i < c.n; ++i) {
      EXPECT_NEAR(w->data[i], c.values[i], 1e-13) << i;
      EXPECT_NEAR(values_only->data[i], c.values[i], 1e-13) << i;
    }
    if (c.n == 2) {
      const double h = 1 / std::sqrt(2.0);
      EXPECT_NEAR(std::fabs(kyr_mat_elem(z, 0, 0)), h, 1e-13);
      EXPECT_NEAR(kyr_mat_elem(z, 0, 0), -kyr_mat_elem(z, 1, 0), 1e-13);
      EXPECT_NEAR(kyr_mat_elem(z, 0, 1), kyr_mat_elem(z, 1, 1), 1e-13);
      EXPECT_NEAR(std::fabs(kyr_mat_elem(z, 1, 1)), h, 1e-13);
    }
    kyr_squmat_free(sym);
    kyr_squmat_free(w);
    kyr_squmat_free(values_only);
    kyr_mat_free(z);
  }
}

TEST(KyrDecompose, AccumulatorGivesTheSmallestEigenvectorFirst) {
  Kyr_SymEigen* e = kyr_symeigen_form_data(nullptr, 3, nullptr, 0);
  kyr_symeigen_increment(e, 1.0, 1.0, 0.0, 0.0);
  kyr_symeigen_increment(e, 2.0, 0.0, 1.0, 0.0);
  ASSERT_TRUE(kyr_symeigen_solve(e));
  EXPECT_NEAR(e->eigenvalues.data[0], 0, 1e-15);
  EXPECT_NEAR(e->eigenvalues.data[1], 1, 1e-15);
  EXPECT_NEAR(e->eigenvalues.data[2], 2, 1e-15);
  EXPECT_NEAR(std::fabs(kyr_mat_elem(&e->eigenvectors, 2, 0)), 1, 1e-15);
  kyr_symeigen_free(e);
}

TEST(KyrDecompose, TheCoreRefusesFewerRowsThanColumns) {
  double b[6] = {1, 2, 3, 4, 5, 6}, d[3] = {}, r[9] = {};
  EXPECT_EQ(kyr_svd_core(2, 3, b, d, r), -1);
  EXPECT_EQ(kyr_svd_core(3, 2, b, d, r), 0);
  // [[1,2],[3,4],[5,6]]: singular values 9.5255 and 0.5143, the roots of (91 ± sqrt(8185)) / 2, the eigenvalues of
  // its Gram matrix; both non-negative.
  std::sort(d, d + 2);
  EXPECT_NEAR(d[1], std::sqrt((91 + std::sqrt(8185.0)) / 2), 1e-12);
  EXPECT_NEAR(d[0], std::sqrt((91 - std::sqrt(8185.0)) / 2), 1e-12);
}

// A work vector on a lent block too small for the order, whose replacement cannot be allocated, fails the
// increment instead of writing past the block.
TEST(KyrDecompose, AnIncrementWithoutRoomForItsValuesFails) {
  if (kUnderAsan) GTEST_SKIP() << "the address sanitizer aborts on a block too large to allocate";
  Kyr_SymEigen* e = kyr_symeigen_form_data(nullptr, 2, nullptr, 0);
  ASSERT_TRUE(e);
  double* own = e->work.data;
  const uint64_t own_size = e->work.data_size;
  const int own_allocated = e->work.data_allocated;
  double lent[1] = {0};
  e->work.data = lent;
  e->work.data_size = 1;
  e->work.data_allocated = 0;
  e->scatter.order = uint64_t{1} << 58;
  KyrTraceCapture trace;
  EXPECT_FALSE(kyr_symeigen_increment(e, 1.0, 1.0, 2.0));
  ASSERT_FALSE(trace.all().empty());
  EXPECT_EQ(trace.all().back().func, "kyr_symeigen_increment");
  EXPECT_EQ(trace.all().back().code, KYR_ERR_FAILED);
  e->scatter.order = 2;
  e->work.data = own;
  e->work.data_size = own_size;
  e->work.data_allocated = own_allocated;
  kyr_symeigen_free(e);
}

// Thousands of random shapes all converge: a shift that targets the wrong end of the bidiagonal left a few of them
// at the sweep limit with a wrong decomposition.
TEST(KyrDecompose, EveryRandomMatrixOfManyConverges) {
  std::mt19937 g(3);
  std::normal_distribution<double> normal(0, 1);
  int wrong = 0;
  for (int t = 0; t < 4000; ++t) {
    const int q = 1 + t % 9, p = q + (t / 9) % 4;
    std::vector<double> a(static_cast<size_t>(p) * q), b, d(q), r(static_cast<size_t>(q) * q);
    for (double& x : a) x = t % 7 == 0 ? std::round(normal(g)) : normal(g);
    b = a;
    ASSERT_EQ(kyr_svd_core(p, q, b.data(), d.data(), r.data()), 0);
    double largest = 1e-300, worst = 0;
    for (double x : d) largest = std::max(largest, x);
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < q; ++j) {
        double sum = 0;
        for (int l = 0; l < q; ++l) sum += b[i * q + l] * d[l] * r[j * q + l];
        worst = std::max(worst, std::fabs(sum - a[i * q + j]));
      }
    wrong += worst > 1e-12 * largest;
  }
  EXPECT_EQ(wrong, 0);
}

// A takes the full square factor: U's 3×3 of a tall A, VT's 3×3 of a wide one. The factor's columns (rows) beyond
// the thin ones span what A's range leaves: for [[1,2],[3,4],[5,6]] and its transpose, (1, −2, 1)/√6.
TEST(KyrDecompose, TheMatrixTakesTheFullSquareFactor) {
  const double tall[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  const double null[3] = {1 / std::sqrt(6.0), -2 / std::sqrt(6.0), 1 / std::sqrt(6.0)};
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "tall");
    const int rows = wide ? 2 : 3, cols = wide ? 3 : 2;
    Kyr_Matrix* m = kyr_mat_form_gen(nullptr, rows, cols, nullptr, 0);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) kyr_mat_elem(m, i, j) = wide ? tall[j][i] : tall[i][j];
    Kyr_Matrix* u = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    Kyr_Matrix* vt = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    Kyr_SquMatrix* s = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    ASSERT_TRUE(kyr_mat_svd(m, u, s, vt, nullptr, 0));
    ASSERT_EQ(m->rows, 3u);
    ASSERT_EQ(m->cols, 3u);
    // Entry k of the factor's vector j: a column of the tall one's U, a row of the wide one's VT.
    const auto factor = [&](int j, int k) { return wide ? kyr_mat_elem(m, j, k) : kyr_mat_elem(m, k, j); };
    const auto thin = [&](int j, int k) { return wide ? kyr_mat_elem(vt, j, k) : kyr_mat_elem(u, k, j); };
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += factor(j, k) * factor(l, k);
        EXPECT_NEAR(dot, j == l, 1e-14) << j << " " << l;
      }
    const double sign = factor(2, 0) < 0 ? -1 : 1;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sign * factor(2, k), null[k], 1e-14) << k;
    // The first two are the thin factor's, in the order before sorting.
    for (int j = 0; j < 2; ++j) {
      double apart[2] = {0, 0};
      for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) apart[f] += std::fabs(factor(f, k) - thin(j, k));
      EXPECT_LT(std::min(apart[0], apart[1]), 1e-13) << j;
    }
    kyr_mat_free_va(m, u, vt, nullptr);
    kyr_squmat_free(s);
  }
}

TEST(KyrDecompose, EmptyMatrixDecomposesWithNothingComputed) {
  Kyr_Matrix* m = kyr_mat_form_gen(nullptr, 0, 5, nullptr, 0);
  Kyr_Matrix* u = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
  Kyr_Matrix* vt = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
  Kyr_SquMatrix* s = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
  EXPECT_TRUE(kyr_mat_svd(m, u, s, vt, nullptr, 0));
  kyr_mat_free_va(m, u, vt, nullptr);
  kyr_squmat_free(s);
}
