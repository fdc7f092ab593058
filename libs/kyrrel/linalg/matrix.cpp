/*
 * Manages resizable column-major matrices and vectors and the arithmetic on them, much of which it
 * hands to the kyr_blas kernels. The form functions set up a record, the set and realloc functions
 * change its shape, and the free functions release what its ownership flags mark as its own.
 * Operations that may create their result first get a destination through sized, a fill or a copy,
 * and then write the elements. When an inner call fails, it registers the error and the outer
 * operation adds a record under its own name before returning null.
 */
#include "kyrrel/linalg/matrix.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kyrrel/linalg/dense_kernels.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kMatFile = "mat_gen";
constexpr const char* kMatfFile = "matf_gen";
constexpr const char* kVecFile = "vec_gen";

// Grows a record's block to `count` elements. A block the caller lent is replaced by one the record then owns,
// holding the lent block's elements, as a realloc of an owned block would.
template <typename Record, typename T>
bool grow(Record* m, uint64_t count, const char* func, const char* file) {
  // Capacity never shrinks here, so going from 10 elements to 4 and back to 10 needs no
  // allocation.
  if (count <= m->data_size) return true;
  T* block =
      static_cast<T*>(m->data_allocated ? std::realloc(m->data, count * sizeof(T)) : std::malloc(count * sizeof(T)));
  // The record has not been touched yet, and a failed realloc leaves the old block valid, so the
  // caller still holds a usable record.
  if (!block) {
    KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file, "", static_cast<int>(count * sizeof(T)));
    return false;
  }
  // Only the lent case needs the copy, since realloc carries the elements over itself. The lent
  // block is not freed; it remains the caller's.
  if (!m->data_allocated && m->data && m->data_size) std::memcpy(block, m->data, m->data_size * sizeof(T));
  m->data = block;
  m->data_size = count;
  m->data_allocated = 1;
  return true;
}

// Sets a record's capacity to exactly `count` elements. An owned block is resized (released for 0); a block the
// caller lent is kept when it is large enough and otherwise replaced by one the record owns.
template <typename Record, typename T>
bool reallocate(Record* m, uint64_t count, const char* func, const char* file) {
  if (!m->data_allocated) return grow<Record, T>(m, count, func, file);
  if (count == m->data_size) return true;
  // Zero is handled apart because realloc to size 0 may return null, which the check below would
  // take for lack of memory.
  if (count == 0) {
    std::free(m->data);
    m->data = nullptr;
    m->data_size = 0;
    return true;
  }
  auto* block = static_cast<T*>(std::realloc(m->data, count * sizeof(T)));
  if (!block) {
    KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file, "", static_cast<int>(count * sizeof(T)));
    return false;
  }
  m->data = block;
  m->data_size = count;
  return true;
}

// Sets up a record, allocating it when m is null. The fields of a given record are overwritten
// without being read, so it may be uninitialised, but a block it already owns must be freed
// beforehand.
template <typename Record, typename T>
Record* form(Record* m, uint64_t rows, uint64_t cols, T* data, uint64_t data_size, const char* func, const char* file) {
  bool allocated = false;
  if (!m) {
    m = static_cast<Record*>(std::malloc(sizeof(Record)));
    if (!m) {
      KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file, "", static_cast<int>(sizeof(Record)));
      return nullptr;
    }
    allocated = true;
  }
  // Remembered so that free_record releases the record only if it was allocated here.
  m->record_allocated = allocated;
  m->rows = rows;
  m->cols = cols;
  // A lent block is used in place, with data_size taken as its capacity in elements; it should
  // cover rows * cols.
  if (data) {
    m->data = data;
    m->data_size = data_size;
    m->data_allocated = 0;
    return m;
  }
  // A nonzero data_size reserves room beyond the current shape: a 2 × 3 matrix formed with 10 can
  // later become 2 × 5 without reallocating.
  uint64_t count = data_size ? data_size : rows * cols;
  m->data = nullptr;
  m->data_size = 0;
  // Set even when count is 0 and data stays null: a later grow then calls realloc on null, which
  // acts as malloc.
  m->data_allocated = 1;
  if (count && !(m->data = static_cast<T*>(std::malloc(count * sizeof(T))))) {
    KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file, "", static_cast<int>(count * sizeof(T)));
    // Only a record allocated in this call is released; one that was passed in stays with the
    // caller.
    if (allocated) std::free(m);
    return nullptr;
  }
  m->data_size = count;
  return m;
}

