/*
 * Plain scalar loops for vector, matrix and packed-triangular arithmetic and, built on them, the
 * Cholesky factorisation and inversion of a packed symmetric matrix. Nothing is allocated and no
 * state is kept between calls: results go into the caller's arrays. To invert a positive definite
 * matrix, run dpptrf_ and hand its output to dpptri_, which inverts the factor through
 * kyr_lapack_dtptri and multiplies it out in the same storage. These in-place routines depend on
 * their row order, since a step may overwrite only what later steps no longer read.
 */
#include "kyrrel/linalg/dense_kernels.h"

#include <cmath>
#include <cstring>

namespace {
// Needs j <= i; (2, 1) lies at 3 + 1 = 4. Row i + 1 starts right after (i, i), so the first i rows
// are themselves a packed matrix of order i, which the factorisation and inversion rely on.
inline uint64_t packed(uint64_t i, uint64_t j) { return i * (i + 1) / 2 + j; }
// Element (i, j) of a packed symmetric matrix, either triangle.
inline double sym(const double* ap, uint64_t i, uint64_t j) { return i >= j ? ap[packed(i, j)] : ap[packed(j, i)]; }
}  // namespace

// Unit strides, the only ones the library passes, walk plain pointers.
int kyr_blas_dcopy(uint64_t n, const double* x, uint64_t incx, double* y, uint64_t incy) {
  if (incx == 1 && incy == 1) {
    for (const double* end = x + n; x != end;) *y++ = *x++;
  } else {
    for (uint64_t i = 0; i < n; ++i) y[i * incy] = x[i * incx];
  }
  return 1;
}

int kyr_blas_scopy(uint64_t n, const float* x, uint64_t incx, float* y, uint64_t incy) {
  if (incx == 1 && incy == 1) {
    for (const float* end = x + n; x != end;) *y++ = *x++;
  } else {
    for (uint64_t i = 0; i < n; ++i) y[i * incy] = x[i * incx];
  }
  return 1;
}

int kyr_blas_daxpy(uint64_t n, double alpha, const double* x, uint64_t incx, double* y, uint64_t incy) {
  if (incx == 1 && incy == 1) {
    const double* end = x + n;
    if (alpha == 1) {
      for (; x != end; ++x, ++y) *y += *x;
    } else {
      for (; x != end; ++x, ++y) *y += alpha * *x;
    }
  } else if (alpha == 1) {
    for (uint64_t i = 0; i < n; ++i) y[i * incy] += x[i * incx];
  } else {
    for (uint64_t i = 0; i < n; ++i) y[i * incy] += alpha * x[i * incx];
  }
  return 1;
}

int kyr_blas_dscal(uint64_t n, double alpha, double* x, uint64_t incx) {
  if (incx == 1) {
    for (double* end = x + n; x != end; ++x) *x *= alpha;
  } else {
    for (uint64_t i = 0; i < n; ++i) x[i * incx] *= alpha;
  }
  return 1;
}

double kyr_blas_ddot(uint64_t n, const double* x, uint64_t incx, const double* y, uint64_t incy) {
  double sum = 0;
  if (incx == 1 && incy == 1) {
    for (const double* end = x + n; x != end;) sum += *x++ * *y++;
  } else {
    for (uint64_t i = 0; i < n; ++i) sum += x[i * incx] * y[i * incy];
  }
  return sum;
}

// m and n describe A as stored, also when trans selects Aᵀ. y must not overlap x or A, because its
// elements are written while later rows still read both.
int kyr_blas_dgemv(int trans, uint64_t m, uint64_t n, const double* a, uint64_t lda, const double* x, double alpha,
                   double beta, uint64_t incx, double* y, uint64_t incy) {
  uint64_t rows = trans ? n : m;
  uint64_t inner = trans ? m : n;
  // Element l of row i of op(A), and the step to element l - 1.
  const uint64_t along = trans ? 1 : lda, across = trans ? lda : 1;
  const bool unit = incx == 1 && incy == 1;
  for (uint64_t i = 0; i < rows; ++i) {
    double sum = 0;
    // With inner 0 the index inner - 1 would wrap round, so the block is skipped and the sum stays
    // 0. Both branches add from the last term to the first.
    if (unit && inner) {
      const double* element = a + i * across + (inner - 1) * along;
      const double* xl = x + inner - 1;
      for (uint64_t left = inner;;) {
        sum += *element * *xl;
        // Leaving before the decrement keeps both pointers from stepping in front of their arrays.
        if (--left == 0) break;
        element -= along;
        --xl;
      }
    } else if (!unit) {
      for (uint64_t l = inner; l-- > 0;) sum += a[i * across + l * along] * x[l * incx];
    }
    double& out = unit ? y[i] : y[i * incy];
    // With beta 0 the old y is not read, so it may be uninitialised or hold a NaN without
    // affecting the result.
    out = beta == 0 ? alpha * sum : alpha * sum + beta * out;
  }
  return 1;
}

