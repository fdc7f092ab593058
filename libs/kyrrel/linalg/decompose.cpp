// Singular value decomposition by Householder bidiagonalisation and implicit-shift QR sweeps (Golub and Reinsch),
// and the symmetric eigen decomposition by Householder tridiagonalisation and implicit-shift QL sweeps. Both kernels
// work on row-major copies; the records stay column-major.
#include "kyrrel/linalg/decompose.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kSvdFile = "mat_svd";
constexpr const char* kSymFile = "mat_symmetric";
constexpr double kTolerance = 1e-15;

/// The first half of a Householder step on the entries x(k), k in [begin, end): they are divided by their absolute
/// sum, which is added to `scale` (0 on entry), and x(begin) = f becomes f − g with g = −sign(f)·|x|. Returns the
/// reflector's divisor h = f·g − |x|². A zero sum changes nothing, g included.
template <typename At>
double StartReflector(At x, int begin, int end, double& scale, double& g) {
  for (int k = begin; k < end; ++k) scale += std::fabs(x(k));
  if (scale == 0) return 0;
  double s = 0;
  for (int k = begin; k < end; ++k) {
    x(k) /= scale;
    s += x(k) * x(k);
  }
  const double f = x(begin);
  g = -std::copysign(std::sqrt(s), f);
  const double h = f * g - s;
  x(begin) = f - g;
  return h;
}

}  // namespace

