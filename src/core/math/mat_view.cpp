#include "core/math/mat_view.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Every product and sum here is rounded on its own: no form of a kernel uses fused multiply-add, so the wide and the
// plain forms give the same bits and a solve follows the same path on every processor.

namespace {

constexpr int kProductBlock = 128;
constexpr int kUpdateBlock = 96;

std::atomic<KernelForm> widestForm{KernelForm::Widest};

#if defined(__x86_64__)
bool HasWideKernels() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && widestForm.load(std::memory_order_relaxed) != KernelForm::Plain;
}

bool HasWidestKernels() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has && widestForm.load(std::memory_order_relaxed) == KernelForm::Widest;
}

// Without "fma" among the targets the compiler cannot fuse a product into the sum that follows it.
template <typename Loop>
[[gnu::target("avx2"), gnu::flatten]] void RunWithAvx2(Loop loop) {
  loop();
}
#endif

template <typename Loop>
void RunPairLoop(Loop loop) {
#if defined(__x86_64__)
  if (HasWideKernels()) return RunWithAvx2(loop);
#endif
  loop();
}

// m(i, j) += sign * sum over k of left(i, k) * b(k, j), with left(i, k) at a[i * aRowStep + k * aInnerStep]. The sum
// of each element is formed by k ascending before it meets the element.
struct Update {
  MatView m;
  const double* a;
  std::int64_t aRowStep, aInnerStep;
  MatView b;
  double sign;
  bool lowerOnly;
  int block;
  /// With these, output row i is row rowIndex[i] of m's storage, and the columns from j to j + 11 are left out when
  /// liveBefore[j + 12] (or [m.cols]) equals liveBefore[j]: none of them is live, so all their sums are zeros.
  const int* rowIndex = nullptr;
  const int* liveBefore = nullptr;

  int Row(int i) const { return rowIndex ? rowIndex[i] : i; }
};

void AddBuffer(double* out, const double* sums, int count, double sign) {
  if (sign < 0) {
    for (int c = 0; c < count; ++c) out[c] -= sums[c];
  } else {
    for (int c = 0; c < count; ++c) out[c] += sums[c];
  }
}

void ApplyPlain(const Update& u) {
  double sums[kProductBlock];
  for (int i = 0; i < u.m.rows; ++i) {
    const int width = std::max(u.lowerOnly ? std::min(u.Row(i) + 1, u.m.cols) : u.m.cols, 0);
    for (int j = 0; j < width; j += u.block) {
      const int count = std::min(u.block, width - j);
      std::fill_n(sums, count, 0.0);
      for (int k = 0; k < u.b.rows; ++k) {
        const double left = u.a[i * u.aRowStep + k * u.aInnerStep];
        const double* right = u.b[k] + j;
        for (int c = 0; c < count; ++c) sums[c] += left * right[c];
      }
      AddBuffer(u.m[u.Row(i)] + j, sums, count, u.sign);
    }
  }
}

#if defined(__x86_64__)
#define MV_WIDE __attribute__((target("avx2")))

MV_WIDE inline __m256i FirstLanes(int count) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

// Twelve running sums of one output row. Four of these, three operand vectors and one factor fill the registers.
template <int kVectors>
struct RowSums {
  __m256d s0, s1, s2;

  MV_WIDE inline __attribute__((always_inline)) void Add(const double* left, __m256d b0, __m256d b1, __m256d b2) {
    const __m256d factor = _mm256_broadcast_sd(left);
    s0 = _mm256_add_pd(s0, _mm256_mul_pd(factor, b0));
    if (kVectors > 1) s1 = _mm256_add_pd(s1, _mm256_mul_pd(factor, b1));
    if (kVectors > 2) s2 = _mm256_add_pd(s2, _mm256_mul_pd(factor, b2));
  }
};

MV_WIDE inline __attribute__((always_inline)) __m256d Combine(__m256d out, __m256d sum, bool subtract) {
  return subtract ? _mm256_sub_pd(out, sum) : _mm256_add_pd(out, sum);
}

MV_WIDE inline __attribute__((always_inline)) void AddLanes(double* out, __m256d sum, bool subtract, int count) {
  if (count >= 4) {
    _mm256_storeu_pd(out, Combine(_mm256_loadu_pd(out), sum, subtract));
  } else if (count > 0) {
    const __m256i mask = FirstLanes(count);
    _mm256_maskstore_pd(out, mask, Combine(_mm256_maskload_pd(out, mask), sum, subtract));
  }
}

