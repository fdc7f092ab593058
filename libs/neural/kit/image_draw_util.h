// Marks drawn straight into image memory to show a model's prompts and working tiles in its output.
#pragma once

#include "neural/backend/api/ml_types.h"
#include "neural/kit/tiled_execution.h"

#include <utility>
#include <vector>

namespace ML::ImageDrawUtil {

using Points = std::vector<std::pair<float, float>>;

/// Into a planar RGB buffer of F16 or F32 over `rect`: the first points green, the second red, the boxes green.
void drawPoints(DataType type, void* buffer, const Points& first, const Points& second,
                const std::vector<Image::RectF>& boxes, const Image::Rect& rect);
template <class T>
void drawPoint(T* buffer, const T (&colour)[3], std::pair<float, float> point, const Image::Rect& rect);
template <class T>
void drawBoundingBox(T* buffer, const T (&colour)[3], const Image::RectF& box, const Image::Rect& rect);

/// The outline of the tile's output rectangle into an interleaved image, in red.
void drawTileOutline(Ptr<Image> image, const TiledExecution::Tile& tile);
void drawTileOutline_point(Ptr<Image> image, int x, int y);
void drawTileOutline_point(Ptr<Image> image, int x, int y, int n);

}  // namespace ML::ImageDrawUtil
