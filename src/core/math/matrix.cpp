#include "core/math/matrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math/matrix3.h"
#include "core/os/assertion.h"

namespace {

// Fills `inverse` with the reciprocals of the values that are kept and zeros; returns how many were discarded.
int InvertSingularValues(const Matrix& values, double threshold, Matrix& inverse) {
  if (threshold < 0) {
    double largest = 0;
    for (int i = 0; i < values.M(); ++i) largest = std::max(largest, values[i]);
    threshold *= -largest;
  }
  inverse.Resize(values.M(), 1);
  int discarded = 0;
  for (int i = 0; i < values.M(); ++i) {
    if (values[i] > threshold) {
      inverse[i] = 1 / values[i];
    } else {
      ++discarded;
    }
  }
  return discarded;
}

// Leaves `result` alone on failure.
int PseudoInverse(const Matrix& source, Matrix& result, Matrix& u, Matrix& v, Matrix& d, Matrix& dInverse,
                  double threshold) {
  u = source;
  v.Resize(u.N(), u.N());
  d.Resize(u.N(), 1);
  if (SvdDecompose(u.Data(), v.Data(), u.M(), u.N(), d.Data()) != kSvdSuccess) return -1;
  const int discarded = InvertSingularValues(d, threshold, dInverse);
  result.Resize(u.N(), u.M());
  for (int i = 0; i < u.N(); ++i) {
    for (int k = 0; k < u.N(); ++k) v(i, k) *= dInverse[k];
    for (int j = 0; j < u.M(); ++j) result(i, j) = DotProduct(v.Row(i), u.Row(j), u.N());
  }
  return discarded;
}

// The smallest singular value is looked for below 1e30 and the largest above 0, the first of equal values winning.
// An empty x becomes one column of V; an x with a shape takes its rows of V from column k on, as many entries a row as
// it has columns.
double ExtremeVector(const Matrix& a, Matrix& x, double sign) {
  Matrix u, d, v;
  if (a.N() == 0 || a.SvdFactor(u, d, v) != kSvdSuccess) return -1;
  int best = 0;
  double chosen = sign > 0 ? 0 : 1e30;
  for (int k = 0; k < a.N(); ++k) {
    if (sign * d[k] > sign * chosen) best = k, chosen = d[k];
  }
  if (!std::isfinite(d[best])) return -1;
  if (x.Count() == 0) x.Resize(a.N(), 1);
  MV_ASSERT(x.M() <= a.N() && best + x.N() <= a.N());
  for (int i = 0; i < x.M(); ++i) {
    for (int j = 0; j < x.N(); ++j) x(i, j) = v(i, best + j);
  }
  return chosen;
}

// Zeroes matA(p, q), adding the change of the diagonal to `d` and `change`.
void JacobiRotate(Matrix& matA, int p, int q, Matrix& d, Matrix& change, Matrix& v) {
  const double a = matA(p, q), h = d[q] - d[p];
  double t = a / h;
  if (std::abs(h) + 100 * std::abs(a) != std::abs(h)) {
    const double theta = 0.5 * h / a;
    t = (theta < 0 ? -1 : 1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
  }
  const double c = 1 / std::sqrt(t * t + 1), sine = t * c, rho = sine / (1 + c), delta = t * a;
  change[p] -= delta;
  change[q] += delta;
  d[p] -= delta;
  d[q] += delta;
  matA(p, q) = 0;
  const auto rotate = [&](double& x, double& y) {
    const double x0 = x;
    x -= sine * (y + x0 * rho);
    y += sine * (x0 - y * rho);
  };
  const auto upper = [&](int i, int j) -> double& { return matA(std::min(i, j), std::max(i, j)); };
  for (int r = 0; r < matA.M(); ++r) {
    if (r != p && r != q) rotate(upper(r, p), upper(r, q));
    rotate(v(r, p), v(r, q));
  }
}

}  // namespace

Matrix::Matrix(std::initializer_list<std::initializer_list<double>> rows)
    : m_(static_cast<int>(rows.size())), n_(m_ ? static_cast<int>(rows.begin()->size()) : 0) {
  for (const auto& row : rows) {
    MV_ASSERT(static_cast<int>(row.size()) == n_);
    data_.insert(data_.end(), row.begin(), row.end());
  }
}

Matrix Matrix::Identity(int size) {
  Matrix identity(size, size);
  for (int i = 0; i < size; ++i) identity(i, i) = 1;
  return identity;
}

void Matrix::Resize(int rows, int cols) {
  MV_ASSERT(rows >= 0 && cols >= 0);
  m_ = rows;
  n_ = cols;
  data_.assign(static_cast<std::size_t>(rows) * cols, 0.0);
}

Matrix Matrix::Transposed() const {
  Matrix result(n_, m_);
  for (int i = 0; i < m_; ++i) {
    for (int j = 0; j < n_; ++j) result(j, i) = (*this)(i, j);
  }
  return result;
}

void Matrix::Product(const Matrix& a, const Matrix& b) {
  MV_ASSERT(a.N() == b.M());
  Matrix result(a.M(), b.N());
  MatMul(result.View(), a.View(), b.View());
  *this = std::move(result);
}

int Matrix::SvdFactor(Matrix& u, Matrix& d, Matrix& v) const {
  MV_ASSERT(m_ >= n_);
  u = *this;
  d.Resize(n_, 1);
  v.Resize(n_, n_);
  return SvdDecompose(u.Data(), v.Data(), m_, n_, d.Data());
}

int Matrix::SvdRank(Matrix* singular, double threshold) const {
  Matrix u, d, v, inverse;
  if (SvdFactor(u, d, v) != kSvdSuccess) return 0;
  if (singular) *singular = d;
  return n_ - InvertSingularValues(d, threshold, inverse);
}

int Matrix::SvdSolve(Matrix& x, const Matrix& b, Matrix* singular, double threshold) const {
  MV_ASSERT(b.M() == m_ && b.N() == 1);
  MV_ASSERT(m_ >= n_);
  // Only the rows of U that meet a non-zero entry of b reach y = U'b. The rest add signed zeros to sums that start at
  // +0, which leave every sum as it is while U is finite, as it is for a finite matrix; so a tall system with a short
  // right-hand side, as a least-squares fit held by one row, rotates only those rows of U.
  int first = m_, end = 0;
  for (int r = 0; r < m_; ++r) {
    if (b[r] != 0) first = std::min(first, r), end = r + 1;
  }
  if (first >= end) first = end = 0;
  if (first > 0 || end < m_) {
    for (int e = 0; e < m_ * n_ && (first > 0 || end < m_); ++e) {
      if (!std::isfinite(data_[e])) first = 0, end = m_;
    }
  }
  // U by columns, whose long lines the decomposition walks.
  std::vector<double> u(static_cast<size_t>(m_) * n_);
  for (int r = 0; r < m_; ++r) {
    for (int c = 0; c < n_; ++c) u[static_cast<size_t>(c) * m_ + r] = data_[static_cast<size_t>(r) * n_ + c];
  }
  Matrix d(n_, 1), v(n_, n_), inverse, y(n_, 1);
  if (SvdDecomposeRowsByColumns(u.data(), v.Data(), m_, n_, d.Data(), first, end) != kSvdSuccess) {
    x = y;
    return -1;
  }
  const int discarded = InvertSingularValues(d, threshold, inverse);
  if (singular) *singular = d;
  std::vector<double> row(n_);
  for (int r = first; r < end; ++r) {
    for (int c = 0; c < n_; ++c) row[c] = u[static_cast<size_t>(c) * m_ + r];
    AddScaled(y.Data(), row.data(), b[r], n_);
  }
  for (int j = 0; j < n_; ++j) y[j] *= inverse[j];
  x.Product(v, y);
  return discarded;
}

int Matrix::SvdSolveSquare(Matrix& x, const Matrix& b, Matrix* singular, const std::atomic<int>* stop,
                           double threshold) const {
  MV_ASSERT(m_ == n_ && b.M() == m_ && b.N() == 1);
  // The factors come back by columns, so each stored row is one singular vector.
  Matrix u = *this, d(n_, 1), v(n_, n_), inverse;
  x.Resize(n_, 1);
  if (SvdDecomposeCancellable(u.Data(), v.Data(), n_, n_, d.Data(), stop) != kSvdSuccess) return -1;
  const int discarded = InvertSingularValues(d, threshold, inverse);
  if (singular) *singular = d;
  for (int j = 0; j < n_; ++j) AddScaled(x.Data(), v.Row(j), inverse[j] * DotProduct(u.Row(j), b.Data(), n_), n_);
  return discarded;
}

double Matrix::SvdNullVector(Matrix& x) const { return ExtremeVector(*this, x, -1); }

double Matrix::SvdMaxVector(Matrix& x) const { return ExtremeVector(*this, x, 1); }

int Matrix::PseudoInverseOf(const Matrix& source, double threshold) {
  MV_ASSERT(source.M() == source.N());
  return source.PseudoInverseInto(*this, threshold);
}

int Matrix::PseudoInverseInto(Matrix& result, double threshold) const {
  Matrix u, v, d, dInverse;
  return PseudoInverse(*this, result, u, v, d, dInverse, threshold);
}

int Matrix::PseudoInverseFactored(const Matrix& source, Matrix& u, Matrix& v, Matrix& d, Matrix& dInverse,
                                  double threshold) {
  MV_ASSERT(source.M() == source.N());
  const int discarded = PseudoInverse(source, *this, u, v, d, dInverse, threshold);
  if (discarded < 0) *this = Identity(source.M());
  return discarded;
}

// By the adjugate, with the determinant grouped as the cofactors of the last column; a singular source gives zeros.
void Matrix::Invert3x3(const Matrix& source) {
  const auto a = [&](int row, int column) { return source(row, column); };
  const double det = (a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1)) * a(2, 2) +
                     (a(0, 2) * a(1, 0) - a(1, 2) * a(0, 0)) * a(2, 1) +
                     (a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2)) * a(2, 0);
  const double s = det != 0 ? 1 / det : 0;
  const double r[9] = {a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2), a(0, 2) * a(2, 1) - a(2, 2) * a(0, 1),
                       a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2), a(1, 2) * a(2, 0) - a(2, 2) * a(1, 0),
                       a(0, 0) * a(2, 2) - a(2, 0) * a(0, 2), a(0, 2) * a(1, 0) - a(1, 2) * a(0, 0),
                       a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1), a(0, 1) * a(2, 0) - a(2, 1) * a(0, 0),
                       a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1)};
  Resize(3, 3);
  for (int i = 0; i < 9; ++i) (*this)(i / 3, i % 3) = s * r[i];
}

