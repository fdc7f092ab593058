// The storage members of each (format, pixel type) pair, named after it: the form member builds an image of the pair,
// the set member re-targets an image to it, and the mask-window member zeroes everything outside a window (which the
// caller keeps inside the image). The pointer and binary grey pairs go by their type suffix alone.
#pragma once

#include "kyrrel/image/image.h"

// name, format, type.
#define KYR_IMAGE_PAIRS(X)                        \
  X(gl_uc, KYR_FORMAT_GREY, KYR_UCHAR)            \
  X(gl_s, KYR_FORMAT_GREY, KYR_SHORT)             \
  X(gl_us, KYR_FORMAT_GREY, KYR_USHORT)           \
  X(gl_i, KYR_FORMAT_GREY, KYR_INT)               \
  X(gl_ui, KYR_FORMAT_GREY, KYR_UINT)             \
  X(gl_f, KYR_FORMAT_GREY, KYR_FLOAT)             \
  X(gl_d, KYR_FORMAT_GREY, KYR_DOUBLE)            \
  X(p, KYR_FORMAT_GREY, KYR_POINTER)              \
  X(b, KYR_FORMAT_GREY, KYR_BOOL)                 \
  X(gl_ui10, KYR_FORMAT_GREY, KYR_UINT10)         \
  X(gl_ui12, KYR_FORMAT_GREY, KYR_UINT12)         \
  X(gla_uc, KYR_FORMAT_GREY_ALPHA, KYR_UCHAR)     \
  X(gla_s, KYR_FORMAT_GREY_ALPHA, KYR_SHORT)      \
  X(gla_us, KYR_FORMAT_GREY_ALPHA, KYR_USHORT)    \
  X(gla_i, KYR_FORMAT_GREY_ALPHA, KYR_INT)        \
  X(gla_ui, KYR_FORMAT_GREY_ALPHA, KYR_UINT)      \
  X(gla_f, KYR_FORMAT_GREY_ALPHA, KYR_FLOAT)      \
  X(gla_d, KYR_FORMAT_GREY_ALPHA, KYR_DOUBLE)     \
  X(rgb_uc, KYR_FORMAT_RGB, KYR_UCHAR)            \
  X(rgb_s, KYR_FORMAT_RGB, KYR_SHORT)             \
  X(rgb_us, KYR_FORMAT_RGB, KYR_USHORT)           \
  X(rgb_i, KYR_FORMAT_RGB, KYR_INT)               \
  X(rgb_ui, KYR_FORMAT_RGB, KYR_UINT)             \
  X(rgb_f, KYR_FORMAT_RGB, KYR_FLOAT)             \
  X(rgb_d, KYR_FORMAT_RGB, KYR_DOUBLE)            \
  X(rgba_uc, KYR_FORMAT_RGBA, KYR_UCHAR)          \
  X(rgba_s, KYR_FORMAT_RGBA, KYR_SHORT)           \
  X(rgba_us, KYR_FORMAT_RGBA, KYR_USHORT)         \
  X(rgba_ui12, KYR_FORMAT_RGBA, KYR_UINT12)       \
  X(rgba_i, KYR_FORMAT_RGBA, KYR_INT)             \
  X(rgba_ui, KYR_FORMAT_RGBA, KYR_UINT)           \
  X(rgba_f, KYR_FORMAT_RGBA, KYR_FLOAT)           \
  X(rgba_d, KYR_FORMAT_RGBA, KYR_DOUBLE)          \
  X(bgr_uc, KYR_FORMAT_BGR, KYR_UCHAR)            \
  X(bgr_s, KYR_FORMAT_BGR, KYR_SHORT)             \
  X(bgr_us, KYR_FORMAT_BGR, KYR_USHORT)           \
  X(bgr_i, KYR_FORMAT_BGR, KYR_INT)               \
  X(bgr_ui, KYR_FORMAT_BGR, KYR_UINT)             \
  X(bgr_f, KYR_FORMAT_BGR, KYR_FLOAT)             \
  X(bgr_d, KYR_FORMAT_BGR, KYR_DOUBLE)            \
  X(bgra_uc, KYR_FORMAT_BGRA, KYR_UCHAR)          \
  X(bgra_s, KYR_FORMAT_BGRA, KYR_SHORT)           \
  X(bgra_us, KYR_FORMAT_BGRA, KYR_USHORT)         \
  X(bgra_i, KYR_FORMAT_BGRA, KYR_INT)             \
  X(bgra_ui, KYR_FORMAT_BGRA, KYR_UINT)           \
  X(bgra_f, KYR_FORMAT_BGRA, KYR_FLOAT)           \
  X(bgra_d, KYR_FORMAT_BGRA, KYR_DOUBLE)          \
  X(rgbas_ui10, KYR_FORMAT_RGBAS, KYR_UINT10)     \
  X(vfield2D_s, KYR_FORMAT_VFIELD2D, KYR_SHORT)   \
  X(vfield2D_i, KYR_FORMAT_VFIELD2D, KYR_INT)     \
  X(vfield2D_f, KYR_FORMAT_VFIELD2D, KYR_FLOAT)   \
  X(vfield2D_d, KYR_FORMAT_VFIELD2D, KYR_DOUBLE)  \
  X(vfield3D_s, KYR_FORMAT_VFIELD3D, KYR_SHORT)   \
  X(vfield3D_i, KYR_FORMAT_VFIELD3D, KYR_INT)     \
  X(vfield3D_f, KYR_FORMAT_VFIELD3D, KYR_FLOAT)   \
  X(vfield3D_d, KYR_FORMAT_VFIELD3D, KYR_DOUBLE)  \
  X(rgbx_ui8, KYR_FORMAT_RGBX, KYR_UCHAR)         \
  X(rgbx_ui10, KYR_FORMAT_RGBX, KYR_UINT10)       \
  X(yuvx444_ui8, KYR_FORMAT_YUVX444, KYR_UCHAR)   \
  X(yuvx444_ui16, KYR_FORMAT_YUVX444, KYR_USHORT) \
  X(yuva444_ui8, KYR_FORMAT_YUVA444, KYR_UCHAR)   \
  X(yuva444_ui16, KYR_FORMAT_YUVA444, KYR_USHORT) \
  X(yuv422_ui8, KYR_FORMAT_YUV422, KYR_UCHAR)     \
  X(yuv422_ui16, KYR_FORMAT_YUV422, KYR_USHORT)

