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
  /// liveBefore[j + 12] (or [m.cols]) equals liveBefore[j]: none of them is live, so all their sums are zeros. With
  /// `indexLeft`, left(i, k) is read for row rowIndex[i] too.
  const int* rowIndex = nullptr;
  const int* liveBefore = nullptr;
  bool indexLeft = false;

  int Row(int i) const { return rowIndex ? rowIndex[i] : i; }
  std::int64_t LeftOffset(int i) const { return (indexLeft ? rowIndex[i] : i) * aRowStep; }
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
        const double left = u.a[u.LeftOffset(i) + k * u.aInnerStep];
        const double* right = u.b[k] + j;
        for (int c = 0; c < count; ++c) sums[c] += left * right[c];
      }
      AddBuffer(u.m[u.Row(i)] + j, sums, count, u.sign);
    }
  }
}

#if defined(__x86_64__)
#define MV_WIDE __attribute__((target("avx2")))
// The 512-bit registers come with fused multiply-adds: there each product passes through an empty asm statement,
// which the compiler cannot fuse into the sum after it.
#define MV_WIDEST __attribute__((target("avx512f")))

// The registers of one form of the patches below, with the few operations that the patches make of them: four
// lanes to a 256-bit register, eight to a 512-bit one. These take and give their vectors by reference, so that
// the patch code, which has neither target of its own, passes no vector by value; each form's entry points inline
// all of it (see ApplyPatch4 and ApplyPatch8).
struct Lanes4 {
  using Vector = __m256d;
  using Mask = __m256i;
  static constexpr int kLanes = 4;

  MV_WIDE static inline void Zero(Vector& v) { v = _mm256_setzero_pd(); }
  MV_WIDE static inline void FirstLanes(Mask& mask, int count) {
    mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
  }
  MV_WIDE static inline void Load(Vector& v, const double* p) { v = _mm256_loadu_pd(p); }
  MV_WIDE static inline void LoadFirst(Vector& v, const double* p, const Mask& mask) {
    v = _mm256_maskload_pd(p, mask);
  }
  MV_WIDE static inline void Broadcast(Vector& v, const double* p) { v = _mm256_broadcast_sd(p); }
  /// sum += factor * b, the product rounded before the sum.
  MV_WIDE static inline void AddProduct(Vector& sum, const Vector& factor, const Vector& b) {
    sum = _mm256_add_pd(sum, _mm256_mul_pd(factor, b));
  }
  MV_WIDE static inline void Store(double* p, const Vector& v) { _mm256_storeu_pd(p, v); }
  MV_WIDE static inline void StoreFirst(double* p, const Vector& v, const Mask& mask) {
    _mm256_maskstore_pd(p, mask, v);
  }
  /// value -= sum or value += sum.
  MV_WIDE static inline void Combine(Vector& value, const Vector& sum, bool subtract) {
    value = subtract ? _mm256_sub_pd(value, sum) : _mm256_add_pd(value, sum);
  }
};

struct Lanes8 {
  using Vector = __m512d;
  using Mask = __mmask8;
  static constexpr int kLanes = 8;

  MV_WIDEST static inline void Zero(Vector& v) { v = _mm512_setzero_pd(); }
  MV_WIDEST static inline void FirstLanes(Mask& mask, int count) {
    mask = static_cast<__mmask8>((1u << std::clamp(count, 0, kLanes)) - 1);
  }
  MV_WIDEST static inline void Load(Vector& v, const double* p) { v = _mm512_loadu_pd(p); }
  MV_WIDEST static inline void LoadFirst(Vector& v, const double* p, const Mask& mask) {
    v = _mm512_maskz_loadu_pd(mask, p);
  }
  MV_WIDEST static inline void Broadcast(Vector& v, const double* p) { v = _mm512_set1_pd(*p); }
  MV_WIDEST static inline void AddProduct(Vector& sum, const Vector& factor, const Vector& b) {
    __m512d product = _mm512_mul_pd(factor, b);
    asm("" : "+v"(product));
    sum = _mm512_add_pd(sum, product);
  }
  MV_WIDEST static inline void Store(double* p, const Vector& v) { _mm512_storeu_pd(p, v); }
  MV_WIDEST static inline void StoreFirst(double* p, const Vector& v, const Mask& mask) {
    _mm512_mask_storeu_pd(p, mask, v);
  }
  MV_WIDEST static inline void Combine(Vector& value, const Vector& sum, bool subtract) {
    value = subtract ? _mm512_sub_pd(value, sum) : _mm512_add_pd(value, sum);
  }
};

