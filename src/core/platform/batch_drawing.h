// Many shapes in one call, for views. Coordinates are fractional; the centre of pixel (0, 0) is (0.5, 0.5).
#pragma once

#include <span>

#include "core/math/rect.h"
#include "core/math/vector.h"
#include "core/platform/types.h"

/// A line for each two points, with flat ends.
void DrawSegments(HDC dc, std::span<const MvPoint> ends, COLORREF color, double opacity, double width, bool smooth);
/// A triangle for each three points. Neighbours meet without a seam.
void FillTriangles(HDC dc, std::span<const MvPoint> corners, COLORREF color, double opacity);

/// Bytes in memory order. Only Rgba blends, and it is not premultiplied.
enum class PixelOrder { Rgb, Bgr, Rgbx, Bgrx, Rgba };

/// 8-bit pixels that somebody else owns.
struct PixelView {
  const void* pixels = nullptr;
  int width = 0, height = 0;
  int rowBytes = 0;
  PixelOrder order = PixelOrder::Rgba;
  bool bottomUp = false;

  int PixelBytes() const { return order <= PixelOrder::Bgr ? 3 : 4; }
  /// `area` counts rows from the top of the picture, and lies inside it.
  PixelView Part(const MvRect& area) const {
    const auto* first =
        static_cast<const BYTE*>(pixels) + INT_PTR(bottomUp ? height - area.bottom : area.top) * rowBytes;
    return {first + area.left * PixelBytes(), area.Width(), area.Height(), rowBytes, order, bottomUp};
  }
};

/// Stretches the picture over `target`.
void DrawPixels(HDC dc, const PixelView& picture, const MvRectD& target, bool smooth, double opacity = 1);
