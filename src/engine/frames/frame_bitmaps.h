// Frames as bottom-up bitmaps for drawing. An interlaced frame shows each row of its field twice. Main thread only.
#pragma once

#include "core/image/easy_dib.h"
#include "engine/frames/shot_cache.h"

/// 24 bits a pixel, with rows padded to four bytes.
struct FrameDIB {
  int width = 0, height = 0;
  const uint8_t* bits = nullptr;
  ImgPtr shared;  ///< holds `bits` when they are the frame's own; else they lie in the caller's bitmap
};

/// Blue first, or with `exchange` red first. Copies into `scratch` only when it must.
FrameDIB GetDIB(const ShotCache& cache, int frame, EasyDIB& scratch, bool exchange = false);
void BuildDIB(const ShotCache& cache, int frame, EasyDIB& out, bool exchange = false);

/// Options of GetDIB32: blue first in place of red; alpha in place of 255; and that alpha from the roto mask, which is
/// rendered whenever it is asked for, though only `kDibAlpha` puts it into the bitmap.
inline constexpr int kDibBlueFirst = 1, kDibAlpha = 2, kDibRotoAlpha = 4;
/// The mask is that of `*rotoObject`, or of the shot's camera when that is negative or absent; the object used is
/// written back (-1 for a shot without a camera).
void GetDIB32(const ShotCache& cache, int frame, EasyDIB32& out, int options = 0, int* rotoObject = nullptr);
