/*
 * Converts ovals and polygons into runs of partly or fully covered pixels and writes such runs
 * into an image. Each shape is sampled on its own into a run list by a point-inside test; several
 * lists are then united by taking the greater coverage at each pixel, and a single list is
 * returned directly. Coordinates are relative to the image's top left corner, so callers shift
 * their shapes first. Runs come out row by row and left to right, and merging neighbours relies on
 * that order.
 */
#include "neural/kit/yolo7/rasterize.h"

#include "neural/kit/half.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace YOLO7 {

namespace {

// Coverage is measured on a grid of kSamples × kSamples points inside each pixel.
constexpr int kSamples = 4;

/// Runs of the pixels of rows [top, bottom) and columns [left, right) for which `inside` holds at some samples.
std::vector<PixelRun> rasterize(int width, int height, float left, float top, float right, float bottom,
                                const std::function<bool(float, float)>& inside) {
  std::vector<PixelRun> runs;
  // Clips the shape's bounds to the image; a shape wholly outside leaves an empty range. A shape
  // from 2.3 to 5.6 visits columns 2 to 6, and a column without hits adds nothing.
  const int x0 = std::max(0, int(std::floor(left))), x1 = std::min(width, int(std::ceil(right)) + 1);
  const int y0 = std::max(0, int(std::floor(top))), y1 = std::min(height, int(std::ceil(bottom)) + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          hits += inside(float(x) + (float(sx) + 0.5f) / kSamples, float(y) + (float(sy) + 0.5f) / kSamples);
      // Skipping empty pixels keeps every coverage above 0 and also ends the current run, as the
      // next covered pixel no longer touches it.
      if (!hits) continue;
      const float coverage = float(hits) / float(kSamples * kSamples);
      // Coverage is a multiple of 1/16, which a float holds exactly, so comparing with == is
      // reliable: 8 hits always give 0.5.
      if (!runs.empty() && runs.back().row == y && runs.back().end == x && runs.back().coverage == coverage)
        ++runs.back().end;
      else
        runs.push_back({y, x, x + 1, coverage});
    }
  return runs;
}

/// The greater coverage of two run lists at every pixel, as runs.
std::vector<PixelRun> unite(int width, int height, const std::vector<std::vector<PixelRun>>& lists) {
  // Uses one float for each pixel of the whole image, whatever the size of the shapes.
  std::vector<float> coverage(size_t(width) * size_t(height), 0.0f);
  bool any = false;
  for (const auto& list : lists)
    for (const PixelRun& run : list)
      for (int x = run.begin; x < run.end; ++x) {
        float& c = coverage[size_t(run.row) * size_t(width) + size_t(x)];
        // The maximum keeps overlaps within 1: two shapes covering a pixel by 0.5 each leave 0.5.
        c = std::max(c, run.coverage);
        any = true;
      }
  std::vector<PixelRun> runs;
  if (!any) return runs;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float c = coverage[size_t(y) * size_t(width) + size_t(x)];
      if (c <= 0) continue;
      if (!runs.empty() && runs.back().row == y && runs.back().end == x && runs.back().coverage == c)
        ++runs.back().end;
      else
        runs.push_back({y, x, x + 1, c});
    }
  return runs;
}

}  // namespace

std::vector<PixelRun> ovalListToRaster(const std::vector<ovalRecord>& ovals, int width, int height) {
  std::vector<std::vector<PixelRun>> lists;
  for (const ovalRecord& o : ovals) {
    // Written as a negated comparison so that a NaN radius is skipped along with zero and negative
    // ones.
    if (!(o.radiusX > 0) || !(o.radiusY > 0)) continue;
    // The larger radius bounds the oval at any angle, so the sampled square need not depend on the
    // turn.
    const float c = std::cos(o.angle), s = std::sin(o.angle), reach = std::max(o.radiusX, o.radiusY);
    lists.push_back(rasterize(width, height, o.centerX - reach, o.centerY - reach, o.centerX + reach, o.centerY + reach,
                              [&](float x, float y) {
                                const float dx = x - o.centerX, dy = y - o.centerY;
                                // Turns the point back into the oval's own axes. With radii 4 and
                                // 2 and no turn, an offset of (3, 1) gives 0.5625 + 0.25 = 0.8125,
                                // which is inside.
                                const float u = (c * dx + s * dy) / o.radiusX, v = (-s * dx + c * dy) / o.radiusY;
                                return u * u + v * v <= 1.0f;
                              }));
  }
  return lists.size() == 1 ? lists[0] : unite(width, height, lists);
}

std::vector<PixelRun> polygonListToRaster(const std::vector<int>& vertexCounts, const std::vector<float>& coordinates,
                                          int width, int height) {
  std::vector<std::vector<PixelRun>> lists;
  size_t start = 0;
  for (int count : vertexCounts) {
    if (count < 3 || 2 * (start + size_t(count)) > coordinates.size()) {
      // A skipped polygon still uses up its vertices, so that the following ones read their own
      // coordinates.
      start += size_t(std::max(count, 0));
      continue;
    }
    const float* p = coordinates.data() + 2 * start;
    float left = p[0], right = p[0], top = p[1], bottom = p[1];
    for (int i = 1; i < count; ++i) {
      left = std::min(left, p[2 * i]), right = std::max(right, p[2 * i]);
      top = std::min(top, p[2 * i + 1]), bottom = std::max(bottom, p[2 * i + 1]);
    }
    lists.push_back(rasterize(width, height, left, top, right, bottom, [&](float x, float y) {
      // Even-odd crossings of a ray to the right.
      bool in = false;
      for (int i = 0, j = count - 1; i < count; j = i++) {
        const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // An edge counts only if its ends lie on different sides of y, so horizontal edges drop
        // out before the division by yj - yi, and a vertex shared by two edges is not counted
        // twice.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
      }
      return in;
    }));
    start += size_t(count);
  }
  return lists.size() == 1 ? lists[0] : unite(width, height, lists);
}

// Does no bounds check: runs must have been made for this image's width and height. Pixels outside
// the runs keep their value.
void writeRuns(const ML::Ptr<ML::Image>& image, const std::vector<PixelRun>& runs) {
  auto* data = static_cast<uint8_t*>(image->getData());
  const int rowBytes = image->getRowBytes();
  for (const PixelRun& run : runs) {
    uint8_t* row = data + size_t(run.row) * size_t(rowBytes);
    for (int x = run.begin; x < run.end; ++x) switch (image->getDataType()) {
        // Truncation turns a coverage of 0.5 into 127.
        case ML::DataType::U8: row[x] = uint8_t(run.coverage * 255.0f); break;
        case ML::DataType::F16: {
          const uint16_t h = ML::floatToHalf(run.coverage);
          std::memcpy(row + 2 * size_t(x), &h, 2);
          break;
        }
        case ML::DataType::F32: std::memcpy(row + 4 * size_t(x), &run.coverage, 4); break;
        default: return;
      }
  }
}

}  // namespace YOLO7