// Changes the shape after the capacity is secured, so a failure leaves the old dimensions in
// place. Elements keep their linear positions and are not rearranged: with 2 rows, data[2] is
// element (0, 1), but with 3 rows it is element (2, 0).
template <typename Record, typename T>
Record* set_dims(Record* m, uint64_t rows, uint64_t cols, const char* func, const char* file) {
  if (!grow<Record, T>(m, rows * cols, func, file)) return nullptr;
  m->rows = rows;
  m->cols = cols;
  return m;
}

// Releases the block and the record independently, according to their flags. A record that the
// caller supplied survives with its fields unchanged, so it must be formed again before reuse.
template <typename Record>
void free_record(Record* m) {
  if (!m) return;
  if (m->data_allocated && m->data) std::free(m->data);
  if (m->record_allocated) std::free(m);
}

// Sizes (or forms) the destination of an operation; null after a code-1 record.
Kyr_Matrix* sized(Kyr_Matrix* m, uint64_t rows, uint64_t cols, const char* func) {
  Kyr_Matrix* r = m ? kyr_mat_set_dims(m, rows, cols) : kyr_mat_form_gen(nullptr, rows, cols, nullptr, 0);
  if (!r) KYR_ERR(func, KYR_ERR_FAILED, kMatFile, "", 0);
  return r;
}
Kyr_Vector* sized(Kyr_Vector* v, uint64_t rows, const char* func) {
  Kyr_Vector* r = v ? kyr_vec_set_size(v, rows) : kyr_vec_form_gen(nullptr, rows, nullptr, 0);
  if (!r) KYR_ERR(func, KYR_ERR_FAILED, kVecFile, "", 0);
  return r;
}

}  // namespace

Kyr_Matrix* kyr_mat_form_gen(Kyr_Matrix* m, uint64_t rows, uint64_t cols, double* data, uint64_t data_size) {
  return form(m, rows, cols, data, data_size, "kyr_mat_form_gen", kMatFile);
}
Kyr_Matrix* kyr_mat_set_dims(Kyr_Matrix* m, uint64_t rows, uint64_t cols) {
  return set_dims<Kyr_Matrix, double>(m, rows, cols, "kyr_mat_set_dims", kMatFile);
}
// Unlike kyr_mat_set_dims, this also gives back surplus capacity of an owned block. The dimensions
// change only on success.
Kyr_Bool kyr_mat_realloc_gen(Kyr_Matrix* m, uint64_t rows, uint64_t cols) {
  if (!reallocate<Kyr_Matrix, double>(m, rows * cols, "kyr_mat_realloc_gen", kMatFile)) return 0;
  m->rows = rows;
  m->cols = cols;
  return 1;
}
void kyr_mat_free(Kyr_Matrix* m) { free_record(m); }
// The arguments must end with a null Kyr_Matrix pointer, which stops the loop. A null first
// argument ends the call at once, whatever follows it.
void kyr_mat_free_va(Kyr_Matrix* m, ...) {
  if (!m) return;
  kyr_mat_free(m);
  va_list args;
  va_start(args, m);
  while (auto* next = va_arg(args, Kyr_Matrix*)) kyr_mat_free(next);
  va_end(args);
}

Kyr_Matrix_f* kyr_matf_form_gen(Kyr_Matrix_f* m, uint64_t rows, uint64_t cols, float* data, uint64_t data_size) {
  return form(m, rows, cols, data, data_size, "kyr_matf_form_gen", kMatfFile);
}
Kyr_Matrix_f* kyr_matf_set_dims(Kyr_Matrix_f* m, uint64_t rows, uint64_t cols) {
  return set_dims<Kyr_Matrix_f, float>(m, rows, cols, "kyr_matf_set_dims", kMatfFile);
}
Kyr_Bool kyr_matf_realloc_gen(Kyr_Matrix_f* m, uint64_t rows, uint64_t cols) {
  if (!reallocate<Kyr_Matrix_f, float>(m, rows * cols, "kyr_matf_realloc_gen", kMatfFile)) return 0;
  m->rows = rows;
  m->cols = cols;
  return 1;
}
void kyr_matf_free(Kyr_Matrix_f* m) { free_record(m); }

