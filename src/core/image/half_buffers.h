// The creators of the half-float image buffers, with three channels (GenericHalf) or one (MonoHalf).
#pragma once

#include <cstdint>
#include <memory>

#include "core/image/half.h"
#include "core/image/img_buffer.h"

/// A half buffer over `pixels`, or over a block of its own when they are null. With `owns` the buffer frees the given
/// pixels (a block from malloc) when it goes; without, they are borrowed and must outlive it. `scale` is the stored
/// value that reads as full white in the integer formats. A block that can't be had gives an empty buffer of the size.
ImgPtr NewGenericHalf(int width, int height, Half* pixels, int owns, float scale);
ImgPtr NewMonoHalf(int width, int height, Half* pixels, int owns, float scale);

/// 8-bit values of every half bit pattern at scale 1: round-to-even of 255 × value clamped to [0, 255], NaN as 0.
/// Built once, by the first caller (start-up calls it early); never freed.
const uint8_t* HalfTo8Table();
/// The same table for another float scale, from the single-precision product (scale × 255) × value.
std::unique_ptr<uint8_t[]> MakeHalfTo8Table(float scale);
