// The matchers of integer images. Each answers with the top-left corner of the best placement.
#pragma once

#include "engine/frames/frame_region.h"
#include "engine/tracking/match/score_grid.h"

/// By the sum of absolute differences; the figure is the mean difference, from 0 to 1.
PatternMatch MatchPatternSAD8(const RGBImage& search, const RGBImage& pattern);
PatternMatch MatchPatternSAD16(const ShotRegion16& search, const ShotRegion16& pattern);

/// The cosine bell of the last window size.
struct SpotWindowCache {
  IPoint size;
  std::vector<uint16_t> weights;
  double normaliser = 0;
};
/// The darkest (`polarity` 1) or brightest (-1) round blob; the figure is its mean luma, from 0 to 1.
PatternMatch LocateSpot(const ShotRegion16& search, IPoint window, SpotWindowCache& cache, int polarity);

/// The symmetric matcher's search image: four 16-bit lanes a pixel, the fourth ignored, rows `stride` pixels apart.
using SymmetricMatchImage = ShotRegion16;
/// The window that changes least under half a turn.
PatternMatch SymmetricMatch(const SymmetricMatchImage& search, IPoint window);
