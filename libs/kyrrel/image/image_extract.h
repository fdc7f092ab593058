// Taking windows of images into any format and channel type, channels out of colour images, flipping, and the
// conversion of single pixels.
//
// Channel values convert by fixed formulas: integer types scale by their full value (8-bit v to 16-bit v × 257, to
// float v / 255 through `kyr_uchar_to_float_table`), floats clip below 0 and at 1 (trunc(v × 256) for 8 bits), so
// that every integer value survives a round trip through float and back.
#pragma once

#include <cstdint>

#include "kyrrel/image/image.h"

enum Kyr_ImageChannelType : uint32_t {
  KYR_CHANNEL_INTENSITY = 0,
  KYR_CHANNEL_RED = 1,
  KYR_CHANNEL_GREEN = 2,
  KYR_CHANNEL_BLUE = 3,
  KYR_CHANNEL_ALPHA = 4,
  KYR_CHANNEL_X = 5,
  KYR_CHANNEL_Y = 6,
  KYR_CHANNEL_Z = 7,
  KYR_CHANNEL_ALL_COLOUR = 8,
  KYR_CHANNEL_ALL = 9,
};

/// i / 255 in single precision (entry 3 one unit in the last place above).
extern const float kyr_uchar_to_float_table[256];

/// Copies the window (r0, c0, height × width, which may overhang the source: such pixels become zero) into a
/// destination of (format, type). With copy_pixels zero and the source's format and type, the destination's rows
/// point into the source's pixels.
Kyr_Image* kyr_image_extract_q(const Kyr_Image* source, int32_t r0, int32_t c0, uint64_t height, uint64_t width,
                               uint32_t format, uint32_t type, int copy_pixels, Kyr_Image* dest);

/// One channel of a window as a grey image of the source's type.
Kyr_Image* kyr_image_extract_channel_q(const Kyr_Image* source, uint32_t channel, uint32_t r0, uint32_t c0,
                                       uint64_t height, uint64_t width, Kyr_Image* dest);

/// Flips top to bottom, the whole frame or each field; dest null makes a copy, dest == source works in place.
Kyr_Image* kyr_image_flip_q(Kyr_Image* source, int interlaced, Kyr_Image* dest);

/// Converts one pixel to (format, type); result may be source.
int kyr_image_convert_pixel(const Kyr_Pixel* source, uint32_t format, uint32_t type, Kyr_Pixel* result,
                            int* error_code);
/// Sets every component of the pixel's own format and type to zero, leaving the rest of the record. 0, with a record
/// in a fresh trace, for a pair that has no zero pixel.
int kyr_image_fill_zero_pixel(Kyr_Pixel* pixel);