int kyr_blas_dgemm(int trans_a, int trans_b, uint64_t m, uint64_t n, uint64_t k, const double* a, uint64_t lda,
                   const double* b, uint64_t ldb, double beta, double* r, uint64_t ldr) {
  // With k 0 the product is empty and the loops below only scale r by beta, or clear it when beta
  // is 0; with beta 1 nothing would change.
  if (m == 0 || n == 0 || (k == 0 && beta == 1)) return 1;
  for (uint64_t j = n; j-- > 0;) {
    for (uint64_t i = m; i-- > 0;) {
      double sum = beta == 0 ? 0 : beta * r[i + j * ldr];
      for (uint64_t l = k; l-- > 0;) {
        double av = trans_a ? a[l + i * lda] : a[i + l * lda];
        double bv = trans_b ? b[j + l * ldb] : b[l + j * ldb];
        sum += av * bv;
      }
      r[i + j * ldr] = sum;
    }
  }
  return 1;
}

int kyr_blas_dspmv(int, uint64_t n, const double* ap, const double* x, uint64_t incx, double* y, double alpha,
                   double beta, uint64_t incy) {
  for (uint64_t i = 0; i < n; ++i) {
    double sum = 0;
    for (uint64_t j = 0; j < n; ++j) sum += sym(ap, i, j) * x[j * incx];
    double& out = y[i * incy];
    out = beta == 0 ? alpha * sum : alpha * sum + beta * out;
  }
  return 1;
}

// Adds alpha·x·xᵀ to the stored triangle. Only the first n rows of ap are written, so x may be the
// row that follows them, as in dpptri_.
int kyr_blas_dspr(int, uint64_t n, const double* x, uint64_t incx, double* ap, double alpha) {
  for (uint64_t i = 0; i < n; ++i) {
    double xi = alpha == 1 ? x[i * incx] : alpha * x[i * incx];
    for (uint64_t j = 0; j <= i; ++j) ap[packed(i, j)] += xi * x[j * incx];
  }
  return 1;
}

int kyr_blas_dtpmv(int, int plain, int, uint64_t n, const double* ap, double* x, uint64_t incx) {
  if (n == 0) return 0;
  if (plain) {
    // L·x: row i uses x[0..i]; walk from the last row so the inputs are still unchanged.
    for (uint64_t i = n; i-- > 0;) {
      double sum = 0;
      for (uint64_t j = 0; j <= i; ++j) sum += ap[packed(i, j)] * x[j * incx];
      x[i * incx] = sum;
    }
  } else {
    // Lᵀ·x: row i uses x[i..n-1].
    for (uint64_t i = 0; i < n; ++i) {
      // Going upwards, x[i] is overwritten only after the rows before it have used it.
      double sum = 0;
      for (uint64_t j = i; j < n; ++j) sum += ap[packed(j, i)] * x[j * incx];
      x[i * incx] = sum;
    }
  }
  return 1;
}

// Substitution in place: each unknown uses those already solved, which have replaced their
// right-hand sides. The diagonal is read and divided by whatever the third argument says, so it
// must be non-zero. For L packed as {2, 1, 2} and x = (4, 4), forward gives 4 / 2 = 2, then (4 -
// 1·2) / 2 = 1.
int kyr_blas_dtpsv(int, int forward, int, uint64_t n, const double* ap, double* x, uint64_t incx) {
  if (forward) {
    for (uint64_t i = 0; i < n; ++i) {
      double sum = x[i * incx];
      for (uint64_t j = 0; j < i; ++j) sum -= ap[packed(i, j)] * x[j * incx];
      x[i * incx] = sum / ap[packed(i, i)];
    }
  } else {
    for (uint64_t i = n; i-- > 0;) {
      double sum = x[i * incx];
      for (uint64_t j = i + 1; j < n; ++j) sum -= ap[packed(j, i)] * x[j * incx];
      x[i * incx] = sum / ap[packed(i, i)];
    }
  }
  return 1;
}

