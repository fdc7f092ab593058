// Row-span rasters: the scan-line form of a filled screen region. Row i is the horizontal line y = i / 2 in screen
// pixels and holds exact float x values, ascending; the inside of a row is the union of its consecutive value pairs
// (an odd last value is ignored). Crossing rows hold the raw sorted edge crossings of closed outlines (even-odd);
// interval rows hold disjoint merged intervals. Every operation accepts either kind.
#pragma once

#include "neural/kit/roto/shapes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace RotoPipeline {

struct RowSpans {
  int32_t y0 = 0;                    ///< absolute index of the first row held
  std::vector<int32_t> rowStart{0};  ///< rows + 1 offsets into xs
  std::vector<float> xs;

  int32_t rows() const { return static_cast<int32_t>(rowStart.size()) - 1; }
  /// The values of absolute row `r`: empty outside the raster.
  std::pair<const float*, const float*> row(int32_t r) const;
};

using Crossing = std::pair<int32_t, float>;
using Interval = std::pair<float, float>;
using IntervalRow = std::vector<Interval>;

/// Two intervals closer than this are one; a part shorter than it counts as nothing.
constexpr float kSpanTolerance = 0.001f;

/// The closed b-spline of `ctrlPts` sampled 12 times a span and placed on the screen by `transform`.
void screenPolygon(const std::vector<Vec2>& ctrlPts, const ObjectTransform& transform, std::vector<Vec2>& out);
/// Carries an object-space point to the screen exactly as screenPolygon does.
Vec2 toScreen(Vec2 local, const ObjectTransform& transform);
/// Appends the crossings of the edge a-b with the rows in [a.y, b.y) (half open; horizontal edges cross nothing).
void edgeRowCrossings(Vec2 a, Vec2 b, std::vector<Crossing>& crossings);
/// The raster of a closed screen polygon, its closing edge last.
RowSpans polygonRowSpans(const std::vector<Vec2>& polygon);
RowSpans rowSpansFromCrossings(std::vector<Crossing>& crossings);
RowSpans rowSpansFromIvalRows(int32_t y0, const std::vector<IntervalRow>& rows);
/// Sorts the intervals and merges those that touch within kSpanTolerance.
void sortAndMerge(IntervalRow& row);
/// The pairs of absolute row `r`, appended to `out`.
void appendRowPairs(const RowSpans& spans, int32_t r, IntervalRow& out);
RowSpans unionRowSpans(const std::vector<const RowSpans*>& list);
RowSpans fillInteriorGaps(const RowSpans& spans);
RowSpans erodeRowSpans(const RowSpans& spans, float radius);
/// The erosion of `spans` by a disc of `radius` pixels into `inner` and its dilation into `outer`; radius >= 0.
void unionBands(const RowSpans& spans, float radius, RowSpans& inner, RowSpans& outer);

}  // namespace RotoPipeline
