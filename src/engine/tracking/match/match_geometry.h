// Inside this folder only: the pixel rectangles of a stage of the matcher, and what its stages share.
#pragma once

#include <optional>

#include "engine/tracking/match/kept_patterns.h"
#include "engine/tracking/match/tracker_match.h"

/// Where one stage looks, in normalized coordinates (tracker_match.h).
struct MatchRegion {
  IPoint size;  ///< The images' size in pixels.
  MvPoint reference, predicted, patternSize, searchSize;
};

/// What every stage of one call reads: the two images, the options, and the patterns and buffers to use.
struct MatchJob {
  const TrackImage& reference;
  const TrackImage& image;
  const TrackRegionOptions& options;
  TrackPatterns& patterns;
};

/// A region on the grid of the image magnified by some factor.
struct MatchGeometry {
  /// Nothing when the pattern leaves the image, or the search region is smaller than it; `why` then says which.
  static std::optional<MatchGeometry> Of(const MatchRegion& region, int factor, TrackTermination& why,
                                         double patternScale = 1);

  IPoint PatternSize() const { return {pattern.right - pattern.left, pattern.bottom - pattern.top}; }
  /// Turns a placement in the search rectangle into the image position of the pattern's anchor.
  PatternMatch ToImage(PatternMatch match) const;

  ImgRect search, pattern;
  MvPoint anchor;     ///< Where the reference position lies in the pattern.
  MvPoint imageSize;  ///< In pixels of the image itself.
  int factor = 1;
};
