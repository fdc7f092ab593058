#include "core/math/svd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/math/mat_view.h"

namespace {

constexpr int kMaxSweeps = 100;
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

double DotLines(Line x, Line y, int count) {
  if (x.step == 1 && y.step == 1) return DotProduct(x.data, y.data, count);
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += x[i] * y[i];
  return sum;
}

void AddLine(Line y, Line x, double scale, int count) {
  if (x.step == 1 && y.step == 1) return AddScaled(y.data, x.data, scale, count);
  for (int i = 0; i < count; ++i) y[i] += scale * x[i];
}

void ScaleLine(Line x, double scale, int count) {
  for (int i = 0; i < count; ++i) x[i] *= scale;
}

void RotateLines(Line x, Line y, double c, double s, int count) {
  if (x.step == 1 && y.step == 1) return RotateDoublePairs(x.data, y.data, count, c, s);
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

class Decomposition {
 public:
  Decomposition(Grid a, Grid v, int m, int n, double* w, double* super, const std::atomic<int>* cancel)
      : a_(a), v_(v), m_(m), n_(n), w_(w), super_(super), cancel_(cancel) {}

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

  // Turns `x` into the Householder vector that reflects it onto its first axis, and applies the reflection to the
  // `others` lines that follow it `gap` elements apart. Returns the one component that the reflection leaves.
  static double Reflect(Line x, int count, int others, std::int64_t gap) {
    double scale = 0;
    for (int k = 0; k < count; ++k) scale += std::abs(x[k]);
    if (scale == 0) return 0;
    for (int k = 0; k < count; ++k) x[k] /= scale;
    const double squares = DotLines(x, x, count), g = -WithSign(std::sqrt(squares), x[0]), h = x[0] * g - squares;
    x[0] -= g;
    for (int j = 1; j <= others; ++j) {
      const Line other{x.data + j * gap, x.step};
      AddLine(other, x, DotLines(x, other, count) / h, count);
    }
    ScaleLine(x, scale, count);
    return scale * g;
  }

  void Bidiagonalise(int i) {
    if (i == 0) super_[0] = 0;
    w_[i] = i < m_ ? Reflect(a_.Down(i, i), m_ - i, n_ - i - 1, a_.colStep) : 0;
    if (i + 1 < n_) super_[i + 1] = i < m_ ? Reflect(a_.Across(i, i + 1), n_ - i - 1, m_ - i - 1, a_.rowStep) : 0;
    const double size = std::abs(w_[i]) + std::abs(super_[i]);
    if (size > norm_ || std::isnan(size)) norm_ = size;
  }

  void AccumulateRight(int i) {
    const int l = i + 1;
    if (l < n_ && super_[l] != 0) {
      for (int j = l; j < n_; ++j) v_(j, i) = (a_(i, j) / a_(i, l)) / super_[l];
      for (int j = l; j < n_; ++j) {
        AddLine(v_.Down(l, j), v_.Down(l, i), DotLines(a_.Across(i, l), v_.Down(l, j), n_ - l), n_ - l);
      }
    }
    for (int j = l; j < n_; ++j) v_(i, j) = v_(j, i) = 0;
    v_(i, i) = 1;
  }

  void AccumulateLeft(int i) {
    for (int j = i + 1; j < n_; ++j) a_(i, j) = 0;
    if (w_[i] != 0) {
      for (int j = i + 1; j < n_; ++j) {
        const double s = DotLines(a_.Down(i, i), a_.Down(i, j), m_ - i);
        AddLine(a_.Down(i, j), a_.Down(i, i), (s / a_(i, i)) / w_[i], m_ - i);
      }
    }
    for (int k = i; k < m_; ++k) a_(k, i) = w_[i] != 0 ? a_(k, i) / w_[i] : 0;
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
      w_[i] = SignedHypot(f, g);
      c = g / w_[i];
      s = -f / w_[i];
      RotateLines(a_.Down(0, l - 1), a_.Down(0, i), c, s, m_);
    }
  }

  // One implicitly shifted QR step on the block l..k.
  void Sweep(int l, int k) {
    double x = w_[l], y = w_[k - 1], z = w_[k], g = super_[k - 1], h = super_[k];
    double f = ((z + g) / h * ((g - z) / y) + y / h - h / y) * 0.5;
    f = (h / x) * (y / (f + WithSign(SignedHypot(f, 1), f)) - h) + (x - z * (z / x));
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
      if (z != 0) c = f / z, s = h / z;
      RotateLines(a_.Down(0, j), a_.Down(0, i), c, s, m_);
      f = c * g + s * y;
      x = c * y - s * g;
    }
    super_[l] = 0;
    super_[k] = f;
    w_[k] = x;
  }

  Grid a_, v_;
  int m_, n_;
  double *w_, *super_;
  const std::atomic<int>* cancel_;
  double norm_ = 0;
};

}  // namespace

int SvdDecompose(double* a, double* v, int m, int n, double* w, double* work) {
  std::vector<double> own(work || n <= 0 ? 0 : n);
  return Decomposition({a, n, 1}, {v, n, 1}, m, n, w, work ? work : own.data(), nullptr).Run();
}

int SvdDecomposeCancellable(double* a, double* v, int m, int n, double* w, const std::atomic<int>* cancel) {
  std::vector<double> work(std::max(n, 0));
  if (std::int64_t{m} * n < kSmallestCancellable) cancel = nullptr;
  return Decomposition({a, 1, m}, {v, 1, m}, m, n, w, work.data(), cancel).Run();
}
