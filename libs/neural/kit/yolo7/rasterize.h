// Anti-aliased rasterising of ovals and polygons into runs of covered pixels.
#pragma once

#include "neural/backend/api/ml_types.h"
#include "neural/kit/smoothing.h"

#include <vector>

namespace YOLO7 {

/// Pixels [begin, end) of one row, each covered by `coverage` (0 < coverage ≤ 1).
struct PixelRun {
  int row = 0, begin = 0, end = 0;
  float coverage = 0;
};

/// The union of the ovals over a width × height image. Touching runs of equal coverage on a row are merged.
std::vector<PixelRun> ovalListToRaster(const std::vector<ovalRecord>& ovals, int width, int height);
/// The union of the polygons: vertexCounts[i] vertices each, coordinates x, y a vertex, one polygon after another.
std::vector<PixelRun> polygonListToRaster(const std::vector<int>& vertexCounts, const std::vector<float>& coordinates,
                                          int width, int height);
/// Writes runs into a one-channel HWC image of U8 (coverage × 255 truncated), F16 or F32; other types are left alone.
void writeRuns(const ML::Ptr<ML::Image>& image, const std::vector<PixelRun>& runs);

}  // namespace YOLO7
