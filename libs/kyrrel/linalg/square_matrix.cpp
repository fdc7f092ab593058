// The five kinds of structured square matrix and their operation tables.
//
// Products with general matrices are built on one primitive per kind, `apply`, which replaces a dense vector x by
// op(A)·x in place (op: A, Aᵀ, A⁻¹ or A⁻ᵀ): the right product applies it to every column of op(B), the left product
// to every row with the transpose flag flipped, since row·op(A) = (op(A)ᵀ·rowᵀ)ᵀ.
#include "kyrrel/linalg/square_matrix.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "kyrrel/linalg/dense_kernels.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

// The error records carry these names as the place of failure. Both triangular kinds share one
// name, so a record from a triangular matrix tells lower from upper only where the function name
// does.
constexpr const char* kDiagFile = "mat_diagonal";
constexpr const char* kScalFile = "mat_scaledI";
constexpr const char* kSymFile = "mat_symmetric";
constexpr const char* kTriFile = "mat_triangular";

// Row-by-row index into a packed lower triangle; it holds only for i >= j, so callers swap the
// pair first when they have j > i. Element (2, 1) lands at 2·3/2 + 1 = 4, after the three elements
// of rows 0 and 1.
inline uint64_t packed(uint64_t i, uint64_t j) { return i * (i + 1) / 2 + j; }
// Elements in a packed triangle of order n, diagonal included: order 3 takes 3·4/2 = 6 doubles.
inline uint64_t packed_count(uint64_t n) { return n * (n + 1) / 2; }

// Any value that is not one of the first three kinds falls to the triangular name, the two
// triangular kinds among them.
const char* file_of(int type) {
  switch (type) {
    case KYR_DIAGONAL_MATRIX: return kDiagFile;
    case KYR_SCALED_IDENT_MATRIX: return kScalFile;
    case KYR_SYMMETRIC_MATRIX: return kSymFile;
    default: return kTriFile;
  }
}

// The operations whose failures a record names, each under its kind's own name.
enum class Op { Copy, Add, Sub, Multv, Rmult, Lmult, Lrmult, Invert, Cholesky, ToGeneral, SetSize };

// The row is the kind's numeric value and the column is the Op's, so reordering either enumeration
// without the table makes records name the wrong function. The texts are string literals, so the
// pointers stay valid after the call that reports them.
const char* op_name(int type, Op op) {
  static constexpr const char* kNames[5][11] = {
      {"symmetric_matrix_copy", "symmetric_matrix_add", "symmetric_matrix_sub", "symmetric_matrix_multv",
       "symmetric_matrix_rmult", "symmetric_matrix_lmult", "symmetric_matrix_lrmult", "symmetric_matrix_invert",
       "symmetric_matrix_cholesky", "symmetric_matrix_to_general", "kyr_symmat_set_size"},
      {"diagonal_matrix_copy", "diagonal_matrix_add", "diagonal_matrix_sub()", "diagonal_matrix_multv",
       "diagonal_matrix_rmult", "diagonal_matrix_lmult", "diagonal_matrix_lrmult", "diagonal_matrix_invert",
       "diagonal_matrix_cholesky", "diagonal_matrix_to_general", "kyr_diagmat_set_size"},
      {"scaledI_matrix_copy", "scaledI_matrix_add", "scaledI_matrix_sub", "scaledI_matrix_multv",
       "scaledI_matrix_rmult", "scaledI_matrix_lmult", "scaledI_matrix_lrmult", "scaledI_matrix_invert",
       "scalidI_matrix_cholesky_q", "scaledI_matrix_to_general", "kyr_scalImat_set_size"},
      {"lower_tri_matrix_copy", "lower_tri_matrix_add", "lower_tri_matrix_sub", "lower_tri_matrix_multv",
       "lower_tri_matrix_rmult", "lower_tri_matrix_lmult", "triangular_matrix_lrmult", "triangular_matrix_invert",
       "triangular_matrix_cholesky", "lower_tri_matrix_to_general", "kyr_ltmat_set_size"},
      {"upper_tri_matrix_copy", "upper_tri_matrix_add", "upper_tri_matrix_sub", "upper_tri_matrix_multv",
       "upper_tri_matrix_rmult", "upper_tri_matrix_lmult", "triangular_matrix_lrmult", "triangular_matrix_invert",
       "triangular_matrix_cholesky", "upper_tri_matrix_to_general", "kyr_utmat_set_size"},
  };
  // The kind is checked against the table's rows because it may be a value that no kind uses; such
  // a value gets the general name instead of an index outside the table.
  return type >= 0 && type < 5 ? kNames[type][static_cast<int>(op)] : "square_matrix";
}

// Index of (i, j) in the stored block; -1 for an element outside the stored structure.
int64_t index_of(const Kyr_SquMatrix* a, uint64_t i, uint64_t j) {
  switch (a->type) {
    // Both halves share one slot: (1, 2) and (2, 1) both give packed(2, 1) = 4, so a write to one
    // is also a write to its mirror image.
    case KYR_SYMMETRIC_MATRIX: return i >= j ? packed(i, j) : packed(j, i);
    case KYR_DIAGONAL_MATRIX: return i == j ? static_cast<int64_t>(i) : -1;
    case KYR_SCALED_IDENT_MATRIX: return i == j ? 0 : -1;
    // packed yields an unsigned value, so the -1 becomes the largest unsigned number here and
    // turns back into -1 on return as int64_t. Callers test for k < 0 and depend on that round
    // trip.
    case KYR_LOWER_TRI_MATRIX: return i >= j ? packed(i, j) : -1;
    // The upper triangle is stored column by column, which is the packed lower layout of its
    // transpose: (0, 2) sits at packed(2, 0) = 3. This lets the triangular code below treat both
    // kinds as one stored lower triangle.
    default: return i <= j ? packed(j, i) : -1;
  }
}

// Elements outside the stored structure read as 0, which lets print and to_general walk the full
// square without knowing the kind.
double get(const Kyr_SquMatrix* a, uint64_t i, uint64_t j) {
  int64_t k = index_of(a, i, j);
  return k < 0 ? 0 : a->data[k];
}

