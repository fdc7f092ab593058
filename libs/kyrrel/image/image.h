// The vision library's image: one record for every format (which channels a pixel holds) and pixel type (the
// element of each channel). The storage of each (format, type) pair installs its free, copy and fill operations in
// the record, so code holding an image frees, copies and fills it without knowing its layout. Rows are pointers into
// one pixel block, row i at pix_data + i × stride.
//
// A caller's pixel buffer is wrapped without copying by `kyr_image_form_gen` with the allocate flag clear (or by
// `kyr_image_view`); such an image never frees those pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/numerics.h"

enum Kyr_ImageFormat : uint32_t {
  KYR_FORMAT_GREY = 0,
  KYR_FORMAT_GREY_ALPHA = 1,
  KYR_FORMAT_RGB = 2,
  KYR_FORMAT_RGBA = 3,
  KYR_FORMAT_BGR = 4,
  KYR_FORMAT_BGRA = 5,
  KYR_FORMAT_VFIELD2D = 6,
  KYR_FORMAT_VFIELD3D = 7,
  KYR_FORMAT_RGBX = 8,   // one 32-bit word: red 31-24, green 23-16, blue 15-8 (10-bit: 31-22, 21-12, 11-2)
  KYR_FORMAT_RGBAS = 9,  // 10-bit RGB with a 2-bit alpha in bits 1-0
  KYR_FORMAT_YUVX444 = 10,
  KYR_FORMAT_YUVA444 = 11,
  KYR_FORMAT_YUV422 = 12,
};

enum Kyr_Type : uint32_t {
  KYR_UCHAR = 1,
  KYR_SHORT = 2,
  KYR_USHORT = 3,
  KYR_INT = 4,
  KYR_UINT = 5,
  KYR_FLOAT = 8,
  KYR_DOUBLE = 9,
  KYR_BOOL = 12,     // one bit a pixel, grey only; rows padded to whole 32-bit words
  KYR_POINTER = 13,  // grey only
  KYR_UINT10 = 15,   // grey: the top 10 bits of a 16-bit word
  KYR_UINT12 = 16,   // grey: the top 12 bits of a 16-bit word
};

struct Kyr_Image;

/// Optional hooks for an image's owned pixel data. `alloc` and `grow` set `pix_data` (and `pix_data_size`); success
/// is judged by `pix_data` being non-null afterwards.
struct Kyr_ImageAllocator {
  int (*alloc)(Kyr_ImageAllocator* table, uint64_t bytes, Kyr_Image* image);
  int (*grow)(Kyr_ImageAllocator* table, uint64_t bytes, Kyr_Image* image);
  void (*release)(Kyr_ImageAllocator* table, Kyr_Image* image);
};

struct Kyr_Image {
  uint32_t reserved[2];
  uint32_t format;  // Kyr_ImageFormat
  uint32_t type;    // Kyr_Type
  uint64_t height;
  uint64_t width;
  uint64_t stride;  // bytes from one row's start to the next
  uint32_t tag;
  unsigned char** row_ptrs;
  void* row_storage;
  uint64_t row_storage_size;
  Kyr_BitArray* bit_rows;  // binary images: one bit array per row
  int bit_rows_owned;
  int32_t offset_x;  // left edge in the coordinates of the image this one was taken from
  int32_t offset_y;
  int row_storage_owned;
  int struct_owned;
  void (*pix_data_free)(void* pix_data);
  void (*free_func)(Kyr_Image* image);
  unsigned char* pix_data;
  uint64_t pix_data_size;
  int pix_data_owned;
  Kyr_ImageAllocator* allocator;
  uintptr_t allocator_data;
  Kyr_Image* (*copy_func)(const Kyr_Image* source, Kyr_Image* dest);
  /// Sets every pixel to one value. Grey integer and pointer images and binary images take the value itself (an
  /// int, an unsigned for KYR_UINT, a void* for KYR_POINTER; 0 or 1 for binary images), grey KYR_FLOAT and
  /// KYR_DOUBLE images a double; every other pair (the 10- and 12-bit words among them) takes a pointer to one pixel
  /// laid out as in the image, null standing for the zero pixel.
  Kyr_Bool (*fill_func)(Kyr_Image* image, ...);
  /// How alpha is to be treated by filters (2: colour weighted by alpha); carried by extraction and copies.
  uint32_t alpha_mode;
};