// Negative info gives the position of a rejected argument. A failed pivot gives its zero-based
// row, which is 0 for the first, so the return value is what tells failure from success. {4, 2, 5}
// becomes {2, 1, 2}: √4 = 2, 2 / 2 = 1, √(5 - 1) = 2.
int dpptrf_(int lower, int64_t n, double* ap, int64_t* info) {
  *info = 0;
  if (!lower) return *info = -1, 0;
  if (n < 0) return *info = -2, 0;
  for (int64_t i = 0; i < n; ++i) {
    double* row = ap + packed(i, 0);
    // Row i of L left of the diagonal solves L·y = (row i of A) against the i rows already
    // factored, so rows must go top down.
    kyr_blas_dtpsv(1, 1, 0, i, ap, row, 1);
    double x = row[i] - kyr_blas_ddot(i, row, 1, row, 1);
    if (x < 0) {
      // The negative pivot is left in place for the caller; earlier rows already hold the factor
      // and later ones still hold A.
      row[i] = x;
      *info = i;
      return 0;
    }
    row[i] = std::sqrt(x);
  }
  return 1;
}

// Each row needs the inverse of the block above it, already in place. Multiplying a row vector by
// that block from the right equals applying its transpose to the vector, hence the zero plain
// argument. {2, 1, 2} becomes {0.5, -0.25, 0.5}. On a zero diagonal the rows above are already
// inverted.
int kyr_lapack_dtptri(int lower, int unit, int64_t n, double* ap, int64_t* info) {
  *info = 0;
  if (!lower) return *info = -1, 0;
  if (unit) return *info = -2, 0;
  if (n < 0) return *info = -3, 0;
  for (int64_t c = 0; c < n; ++c) {
    double* row = ap + packed(c, 0);
    if (row[c] == 0) {
      *info = c;
      return 0;
    }
    row[c] = 1 / row[c];
    // Row c of L⁻¹ left of the diagonal: −L⁻¹(c, c) · (row c of L) · L⁻¹ of the leading block.
    kyr_blas_dtpmv(1, 0, 0, c, ap, row, 1);
    kyr_blas_dscal(c, -row[c], row, 1);
  }
  return 1;
}

int dpptri_(int lower, int64_t n, double* ap, int64_t* info) {
  *info = 0;
  if (!lower) return *info = -1, 0;
  if (n < 0) return *info = -2, 0;
  if (!kyr_lapack_dtptri(1, 0, n, ap, info)) return 0;
  for (int64_t i = 0; i < n; ++i) {
    double* q = ap + packed(i, 0);
    double r = q[i];
    // A⁻¹ is the sum of the outer products of the rows of L⁻¹. Row i adds its share to the rows
    // above while still unscaled, and only then becomes its own share, r times itself. {0.5,
    // -0.25, 0.5} ends as {0.3125, -0.125, 0.25}.
    kyr_blas_dspr(1, i, q, 1, ap, 1);
    kyr_blas_dscal(i, r, q, 1);
    q[i] = r * r;
  }
  return 1;
}

namespace {

template <typename T>
void copy_elements(const T* source, uint64_t source_stride, uint64_t count, T* dest, uint64_t dest_stride) {
  if (source_stride == 1 && dest_stride == 1) {
    // memcpy must not be given overlapping blocks, so copying an array onto itself is skipped, as
    // is an empty copy, whose pointers may be null.
    if (source != dest && count) std::memcpy(dest, source, count * sizeof(T));
    return;
  }
  for (uint64_t i = 0; i < count; ++i) dest[i * dest_stride] = source[i * source_stride];
}

}  // namespace

void kyr_array_copy_u8(const uint8_t* source, uint64_t source_stride, uint64_t count, uint8_t* dest,
                       uint64_t dest_stride) {
  copy_elements(source, source_stride, count, dest, dest_stride);
}
void kyr_array_copy_u16(const uint16_t* source, uint64_t source_stride, uint64_t count, uint16_t* dest,
                        uint64_t dest_stride) {
  copy_elements(source, source_stride, count, dest, dest_stride);
}
void kyr_array_copy_i32(const int32_t* source, uint64_t source_stride, uint64_t count, int32_t* dest,
                        uint64_t dest_stride) {
  copy_elements(source, source_stride, count, dest, dest_stride);
}
void kyr_array_copy_u32(const uint32_t* source, uint64_t source_stride, uint64_t count, uint32_t* dest,
                        uint64_t dest_stride) {
  copy_elements(source, source_stride, count, dest, dest_stride);
}
void kyr_array_copy_f32(const float* source, uint64_t source_stride, uint64_t count, float* dest,
                        uint64_t dest_stride) {
  copy_elements(source, source_stride, count, dest, dest_stride);
}
void kyr_array_copy_f64(const double* source, uint64_t source_stride, uint64_t count, double* dest,
                        uint64_t dest_stride) {
  copy_elements(source, source_stride, count, dest, dest_stride);
}