// Returns 0 and changes nothing when the element has no slot of its own. A scaled identity refuses
// outright, because its single stored factor stands for the entire diagonal and changing one
// element would change the others too.
Kyr_Bool set_elem(Kyr_SquMatrix* a, uint64_t i, uint64_t j, double value) {
  if (a->type == KYR_SCALED_IDENT_MATRIX) return 0;
  int64_t k = a->type == KYR_DIAGONAL_MATRIX ? static_cast<int64_t>(i) : index_of(a, i, j);
  if (k < 0) return 0;
  a->data[k] = value;
  return 1;
}
Kyr_Bool inc_elem(Kyr_SquMatrix* a, uint64_t i, uint64_t j, double value) {
  if (a->type == KYR_SCALED_IDENT_MATRIX) return 0;
  int64_t k = a->type == KYR_DIAGONAL_MATRIX ? static_cast<int64_t>(i) : index_of(a, i, j);
  if (k < 0) return 0;
  a->data[k] += value;
  return 1;
}
// Subtraction is an increment by the negated value, so it refuses the same elements as inc_elem.
Kyr_Bool dec_elem(Kyr_SquMatrix* a, uint64_t i, uint64_t j, double value) { return inc_elem(a, i, j, -value); }

// Writes a heading and then the full square, structural zeros included, one row to a line. The
// format is applied to one double at a time, so it must hold exactly one conversion for a double.
Kyr_Bool print(FILE* file, const Kyr_SquMatrix* a, const char* prefix, int indent, const char* format) {
  static const char* const kHeadings[] = {"%s (%0ldx%0ld symmetric matrix)\n", "%s (%0ldx%0ld diagonal matrix)\n",
                                          "%s (%0ldx%0ld scaled identity matrix)\n",
                                          "%s (%0ldx%0ld lower triangular matrix)\n",
                                          "%s (%0ldx%0ld upper triangular matrix)\n"};
  std::fprintf(file, "%*s", indent, "");
  // The heading is picked by the kind's numeric value, so the heading table must keep the same
  // order as the kinds.
  std::fprintf(file, kHeadings[a->type], prefix, static_cast<long>(a->order), static_cast<long>(a->order));
  for (uint64_t i = 0; i < a->order; ++i) {
    std::fprintf(file, "%*s", indent, "");
    for (uint64_t j = 0; j < a->order; ++j) {
      std::fputc(' ', file);
      std::fprintf(file, format, get(a, i, j));
    }
    std::fputc('\n', file);
  }
  return 1;
}

// Declared ahead of its definition because dest_of needs it, while the definition needs the
// operation table that lists the functions in between.
Kyr_SquMatrix* retype(Kyr_SquMatrix* m, int type, uint64_t order);

// A destination of the given kind and order, formed when null.
Kyr_SquMatrix* dest_of(Kyr_SquMatrix* dest, int type, uint64_t order, const char* func) {
  Kyr_SquMatrix* r = nullptr;
  if (dest) {
    r = retype(dest, type, order);
  } else {
    r = static_cast<Kyr_SquMatrix*>(std::malloc(sizeof(Kyr_SquMatrix)));
    if (r) {
      // retype reads the block pointer, capacity and ownership flag, so they are set first. A null
      // block of capacity 0 marked as owned makes its realloc act as a malloc; the kind and the
      // table are filled in by retype itself.
      r->data = nullptr;
      r->data_size = 0;
      r->data_allocated = 1;
      r->record_allocated = 1;
      r->order = 0;
      // A failed retype has attached no block, so freeing the record alone is enough. A
      // destination given by the caller is not freed on failure.
      if (!retype(r, type, order)) {
        std::free(r);
        r = nullptr;
      }
    }
  }
  if (!r) KYR_ERR(func, KYR_ERR_FAILED, file_of(type), "", 0);
  return r;
}

// The destination takes over the kind and order of a, whatever it held before. When dest is a
// itself nothing is done, and the in-place forms of scale, invert, cholesky and the squared
// product rely on that.
Kyr_SquMatrix* copy(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest) {
  if (dest == a) return dest;
  if (!(dest = dest_of(dest, a->type, a->order, op_name(a->type, Op::Copy)))) return nullptr;
  kyr_blas_dcopy(kyr_squmat_data_size(a->type, a->order), a->data, 1, dest->data, 1);
  return dest;
}

// With dest equal to a, the copy is a no-op and the block is scaled where it stands. Scaling the
// stored elements is enough for every kind, as the elements outside the structure are zero or
// mirrored.
Kyr_SquMatrix* scale(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest, double s) {
  if (!(dest = copy(a, dest))) return nullptr;
  kyr_blas_dscal(kyr_squmat_data_size(a->type, a->order), s, dest->data, 1);
  return dest;
}

// dest := A ± B for every combination of kinds that the tables support.
Kyr_SquMatrix* add_sub(Kyr_SquMatrix* a, Kyr_SquMatrix* b, Kyr_SquMatrix* dest, double sign, const char* func) {
  uint64_t n = a->order;
  if (a->type == b->type) {
    // When the result goes into b, copying a there first would destroy the second operand. Instead
    // b is negated for a difference and a is added to it: for a = 5 and b = 3, b becomes -3 and
    // then 2.
    if (dest == b && dest != a) {
      if (sign < 0) kyr_blas_dscal(kyr_squmat_data_size(b->type, n), -1, b->data, 1);
      kyr_blas_daxpy(kyr_squmat_data_size(b->type, n), 1, a->data, 1, b->data, 1);
      return b;
    }
    if (!(dest = copy(a, dest))) return nullptr;
    kyr_blas_daxpy(kyr_squmat_data_size(a->type, n), sign, b->data, 1, dest->data, 1);
    return dest;
  }
  if (a->type == KYR_SYMMETRIC_MATRIX && (b->type == KYR_DIAGONAL_MATRIX || b->type == KYR_SCALED_IDENT_MATRIX)) {
    // The diagonal is read out before the copy because dest may be b, whose block the copy
    // overwrites. Reading through get also spreads the single factor of a scaled identity over n
    // entries.
    std::vector<double> diagonal(n);
    for (uint64_t i = 0; i < n; ++i) diagonal[i] = get(b, i, i);
    if (!(dest = copy(a, dest))) return nullptr;
    for (uint64_t i = 0; i < n; ++i) dest->data[packed(i, i)] += sign * diagonal[i];
    return dest;
  }
  if (a->type == KYR_DIAGONAL_MATRIX && b->type == KYR_SYMMETRIC_MATRIX) {
    // The result is symmetric: the diagonal's values are read before a symmetric block is laid over them.
    std::vector<double> diagonal(a->data, a->data + n);
    std::vector<double> other(b->data, b->data + packed_count(n));
    if (!(dest = dest_of(dest, KYR_SYMMETRIC_MATRIX, n, func))) return nullptr;
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = 0; j <= i; ++j)
        dest->data[packed(i, j)] = (i == j ? diagonal[i] : 0) + sign * other[packed(i, j)];
    return dest;
  }
  // Other mixed pairs, such as a triangular with a symmetric matrix or a diagonal with a scaled
  // identity, are refused.
  KYR_ERR_NEW(func, KYR_ERR_ILLEGAL_TYPE, file_of(a->type), "", 0);
  return nullptr;
}
Kyr_SquMatrix* add(Kyr_SquMatrix* a, int, Kyr_SquMatrix* b, int, Kyr_SquMatrix* dest) {
  return add_sub(a, b, dest, 1, op_name(a->type, Op::Add));
}
Kyr_SquMatrix* sub(Kyr_SquMatrix* a, int, Kyr_SquMatrix* b, int, Kyr_SquMatrix* dest) {
  return add_sub(a, b, dest, -1, op_name(a->type, Op::Sub));
}

