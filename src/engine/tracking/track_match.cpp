/*
 * Carries a tracker's settings to the image matcher and brings back the position found.
 * MakeTrackRequest collects the settings, the caller adds the prediction and reference, and
 * OptionsOf attaches the pattern cache and work buffers. SearchTrackerPattern then runs the full
 * search, while RefineTrackerMatch refines around the prediction. Learned trackers go to
 * MatchLearnedTracker, either through a callback from the search or directly.
 */
#include "engine/tracking/track_match.h"

#include "core/os/assertion.h"
#include "engine/frames/track_image.h"
#include "engine/tracking/match/kept_patterns.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

/// A tracker's kept patterns: one set for each reference that it matches against at once.
struct PatternCache : TkWorkingData {
  // The tracker's cache entry owns the data. Data of another type found there is replaced by an
  // empty pattern cache, so references to the earlier data end with this call.
  static PatternCache& Of(MrvI& scene, int tracker) {
    std::unique_ptr<TkWorkingData>& data = Trackers(scene).TkCache(tracker).data;
    if (!dynamic_cast<PatternCache*>(data.get())) data = std::make_unique<PatternCache>();
    return static_cast<PatternCache&>(*data);
  }

  // Indexed by the request's cacheSlot, which must be below kPatternCacheSlots.
  TrackPatterns slots[kPatternCacheSlots];
};

/// Nothing for the kinds that the matcher doesn't serve: the planar ones, and values from a newer file.
std::optional<TrackMode> ModeOf(int kind) {
  switch (kind) {
    case TKTYPE_MATCH: return TrackMode::Pattern;
    case TKTYPE_BLACK_SPOT: return TrackMode::DarkSpot;
    case TKTYPE_WHITE_SPOT: return TrackMode::LightSpot;
    case TKTYPE_SYMMETRIC: return TrackMode::Symmetric;
    case TKTYPE_NEURAL: return TrackMode::Learned;
    default: return std::nullopt;
  }
}

TrackRegionOptions OptionsOf(MrvI& scene, const TrackMatchRequest& request, TrackMode mode) {
  TrackRegionOptions options = request.region;
  options.mode = mode;
  // The options point into the tracker's cache and the caller's scratch buffers, so both must
  // outlive the match that uses them.
  options.patterns = &PatternCache::Of(scene, request.tracker).slots[request.cacheSlot];
  options.buffers = request.info ? &request.info->scratch : nullptr;
  return options;
}

PatternMatch MatchOf(bool found, const MvPoint& position, const TrackRegionResult& result) {
  // A failed match returns a default result, dropping whatever position the matcher left behind.
  return found ? PatternMatch{result.Status(), position, result.fom} : PatternMatch{};
}

}  // namespace

// Leaves the prediction, reference, reference frame, cache slot and info at their initial values;
// callers set those that their kind of match needs.
TrackMatchRequest MakeTrackRequest(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  TrackMatchRequest request;
  request.tracker = tracker;
  request.kind = trackers.GetTkType(tracker);
  const int shot = trackers.GetTkShot(tracker);
  request.lightingInvariant = Db(scene).Get<int>(SHOT, shot, SHOT_LI_TRACKING);
  request.hiRezFactor = Db(scene).Get<int>(SHOT, shot, SHOT_HIREZ);
  request.frame = frame;
  request.shot = shot;
  request.size = GetShotCache(scene, request.shot).GetImageSize();
  TrackRegionOptions& region = request.region;
  region.lightingInvariant = request.lightingInvariant != 0;
  region.resampling = GetShotResampling(scene, request.shot);
  request.learnedKernel = GetShotInterpolation(scene, request.shot);
  region.patternSize = trackers.GetTkPatternSize(tracker, frame);
  region.searchSize = trackers.GetTkSearchSize(tracker, frame);
  region.channel = static_cast<TrackChannel>(Db(scene).Get<int>(TRACKER, tracker, TRACKER_CHANNEL));
  return request;
}

TrackImage ShotTrackImage(MrvI& scene, int shot, int frame) {
  const ShotCache& cache = GetShotCache(scene, shot);
  const ShotImageSize size = cache.GetImageSize();
  // The pixels are fetched when the image calls this function, not here. It holds the shot cache
  // by reference, so that cache must outlive the returned image.
  return TrackImage({size.width, size.height}, {shot, frame}, [&cache, frame] {
    return FramePixels{cache.GetImage(frame), cache.FieldParity(frame)};
  });
}

