#include "core/math/svd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/math/mat_view.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kMaxSweeps = 100;

#if defined(__x86_64__)
template <typename Loop>
[[gnu::target("avx2"), gnu::flatten]] void RunWithAvx2(Loop loop) {
  loop();
}
#endif
constexpr std::int64_t kSmallestCancellable = 160000;

// A row or column of a matrix in either storage order.
struct Line {
  double* data;
  std::int64_t step;
  double& operator[](int i) const { return data[i * step]; }
};

struct Grid {
  double* data;
  std::int64_t rowStep, colStep;
  double& operator()(int r, int c) const { return data[r * rowStep + c * colStep]; }
  Line Down(int r, int c) const { return {data + r * rowStep + c * colStep, rowStep}; }
  Line Across(int r, int c) const { return {data + r * rowStep + c * colStep, colStep}; }
};

// Plain sums in index order: the decomposition takes the same path on every processor.
double DotLines(Line x, Line y, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += x[i] * y[i];
  return sum;
}

// The sums of x with each of the `lines` (at most four) of `others`, into `sums`: each in index order as DotLines
// forms it, side by side, so that a long line is read once for all of them and their additions overlap.
constexpr int kLinesTogether = 4;

void DotLinesWith(Line x, const Line* o, int lines, int count, double* sums) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  switch (lines) {
    case 4:
      for (int i = 0; i < count; ++i) {
        const double v = x[i];
        s0 += v * o[0][i], s1 += v * o[1][i], s2 += v * o[2][i], s3 += v * o[3][i];
      }
      break;
    case 3:
      for (int i = 0; i < count; ++i) {
        const double v = x[i];
        s0 += v * o[0][i], s1 += v * o[1][i], s2 += v * o[2][i];
      }
      break;
    case 2:
      for (int i = 0; i < count; ++i) {
        const double v = x[i];
        s0 += v * o[0][i], s1 += v * o[1][i];
      }
      break;
    default:
      for (int i = 0; i < count; ++i) s0 += x[i] * o[0][i];
  }
  const double all[kLinesTogether] = {s0, s1, s2, s3};
  std::copy_n(all, lines, sums);
}

// Short lines are added here: the wide kernel gives the same bits, and a call costs more than the sums.
constexpr int kShortestWideLine = 8;

void AddLine(Line y, Line x, double scale, int count) {
  if (x.step == 1 && y.step == 1 && count >= kShortestWideLine) return AddScaled(y.data, x.data, scale, count);
  for (int i = 0; i < count; ++i) y[i] += scale * x[i];
}

// A line of one step is walked as an array, which the compiler runs in wide registers: each product and quotient is
// rounded on its own either way.
template <typename Loop>
void RunOnArray(Loop loop) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return RunWithAvx2(loop);
#endif
  loop();
}

void ScaleLine(Line x, double scale, int count) {
  if (x.step == 1) {
    return RunOnArray([p = x.data, scale, count] {
      for (int i = 0; i < count; ++i) p[i] *= scale;
    });
  }
  for (int i = 0; i < count; ++i) x[i] *= scale;
}

void DivideLine(Line x, double divisor, int count) {
  if (x.step == 1) {
    return RunOnArray([p = x.data, divisor, count] {
      for (int i = 0; i < count; ++i) p[i] /= divisor;
    });
  }
  for (int i = 0; i < count; ++i) x[i] /= divisor;
}

#if defined(__x86_64__)
// Reflects rows `first` to `end` - 1 of a matrix stored by columns (element (j, c) at data[j + c * rows]) across the
// Householder vector x of `count` entries from column l, four rows at a time, each row's sum and update formed as
// DotLines and AddLine form them; answers the first row it left. Without "fma" among the targets nothing is fused.
[[gnu::target("avx2")]] int ReflectRowsByFour(double* data, std::int64_t rows, int l, int first, int end, Line x,
                                              int count, double h) {
  int j = first;
  const __m256d divisor = _mm256_set1_pd(h);
  for (; j + 4 <= end; j += 4) {
    double* column = data + j + l * rows;
    __m256d sum = _mm256_setzero_pd();
    for (int k = 0; k < count; ++k)
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(x[k]), _mm256_loadu_pd(column + k * rows)));
    const __m256d scale = _mm256_div_pd(sum, divisor);
    for (int k = 0; k < count; ++k) {
      double* p = column + k * rows;
      _mm256_storeu_pd(p, _mm256_add_pd(_mm256_loadu_pd(p), _mm256_mul_pd(scale, _mm256_set1_pd(x[k]))));
    }
  }
  _mm256_zeroupper();
  return j;
}
#endif

