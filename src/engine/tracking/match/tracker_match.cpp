/*
 * Runs a match in two stages that share one job and one region: a coarse search proposes a
 * position, and a refinement chosen by the mode searches a few pixels around it. Each stage crops
 * the images, reduces them to the chosen channel, scores the placements and converts the best one
 * back to image coordinates. A stage that finds nothing leaves its reason in `why`, which becomes
 * the termination. The caller's position serves as the prediction and is overwritten only at the
 * end, on success.
 */
#include "engine/tracking/match/tracker_match.h"

#include <algorithm>

#include "engine/tracking/match/match_geometry.h"

namespace {

/// A spot fills only this much of its pattern.
constexpr double kSpotPatternScale = 0.6;

bool IsSpot(TrackMode mode) { return mode == TrackMode::DarkSpot || mode == TrackMode::LightSpot; }

// Works in place on the first three lanes; a fourth, where there is one, keeps its value.
template <class Region>
void SelectChannel(Region& image, TrackChannel channel, int redLane) {
  // Relies on the order of the enumerators: RGB lies before Red and Alpha after Luma, so both
  // leave the image as it is.
  if (channel < TrackChannel::Red || channel > TrackChannel::Luma) return;
  // Red and blue are mirrored around green, so blue is lane 0 when red is 2, and lane 2 when red
  // is 0.
  const int lane = channel == TrackChannel::Red ? redLane : channel == TrackChannel::Green ? 1 : 2 - redLane;
  for (int y = 0; y < image.height; ++y) {
    auto* pixel = image.Row(y);
    for (int x = 0; x < image.width; ++x, pixel += Region::kLanes) {
      // Green counts double and red and blue alike, so the lane order does not matter to luma: 40,
      // 100, 60 give 300 / 4 = 75.
      const int value = channel == TrackChannel::Luma ? (pixel[0] + 2 * pixel[1] + pixel[2]) / 4 : pixel[lane];
      std::fill_n(pixel, 3, value);
    }
  }
}

/// The exhaustive search at the images' own resolution.
PatternMatch MatchCoarse(const MatchJob& job, const MatchRegion& region, TrackTermination& why) {
  const auto geometry = MatchGeometry::Of(region, 1, why);
  if (!geometry) return {};
  const TrackRegionOptions& options = job.options;
  const auto fetch = [&](const TrackImage& image, const ImgRect& rect, RGBImage& out) {
    ReadFrameRegion(image.Pixels(), rect, out);
    SelectChannelRGB8(out, options.channel);
  };
  const RGBImage& pattern =
      job.patterns.coarse.Get(job.reference.Key(), geometry->pattern, options.channel, options.resampling,
                              [&](RGBImage& out) { fetch(job.reference, geometry->pattern, out); });
  // Stands in when the caller keeps no buffers; it must outlive `search`, which may refer to it.
  RGBImage own;
  RGBImage& search = options.buffers ? options.buffers->coarse : own;
  fetch(job.image, geometry->search, search);
  return geometry->ToImage(MatchPatternSAD8(search, pattern));
}

/// The refinement on the magnified image, by the mode.
PatternMatch Refine(const MatchJob& job, const MatchRegion& region, TrackTermination& why) {
  const TrackRegionOptions& options = job.options;
  const TrackMode mode = options.mode;
  // The model is run by RefineLearned instead, so RefineRegion in this mode ends with NoMatch.
  if (mode == TrackMode::Learned) return {};
  auto geometry = MatchGeometry::Of(region, options.resampling.factor, why, IsSpot(mode) ? kSpotPatternScale : 1);
  if (!geometry) return {};
  const auto fetch = [&](const TrackImage& image, const ImgRect& rect, ShotRegion16& out) {
    ReadMagnifiedRegion(image.Pixels(), image.Size(), rect, options.resampling, out);
    SelectChannelRGB16(out, options.channel);
  };
  ShotRegion16 own;
  ShotRegion16& search = options.buffers ? options.buffers->fine : own;
  fetch(job.image, geometry->search, search);
  // Only this mode reads the reference image; the others need just the size of the window.
  if (mode == TrackMode::Pattern) {
    const ShotRegion16& pattern =
        job.patterns.fine.Get(job.reference.Key(), geometry->pattern, options.channel, options.resampling,
                              [&](ShotRegion16& out) { fetch(job.reference, geometry->pattern, out); });
    return geometry->ToImage(MatchPatternSAD16(search, pattern));
  }
  const IPoint window = geometry->PatternSize();
  // The matchers answer with the window's corner, but a position is its centre: 4 pixels further
  // on for a window of 9, 3.5 for one of 8. It must be set before ToImage converts the match.
  geometry->anchor = {(window.x - 1) / 2.0, (window.y - 1) / 2.0};
  return geometry->ToImage(IsSpot(mode)
                               ? LocateSpot(search, window, job.patterns.spot, mode == TrackMode::DarkSpot ? 1 : -1)
                               : SymmetricMatch(search, window));
}

PatternMatch RefineLearned(const TrackRegionOptions& options, const MatchRegion& region, const TrackWindow* coarse,
                           double fom) {
  // An unset `learned` counts as finding nothing. A found position takes over the coarse stage's
  // figure of merit, as the model returns none.
  const auto position = options.learned ? options.learned(region.predicted, region.searchSize, coarse) : std::nullopt;
  return position ? PatternMatch{MatchStatus::Inside, *position, fom} : PatternMatch{};
}

MatchRegion RegionOf(const TrackImage& image2, const MvPoint& position1, const MvPoint& position2,
                     const TrackRegionOptions& options) {
  return {image2.Size(), position1, position2, options.patternSize, options.searchSize};
}

// A match on the edge still moves the position. `why` counts only without a match, and the figure
// is then 0, so a 0 means a perfect match only together with a found termination.
bool Finish(const PatternMatch& match, TrackTermination why, MvPoint* position2, TrackRegionResult* result) {
  if (match) *position2 = match.position;
  *result = {match.status == MatchStatus::Inside   ? TrackTermination::Converged
             : match.status == MatchStatus::OnEdge ? TrackTermination::OnSearchEdge
                                                   : why,
             match ? match.fom : 0};
  return bool(match);
}

}  // namespace

