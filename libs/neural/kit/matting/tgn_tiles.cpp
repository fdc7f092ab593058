// Which tiles of the region of interest need the networks: a coarse map of one reference mask, one value per 32 × 32
// block (above 0: the block touches the mask; 1: wholly inside it, scaled down for the blocks that the padding to
// whole blocks cuts), classifies tiles as computed or opaque and drops those away from the mask.
#include "neural/kit/half.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/matting/tgn.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cstring>

namespace TGN {

namespace {

/// Map element types: 32-bit floats, or half values as 16-bit patterns with the arithmetic rounded to half.
struct FloatMap {
  // Copies the bytes out because the map is stored as raw uint8_t, which may not be read through a
  // float pointer.
  static float at(const std::vector<uint8_t>& values, size_t i) {
    float v;
    std::memcpy(&v, values.data() + i * 4, 4);
    return v;
  }
  static float round(float v) { return v; }
};
struct HalfMap {
  static float at(const std::vector<uint8_t>& values, size_t i) {
    uint16_t v;
    std::memcpy(&v, values.data() + i * 2, 2);
    return ML::halfToFloat(v);
  }
  // The round trip drops the precision a half can't hold, so thresholds are compared at the same
  // precision as the map values.
  static float round(float v) { return ML::halfToFloat(ML::floatToHalf(v)); }
};

/// The coarse map with its cell thresholds.
template <class T>
struct MaskMap {
  // A reference, not a copy: computeMaskMap() has to fill mapValues first, and the host state must
  // outlive this object.
  const std::vector<uint8_t>& values;
  int rows, cols;
  float lastRow = 1, lastCol = 1;  ///< the share of the last block row and column inside the region

  MaskMap(const TempStateHost& host, const ML::Image::Rect& roi)
      : values(host.mapValues), rows(host.mapRows), cols(host.mapCols) {
    // With a height of 100 and 4 rows, 28 of the last block's 32 rows are padding, so lastRow is 1
    // - 28 / 32 = 0.125. Without padding the share stays 1.
    if (roi.height() < rows * 32) lastRow = T::round(1.0f - float(rows * 32 - roi.height()) / 32.0f);
    if (roi.width() < cols * 32) lastCol = T::round(1.0f - float(cols * 32 - roi.width()) / 32.0f);
  }
  float value(int r, int c) const { return T::at(values, size_t(r) * size_t(cols) + size_t(c)); }
  bool touches(int r, int c) const { return value(r, c) > 0; }
  // The corner block is cut on both sides, so both shares multiply: 0.125 for the row and 0.5 for
  // the column give a threshold of 0.0625. Comparing with 1 there would make a fully covered edge
  // look partial.
  bool belowFull(int r, int c) const {
    float threshold = T::round(1.0f);
    if (r == rows - 1) threshold = T::round(threshold * lastRow);
    if (c == cols - 1) threshold = T::round(threshold * lastCol);
    return value(r, c) < threshold;
  }
  // Ranges are half-open, here and in anyBelowFull(); an empty range yields false.
  bool anyTouches(int r0, int r1, int c0, int c1) const {
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c)
        if (touches(r, c)) return true;
    return false;
  }
  bool anyBelowFull(int r0, int r1, int c0, int c1) const {
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c)
        if (belowFull(r, c)) return true;
    return false;
  }
};

/// The blocks [begin, begin + span) laid out in chunks of `chunk`, centred on the range and clamped into [0, limit].
std::vector<std::pair<int, int>> chunks(int begin, int end, int chunk, int limit) {
  const int span = end - begin;
  const int n = (span + chunk - 1) / chunk;
  const int excess = n * chunk - span;
  const int start = excess < 1 ? begin : std::max(begin - excess / 2, 0);
  std::vector<std::pair<int, int>> result;
  for (int i = 0; i < n; ++i)
    result.emplace_back(std::clamp(start + i * chunk, 0, limit), std::clamp(start + (i + 1) * chunk, 0, limit));
  return result;
}

// src is the range read from the region, srcTile the place in the tile where it lands, and dstTile
// the place in the tile of the owned span.
struct Span {
  int src0, src1, srcTile0, srcTile1, dstTile0, dstTile1;
};

