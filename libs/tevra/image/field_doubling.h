// Video fields as full-height frames: every line of a field becomes two lines.
#pragma once

#include "kyrrel/image/image.h"

/// `outImage` (and `outMask` when a mask is given) re-formed at twice the height, same width, format and pixel type,
/// each source line written twice. Code 7 for a mask of another size, 39 for a null image.
Kyr_Bool bDoubleHeightImage(const Kyr_Image* image, const Kyr_Image* mask, Kyr_Image* outImage, Kyr_Image* outMask);