// B (p×q row-major, p >= q) = Q·diag(d)·Rᵀ: Q replaces B (p×q), R is q×q row-major. Reaching the sweep limit ends
// the iteration with the values as they stand, made non-negative.
int kyr_svd_core(int p, int q, double* b, double* d, double* r, double* complement) {
  if (p < q) return -1;
  auto B = [&](int i, int j) -> double& { return b[i * q + j]; };
  auto R = [&](int i, int j) -> double& { return r[i * q + j]; };
  std::vector<double> e(q);
  double g = 0, scale = 0, norm = 0;
  int l = 0;
  for (int i = 0; i < q; ++i) {
    l = i + 1;
    e[i] = scale * g;
    g = scale = 0;
    // The left reflector zeroes column i below the diagonal.
    const double h = StartReflector([&](int k) -> double& { return B(k, i); }, i, p, scale, g);
    if (scale != 0) {
      for (int j = l; j < q; ++j) {
        double sum = 0;
        for (int k = i; k < p; ++k) sum += B(k, i) * B(k, j);
        double factor = sum / h;
        for (int k = i; k < p; ++k) B(k, j) += factor * B(k, i);
      }
      for (int k = i; k < p; ++k) B(k, i) *= scale;
    }
    d[i] = scale * g;
    g = scale = 0;
    if (i != q - 1) {
      // The right reflector zeroes row i beyond the superdiagonal.
      const double rowH = StartReflector([&](int k) -> double& { return B(i, k); }, l, q, scale, g);
      if (scale != 0) {
        for (int k = l; k < q; ++k) e[k] = B(i, k) / rowH;
        for (int j = l; j < p; ++j) {
          double sum = 0;
          for (int k = l; k < q; ++k) sum += B(j, k) * B(i, k);
          for (int k = l; k < q; ++k) B(j, k) += sum * e[k];
        }
        for (int k = l; k < q; ++k) B(i, k) *= scale;
      }
    }
    norm = std::max(norm, std::fabs(d[i]) + std::fabs(e[i]));
  }
  // The right factor from the stored right reflectors, last to first.
  for (int i = q - 1; i >= 0; --i) {
    if (i < q - 1) {
      if (g != 0) {
        for (int j = l; j < q; ++j) R(j, i) = (B(i, j) / B(i, l)) / g;
        for (int j = l; j < q; ++j) {
          double sum = 0;
          for (int k = l; k < q; ++k) sum += B(i, k) * R(k, j);
          for (int k = l; k < q; ++k) R(k, j) += sum * R(k, i);
        }
      }
      for (int j = l; j < q; ++j) R(i, j) = R(j, i) = 0;
    }
    R(i, i) = 1;
    g = e[i];
    l = i;
  }
  // The full left factor's last p − q columns: the left reflectors, last to first, on the identity's. The sweeps
  // below turn only the first q columns, so these are final. Reflector i is I + v·vᵀ / (v_i·d_i), v in column i.
  for (int j = q; j < p && complement; ++j) {
    const auto C = [&](int k) -> double& { return complement[k * (p - q) + (j - q)]; };
    for (int k = 0; k < p; ++k) C(k) = k == j;
    for (int i = q - 1; i >= 0; --i) {
      if (d[i] == 0) continue;
      double sum = 0;
      for (int k = i; k < p; ++k) sum += B(k, i) * C(k);
      const double f = sum / (B(i, i) * d[i]);
      for (int k = i; k < p; ++k) C(k) += f * B(k, i);
    }
  }
  // The left factor from the stored left reflectors.
  for (int i = q - 1; i >= 0; --i) {
    l = i + 1;
    g = d[i];
    for (int j = l; j < q; ++j) B(i, j) = 0;
    if (g != 0) {
      g = 1 / g;
      for (int j = l; j < q; ++j) {
        double sum = 0;
        for (int k = l; k < p; ++k) sum += B(k, i) * B(k, j);
        double f = (sum / B(i, i)) * g;
        for (int k = i; k < p; ++k) B(k, j) += f * B(k, i);
      }
      for (int j = i; j < p; ++j) B(j, i) *= g;
    } else {
      for (int j = i; j < p; ++j) B(j, i) = 0;
    }
    B(i, i) += 1;
  }
  // Diagonalise the bidiagonal (d, e).
  double tolerance = kTolerance * norm;
  int sweeps_left = 100 * std::max(q, 1);
  bool limit = false;
  for (int k = q - 1; k >= 0 && !limit; --k) {
    while (true) {
      bool cancel = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (l == 0 || std::fabs(e[l]) <= tolerance) {
          cancel = false;
          break;
        }
        if (std::fabs(d[nm]) <= tolerance) break;
      }
      if (cancel) {
        // A negligible d above the block: rotate away the e next to it.
        double c = 0, s = 1;
        for (int i = l; i <= k; ++i) {
          double f = s * e[i];
          e[i] = c * e[i];
          if (std::fabs(f) <= tolerance) break;
          g = d[i];
          double h = std::hypot(f, g);
          d[i] = h;
          h = 1 / h;
          c = g * h;
          s = -f * h;
          for (int j = 0; j < p; ++j) {
            double y = B(j, nm), z = B(j, i);
            B(j, nm) = y * c + z * s;
            B(j, i) = z * c - y * s;
          }
        }
      }
      double z = d[k];
      if (l == k) {
        if (z < 0) {
          d[k] = -z;
          for (int j = 0; j < q; ++j) R(j, k) = -R(j, k);
        }
        break;
      }
      if (--sweeps_left < 0) {
        limit = true;
        break;
      }
      // The shift is the eigenvalue of BᵀB's trailing 2×2 nearer its last element. A first rotation that
      // diagonalises the leading 2×2 of BᵀB less its last diagonal element instead leaves about one random matrix in
      // four hundred unconverged at the sweep limit, its decomposition wrong.
      double x = d[l];
      nm = k - 1;
      double y = d[nm];
      g = e[nm];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
      g = std::hypot(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + std::copysign(g, f))) - h)) / x;
      double c = 1, s = 1;
      for (int j = l; j <= nm; ++j) {
        int i = j + 1;
        g = e[i];
        y = d[i];
        h = s * g;
        g = c * g;
        z = std::hypot(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < q; ++jj) {
          double rx = R(jj, j), rz = R(jj, i);
          R(jj, j) = rx * c + rz * s;
          R(jj, i) = rz * c - rx * s;
        }
        z = std::hypot(f, h);
        d[j] = z;
        if (z != 0) {
          z = 1 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 0; jj < p; ++jj) {
          double by = B(jj, j), bz = B(jj, i);
          B(jj, j) = by * c + bz * s;
          B(jj, i) = bz * c - by * s;
        }
      }
      e[l] = 0;
      e[k] = f;
      d[k] = x;
    }
  }
  // Values left unconverged at the limit are made non-negative as the converged ones were.
  if (limit)
    for (int k = 0; k < q; ++k)
      if (d[k] < 0) {
        d[k] = -d[k];
        for (int j = 0; j < q; ++j) R(j, k) = -R(j, k);
      }
  return 0;
}

