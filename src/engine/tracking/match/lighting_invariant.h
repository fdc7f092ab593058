// Matching after the best gain and offset of the intensities, so that a pattern survives changes of the light.
#pragma once

#include <memory>

#include "engine/tracking/match/tracker_match.h"

struct MatchJob;
struct MatchRegion;

/// A rectangle of one channel of an image, from 0 to 1, as 32-bit floats. Coordinates are those of the image. Rows are
/// 64-byte aligned, `stride` floats apart: the allocated width rounded down to a multiple of 16, plus 16, so that
/// vector loads never leave the allocation.
struct TrackWindow {
  TrackWindow() = default;
  /// The pixels of `area` (zero until filled) of an image of `sourceSize` pixels; the view is the whole area.
  TrackWindow(const ImgRect& area, IPoint sourceSize);
  TrackWindow(const TrackWindow& other);
  TrackWindow& operator=(const TrackWindow& other);
  TrackWindow(TrackWindow&&) noexcept = default;
  TrackWindow& operator=(TrackWindow&&) noexcept = default;

  bool Empty() const { return !data; }
  IPoint ViewSize() const { return {width, height}; }
  float* At(int x, int y) { return data.get() + size_t(y - full.top) * stride + (x - full.left); }
  const float* At(int x, int y) const { return const_cast<TrackWindow*>(this)->At(x, y); }
  /// The first pixel of a row of the view.
  const float* ViewRow(int row) const { return data.get() + viewOffset + size_t(row) * stride; }
  /// Narrows what is matched to `part`, which must lie inside the allocated area; the rest stays as a margin for
  /// interpolation.
  void SetView(const ImgRect& part);

  struct AlignedFree {
    void operator()(float* values) const;
  };
  std::unique_ptr<float[], AlignedFree> data;
  int width = 0, height = 0;  ///< of the view
  int stride = 0;
  ImgRect view, full;
  IPoint sourceSize;  ///< of the image the window belongs to; for a magnified one, of the magnified image
  int viewOffset = 0;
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
