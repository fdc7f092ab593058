// The vision library's singular value and symmetric eigen decompositions agree with the program's own on random,
// rank-deficient and badly scaled matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/svd.h"
#include "kyrrel/linalg/decompose.h"

namespace {

// The columns follow from rank and decay: below rank they are independent draws, and decay 1
// leaves them unscaled.
struct Case {
  const char* name;
  int rows, cols;
  int rank;      // columns beyond it are combinations of the first ones
  double decay;  // factor between the scales of neighbouring columns
};

// Returns a row by row array. Columns are filled in order because a dependent column reads
// finished ones: with rank 3 and 5 columns, column 3 is column 0 minus half of column 1, and
// column 4 is column 1 minus half of column 2. With rank 1 both terms name column 0, which leaves
// half of it.
std::vector<double> Make(const Case& c, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<double> a(c.rows * c.cols);
  for (int j = 0; j < c.cols; ++j)
    for (int i = 0; i < c.rows; ++i) {
      double v = j < c.rank ? normal(random) : a[i * c.cols + j % c.rank] - 0.5 * a[i * c.cols + (j + 1) % c.rank];
      a[i * c.cols + j] = v;
    }
  // Scaling waits until every column exists, so the combinations are built from unscaled values. A
  // decay of 1e-2 multiplies column 5 by 1e-10.
  for (int j = 0; j < c.cols; ++j)
    for (int i = 0; i < c.rows; ++i) a[i * c.cols + j] *= std::pow(c.decay, j);
  return a;
}

const Case kCases[] = {
    {"random 6x6", 6, 6, 6, 1},    {"random 9x4", 9, 4, 4, 1},          {"rank 3 of 7x5", 7, 5, 3, 1},
    {"rank 1 of 4x4", 4, 4, 1, 1}, {"badly scaled 6x6", 6, 6, 6, 1e-2}, {"badly scaled 8x3", 8, 3, 3, 1e4},
};

}  // namespace

TEST(VisionDecompositions, SingularValuesMatchTheProgramsDecomposition) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = Make(c, 3);
    Kyr_Matrix* m = kyr_mat_form_gen(nullptr, c.rows, c.cols, nullptr, 0);
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j) kyr_mat_elem(m, i, j) = a[i * c.cols + j];
    Kyr_Matrix* u = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    Kyr_Matrix* vt = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    Kyr_SquMatrix* s = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    ASSERT_TRUE(kyr_mat_svd(m, u, s, vt, nullptr, 0));
    // The routine gets b, so the matrix in a stays as it was made.
    std::vector<double> b = a, v(c.cols * c.cols), w(c.cols);
    ASSERT_EQ(SvdDecompose(b.data(), v.data(), c.rows, c.cols, w.data()), kSvdSuccess);
    // The library's values are compared from the largest down, so w is put in that order first.
    // That also makes w[0] the largest, and the tolerance is relative to it: values that should be
    // zero have no size of their own to measure against.
    std::sort(w.rbegin(), w.rend());
    for (int k = 0; k < c.cols; ++k) EXPECT_NEAR(s->data[k], w[k], 1e-12 * w[0]) << k;
    kyr_mat_free_va(m, u, vt, nullptr);
    kyr_squmat_free(s);
  }
}

TEST(VisionDecompositions, EigenvaluesMatchTheProgramsJacobiSolver) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = Make(c, 4);
    int n = c.cols;
    Matrix full(n, n);
    Kyr_SquMatrix* sym = kyr_symmat_form_gen(nullptr, n, nullptr, 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int l = 0; l < c.rows; ++l) sum += a[l * n + i] * a[l * n + j];
        full(i, j) = sum;
        // Only the lower triangle with its diagonal goes in, 10 of 16 elements for n = 4, while
        // the program's solver gets the full matrix.
        if (j <= i) sym->funcs->set(sym, i, j, sum);
      }
    Kyr_SquMatrix* values = kyr_diagmat_form_gen(nullptr, 0, nullptr, 0);
    Kyr_Matrix* vectors = kyr_mat_form_gen(nullptr, 0, 0, nullptr, 0);
    ASSERT_TRUE(kyr_symmat_eigen(sym, values, vectors, 1, nullptr, 0));
    Matrix copy = full, d(n, 1), z(n, n);
    ASSERT_TRUE(JacobiEigen(copy, d, z));
    std::vector<double> expected(n);
    for (int i = 0; i < n; ++i) expected[i] = d(i, 0);
    // Here the order is ascending, so back() is the largest eigenvalue and sets the tolerance.
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(values->data[i], expected[i], 1e-12 * std::fabs(expected.back())) << i;
    kyr_squmat_free_va(sym, values, nullptr);
    kyr_mat_free(vectors);
  }
}