namespace {

// Eigenvalues into d and unit eigenvectors as the columns of z (both row-major n×n) of the symmetric a: Householder
// reflections reduce a to tridiagonal form, then implicitly shifted QR sweeps diagonalise it, every rotation also
// applied to the accumulated reflections unless z is null. Non-convergence leaves the values as they stand.
void symmetric_eigen(int n, std::vector<double> a, double* d, double* z) {
  auto A = [&](int i, int j) -> double& { return a[i * n + j]; };
  auto Z = [&](int i, int j) -> double& { return z[i * n + j]; };
  if (z)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Z(i, j) = i == j;
  std::vector<double> e(n, 0.0), u(n), p(n), w(n);
  for (int i = 0; i + 2 < n; ++i) {
    // The reflector that clears row i right of its first off-diagonal element.
    double sigma = 0;
    for (int j = i + 1; j < n; ++j) sigma += A(i, j) * A(i, j);
    double x1 = A(i, i + 1);
    if (sigma == 0) {
      e[i] = 0;
      continue;
    }
    double c = std::sqrt(sigma);
    double alpha = x1 >= 0 ? -c : c;
    double scale = 1 / std::sqrt(2 * c * (c + std::fabs(x1)));
    for (int j = 0; j < n; ++j) u[j] = 0;
    for (int j = i + 1; j < n; ++j) u[j] = A(i, j) * scale;
    u[i + 1] = (x1 - alpha) * scale;
    // T := H·T·H on the trailing block, H = I − 2·u·uᵀ: T − u·wᵀ − w·uᵀ with w = 2(T·u − (uᵀ·T·u)·u).
    double utu = 0;
    for (int r = i + 1; r < n; ++r) {
      double sum = 0;
      for (int k = i + 1; k < n; ++k) sum += A(r, k) * u[k];
      p[r] = sum;
      utu += u[r] * sum;
    }
    for (int r = i + 1; r < n; ++r) w[r] = 2 * (p[r] - utu * u[r]);
    for (int r = i + 1; r < n; ++r)
      for (int k = i + 1; k < n; ++k) A(r, k) -= u[r] * w[k] + w[r] * u[k];
    e[i] = alpha;
    A(i, i + 1) = A(i + 1, i) = alpha;
    for (int j = i + 2; j < n; ++j) A(i, j) = A(j, i) = 0;
    // Z := Z·H
    for (int r = 0; r < n && z; ++r) {
      double sum = 0;
      for (int k = i + 1; k < n; ++k) sum += Z(r, k) * u[k];
      for (int k = i + 1; k < n; ++k) Z(r, k) -= 2 * sum * u[k];
    }
  }
  for (int i = 0; i < n; ++i) d[i] = A(i, i);
  for (int i = 0; i + 1 < n; ++i) e[i] = A(i, i + 1);
  e[n - 1] = 0;
  // Shifted QR sweeps from the bottom: the last active row m is dropped while its off-diagonal element is negligible,
  // an isolated trailing 2×2 block is finished directly, and any other block takes one sweep shifted by the
  // eigenvalue of its trailing 2×2 nearer d_m. Each rotation of rows k, k+1 also turns columns k, k+1 of Z.
  const auto turn = [&](int k, double c, double s) {
    if (!z) return;
    for (int r = 0; r < n; ++r) {
      const double zk = Z(r, k), zl = Z(r, k + 1);
      Z(r, k) = c * zk + s * zl;
      Z(r, k + 1) = c * zl - s * zk;
    }
  };
  int m = n - 1, sweeps = 0;
  while (m >= 1) {
    if (std::fabs(e[m - 1]) <= kTolerance * std::fabs(d[m])) {
      --m;
      continue;
    }
    const double f = (d[m - 1] - d[m]) / 2, g = std::hypot(f, e[m - 1]);
    const double lower = d[m] + f - g, upper = d[m] + f + g;
    if (m == 1 || std::fabs(e[m - 2]) <= kTolerance * std::fabs(d[m - 1])) {
      const double c = std::sqrt((1 + f / g) / 2), s = c == 0 ? 1 : e[m - 1] / (2 * c * g);
      d[m] = lower;
      d[m - 1] = upper;
      e[m - 1] = 0;
      turn(m - 1, c, s);
      m -= 2;
      continue;
    }
    if (++sweeps > 8 * n) return;  // values and vectors as they stand
    // The sweep runs over the unreduced block that ends at m: a zero off-diagonal element above it would stop the
    // rotations before they reach it.
    int top = m - 1;
    while (top > 0 && std::fabs(e[top - 1]) > kTolerance * std::fabs(d[top])) --top;
    const double shift = f > 0 ? lower : upper;
    double x = d[top] - shift, y = e[top], bulge = 0;
    for (int k = top; k < m; ++k) {
      if (k > top) {
        x = e[k - 1];
        y = bulge;
      }
      const double r = std::hypot(x, y);
      const double c = r == 0 ? 1 : x / r, s = r == 0 ? 0 : y / r;
      if (k > top) e[k - 1] = r;
      const double p = d[k], q = d[k + 1], b = e[k];
      d[k] = c * c * p + 2 * c * s * b + s * s * q;
      d[k + 1] = s * s * p - 2 * c * s * b + c * c * q;
      e[k] = c * s * (q - p) + (c * c - s * s) * b;
      if (k + 1 < m) {
        bulge = s * e[k + 1];
        e[k + 1] *= c;
      }
      turn(k, c, s);
    }
  }
}

}  // namespace

