#include "neural/kit/tiled_execution.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/log.h"
#include "neural/kit/util.h"

#include <cmath>

namespace TiledExecution {

std::vector<TileSingleDimension> solveDimension(int begin, int end, int size, int overlap) {
  std::vector<TileSingleDimension> tiles;
  const int length = end - begin;
  if (length < 0) ML::Util::fail("cannot tile an inverted range");
  if (size >= length) {
    tiles.push_back({begin, end, 0, length, begin, end, 0, length});
    return tiles;
  }
  const int stride = size - 2 * overlap;
  if (stride <= 0 || overlap < 0) ML::Util::fail("tile size must exceed twice the overlap");
  tiles.push_back({begin, begin + size, 0, size, begin, begin + size - overlap, 0, size - overlap});
  for (int k = 1;; ++k) {
    const int start = begin + k * stride;
    if (start + size >= end) break;
    tiles.push_back({start, start + size, 0, size, start + overlap, start + size - overlap, overlap, size - overlap});
  }
  const int e = tiles.back().outputEnd;
  tiles.push_back({end - size, end, 0, size, e, end, e - (end - size), size});
  return tiles;
}

ExecutionPlan makePlanGivenTileSize(ML::Image::Rect roi, int tileWidth, int tileHeight, int overlap) {
  ExecutionPlan plan{roi, tileWidth, tileHeight, overlap, {}, 0, 0};
  const auto xs = solveDimension(roi.left, roi.right, tileWidth, overlap);
  const auto ys = solveDimension(roi.top, roi.bottom, tileHeight, overlap);
  for (const auto& x : xs)
    for (const auto& y : ys)
      plan.tiles.push_back({{x.inputBegin, y.inputBegin, x.inputEnd, y.inputEnd},
                            {x.tileInputBegin, y.tileInputBegin, x.tileInputEnd, y.tileInputEnd},
                            {x.outputBegin, y.outputBegin, x.outputEnd, y.outputEnd},
                            {x.tileOutputBegin, y.tileOutputBegin, x.tileOutputEnd, y.tileOutputEnd}});
  plan.numTiles = static_cast<int>(plan.tiles.size());
  plan.totalPixels = tileWidth * tileHeight * plan.numTiles;
  return plan;
}

ExecutionPlan pickExecutionPlan(ML::Image::Rect roi, const std::vector<std::pair<int, int>>& tileSizes, int overlap) {
  if (tileSizes.empty()) ML::Util::fail("no valid available execution plan?");
  ExecutionPlan best;
  float bestScore = 0;
  bool first = true;
  for (const auto& [height, width] : tileSizes) {
    ExecutionPlan plan = makePlanGivenTileSize(roi, width, height, overlap);
    const float score = static_cast<float>(plan.numTiles) * 100 + static_cast<float>(plan.totalPixels);
    if (first || score < bestScore) {
      best = std::move(plan);
      bestScore = score;
      first = false;
    }
  }
  return best;
}

TileSingleDimension convertTileForUpres(TileSingleDimension d, int lo, int hi, int execSize, float scale, int anchor) {
  const int start = static_cast<int>(std::floor(static_cast<float>(d.inputBegin - anchor) / scale + anchor));
  const int end = static_cast<int>(std::ceil(static_cast<float>(d.inputEnd - anchor) / scale + anchor));
  int begin = 0;
  if (start <= lo) {
    begin = lo;
  } else if (end >= hi) {
    d.inputBegin = std::max(lo, hi - execSize);
    d.inputEnd = hi;
    d.tileInputBegin = execSize - (hi - d.inputBegin);
    d.tileInputEnd = execSize;
    return d;
  } else {
    const int length = end - start;
    // A middle tile's input span must fit inside the execution size, with room left for context.
    if (length >= execSize) ML::Util::fail("???\n");
    begin = std::max(lo, start - (execSize - length) / 2);
  }
  d.inputBegin = begin;
  d.inputEnd = std::min(begin + execSize, hi);
  d.tileInputBegin = 0;
  d.tileInputEnd = d.inputEnd - d.inputBegin;
  return d;
}

TileSingleDimension convertTileForUpres2(TileSingleDimension d, int lo, int hi, int execSizeOut, int factor,
                                         int anchor) {
  if (factor <= 0 || execSizeOut % factor != 0) ML::Util::fail("exec size out should be multiple of upres factor!");
  const int execIn = execSizeOut / factor;
  const int rel = d.inputBegin - anchor;
  int start = rel / factor + anchor;
  int end = (d.inputEnd - anchor) / factor + anchor;
  const int r = rel % factor;
  d.tileOutputBegin += r;
  d.tileOutputEnd += r;
  if (d.tileOutputEnd > execSizeOut) {
    d.tileOutputBegin -= factor;
    d.tileOutputEnd -= factor;
    if (d.tileOutputBegin < 0) ML::Util::fail("patch out of range?");
    ++start;
    ++end;
  }
  if (start < lo) ML::Util::fail("input start out of range?");
  if (end > hi) ML::Util::fail("input end out of range?");
  const int length = end - start;
  if (length > execIn) ML::Util::fail("Whaa?");
  if (length == execIn) {
    d.inputBegin = start;
    d.inputEnd = end;
    d.tileInputBegin = 0;
    d.tileInputEnd = execIn;
    return d;
  }
  if (start == d.outputBegin / factor) {
    const int extra = std::min(execIn - length, hi - end);
    d.inputBegin = start;
    d.inputEnd = end + extra;
    d.tileInputBegin = 0;
    d.tileInputEnd = length + extra;
    return d;
  }
  ML::Util::fail("huh?\n");
}

namespace {
TileSingleDimension axis(const Tile& tile, bool x) {
  auto pick = [x](const ML::Image::Rect& r, bool begin) {
    return x ? (begin ? r.left : r.right) : (begin ? r.top : r.bottom);
  };
  return {pick(tile.inputRect, true),      pick(tile.inputRect, false),     pick(tile.tileInputRect, true),
          pick(tile.tileInputRect, false), pick(tile.outputRect, true),     pick(tile.outputRect, false),
          pick(tile.tileOutputRect, true), pick(tile.tileOutputRect, false)};
}
Tile combine(const TileSingleDimension& x, const TileSingleDimension& y) {
  return {{x.inputBegin, y.inputBegin, x.inputEnd, y.inputEnd},
          {x.tileInputBegin, y.tileInputBegin, x.tileInputEnd, y.tileInputEnd},
          {x.outputBegin, y.outputBegin, x.outputEnd, y.outputEnd},
          {x.tileOutputBegin, y.tileOutputBegin, x.tileOutputEnd, y.tileOutputEnd}};
}
}  // namespace

namespace {
/// Converts every tile of the plan, each axis by `convert(axis, begin, end, tileLength, anchor)`, and takes the
/// converted input rects and, when `withTileOutput`, the rect of the output within the tile.
template <typename Convert>
ExecutionPlan convertTiles(const ExecutionPlan& plan, ML::Image::Rect inputRect, int anchorX, int anchorY,
                           bool withTileOutput, Convert convert) {
  ExecutionPlan converted = plan;
  for (auto& tile : converted.tiles) {
    auto x = convert(axis(tile, true), inputRect.left, inputRect.right, plan.tileWidth, anchorX);
    auto y = convert(axis(tile, false), inputRect.top, inputRect.bottom, plan.tileHeight, anchorY);
    const Tile result = combine(x, y);
    tile.inputRect = result.inputRect;
    tile.tileInputRect = result.tileInputRect;
    if (withTileOutput) tile.tileOutputRect = result.tileOutputRect;
  }
  return converted;
}
}  // namespace

ExecutionPlan convertForUpres(const ExecutionPlan& plan, ML::Image::Rect inputRect, float scale, int anchorX,
                              int anchorY) {
  return convertTiles(plan, inputRect, anchorX, anchorY, false,
                      [scale](const TileSingleDimension& d, int begin, int end, int length, int anchor) {
                        return convertTileForUpres(d, begin, end, length, scale, anchor);
                      });
}

ExecutionPlan convertForUpres2(const ExecutionPlan& plan, ML::Image::Rect inputRect, int factor, int anchorX,
                               int anchorY) {
  return convertTiles(plan, inputRect, anchorX, anchorY, true,
                      [factor](const TileSingleDimension& d, int begin, int end, int length, int anchor) {
                        return convertTileForUpres2(d, begin, end, length, factor, anchor);
                      });
}

void Tile::copySrcToTile(ML::Ptr<ML::Image> source, ML::Ptr<ML::Image> tile) const {
  ML::Util::copyImageSlice(source, tile, inputRect, tileInputRect);
}
void Tile::copySrcToTileWithBorderPadding(ML::Ptr<ML::Image> source, ML::Ptr<ML::Image> tile) const {
  const ML::Image::Rect& s = inputRect;
  const ML::Image::Rect& t = tileInputRect;
  ML::Util::copyImageSlice(source, tile, s, t);
  const ML::Image::Rect tileRect = tile->getRect();
  if (tileRect.left != 0 || tileRect.top != 0) ML::Util::fail("expected tile rect to start at 0?");
  const int width = tileRect.right, height = tileRect.bottom;
  // Only the right and bottom are padded: columns left of the copied part and rows above it keep what the caller put
  // there.
  if (t.left > 0) g_logWarning("TODO: pad left in copySrcToTileWithBorderPadding");
  if (t.top > 0) g_logWarning("TODO: pad top in copySrcToTileWithBorderPadding");
  for (int c = t.right; c < width; ++c)
    ML::Util::copyImageSlice(source, tile, {s.right - 1, s.top, s.right, s.bottom}, {c, t.top, c + 1, t.bottom});
  for (int r = t.bottom; r < height; ++r)
    ML::Util::copyImageSlice(source, tile, {s.left, s.bottom - 1, s.right, s.bottom}, {t.left, r, t.right, r + 1});
  for (int c = t.right; c < width; ++c)
    for (int r = t.bottom; r < height; ++r)
      ML::Util::copyImageSlice(source, tile, {s.right - 1, s.bottom - 1, s.right, s.bottom}, {c, r, c + 1, r + 1});
}
void Tile::copyTileToDst(ML::Ptr<ML::Image> tile, ML::Ptr<ML::Image> destination) const {
  ML::Util::copyImageSlice(tile, destination, tileOutputRect, outputRect);
}
void Tile::copyTileToSrc(ML::Ptr<ML::Image> tile, ML::Ptr<ML::Image> target) const {
  ML::Util::copyImageSlice(tile, target, tileInputRect, inputRect);
}

template <class T>
void makeTileBlendingMask(T* weights, int length, int ramp, int sourceStart, int sourceEnd, int destinationStart,
                          int destinationEnd, int validStart, int validEnd) {
  const bool before = sourceStart < destinationStart, after = destinationEnd < sourceEnd;
  const int r = ramp, f = validStart, g = validEnd;
  const double width = 2.0 * r;
  for (int i = 0; i < length; ++i) {
    double w = 0;
    if (i >= f - r && i < g + r) {
      if (before && after) {
        w = i < f + r ? (r + i - f) / width : i < g - r ? 1.0 : (r + g - i) / width;
      } else if (after) {
        w = i < std::max(g - r, f + r) ? 1.0 : (r + g - i) / width;
      } else if (before) {
        w = i < f + r ? (r + i - f) / width : 1.0;
      } else {
        w = 1.0;
      }
    }
    weights[i] = static_cast<T>(w);
  }
}
template void makeTileBlendingMask<float>(float*, int, int, int, int, int, int, int, int);

const ExecutionPlan& ExecutionPlanMap::get(ML::Image::Rect region, int padding) {
  std::lock_guard lock(mutex_);
  const auto key = std::make_tuple(region.left, region.top, region.right, region.bottom, padding);
  if (const auto found = plans_.find(key); found != plans_.end()) return found->second;
  return plans_.emplace(key, pickExecutionPlan(region, tileSizes_, padding)).first->second;
}

}  // namespace TiledExecution
