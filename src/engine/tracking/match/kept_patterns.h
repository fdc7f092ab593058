// The reference patterns that a tracker keeps from frame to frame, so that its reference frame is read and magnified
// once, not on every frame it tracks.
#pragma once

#include <optional>
#include <tuple>

#include "engine/tracking/match/lighting_invariant.h"
#include "engine/tracking/match/pixel_matchers.h"

/// A reference pattern, with all that it was made from.
template <class Image>
class KeptPattern {
 public:
  /// Calls `fetch(image)` unless the one at hand was cut from the same pixels in the same way.
  template <class Fetch>
  const Image& Get(const TrackImageKey& key, const ImgRect& rect, TrackChannel channel, ResamplingMethod resampling,
                   Fetch&& fetch) {
    const Source source{key.source, key.frame, rect, channel, resampling};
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

/// One reference's patterns in each form the stages match.
struct TrackPatterns {
  KeptPattern<RGBImage> coarse;
  KeptPattern<ShotRegion16> fine;
  KeptPattern<TrackWindow> coarseWindow, fineWindow;
  SpotWindowCache spot;
};