// Follows the same steps as form, written out because that template also sets cols, which a vector
// does not have.
Kyr_Vector* kyr_vec_form_gen(Kyr_Vector* v, uint64_t rows, double* data, uint64_t data_size) {
  bool allocated = false;
  if (!v) {
    v = static_cast<Kyr_Vector*>(std::malloc(sizeof(Kyr_Vector)));
    if (!v) {
      KYR_ERR_NEW("kyr_vec_form_gen", KYR_ERR_NO_MEMORY, kVecFile, "", static_cast<int>(sizeof(Kyr_Vector)));
      return nullptr;
    }
    allocated = true;
  }
  v->record_allocated = allocated;
  v->rows = rows;
  if (data) {
    v->data = data;
    v->data_size = data_size;
    v->data_allocated = 0;
    return v;
  }
  uint64_t count = data_size ? data_size : rows;
  v->data = nullptr;
  v->data_size = 0;
  v->data_allocated = 1;
  if (count && !(v->data = static_cast<double*>(std::malloc(count * sizeof(double))))) {
    KYR_ERR_NEW("kyr_vec_form_gen", KYR_ERR_NO_MEMORY, kVecFile, "", static_cast<int>(count * sizeof(double)));
    if (allocated) std::free(v);
    return nullptr;
  }
  v->data_size = count;
  return v;
}
Kyr_Vector* kyr_vec_set_size(Kyr_Vector* v, uint64_t rows) {
  if (!grow<Kyr_Vector, double>(v, rows, "kyr_vec_set_size", kVecFile)) return nullptr;
  v->rows = rows;
  return v;
}
Kyr_Bool kyr_vec_realloc(Kyr_Vector* v, uint64_t rows) {
  if (!reallocate<Kyr_Vector, double>(v, rows, "kyr_vec_realloc", kVecFile)) return 0;
  v->rows = rows;
  return 1;
}
void kyr_vec_free(Kyr_Vector* v) { free_record(v); }
// Needs a terminating null Kyr_Vector pointer, as kyr_mat_free_va does for matrices.
void kyr_vec_free_va(Kyr_Vector* v, ...) {
  if (!v) return;
  kyr_vec_free(v);
  va_list args;
  va_start(args, v);
  while (auto* next = va_arg(args, Kyr_Vector*)) kyr_vec_free(next);
  va_end(args);
}

// Each variadic value must be a double, so write 1.0 rather than 1, and exactly rows * cols of
// them are read. For a 2 × 3 matrix given 1.0 to 6.0, the second value goes to element (0, 1),
// which is data[2].
Kyr_Matrix* kyr_mat_fill_va(Kyr_Matrix* m, uint64_t rows, uint64_t cols, ...) {
  m = sized(m, rows, cols, "kyr_mat_fill_va");
  if (!m) return nullptr;
  va_list args;
  va_start(args, cols);
  for (uint64_t i = 0; i < rows; ++i)
    for (uint64_t j = 0; j < cols; ++j) kyr_mat_elem(m, i, j) = va_arg(args, double);
  va_end(args);
  return m;
}
Kyr_Matrix* kyr_mat_fill_const_q(Kyr_Matrix* m, uint64_t rows, uint64_t cols, double value) {
  m = sized(m, rows, cols, "kyr_mat_fill_const_q");
  if (!m) return nullptr;
  // One linear pass is enough because the elements are contiguous and all get the same value.
  for (uint64_t i = 0; i < rows * cols; ++i) m->data[i] = value;
  return m;
}
// Reads exactly rows variadic arguments, each of which must be a double.
Kyr_Vector* kyr_vec_fill_va(Kyr_Vector* v, uint64_t rows, ...) {
  v = sized(v, rows, "kyr_vec_fill_va");
  if (!v) return nullptr;
  va_list args;
  va_start(args, rows);
  for (uint64_t i = 0; i < rows; ++i) v->data[i] = va_arg(args, double);
  va_end(args);
  return v;
}
Kyr_Vector* kyr_vec_fill_const_q(Kyr_Vector* v, uint64_t rows, double value) {
  v = sized(v, rows, "kyr_vec_fill_const_q");
  if (!v) return nullptr;
  for (uint64_t i = 0; i < rows; ++i) v->data[i] = value;
  return v;
}
// Stores the first count elements through the double pointers that follow. The count is not
// compared with v->rows, so the caller keeps it within the vector.
Kyr_Bool kyr_vec_read_va(const Kyr_Vector* v, uint64_t count, ...) {
  va_list args;
  va_start(args, count);
  for (uint64_t i = 0; i < count; ++i) *va_arg(args, double*) = v->data[i];
  va_end(args);
  return 1;
}
// A NaN makes the matrix nonzero, negative zero counts as zero, and a matrix without elements
// yields 1.
Kyr_Bool kyr_mat_is_zero(const Kyr_Matrix* m) {
  for (uint64_t i = 0; i < m->rows * m->cols; ++i)
    if (!(m->data[i] == 0)) return 0;
  return 1;
}
// Block sizes describe the area written in dest. With transpose set, the area read is block_cols ×
// block_rows: for a 2 × 3 block, dest offset (1, 2) takes source offset (2, 1). Neither matrix is
// resized, so both areas must lie within their dimensions.
Kyr_Matrix* kyr_mat_copy_block_q(Kyr_Matrix* dest, uint64_t dest_row, uint64_t dest_col, const Kyr_Matrix* source,
                                 int transpose, uint64_t source_row, uint64_t source_col, uint64_t block_rows,
                                 uint64_t block_cols) {
  for (uint64_t a = 0; a < block_rows; ++a)
    for (uint64_t b = 0; b < block_cols; ++b)
      kyr_mat_elem(dest, dest_row + a, dest_col + b) = transpose ? kyr_mat_elem(source, source_row + b, source_col + a)
                                                                 : kyr_mat_elem(source, source_row + a, source_col + b);
  return dest;
}
// Writes count elements of v, starting at index first, rightwards from (row, col) if along_row is
// set and downwards otherwise. The target must already be large enough.
Kyr_Matrix* kyr_mat_insert_vec_q(Kyr_Matrix* m, uint64_t row, uint64_t col, const Kyr_Vector* v, int along_row,
                                 uint64_t first, uint64_t count) {
  for (uint64_t b = 0; b < count; ++b) {
    if (along_row)
      kyr_mat_elem(m, row, col + b) = v->data[first + b];
    else
      kyr_mat_elem(m, row + b, col) = v->data[first + b];
  }
  return m;
}