void RotateLines(Line x, Line y, double c, double s, int count) {
  if (x.step == 1 && y.step == 1 && count >= kShortestWideLine) return RotateDoublePairs(x.data, y.data, count, c, s);
  for (int i = 0; i < count; ++i) {
    const double first = x[i], second = y[i];
    x[i] = c * first + s * second;
    y[i] = c * second - s * first;
  }
}

double WithSign(double size, double of) { return of < 0 ? -std::abs(size) : std::abs(size); }

// Carries the sign of the larger argument.
double SignedHypot(double p, double q) {
  if (std::abs(p) > std::abs(q)) return p * std::sqrt(1 + (q / p) * (q / p));
  return q != 0 ? q * std::sqrt(1 + (p / q) * (p / q)) : p;
}

// The two routines do the same steps but round them differently: the column-major one multiplies by reciprocals
// where the row-major one divides, and takes its shift in another arrangement. Callers rely on each one's bits.
enum class Arithmetic { Dividing, Reciprocal };

class Decomposition {
 public:
  Decomposition(Grid a, Grid v, int m, int n, double* w, double* super, const std::atomic<int>* cancel,
                Arithmetic arithmetic, int firstRow = 0, int endRow = -1)
      : a_(a),
        v_(v),
        m_(m),
        n_(n),
        firstRow_(firstRow),
        endRow_(endRow < 0 ? m : endRow),
        w_(w),
        super_(super),
        cancel_(cancel),
        reciprocal_(arithmetic == Arithmetic::Reciprocal) {}

  int Run() {
    for (int i = 0; i < n_; ++i) {
      if (Cancelled()) return kSvdCancelled;
      Bidiagonalise(i);
    }
    for (int i = n_ - 1; i >= 0; --i) {
      if (Cancelled()) return kSvdCancelled;
      AccumulateRight(i);
    }
    for (int i = std::min(m_, n_) - 1; i >= 0; --i) {
      if (Cancelled()) return kSvdCancelled;
      AccumulateLeft(i);
    }
    for (int k = n_ - 1; k >= 0; --k) {
      if (Cancelled()) return kSvdCancelled;
      if (!Converge(k)) return k;
    }
    return kSvdSuccess;
  }

 private:
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  bool Negligible(double x) const { return std::abs(x) + norm_ == norm_; }
  double Quotient(double x, double divisor) const { return reciprocal_ ? x * (1 / divisor) : x / divisor; }
  void Unscale(Line x, double scale, int count) const {
    if (reciprocal_) return ScaleLine(x, 1 / scale, count);
    DivideLine(x, scale, count);
  }

  // Turns column i from row i down into the Householder vector that reflects it onto its first axis, and applies
  // the reflection to the columns after it. Returns the one component that the reflection leaves.
  double ReflectColumn(int i) {
    const Line x = a_.Down(i, i);
    const int count = m_ - i;
    double scale = 0;
    for (int k = 0; k < count; ++k) scale += std::abs(x[k]);
    if (scale == 0) return 0;
    Unscale(x, scale, count);
    const double squares = DotLines(x, x, count), g = -WithSign(std::sqrt(squares), x[0]), h = x[0] * g - squares;
    x[0] -= g;
    // Each column takes only its own sum with x, which no other column's update changes.
    for (int first = i + 1; first < n_; first += kLinesTogether) {
      const int lines = std::min(kLinesTogether, n_ - first);
      Line others[kLinesTogether];
      double sums[kLinesTogether];
      for (int t = 0; t < lines; ++t) others[t] = a_.Down(i, first + t);
      DotLinesWith(x, others, lines, count, sums);
      for (int t = 0; t < lines; ++t) AddLine(others[t], x, sums[t] / h, count);
    }
    ScaleLine(x, scale, count);
    return scale * g;
  }

