/*
 * Draws batches of segments, triangles and pixel pictures on a device context, and opens a
 * bitmap's own pixels for direct writing. The three drawing functions each make a Canvas for the
 * call and return without drawing when it tests false. Points arrive as flat lists read in twos or
 * threes, and an incomplete group at the end is ignored. DirectPixels makes no Canvas, so what is
 * written through it bypasses the painter.
 */
#include "core/platform/batch_drawing.h"

#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

QColor Translucent(COLORREF color, double opacity) {
  QColor result = ToQtColor(color);
  result.setAlphaF(float(opacity));
  return result;
}

// The wrapped QImage borrows the caller's pixels; converting to a different format makes a copy,
// so the result owns its memory.
QImage ToImage(const PixelView& picture) {
  const auto wrap = [&](QImage::Format format) {
    return QImage(static_cast<const uchar*>(picture.pixels), picture.width, picture.height, picture.rowBytes, format);
  };
  switch (picture.order) {
    case PixelOrder::Rgb: return wrap(QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
    case PixelOrder::Bgr: return wrap(QImage::Format_BGR888).convertToFormat(QImage::Format_RGB32);
    // Read as if with alpha, so that the conversion sets the unused byte, which Qt relies on.
    case PixelOrder::Rgbx: return wrap(QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB32);
    case PixelOrder::Bgrx: return wrap(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
    // Premultiplying scales colour by alpha: (200, 100, 50) at alpha 128 becomes about (100, 50,
    // 25).
    case PixelOrder::Rgba: return wrap(QImage::Format_RGBA8888).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return {};
}

}  // namespace

void DrawSegments(HDC dc, std::span<const MvPoint> ends, COLORREF color, double opacity, double width, bool smooth) {
  const Canvas canvas(dc);
  if (!canvas) return;
  const QColor ink = Translucent(color, opacity);
  // Qt strokes a wide line as an outline of its own, which costs far more than filling the rectangle that an upright
  // or level wide line covers; views draw thousands of those (tracker boxes) on every paint.
  const bool fillUpright = width > 1 && !smooth && opacity >= 1 && canvas->transform().type() <= QTransform::TxScale;
  // Collected lines are stroked after the rectangles, whatever their order in `ends`; as
  // rectangles are used only for opaque ink of one colour, the result is the same.
  QList<QLineF> lines;
  lines.reserve(ends.size() / 2);
  for (size_t i = 0; i + 1 < ends.size(); i += 2) {
    const MvPoint &a = ends[i], &b = ends[i + 1];
    if (fillUpright && (a.x == b.x || a.y == b.y)) {
      // The ends may come in either order, hence min and max: (10, 20) to (4, 20) at width 3 fills
      // x 4 to 10, y 18.5 to 21.5.
      const double half = width / 2;
      canvas->fillRect(a.y == b.y
                           ? QRectF(QPointF(std::min(a.x, b.x), a.y - half), QPointF(std::max(a.x, b.x), a.y + half))
                           : QRectF(QPointF(a.x - half, std::min(a.y, b.y)), QPointF(a.x + half, std::max(a.y, b.y))),
                       ink);
    } else {
      lines.emplace_back(a.x, a.y, b.x, b.y);
    }
  }
  if (lines.isEmpty()) return;
  canvas->setRenderHint(QPainter::Antialiasing, smooth);
  // Flat caps stop at the end points, as the filled rectangles do.
  canvas->setPen(QPen(ink, width, Qt::SolidLine, Qt::FlatCap));
  canvas->drawLines(lines);
}

void FillTriangles(HDC dc, std::span<const MvPoint> corners, COLORREF color, double opacity) {
  const Canvas canvas(dc);
  if (!canvas) return;
  // Smoothed edges would let the background show through as seams between adjoining triangles.
  canvas->setRenderHint(QPainter::Antialiasing, false);
  canvas->setPen(Qt::NoPen);
  canvas->setBrush(Translucent(color, opacity));
  const auto at = [&](size_t i) { return QPointF(corners[i].x, corners[i].y); };
  for (size_t i = 0; i + 2 < corners.size(); i += 3) {
    const QPointF triangle[] = {at(i), at(i + 1), at(i + 2)};
    canvas->drawConvexPolygon(triangle, 3);
  }
}

void DrawPixels(HDC dc, const PixelView& picture, const MvRectD& target, bool smooth, double opacity) {
  const Canvas canvas(dc);
  if (!canvas) return;
  canvas->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  canvas->setOpacity(canvas->opacity() * opacity);
  // For bottom-up rows the origin moves to the bottom edge before y is flipped: with top 10 and
  // bottom 30, local y 0 lands on 30 and 20 on 10.
  canvas->translate(target.left, picture.bottomUp ? target.bottom : target.top);
  if (picture.bottomUp) canvas->scale(1, -1);
  canvas->drawImage(QRectF(0, 0, target.Width(), target.Height()), ToImage(picture));
}

// Refused for a clipped or translucent context, because direct writes would ignore both settings.
std::optional<PixelTarget> DirectPixels(HDC dc) {
  auto* bitmap =
      dc && dc->memory && !dc->clip && dc->opacity >= 1 ? ObjectAs<platform::MacBitmap>(dc->bitmap) : nullptr;
  if (!bitmap || bitmap->stock || bitmap->store.isNull()) return std::nullopt;
  const bool hiRes = !bitmap->hiResStore.isNull();
  // Must stay a reference: on a copy, scanLine would detach and hand out pixels that the bitmap
  // never shows.
  QImage& store = hiRes ? bitmap->hiResStore : bitmap->store;
  if (store.format() != QImage::Format_RGBA8888) return std::nullopt;
  // The store holds the bottom row first.
  return PixelTarget{store.scanLine(store.height() - 1), -INT_PTR(store.bytesPerLine()), store.width(), store.height(),
                     hiRes ? 2 : 1};
}
