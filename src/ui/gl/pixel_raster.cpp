#include "ui/gl/pixel_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/parallel.h"

namespace {

/// A colour as the target's bytes, and how much of it covers what lies below, out of 256.
struct Ink {
  uint8_t rgba[4];
  int cover;

  explicit Ink(const Color& color) {
    const PackedColor packed = color.Packed();
    rgba[0] = uint8_t(PackedRed(packed)), rgba[1] = uint8_t(PackedGreen(packed)), rgba[2] = uint8_t(PackedBlue(packed));
    rgba[3] = 255;
    cover = int(std::lround(std::clamp(color.a, 0.0f, 1.0f) * 256));
  }

  void Span(uint8_t* row, int first, int end) const {
    if (first >= end || cover <= 0) return;
    uint8_t* pixel = row + 4 * first;
    if (cover >= 256) {
      uint32_t word;
      std::memcpy(&word, rgba, 4);
      for (int x = first; x < end; ++x, pixel += 4) std::memcpy(pixel, &word, 4);
      return;
    }
    for (int x = first; x < end; ++x, pixel += 4)
      for (int c = 0; c < 3; ++c) pixel[c] = uint8_t(pixel[c] + ((rgba[c] - pixel[c]) * cover >> 8));
  }
};

/// The first pixel whose centre lies at or beyond `edge`, in device pixels. Far edges are brought in first, so that
/// the answer fits an int.
inline int FirstCentreFrom(double edge) {
  const double e = std::clamp(edge - 0.5, -1e9, 1e9);
  const int whole = int(e);
  return whole + (e > whole);
}

/// Fills the pixels whose centres lie in [left, right) x [top, bottom), in device pixels.
void FillBoxDevice(const PixelTarget& target, double left, double top, double right, double bottom, const Ink& ink) {
  const int firstX = std::max(0, FirstCentreFrom(left)), endX = std::min(target.width, FirstCentreFrom(right));
  const int firstY = std::max(0, FirstCentreFrom(top)), endY = std::min(target.height, FirstCentreFrom(bottom));
  for (int y = firstY; y < endY; ++y) ink.Span(target.Row(y), firstX, endX);
}

/// A line across many pixels, stepped along its longer axis: for each pixel of that axis whose centre lies between
/// the ends, those across whose centres lie within the line's thickness, measured along the shorter axis.
void DrawSlantDevice(const PixelTarget& target, MvPoint a, MvPoint b, double half, const Ink& ink) {
  const bool steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
  if (steep) std::swap(a.x, a.y), std::swap(b.x, b.y);
  if (a.x > b.x) std::swap(a, b);
  const double slope = (b.y - a.y) / (b.x - a.x), reach = half * std::sqrt(1 + slope * slope);
  const int major = steep ? target.height : target.width, minor = steep ? target.width : target.height;
  const int first = std::max(0, FirstCentreFrom(a.x)), end = std::min(major, FirstCentreFrom(b.x));
  for (int i = first; i < end; ++i) {
    const double middle = a.y + (i + 0.5 - a.x) * slope;
    const int low = std::max(0, FirstCentreFrom(middle - reach)),
              high = std::min(minor, FirstCentreFrom(middle + reach));
    if (!steep) {
      for (int j = low; j < high; ++j) ink.Span(target.Row(j), i, i + 1);
    } else if (low < high) {
      ink.Span(target.Row(i), low, high);
    }
  }
}

/// Fills a convex polygon given in device pixels.
void FillConvexDevice(const PixelTarget& target, std::span<const MvPoint> corners, const Ink& ink) {
  double low = corners[0].y, high = corners[0].y;
  for (const MvPoint& p : corners) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    low = std::min(low, p.y), high = std::max(high, p.y);
  }
  const int firstRow = std::max(0, FirstCentreFrom(low)), endRow = std::min(target.height, FirstCentreFrom(high));
  for (int y = firstRow; y < endRow; ++y) {
    const double centre = y + 0.5;
    double left = INFINITY, right = -INFINITY;
    for (size_t i = 0; i < corners.size(); ++i) {
      // Each edge is taken from its upper end, so that the two polygons that share it find the same crossings.
      MvPoint a = corners[i], b = corners[(i + 1) % corners.size()];
      if (a.y > b.y) std::swap(a, b);
      if (!(centre >= a.y && centre < b.y)) continue;
      const double x = a.x + (centre - a.y) * (b.x - a.x) / (b.y - a.y);
      left = std::min(left, x), right = std::max(right, x);
    }
    if (!(left < right)) continue;
    const int first = std::max(0, FirstCentreFrom(std::max(left, -1.0))),
              end = std::min(target.width, FirstCentreFrom(std::min(right, double(target.width) + 1)));
    ink.Span(target.Row(y), first, end);
  }
}

/// Where the picture's pixel under each device pixel centre from `first` to `end` lies: picture pixel indices.
std::vector<int> SampleIndices(int first, int end, double origin, double extent, int count) {
  std::vector<int> indices(size_t(std::max(end - first, 0)));
  for (int i = first; i < end; ++i)
    indices[i - first] = std::clamp(int(std::floor((i + 0.5 - origin) / extent * count)), 0, count - 1);
  return indices;
}

/// One row of picture pixels into consecutive target pixels.
void CopyRow(const uint8_t* __restrict from, int bytes, int red, int blue, int count, uint8_t* __restrict to) {
  for (int i = 0; i < count; ++i, from += bytes, to += 4) {
    const uint32_t word = from[red] | uint32_t(from[1]) << 8 | uint32_t(from[blue]) << 16 | 0xFF000000u;
    std::memcpy(to, &word, 4);
  }
}