PatternMatch SearchTrackerPattern(MrvI& scene, const TrackMatchRequest& request) {
  const std::optional<TrackMode> mode = ModeOf(request.kind);
  if (!mode) return {};
  TrackRegionOptions options = OptionsOf(scene, request, *mode);
  if (mode == TrackMode::Learned) {
    // The matcher chooses the position and search size for each call, so the callback works on a
    // copy of the request and leaves the original intact. It captures local variables by reference
    // and is valid only during this search.
    options.learned = [&](const MvPoint& predicted, const MvPoint& searchSize, const TrackWindow* coarse) {
      TrackMatchRequest near = request;
      near.predicted = predicted;
      near.region.searchSize = searchSize;
      return MatchLearnedTracker(scene, near, coarse);
    };
  }
  // Goes in as the prediction and comes out as the match.
  MvPoint position = request.predicted;
  TrackRegionResult result;
  const bool found =
      TrackRegion(ShotTrackImage(scene, request.shot, request.referenceFrame),
                  ShotTrackImage(scene, request.shot, request.frame), request.reference, options, &position, &result);
  return MatchOf(found, position, result);
}

namespace {

/// The request of a match around a position; a search radius of zero or more pixels replaces the tracker's own.
TrackMatchRequest RequestAround(MrvI& scene, int tracker, int frame, const MvPoint& position, double searchPixels) {
  TrackMatchRequest request = MakeTrackRequest(scene, tracker, frame);
  request.predicted = position;
  // The radius is doubled and divided by the image size: 10 pixels on an image 1000 wide give
  // 0.02. A negative value keeps the tracker's own search size, whereas 0 really sets a size of
  // zero.
  if (searchPixels >= 0)
    request.region.searchSize = {2 * searchPixels / request.size.width, 2 * searchPixels / request.size.height};
  return request;
}

bool MatchNNRequest(MrvI& scene, const TrackMatchRequest& request, MvPoint& position) {
  const std::optional<MvPoint> found = MatchLearnedTracker(scene, request, nullptr);
  // On failure the caller's position keeps its predicted value.
  if (!found) return false;
  position = *found;
  return true;
}

}  // namespace

bool MatchNNTrackerAtFrame(MrvI& scene, int tracker, int frame, MvPoint& position, double searchPixels) {
  return MatchNNRequest(scene, RequestAround(scene, tracker, frame, position, searchPixels), position);
}

PatternMatch MatchTrackerAtFrame(MrvI& scene, int tracker, int frame, const MvPoint& position, double searchPixels) {
  const TrackMatchRequest request = RequestAround(scene, tracker, frame, position, searchPixels);
  // A pattern tracker needs a reference to compare with, which RequestAround doesn't supply, so it
  // gets an empty result.
  if (request.kind == TKTYPE_MATCH) return {};
  if (request.kind == TKTYPE_NEURAL) {
    // The learned match overwrites its argument, so it works on a copy of the prediction. It
    // yields no figure of merit, so a success is reported as Inside with 0.
    MvPoint found = position;
    return MatchNNTrackerAtFrame(scene, tracker, frame, found, searchPixels)
               ? PatternMatch{MatchStatus::Inside, found, 0}
               : PatternMatch{};
  }
  // Turns away planar and unknown kinds before RefineTrackerMatch, which would assert on them.
  if (!ModeOf(request.kind)) return {};
  return RefineTrackerMatch(scene, request);
}

PatternMatch RefineTrackerMatch(MrvI& scene, const TrackMatchRequest& request) {
  const std::optional<TrackMode> mode = ModeOf(request.kind);
  // The callers route the learned and planar kinds elsewhere.
  if (!mode || *mode == TrackMode::Learned) AssertFailed("0");
  // As in the full search, this holds the prediction on entry and the refined position afterwards.
  MvPoint position = request.predicted;
  TrackRegionResult result;
  const bool found = RefineRegion(ShotTrackImage(scene, request.shot, request.referenceFrame),
                                  ShotTrackImage(scene, request.shot, request.frame), request.reference,
                                  OptionsOf(scene, request, *mode), &position, &result);
  return MatchOf(found, position, result);
}
