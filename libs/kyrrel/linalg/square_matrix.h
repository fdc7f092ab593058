// Square matrices with structure: one record whose kind selects a table of operations, so that callers multiply,
// invert and factorise without knowing the kind. Symmetric and triangular kinds store n(n+1)/2 packed values (the
// upper kind stores Uᵀ's packed lower triangle), the diagonal kind n, the scaled identity one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kyrrel/linalg/matrix.h"

enum Kyr_SquMatrixType : int {
  KYR_SYMMETRIC_MATRIX = 0,
  KYR_DIAGONAL_MATRIX = 1,
  KYR_SCALED_IDENT_MATRIX = 2,
  KYR_LOWER_TRI_MATRIX = 3,
  KYR_UPPER_TRI_MATRIX = 4,
};

struct Kyr_SquMatrixFuncs;

struct Kyr_SquMatrix {
  int type;  // Kyr_SquMatrixType
  uint64_t order;
  double* data;
  uint64_t data_size;
  const Kyr_SquMatrixFuncs* funcs;
  int data_allocated;
  int record_allocated;
};

/// The operation table of a kind. `dest` may be null for a new record; tr and inv select the transpose and inverse.
struct Kyr_SquMatrixFuncs {
  Kyr_Bool (*set)(Kyr_SquMatrix* a, uint64_t i, uint64_t j, double value);
  double (*get)(const Kyr_SquMatrix* a, uint64_t i, uint64_t j);
  Kyr_Bool (*increment)(Kyr_SquMatrix* a, uint64_t i, uint64_t j, double value);
  Kyr_Bool (*decrement)(Kyr_SquMatrix* a, uint64_t i, uint64_t j, double value);
  Kyr_Bool (*print)(FILE* file, const Kyr_SquMatrix* a, const char* prefix, int indent, const char* format);
  Kyr_SquMatrix* (*copy)(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest);
  Kyr_SquMatrix* (*scale)(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest, double s);
  Kyr_SquMatrix* (*add)(Kyr_SquMatrix* a, int a_tr, Kyr_SquMatrix* b, int b_tr, Kyr_SquMatrix* dest);
  Kyr_SquMatrix* (*sub)(Kyr_SquMatrix* a, int a_tr, Kyr_SquMatrix* b, int b_tr, Kyr_SquMatrix* dest);
  Kyr_Vector* (*multv)(const Kyr_SquMatrix* a, int a_tr, int a_inv, const Kyr_Vector* x, Kyr_Vector* y);
  Kyr_Matrix* (*rmult)(const Kyr_SquMatrix* a, int a_tr, int a_inv, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* r);
  Kyr_Matrix* (*lmult)(const Kyr_SquMatrix* a, int a_tr, int a_inv, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* r);
  Kyr_SquMatrix* (*rmult_squ)(const Kyr_SquMatrix* a, int a_tr, int a_inv, const Kyr_SquMatrix* b, int b_tr, int b_inv,
                              Kyr_SquMatrix* dest);
  Kyr_SquMatrix* (*lrmult)(const Kyr_SquMatrix* a, const Kyr_Matrix* b, int b_tr, Kyr_Matrix* temp, Kyr_SquMatrix* s);
  Kyr_SquMatrix* (*invert)(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest);
  Kyr_SquMatrix* (*cholesky)(const Kyr_SquMatrix* a, Kyr_SquMatrix* dest, int* error_code);
  double (*sum_squares)(const Kyr_SquMatrix* a);
  double (*fnorm)(const Kyr_SquMatrix* a);
  Kyr_Matrix* (*to_general)(const Kyr_SquMatrix* a, Kyr_Matrix* r);
};

Kyr_SquMatrix* kyr_squmat_set_type_size(Kyr_SquMatrix* m, int type, uint64_t order);
int64_t kyr_squmat_data_size(int type, uint64_t order);
void kyr_squmat_free(Kyr_SquMatrix* m);
void kyr_squmat_free_va(Kyr_SquMatrix* m, ...);

Kyr_SquMatrix* kyr_diagmat_set_size(Kyr_SquMatrix* m, uint64_t order);
Kyr_SquMatrix* kyr_diagmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size);
Kyr_SquMatrix* kyr_diagmat_fill_va(Kyr_SquMatrix* m, uint64_t order, ...);
Kyr_SquMatrix* diagonal_matrix_fill_const_q(Kyr_SquMatrix* m, uint64_t order, double value);

Kyr_SquMatrix* kyr_scalImat_set_size(Kyr_SquMatrix* m, uint64_t order);
Kyr_SquMatrix* kyr_scalImat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size);
Kyr_SquMatrix* kyr_scalImat_fill_va(Kyr_SquMatrix* m, uint64_t order, double scale);

Kyr_SquMatrix* kyr_symmat_set_size(Kyr_SquMatrix* m, uint64_t order);
Kyr_SquMatrix* kyr_symmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size);
/// The lower triangle's values row by row: (0,0), (1,0), (1,1), (2,0) ...
Kyr_SquMatrix* kyr_symmat_fill_va(Kyr_SquMatrix* m, uint64_t order, ...);
Kyr_SquMatrix* symmetric_matrix_fill_const_q(Kyr_SquMatrix* m, uint64_t order, double value);
Kyr_Bool kyr_symmat_read_va(const Kyr_SquMatrix* m, uint64_t order, ...);
/// A := A + weight·x·xᵀ on a symmetric matrix.
Kyr_Bool kyr_symmat_add_outer_i(Kyr_SquMatrix* a, const Kyr_Vector* x, double weight);

Kyr_SquMatrix* kyr_ltmat_set_size(Kyr_SquMatrix* m, uint64_t order);
/// Factors a symmetric record in place into the lower-triangular L of A = L·Lᵀ, retyping it. A failure (14: a bad
/// argument, 17: not positive definite, 1: the record could not be retyped) goes into `error_code` when it is given,
/// and is otherwise registered as a new failure.
Kyr_Bool kyr_clapack_pptrf(Kyr_SquMatrix* dest, int* error_code);
Kyr_SquMatrix* kyr_ltmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size);
Kyr_SquMatrix* kyr_utmat_set_size(Kyr_SquMatrix* m, uint64_t order);
Kyr_SquMatrix* kyr_utmat_form_gen(Kyr_SquMatrix* m, uint64_t order, double* data, uint64_t data_size);

/// op(A)·op(B) of two general matrices into a symmetric record (only the lower triangle is computed).
Kyr_SquMatrix* kyr_mat_rmult_sym_gen(const Kyr_Matrix* a, int a_tr, const Kyr_Matrix* b, int b_tr, Kyr_SquMatrix* s);
