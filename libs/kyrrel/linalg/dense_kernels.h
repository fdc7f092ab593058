// The innermost loops of the matrix code, after the published BLAS and LAPACK operations of the same kind but with
// arguments by value and an integer result (1 for success). Vectors are a base and a stride in elements; general
// matrices column-major with a leading dimension; packed matrices hold the lower triangle row by row, element (i, j)
// with j <= i at i(i+1)/2 + j.
#pragma once

#include <cstdint>

// Element copies between arrays: count elements from source to destination, each advancing by its own stride in
// elements. With both strides 1 the copy is one block; source and destination are then the same address or do not
// overlap.
void kyr_array_copy_u8(const uint8_t* source, uint64_t source_stride, uint64_t count, uint8_t* dest,
                       uint64_t dest_stride);
void kyr_array_copy_u16(const uint16_t* source, uint64_t source_stride, uint64_t count, uint16_t* dest,
                        uint64_t dest_stride);
void kyr_array_copy_i32(const int32_t* source, uint64_t source_stride, uint64_t count, int32_t* dest,
                        uint64_t dest_stride);
void kyr_array_copy_u32(const uint32_t* source, uint64_t source_stride, uint64_t count, uint32_t* dest,
                        uint64_t dest_stride);
void kyr_array_copy_f32(const float* source, uint64_t source_stride, uint64_t count, float* dest, uint64_t dest_stride);
void kyr_array_copy_f64(const double* source, uint64_t source_stride, uint64_t count, double* dest,
                        uint64_t dest_stride);

int kyr_blas_dcopy(uint64_t n, const double* x, uint64_t incx, double* y, uint64_t incy);
int kyr_blas_scopy(uint64_t n, const float* x, uint64_t incx, float* y, uint64_t incy);
int kyr_blas_daxpy(uint64_t n, double alpha, const double* x, uint64_t incx, double* y, uint64_t incy);
int kyr_blas_dscal(uint64_t n, double alpha, double* x, uint64_t incx);
double kyr_blas_ddot(uint64_t n, const double* x, uint64_t incx, const double* y, uint64_t incy);
int kyr_blas_dgemv(int trans, uint64_t m, uint64_t n, const double* a, uint64_t lda, const double* x, double alpha,
                   double beta, uint64_t incx, double* y, uint64_t incy);
int kyr_blas_dgemm(int trans_a, int trans_b, uint64_t m, uint64_t n, uint64_t k, const double* a, uint64_t lda,
                   const double* b, uint64_t ldb, double beta, double* r, uint64_t ldr);
int kyr_blas_dspmv(int lower, uint64_t n, const double* ap, const double* x, uint64_t incx, double* y, double alpha,
                   double beta, uint64_t incy);
int kyr_blas_dspr(int lower, uint64_t n, const double* x, uint64_t incx, double* ap, double alpha);
/// x := L·x (plain non-zero) or Lᵀ·x, in place; 0 for n = 0.
int kyr_blas_dtpmv(int lower, int plain, int unit, uint64_t n, const double* ap, double* x, uint64_t incx);
/// Solves L·y = x (forward non-zero) or Lᵀ·y = x in place.
int kyr_blas_dtpsv(int lower, int forward, int unit, uint64_t n, const double* ap, double* x, uint64_t incx);

/// Cholesky factorisation A = L·Lᵀ of a packed matrix in place.
int dpptrf_(int lower, int64_t n, double* ap, int64_t* info);
/// A⁻¹ = L⁻ᵀ·L⁻¹ in place, from the factor.
int dpptri_(int lower, int64_t n, double* ap, int64_t* info);
/// L := L⁻¹ in place.
int kyr_lapack_dtptri(int lower, int unit, int64_t n, double* ap, int64_t* info);
