// One-dimensional convolution masks (Gaussian masks among them), convolution of image rows and columns for every
// format and pixel type, 2×2 halving under optional validity masks, and image pyramids.
#pragma once

#include <cstdint>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"

enum Kyr_MaskFormat : uint32_t {
  KYR_MASK_SYMMETRIC = 0,      // h + 1 stored: c[0] the centre, c[j] each sample at distance j
  KYR_MASK_ANTISYMMETRIC = 1,  // h stored: a[j - 1] weights sample(+j) − sample(−j)
  KYR_MASK_GENERAL = 2,        // size stored: g[h + t] weights the sample at offset −t
};

struct Kyr_Mask1D {
  uint32_t format;  // Kyr_MaskFormat
  uint32_t type;    // KYR_UCHAR, KYR_USHORT, KYR_INT, KYR_FLOAT or KYR_DOUBLE
  int32_t size;     // taps
  uint32_t capacity;
  void* coefficients;
  int owns_coefficients;
  int owns_record;
};

enum Kyr_EdgeRule : uint32_t {
  KYR_EDGE_SHRINK = 0,  // n − size + 1 outputs, whole mask inside
  KYR_EDGE_REPEAT = 1,  // n outputs, outside reads the nearest end sample
  KYR_EDGE_WRAP = 2,    // n outputs, outside reads one period away
  KYR_EDGE_GROW = 3,    // n + size − 1 outputs, outside reads zero (flag) or the nearest end sample
};

Kyr_Mask1D* kyr_mask1D_form_gen(Kyr_Mask1D* mask, uint32_t format, uint32_t type, void* data, int32_t size);
Kyr_Bool kyr_mask1D_copy_q(const Kyr_Mask1D* source, Kyr_Mask1D* dest);
Kyr_Bool kyr_mask1D_free(Kyr_Mask1D* mask);
/// A symmetric Gaussian mask of `size` taps whose full weights sum to `scale`.
Kyr_Mask1D* kyr_gauss_mask_new(uint32_t type, double sigma, int32_t size, double scale, void* data);

// The primitives: source, step, edge rule, zero outside, destination, step, mask, output length.
Kyr_Bool kyr_convolve1D_f(const float* source, uint64_t source_step, uint32_t edge, int zero_outside, float* dest,
                          uint64_t dest_step, const Kyr_Mask1D* mask, uint64_t length);
Kyr_Bool kyr_convolve1D_d(const double* source, uint64_t source_step, uint32_t edge, int zero_outside, double* dest,
                          uint64_t dest_step, const Kyr_Mask1D* mask, uint64_t length);
Kyr_Bool kyr_convolve1D_i(const int* source, uint64_t source_step, uint32_t edge, int zero_outside, int* dest,
                          uint64_t dest_step, const Kyr_Mask1D* mask, uint64_t length);
Kyr_Bool kyr_convolve1D_uc(const unsigned char* source, uint64_t source_step, uint32_t edge, int zero_outside,
                           unsigned char* dest, uint64_t dest_step, const Kyr_Mask1D* mask, uint64_t length);
Kyr_Bool kyr_convolve1D_us(const unsigned short* source, uint64_t source_step, uint32_t edge, int zero_outside,
                           unsigned short* dest, uint64_t dest_step, const Kyr_Mask1D* mask, uint64_t length);
Kyr_Bool kyr_convolve1D_ui(const unsigned* source, uint64_t source_step, uint32_t edge, int zero_outside,
                           unsigned* dest, uint64_t dest_step, const Kyr_Mask1D* mask, uint64_t length);

/// Convolves every row (x) or column (y) of the channel(s) of an image; dest null forms a new image.
Kyr_Image* kyr_image_convolve1Dx_q(const Kyr_Image* image, uint32_t channel, uint32_t edge, const Kyr_Mask1D* mask,
                                   Kyr_Image* dest);
Kyr_Image* kyr_image_convolve1Dy_q(const Kyr_Image* image, uint32_t channel, uint32_t edge, const Kyr_Mask1D* mask,
                                   Kyr_Image* dest);

/// One level of a pyramid. Level 0 holds the caller's image and mask, not owned.
struct Kyr_ImagePyramid {
  Kyr_Image* image;
  Kyr_Image* mask;
  int32_t image_owned;
  int32_t mask_owned;
};

/// Halves without a mask; out null forms a new image.
Kyr_Image* kyr_image_halve_size(const Kyr_Image* image, Kyr_Image* out);

/// A member routine of the 2x2 halving for one format and pixel type: (source, source mask or null, mask mode, valid
/// threshold, output, output mask, count threshold). It gets the output and output mask formed and zero-filled, writes
/// the output pixels the member rule admits with their mask pixels, and always answers 1. A routine depends only on
/// the channel count and element type, so the ones that compute the same thing are the same routine.
using Kyr_HalveRoutine = Kyr_Bool (*)(const Kyr_Image* image, const Kyr_Image* mask, uint32_t mask_mode,
                                      uint32_t valid_threshold, Kyr_Image* out, Kyr_Image* out_mask,
                                      uint32_t count_threshold);
// Grey-level images; the bit routine sets an output bit when all four bits of its block are set or at least
// `valid_threshold` of them are, and leaves the mask alone.
extern const Kyr_HalveRoutine halve_size_gl_uc, halve_size_gl_us, halve_size_gl_ui, halve_size_gl_f, halve_size_gl_d,
    halve_size_gl_b;
// Three-channel colour images; the integer ones serve BGR as well.
extern const Kyr_HalveRoutine halve_size_rgb_uc, halve_size_rgb_us, halve_size_rgb_ui, halve_size_rgb_f,
    halve_size_rgb_d, halve_size_bgr_f, halve_size_bgr_d;
// Four-channel images, alpha last and halved like the colours; the integer ones serve BGRA as well.
extern const Kyr_HalveRoutine halve_size_rgba_uc, halve_size_rgba_us, halve_size_rgba_ui, halve_size_rgba_f,
    halve_size_rgba_d, halve_size_bgra_f, halve_size_bgra_d;
// Vector fields, each component averaged on its own.
extern const Kyr_HalveRoutine halve_size_vfield2D_s, halve_size_vfield2D_f, halve_size_vfield2D_d,
    halve_size_vfield3D_s, halve_size_vfield3D_f, halve_size_vfield3D_d;

/// Forms the output (and, with a source mask, the output mask), zero-fills them and halves through the member routine
/// of the source's format and pixel type. An unknown format is error 39, a pixel type its format doesn't take error
/// 38; both release the outputs and answer 0.
Kyr_Bool halve_size(const Kyr_Image* image, const Kyr_Image* mask, uint32_t mask_mode, uint32_t valid_threshold,
                    Kyr_Image** out, Kyr_Image** out_mask, uint32_t count_threshold);
/// The error `halve_size` refuses an image of this format and pixel type with (39 or 38), or 0 when it halves it:
/// a caller that must keep its output on a refusal asks first.
int halve_size_refusal(uint32_t format, uint32_t type);
Kyr_Bool kyr_image_pyramid_build(Kyr_Image* image, Kyr_Image* mask, uint32_t levels, uint32_t mask_mode,
                                 uint32_t valid_threshold, Kyr_Image** images, Kyr_Image** masks,
                                 Kyr_ImagePyramid** pyramid);
void kyr_image_pyramid_free(Kyr_ImagePyramid* pyramid, uint32_t levels, int release_level0);
Kyr_Bool quarter_counts(Kyr_Image* count_mask);
