// The grey level of one colour pixel: red 79, green 156 and blue 21 out of 256 (79/256, 156/256 and 21/256 for the
// floating members). Each member reads one pixel of its layout, laid out as in an image row (alpha is never read), and
// answers the grey value in its own result type; callers bring it to their target type. S below is the unsigned sum
// 79 red + 156 green + 21 blue.
#pragma once

#include <cstdint>

#define KYR_DECLARE_GREY_WEIGHTS(layout)                                                                    \
  /** (S + 128) >> 8. */                                                                                    \
  uint8_t kyr_##layout##_uc_to_gl_uc(const void* pixel);                                                    \
  /** S: white gives 65280. */                                                                              \
  uint16_t kyr_##layout##_uc_to_gl_us(const void* pixel);                                                   \
  /** S << 16: white gives 0xFF000000. */                                                                   \
  uint32_t kyr_##layout##_uc_to_gl_ui(const void* pixel);                                                   \
  /** (S + 32768) >> 16, limited to 255. */                                                                 \
  uint8_t kyr_##layout##_us_to_gl_uc(const void* pixel);                                                    \
  /** (S + 128) >> 8. */                                                                                    \
  uint16_t kyr_##layout##_us_to_gl_us(const void* pixel);                                                   \
  /** Each channel over 2^32 in single precision, then weighted; the sums in the order the channels lie. */ \
  float kyr_##layout##_ui_to_gl_f(const void* pixel);                                                       \
  float kyr_##layout##_f_to_gl_f(const void* pixel);                                                        \
  double kyr_##layout##_d_to_gl_d(const void* pixel);

KYR_DECLARE_GREY_WEIGHTS(rgb)
KYR_DECLARE_GREY_WEIGHTS(rgba)
KYR_DECLARE_GREY_WEIGHTS(bgr)
KYR_DECLARE_GREY_WEIGHTS(bgra)
#undef KYR_DECLARE_GREY_WEIGHTS
