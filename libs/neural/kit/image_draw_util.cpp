/*
 * Draws prompt points, boxes and tile outlines by writing values straight into pixel memory.
 * Coordinates are absolute image positions: the rectangle's left and top are subtracted when an
 * address is formed, and pixels outside the rectangle are dropped, so marks may cross its edges.
 * drawPoints picks the element type and colours, then draws planar marks through put().
 * drawTileOutline takes an interleaved image and goes through drawTileOutline_point, which follows
 * the image's row stride.
 */
#include "neural/kit/image_draw_util.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/util.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace ML::ImageDrawUtil {
namespace {

/// Rounds halves away from zero; nothing for a value that is not a number or does not fit 32 bits.
std::optional<int> rounded(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Double holds the 32-bit limits exactly, which float does not, so the range test below is
  // exact: 3e9 gives nothing, -2.5 gives -3.
  const double r = std::round(static_cast<double>(value));
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(r);
}

template <class T>
void put(T* buffer, const T (&colour)[3], long x, long y, const Image::Rect& rect) {
  if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) return;
  const size_t plane = static_cast<size_t>(rect.width()) * rect.height();
  // The planes follow each other without padding. In a rectangle from (10, 20) to (14, 22) a plane
  // has 8 elements, and point (11, 21) is element 1 * 4 + 1 = 5, so its colour goes to 5, 13 and
  // 21.
  const size_t at = static_cast<size_t>(y - rect.top) * rect.width() + static_cast<size_t>(x - rect.left);
  for (int c = 0; c < 3; ++c) buffer[c * plane + at] = colour[c];
}

}  // namespace

template <class T>
void drawPoint(T* buffer, const T (&colour)[3], std::pair<float, float> point, const Image::Rect& rect) {
  const auto cx = rounded(point.first), cy = rounded(point.second);
  if (!cx || !cy) return;
  // A block of 3 by 3 pixels around the rounded point; put() drops those outside the rectangle.
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) put(buffer, colour, long(*cx) + i, long(*cy) + j, rect);
}

template <class T>
void drawBoundingBox(T* buffer, const T (&colour)[3], const Image::RectF& box, const Image::Rect& rect) {
  const auto left = rounded(box.left), right = rounded(box.right), top = rounded(box.top), bottom = rounded(box.bottom);
  if (!left || !right || !top || !bottom) return;
  // A right or bottom edge that lies before its opposite is moved onto it, so a reversed box
  // shrinks to a line or a point.
  const long x0 = *left, x1 = std::max<long>(*right, x0), y0 = *top, y1 = std::max<long>(*bottom, y0);
  // Only the bands that can reach the rectangle are walked.
  const long xFrom = std::max<long>(x0, rect.left - 3), xTo = std::min<long>(x1, rect.right + 2);
  // The top and bottom edges are four pixels thick, from one before the edge to two after it: an
  // edge at 10 covers rows 9 to 12. The limits keep a huge box from costing more steps than the
  // rectangle is wide.
  for (long x = xFrom; x <= xTo; ++x)
    for (long d = -1; d <= 2; ++d) {
      put(buffer, colour, x, y0 + d, rect);
      put(buffer, colour, x, y1 + d, rect);
    }
  const long yFrom = std::max<long>(y0, rect.top - 3), yTo = std::min<long>(y1, rect.bottom + 2);
  for (long y = yFrom; y <= yTo; ++y)
    for (long d = -1; d <= 2; ++d) {
      put(buffer, colour, x0 + d, y, rect);
      put(buffer, colour, x1 + d, y, rect);
    }
}

// The templates are defined here and only declared in the header, so another element type needs
// its own instantiation here to link.
template void drawPoint<float>(float*, const float (&)[3], std::pair<float, float>, const Image::Rect&);
template void drawPoint<uint16_t>(uint16_t*, const uint16_t (&)[3], std::pair<float, float>, const Image::Rect&);
template void drawBoundingBox<float>(float*, const float (&)[3], const Image::RectF&, const Image::Rect&);
template void drawBoundingBox<uint16_t>(uint16_t*, const uint16_t (&)[3], const Image::RectF&, const Image::Rect&);