template <int kVectors>
MV_WIDE inline __attribute__((always_inline)) void StoreRow(const Update& u, int i, int j, RowSums<kVectors> sums) {
  if (i >= u.m.rows) return;
  const int row = u.Row(i);
  const int count = (u.lowerOnly ? std::min(row + 1, u.m.cols) : u.m.cols) - j;
  const bool subtract = u.sign < 0;
  double* out = u.m[row] + j;
  AddLanes(out, sums.s0, subtract, count);
  if (kVectors > 1) AddLanes(out + 4, sums.s1, subtract, count - 4);
  if (kVectors > 2) AddLanes(out + 8, sums.s2, subtract, count - 8);
}

// Four rows from i by 4 * kVectors columns from j, held in registers as the buffer of their sums. Rows past the end
// repeat the last one and are not stored.
template <int kVectors, bool kRagged>
MV_WIDE void ApplyPatch(const Update& u, int i, int j) {
  const __m256d zero = _mm256_setzero_pd();
  RowSums<kVectors> r0{zero, zero, zero}, r1 = r0, r2 = r0, r3 = r0;
  const int last = u.m.rows - 1 - i;
  const std::int64_t o1 = std::min(1, last) * u.aRowStep, o2 = std::min(2, last) * u.aRowStep,
                     o3 = std::min(3, last) * u.aRowStep, aStep = u.aInnerStep, bStep = u.b.stride;
  const __m256i tail = FirstLanes(u.m.cols - j - 4 * (kVectors - 1));
  const double* a = u.a + i * u.aRowStep;
  const double* b = u.b.data + j;
  for (int k = u.b.rows; k > 0; --k, a += aStep, b += bStep) {
    const double* end = b + 4 * (kVectors - 1);
    const __m256d lastVector = kRagged ? _mm256_maskload_pd(end, tail) : _mm256_loadu_pd(end);
    const __m256d b0 = kVectors > 1 ? _mm256_loadu_pd(b) : lastVector;
    const __m256d b1 = kVectors > 2 ? _mm256_loadu_pd(b + 4) : lastVector;
    r0.Add(a, b0, b1, lastVector);
    r1.Add(a + o1, b0, b1, lastVector);
    r2.Add(a + o2, b0, b1, lastVector);
    r3.Add(a + o3, b0, b1, lastVector);
  }
  StoreRow(u, i, j, r0);
  StoreRow(u, i + 1, j, r1);
  StoreRow(u, i + 2, j, r2);
  StoreRow(u, i + 3, j, r3);
}

void ApplyWide(const Update& u) {
  for (int j = 0; j < u.m.cols; j += 12) {
    const int left = u.m.cols - j;
    if (u.liveBefore && u.liveBefore[std::min(j + 12, u.m.cols)] == u.liveBefore[j]) continue;
    const auto patch = left >= 12 ? ApplyPatch<3, false>
                       : left > 8 ? ApplyPatch<3, true>
                       : left > 4 ? ApplyPatch<2, true>
                                  : ApplyPatch<1, true>;
    // On the lower triangle, the rows above the patch's first column take nothing from it.
    int first = 0;
    if (u.lowerOnly) {
      first = u.rowIndex ? static_cast<int>(std::lower_bound(u.rowIndex, u.rowIndex + u.m.rows, j) - u.rowIndex) : j;
    }
    for (int i = first; i < u.m.rows; i += 4) patch(u, i, j);
  }
}

// The same patches eight lanes to a register. The target has no "fma" of its own, but 512-bit registers come with
// fused multiply-adds, so each product passes through Opaque, which the compiler cannot fuse into the sum after it.
#define MV_WIDEST __attribute__((target("avx512f")))

MV_WIDEST inline __attribute__((always_inline)) __m512d Opaque(__m512d value) {
  asm("" : "+v"(value));
  return value;
}

MV_WIDEST inline __attribute__((always_inline)) __mmask8 FirstLanes8(int count) {
  return static_cast<__mmask8>((1u << std::clamp(count, 0, 8)) - 1);
}

template <int kVectors>
struct RowSums8 {
  __m512d s0, s1, s2;

  MV_WIDEST inline __attribute__((always_inline)) void Add(const double* left, __m512d b0, __m512d b1, __m512d b2) {
    const __m512d factor = _mm512_set1_pd(*left);
    s0 = _mm512_add_pd(s0, Opaque(_mm512_mul_pd(factor, b0)));
    if (kVectors > 1) s1 = _mm512_add_pd(s1, Opaque(_mm512_mul_pd(factor, b1)));
    if (kVectors > 2) s2 = _mm512_add_pd(s2, Opaque(_mm512_mul_pd(factor, b2)));
  }
};

MV_WIDEST inline __attribute__((always_inline)) void AddLanes8(double* out, __m512d sum, bool subtract, int count) {
  if (count >= 8) {
    const __m512d before = _mm512_loadu_pd(out);
    _mm512_storeu_pd(out, subtract ? _mm512_sub_pd(before, sum) : _mm512_add_pd(before, sum));
  } else if (count > 0) {
    const __mmask8 mask = FirstLanes8(count);
    const __m512d before = _mm512_maskz_loadu_pd(mask, out);
    _mm512_mask_storeu_pd(out, mask, subtract ? _mm512_sub_pd(before, sum) : _mm512_add_pd(before, sum));
  }
}

