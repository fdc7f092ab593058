/*
 * Writes and converts pixel rows of 24-bit and 32-bit bitmaps. Create sets the size from which Row
 * and Stride work out addresses, so it must come before any writing. The per-pixel row loops go
 * through VectorisedFor with their pointers captured by value.
 */
#include "core/image/easy_dib.h"

#include <algorithm>
#include <utility>

#include "core/image/cpu_features.h"

namespace {

template <bool Reversed>
void ExpandToOpaque(const uint8_t* source, uint8_t* out, int count) {
  VectorisedFor(count, [=](int x) {
    for (int c = 0; c < 3; ++c) out[4 * x + c] = source[3 * x + (Reversed ? 2 - c : c)];
    out[4 * x + 3] = 255;
  });
}

}  // namespace

void DibRows::Create(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // The block only grows; a smaller bitmap uses its start, and old bytes remain under the new
  // layout.
  pixels_.resize(std::max(pixels_.size(), size_t(Stride()) * height_));
}

void DibRows::SetRow(int y, const void* source) {
  std::copy_n(static_cast<const uint8_t*>(source), width_ * bytesPerPixel_, Row(y));
}

void EasyDIB::SetPixel(int x, int y, uint32_t color) {
  // 0x00112233 is stored as the bytes 11 22 33.
  for (int c = 0; c < 3; ++c) Row(y)[3 * x + c] = uint8_t(color >> (16 - 8 * c));
}

void EasyDIB32::SetRow24(int y, const uint8_t* source) { ExpandToOpaque<false>(source, Row(y), Width()); }

void EasyDIB32::SetRowSwapped(int y, const uint8_t* source) { ExpandToOpaque<true>(source, Row(y), Width()); }

void EasyDIB32::SetAlphaRow(int y, const uint8_t* alpha) {
  VectorisedFor(Width(), [alpha, row = Row(y)](int x) { row[4 * x + 3] = alpha[x]; });
}

void EasyDIB32::SetPixel(int x, int y, uint32_t color) {
  // 0x00112233 is stored as 33 22 11 FF; the OR makes the pixel opaque whatever the top byte of
  // `color`.
  for (int c = 0; c < 4; ++c) Row(y)[4 * x + c] = uint8_t((color | 0xFF000000) >> 8 * c);
}

void SwapRedBlue(uint8_t* pixels, int count) {
  VectorisedFor(count, [=](int i) { std::swap(pixels[4 * i], pixels[4 * i + 2]); });
}
