// Video fields as full-height frames: a vertical 2x enlargement by linear interpolation between neighbouring rows,
// pixel centres aligned (frame row d lies at field row d / 2 - 1/4). Upper and lower fields are treated alike.
#pragma once

#include "kyrrel/image/image.h"

/// `outImage` re-formed at twice the height, same width, format and pixel type: its first and last rows copy the
/// field's, the rows between blend neighbouring field rows 3:1 and 1:3. With a mask only pixels whose field pixels
/// are all set are written, and `outMask` (grey bits, twice the height) marks them. Code 7 for a mask of another
/// size, 39 for a format other than grey, grey-alpha, RGB(A) or BGR(A) (the first and last rows are then written).
Kyr_Bool bDoubleHeightImage(const Kyr_Image* image, const Kyr_Image* mask, Kyr_Image* outImage, Kyr_Image* outMask);

/// Fills `window` with the image's area in its parent image: its offset as the first column and row, its width and
/// height.
void vImageWindowFromImage(Kyr_ImageWindow& window, const Kyr_Image* image);

/// Releases each of four buffers that is not null, in argument order.
void vFreeFourBuffers(void* first, void* second, void* third, void* fourth);
