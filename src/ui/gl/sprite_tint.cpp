#include "ui/gl/sprite_tint.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "core/os/assertion.h"
#include "ui/gl/bitmap_header.h"

std::string TintAlphaBitmap(std::string_view bitmap, PackedColor colorA, PackedColor colorB) {
  constexpr size_t kHeaderBytes = BitmapHeader::kBytes;
  const auto [width, height, bitCount] = ReadBitmapHeader(bitmap);
  if (bitCount != 32) AssertFailed("sbmih->biBitCount == 32");
  // A negative height is a top-down picture; the rows are the same either way.
  const size_t rows = size_t(height < 0 ? -height : height), rowBytes = size_t(width) * 4;
  MV_ASSERT(width >= 0 && bitmap.size() >= kHeaderBytes + rowBytes * rows);
  std::string out(bitmap.substr(0, kHeaderBytes + rowBytes * rows));
  const int half = width / 2;
  for (size_t y = 0; y < rows; ++y) {
    char* row = out.data() + kHeaderBytes + rowBytes * y;
    for (int x = 0; x < 2 * half; ++x) {
      const PackedColor c = x < half ? colorB : colorA;
      char* pixel = row + size_t(x) * 4;
      pixel[0] = char(PackedBlue(c)), pixel[1] = char(PackedGreen(c)), pixel[2] = char(PackedRed(c));
    }
  }
  return out;
}

double LargestGLPointSize() {
  GLdouble range[2] = {0, 0};
  glGetDoublev(GL_POINT_SIZE_RANGE, range);
  glGetError();  // without a context the query fails and the range stays 0
  return range[1];
}
