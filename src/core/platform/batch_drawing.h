// Many shapes in one call, for views. Coordinates are fractional; the centre of pixel (0, 0) is (0.5, 0.5).
#pragma once

#include <optional>
#include <span>
#include <string_view>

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

/// A line of text in the context's font, placed by the top left corner of its box.
struct TextRun {
  int x = 0, y = 0;
  std::string_view text;
  COLORREF color = 0;
  double opacity = 1;
};
/// Many texts with one set-up of the context, as TextOut with left and top alignment would draw them.
void DrawTextRuns(HDC dc, std::span<const TextRun> runs);

/// The pixels that a context draws into, for code that writes them itself: red, green, blue and alpha bytes (not
/// premultiplied), `rowStep` bytes from one row to the next below it. Device pixels: `scale` of them for each logical
/// pixel each way.
struct PixelTarget {
  BYTE* topRow = nullptr;
  INT_PTR rowStep = 0;
  int width = 0, height = 0;
  int scale = 1;

  BYTE* Row(int y) const { return topRow + y * rowStep; }
};
/// Only a memory context whose bitmap nothing else would come between: no clip and full opacity. Between two drawing
/// calls the pixels are the context's own.
std::optional<PixelTarget> DirectPixels(HDC dc);