Kyr_Matrix* kyr_mat_copy_q(const Kyr_Matrix* a, Kyr_Matrix* b) {
  // Copying onto itself needs no work; scaling and division rely on this same identity to run in
  // place.
  if (a == b) return b;
  b = sized(b, a->rows, a->cols, "kyr_mat_copy_q");
  if (!b) return nullptr;
  kyr_blas_dcopy(a->rows * a->cols, a->data, 1, b->data, 1);
  return b;
}
Kyr_Matrix* kyr_mat_scale_q(const Kyr_Matrix* a, Kyr_Matrix* b, double s) {
  // The copy sizes or creates b, so only the in-place case skips it.
  if (a != b && !(b = kyr_mat_copy_q(a, b))) {
    KYR_ERR("kyr_mat_scale_q", KYR_ERR_FAILED, kMatFile, "", 0);
    return nullptr;
  }
  kyr_blas_dscal(b->rows * b->cols, s, b->data, 1);
  return b;
}
Kyr_Matrix* kyr_mat_divide_q(const Kyr_Matrix* a, Kyr_Matrix* b, double s) {
  // Tested before the copy, so a refused division leaves b as it was.
  if (s == 0) {
    KYR_ERR_NEW("kyr_mat_divide_q", KYR_ERR_DIVISION_BY_ZERO, kMatFile, "", 0);
    return nullptr;
  }
  if (a != b && !(b = kyr_mat_copy_q(a, b))) {
    KYR_ERR("kyr_mat_divide_q", KYR_ERR_FAILED, kMatFile, "", 0);
    return nullptr;
  }
  // Dividing each element rounds once, whereas multiplying by a computed 1 / s would round twice.
  for (uint64_t i = 0; i < b->rows * b->cols; ++i) b->data[i] /= s;
  return b;
}

namespace {
// Shared by the double and float versions, which pass their own form and set functions so that b
// can be created or resized with the right element type.
template <typename Record, typename T>
Record* transpose(Record* a, Record* b, Record* (*form_fn)(Record*, uint64_t, uint64_t, T*, uint64_t),
                  Record* (*set_fn)(Record*, uint64_t, uint64_t), const char* func, const char* file) {
  uint64_t rows = a->rows, cols = a->cols;
  if (b == a) {
    // In place: square matrices only.
    for (uint64_t i = rows; i-- > 0;)
      for (uint64_t j = 0; j < i; ++j) std::swap(a->data[i + j * rows], a->data[j + i * rows]);
    a->rows = cols;
    a->cols = rows;
    return a;
  }
  b = b ? set_fn(b, cols, rows) : form_fn(nullptr, cols, rows, nullptr, 0);
  if (!b) {
    KYR_ERR(func, KYR_ERR_FAILED, file, "", 0);
    return nullptr;
  }
  for (uint64_t j = 0; j < cols; ++j)
    for (uint64_t i = 0; i < rows; ++i) b->data[j + i * cols] = a->data[i + j * rows];
  return b;
}
}  // namespace