// The first `count` lanes of the sum are added to out, or taken from it; none when count is 0 or less.
template <class Lanes>
[[gnu::always_inline]] inline void AddLanes(double* out, const typename Lanes::Vector& sum, bool subtract, int count) {
  typename Lanes::Vector value;
  if (count >= Lanes::kLanes) {
    Lanes::Load(value, out);
    Lanes::Combine(value, sum, subtract);
    Lanes::Store(out, value);
  } else if (count > 0) {
    typename Lanes::Mask mask;
    Lanes::FirstLanes(mask, count);
    Lanes::LoadFirst(value, out, mask);
    Lanes::Combine(value, sum, subtract);
    Lanes::StoreFirst(out, value, mask);
  }
}

// kVectors registers of running sums of one output row. Four of these, the operand vectors and one factor fit in
// the registers of either form.
template <class Lanes, int kVectors>
struct RowSums {
  using Vector = typename Lanes::Vector;
  Vector s0, s1, s2;

  [[gnu::always_inline]] inline void Add(const double* left, const Vector& b0, const Vector& b1, const Vector& b2) {
    Vector factor;
    Lanes::Broadcast(factor, left);
    Lanes::AddProduct(s0, factor, b0);
    if constexpr (kVectors > 1) Lanes::AddProduct(s1, factor, b1);
    if constexpr (kVectors > 2) Lanes::AddProduct(s2, factor, b2);
  }
};

template <class Lanes, int kVectors>
[[gnu::always_inline]] inline void StoreRow(const Update& u, int i, int j, const RowSums<Lanes, kVectors>& sums) {
  if (i >= u.m.rows) return;
  constexpr int lanes = Lanes::kLanes;
  const int row = u.Row(i);
  const int count = (u.lowerOnly ? std::min(row + 1, u.m.cols) : u.m.cols) - j;
  const bool subtract = u.sign < 0;
  double* out = u.m[row] + j;
  AddLanes<Lanes>(out, sums.s0, subtract, count);
  if constexpr (kVectors > 1) AddLanes<Lanes>(out + lanes, sums.s1, subtract, count - lanes);
  if constexpr (kVectors > 2) AddLanes<Lanes>(out + 2 * lanes, sums.s2, subtract, count - 2 * lanes);
}