  // The same for row i right of the diagonal, applied to the rows below it. The column-major routine keeps the
  // reflector divided by h in the superdiagonal's slots l.. n - 1, which the next columns fill afterwards.
  double ReflectRow(int i) {
    const int l = i + 1, count = n_ - l;
    const Line x = a_.Across(i, l);
    double scale = 0;
    for (int k = 0; k < count; ++k) scale += std::abs(x[k]);
    if (scale == 0) return 0;
    Unscale(x, scale, count);
    const double squares = DotLines(x, x, count), g = -WithSign(std::sqrt(squares), x[0]), h = x[0] * g - squares;
    x[0] -= g;
    if (reciprocal_) {
      const Line scaled{super_ + l, 1};
      for (int k = 0; k < count; ++k) scaled[k] = x[k] * (1 / h);
      for (int j = l; j < m_; ++j) AddLine(a_.Across(j, l), scaled, DotLines(a_.Across(j, l), x, count), count);
    } else {
      int j = l;
#if defined(__x86_64__)
      // Stored by columns, neighbouring rows lie side by side.
      static const bool wide = __builtin_cpu_supports("avx2");
      if (wide && a_.rowStep == 1) j = ReflectRowsByFour(a_.data, a_.colStep, l, j, m_, x, count, h);
#endif
      for (; j < m_; ++j) {
        const Line other = a_.Across(j, l);
        AddLine(other, x, DotLines(x, other, count) / h, count);
      }
    }
    ScaleLine(x, scale, count);
    return scale * g;
  }

  void Bidiagonalise(int i) {
    if (i == 0) super_[0] = 0;
    w_[i] = i < m_ ? ReflectColumn(i) : 0;
    if (i + 1 < n_) super_[i + 1] = i < m_ ? ReflectRow(i) : 0;
    const double size = std::abs(w_[i]) + std::abs(super_[i]);
    if (size > norm_ || std::isnan(size)) norm_ = size;
  }

  void AccumulateRight(int i) {
    const int l = i + 1;
    if (l < n_ && super_[l] != 0) {
      const double g = super_[l];
      for (int j = l; j < n_; ++j) {
        v_(j, i) = reciprocal_ ? (a_(i, j) * (1 / g)) / a_(i, l) : (a_(i, j) / a_(i, l)) / g;
      }
      for (int j = l; j < n_; ++j) {
        AddLine(v_.Down(l, j), v_.Down(l, i), DotLines(a_.Across(i, l), v_.Down(l, j), n_ - l), n_ - l);
      }
    }
    for (int j = l; j < n_; ++j) v_(i, j) = v_(j, i) = 0;
    v_(i, i) = 1;
  }

  void AccumulateLeft(int i) {
    const int l = i + 1;
    const double g = w_[i];
    for (int j = l; j < n_; ++j) a_(i, j) = 0;
    if (g != 0) {
      const double inverse = 1 / g;
      // Column j's sum reads columns i and j below row i, and only column j's update follows from it.
      for (int first = l; first < n_; first += kLinesTogether) {
        const int lines = std::min(kLinesTogether, n_ - first);
        Line others[kLinesTogether];
        double sums[kLinesTogether];
        for (int t = 0; t < lines; ++t) others[t] = a_.Down(l, first + t);
        DotLinesWith(a_.Down(l, i), others, lines, m_ - l, sums);
        for (int t = 0; t < lines; ++t) {
          const double s = sums[t];
          AddLine(a_.Down(i, first + t), a_.Down(i, i), reciprocal_ ? (inverse * s) / a_(i, i) : (s / a_(i, i)) / g,
                  m_ - i);
        }
      }
      if (reciprocal_) {
        ScaleLine(a_.Down(i, i), inverse, m_ - i);
      } else {
        DivideLine(a_.Down(i, i), g, m_ - i);
      }
    } else {
      for (int k = i; k < m_; ++k) a_(k, i) = 0;
    }
    a_(i, i) += 1;
  }

  bool Converge(int k) {
    for (int sweep = 0;; ++sweep) {
      const int l = Split(k);
      if (l == k) break;
      if (sweep == kMaxSweeps) return false;
      Sweep(l, k);
    }
    if (w_[k] < 0) {
      w_[k] = -w_[k];
      ScaleLine(v_.Down(0, k), -1, n_);
    }
    return true;
  }

  // The start of the unreduced block that ends at k.
  int Split(int k) {
    for (int l = k; l >= 0; --l) {
      if (Negligible(super_[l])) return l;
      if (l > 0 && Negligible(w_[l - 1])) {
        CancelSuperdiagonal(l, k);
        return l;
      }
    }
    return k;  // only values that are not finite get here
  }