Kyr_Bool kyr_mat_svd(Kyr_Matrix* a, Kyr_Matrix* u, Kyr_SquMatrix* s, Kyr_Matrix* vt, double*, uint64_t) {
  int m = static_cast<int>(a->rows), n = static_cast<int>(a->cols);
  int k = std::min(m, n);
  if (!kyr_mat_set_dims(u, m, k) || !kyr_diagmat_set_size(s, k) || !kyr_mat_set_dims(vt, k, n)) {
    KYR_ERR("kyr_mat_svd", KYR_ERR_FAILED, kSvdFile, "faied to set up output matrices", 0);
    return 0;
  }
  if (k == 0) return 1;
  // Decompose B = A (m >= n) or B = Aᵀ (m < n), B p×q row-major with p >= q.
  bool wide = m < n;
  int p = wide ? n : m, q = k;
  std::vector<double> b(static_cast<size_t>(p) * q), r(static_cast<size_t>(q) * q), d(q),
      complement(static_cast<size_t>(p) * (p - q));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < q; ++j) b[i * q + j] = wide ? kyr_mat_elem(a, j, i) : kyr_mat_elem(a, i, j);
  if (kyr_svd_core(p, q, b.data(), d.data(), r.data(), complement.data()) != 0) {
    KYR_ERR_NEW("kyr_mat_svd", KYR_ERR_SVD, kSvdFile, "", 0);
    return 0;
  }
  // A takes the full square factor on the side of its longer dimension, before the values are sorted: U (m×m) of a
  // tall A, VT (n×n) of a wide one.
  if (!kyr_mat_set_dims(a, p, p)) {
    KYR_ERR("kyr_mat_svd", KYR_ERR_FAILED, kSvdFile, "", 0);
    return 0;
  }
  const auto full = [&](int i, int j) { return j < q ? b[i * q + j] : complement[i * (p - q) + (j - q)]; };
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) (wide ? kyr_mat_elem(a, j, i) : kyr_mat_elem(a, i, j)) = full(i, j);
  // B = Q·diag(d)·Rᵀ: for A itself U = Q and VT = Rᵀ; for Aᵀ, U = R and VT = Qᵀ.
  std::vector<int> order(q);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return d[x] > d[y]; });
  for (int jj = 0; jj < q; ++jj) {
    int j = order[jj];
    s->data[jj] = d[j];
    for (int i = 0; i < m; ++i) kyr_mat_elem(u, i, jj) = wide ? r[i * q + j] : b[i * q + j];
    for (int i = 0; i < n; ++i) kyr_mat_elem(vt, jj, i) = wide ? b[i * q + j] : r[i * q + j];
  }
  return 1;
}

Kyr_Bool sort_eigenstuff(Kyr_SquMatrix* w, Kyr_Matrix* z) {
  uint64_t n = w->order;
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return w->data[x] < w->data[y]; });
  std::vector<double> values(w->data, w->data + n);
  for (uint64_t j = 0; j < n; ++j) w->data[j] = values[order[j]];
  if (z) {
    std::vector<double> vectors(z->data, z->data + n * n);
    for (uint64_t j = 0; j < n; ++j)
      for (uint64_t i = 0; i < n; ++i) z->data[i + j * n] = vectors[i + order[j] * n];
  }
  return 1;
}

