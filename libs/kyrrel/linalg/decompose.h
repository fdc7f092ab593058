// The thin singular value decomposition of a general matrix and the eigen decomposition of a symmetric one, both
// by Householder reduction followed by shifted QR sweeps, and an accumulator of weighted outer products whose
// smallest eigenvector comes first.
#pragma once

#include "kyrrel/linalg/square_matrix.h"

/// A (m×n) = U (m×k) · diag(S) · VT (k×n), k = min(m, n), values non-negative and decreasing. A is overwritten with
/// the full square factor before the values are sorted: U's m×m of a tall or square A, VT's n×n of a wide one (an
/// empty A is left alone); callers that need A keep a copy.
Kyr_Bool kyr_mat_svd(Kyr_Matrix* a, Kyr_Matrix* u, Kyr_SquMatrix* s, Kyr_Matrix* vt, double* workspace,
                     uint64_t workspace_size);

/// The decomposition's core: B (p×q row-major) = Q·diag(d)·Rᵀ with Q replacing B and R q×q row-major; -1 when
/// p < q, else 0. With `complement`, the full p×p left factor's last p − q columns, p × (p − q) row-major.
int kyr_svd_core(int p, int q, double* b, double* d, double* r, double* complement = nullptr);

/// Eigenvalues of the symmetric A into the diagonal W and, given Z, unit eigenvectors as Z's columns; sorted
/// ascending with the flag. A is not changed.
Kyr_Bool kyr_symmat_eigen(const Kyr_SquMatrix* a, Kyr_SquMatrix* w, Kyr_Matrix* z, int sort, double* workspace,
                          uint64_t workspace_size);
Kyr_Bool sort_eigenstuff(Kyr_SquMatrix* w, Kyr_Matrix* z);

struct Kyr_SymEigen {
  Kyr_SquMatrix scatter;      // symmetric, order n
  Kyr_SquMatrix eigenvalues;  // diagonal, order n
  Kyr_Matrix eigenvectors;    // n×n, one per column
  Kyr_Vector work;
  int record_allocated;
};

Kyr_SymEigen* kyr_symeigen_form_data(Kyr_SymEigen* e, int n, double* work, uint64_t work_size);
Kyr_Bool kyr_symeigen_reset(Kyr_SymEigen* e);
/// Adds weight·v·vᵀ for the n values that follow.
Kyr_Bool kyr_symeigen_increment(Kyr_SymEigen* e, double weight, ...);
Kyr_Bool kyr_symeigen_solve(Kyr_SymEigen* e);
void kyr_symeigen_free(Kyr_SymEigen* e);