Kyr_Matrix* kyr_mat_tpose_q(Kyr_Matrix* a, Kyr_Matrix* b) {
  return transpose<Kyr_Matrix, double>(a, b, kyr_mat_form_gen, kyr_mat_set_dims, "kyr_mat_tpose_q", kMatFile);
}
Kyr_Matrix_f* kyr_matf_tpose_q(Kyr_Matrix_f* a, Kyr_Matrix_f* b) {
  return transpose<Kyr_Matrix_f, float>(a, b, kyr_matf_form_gen, kyr_matf_set_dims, "kyr_matf_tpose_q", kMatfFile);
}

namespace {
// Computes a + sign * b into r, where sign is 1 or -1. Only b may be transposed. The shape comes
// from a, and b has to match it, after transposition if b_tr is set, because nothing here compares
// them.
Kyr_Matrix* add_or_sub(Kyr_Matrix* a, int a_tr, Kyr_Matrix* b, int b_tr, Kyr_Matrix* r, double sign, const char* func) {
  if (a_tr) {
    KYR_ERR_NEW(func, KYR_ERR_FAILED, kMatFile, "illegal flag combination", 0);
    return nullptr;
  }
  uint64_t n = a->rows * a->cols;
  // The kernels below walk both blocks linearly, which would pair the wrong elements of a
  // transposed operand, so this case indexes them one by one.
  if (b_tr) {
    if (!(r = sized(r, a->rows, a->cols, func))) return nullptr;
    for (uint64_t j = 0; j < a->cols; ++j)
      for (uint64_t i = 0; i < a->rows; ++i)
        kyr_mat_elem(r, i, j) = kyr_mat_elem(a, i, j) + sign * kyr_mat_elem(b, j, i);
    return r;
  }
  if (r == a) {
    kyr_blas_daxpy(n, sign, b->data, 1, a->data, 1);
    return a;
  }
  // The result replaces b, so b is negated first for a subtraction and a is then added: with a = 5
  // and b = 3, b becomes -3 and then 2.
  if (r == b) {
    if (sign < 0) kyr_blas_dscal(n, -1, b->data, 1);
    kyr_blas_daxpy(n, 1, a->data, 1, b->data, 1);
    return b;
  }
  // With a separate destination, a is copied and the signed b added to it, leaving both operands
  // unchanged.
  if (!(r = sized(r, a->rows, a->cols, func))) return nullptr;
  kyr_blas_dcopy(n, a->data, 1, r->data, 1);
  kyr_blas_daxpy(n, sign, b->data, 1, r->data, 1);
  return r;
}
}  // namespace

Kyr_Matrix* kyr_mat_add_gen(Kyr_Matrix* a, int a_tr, Kyr_Matrix* b, int b_tr, Kyr_Matrix* r) {
  return add_or_sub(a, a_tr, b, b_tr, r, 1, "kyr_mat_add_gen");
}
Kyr_Matrix* kyr_mat_sub_gen(Kyr_Matrix* a, int a_tr, Kyr_Matrix* b, int b_tr, Kyr_Matrix* r) {
  return add_or_sub(a, a_tr, b, b_tr, r, -1, "kyr_mat_sub_gen");
}