namespace {
template <class T>
void drawAll(T* buffer, const T (&green)[3], const T (&red)[3], const Points& first, const Points& second,
             const std::vector<Image::RectF>& boxes, const Image::Rect& rect) {
  // Later marks cover earlier ones: red points lie over green ones, and boxes over both.
  for (const auto& point : first) drawPoint(buffer, green, point, rect);
  for (const auto& point : second) drawPoint(buffer, red, point, rect);
  for (const auto& box : boxes) drawBoundingBox(buffer, green, box, rect);
}
}  // namespace

void drawPoints(DataType type, void* buffer, const Points& first, const Points& second,
                const std::vector<Image::RectF>& boxes, const Image::Rect& rect) {
  if (type == DataType::F32) {
    // Full colour is 255 in these float buffers too, whereas drawTileOutline_point writes 1 for
    // float images.
    const float green[3] = {0, 255, 0}, red[3] = {255, 0, 0};
    drawAll(static_cast<float*>(buffer), green, red, first, second, boxes, rect);
  } else if (type == DataType::F16) {
    const uint16_t zero = floatToHalf(0), full = floatToHalf(255);
    const uint16_t green[3] = {zero, full, zero}, red[3] = {full, zero, zero};
    drawAll(static_cast<uint16_t*>(buffer), green, red, first, second, boxes, rect);
  } else {
    Util::fail("cannot call drawPoints w/ dtype other than fp16 & fp32");
  }
}

void drawTileOutline_point(Ptr<Image> image, int x, int y) {
  const Image::Rect rect = image->getRect();
  if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) return;
  const DataType type = image->getDataType();
  const size_t element = Util::dataTypeSize(type);
  const size_t channels = static_cast<size_t>(Util::getNumChannels(image->getChannelFormat()));
  // This address holds for interleaved pixels, which drawTileOutline checks before it calls. The
  // row stride comes from the image, so padded rows work.
  auto* pixel = static_cast<uint8_t*>(image->getData()) + static_cast<size_t>(y - rect.top) * image->getRowBytes() +
                static_cast<size_t>(x - rect.left) * channels * element;
  // A fourth channel keeps its value, and an image with fewer than three gets no write past its
  // pixel.
  const size_t written = std::min<size_t>(3, channels);
  for (size_t c = 0; c < written; ++c) {
    if (type == DataType::U8) {
      pixel[c] = c == 0 ? 255 : 0;
    } else if (type == DataType::F16) {
      const uint16_t value = floatToHalf(c == 0 ? 1.0f : 0.0f);
      std::memcpy(pixel + c * 2, &value, 2);
    } else if (type == DataType::F32) {
      const float value = c == 0 ? 1.0f : 0.0f;
      std::memcpy(pixel + c * 4, &value, 4);
    } else {
      Util::fail("unexpected dtype for drawTileOutline ?");
    }
  }
}

void drawTileOutline_point(Ptr<Image> image, int x, int y, int n) {
  // The square starts n / 2 before the point: n = 3 covers -1 to 1, n = 4 covers -2 to 1, and n =
  // 0 draws nothing.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) drawTileOutline_point(image, x + i - n / 2, y + j - n / 2);
}

void drawTileOutline(Ptr<Image> image, const TiledExecution::Tile& tile) {
  if (image->getMemoryLayout() != Image::HWC) Util::fail("drawTileOutline only implemented for HWC images");
  const auto& r = tile.outputRect;
  auto mark = [&](int cx, int cy) {
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) drawTileOutline_point(image, cx + i, cy + j);
  };
  for (int x = r.left; x < r.right; ++x) {
    mark(x, r.top);
    // The bottom is one past the tile's last row, so the mark straddles the edge. At the bottom of
    // a 512-row image starting at 0, row 511 is drawn and rows 512 and 513 are dropped.
    mark(x, r.bottom);
  }
  for (int y = r.top; y < r.bottom; ++y) {
    mark(r.left, y);
    mark(r.right, y);
  }
}

}  // namespace ML::ImageDrawUtil
