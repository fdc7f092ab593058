// Inside this folder only: the pixel rectangles of a request, and the patterns kept between frames.
#pragma once

#include <optional>

#include "engine/tracking/match/lighting_invariant.h"
#include "engine/tracking/match/pixel_matchers.h"
#include "scene/items/tracker_access.h"

/// A request on the grid of the image magnified by some factor.
struct MatchGeometry {
  /// Nothing when the pattern leaves the image, or the search region is smaller than it.
  static std::optional<MatchGeometry> Of(const TrackRequest& request, int factor, double patternScale = 1);

  IPoint PatternSize() const { return {pattern.right - pattern.left, pattern.bottom - pattern.top}; }
  /// Turns a placement in the search rectangle into the image position of the pattern's anchor.
  PatternMatch ToImage(PatternMatch match) const;

  ImgRect search, pattern;
  MvPoint anchor;     ///< Where the reference position lies in the pattern.
  MvPoint imageSize;  ///< In pixels of the image itself.
  int factor = 1;
};

/// A reference pattern, with all that it was made from.
template <class Image>
class CachedPattern {
 public:
  /// Calls `fetch(image)` unless the one at hand will do.
  template <class Fetch>
  const Image& Get(const TrackRequest& request, const ImgRect& rect, Fetch&& fetch) {
    const Source source{request.shot, request.referenceFrame, rect, request.channel, request.resampling};
    if (source_ != source) {
      fetch(image_);
      source_ = source;
    }
    return image_;
  }

 private:
  using Source = std::tuple<int, int, ImgRect, TrackChannel, ResamplingMethod>;
  std::optional<Source> source_;
  Image image_;
};

struct PatternCache : TkWorkingData {
  static PatternCache& Of(MrvI& scene, int tracker);

  CachedPattern<RGBImage> coarse[kPatternCacheSlots];
  CachedPattern<ShotRegion16> fine[kPatternCacheSlots];
  CachedPattern<TrackWindow> coarseWindow[kPatternCacheSlots], fineWindow[kPatternCacheSlots];
  SpotWindowCache spot;
};
