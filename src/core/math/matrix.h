// Dense matrices, with least squares, null vectors and pseudo-inverses on the singular value decomposition.
//
// Thresholds: a negative one is relative to the largest singular value, any other is absolute; a value is kept
// only when strictly greater. Singular values come back unsorted. Outputs are reshaped as needed; operands of the
// wrong shape are fatal.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "core/math/mat_view.h"
#include "core/math/svd.h"
#include "core/math/vector.h"

inline constexpr double kSolveThreshold = -1e-6;
inline constexpr double kNormalMatrixThreshold = -1e-10;

/// Row-major doubles; a vector has one column.
class Matrix {
 public:
  Matrix() = default;
  /// Zeros.
  Matrix(int rows, int cols) { Resize(rows, cols); }
  Matrix(std::initializer_list<std::initializer_list<double>> rows);
  static Matrix Identity(int size);

  /// Zeros of a new shape. The storage never shrinks.
  void Resize(int rows, int cols);
  void Zero() { Resize(m_, n_); }

  int M() const { return m_; }
  int N() const { return n_; }
  std::size_t Count() const { return data_.size(); }
  double* Data() { return data_.data(); }
  const double* Data() const { return data_.data(); }
  double* Row(int i) { return Data() + static_cast<std::size_t>(i) * n_; }
  const double* Row(int i) const { return Data() + static_cast<std::size_t>(i) * n_; }
  double& operator()(int i, int j) { return Row(i)[j]; }
  double operator()(int i, int j) const { return Row(i)[j]; }
  /// The i-th element in storage order: the way to index a vector.
  double& operator[](std::size_t i) { return data_[i]; }
  double operator[](std::size_t i) const { return data_[i]; }
  MatView View() const { return {const_cast<double*>(Data()), m_, n_, n_}; }

  Matrix Transposed() const;
  /// this = a * b; either may be this matrix.
  void Product(const Matrix& a, const Matrix& b);

  /// The number of singular values kept; 0 when the decomposition fails. Needs M() >= N(), as do the next five.
  int SvdRank(Matrix* singular = nullptr, double threshold = kSolveThreshold) const;
  /// The shortest x that minimises |this * x - b|. Returns the number of singular values discarded, or -1 with x
  /// zero when the decomposition fails.
  int SvdSolve(Matrix& x, const Matrix& b, Matrix* singular = nullptr, double threshold = kSolveThreshold) const;
  /// SvdSolve for a large symmetric matrix; also -1 when stopped.
  int SvdSolveSquare(Matrix& x, const Matrix& b, Matrix* singular, const std::atomic<int>* stop,
                     double threshold) const;
  /// The unit x (N() x 1) with the smallest |this * x|, which is returned; -1 with x untouched on failure.
  double SvdNullVector(Matrix& x) const;
  /// Likewise the largest: the dominant direction.
  double SvdMaxVector(Matrix& x) const;
  /// this = u * diag(d) * transpose(v). Returns kSvdSuccess (-1) or the decomposition's failure code.
  int SvdFactor(Matrix& u, Matrix& d, Matrix& v) const;

  /// These return the number of singular values discarded, or -1 with the result untouched.
  int PseudoInverseOf(const Matrix& source, double threshold = kNormalMatrixThreshold);
  int PseudoInverseInto(Matrix& result, double threshold = kSolveThreshold) const;
  /// Also hands out the factors, with the columns of v scaled by dInverse. On failure this becomes the identity.
  int PseudoInverseFactored(const Matrix& source, Matrix& u, Matrix& v, Matrix& d, Matrix& dInverse,
                            double threshold = kNormalMatrixThreshold);
  /// Zeros when `source` is singular.
  void Invert3x3(const Matrix& source);

 private:
  std::vector<double> data_;
  int m_ = 0, n_ = 0;
};

/// Of a 3 x 1 matrix.
Vector VectorFromMatrix(const Matrix& mat);

/// The eigenvalues `d` (unsorted) and eigenvectors (columns of `v`) of a symmetric matrix, by cyclic Jacobi
/// rotations. Reads the diagonal and upper triangle and destroys the latter. False after 50 sweeps.
bool JacobiEigen(Matrix& matA, Matrix& d, Matrix& v);