// Four rows from i by kVectors registers of columns from j, held in registers as the buffer of their sums; the last
// register reaches past m's columns when kRagged. Rows past the end repeat the last one and are not stored.
template <class Lanes, int kVectors, bool kRagged>
[[gnu::always_inline]] inline void ApplyPatch(const Update& u, int i, int j) {
  using Vector = typename Lanes::Vector;
  constexpr int lanes = Lanes::kLanes;
  RowSums<Lanes, kVectors> r0;
  Lanes::Zero(r0.s0);
  r0.s1 = r0.s2 = r0.s0;
  RowSums<Lanes, kVectors> r1 = r0, r2 = r0, r3 = r0;
  const int last = u.m.rows - 1 - i;
  const std::int64_t first = u.LeftOffset(i), o1 = u.LeftOffset(i + std::min(1, last)) - first,
                     o2 = u.LeftOffset(i + std::min(2, last)) - first, o3 = u.LeftOffset(i + std::min(3, last)) - first,
                     aStep = u.aInnerStep, bStep = u.b.stride;
  typename Lanes::Mask tail;
  Lanes::FirstLanes(tail, u.m.cols - j - lanes * (kVectors - 1));
  const double* a = u.a + first;
  const double* b = u.b.data + j;
  for (int k = u.b.rows; k > 0; --k, a += aStep, b += bStep) {
    const double* end = b + lanes * (kVectors - 1);
    Vector lastVector, b0, b1;
    if constexpr (kRagged) {
      Lanes::LoadFirst(lastVector, end, tail);
    } else {
      Lanes::Load(lastVector, end);
    }
    if constexpr (kVectors > 1) {
      Lanes::Load(b0, b);
    } else {
      b0 = lastVector;
    }
    if constexpr (kVectors > 2) {
      Lanes::Load(b1, b + lanes);
    } else {
      b1 = lastVector;
    }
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

// Each form's patches, with the whole patch inlined in its target.
template <int kVectors, bool kRagged>
[[gnu::flatten]] MV_WIDE void ApplyPatch4(const Update& u, int i, int j) {
  ApplyPatch<Lanes4, kVectors, kRagged>(u, i, j);
}

template <int kVectors, bool kRagged>
[[gnu::flatten]] MV_WIDEST void ApplyPatch8(const Update& u, int i, int j) {
  ApplyPatch<Lanes8, kVectors, kRagged>(u, i, j);
}

using Patch = void (*)(const Update&, int, int);
/// A form's patches by whether their last register is ragged and by their count of registers.
using Patches = Patch[2][3];
constexpr Patches kPatches4 = {{ApplyPatch4<1, false>, ApplyPatch4<2, false>, ApplyPatch4<3, false>},
                               {ApplyPatch4<1, true>, ApplyPatch4<2, true>, ApplyPatch4<3, true>}};
constexpr Patches kPatches8 = {{ApplyPatch8<1, false>, ApplyPatch8<2, false>, ApplyPatch8<3, false>},
                               {ApplyPatch8<1, true>, ApplyPatch8<2, true>, ApplyPatch8<3, true>}};

// Runs of one register's columns of which none is live are left out; a patch takes up to three live runs that follow
// each other.
template <class Lanes>
void ApplyInPatches(const Update& u, const Patches& patches) {
  constexpr int lanes = Lanes::kLanes;
  const auto dead = [&](int j) {
    return u.liveBefore && u.liveBefore[std::min(j + lanes, u.m.cols)] == u.liveBefore[j];
  };
  for (int j = 0; j < u.m.cols;) {
    if (dead(j)) {
      j += lanes;
      continue;
    }
    int vectors = 1;
    while (vectors < 3 && j + lanes * vectors < u.m.cols && !dead(j + lanes * vectors)) ++vectors;
    const Patch patch = patches[j + lanes * vectors > u.m.cols][vectors - 1];
    // On the lower triangle, the rows above the patch's first column take nothing from it.
    int first = 0;
    if (u.lowerOnly) {
      first = u.rowIndex ? static_cast<int>(std::lower_bound(u.rowIndex, u.rowIndex + u.m.rows, j) - u.rowIndex) : j;
    }
    for (int i = first; i < u.m.rows; i += 4) patch(u, i, j);
    j += lanes * vectors;
  }
}

// Unoptimised builds leave this to us; without it the plain code that follows runs slowly.
MV_WIDE void LeaveWideCode() { _mm256_zeroupper(); }
#endif

void Apply(const Update& u) {
#if defined(__x86_64__)
  if (HasWidestKernels()) {
    ApplyInPatches<Lanes8>(u, kPatches8);
    return LeaveWideCode();
  }
  if (HasWideKernels()) {
    ApplyInPatches<Lanes4>(u, kPatches4);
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

void MatSubAtBOnRows(const MatView& m, std::span<const int> rows, const MatView& a, const MatView& b,
                     const int* liveBefore, bool lower) {
  Update u{{m.data, static_cast<int>(rows.size()), m.cols, m.stride}, a.data, 1, a.stride, b, -1, lower, kUpdateBlock};
  u.rowIndex = rows.data();
  u.liveBefore = liveBefore;
  u.indexLeft = true;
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
