// Resampling kernels for the projective warps: point sampling, bilinear, and Lanczos windows of half-width 2, 3
// and 4, each specialised for 8-, 16- and 32-bit unsigned and float pixels. A kernel reads the rows of a source
// directly: pixel (row, column) channel k lies at row * stride + (column * channels + k) * sizeof(value). Positions
// are source-local with pixel centres at whole numbers; the result is `channels` floats scaled by `scale` (1/255,
// 1/65535, 2^-32 or 1).
#pragma once

#include <cstdint>

using ResampleKernel = void (*)(const void* pixels, int channels, int stride, float* out, float x, float y,
                                float scale);

enum ResampleKind : int {
  RESAMPLE_POINT = 0,
  RESAMPLE_BILINEAR = 1,
  RESAMPLE_LANCZOS2 = 2,
  RESAMPLE_LANCZOS3 = 3,
  RESAMPLE_LANCZOS4 = 4,
};

/// A kernel for each pixel type and the half-width of their support in pixels.
struct ResampleOps {
  ResampleKernel kernel_uc = nullptr;
  ResampleKernel kernel_us = nullptr;
  ResampleKernel kernel_ui = nullptr;
  ResampleKernel kernel_f = nullptr;
  int radius = 0;
  int kind = 0;
};

/// Fills the table for kinds 0 to 4; any other kind leaves it without kernels and with radius 0.
void initResampleOps(ResampleOps* ops, int kind);

/// The table's kernel for a pixel type and that type's scale; null for a type without kernels.
ResampleKernel pickResampleKernel(const ResampleOps& ops, uint32_t type, float* scale);

void resamplePoint_uc(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resamplePoint_us(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resamplePoint_ui(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resamplePoint_f(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleBilinear_uc(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleBilinear_us(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleBilinear_ui(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleBilinear_f(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos2_uc(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos2_us(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos2_ui(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos2_f(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos3_uc(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos3_us(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos3_ui(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos3_f(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos4_uc(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos4_us(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos4_ui(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);
void resampleLanczos4_f(const void* pixels, int channels, int stride, float* out, float x, float y, float scale);

/// sin(pi d) / (pi d) from a 1024-entry table at steps of 1/256 (computed directly beyond it); 1 at 0.
float fResampleSinc(float d);
