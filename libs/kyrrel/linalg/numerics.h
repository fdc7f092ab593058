// Small building blocks of the vision library: strided fills and copies of plain arrays, min, max and square,
// freeing a list of blocks, and the real-coefficient quadratic and cubic solvers the camera models use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// The library's truth value: 1 true, 0 false.
using Kyr_Bool = int;

/// A complex root: real part, then imaginary part.
struct Kyr_Complex {
  double re;
  double im;
};

// Strided fills: value into array[0], array[stride], ..., array[(count - 1) * stride]; counts and strides in elements.
void kyr_array_fill_uc(unsigned char* array, size_t count, size_t stride, int value);
void kyr_array_fill_s(short* array, size_t count, size_t stride, int value);
void kyr_array_fill_us(unsigned short* array, size_t count, size_t stride, int value);
void kyr_array_fill_i(int* array, size_t count, size_t stride, int value);
void kyr_array_fill_ui(unsigned* array, size_t count, size_t stride, int value);
void kyr_array_fill_f(float* array, size_t count, size_t stride, float value);
void kyr_array_fill_d(double* array, size_t count, size_t stride, double value);
void kyr_array_fill_p(void** array, size_t count, size_t stride, void* value);

// Strided copies: source elements at 0, s, 2s, ... below `span` to destination offsets 0, d, 2d, ...
void kyr_array_copy_uc(const unsigned char* source, size_t source_stride, size_t span, unsigned char* dest,
                       size_t dest_stride);
void kyr_array_copy_us(const unsigned short* source, size_t source_stride, size_t span, unsigned short* dest,
                       size_t dest_stride);
void kyr_array_copy_i(const int* source, size_t source_stride, size_t span, int* dest, size_t dest_stride);
void kyr_array_copy_ui(const unsigned* source, size_t source_stride, size_t span, unsigned* dest, size_t dest_stride);
void kyr_array_copy_f(const float* source, size_t source_stride, size_t span, float* dest, size_t dest_stride);
void kyr_array_copy_d(const double* source, size_t source_stride, size_t span, double* dest, size_t dest_stride);
void kyr_array_copy_p(void* const* source, size_t source_stride, size_t span, void** dest, size_t dest_stride);

/// Frees each pointer of a null-terminated argument list.
void kyr_free_va(void* first, ...);

int kyr_max2_i(int a, int b);
int kyr_min2_i(int a, int b);
double kyr_min2_d(double a, double b);
float kyr_max3_f(float a, float b, float c);
double kyr_sqr_d(double x);
float kyr_sqr_f(float x);
int kyr_sqr_i(int x);
unsigned kyr_sqr_ui(unsigned x);
uint64_t kyr_sqr_ul(uint64_t x);
FILE* kyr_fopen(const char* path, const char* mode);
/// Real cube root through exp and log; 0 for 0.
double kyr_cbrt(double x);

/// Roots of a·x² + b·x + c = 0 into two entries: the number of roots (2, 1, 0), or -1 with an error record when every
/// coefficient is zero.
int kyr_solve_quadratic(Kyr_Complex* roots, double a, double b, double c);

/// Roots of a·x³ + b·x² + c·x + d = 0 into three entries: 3 when a is not zero, else the quadratic's result.
int kyr_solve_cubic(Kyr_Complex* roots, double a, double b, double c, double d);
