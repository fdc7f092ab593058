// Finds a tracker's pattern in a frame: an exhaustive search at the shot's resolution, then a refinement on the
// magnified image by the tracker's type. Nothing here writes to the scene. Positions exclude the tracker's offset, and
// sizes are half-extents, both in image coordinates.
#pragma once

#include "core/image/resample_kernels.h"
#include "engine/frames/shot_cache.h"
#include "engine/tracking/match/score_grid.h"

/// Values of TRACKER_CHANNEL.
enum class TrackChannel { RGB = 0, Red, Green, Blue, Luma, Alpha };

/// What one worker of a tracking pass keeps from tracker to tracker on one frame.
struct TrackFrameInfo {
  int shot = -1;  ///< Whose valid area this is.
  MvRectD validArea;
  RGBImage coarse;
  ShotRegion16 fine;
};

inline constexpr int kPatternCacheSlots = 4;

struct TrackRequest {
  int tracker = 0, kind = 0;
  bool lightingInvariant = false;
  ResamplingMethod resampling;
  int frame = 0, shot = 0;
  ShotImageSize size;
  int referenceFrame = -1;
  MvPoint reference, predicted, patternSize, searchSize;
  int cacheSlot = 0;
  TrackChannel channel = TrackChannel::RGB;
  TrackFrameInfo* info = nullptr;
};

/// With everything but the reference and the prediction.
TrackRequest MakeTrackRequest(MrvI& scene, int tracker, int frame);
/// Both stages.
PatternMatch SearchTrackerPattern(MrvI& scene, const TrackRequest& request);
/// The refinement alone, for pattern, spot and symmetric trackers.
PatternMatch RefineTrackerMatch(MrvI& scene, const TrackRequest& request);
/// Snaps a spot, symmetric or neural tracker onto the best feature within `searchPixels` of a position, or when that is
/// negative within its search size. The other types find nothing.
PatternMatch MatchTrackerAtFrame(MrvI& scene, int tracker, int frame, const MvPoint& position,
                                 double searchPixels = -1);

/// Copies the chosen channel into all three. RGB and Alpha change nothing.
void SelectChannelRGB8(RGBImage& image, TrackChannel channel);
void SelectChannelRGB16(ShotRegion16& image, TrackChannel channel);
