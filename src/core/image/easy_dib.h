// Bitmaps in memory with their rows stored bottom-up, ready for drawing (see core/platform/dib.h).
// Row numbers count from the top; pixels are not initialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DibRows {
 public:
  /// Keeps the pixel block when it is large enough.
  void Create(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return 8 * bytesPerPixel_; }
  /// Bytes from one row to the next: a multiple of four.
  int Stride() const { return (width_ * bytesPerPixel_ + 3) & ~3; }
  const uint8_t* Bits() const { return pixels_.data(); }
  uint8_t* Row(int y) { return pixels_.data() + ptrdiff_t(height_ - 1 - y) * Stride(); }
  /// Copies a row that is already in the bitmap's pixel format.
  void SetRow(int y, const void* source);

 protected:
  explicit DibRows(int bytesPerPixel) : bytesPerPixel_(bytesPerPixel) {}

 private:
  int bytesPerPixel_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

/// Blue, green, red.
class EasyDIB : public DibRows {
 public:
  EasyDIB() : DibRows(3) {}
  /// `color` is 0x00BBGGRR.
  void SetPixel(int x, int y, uint32_t color);
};

/// Red, green, blue, alpha.
class EasyDIB32 : public DibRows {
 public:
  EasyDIB32() : DibRows(4) {}
  /// Opaque pixels from three bytes each, in the same or in the reverse order.
  void SetRow24(int y, const uint8_t* source);
  void SetRowSwapped(int y, const uint8_t* source);
  void SetAlphaRow(int y, const uint8_t* alpha);
  /// `color` is 0x00BBGGRR.
  void SetPixel(int x, int y, uint32_t color);
};

/// Exchanges the first and third bytes of `count` four-byte pixels.
void SwapRedBlue(uint8_t* pixels, int count);