Vector VectorFromMatrix(const Matrix& mat) {
  if (mat.M() != 3 || mat.N() != 1) AssertFailed("mat.m == 3 && mat.n == 1");
  return {mat[0], mat[1], mat[2]};
}

bool JacobiEigen(Matrix& matA, Matrix& d, Matrix& v) {
  constexpr int kMaxSweeps = 50;
  if (matA.M() != matA.N()) AssertFailed("matA.m == matA.n");
  const int n = matA.M();
  v = Matrix::Identity(n);
  d.Resize(n, 1);
  for (int i = 0; i < n; ++i) d[i] = matA(i, i);
  Matrix start = d, change(n, 1);
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double offDiagonal = 0;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) offDiagonal += std::abs(matA(p, q));
    }
    if (offDiagonal == 0) return true;
    const double threshold = sweep < 3 ? 0.2 * offDiagonal / (n * n) : 0;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double g = 100 * std::abs(matA(p, q));
        if (sweep >= 4 && std::abs(d[p]) + g == std::abs(d[p]) && std::abs(d[q]) + g == std::abs(d[q])) {
          matA(p, q) = 0;
        } else if (std::abs(matA(p, q)) > threshold) {
          JacobiRotate(matA, p, q, d, change, v);
        }
      }
    }
    // Summing a sweep's changes apart from the diagonal loses less to rounding.
    for (int i = 0; i < n; ++i) d[i] = start[i] += change[i];
    change.Zero();
  }
  return false;
}