// x := op(A)·x in place; false with code 18 for a zero divisor of an inverted diagonal.
bool apply(const Kyr_SquMatrix* a, int tr, int inv, double* x, const char* func) {
  uint64_t n = a->order;
  switch (a->type) {
    case KYR_DIAGONAL_MATRIX:
      for (uint64_t i = 0; i < n; ++i) {
        // The zero test comes element by element, so on failure the entries before the zero have
        // already been divided and x no longer holds its input.
        if (inv && a->data[i] == 0) {
          KYR_ERR_NEW(func, KYR_ERR_DIVISION_BY_ZERO, kDiagFile, "", 0);
          return false;
        }
        x[i] = inv ? x[i] / a->data[i] : x[i] * a->data[i];
      }
      return true;
    case KYR_SCALED_IDENT_MATRIX:
      for (uint64_t i = 0; i < n; ++i) x[i] = inv ? x[i] / a->data[0] : x[i] * a->data[0];
      return true;
    case KYR_SYMMETRIC_MATRIX: {
      // The kernel writes the product over x while it still needs the input, so it reads from a
      // copy.
      std::vector<double> in(x, x + n);
      kyr_blas_dspmv(1, n, a->data, in.data(), 1, x, 1, 0, 1);
      return true;
    }
    default: {
      // The stored triangle read as lower triangular: P = L, or P = Uᵀ for the upper kind.
      bool transpose = (a->type == KYR_UPPER_TRI_MATRIX) != (tr != 0);
      if (inv)
        kyr_blas_dtpsv(1, !transpose, 0, n, a->data, x, 1);
      else
        kyr_blas_dtpmv(1, !transpose, 0, n, a->data, x, 1);
      return true;
    }
  }
}

// Works in place when y is x; otherwise x is copied into y first and the operator is applied
// there, leaving x unchanged. A null y is formed by that copy.
Kyr_Vector* multv(const Kyr_SquMatrix* a, int tr, int inv, const Kyr_Vector* x, Kyr_Vector* y) {
  // Remembered before y is assigned, since afterwards a formed vector looks the same as one the
  // caller gave, and only the former may be freed on failure.
  const bool formed_here = !y;
  if (y != x && !(y = kyr_vec_copy_q(x, y))) {
    KYR_ERR(op_name(a->type, Op::Multv), KYR_ERR_FAILED, file_of(a->type), "", 0);
    return nullptr;
  }
  if (!apply(a, tr, inv, y->data, op_name(a->type, Op::Multv))) {
    if (formed_here) kyr_vec_free(y);  // a result formed here is not handed out
    return nullptr;
  }
  return y;
}

// Element (i, j) of op(B): the transpose is taken by swapping the indices, so B is not rearranged
// in memory.
double op_b(const Kyr_Matrix* b, int b_tr, uint64_t i, uint64_t j) {
  return b_tr ? kyr_mat_elem(b, j, i) : kyr_mat_elem(b, i, j);
}

// Computes op(A)·op(B), with op(B) required to have as many rows as the order of A; that is not
// checked. Only its column count is taken from b.
Kyr_Matrix* rmult(const Kyr_SquMatrix* a, int tr, int inv, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* r) {
  uint64_t n = a->order;
  uint64_t cols = b_tr ? b->rows : b->cols;
  std::vector<double> column(n);
  Kyr_Matrix* out = r ? kyr_mat_set_dims(r, n, cols) : kyr_mat_form_gen(nullptr, n, cols, nullptr, 0);
  if (!out) {
    KYR_ERR(op_name(a->type, Op::Rmult), KYR_ERR_FAILED, file_of(a->type), "", 0);
    return nullptr;
  }
  // The product is gathered here, column by column, and moved to the output after the last column
  // has succeeded, so a zero divisor found midway leaves no half-written product there.
  std::vector<double> result(n * cols);
  for (uint64_t j = 0; j < cols; ++j) {
    for (uint64_t i = 0; i < n; ++i) column[i] = op_b(b, b_tr, i, j);
    if (!apply(a, tr, inv, column.data(), op_name(a->type, Op::Rmult))) {
      if (!r) kyr_mat_free(out);  // a result formed here is not handed out
      return nullptr;
    }
    for (uint64_t i = 0; i < n; ++i) result[i + j * n] = column[i];
  }
  for (uint64_t k = 0; k < n * cols; ++k) out->data[k] = result[k];
  return out;
}

