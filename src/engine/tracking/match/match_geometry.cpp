#include "engine/tracking/match/match_geometry.h"

#include <cmath>

namespace {

/// One axis of a MatchGeometry. Ends are exclusive.
struct AxisGeometry {
  int searchFirst, searchEnd, patternFirst, patternEnd;
  double anchor;
};

// Pixel (i, j) of the image lies at (factor i, factor j) of the magnified grid, whose last index is factor (W - 1).
// The tests are made on doubles and phrased to fail for NaN, since sizes and positions may come from a script.
std::optional<AxisGeometry> AxisOf(const MatchRegion& region, int axis, int factor, double width, double patternScale,
                                   TrackTermination& why) {
  const double scale = factor * width, last = factor * (width - 1);
  const auto pixel = [&](const MvPoint& uv) { return factor * (width * (uv[axis] + 1) / 2 - 0.5); };
  const double half = scale * region.patternSize[axis] / 2 * patternScale, length = 2 * std::rint(half) + 1;
  const double reach = std::rint(half) + scale * region.searchSize[axis] / 2;
  const double searchFirst = std::max(std::rint(pixel(region.predicted) - reach), 0.0);
  const double searchEnd = std::min(std::rint(pixel(region.predicted) + reach), last);
  const double patternFirst = std::rint(pixel(region.reference) - half);
  if (!(length > 0 && searchEnd - searchFirst >= length && patternFirst >= 0 && patternFirst + length <= last)) {
    why = !(length > 0)                                           ? TrackTermination::TooFewPixels
          : !(patternFirst >= 0 && patternFirst + length <= last) ? TrackTermination::PatternOutsideImage
                                                                  : TrackTermination::SearchOutsideImage;
    return std::nullopt;
  }
  return AxisGeometry{int(searchFirst), int(searchEnd), int(patternFirst), int(patternFirst + length),
                      pixel(region.reference) - patternFirst};
}

}  // namespace

std::optional<MatchGeometry> MatchGeometry::Of(const MatchRegion& region, int factor, TrackTermination& why,
                                               double patternScale) {
  const MvPoint size{double(region.size.x), double(region.size.y)};
  const auto x = AxisOf(region, 0, factor, size.x, patternScale, why);
  const auto y = x ? AxisOf(region, 1, factor, size.y, patternScale, why) : std::nullopt;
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
