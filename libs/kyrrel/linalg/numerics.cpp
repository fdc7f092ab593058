/*
 * Provides strided array fills and copies, small arithmetic helpers, and closed-form solvers for
 * quadratic and cubic equations. The typed array functions forward to two templates, and the cubic
 * solver falls back on the quadratic one when its leading coefficient is zero. Both solvers write
 * complex roots to the caller's array and return how many they stored, or -1 when every number is
 * a solution.
 */
#include "kyrrel/linalg/numerics.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "kyrrel/linalg/kyr_err.h"

namespace {

// The value is converted to the element type once, before the loop; with 8-bit chars, 300 is
// stored as 44. Strides count elements, not bytes.
template <typename T, typename V>
void fill(T* array, size_t count, size_t stride, V value) {
  T v = static_cast<T>(value);
  if (stride == 1) {
    for (size_t i = 0; i < count; ++i) array[i] = v;
  } else {
    for (size_t i = 0; i < count; ++i) array[i * stride] = v;
  }
}

// The span is the extent covered in the source, not the number of elements copied: span 10 with
// source stride 3 reads indices 0, 3, 6 and 9. The source stride must be nonzero for the strided
// loop to advance.
template <typename T>
void copy(const T* source, size_t source_stride, size_t span, T* dest, size_t dest_stride) {
  if (source_stride == 1 && dest_stride == 1) {
    // memmove permits overlapping arrays, which the strided loop does not cater for.
    if (span) std::memmove(dest, source, span * sizeof(T));
    return;
  }
  for (size_t i = 0, j = 0; i < span; i += source_stride, j += dest_stride) dest[j] = source[i];
}

}  // namespace

void kyr_array_fill_uc(unsigned char* a, size_t n, size_t s, int v) { fill(a, n, s, v); }
void kyr_array_fill_s(short* a, size_t n, size_t s, int v) { fill(a, n, s, v); }
void kyr_array_fill_us(unsigned short* a, size_t n, size_t s, int v) { fill(a, n, s, v); }
void kyr_array_fill_i(int* a, size_t n, size_t s, int v) { fill(a, n, s, v); }
void kyr_array_fill_ui(unsigned* a, size_t n, size_t s, int v) { fill(a, n, s, static_cast<unsigned>(v)); }
void kyr_array_fill_f(float* a, size_t n, size_t s, float v) { fill(a, n, s, v); }
void kyr_array_fill_d(double* a, size_t n, size_t s, double v) { fill(a, n, s, v); }
void kyr_array_fill_p(void** a, size_t n, size_t s, void* v) { fill(a, n, s, v); }

void kyr_array_copy_uc(const unsigned char* x, size_t sx, size_t span, unsigned char* y, size_t sy) {
  copy(x, sx, span, y, sy);
}
void kyr_array_copy_us(const unsigned short* x, size_t sx, size_t span, unsigned short* y, size_t sy) {
  copy(x, sx, span, y, sy);
}
void kyr_array_copy_i(const int* x, size_t sx, size_t span, int* y, size_t sy) { copy(x, sx, span, y, sy); }
void kyr_array_copy_ui(const unsigned* x, size_t sx, size_t span, unsigned* y, size_t sy) { copy(x, sx, span, y, sy); }
void kyr_array_copy_f(const float* x, size_t sx, size_t span, float* y, size_t sy) { copy(x, sx, span, y, sy); }
void kyr_array_copy_d(const double* x, size_t sx, size_t span, double* y, size_t sy) { copy(x, sx, span, y, sy); }
void kyr_array_copy_p(void* const* x, size_t sx, size_t span, void** y, size_t sy) { copy(x, sx, span, y, sy); }

// The list must end with a null pointer; a null first argument frees nothing.
void kyr_free_va(void* first, ...) {
  if (!first) return;
  std::free(first);
  va_list args;
  va_start(args, first);
  while (void* p = va_arg(args, void*)) std::free(p);
  va_end(args);
}

int kyr_max2_i(int a, int b) { return a > b ? a : b; }
int kyr_min2_i(int a, int b) { return a < b ? a : b; }
double kyr_min2_d(double a, double b) { return a < b ? a : b; }
float kyr_max3_f(float a, float b, float c) {
  float m = a > b ? a : b;
  return m > c ? m : c;
}
double kyr_sqr_d(double x) { return x * x; }
float kyr_sqr_f(float x) { return x * x; }
// Multiplying as unsigned avoids signed overflow, which is undefined; with 32-bit ints, 65536
// yields 0.
int kyr_sqr_i(int x) { return static_cast<int>(static_cast<unsigned>(x) * static_cast<unsigned>(x)); }
unsigned kyr_sqr_ui(unsigned x) { return x * x; }
uint64_t kyr_sqr_ul(uint64_t x) { return x * x; }
FILE* kyr_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }

