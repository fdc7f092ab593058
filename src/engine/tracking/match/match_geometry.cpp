#include "engine/tracking/match/match_geometry.h"

#include <cmath>

#include "scene/items/mrvi.h"

namespace {

/// One axis of a MatchGeometry. Ends are exclusive.
struct AxisGeometry {
  int searchFirst, searchEnd, patternFirst, patternEnd;
  double anchor;
};

// Pixel (i, j) of the image lies at (factor i, factor j) of the magnified grid, whose last index is factor (W - 1).
// The tests are made on doubles and phrased to fail for NaN, since sizes and positions may come from a script.
std::optional<AxisGeometry> AxisOf(const TrackRequest& request, int axis, int factor, double width,
                                   double patternScale) {
  const double scale = factor * width, last = factor * (width - 1);
  const auto pixel = [&](const MvPoint& uv) { return factor * (width * (uv[axis] + 1) / 2 - 0.5); };
  const double half = scale * request.patternSize[axis] / 2 * patternScale, length = 2 * std::rint(half) + 1;
  const double reach = std::rint(half) + scale * request.searchSize[axis] / 2;
  const double searchFirst = std::max(std::rint(pixel(request.predicted) - reach), 0.0);
  const double searchEnd = std::min(std::rint(pixel(request.predicted) + reach), last);
  const double patternFirst = std::rint(pixel(request.reference) - half);
  if (!(length > 0 && searchEnd - searchFirst >= length && patternFirst >= 0 && patternFirst + length <= last))
    return std::nullopt;
  return AxisGeometry{int(searchFirst), int(searchEnd), int(patternFirst), int(patternFirst + length),
                      pixel(request.reference) - patternFirst};
}

}  // namespace

std::optional<MatchGeometry> MatchGeometry::Of(const TrackRequest& request, int factor, double patternScale) {
  const MvPoint size{double(request.size.width), double(request.size.height)};
  const auto x = AxisOf(request, 0, factor, size.x, patternScale), y = AxisOf(request, 1, factor, size.y, patternScale);
  if (!x || !y) return std::nullopt;
  return MatchGeometry{{x->searchFirst, y->searchFirst, x->searchEnd, y->searchEnd},
                       {x->patternFirst, y->patternFirst, x->patternEnd, y->patternEnd},
                       {x->anchor, y->anchor},
                       size,
                       factor};
}

PatternMatch MatchGeometry::ToImage(PatternMatch match) const {
  const MvPoint grid = match.position + anchor + MvPoint{double(search.left), double(search.top)};
  const MvPoint pixel = grid / double(factor) + MvPoint{0.5, 0.5};
  match.position = {2 * pixel.x / imageSize.x - 1, 2 * pixel.y / imageSize.y - 1};
  return match;
}

PatternCache& PatternCache::Of(MrvI& scene, int tracker) {
  std::unique_ptr<TkWorkingData>& data = scene.TkCache(tracker).data;
  if (!dynamic_cast<PatternCache*>(data.get())) data = std::make_unique<PatternCache>();
  return static_cast<PatternCache&>(*data);
}