Kyr_Bool kyr_symmat_eigen(const Kyr_SquMatrix* a, Kyr_SquMatrix* w, Kyr_Matrix* z, int sort, double*, uint64_t) {
  int n = static_cast<int>(a->order);
  if (!kyr_diagmat_set_size(w, n) || (z && !kyr_mat_set_dims(z, n, n))) {
    KYR_ERR("kyr_clapack_spev", KYR_ERR_FAILED, kSymFile, "", 0);
    return 0;
  }
  std::vector<double> full(static_cast<size_t>(n) * n), vectors(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) full[i * n + j] = a->funcs->get(a, i, j);
  // Without Z only the values are computed.
  if (n > 0) symmetric_eigen(n, full, w->data, z ? vectors.data() : nullptr);
  if (z)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) kyr_mat_elem(z, i, j) = vectors[i * n + j];
  if (sort && !sort_eigenstuff(w, z)) {
    KYR_ERR("kyr_symmat_eigen", KYR_ERR_FAILED, kSymFile, "", 0);
    return 0;
  }
  return 1;
}

Kyr_SymEigen* kyr_symeigen_form_data(Kyr_SymEigen* e, int n, double* work, uint64_t work_size) {
  bool allocated = false;
  if (!e) {
    e = static_cast<Kyr_SymEigen*>(std::calloc(1, sizeof(Kyr_SymEigen)));
    if (!e) {
      KYR_ERR_NEW("kyr_symeigen_form_data", KYR_ERR_NO_MEMORY, "symmat_eigen", "",
                  static_cast<int>(sizeof(Kyr_SymEigen)));
      return nullptr;
    }
    allocated = true;
  }
  e->record_allocated = allocated;
  // The parts formed before one that fails are released again.
  const bool scatter = kyr_symmat_form_gen(&e->scatter, n, nullptr, 0);
  const bool values = scatter && kyr_diagmat_form_gen(&e->eigenvalues, n, nullptr, 0);
  const bool vectors = values && kyr_mat_form_gen(&e->eigenvectors, n, n, nullptr, 0);
  if (!vectors || !kyr_vec_form_gen(&e->work, n, work, work ? work_size : 3 * static_cast<uint64_t>(n))) {
    KYR_ERR("kyr_symeigen_form_data", KYR_ERR_FAILED, "symmat_eigen", "", 0);
    if (vectors) kyr_mat_free(&e->eigenvectors);
    if (values) kyr_squmat_free(&e->eigenvalues);
    if (scatter) kyr_squmat_free(&e->scatter);
    if (allocated) std::free(e);
    return nullptr;
  }
  kyr_symeigen_reset(e);
  return e;
}

Kyr_Bool kyr_symeigen_reset(Kyr_SymEigen* e) {
  int64_t count = kyr_squmat_data_size(KYR_SYMMETRIC_MATRIX, e->scatter.order);
  for (int64_t i = 0; i < count; ++i) e->scatter.data[i] = 0;
  return 1;
}

Kyr_Bool kyr_symeigen_increment(Kyr_SymEigen* e, double weight, ...) {
  uint64_t n = e->scatter.order;
  if (!kyr_vec_set_size(&e->work, n)) {
    KYR_ERR("kyr_symeigen_increment", KYR_ERR_FAILED, "symmat_eigen", "", 0);
    return 0;
  }
  va_list args;
  va_start(args, weight);
  for (uint64_t i = 0; i < n; ++i) e->work.data[i] = va_arg(args, double);
  va_end(args);
  kyr_symmat_add_outer_i(&e->scatter, &e->work, weight);
  return 1;
}

Kyr_Bool kyr_symeigen_solve(Kyr_SymEigen* e) {
  if (!kyr_symmat_eigen(&e->scatter, &e->eigenvalues, &e->eigenvectors, 1, nullptr, 0)) {
    KYR_ERR("kyr_symeigen_solve", KYR_ERR_FAILED, "symmat_eigen", "", 0);
    return 0;
  }
  return 1;
}

void kyr_symeigen_free(Kyr_SymEigen* e) {
  if (!e) return;
  kyr_vec_free(&e->work);
  kyr_mat_free(&e->eigenvectors);
  kyr_squmat_free(&e->eigenvalues);
  kyr_squmat_free(&e->scatter);
  if (e->record_allocated) std::free(e);
}