// Computes op(B)·op(A), where op(B) must have as many columns as the order of A.
Kyr_Matrix* lmult(const Kyr_SquMatrix* a, int tr, int inv, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* r) {
  uint64_t n = a->order;
  uint64_t rows = b_tr ? b->cols : b->rows;
  std::vector<double> row(n), result(rows * n);
  for (uint64_t i = 0; i < rows; ++i) {
    for (uint64_t j = 0; j < n; ++j) row[j] = op_b(b, b_tr, i, j);
    // The flipped flag turns a row product into a column product. With L having rows (2, 0) and
    // (1, 3), the row (1, 1)·L is (3, 3), and so is Lᵀ applied to the column (1, 1).
    if (!apply(a, !tr, inv, row.data(), op_name(a->type, Op::Lmult))) return nullptr;
    for (uint64_t j = 0; j < n; ++j) result[i + j * rows] = row[j];
  }
  // The output is sized only after b has been read to the end and every row has succeeded, so a
  // failing operator leaves a given r as it was.
  Kyr_Matrix* out = r ? kyr_mat_set_dims(r, rows, n) : kyr_mat_form_gen(nullptr, rows, n, nullptr, 0);
  if (!out) {
    KYR_ERR(op_name(a->type, Op::Lmult), KYR_ERR_FAILED, file_of(a->type), "", 0);
    return nullptr;
  }
  for (uint64_t k = 0; k < rows * n; ++k) out->data[k] = result[k];
  return out;
}

// Declared early because the squared product below inverts its triangle with it.
Kyr_SquMatrix* invert(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest);
Kyr_SquMatrix* invert_into(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest);

// Forms op(A)·op(A) style products whose result has a compact kind: a diagonal or scaled identity
// squared, or a triangle times its own transpose, which becomes symmetric. Both operands must be
// the very same record, not merely equal in content. With dest equal to a, the source is replaced
// by the product.
Kyr_SquMatrix* rmult_squ(const Kyr_SquMatrix* a, int a_tr, int a_inv, const Kyr_SquMatrix* b, int b_tr, int b_inv,
                         Kyr_SquMatrix* dest) {
  uint64_t n = a->order;
  switch (a->type) {
    case KYR_SYMMETRIC_MATRIX:
      KYR_ERR_NEW("symmetric_matrix_rmult_squ", KYR_ERR_BAD_TYPE, kSymFile, "", 0);
      return nullptr;
    case KYR_DIAGONAL_MATRIX:
    case KYR_SCALED_IDENT_MATRIX: {
      // Only a square of one matrix is formed here, so both factors must agree on inversion; the
      // transpose flags do not matter for a diagonal. This refusal leaves no error record.
      if (b != a || a_inv != b_inv) return nullptr;
      if (n == 0 && a->type == KYR_SCALED_IDENT_MATRIX) return dest;
      if (!(dest = copy(a, dest))) return nullptr;
      for (int64_t i = 0; i < kyr_squmat_data_size(a->type, n); ++i) {
        double d = dest->data[i];
        if (a_inv && d == 0 && a->type == KYR_DIAGONAL_MATRIX) {
          KYR_ERR_NEW("diagonal_matrix_rmult_squ", KYR_ERR_DIVISION_BY_ZERO, kDiagFile, "", 0);
          return nullptr;
        }
        // For d = 4 the plain square stores 16 and the inverted one 1/16.
        dest->data[i] = a_inv ? 1 / (d * d) : d * d;
      }
      return dest;
    }
    default: {
      const char* func = a->type == KYR_LOWER_TRI_MATRIX ? "lower_tri_matrix_rmult_squ" : "upper_tri_matrix_rmult_squ";
      // Exactly one factor must be transposed and both or neither inverted; otherwise the product,
      // such as L·L, is in general not symmetric and would not fit the packed result.
      if (b != a || (a_tr != 0) == (b_tr != 0) || (a_inv != 0) != (b_inv != 0)) {
        KYR_ERR_NEW(func, KYR_ERR_BAD_TYPE, kTriFile, "", 0);
        return nullptr;
      }
      if (!(dest = copy(a, dest))) {
        KYR_ERR(func, KYR_ERR_FAILED, kTriFile, "", 0);
        return nullptr;
      }
      double* p = dest->data;
      // P·Pᵀ for L·Lᵀ and Uᵀ·U; Pᵀ·P for Lᵀ·L and U·Uᵀ (P the stored triangle read as lower).
      bool p_pt = (a->type == KYR_LOWER_TRI_MATRIX) == (a_tr == 0);
      if (p_pt) {
        // L⁻¹·L⁻ᵀ is P·Pᵀ with P already inverted, so the triangle is inverted in place first and
        // the loop below serves both cases.
        if (a_inv && !invert(dest, dest)) {
          KYR_ERR(func, KYR_ERR_FAILED, kTriFile, "", 0);
          return nullptr;
        }
        // The last row goes first and columns run downwards, because (i, j) needs rows i and j
        // only up to column j, and those must still hold the factor. The packed triangle {2, 1, 3}
        // gives (1, 1) = 1 + 9 = 10, then (1, 0) = 1·2 = 2, then (0, 0) = 4. Running upwards would
        // read finished products as factors.
        for (uint64_t i = n; i-- > 0;)
          for (uint64_t j = i + 1; j-- > 0;) {
            double sum = 0;
            for (uint64_t k = 0; k <= j; ++k) sum += p[packed(i, k)] * p[packed(j, k)];
            p[packed(i, j)] = sum;
          }
      } else if (!a_inv) {
        // Here the order is reversed: (i, j) needs rows from i downwards, so rows are finished
        // from the top and the diagonal of a row, which its other elements still need, comes last.
        // The packed triangle {2, 1, 3} gives (0, 0) = 4 + 1 = 5, (1, 0) = 3·1 = 3 and (1, 1) = 9.
        for (uint64_t i = 0; i < n; ++i)
          for (uint64_t j = 0; j <= i; ++j) {
            double sum = 0;
            for (uint64_t k = i; k < n; ++k) sum += p[packed(k, i)] * p[packed(k, j)];
            p[packed(i, j)] = sum;
          }
      } else {
        // P⁻ᵀ·P⁻¹ is the inverse of P·Pᵀ, which is what dpptri computes from a Cholesky factor, so
        // no separate inversion of the triangle is needed.
        int64_t info = 0;
        if (!dpptri_(1, static_cast<int64_t>(n), p, &info)) {
          KYR_ERR_NEW(func, KYR_ERR_FAILED, kTriFile, "", 0);
          return nullptr;
        }
      }
      // A triangle and a symmetric matrix of one order have the same packed size, so this changes
      // the kind and leaves the computed values where they are.
      if (!kyr_symmat_set_size(dest, n)) {
        KYR_ERR(func, KYR_ERR_FAILED, kTriFile, "", 0);
        return nullptr;
      }
      return dest;
    }
  }
}

