#include "engine/planar/planar_coarse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/config.h"
#include "engine/tracking/match/pixel_matchers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

// The box keeps at least this many pixels on its shorter side at the coarsest level: fewer hold too little of the
// plane to tell it from its surroundings.
constexpr int kSmallestSide = 12;
// Nor is a level added whose reach would fall below this: it would save nothing.
constexpr int kLeastReach = 2;
constexpr int kMostLevels = 5;
// A finer level looks this far, either way, about where the coarser one's match lies.
constexpr int kRefineRadius = 2;
// Near the frame's edge the box is first cut to what stays in the frame within this share of the reach of the guess.
constexpr int kGuessSlack = 4;
// A box with less of itself in the frame than this on either side is not matched at all.
constexpr int kSmallestBox = 6;

int FloorTo(int value, int step) { return value >= 0 ? value / step * step : -((-value + step - 1) / step * step); }

/// Halvings of the box such that its shorter side keeps kSmallestSide pixels and the reach kLeastReach.
int LevelsFor(IPoint box, IPoint reach) {
  int levels = 0;
  while (levels < kMostLevels && (std::min(box.x, box.y) >> (levels + 1)) >= kSmallestSide &&
         (std::max(reach.x, reach.y) >> (levels + 1)) >= kLeastReach)
    ++levels;
  return levels;
}

/// The frame's pixels over `rect` and their halvings, `levels` of them. Level l's pixel (i, j) covers the level-0
/// pixels from (rect.left, rect.top) + 2^l (i, j), which `rect`'s corner, a multiple of 2^levels, keeps on the
/// frame's own grid of that level.
std::vector<RGBImage> ReadPyramid(const FramePixels& frame, const ImgRect& rect, int levels, TrackChannel channel) {
  std::vector<RGBImage> pyramid(levels + 1);
  ReadFrameRegion(frame, rect, pyramid[0]);
  SelectChannelRGB8(pyramid[0], channel);
  for (int level = 1; level <= levels; ++level) HalveRegion(pyramid[level - 1], pyramid[level]);
  return pyramid;
}

/// The columns and lines `left` .. `right` - 1 and `top` .. `bottom` - 1 of `image`, cut to it.
void Crop(const RGBImage& image, int left, int top, int right, int bottom, RGBImage& out) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, image.width), bottom = std::min(bottom, image.height);
  out.Resize({left, top, std::max(left, right), std::max(top, bottom)});
  for (int y = 0; y < out.height; ++y) std::copy_n(image.Row(top + y) + 3 * left, 3 * out.width, out.Row(y));
}

/// The match of `box`, a part of the plane's box in the frame, about `guess` within `reach`.
std::optional<MvPoint> MatchBox(const FramePixels& from, const FramePixels& to, IPoint size, const ImgRect& box,
                                IPoint guess, IPoint reach, TrackChannel channel) {
  const IPoint boxSize{box.right - box.left, box.bottom - box.top};
  if (boxSize.x < kSmallestBox || boxSize.y < kSmallestBox) return std::nullopt;
  const int levels = LevelsFor(boxSize, reach), unit = 1 << levels;

  // The box and the search area on the grid of the coarsest level, so that every level's pixels line up.
  const ImgRect patternRect{FloorTo(box.left, unit), FloorTo(box.top, unit), box.right, box.bottom};
  const ImgRect searchRect{std::max(FloorTo(patternRect.left + guess.x - reach.x, unit), 0),
                           std::max(FloorTo(patternRect.top + guess.y - reach.y, unit), 0),
                           std::min(patternRect.right + guess.x + reach.x + unit, size.x),
                           std::min(patternRect.bottom + guess.y + reach.y + unit, size.y)};
  if (searchRect.right <= searchRect.left || searchRect.bottom <= searchRect.top) return std::nullopt;
  const std::vector<RGBImage> pattern = ReadPyramid(from, patternRect, levels, channel);
  const std::vector<RGBImage> search = ReadPyramid(to, searchRect, levels, channel);

  // The shift at a level, in that level's pixels, of a placement of the pattern's corner in a region of the search
  // image whose corner lies at `offset` of it.
  const auto shiftOf = [&](int level, MvPoint placement, IPoint offset) {
    return MvPoint{double((searchRect.left >> level) + offset.x - (patternRect.left >> level)),
                   double((searchRect.top >> level) + offset.y - (patternRect.top >> level))} +
           placement;
  };
  const PatternMatch top = MatchPatternSAD8(search[levels], pattern[levels]);
  if (top.status != MatchStatus::Inside) return std::nullopt;
  MvPoint shift = shiftOf(levels, top.position, {0, 0});
  RGBImage near;
  for (int level = levels - 1; level >= 0; --level) {
    shift = shift * 2;
    const RGBImage& image = search[level];
    // Where the pattern's corner lies in this level's search image, by the coarser level's match.
    const IPoint at{int(std::lrint(shift.x)) + (patternRect.left >> level) - (searchRect.left >> level),
                    int(std::lrint(shift.y)) + (patternRect.top >> level) - (searchRect.top >> level)};
    const IPoint extent{pattern[level].width, pattern[level].height};
    // One more than the placements wanted: the grid has as many as the region exceeds the pattern by.
    Crop(image, at.x - kRefineRadius, at.y - kRefineRadius, at.x + extent.x + kRefineRadius + 1,
         at.y + extent.y + kRefineRadius + 1, near);
    const PatternMatch refined = MatchPatternSAD8(near, pattern[level]);
    if (refined) shift = shiftOf(level, refined.position, {near.rect.left, near.rect.top});
  }
  return shift;
}

}  // namespace

std::optional<MvPoint> FindCoarseShift(const FramePixels& from, const FramePixels& to, IPoint size,
                                       const CoarseShiftOptions& options) {
  if (!from.image || !to.image) return std::nullopt;
  const IPoint guess{int(std::lrint(options.guess.x)), int(std::lrint(options.guess.y))};
  const IPoint reach{std::max(options.reach.x, 1), std::max(options.reach.y, 1)};
  // The part of the box that lies in the frame and would still lie in it moved by any shift within `margin` of the
  // guess: a plane that leaves the frame is matched by the part that stays.
  const auto staying = [&](IPoint margin) {
    return ImgRect{std::max({options.box.left, 0, margin.x - guess.x}),
                   std::max({options.box.top, 0, margin.y - guess.y}),
                   std::min({options.box.right, size.x, size.x - guess.x - margin.x}),
                   std::min({options.box.bottom, size.y, size.y - guess.y - margin.y})};
  };
  // First the part that stays near the guess; when that leaves the frame at the shift that matches best, the part
  // that stays wherever the plane may go.
  const ImgRect nearGuess = staying({reach.x / kGuessSlack, reach.y / kGuessSlack}), anywhere = staying(reach);
  if (const auto shift = MatchBox(from, to, size, nearGuess, guess, reach, options.channel)) return shift;
  if (anywhere == nearGuess) return std::nullopt;
  return MatchBox(from, to, size, anywhere, guess, reach, options.channel);
}

MvPoint PlanarMotionReach(const MrvI& scene, int tracker) {
  const int object = Trackers(scene).GetTkObject(tracker);
  const int profile = object >= 0 ? Db(scene).GetOr(0, OBJECT, object, OBJ_COCO) : 0;
  const ConfigTable& config = GlobalConfig();
  return {config.Number(profile, FourCC("schx")), config.Number(profile, FourCC("schy"))};
}
