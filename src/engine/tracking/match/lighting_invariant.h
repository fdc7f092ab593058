// Matching after the best gain and offset of the intensities, so that a pattern survives changes of the light.
#pragma once

#include "engine/tracking/match/tracker_match.h"

struct MatchJob;
struct MatchRegion;

/// A rectangle of one channel of an image, from 0 to 1. Coordinates are those of the image.
struct TrackWindow {
  TrackWindow() = default;
  explicit TrackWindow(const ImgRect& area);

  IPoint ViewSize() const { return {view.right - view.left, view.bottom - view.top}; }
  float* At(int x, int y) { return &values[size_t(y - full.top) * (full.right - full.left) + (x - full.left)]; }
  const float* At(int x, int y) const { return const_cast<TrackWindow*>(this)->At(x, y); }

  ImgRect full;
  ImgRect view;  ///< The part that is matched; the rest is a margin for interpolation.
  std::vector<float> values;
};

/// Pixels outside the image are 0.
TrackWindow ExtractTrackWindow(const ImgBuffer& image, const ImgRect& rect, TrackChannel channel);
/// As much of a rectangle of the magnified image as the window can supply.
TrackWindow UpsampleTrackWindow(const TrackWindow& window, ResamplingMethod method, const ImgRect& fine);
/// The figure is the RMS residual. A flat placement, or one that needs a negative gain, is never chosen.
PatternMatch FindPatternLI(const TrackWindow& search, const TrackWindow& pattern);

/// The coarse stage, which leaves its search window for the refinement. On failure `why` says why.
PatternMatch MatchPatternLI(const MatchJob& job, const MatchRegion& region, TrackWindow& searchWindow,
                            TrackTermination& why);
/// The refinement on the magnified search window.
PatternMatch RefinePatternHiRes(const MatchJob& job, const MatchRegion& region, const TrackWindow& coarseWindow,
                                TrackTermination& why);