// Forms the symmetric op(B)·A·op(B)ᵀ in two steps: temp takes A·op(B)ᵀ, then op(B) multiplies it
// from the left. With op(B) of 2×3 and A of order 3, temp is 3×2 and the result has order 2. A
// caller may pass its own temp, which is overwritten and not freed.
Kyr_SquMatrix* lrmult(const Kyr_SquMatrix* a, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* temp, Kyr_SquMatrix* s) {
  if (a->type == KYR_LOWER_TRI_MATRIX || a->type == KYR_UPPER_TRI_MATRIX) {
    KYR_ERR_NEW("triangular_matrix_lrmult", KYR_ERR_BAD_TYPE, kTriFile, "", 0);
    return nullptr;
  }
  Kyr_Matrix local{};
  bool own = !temp;
  if (own) temp = kyr_mat_form_gen(&local, 0, 0, nullptr, 0);
  Kyr_SquMatrix* result = nullptr;
  // The second product computes only the lower half, which is valid because A is symmetric in
  // every kind that gets this far.
  if (temp && rmult(a, 0, 0, b, !b_tr, temp)) result = kyr_mat_rmult_sym_gen(b, b_tr, temp, 0, s);
  if (own && temp) kyr_mat_free(temp);
  if (!result) KYR_ERR(op_name(a->type, Op::Lrmult), KYR_ERR_FAILED, file_of(a->type), "", 0);
  return result;
}

Kyr_SquMatrix* invert_into(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest) {
  uint64_t n = a->order;
  switch (a->type) {
    case KYR_DIAGONAL_MATRIX:
    case KYR_SCALED_IDENT_MATRIX: {
      const char* func = a->type == KYR_DIAGONAL_MATRIX ? "diagonal_matrix_invert" : "scaledI_matrix_invert";
      int64_t count = kyr_squmat_data_size(a->type, n);
      // The whole diagonal is checked before anything is written, so a zero leaves dest unchanged,
      // even when it is a itself.
      for (int64_t i = 0; i < count; ++i)
        if (a->data[i] == 0) {
          KYR_ERR_NEW(func, KYR_ERR_DIVISION_BY_ZERO, file_of(a->type), "", 0);
          return nullptr;
        }
      if (!(dest = copy(a, dest))) return nullptr;
      for (int64_t i = 0; i < count; ++i) dest->data[i] = 1 / dest->data[i];
      return dest;
    }
    case KYR_SYMMETRIC_MATRIX: {
      if (!(dest = copy(a, dest))) {
        KYR_ERR_NEW("symmetric_matrix_invert", KYR_ERR_FAILED, kSymFile, "", 0);
        return nullptr;
      }
      int64_t info = 0;
      // The inverse goes through the Cholesky factor, so a symmetric matrix must be positive
      // definite, not merely invertible. The factor replaces the values in dest, so after a
      // failure dest no longer holds the matrix, and with dest equal to a the source is gone too.
      if (!dpptrf_(1, static_cast<int64_t>(n), dest->data, &info)) {
        // By LAPACK's convention a negative info names a bad argument, and a positive one the
        // leading minor at which the factorisation stopped.
        if (info < 0)
          KYR_ERR_NEW("symmetric_matrix_invert", KYR_ERR_BAD_ARG_KERNEL, kSymFile, "in dpptrf_()", 0);
        else
          KYR_ERR_NEW("symmetric_matrix_invert", KYR_ERR_NOT_POS_DEF, kSymFile, "", 0);
        return nullptr;
      }
      if (!dpptri_(1, static_cast<int64_t>(n), dest->data, &info)) {
        if (info < 0)
          KYR_ERR_NEW("symmetric_matrix_invert", KYR_ERR_BAD_ARG_KERNEL, kSymFile, "in dpptri_()", 0);
        else
          KYR_ERR_NEW("symmetric_matrix_invert", KYR_ERR_DIVISION_BY_ZERO, kSymFile, "", 0);
        return nullptr;
      }
      return dest;
    }
    default: {
      if (!(dest = copy(a, dest))) {
        KYR_ERR("triangular_matrix_invert", KYR_ERR_FAILED, kTriFile, "", 0);
        return nullptr;
      }
      int64_t info = 0;
      // Inverting the stored triangle serves both kinds, since the inverse of Uᵀ is the transpose
      // of U⁻¹; the result therefore keeps its kind and layout.
      if (!kyr_lapack_dtptri(1, 0, static_cast<int64_t>(n), dest->data, &info)) {
        KYR_ERR_NEW("triangular_matrix_invert", info < 0 ? KYR_ERR_BAD_ARG_KERNEL : KYR_ERR_FAILED, kTriFile, "", 0);
        return nullptr;
      }
      return dest;
    }
  }
}

// With an output given, the code goes there and no trace record is made; without one, a record is
// made. The output is written only on failure, so a caller must set it beforehand to tell the
// cases apart.
void report(int* error_code, int code, const char* func, const char* file, const char* message) {
  if (error_code)
    *error_code = code;
  else
    KYR_ERR_NEW(func, code, file, message, 0);
}

double sum_squares(const Kyr_SquMatrix* a);

}  // namespace

// Replaces a symmetric matrix by its lower Cholesky factor in the same block: packed {4, 2, 10}
// becomes {2, 1, 3}. On failure the record is still marked symmetric, but its values may be partly
// overwritten.
Kyr_Bool kyr_clapack_pptrf(Kyr_SquMatrix* dest, int* error_code) {
  // The trace keeps these names after the call returns: they live in static storage.
  static constexpr char kFile[] = "matvec_clapack", kFunc[] = "kyr_clapack_pptrf";
  const uint64_t n = dest->order;
  int64_t info = 0;
  if (!dpptrf_(1, static_cast<int64_t>(n), dest->data, &info)) {
    if (info < 0)
      report(error_code, KYR_ERR_BAD_ARG_KERNEL, kFunc, kFile, "to dpptrf_()");
    else
      report(error_code, KYR_ERR_NOT_POS_DEF, kFunc, kFile, "in dpptrf_()");
    return 0;
  }
  // The packed lower triangle of A now holds L: the record only changes its kind.
  if (!kyr_ltmat_set_size(dest, n)) {
    report(error_code, KYR_ERR_FAILED, kFunc, kFile, "");
    return 0;
  }
  return 1;
}

