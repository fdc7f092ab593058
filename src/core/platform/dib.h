#pragma once

#include "core/image/easy_dib.h"
#include "core/platform/gdi.h"

/// The header with which DrawDibDraw shows `bitmap.Bits()`.
inline BITMAPINFOHEADER DibHeader(const DibRows& bitmap) {
  return {sizeof(BITMAPINFOHEADER), bitmap.Width(), bitmap.Height(), 1, WORD(bitmap.BitsPerPixel())};
}
