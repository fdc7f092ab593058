// Gaussian smoothing of an image through the worker pool: rows in bands, then columns in bands, each band one job,
// edges repeated.
#pragma once

#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"

/// Smooths `source` by a Gaussian of `sigma` pixels (2 trunc(4 sigma) + 1 taps) into `destination`, through
/// `temporary`; both are re-formed to the source's format, type and size. The destination, or null on failure.
Kyr_Image* pgiThreadedSmoothImage(const HaldenCallbackStruct* callbacks, const Kyr_Image* source,
                                  Kyr_Image* destination, Kyr_Image* temporary, double sigma);