template <int kVectors>
MV_WIDEST inline __attribute__((always_inline)) void StoreRow8(const Update& u, int i, int j, RowSums8<kVectors> sums) {
  if (i >= u.m.rows) return;
  const int row = u.Row(i);
  const int count = (u.lowerOnly ? std::min(row + 1, u.m.cols) : u.m.cols) - j;
  const bool subtract = u.sign < 0;
  double* out = u.m[row] + j;
  AddLanes8(out, sums.s0, subtract, count);
  if (kVectors > 1) AddLanes8(out + 8, sums.s1, subtract, count - 8);
  if (kVectors > 2) AddLanes8(out + 16, sums.s2, subtract, count - 16);
}

// Four rows from i by 8 * kVectors columns from j; the last vector reaches past m's columns when kRagged.
template <int kVectors, bool kRagged>
MV_WIDEST void ApplyPatch8(const Update& u, int i, int j) {
  const __m512d zero = _mm512_setzero_pd();
  RowSums8<kVectors> r0{zero, zero, zero}, r1 = r0, r2 = r0, r3 = r0;
  const int last = u.m.rows - 1 - i;
  const std::int64_t o1 = std::min(1, last) * u.aRowStep, o2 = std::min(2, last) * u.aRowStep,
                     o3 = std::min(3, last) * u.aRowStep, aStep = u.aInnerStep, bStep = u.b.stride;
  const __mmask8 tail = FirstLanes8(u.m.cols - j - 8 * (kVectors - 1));
  const double* a = u.a + i * u.aRowStep;
  const double* b = u.b.data + j;
  for (int k = u.b.rows; k > 0; --k, a += aStep, b += bStep) {
    const double* end = b + 8 * (kVectors - 1);
    const __m512d lastVector = kRagged ? _mm512_maskz_loadu_pd(tail, end) : _mm512_loadu_pd(end);
    const __m512d b0 = kVectors > 1 ? _mm512_loadu_pd(b) : lastVector;
    const __m512d b1 = kVectors > 2 ? _mm512_loadu_pd(b + 8) : lastVector;
    r0.Add(a, b0, b1, lastVector);
    r1.Add(a + o1, b0, b1, lastVector);
    r2.Add(a + o2, b0, b1, lastVector);
    r3.Add(a + o3, b0, b1, lastVector);
  }
  StoreRow8(u, i, j, r0);
  StoreRow8(u, i + 1, j, r1);
  StoreRow8(u, i + 2, j, r2);
  StoreRow8(u, i + 3, j, r3);
}

// Runs of eight columns of which none is live are left out; a patch takes up to three live runs that follow each
// other.
void ApplyWidest(const Update& u) {
  const auto dead = [&](int j) { return u.liveBefore && u.liveBefore[std::min(j + 8, u.m.cols)] == u.liveBefore[j]; };
  for (int j = 0; j < u.m.cols;) {
    if (dead(j)) {
      j += 8;
      continue;
    }
    int vectors = 1;
    while (vectors < 3 && j + 8 * vectors < u.m.cols && !dead(j + 8 * vectors)) ++vectors;
    const bool ragged = j + 8 * vectors > u.m.cols;
    using Patch = void (*)(const Update&, int, int);
    static constexpr Patch kPatches[2][3] = {{ApplyPatch8<1, false>, ApplyPatch8<2, false>, ApplyPatch8<3, false>},
                                             {ApplyPatch8<1, true>, ApplyPatch8<2, true>, ApplyPatch8<3, true>}};
    const Patch patch = kPatches[ragged][vectors - 1];
    int first = 0;
    if (u.lowerOnly) {
      first = u.rowIndex ? static_cast<int>(std::lower_bound(u.rowIndex, u.rowIndex + u.m.rows, j) - u.rowIndex) : j;
    }
    for (int i = first; i < u.m.rows; i += 4) patch(u, i, j);
    j += 8 * vectors;
  }
}

// Unoptimised builds leave this to us; without it the plain code that follows runs slowly.
MV_WIDE void LeaveWideCode() { _mm256_zeroupper(); }
#endif

void Apply(const Update& u) {
#if defined(__x86_64__)
  if (HasWidestKernels()) {
    ApplyWidest(u);
    return LeaveWideCode();
  }
  if (HasWideKernels()) {
    ApplyWide(u);
    return LeaveWideCode();
  }
#endif
  ApplyPlain(u);
}

}  // namespace

void UseKernelForm(KernelForm form) { widestForm.store(form, std::memory_order_relaxed); }

void UsePlainKernels(bool plain) { UseKernelForm(plain ? KernelForm::Plain : KernelForm::Widest); }