Kyr_Vector* kyr_mat_gemv(Kyr_Vector* y, const Kyr_Matrix* a, int a_tr, const Kyr_Vector* x, double alpha, double beta) {
  // A matrix without rows still passes a leading dimension of 1, the minimum that BLAS interfaces
  // accept.
  kyr_blas_dgemv(a_tr, a->rows, a->cols, a->data, a->rows ? a->rows : 1, x->data, alpha, beta, 1, y->data, 1);
  return y;
}
// Sizes y to the result length and zeroes it before the product reads x, so y must be a different
// vector from x.
Kyr_Vector* kyr_mat_multv_gen(const Kyr_Matrix* a, int a_tr, const Kyr_Vector* x, Kyr_Vector* y) {
  if (!(y = kyr_vec_fill_const_q(y, a_tr ? a->cols : a->rows, 0))) {
    KYR_ERR("kyr_mat_multv_gen", KYR_ERR_FAILED, kMatFile, "", 0);
    return nullptr;
  }
  return kyr_mat_gemv(y, a, a_tr, x, 1, 0);
}
Kyr_Matrix* kyr_mat_rmult_gen(const Kyr_Matrix* a, int a_tr, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* r) {
  // Refused before sizing, so that the operand is not cleared.
  if (r == a || r == b) {
    KYR_ERR_NEW("kyr_mat_rmult_gen", KYR_ERR_FAILED, kMatFile, "can't do matrix multiplication in-place", 0);
    return nullptr;
  }
  // The result is m × n and k is the shared inner dimension. With a 2 × 3 and transposed, and b 2
  // × 4, that gives m = 3, k = 2 and n = 4. The caller must ensure that b agrees with k.
  uint64_t m = a_tr ? a->cols : a->rows;
  uint64_t k = a_tr ? a->rows : a->cols;
  uint64_t n = b_tr ? b->rows : b->cols;
  if (!(r = kyr_mat_fill_const_q(r, m, n, 0))) {
    KYR_ERR("kyr_mat_rmult_gen", KYR_ERR_FAILED, kMatFile, "", 0);
    return nullptr;
  }
  kyr_blas_dgemm(a_tr, b_tr, m, n, k, a->data, a->rows ? a->rows : 1, b->data, b->rows ? b->rows : 1, 0, r->data,
                 r->rows ? r->rows : 1);
  return r;
}

Kyr_Vector* kyr_vec_copy_q(const Kyr_Vector* x, Kyr_Vector* y) {
  if (x == y) return y;
  if (!(y = sized(y, x->rows, "kyr_vec_copy_q"))) return nullptr;
  kyr_blas_dcopy(x->rows, x->data, 1, y->data, 1);
  return y;
}
namespace {
// The copy registers its own failure; the caller adds code 1 under its name.
Kyr_Vector* copied(const Kyr_Vector* x, Kyr_Vector* y, const char* func) {
  if (!(y = kyr_vec_copy_q(x, y))) KYR_ERR(func, KYR_ERR_FAILED, kVecFile, "", 0);
  return y;
}
}  // namespace

// With x == y the copy returns y untouched, so the scaling happens in place.
Kyr_Vector* kyr_vec_scale_q(const Kyr_Vector* x, Kyr_Vector* y, double s) {
  if (!(y = copied(x, y, "kyr_vec_scale_q"))) return nullptr;
  kyr_blas_dscal(y->rows, s, y->data, 1);
  return y;
}
Kyr_Vector* kyr_vec_add_q(Kyr_Vector* x, Kyr_Vector* y, Kyr_Vector* z) {
  // Addition is symmetric, so whichever operand doubles as the destination can accumulate the
  // other directly.
  if (z == x) return kyr_blas_daxpy(x->rows, 1, y->data, 1, x->data, 1), x;
  if (z == y) return kyr_blas_daxpy(x->rows, 1, x->data, 1, y->data, 1), y;
  if (!(z = copied(x, z, "kyr_vec_add_q"))) return nullptr;
  kyr_blas_daxpy(x->rows, 1, y->data, 1, z->data, 1);
  return z;
}
Kyr_Vector* kyr_vec_sub_q(Kyr_Vector* x, Kyr_Vector* y, Kyr_Vector* z) {
  if (z == x) return kyr_blas_daxpy(x->rows, -1, y->data, 1, x->data, 1), x;
  // Here y holds the subtrahend and receives the result, so it is negated before x is added,
  // giving x - y.
  if (z == y) {
    kyr_blas_dscal(y->rows, -1, y->data, 1);
    kyr_blas_daxpy(x->rows, 1, x->data, 1, y->data, 1);
    return y;
  }
  if (!(z = copied(x, z, "kyr_vec_sub_q"))) return nullptr;
  kyr_blas_daxpy(x->rows, -1, y->data, 1, z->data, 1);
  return z;
}
// The length comes from x, so y must have at least as many elements.
double kyr_vec_dot(const Kyr_Vector* x, const Kyr_Vector* y) { return kyr_blas_ddot(x->rows, x->data, 1, y->data, 1); }
