// The storage members shared by every (format, pixel type) pair; the dispatchers of image_defs reach them.
#pragma once

#include "kyrrel/image/image.h"

namespace kyr_image_detail {

Kyr_Image* image_form(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height, uint64_t width,
                      uint64_t stride, int allocate, void* pix_data, uint64_t pix_data_size, void* row_storage,
                      uint64_t row_storage_size);
Kyr_Image* image_set(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t stride,
                     int allocate);
Kyr_Bool image_realloc(Kyr_Image* image, uint64_t height, uint64_t width, uint64_t stride, int allocate,
                       uint32_t format, uint32_t type);
void image_free(Kyr_Image* image);
/// Releases the image's pixel block as freeing the image would (an owned block, or a handed one through its free
/// hook) and leaves the image without one, so that it can become a view of another image's rows.
void image_drop_pix_data(Kyr_Image* image);
Kyr_Image* image_copy(const Kyr_Image* source, Kyr_Image* dest);
Kyr_Bool image_fill_const(Kyr_Image* image, ...);
void install_members(Kyr_Image* image);

/// The mask-window operations behind the pairs' members: a binary image's bit rows, the colour pairs of doubles
/// (which refuse a window past the image) and every other pair.
Kyr_Bool mask_window_binary(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
Kyr_Bool mask_window_colour_double(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
Kyr_Bool mask_window_generic(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);

/// A binary row's bit: 0 past the bits the row holds (an image formed without pixels holds none).
inline int row_bit(const Kyr_BitArray* row, uint64_t col) {
  return col < row->bit_count ? kyr_bit_array_get(row, static_cast<uint32_t>(col)) : 0;
}

/// Whether the pair has storage; the pixel size in bytes through `bytes` (0 for binary).
bool pair_supported(uint32_t format, uint32_t type, uint64_t* bytes);

}  // namespace kyr_image_detail
