// Finds a pattern of one frame in another, as a region tracker does: an exhaustive search at the images' own
// resolution, then a refinement on the magnified image by the kind of feature. It needs the two images and the
// options alone, so that supervised tracking, the planar tracker and the learned matcher share it; reading a scene's
// trackers and shots is the caller's (engine/tracking/track_match.h).
//
// Coordinates are normalized image coordinates: -1 at the left or top edge of the image, +1 at the right or bottom
// edge, so that the centre of pixel i of a row of W lies at 2 (i + 0.5) / W - 1. A position is where the pattern's
// centre lies (a tracker's position without its offset). Sizes are half-extents in the same units, along each axis:
// a pattern size of 0.05 on an image 1920 pixels wide reaches 48 pixels either side of the centre. Both images have
// the same size. Safe on any thread, with options of its own (patterns and buffers are not shared).
#pragma once

#include <functional>
#include <optional>

#include "core/image/img_buffer.h"
#include "core/image/resample_kernels.h"
#include "core/math/ipoint.h"
#include "core/math/vector.h"
#include "engine/frames/frame_region.h"
#include "engine/tracking/match/score_grid.h"

struct TrackPatterns;
struct TrackWindow;

/// The channel that is matched; values of TRACKER_CHANNEL.
enum class TrackChannel { RGB = 0, Red, Green, Blue, Luma, Alpha };

/// Which pixels an image holds: two images with the same key hold the same pixels, so that a pattern cut from one
/// serves the other. In a scene, the shot and the frame.
struct TrackImageKey {
  int source = -1, frame = -1;
  bool operator==(const TrackImageKey&) const = default;
};

/// One frame as the matcher reads it. The pixels are fetched on first use only: a kept reference pattern needs none
/// of its frame's.
class TrackImage {
 public:
  using Fetch = std::function<FramePixels()>;

  /// `size` is the image's in pixels; `fetch` is called at most once.
  TrackImage(IPoint size, TrackImageKey key, Fetch fetch) : size_(size), key_(key), fetch_(std::move(fetch)) {}
  /// An image in memory, progressive.
  explicit TrackImage(ImgPtr image, TrackImageKey key = {})
      : size_{image->Width(), image->Height()}, key_(key), pixels_(FramePixels{std::move(image), std::nullopt}) {}

  IPoint Size() const { return size_; }
  const TrackImageKey& Key() const { return key_; }
  const FramePixels& Pixels() const {
    if (!pixels_) pixels_ = fetch_();
    return *pixels_;
  }

 private:
  IPoint size_;
  TrackImageKey key_;
  Fetch fetch_;
  mutable std::optional<FramePixels> pixels_;
};

/// What the refinement looks for.
enum class TrackMode {
  /// The reference pattern, by the sum of absolute differences (or by the residual after the best gain and offset,
  /// with `lightingInvariant`).
  Pattern,
  /// The darkest or brightest round blob: a spot fills 0.6 of the pattern.
  DarkSpot,
  LightSpot,
  /// The window that changes least under half a turn.
  Symmetric,
  /// The pattern, refined by `TrackRegionOptions::learned`.
  Learned
};

/// The refinement of TrackMode::Learned: the position of the pattern found within `searchSize` of `predicted`, or
/// nothing. `coarse` is the lighting-invariant search window of the coarse stage, or null.
using LearnedRefinement = std::function<std::optional<MvPoint>(const MvPoint& predicted, const MvPoint& searchSize,
                                                               const TrackWindow* coarse)>;

/// Search regions kept from call to call so that their allocations are used again.
struct TrackBuffers {
  RGBImage coarse;
  ShotRegion16 fine;
};

struct TrackRegionOptions {
  TrackMode mode = TrackMode::Pattern;
  /// Half-extents of the pattern and of the search area beyond it, normalized.
  MvPoint patternSize, searchSize;
  /// Matches after the best gain and offset of the intensities, so that a pattern survives a change of the light:
  /// the coarse stage of every mode, and the refinement of Pattern mode.
  bool lightingInvariant = false;
  /// The refinement's magnification (1, 4 or 8) and kernel; at 1 a pattern is found to a fraction of a pixel by
  /// parabolas through the scores.
  ResamplingMethod resampling;
  TrackChannel channel = TrackChannel::RGB;
  /// Reference patterns kept between calls, keyed by the first image's key; null to cut them afresh.
  TrackPatterns* patterns = nullptr;
  /// Null to allocate the search regions afresh.
  TrackBuffers* buffers = nullptr;
  LearnedRefinement learned;
};

/// Why the matcher stopped.
enum class TrackTermination {
  /// The best placement lies inside the search area, found to a fraction of a pixel.
  Converged,
  /// The best placement lies on the edge of the search area: the feature may lie beyond it.
  OnSearchEdge,
  /// The reference pattern does not lie wholly inside the first image.
  PatternOutsideImage,
  /// The search area, cut to the second image, is smaller than the pattern.
  SearchOutsideImage,
  /// The pattern or the search area holds no pixels (a size of zero, or not a number).
  TooFewPixels,
  /// No placement scored within the matcher's limit: with lighting invariance, every one was flat or inverted; or
  /// the learned refinement found nothing.
  NoMatch
};

struct TrackRegionResult {
  TrackTermination termination = TrackTermination::NoMatch;
  /// The figure of merit: 0 is a perfect match; for the sum of absolute differences, the mean difference from 0 to 1.
  double fom = 0;

  bool Found() const {
    return termination == TrackTermination::Converged || termination == TrackTermination::OnSearchEdge;
  }
  MatchStatus Status() const {
    return termination == TrackTermination::Converged      ? MatchStatus::Inside
           : termination == TrackTermination::OnSearchEdge ? MatchStatus::OnEdge
                                                           : MatchStatus::None;
  }
};

/// Finds the pattern around `position1` of `image1` in `image2`, near `*position2`, and moves `*position2` onto it.
/// Returns whether it was found; `*position2` is left alone when it was not.
bool TrackRegion(const TrackImage& image1, const TrackImage& image2, const MvPoint& position1,
                 const TrackRegionOptions& options, MvPoint* position2, TrackRegionResult* result);
/// The refinement alone, for Pattern, spot and Symmetric modes, within the search size of `*position2`. Spots and
/// symmetric windows read nothing of `image1`.
bool RefineRegion(const TrackImage& image1, const TrackImage& image2, const MvPoint& position1,
                  const TrackRegionOptions& options, MvPoint* position2, TrackRegionResult* result);

/// Copies the chosen channel into all three. RGB and Alpha change nothing.
void SelectChannelRGB8(RGBImage& image, TrackChannel channel);
void SelectChannelRGB16(ShotRegion16& image, TrackChannel channel);