  void CancelSuperdiagonal(int l, int k) {
    double c = 0, s = 1;
    for (int i = l; i <= k; ++i) {
      const double f = s * super_[i], g = w_[i];
      super_[i] *= c;
      if (Negligible(f)) break;
      const double h = w_[i] = SignedHypot(f, g);
      c = Quotient(g, h);
      s = Quotient(-f, h);
      RotateLines(a_.Down(firstRow_, l - 1), a_.Down(firstRow_, i), c, s, endRow_ - firstRow_);
    }
  }

  // The shift from the trailing 2 x 2 block of the block l..k, as the start of the chase.
  double Shift(double x, double y, double z, double g, double h) const {
    if (!reciprocal_) {
      const double f = ((z + g) / h * ((g - z) / y) + y / h - h / y) * 0.5;
      return (h / x) * (y / (f + WithSign(SignedHypot(f, 1), f)) - h) + (x - z * (z / x));
    }
    const double f = ((z + g) / h * (g - z) / y + y / h - h / y) * 0.5;
    const double r = std::abs(f) > 1 ? std::abs(f) * std::sqrt(1 + 1 / (f * f)) : std::sqrt(f * f + 1);
    return (h / x) * (y / (f + WithSign(r, f)) - h) + (x - z * (z / x));
  }

  // One implicitly shifted QR step on the block l..k. A rotation whose hypotenuse is 0 keeps the previous c and s:
  // dividing by it would fill V or U with NaNs.
  void Sweep(int l, int k) {
    double x = w_[l], y = w_[k - 1], z = w_[k], g = super_[k - 1], h = super_[k];
    double f = Shift(x, y, z, g, h);
    double c = 1, s = 1;
    for (int j = l; j < k; ++j) {
      const int i = j + 1;
      h = s * super_[i];
      g = c * super_[i];
      super_[j] = z = SignedHypot(f, h);
      if (z != 0) c = f / z, s = h / z;
      RotateLines(v_.Down(0, j), v_.Down(0, i), c, s, n_);
      f = x * c + g * s;
      g = g * c - x * s;
      h = w_[i] * s;
      y = w_[i] * c;
      w_[j] = z = SignedHypot(f, h);
      if (z != 0) c = Quotient(f, z), s = Quotient(h, z);
      RotateLines(a_.Down(firstRow_, j), a_.Down(firstRow_, i), c, s, endRow_ - firstRow_);
      f = c * g + s * y;
      x = c * y - s * g;
    }
    super_[l] = 0;
    super_[k] = f;
    w_[k] = x;
  }

  Grid a_, v_;
  int m_, n_;
  // The rows of U that the rotations of the QR steps keep up to date: a row takes its own rotations alone, and
  // nothing reads U to choose them.
  int firstRow_, endRow_;
  double *w_, *super_;
  const std::atomic<int>* cancel_;
  bool reciprocal_;
  double norm_ = 0;
};

}  // namespace

int SvdDecompose(double* a, double* v, int m, int n, double* w, double* work) {
  std::vector<double> own(work || n <= 0 ? 0 : n);
  return Decomposition({a, n, 1}, {v, n, 1}, m, n, w, work ? work : own.data(), nullptr, Arithmetic::Dividing).Run();
}

int SvdDecomposeRows(double* a, double* v, int m, int n, double* w, int firstRow, int endRow) {
  std::vector<double> own(std::max(n, 0));
  return Decomposition({a, n, 1}, {v, n, 1}, m, n, w, own.data(), nullptr, Arithmetic::Dividing, firstRow, endRow)
      .Run();
}

int SvdDecomposeRowsByColumns(double* a, double* v, int m, int n, double* w, int firstRow, int endRow) {
  std::vector<double> own(std::max(n, 0));
  return Decomposition({a, 1, m}, {v, n, 1}, m, n, w, own.data(), nullptr, Arithmetic::Dividing, firstRow, endRow)
      .Run();
}

int SvdDecomposeCancellable(double* a, double* v, int m, int n, double* w, const std::atomic<int>* cancel) {
  std::vector<double> work(std::max(n, 0));
  if (std::int64_t{m} * n < kSmallestCancellable) cancel = nullptr;
  return Decomposition({a, 1, m}, {v, 1, m}, m, n, w, work.data(), cancel, Arithmetic::Reciprocal).Run();
}
