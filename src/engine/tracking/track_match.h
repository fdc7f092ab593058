// The matcher (match/tracker_match.h) for a scene's supervised trackers: it reads a tracker's settings and its
// shot's frames, and keeps the tracker's reference patterns in its working data. Positions exclude the tracker's
// offset, and sizes are half-extents, both in normalized image coordinates.
#pragma once

#include "engine/frames/shot_cache.h"
#include "engine/tracking/match/tracker_match.h"

class MrvI;

/// What one worker of a tracking pass keeps from tracker to tracker on one frame: the current shot's image size and
/// valid area, the stereo partner's shot and valid area (-1 and an empty box without one), and scratch buffers.
struct TrackThreadContext {
  int shot = -1;  ///< Whose image size and valid area these are.
  ShotImageSize imageSize;
  MvRectD validArea;
  int partnerShot = -1;
  MvRectD partnerValidArea{1e30, 1e30, -1e30, -1e30};
  TrackBuffers scratch;
};

/// A tracker may match against this many references at once (its own key, and the next one that it blends in).
inline constexpr int kPatternCacheSlots = 4;

struct TrackMatchRequest {
  int tracker = 0, kind = 0;
  /// The shot's lighting-invariant tracking (SHOT_LI_TRACKING) and magnification (SHOT_HIREZ) as stored; `region`
  /// holds them as the matcher uses them.
  int lightingInvariant = 0, hiRezFactor = 1;
  int frame = 0, shot = 0;
  ShotImageSize size;
  int referenceFrame = -1;
  MvPoint reference, predicted;
  /// The matcher's settings from the tracker and its shot: sizes, lighting, resampling and channel. The mode, the kept
  /// patterns and the buffers follow from the rest of the request when it is matched.
  TrackRegionOptions region;
  /// The neural matcher's grid kernel: the shot's interpolation kind also where it tracks without magnification.
  ResampleKernel learnedKernel = ResampleKernel::Linear;
  /// How many times this match was tried again.
  int retries = 0;
  int cacheSlot = 0;
  TrackThreadContext* info = nullptr;
};

/// With everything but the reference and the prediction.
TrackMatchRequest MakeTrackRequest(MrvI& scene, int tracker, int frame);
/// The shot's frame as the matcher reads it, fetched when first needed.
TrackImage ShotTrackImage(MrvI& scene, int shot, int frame);
/// Both stages, from the request's reference to the frame.
PatternMatch SearchTrackerPattern(MrvI& scene, const TrackMatchRequest& request);
/// The refinement stage alone, on the magnified images, for the pattern, spot and symmetric kinds only.
PatternMatch RefineTrackerMatch(MrvI& scene, const TrackMatchRequest& request);
/// Snaps a spot, symmetric or neural tracker onto the best feature within `searchPixels` of a position, or when that is
/// negative within its search size. The other types find nothing.
PatternMatch MatchTrackerAtFrame(MrvI& scene, int tracker, int frame, const MvPoint& position,
                                 double searchPixels = -1);
/// Matches a neural-net tracker with its network within `searchPixels` of `position` (its own search size when that is
/// negative): true with `position` moved to where it was found, false with `position` unchanged.
bool MatchNNTrackerAtFrame(MrvI& scene, int tracker, int frame, MvPoint& position, double searchPixels = -1);
