// The creators of the half-float image buffers, with three channels (GenericHalf) or one (MonoHalf).
#pragma once

#include "core/image/half.h"
#include "core/image/img_buffer.h"

/// A half buffer over `pixels`, or over a block of its own when they are null. With `owns` the buffer frees the given
/// pixels (a block from malloc) when it goes; without, they are borrowed and must outlive it. `scale` is the stored
/// value that reads as full white in the integer formats. A block that can't be had gives an empty buffer of the size.
ImgPtr NewGenericHalf(int width, int height, Half* pixels, int owns, float scale);
ImgPtr NewMonoHalf(int width, int height, Half* pixels, int owns, float scale);
