// The converters of extraction that involve a packed format (RGBX, RGBAS, YUV) or a 2-D vector field and colour.
#pragma once

#include "kyrrel/image/image.h"

namespace kyr_image_detail {

/// Whether (target, source) goes to the packed converters.
bool is_packed_pair(uint32_t target, uint32_t source);

/// Converts the clipped window; 0 after an error record.
int convert_packed(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, Kyr_Image* dest,
                   uint32_t dest_r0, uint32_t dest_c0);

}  // namespace kyr_image_detail