#define KYR_DECLARE_IMAGE_PAIR(name, format, type)                                                              \
  Kyr_Image* kyr_image_form_gen_##name(Kyr_Image* image, uint64_t height, uint64_t width, uint64_t stride,      \
                                       int allocate, void* pix_data, uint64_t pix_data_size, void* row_storage, \
                                       uint64_t row_storage_size);                                              \
  Kyr_Image* kyr_image_set_gen_##name(Kyr_Image* image, uint64_t height, uint64_t width, uint64_t stride,       \
                                      int allocate);                                                            \
  Kyr_Bool kyr_image_mask_window_##name(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
KYR_IMAGE_PAIRS(KYR_DECLARE_IMAGE_PAIR)
#undef KYR_DECLARE_IMAGE_PAIR

// The active-subwindow members of the grey pixel types, which kyr_image_get_active_subregion picks by type: each
// writes the smallest window holding every set pixel and answers 1, or refuses an image that is not grey with 0.
#define KYR_GREY_ACTIVE_MEMBERS(X) X(gl_uc) X(gl_s) X(gl_us) X(gl_i) X(gl_ui) X(gl_f) X(gl_d) X(p) X(gl_ui10) X(gl_ui12)
#define KYR_DECLARE_ACTIVE_SUBWINDOW(name) \
  Kyr_Bool kyr_image_get_active_subwindow_##name(const Kyr_Image* image, Kyr_ImageWindow* window);
KYR_GREY_ACTIVE_MEMBERS(KYR_DECLARE_ACTIVE_SUBWINDOW)
#undef KYR_DECLARE_ACTIVE_SUBWINDOW

/// The members of one pair, as the dispatchers find them.
struct Kyr_ImagePair {
  uint32_t format, type;
  Kyr_Image* (*form)(Kyr_Image*, uint64_t, uint64_t, uint64_t, int, void*, uint64_t, void*, uint64_t);
  Kyr_Image* (*set)(Kyr_Image*, uint64_t, uint64_t, uint64_t, int);
  Kyr_Bool (*mask_window)(Kyr_Image*, uint32_t, uint32_t, uint32_t, uint32_t);
};
/// Null for a pair without storage.
const Kyr_ImagePair* kyr_image_find_pair(uint32_t format, uint32_t type);