namespace {

Kyr_SquMatrix* cholesky_into(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest, int* error_code) {
  uint64_t n = a->order;
  switch (a->type) {
    case KYR_DIAGONAL_MATRIX:
      // Zero entries pass, since their root is 0; only negative ones are refused. The check runs
      // before the copy so that dest is untouched by a refusal.
      for (uint64_t i = 0; i < n; ++i)
        if (a->data[i] < 0) {
          report(error_code, KYR_ERR_NOT_POS_DEF, "diagonal_matrix_cholesky", kDiagFile, "");
          return nullptr;
        }
      if (!(dest = copy(a, dest))) return nullptr;
      for (uint64_t i = 0; i < n; ++i) dest->data[i] = std::sqrt(dest->data[i]);
      return dest;
    case KYR_SCALED_IDENT_MATRIX:
      if (a->data[0] < 0) {
        KYR_ERR_NEW("scalidI_matrix_cholesky_q", KYR_ERR_NEGATIVE_SCALE, kScalFile, "", 0);
        return nullptr;
      }
      if (!(dest = copy(a, dest))) return nullptr;
      dest->data[0] = std::sqrt(dest->data[0]);
      return dest;
    case KYR_SYMMETRIC_MATRIX: {
      // A copy that fails is reported as the invert reports it, in the trace, with or without an error-code output:
      // that output holds only the factorisation's own verdicts.
      if (!(dest = copy(a, dest))) {
        KYR_ERR_NEW("symmetric_matrix_cholesky", KYR_ERR_FAILED, kSymFile, "", 0);
        return nullptr;
      }
      // A matrix of zeros is reported as a plain failure, apart from the not-positive-definite
      // verdict of the factorisation. Order 0 is exempt, because its empty sum is also 0.
      if (n != 0 && sum_squares(dest) == 0) {
        report(error_code, KYR_ERR_FAILED, "symmetric_matrix_cholesky", kSymFile, "");
        return nullptr;
      }
      if (!kyr_clapack_pptrf(dest, error_code)) {
        // The outer record is added only when the inner failure was recorded in the trace too;
        // with an output, the code alone tells of it.
        if (!error_code) KYR_ERR("symmetric_matrix_cholesky", KYR_ERR_FAILED, kSymFile, "", 0);
        return nullptr;
      }
      return dest;
    }
    default: KYR_ERR_NEW("triangular_matrix_cholesky", KYR_ERR_BAD_TYPE, kTriFile, "", 0); return nullptr;
  }
}

// A record that a failed call formed for its result is released again.
Kyr_SquMatrix* release_unless(Kyr_SquMatrix* given, Kyr_SquMatrix* result, Kyr_SquMatrix* formed) {
  if (!result && !given && formed) kyr_squmat_free(formed);
  return result;
}

// A null destination is formed here and not left to the copy inside invert_into, because a failure
// there returns only null and the pointer needed to free the record would be lost.
Kyr_SquMatrix* invert(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest) {
  if (dest) return invert_into(a, dest);
  Kyr_SquMatrix* formed = dest_of(nullptr, a->type, a->order, op_name(a->type, Op::Invert));
  if (!formed) return nullptr;
  return release_unless(nullptr, invert_into(a, formed), formed);
}

// Forms a missing destination up front for the same reason as invert. The result is diagonal or
// scaled identity for those kinds, and lower triangular for a symmetric matrix.
Kyr_SquMatrix* cholesky(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest, int* error_code) {
  if (dest) return cholesky_into(a, dest, error_code);
  Kyr_SquMatrix* formed = dest_of(nullptr, a->type, a->order, op_name(a->type, Op::Cholesky));
  if (!formed) {
    // A symmetric factor that cannot be formed fails as a failed copy into it does.
    if (a->type == KYR_SYMMETRIC_MATRIX) KYR_ERR_NEW("symmetric_matrix_cholesky", KYR_ERR_FAILED, kSymFile, "", 0);
    return nullptr;
  }
  return release_unless(nullptr, cholesky_into(a, formed, error_code), formed);
}

double sum_squares(const Kyr_SquMatrix* a) {
  uint64_t n = a->order;
  double sum = 0;
  switch (a->type) {
    // The single factor appears n times on the diagonal, so its square is multiplied by the order.
    case KYR_SCALED_IDENT_MATRIX: return static_cast<double>(n) * a->data[0] * a->data[0];
    case KYR_SYMMETRIC_MATRIX:
      for (uint64_t i = 0; i < n; ++i) {
        sum += a->data[packed(i, i)] * a->data[packed(i, i)];
        // An element below the diagonal stands for two of the full matrix and counts twice: packed
        // {4, 2, 10} gives 16 + 2·4 + 100 = 124.
        for (uint64_t j = 0; j < i; ++j) sum += 2 * a->data[packed(i, j)] * a->data[packed(i, j)];
      }
      return sum;
    default:
      // For a diagonal or triangular matrix the elements outside the block are zero, so the stored
      // ones give the full sum.
      for (int64_t i = 0; i < kyr_squmat_data_size(a->type, n); ++i) sum += a->data[i] * a->data[i];
      return sum;
  }
}
double fnorm(const Kyr_SquMatrix* a) { return std::sqrt(sum_squares(a)); }

// Expands to a full n×n matrix; get supplies the mirrored half of a symmetric matrix and the zeros
// of the other kinds.
Kyr_Matrix* to_general(const Kyr_SquMatrix* a, Kyr_Matrix* r) {
  uint64_t n = a->order;
  r = r ? kyr_mat_set_dims(r, n, n) : kyr_mat_form_gen(nullptr, n, n, nullptr, 0);
  if (!r) {
    KYR_ERR(op_name(a->type, Op::ToGeneral), KYR_ERR_FAILED, file_of(a->type), "", 0);
    return nullptr;
  }
  for (uint64_t i = 0; i < n; ++i)
    for (uint64_t j = 0; j < n; ++j) kyr_mat_elem(r, i, j) = get(a, i, j);
  return r;
}

// One table serves every kind, because the functions branch on the record's type themselves. The
// entries are positional and must follow the field order of Kyr_SquMatrixFuncs.
constexpr Kyr_SquMatrixFuncs kFuncs = {set_elem, get,      inc_elem,    dec_elem, print,     copy,      scale,
                                       add,      sub,      multv,       rmult,    lmult,     rmult_squ, lrmult,
                                       invert,   cholesky, sum_squares, fnorm,    to_general};

// Relabels a record and grows its block when needed, without converting values: the same doubles
// are simply read under the new kind. The factorisations use this to turn a symmetric block into a
// triangle and back. Growing an owned block keeps its contents, while replacing a borrowed one
// starts with unset values.
Kyr_SquMatrix* retype(Kyr_SquMatrix* m, int type, uint64_t order) {
  int64_t count = kyr_squmat_data_size(type, order);
  if (count < 0) return nullptr;
  // Capacity only grows, so a smaller order keeps the larger block for later. A block of 6 doubles
  // holds a symmetric matrix of order 3 and is reused for a diagonal of order 5, but order 7 needs
  // a new size.
  if (m->data_size < static_cast<uint64_t>(count)) {
    auto bytes = static_cast<uint64_t>(count) * sizeof(double);
    // A borrowed block belongs to the caller and must not be reallocated, so a new one is taken
    // and the caller's is left alone.
    double* block = static_cast<double*>(m->data_allocated ? std::realloc(m->data, bytes) : std::malloc(bytes));
    if (!block) {
      KYR_ERR_NEW(op_name(type, Op::SetSize), KYR_ERR_NO_MEMORY, file_of(type), "", static_cast<int>(bytes));
      return nullptr;
    }
    // The fields change only after the allocation has succeeded, so a failure leaves the record
    // with its earlier block, kind and order.
    m->data = block;
    m->data_size = count;
    m->data_allocated = 1;
  }
  m->type = type;
  m->funcs = &kFuncs;
  m->order = order;
  return m;
}

// Initialises a record from scratch. A given m is treated as raw storage: its former fields are
// not read and a block it owned is not freed, so it should not own one at this point. The
// ownership flags set here decide what kyr_squmat_free releases.
Kyr_SquMatrix* form(Kyr_SquMatrix* m, int type, uint64_t order, double* data, uint64_t data_size, const char* func) {
  bool allocated = false;
  if (!m) {
    m = static_cast<Kyr_SquMatrix*>(std::malloc(sizeof(Kyr_SquMatrix)));
    if (!m) {
      KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file_of(type), "", static_cast<int>(sizeof(Kyr_SquMatrix)));
      return nullptr;
    }
    allocated = true;
  }
  m->record_allocated = allocated;
  // The caller's block is borrowed with data_size as its capacity in doubles. If that is too small
  // for the order, retype switches the record to a block of its own and the caller's array stays
  // unused.
  if (data) {
    m->data = data;
    m->data_size = data_size;
    m->data_allocated = 0;
  } else {
    // Without data, a nonzero data_size reserves capacity: 10 doubles with a symmetric order of 2
    // allow growth to order 4 without another allocation.
    uint64_t count = data_size ? data_size : static_cast<uint64_t>(kyr_squmat_data_size(type, order));
    m->data = count ? static_cast<double*>(std::malloc(count * sizeof(double))) : nullptr;
    if (count && !m->data) {
      KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file_of(type), "", static_cast<int>(count * sizeof(double)));
      if (allocated) std::free(m);
      return nullptr;
    }
    m->data_size = count;
    m->data_allocated = 1;
  }
  if (!retype(m, type, order)) {
    KYR_ERR(func, KYR_ERR_FAILED, file_of(type), "", 0);
    return nullptr;
  }
  return m;
}

}  // namespace

