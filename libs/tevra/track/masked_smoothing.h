// Smoothing of a level image before pixel matching with a small cross-shaped kernel that takes no pixel from outside
// the image's mask, so that the background around a region never leaks into the values that are matched.
#pragma once

#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"

/// One band of rows of one pass: reads the whole source and the mask, writes its own rows of the destination.
struct SmoothingBand {
  const Kyr_Image* source;
  const Kyr_Image* mask;  ///< binary, the source's size; null counts every pixel as set
  Kyr_Image* destination;
  int firstColumn, firstRow, columns, rows;
};

/// One pass over a band: a pixel whose cross (itself and its four neighbours) lies in the image and the mask gets
/// 1/3 of itself and 1/6 of each neighbour; else a vertical, then a horizontal bar of three gets 2/3 and 1/6 each;
/// else it is copied. Grey, RGB and RGBA of single or double precision; anything else records code 2.
Kyr_Bool gbSmoothImage(void* band);

/// `image` converted to single precision in its own format and smoothed `passes` times, in bands on the worker pool,
/// into `destination` (reused when given, else a new image the caller frees), `scratch` the second buffer (reused when
/// given). Null on failure. `callbacks` is required.
Kyr_Image* pgiSmoothImage(const Kyr_Image* image, const Kyr_Image* mask, int passes, Kyr_Image* destination,
                          Kyr_Image* scratch, const HaldenCallbackStruct* callbacks);

/// The passes of this kernel that spread a pixel like a Gaussian of `sigma` pixels: one pass adds a variance of 1/3
/// along each axis.
int smoothingPassesForSigma(double sigma);