void SelectChannelRGB8(RGBImage& image, TrackChannel channel) { SelectChannel(image, channel, 2); }
void SelectChannelRGB16(ShotRegion16& image, TrackChannel channel) { SelectChannel(image, channel, 0); }

bool TrackRegion(const TrackImage& image1, const TrackImage& image2, const MvPoint& position1,
                 const TrackRegionOptions& options, MvPoint* position2, TrackRegionResult* result) {
  // Used when the caller keeps no patterns; it lasts for the whole call, so a second refinement
  // can share what the first one cut.
  TrackPatterns own;
  const MatchJob job{image1, image2, options, options.patterns ? *options.patterns : own};
  const MatchRegion region = RegionOf(image2, position1, *position2, options);
  TrackTermination why = TrackTermination::NoMatch;
  TrackWindow window;
  const bool invariant = options.lightingInvariant;
  const PatternMatch coarse = invariant ? MatchPatternLI(job, region, window, why) : MatchCoarse(job, region, why);
  // A coarse match on the edge goes on to the refinement like one inside.
  if (!coarse) return Finish(coarse, why, position2, result);
  const int factor = options.resampling.factor;
  // Without magnification a pattern search has no finer resolution to gain; the other modes look
  // for something else and go on even at factor 1.
  if (options.mode == TrackMode::Pattern && factor == 1)
    return Finish({MatchStatus::Inside, coarse.position, coarse.fom}, why, position2, result);

  // The refinement looks within a pixel of the coarse placement, in magnified positions.
  MatchRegion near = region;
  near.predicted = coarse.position;
  // A pixel is 2 / size in normalized units, so this reaches (2 * factor - 1) / factor pixels: 1
  // at factor 1, and 1.75, or 7 magnified pixels, at factor 4.
  const double reach = 2.0 * (2 * factor - 1) / factor;
  near.searchSize = {reach / region.size.x, reach / region.size.y};
  // Captures `near` by reference, so that a second call sees the widened search size. `why` is
  // reset so that each attempt reports its own reason.
  const auto refine = [&] {
    why = TrackTermination::NoMatch;
    // The window is passed on only with lighting invariance, as MatchCoarse does not fill it.
    if (options.mode == TrackMode::Learned)
      return RefineLearned(options, near, invariant ? &window : nullptr, coarse.fom);
    if (options.mode == TrackMode::Pattern && invariant) return RefinePatternHiRes(job, near, window, why);
    return Refine(job, near, why);
  };
  // At factor 1 the first range may hold no placement at all; the wider one always does.
  const PatternMatch fine = refine();
  // The learned matcher takes no search size: a wider range would only run the model again.
  if (options.mode == TrackMode::Learned || fine.status == MatchStatus::Inside || (!fine && factor > 1))
    return Finish(fine, why, position2, result);
  // Reached when the best placement lay on the edge, or when factor 1 gave none. The range doubles
  // once, from 1.75 to 3.5 pixels at factor 4, and the second answer is final even if it is on the
  // edge again.
  near.searchSize *= 2;
  return Finish(refine(), why, position2, result);
}

// Searches the caller's whole search size once, around `*position2`, with no coarse stage and no
// widening. Pattern mode compares by absolute differences here, whatever `lightingInvariant` says.
bool RefineRegion(const TrackImage& image1, const TrackImage& image2, const MvPoint& position1,
                  const TrackRegionOptions& options, MvPoint* position2, TrackRegionResult* result) {
  TrackPatterns own;
  TrackTermination why = TrackTermination::NoMatch;
  const PatternMatch match = Refine({image1, image2, options, options.patterns ? *options.patterns : own},
                                    RegionOf(image2, position1, *position2, options), why);
  return Finish(match, why, position2, result);
}