/// A tile of side `size` placed around its owned span [p, q) of the region [r0, r1).
Span place(int p, int q, int r0, int r1, int size) {
  const int slack = size - (q - p), lead = slack / 2, trail = slack - lead;
  if (p - lead < r0) return {r0, std::min(r0 + size, r1), 0, std::min(size, r1 - r0), p - r0, q - r0};
  if (q + trail > r1)
    return {std::max(r0, r1 - size), r1, std::max(0, size - (r1 - r0)), size, p - (r1 - size), q - (r1 - size)};
  return {p - lead, q + trail, 0, size, lead, lead + q - p};
}

}  // namespace

// The map is read back as raw bytes, so the element type has to match the tensor's. Both states
// take their dataType from the context's float type.
TileLists Context::getTiles(const RenderState& renderState, std::shared_ptr<TempState> tempState,
                            std::shared_ptr<TempStateHost> tempStateHost) {
  switch (tempState->dataType) {
    case ML::DataType::F16: return getTiles_t<HalfMap>(renderState, *tempState, *tempStateHost);
    case ML::DataType::F32: return getTiles_t<FloatMap>(renderState, *tempState, *tempStateHost);
    default: ML::Util::fail("Unexpected dt!");
  }
}

// A single image gets tiles laid out around its mask; a video keeps the tiles of the execution
// plan and only selects among them, so that each keeps its plan index.
template <class T>
TileLists Context::getTiles_t(const RenderState& renderState, TempState& tempState, TempStateHost& host) {
  return renderState.nFrames == 1 ? getTiles_image_t<T>(renderState, tempState, host)
                                  : getTiles_video_t<T>(renderState, tempState, host);
}

// Leaves the result in host.mapValues, which MaskMap reads. RenderState has already checked that
// the mask covers the ROI and has one channel, as the view and the padded buffer size require.
void Context::computeMaskMap(const RenderState& renderState, TempState& tempState, TempStateHost& host, int reference) {
  const ML::Image::Rect& roi = renderState.roi;
  ML::Ptr<ML::Image> mask = ML::ImageImp::makeNewImageView(renderState.maskInputs[size_t(reference)], roi);
  if (host.roiPadded) {
    const size_t bytes = size_t(host.paddedRect.width()) * size_t(host.paddedRect.height()) *
                         ML::Util::dataTypeSize(mask->getDataType());
    if (host.paddedMaskBuffer.size() < bytes) host.paddedMaskBuffer.resize(bytes);
    // The buffer is reused and only ever grows, so it is cleared on each call; otherwise remains
    // of an earlier mask in the padding would count as mask.
    std::fill(host.paddedMaskBuffer.begin(), host.paddedMaskBuffer.end(), uint8_t(0));
    ML::Ptr<ML::Image> padded(new ML::ImageImp(host.paddedRect, ML::Image::R, ML::Image::HWC, mask->getDataType(),
                                               host.paddedMaskBuffer.data(), 0, 0));
    ML::Util::copyImageSlice(mask, padded, roi, roi);
    mask = padded;
  }
  modelCommon->imageToTensor(mask, host.mapInputImage, host.mapInputTensor);
  tempState.maskDownsampleModel->run({host.mapInputTensor}, {host.mapTensor});
  host.mapTensor->get(host.mapValues.data());
}