struct Kyr_ImageWindow {
  int32_t c0;
  int32_t r0;
  uint32_t width;
  uint32_t height;
};

/// One pixel of any format and type, laid out as in an image; for KYR_BOOL the value is an int 0 or 1.
struct Kyr_Pixel {
  int32_t format;
  int32_t type;
  union {
    unsigned char bytes[32];
    double d[4];
    float f[4];
    int i[4];
    unsigned ui[4];
    short s[4];
    unsigned short us[4];
    unsigned char uc[4];
    uint64_t u64[4];
    void* p;
  } data;
};

uint64_t kyr_image_pixel_size(uint32_t format, uint32_t type);
uint64_t kyr_image_min_stride(uint32_t format, uint32_t type, uint64_t width, uint64_t alignment);
uint64_t kyr_pix_data_size_with_stride(uint64_t height, uint64_t stride, int* overflow);

/// Forms an image of (format, type) in a new or given record, over new (allocate set) or given pixels and a new or
/// given row-pointer array.
Kyr_Image* kyr_image_form_gen(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height, uint64_t width,
                              uint64_t stride, int allocate, void* pix_data, uint64_t pix_data_size, void* row_storage,
                              uint64_t row_storage_size);
/// Re-targets an existing image to a new format, type and size, reusing what storage it may.
Kyr_Image* kyr_image_set_format_type_dims(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height,
                                          uint64_t width, uint64_t stride, int allocate);
/// A new image record viewing a caller's pixels (stride bytes apart); the pixels stay the caller's.
Kyr_Image* kyr_image_view(uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t stride,
                          void* pixels);

/// Calls `free_func` of each image of a null-terminated list.
void kyr_image_free_va(Kyr_Image* image, ...);
Kyr_Bool kyr_image_fill_zero(Kyr_Image* image);
Kyr_Pixel kyr_image_get_pix(const Kyr_Image* image, uint32_t row, uint32_t col);
Kyr_Bool kyr_image_set_pix(Kyr_Image* image, uint32_t row, uint32_t col, const Kyr_Pixel* pixel);
Kyr_Bool kyr_image_set_pix_zero(Kyr_Image* image, uint32_t row, uint32_t col);
Kyr_Bool kyr_image_get_pix_zero(const Kyr_Image* image, uint32_t row, uint32_t col);
void* kyr_image_get_pixptr(const Kyr_Image* image, uint32_t row, uint32_t col);
Kyr_Bool kyr_merge_field_into_image(const Kyr_Image* field, int flip, int upper, int whole, Kyr_Image* frame);
Kyr_Bool kyr_image_get_active_subregion(const Kyr_Image* image, Kyr_ImageWindow* window);
Kyr_Bool kyr_image_mask_window(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
/// The member of kyr_image_mask_window for BGR and RGB images of doubles: zeroes every pixel outside rows r0 to
/// r0 + height - 1 and columns c0 to c0 + width - 1, reading none. False, with an error record, for a window that
/// reaches past the image.
Kyr_Bool kyr_image_mask_window_bgr_d(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
Kyr_ImageWindow kyr_image_intersect_subwindows_s(Kyr_ImageWindow a, Kyr_ImageWindow b);
void kyr_image_intersect_subwindows_i(Kyr_ImageWindow* a, const Kyr_ImageWindow* b);
Kyr_ImageWindow kyr_image_union_subwindows_s(Kyr_ImageWindow a, Kyr_ImageWindow b);
Kyr_Bool kyr_image_has_alpha_channel(const Kyr_Image* image);

// Binary images.
Kyr_Bool kyr_image_get_active_subwindow_b(const Kyr_Image* image, int accuracy, Kyr_ImageWindow* window);
Kyr_Bool kyr_image_mask_window_b(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
Kyr_Bool kyr_image_clear_window_b(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
Kyr_Bool kyr_image_bit_fill_row(Kyr_Image* image, uint32_t row, uint32_t first_col, uint32_t count, int value);
/// The number of pixels of the value in the window (the whole image for null), or -1.
int kyr_image_get_pixel_count(const Kyr_Image* image, Kyr_Bool value, const Kyr_ImageWindow* window);
Kyr_Image* kyr_image_bit_and_q(const Kyr_Image* a, const Kyr_Image* b, Kyr_Image* dest);

inline unsigned char* kyr_image_row(const Kyr_Image* image, uint64_t row) { return image->row_ptrs[row]; }