void SampleRow(const uint8_t* __restrict source, const int* __restrict columns, int bytes, int red, int blue, int count,
               uint8_t* __restrict to) {
  for (int i = 0; i < count; ++i, to += 4) {
    const uint8_t* from = source + columns[i] * bytes;
    const uint32_t word = from[red] | uint32_t(from[1]) << 8 | uint32_t(from[blue]) << 16 | 0xFF000000u;
    std::memcpy(to, &word, 4);
  }
}

/// Whether the two triangles from `corners` are the halves of an upright rectangle, as a filled rectangle is sent.
bool IsUprightRectangle(std::span<const MvPoint> corners) {
  const MvPoint &a = corners[0], &b = corners[1], &c = corners[2];
  if (!(corners[3] == a && corners[4] == c)) return false;
  const MvPoint& d = corners[5];
  return (a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x) ||
         (a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y);
}

}  // namespace

void FillPixels(const PixelTarget& target, const Color& color) {
  if (target.height <= 0) return;
  const Ink ink(color);
  ink.Span(target.Row(0), 0, target.width);
  if (ink.cover < 256) {
    for (int y = 1; y < target.height; ++y) ink.Span(target.Row(y), 0, target.width);
    return;
  }
  for (int y = 1; y < target.height; ++y) std::memcpy(target.Row(y), target.Row(0), size_t(target.width) * 4);
}

void FillTrianglePixels(const PixelTarget& target, std::span<const MvPoint> corners, const Color& color) {
  const Ink ink(color);
  for (size_t i = 0; i + 2 < corners.size(); i += 3) {
    if (i + 5 < corners.size() && IsUprightRectangle(corners.subspan(i, 6))) {
      const MvPoint &a = corners[i], &c = corners[i + 2];
      FillBoxDevice(target, std::min(a.x, c.x) * target.scale, std::min(a.y, c.y) * target.scale,
                    std::max(a.x, c.x) * target.scale, std::max(a.y, c.y) * target.scale, ink);
      i += 3;
      continue;
    }
    const MvPoint device[] = {corners[i] * target.scale, corners[i + 1] * target.scale, corners[i + 2] * target.scale};
    FillConvexDevice(target, device, ink);
  }
}

void DrawSegmentPixels(const PixelTarget& target, std::span<const MvPoint> ends, double width, const Color& color) {
  const Ink ink(color);
  // A line is at least a pixel thick, so that a thin one has no gaps.
  const double half = std::max(std::max(width, 0.0) * target.scale, 1.0) / 2;
  for (size_t i = 0; i + 1 < ends.size(); i += 2) {
    const MvPoint a = ends[i] * target.scale, b = ends[i + 1] * target.scale;
    if (!IsFinite(a + b) || a == b) continue;
    if (a.y == b.y)
      FillBoxDevice(target, std::min(a.x, b.x), a.y - half, std::max(a.x, b.x), a.y + half, ink);
    else if (a.x == b.x)
      FillBoxDevice(target, a.x - half, std::min(a.y, b.y), a.x + half, std::max(a.y, b.y), ink);
    else
      DrawSlantDevice(target, a, b, half, ink);
  }
}

bool StretchPixels(const PixelTarget& target, const PixelView& picture, const MvRectD& area) {
  if (picture.order == PixelOrder::Rgba) return false;
  if (picture.width <= 0 || picture.height <= 0 || !(area.Width() > 0 && area.Height() > 0)) return true;
  const double left = area.left * target.scale, top = area.top * target.scale;
  const double width = area.Width() * target.scale, height = area.Height() * target.scale;
  const int firstX = std::clamp(FirstCentreFrom(left), 0, target.width),
            endX = std::clamp(FirstCentreFrom(left + width), firstX, target.width);
  const int firstY = std::clamp(FirstCentreFrom(top), 0, target.height),
            endY = std::clamp(FirstCentreFrom(top + height), firstY, target.height);
  if (firstX >= endX || firstY >= endY) return true;
  const std::vector<int> columns = SampleIndices(firstX, endX, left, width, picture.width);
  const std::vector<int> rows = SampleIndices(firstY, endY, top, height, picture.height);
  const int bytes = picture.PixelBytes();
  const bool blueFirst = picture.order == PixelOrder::Bgr || picture.order == PixelOrder::Bgrx;
  const int red = blueFirst ? 2 : 0, blue = blueFirst ? 0 : 2;
  const auto* pixels = static_cast<const uint8_t*>(picture.pixels);
  const int* columnIndex = columns.data();
  const int count = endX - firstX;
  // Level with the picture, its pixels under consecutive centres are consecutive.
  const bool unscaled = count == 1 || columns.back() - columns.front() == count - 1;
  ParallelForRanges(
      endY - firstY,
      [&](int first, int items, int) {
        for (int index = first; index < first + items; ++index) {
          const int row = rows[index];
          const uint8_t* source =
              pixels + INT_PTR(picture.bottomUp ? picture.height - 1 - row : row) * picture.rowBytes;
          uint8_t* pixel = target.Row(firstY + index) + 4 * firstX;
          if (unscaled)
            CopyRow(source + columnIndex[0] * bytes, bytes, red, blue, count, pixel);
          else
            SampleRow(source, columnIndex, bytes, red, blue, count, pixel);
        }
      },
      ParallelChunk(endY - firstY, 4));
  return true;
}
