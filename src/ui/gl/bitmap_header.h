// The size and depth of one of the program's own bitmaps: a 54-byte header (the file header and the 40-byte
// information header) followed by the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/os/assertion.h"

struct BitmapHeader {
  static constexpr size_t kBytes = 54;  ///< Where the pixels start.
  int32_t width = 0, height = 0;        ///< A negative height is a top-down picture.
  uint16_t bitCount = 0;
};

/// The header of `bitmap`, which must hold one whole.
inline BitmapHeader ReadBitmapHeader(std::string_view bitmap) {
  MV_ASSERT(bitmap.size() >= BitmapHeader::kBytes);
  BitmapHeader header;
  std::memcpy(&header.width, bitmap.data() + 18, sizeof header.width);
  std::memcpy(&header.height, bitmap.data() + 22, sizeof header.height);
  std::memcpy(&header.bitCount, bitmap.data() + 28, sizeof header.bitCount);
  return header;
}