// Number of stored doubles, also used as the length of the copies, sums and scalings over a block.
// An unknown kind gives -1, so the result must be tested before it is made unsigned.
int64_t kyr_squmat_data_size(int type, uint64_t order) {
  switch (type) {
    case KYR_DIAGONAL_MATRIX: return static_cast<int64_t>(order);
    // The factor is stored whatever the order, so even order 0 takes one double.
    case KYR_SCALED_IDENT_MATRIX: return 1;
    case KYR_SYMMETRIC_MATRIX:
    case KYR_LOWER_TRI_MATRIX:
    case KYR_UPPER_TRI_MATRIX: return static_cast<int64_t>(packed_count(order));
    default: KYR_ERR_NEW("kyr_squmat_data_size", KYR_ERR_ILLEGAL_TYPE, "mat_square", "matrix", 0); return -1;
  }
}

// Only the symmetric, diagonal and scaled identity kinds are accepted; a triangular kind is set
// through kyr_ltmat_set_size or kyr_utmat_set_size.
Kyr_SquMatrix* kyr_squmat_set_type_size(Kyr_SquMatrix* m, int type, uint64_t order) {
  if (type != KYR_SYMMETRIC_MATRIX && type != KYR_DIAGONAL_MATRIX && type != KYR_SCALED_IDENT_MATRIX) {
    KYR_ERR_NEW("kyr_squmat_set_type_size", KYR_ERR_ILLEGAL_TYPE, "mat_square", "square matrix", 0);
    return nullptr;
  }
  if (!retype(m, type, order)) {
    KYR_ERR("kyr_squmat_set_type_size", KYR_ERR_FAILED, "mat_square", "", 0);
    return nullptr;
  }
  return m;
}

// Releases only what the record owns: a borrowed block and a record supplied by the caller
// survive. Such a record keeps its old block pointer and must be formed again before further use.
void kyr_squmat_free(Kyr_SquMatrix* m) {
  if (!m) return;
  if (m->data_allocated && m->data) std::free(m->data);
  if (m->record_allocated) std::free(m);
}
// The list ends at the first null, so it must close with a null pointer, and a null in the middle
// leaves the matrices after it unfreed.
void kyr_squmat_free_va(Kyr_SquMatrix* m, ...) {
  if (!m) return;
  kyr_squmat_free(m);
  va_list args;
  va_start(args, m);
  while (auto* next = va_arg(args, Kyr_SquMatrix*)) kyr_squmat_free(next);
  va_end(args);
}