// The logarithm needs a positive argument, so the sign is taken out first and zero is answered
// directly.
double kyr_cbrt(double x) {
  if (x > 0) return std::exp(std::log(x) / 3);
  if (x < 0) return -std::exp(std::log(-x) / 3);
  return 0;
}

// The array needs room for two roots. Returns 0 when only a nonzero constant is left, which has no
// solution.
int kyr_solve_quadratic(Kyr_Complex* roots, double a, double b, double c) {
  if (a == 0 && b == 0) {
    if (c != 0) return 0;
    KYR_ERR_NEW("kyr_solve_quadratic", KYR_ERR_FAILED, "numerics", "", 0);
    return -1;
  }
  if (a == 0) {
    roots[0] = {-c / b, 0};
    return 1;
  }
  if (b == 0) {
    double q = -c / a;
    if (q >= 0) {
      roots[0] = {std::sqrt(q), 0};
      roots[1] = {-std::sqrt(q), 0};
    } else {
      roots[0] = {0, std::sqrt(c / a)};
      roots[1] = {0, -std::sqrt(c / a)};
    }
    return 2;
  }
  double d = b * b - 4 * a * c;
  if (d > 0) {
    // Giving the square root the sign of b avoids cancellation, and the other root follows from
    // the product c / a. For x² - 5x + 6, q is 3 and the roots are 3 and 2.
    double q = b > 0 ? -0.5 * (b + std::sqrt(d)) : -0.5 * (b - std::sqrt(d));
    roots[0] = {q / a, 0};
    roots[1] = {c / q, 0};
  } else {
    double e = b > 0 ? -0.5 * std::sqrt(-d) : 0.5 * std::sqrt(-d);
    double p = -0.5 * b;
    roots[0] = {p / a, e / a};
    double f = p * p + e * e;
    // This is c divided by the complex number p + ie, the same product rule as above. For x² + 2x
    // + 5, p = -1 and e = -2 give -1 - 2i and then -1 + 2i.
    roots[1] = {c * p / f, -c * e / f};
  }
  return 2;
}

int kyr_solve_cubic(Kyr_Complex* roots, double a, double b, double c, double d) {
  if (a == 0) {
    Kyr_Complex quadratic[2];
    int count = kyr_solve_quadratic(quadratic, b, c, d);
    // A count of 0 or -1 skips the loop and is passed on as it is.
    for (int i = 0; i < count; ++i) roots[i] = quadratic[i];
    return count;
  }
  if (a != 1) {
    b /= a;
    c /= a;
    d /= a;
  }
  double q = (b * b - 3 * c) / 9;
  double r = (2 * b * b * b - 9 * b * c + 27 * d) / 54;
  double q3 = q * q * q;
  // Three distinct real roots. The test also makes q positive and keeps the acos argument between
  // -1 and 1. For x³ - 6x² + 11x - 6, q is 1/3 and r is 0, giving 1, 3 and 2.
  if (q3 > r * r) {
    constexpr double kTwoPi = 6.283185307179586;
    double theta = std::acos(r / std::sqrt(q3));
    double m = -2 * std::sqrt(q);
    roots[0] = {m * std::cos(theta / 3) - b / 3, 0};
    roots[1] = {m * std::cos((theta + kTwoPi) / 3) - b / 3, 0};
    roots[2] = {m * std::cos((theta - kTwoPi) / 3) - b / 3, 0};
  } else {
    double s = kyr_cbrt(std::fabs(r) + std::sqrt(r * r - q3));
    // Taking the sign opposite to r lets the two terms under the cube root add up instead of
    // cancelling. For x³ - 1, r = -0.5 gives s = 1, so the roots are 1 and -0.5 ± 0.866i.
    double big_a = r > 0 ? -s : s;
    // big_a is zero for a triple root, where dividing by it must be avoided and all three roots
    // become -b / 3.
    double big_b = big_a != 0 ? q / big_a : 0;
    roots[0] = {big_a + big_b - b / 3, 0};
    roots[1] = {-0.5 * (big_a + big_b) - b / 3, 0.8660254037844386 * (big_a - big_b)};
    roots[2] = {roots[1].re, -roots[1].im};
  }
  return 3;
}
