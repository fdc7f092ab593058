// Variable-size dense matrices (column-major) and vectors. Every operation fills a record the caller owns or
// allocates one; records remember what they allocated. `_q` writes into a given destination or, given null, a new
// record that the caller then owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kyrrel/linalg/numerics.h"

// A matrix whose shape and capacity are separate: rows * cols elements are in use, while data_size
// may be larger. Records are set up by kyr_mat_form_gen.
struct Kyr_Matrix {
  uint64_t rows;
  uint64_t cols;
  double* data;  // element (i, j) at data[i + j * rows]
  // Capacity in elements, not bytes.
  uint64_t data_size;
  // Nonzero when the record owns data and kyr_mat_free may release it; 0 for a block lent by the
  // caller.
  int data_allocated;
  // Nonzero when forming allocated the record itself, so freeing the matrix also ends the record.
  int record_allocated;
};

// Single-precision counterpart, with the same layout and ownership rules.
struct Kyr_Matrix_f {
  uint64_t rows;
  uint64_t cols;
  float* data;
  uint64_t data_size;
  int data_allocated;
  int record_allocated;
};

// A vector with the same split between length and capacity; rows is the number of elements in use.
struct Kyr_Vector {
  uint64_t rows;
  double* data;
  uint64_t data_size;
  int data_allocated;
  int record_allocated;
};

// The reference allows assignment to the element. Indices are not checked, and the stride is the
// current rows, so changing rows changes which element an index pair names.
inline double& kyr_mat_elem(Kyr_Matrix* m, uint64_t i, uint64_t j) { return m->data[i + j * m->rows]; }
inline double kyr_mat_elem(const Kyr_Matrix* m, uint64_t i, uint64_t j) { return m->data[i + j * m->rows]; }

// Null m allocates the record; null data allocates the block, leaving its elements uninitialised.
Kyr_Matrix* kyr_mat_form_gen(Kyr_Matrix* m, uint64_t rows, uint64_t cols, double* data, uint64_t data_size);
// Returns m, or null on failure; the block may move, so pointers into data do not outlast the
// call.
Kyr_Matrix* kyr_mat_set_dims(Kyr_Matrix* m, uint64_t rows, uint64_t cols);
// Returns 1 on success and 0 on failure. An owned block ends up at exactly rows * cols elements.
Kyr_Bool kyr_mat_realloc_gen(Kyr_Matrix* m, uint64_t rows, uint64_t cols);
void kyr_mat_free(Kyr_Matrix* m);
void kyr_mat_free_va(Kyr_Matrix* m, ...);
Kyr_Matrix_f* kyr_matf_form_gen(Kyr_Matrix_f* m, uint64_t rows, uint64_t cols, float* data, uint64_t data_size);
Kyr_Matrix_f* kyr_matf_set_dims(Kyr_Matrix_f* m, uint64_t rows, uint64_t cols);
Kyr_Bool kyr_matf_realloc_gen(Kyr_Matrix_f* m, uint64_t rows, uint64_t cols);
void kyr_matf_free(Kyr_Matrix_f* m);

Kyr_Vector* kyr_vec_form_gen(Kyr_Vector* v, uint64_t rows, double* data, uint64_t data_size);
Kyr_Vector* kyr_vec_set_size(Kyr_Vector* v, uint64_t rows);
Kyr_Bool kyr_vec_realloc(Kyr_Vector* v, uint64_t rows);
void kyr_vec_free(Kyr_Vector* v);
void kyr_vec_free_va(Kyr_Vector* v, ...);

/// Sets the dimensions and stores rows × cols values given in row order.
Kyr_Matrix* kyr_mat_fill_va(Kyr_Matrix* m, uint64_t rows, uint64_t cols, ...);
Kyr_Matrix* kyr_mat_fill_const_q(Kyr_Matrix* m, uint64_t rows, uint64_t cols, double value);
Kyr_Vector* kyr_vec_fill_va(Kyr_Vector* v, uint64_t rows, ...);
Kyr_Vector* kyr_vec_fill_const_q(Kyr_Vector* v, uint64_t rows, double value);
Kyr_Bool kyr_vec_read_va(const Kyr_Vector* v, uint64_t count, ...);
Kyr_Bool kyr_mat_is_zero(const Kyr_Matrix* m);
Kyr_Matrix* kyr_mat_copy_block_q(Kyr_Matrix* dest, uint64_t dest_row, uint64_t dest_col, const Kyr_Matrix* source,
                                 int transpose, uint64_t source_row, uint64_t source_col, uint64_t block_rows,
                                 uint64_t block_cols);
Kyr_Matrix* kyr_mat_insert_vec_q(Kyr_Matrix* m, uint64_t row, uint64_t col, const Kyr_Vector* v, int along_row,
                                 uint64_t first, uint64_t count);

Kyr_Matrix* kyr_mat_copy_q(const Kyr_Matrix* a, Kyr_Matrix* b);
Kyr_Matrix* kyr_mat_scale_q(const Kyr_Matrix* a, Kyr_Matrix* b, double s);
Kyr_Matrix* kyr_mat_divide_q(const Kyr_Matrix* a, Kyr_Matrix* b, double s);
Kyr_Matrix* kyr_mat_tpose_q(Kyr_Matrix* a, Kyr_Matrix* b);
Kyr_Matrix_f* kyr_matf_tpose_q(Kyr_Matrix_f* a, Kyr_Matrix_f* b);
// A nonzero a_tr is refused with null. Passing a or b as r is supported when neither operand is
// transposed.
Kyr_Matrix* kyr_mat_add_gen(Kyr_Matrix* a, int a_tr, Kyr_Matrix* b, int b_tr, Kyr_Matrix* r);
Kyr_Matrix* kyr_mat_sub_gen(Kyr_Matrix* a, int a_tr, Kyr_Matrix* b, int b_tr, Kyr_Matrix* r);
Kyr_Vector* kyr_mat_multv_gen(const Kyr_Matrix* a, int a_tr, const Kyr_Vector* x, Kyr_Vector* y);
// Computes alpha * A * x + beta * y into y, with A transposed if a_tr is set. Here y must already
// have the result's length.
Kyr_Vector* kyr_mat_gemv(Kyr_Vector* y, const Kyr_Matrix* a, int a_tr, const Kyr_Vector* x, double alpha, double beta);
// Passing an operand as r is refused, and that operand stays intact.
Kyr_Matrix* kyr_mat_rmult_gen(const Kyr_Matrix* a, int a_tr, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* r);
Kyr_Vector* kyr_vec_copy_q(const Kyr_Vector* x, Kyr_Vector* y);
Kyr_Vector* kyr_vec_scale_q(const Kyr_Vector* x, Kyr_Vector* y, double s);
Kyr_Vector* kyr_vec_add_q(Kyr_Vector* x, Kyr_Vector* y, Kyr_Vector* z);
Kyr_Vector* kyr_vec_sub_q(Kyr_Vector* x, Kyr_Vector* y, Kyr_Vector* z);
double kyr_vec_dot(const Kyr_Vector* x, const Kyr_Vector* y);