Kyr_SquMatrix* kyr_diagmat_set_size(Kyr_SquMatrix* m, uint64_t order) { return retype(m, KYR_DIAGONAL_MATRIX, order); }
Kyr_SquMatrix* kyr_diagmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size) {
  return form(m, KYR_DIAGONAL_MATRIX, order, data, data_size, "kyr_diagmat_form_gen");
}
// Takes exactly order further arguments, each of which must be a double: an integer literal such
// as 1 is not converted in a variable argument list and must be written 1.0.
Kyr_SquMatrix* kyr_diagmat_fill_va(Kyr_SquMatrix* m, uint64_t order, ...) {
  if (!(m = dest_of(m, KYR_DIAGONAL_MATRIX, order, "kyr_diagmat_fill_va"))) return nullptr;
  va_list args;
  va_start(args, order);
  for (uint64_t i = 0; i < order; ++i) m->data[i] = va_arg(args, double);
  va_end(args);
  return m;
}
Kyr_SquMatrix* diagonal_matrix_fill_const_q(Kyr_SquMatrix* m, uint64_t order, double value) {
  if (!(m = dest_of(m, KYR_DIAGONAL_MATRIX, order, "diagonal_matrix_fill_const_q"))) return nullptr;
  for (uint64_t i = 0; i < order; ++i) m->data[i] = value;
  return m;
}

Kyr_SquMatrix* kyr_scalImat_set_size(Kyr_SquMatrix* m, uint64_t order) {
  return retype(m, KYR_SCALED_IDENT_MATRIX, order);
}
Kyr_SquMatrix* kyr_scalImat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size) {
  return form(m, KYR_SCALED_IDENT_MATRIX, order, data, data_size, "kyr_scalImat_form_gen");
}
// The order is only recorded; the one value fills the block for any order.
Kyr_SquMatrix* kyr_scalImat_fill_va(Kyr_SquMatrix* m, uint64_t order, double value) {
  if (!(m = dest_of(m, KYR_SCALED_IDENT_MATRIX, order, "kyr_scalImat_fill_va"))) return nullptr;
  m->data[0] = value;
  return m;
}

Kyr_SquMatrix* kyr_symmat_set_size(Kyr_SquMatrix* m, uint64_t order) { return retype(m, KYR_SYMMETRIC_MATRIX, order); }
Kyr_SquMatrix* kyr_symmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size) {
  return form(m, KYR_SYMMETRIC_MATRIX, order, data, data_size, "kyr_symmat_form_gen");
}
// Expects order·(order + 1)/2 doubles, the lower triangle row by row. For order 2 these are (0,
// 0), (1, 0) and (1, 1).
Kyr_SquMatrix* kyr_symmat_fill_va(Kyr_SquMatrix* m, uint64_t order, ...) {
  if (!(m = dest_of(m, KYR_SYMMETRIC_MATRIX, order, "kyr_symmat_fill_va"))) return nullptr;
  va_list args;
  va_start(args, order);
  for (uint64_t i = 0; i < packed_count(order); ++i) m->data[i] = va_arg(args, double);
  va_end(args);
  return m;
}
Kyr_SquMatrix* symmetric_matrix_fill_const_q(Kyr_SquMatrix* m, uint64_t order, double value) {
  if (!(m = dest_of(m, KYR_SYMMETRIC_MATRIX, order, "symmetric_matrix_fill_const_q"))) return nullptr;
  for (uint64_t i = 0; i < packed_count(order); ++i) m->data[i] = value;
  return m;
}
// Takes one double pointer for each stored element, in the order in which kyr_symmat_fill_va takes
// values. The count follows the order argument, not the record, so the two must agree.
Kyr_Bool kyr_symmat_read_va(const Kyr_SquMatrix* m, uint64_t order, ...) {
  va_list args;
  va_start(args, order);
  for (uint64_t i = 0; i < packed_count(order); ++i) *va_arg(args, double*) = m->data[i];
  va_end(args);
  return 1;
}
// Adds weight·x·xᵀ to a in place. The update is symmetric, so only the packed triangle is touched,
// and x must have at least as many elements as the order of a.
Kyr_Bool kyr_symmat_add_outer_i(Kyr_SquMatrix* a, const Kyr_Vector* x, double weight) {
  return kyr_blas_dspr(1, a->order, x->data, 1, a->data, weight);
}

// On a symmetric record of the same order this changes only the kind, which is how a finished
// Cholesky factor gets its type.
Kyr_SquMatrix* kyr_ltmat_set_size(Kyr_SquMatrix* m, uint64_t order) { return retype(m, KYR_LOWER_TRI_MATRIX, order); }
Kyr_SquMatrix* kyr_ltmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size) {
  return form(m, KYR_LOWER_TRI_MATRIX, order, data, data_size, "kyr_ltmat_form_gen");
}
Kyr_SquMatrix* kyr_utmat_set_size(Kyr_SquMatrix* m, uint64_t order) { return retype(m, KYR_UPPER_TRI_MATRIX, order); }
Kyr_SquMatrix* kyr_utmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size) {
  return form(m, KYR_UPPER_TRI_MATRIX, order, data, data_size, "kyr_utmat_form_gen");
}

// Computes op(A)·op(B) for a product known to be symmetric; nothing checks this, and the upper
// half is simply taken to mirror the lower. The inner dimension comes from a alone, so op(B) must
// have k rows and at least n columns.
Kyr_SquMatrix* kyr_mat_rmult_sym_gen(const Kyr_Matrix* a, int a_tr, const Kyr_Matrix* b, int b_tr, Kyr_SquMatrix* s) {
  uint64_t n = a_tr ? a->cols : a->rows;
  uint64_t k = a_tr ? a->rows : a->cols;
  if (!(s = dest_of(s, KYR_SYMMETRIC_MATRIX, n, "kyr_mat_rmult_sym_gen"))) return nullptr;
  for (uint64_t i = 0; i < n; ++i)
    for (uint64_t j = 0; j <= i; ++j) {
      double sum = 0;
      for (uint64_t l = 0; l < k; ++l) sum += op_b(a, a_tr, i, l) * op_b(b, b_tr, l, j);
      s->data[packed(i, j)] = sum;
    }
  return s;
}