double DotProduct(const double* a, const double* b, int count) {
  // Eight running sums, combined in a fixed order: the wide form keeps them in two registers, the plain form in
  // memory, and both give the same bits.
  double sum = 0;
  RunPairLoop([&sum, a, b, count] {
    double lanes[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
      for (int l = 0; l < 8; ++l) lanes[l] += a[i + l] * b[i + l];
    }
    double pairs[4];
    for (int l = 0; l < 4; ++l) pairs[l] = lanes[l] + lanes[l + 4];
    double total = (pairs[0] + pairs[1]) + (pairs[2] + pairs[3]);
    for (; i < count; ++i) total += a[i] * b[i];
    sum = total;
  });
  return sum;
}

void AddDoubles(double* p, const double* q, int n) {
  RunPairLoop([=] {
    for (int i = 0; i < n; ++i) p[i] += q[i];
  });
}

double PairwiseSum(double* values, int n) {
  if (n <= 0) return 0;
  while (n > 1) {
    int half = 1;
    while (half * 2 < n) half *= 2;
    AddDoubles(values, values + half, n - half);
    n = half;
  }
  return values[0];
}

void RotateDoublePairs(double* p, double* q, int n, double c, double s) {
  RunPairLoop([=] {
    for (int i = 0; i < n; ++i) {
      const double a = p[i], b = q[i];
      p[i] = c * a + s * b;
      q[i] = c * b - s * a;
    }
  });
}

void AddScaled(double* y, const double* x, double scale, int count) {
  RunPairLoop([=] {
    for (int i = 0; i < count; ++i) y[i] += scale * x[i];
  });
}

void MatView::Fill(double value) const {
  for (int i = 0; i < rows && cols > 0; ++i) {
    if (value == 0) {
      __builtin_memset((*this)[i], 0, cols * sizeof(double));
    } else {
      std::fill_n((*this)[i], cols, value);
    }
  }
}

void MatView::CopyFrom(const MatView& source) const {
  for (int i = 0; i < rows; ++i) std::copy_n(source[i], cols, (*this)[i]);
}

void MatMul(const MatView& m, const MatView& a, const MatView& b) {
  m.Fill(0);
  Apply({m, a.data, a.stride, 1, b, 1, false, kProductBlock});
}

void MatMulUpperTri(const MatView& m, const MatView& a, const MatView& u) {
  const int n = m.cols;
  RunPairLoop([&] {
    for (int i = 0; i < m.rows; ++i) {
      double* row = m[i];
      const double* left = a[i];
      for (int c = 0; c < n; ++c) row[c] = left[0] * u[0][c];
      for (int j = 1; j < n; ++j) {
        const double factor = left[j];
        const double* right = u[j];
        for (int c = j; c < n; ++c) row[c] += factor * right[c];
      }
    }
  });
}

void MatSubAtB(const MatView& m, const MatView& a, const MatView& b) {
  Apply({m, a.data, 1, a.stride, b, -1, false, kUpdateBlock});
}

void MatSubAtBLower(const MatView& m, const MatView& a, const MatView& b) {
  Apply({m, a.data, 1, a.stride, b, -1, true, kUpdateBlock});
}

void MatSubAtBRows(const MatView& m, std::span<const int> rows, const MatView& a, const MatView& b,
                   const int* liveBefore, bool lower) {
  Update u{{m.data, static_cast<int>(rows.size()), m.cols, m.stride}, a.data, 1, a.stride, b, -1, lower, kUpdateBlock};
  u.rowIndex = rows.data();
  u.liveBefore = liveBefore;
  Apply(u);
}

void SymSubAtB(const MatView& m, const MatView& a, const MatView& b) {
  for (int r = 0; r < m.rows; r += kUpdateBlock) {
    const int height = std::min(kUpdateBlock, m.rows - r);
    for (int c = 0; c < r; c += kUpdateBlock) {
      MatSubAtB(m.Block(r, c, height, kUpdateBlock), a.Columns(r, height), b.Columns(c, kUpdateBlock));
    }
    MatSubAtBLower(m.Block(r, r, height, height), a.Columns(r, height), b.Columns(r, height));
  }
}

void VecSubAtx(const MatView& y, const MatView& a, const MatView& x) {
  RunPairLoop([&] {
    double sums[kProductBlock];
    for (int j = 0; j < a.cols; j += kProductBlock) {
      const int count = std::min(kProductBlock, a.cols - j);
      std::fill_n(sums, count, 0.0);
      for (int k = 0; k < a.rows; ++k) {
        const double factor = x[k][0];
        const double* right = a[k] + j;
        for (int c = 0; c < count; ++c) sums[c] += factor * right[c];
      }
      for (int c = 0; c < count; ++c) y[j + c][0] -= sums[c];
    }
  });
}
