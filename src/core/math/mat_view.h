// Views of row-major blocks of doubles, and the dense kernels that work on them. An output must not overlap an
// operand. The kernels use AVX-512 or AVX2 where the processor has them; they allocate nothing and may run on any
// thread. Each kernel sums the products of an output element by k ascending and then adds the sum to the element, or
// takes it away; products and sums are rounded one by one, so the result has the same bits on every processor.
#pragma once

#include <cstdint>
#include <span>

/// Owns nothing. A vector is a view with one column.
struct MatView {
  double* data = nullptr;
  int rows = 0, cols = 0;
  std::int64_t stride = 0;

  double* operator[](int row) const { return data + row * stride; }
  MatView Block(int row, int col, int rowCount, int colCount) const {
    return {(*this)[row] + col, rowCount, colCount, stride};
  }
  MatView Columns(int col, int colCount) const { return Block(0, col, rows, colCount); }
  void Fill(double value) const;
  /// `source` has the same shape.
  void CopyFrom(const MatView& source) const;
};

/// m = a * b.
void MatMul(const MatView& m, const MatView& a, const MatView& b);
/// m = a * u, reading only the upper triangle of the square u.
void MatMulUpperTri(const MatView& m, const MatView& a, const MatView& u);
/// m -= transpose(a) * b.
void MatSubAtB(const MatView& m, const MatView& a, const MatView& b);
/// The same for the lower triangle of the square m, diagonal included; the rest of m is not touched.
void MatSubAtBLower(const MatView& m, const MatView& a, const MatView& b);
/// MatSubAtB (with `lower`, MatSubAtBLower) on some rows of m alone: m[rows[i]][j] -= the sum over k of a(k, i) b(k,
/// j), for ascending `rows`. With `liveBefore`, m.cols + 1 counts, before each column, of the columns of b that may
/// hold other than zeros, a run of columns of which none may is left out: its sums are zeros, which would leave m as
/// it is. Every element that is touched gets the bits that MatSubAtB gives it.
void MatSubAtBRows(const MatView& m, std::span<const int> rows, const MatView& a, const MatView& b,
                   const int* liveBefore, bool lower);
/// The same with a read in full: m[rows[i]][j] -= the sum over k of a(k, rows[i]) b(k, j). The rows left out are
/// those whose column of a holds only zeros, whose sums are zeros.
void MatSubAtBOnRows(const MatView& m, std::span<const int> rows, const MatView& a, const MatView& b,
                     const int* liveBefore, bool lower);
/// MatSubAtBLower in blocks that stay in the cache, for a large m.
void SymSubAtB(const MatView& m, const MatView& a, const MatView& b);
/// y -= transpose(a) * x.
void VecSubAtx(const MatView& y, const MatView& a, const MatView& x);

/// The forms of the matrix kernels, each wider than the one before: plain loops, 256-bit registers (AVX2) and 512-bit
/// registers (AVX-512). All of them give the same bits.
enum class KernelForm { Plain, Wide, Widest };
/// Runs the widest form that the processor has, up to `form`, so that tests can compare them.
void UseKernelForm(KernelForm form);
/// Runs the plain forms of the kernels even where the processor has wider ones, so that tests can compare the two.
void UsePlainKernels(bool plain);

/// The wide form keeps eight partial sums and fuses products into them.
double DotProduct(const double* a, const double* b, int count);
/// y += scale * x, the same bits in both forms.
void AddScaled(double* y, const double* x, double scale, int count);
/// p += q. Both forms of the loop, with and without 256-bit registers, give the same bits.
void AddDoubles(double* p, const double* q, int n);
/// The sum of the n values, added pairwise for accuracy over many terms: with c the largest power of two below the
/// count, the part from c on is added into the first part, then the count becomes c, until one value is left. The
/// values are used up as the sum is formed.
double PairwiseSum(double* values, int n);
/// (p, q) becomes (c p + s q, c q - s p), the same bits in both forms.
void RotateDoublePairs(double* p, double* q, int n, double c, double s);
