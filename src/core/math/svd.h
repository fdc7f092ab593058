// The singular value decomposition A = U * diag(w) * transpose(V), by the Golub-Reinsch method. The values come
// out non-negative and unsorted. Most callers want the members of Matrix instead.
#pragma once

#include <atomic>

/// Any other result is the index of a singular value that did not converge; the outputs are then useless.
inline constexpr int kSvdSuccess = -1;
inline constexpr int kSvdCancelled = 999999;

/// Row-major: `a` (m x n) becomes U, `v` (n x n) receives V. `work` is n doubles of scratch, or null.
int SvdDecompose(double* a, double* v, int m, int n, double* w, double* work = nullptr);

/// As SvdDecompose, with the rows of U from `firstRow` to before `endRow` alone final: the others hold what the
/// reflections left, before the rotations. Those rows come out with the same bits as the whole decomposition's.
int SvdDecomposeRows(double* a, double* v, int m, int n, double* w, int firstRow, int endRow);

/// SvdDecomposeRows with `a` stored by columns (element (r, c) at a[c * m + r]), `v` still by rows: the same steps in
/// the same order, to the same bits, with the long columns of a tall matrix lying together in memory.
int SvdDecomposeRowsByColumns(double* a, double* v, int m, int n, double* w, int firstRow, int endRow);

/// Column-major, with both `a` and `v` at leading dimension m >= n. A non-zero `*cancel` ends problems of
/// 160,000 elements or more; smaller ones ignore it.
int SvdDecomposeCancellable(double* a, double* v, int m, int n, double* w, const std::atomic<int>* cancel);