template <class T>
TileLists Context::getTiles_image_t(const RenderState& renderState, TempState& tempState, TempStateHost& host) {
  computeMaskMap(renderState, tempState, host, 0);
  const MaskMap<T> map(host, renderState.roi);
  TileLists lists;
  if (map.rows < 1 || map.cols < 1) return lists;
  int first = -1, last = -1;
  for (int r = 0; r < map.rows && first < 0; ++r)
    if (map.anyTouches(r, r + 1, 0, map.cols)) first = r;
  // No block touches the mask, so both lists stay empty and no tile is produced.
  if (first < 0) return lists;
  for (int r = map.rows - 1; r >= 0 && last < 0; --r)
    if (map.anyTouches(r, r + 1, 0, map.cols)) last = r;
  // Each tile owns its size minus the padding on both sides, and this must be whole blocks for
  // tile borders to fall on map cells. A 512 tile with padding 32 owns 448 pixels, or 14 blocks.
  const int inner = 2 * tempState.padding;
  if ((tempState.tileHeight - inner) % 32 != 0 || (tempState.tileWidth - inner) % 32 != 0) ML::Util::fail("??");
  const int bandRows = (tempState.tileHeight - inner) / 32, bandCols = (tempState.tileWidth - inner) / 32;
  if (bandRows < 1 || bandCols < 1) ML::Util::fail("tile size must exceed twice the padding");
  const ML::Image::Rect& roi = renderState.roi;
  // Widens the touched rows by two blocks on either side, within the map: rows 5 to 9 become [3,
  // 12). Columns get the same margin below.
  for (const auto& [b0, b1] : chunks(std::max(first - 2, 0), std::min(last + 3, map.rows), bandRows, map.rows)) {
    int c0 = -1, c1 = -1;
    for (int c = 0; c < map.cols && c0 < 0; ++c)
      if (map.anyTouches(b0, b1, c, c + 1)) c0 = c;
    // Separate parts of the mask can leave a whole band untouched between them. The column range
    // is found per band, so tiles follow the mask's outline.
    if (c0 < 0) continue;
    for (int c = map.cols - 1; c >= 0 && c1 < 0; --c)
      if (map.anyTouches(b0, b1, c, c + 1)) c1 = c;
    for (const auto& [k0, k1] : chunks(std::max(c0 - 2, 0), std::min(c1 + 3, map.cols), bandCols, map.cols)) {
      // The last block may reach into the padding, so owned rects are cut at the ROI's edge.
      const int x0 = std::min(roi.left + 32 * k0, roi.right), x1 = std::min(roi.left + 32 * k1, roi.right);
      const int y0 = std::min(roi.top + 32 * b0, roi.bottom), y1 = std::min(roi.top + 32 * b1, roi.bottom);
      const Span x = place(x0, x1, roi.left, roi.right, tempState.tileWidth);
      const Span y = place(y0, y1, roi.top, roi.bottom, tempState.tileHeight);
      const TiledExecution::Tile tile{{x.src0, y.src0, x.src1, y.src1},
                                      {x.srcTile0, y.srcTile0, x.srcTile1, y.srcTile1},
                                      {x0, y0, x1, y1},
                                      {x.dstTile0, y.dstTile0, x.dstTile1, y.dstTile1}};
      // One block that isn't fully covered is enough to need the networks. The index is -1 because
      // these tiles belong to no plan.
      if (map.anyBelowFull(b0, b1, k0, k1))
        lists.first.emplace_back(tile, -1);
      else
        lists.second.push_back(tile);
    }
  }
  return lists;
}

template <class T>
TileLists Context::getTiles_video_t(const RenderState& renderState, TempState& tempState, TempStateHost& host) {
  const std::vector<TiledExecution::Tile> planTiles = executionPlanMap->get(renderState.roi, tempState.padding).tiles;
  // Index nFrames / 2 is the current frame in RenderState's window.
  computeMaskMap(renderState, tempState, host, renderState.nFrames / 2);
  const MaskMap<T> map(host, renderState.roi);
  const ML::Image::Rect& roi = renderState.roi;
  // Rounds the end up to a whole block: 96 gives 3 and 100 gives 4, capped at the map size.
  const auto endCell = [](int d, int limit) { return d % 32 == 0 ? d / 32 : std::min(limit, d / 32 + 1); };
  TileLists lists;
  for (size_t k = 0; k < planTiles.size(); ++k) {
    const ML::Image::Rect& src = planTiles[k].inputRect;
    const int c0 = (src.left - roi.left) / 32, r0 = (src.top - roi.top) / 32;
    const int c1 = endCell(src.right - roi.left, map.cols), r1 = endCell(src.bottom - roi.top, map.rows);
    // Tests the tile's whole input rect, so a tile is kept even when the mask touches only its
    // surrounding context.
    if (r0 >= r1 || c0 >= c1 || !map.anyTouches(r0, r1, c0, c1)) continue;
    if (map.anyBelowFull(r0, r1, c0, c1))
      lists.first.emplace_back(planTiles[k], int(k));
    else
      lists.second.push_back(planTiles[k]);
  }
  return lists;
}

}  // namespace TGN
