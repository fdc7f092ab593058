#include "engine/tracking/match/tracker_match.h"

#include <algorithm>

#include "engine/frames/track_image.h"
#include "engine/tracking/match/match_geometry.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

/// A spot fills only this much of its tracker's pattern.
constexpr double kSpotPatternScale = 0.6;

bool IsSpot(int kind) { return kind == TKTYPE_BLACK_SPOT || kind == TKTYPE_WHITE_SPOT; }

template <class Region>
void SelectChannel(Region& image, TrackChannel channel, int redLane) {
  if (channel < TrackChannel::Red || channel > TrackChannel::Luma) return;
  const int lane = channel == TrackChannel::Red ? redLane : channel == TrackChannel::Green ? 1 : 2 - redLane;
  for (int y = 0; y < image.height; ++y) {
    auto* pixel = image.Row(y);
    for (int x = 0; x < image.width; ++x, pixel += Region::kLanes) {
      const int value = channel == TrackChannel::Luma ? (pixel[0] + 2 * pixel[1] + pixel[2]) / 4 : pixel[lane];
      std::fill_n(pixel, 3, value);
    }
  }
}

PatternMatch MatchCoarse(MrvI& scene, const TrackRequest& request) {
  const auto geometry = MatchGeometry::Of(request, 1);
  if (!geometry) return {};
  const auto fetch = [&](int frame, const ImgRect& rect, RGBImage& out) {
    GetShotCache(scene, request.shot).GetRGBImage(frame, rect, out);
    SelectChannelRGB8(out, request.channel);
  };
  const RGBImage& pattern =
      PatternCache::Of(scene, request.tracker)
          .coarse[request.cacheSlot]
          .Get(request, geometry->pattern, [&](auto& out) { fetch(request.referenceFrame, geometry->pattern, out); });
  RGBImage own;
  RGBImage& search = request.info ? request.info->coarse : own;
  fetch(request.frame, geometry->search, search);
  return geometry->ToImage(MatchPatternSAD8(search, pattern));
}

PatternMatch MatchLearned(MrvI& scene, const TrackRequest& request, const TrackWindow* coarse, double fom) {
  const auto position = MatchLearnedTracker(scene, request, coarse);
  return position ? PatternMatch{MatchStatus::Inside, *position, fom} : PatternMatch{};
}

}  // namespace

void SelectChannelRGB8(RGBImage& image, TrackChannel channel) { SelectChannel(image, channel, 2); }
void SelectChannelRGB16(ShotRegion16& image, TrackChannel channel) { SelectChannel(image, channel, 0); }

TrackRequest MakeTrackRequest(MrvI& scene, int tracker, int frame) {
  TrackRequest request;
  request.tracker = tracker;
  request.kind = scene.GetTkType(tracker);
  request.frame = frame;
  request.shot = scene.GetTkShot(tracker);
  request.lightingInvariant = scene.Get<bool>(SHOT, request.shot, SHOT_LI_TRACKING);
  request.resampling = GetShotResampling(scene, request.shot);
  request.size = GetShotCache(scene, request.shot).GetImageSize();
  request.patternSize = scene.GetTkPatternSize(tracker, frame);
  request.searchSize = scene.GetTkSearchSize(tracker, frame);
  request.channel = static_cast<TrackChannel>(scene.Get<int>(TRACKER, tracker, TRACKER_CHANNEL));
  return request;
}

PatternMatch RefineTrackerMatch(MrvI& scene, const TrackRequest& request) {
  const int kind = request.kind;
  if (kind != TKTYPE_MATCH && kind != TKTYPE_SYMMETRIC && !IsSpot(kind)) return {};
  auto geometry = MatchGeometry::Of(request, request.resampling.factor, IsSpot(kind) ? kSpotPatternScale : 1);
  if (!geometry) return {};
  const auto fetch = [&](int frame, const ImgRect& rect, ShotRegion16& out) {
    GetHiRezRegion(GetShotCache(scene, request.shot), frame, rect, request.resampling, out);
    SelectChannelRGB16(out, request.channel);
  };
  ShotRegion16 own;
  ShotRegion16& search = request.info ? request.info->fine : own;
  fetch(request.frame, geometry->search, search);
  PatternCache& cache = PatternCache::Of(scene, request.tracker);
  if (kind == TKTYPE_MATCH) {
    const ShotRegion16& pattern = cache.fine[request.cacheSlot].Get(
        request, geometry->pattern, [&](auto& out) { fetch(request.referenceFrame, geometry->pattern, out); });
    return geometry->ToImage(MatchPatternSAD16(search, pattern));
  }
  const IPoint window = geometry->PatternSize();
  geometry->anchor = {(window.x - 1) / 2.0, (window.y - 1) / 2.0};
  return geometry->ToImage(IsSpot(kind) ? LocateSpot(search, window, cache.spot, kind == TKTYPE_BLACK_SPOT ? 1 : -1)
                                        : SymmetricMatch(search, window));
}

PatternMatch SearchTrackerPattern(MrvI& scene, const TrackRequest& request) {
  TrackWindow window;
  const bool invariant = request.lightingInvariant;
  const PatternMatch coarse = invariant ? MatchPatternLI(scene, request, window) : MatchCoarse(scene, request);
  if (!coarse) return {};
  const int factor = request.resampling.factor;
  if (request.kind == TKTYPE_MATCH && factor == 1) return {MatchStatus::Inside, coarse.position, coarse.fom};

  TrackRequest near = request;
  near.predicted = coarse.position;
  const double reach = 2.0 * (2 * factor - 1) / factor;
  near.searchSize = {reach / request.size.width, reach / request.size.height};
  const auto refine = [&] {
    if (near.kind == TKTYPE_NEURAL) return MatchLearned(scene, near, invariant ? &window : nullptr, coarse.fom);
    if (near.kind == TKTYPE_MATCH && invariant) return RefinePatternHiRes(scene, near, window);
    return RefineTrackerMatch(scene, near);
  };
  // At factor 1 the first range may hold no placement at all; the wider one always does.
  const PatternMatch fine = refine();
  if (fine.status == MatchStatus::Inside || (!fine && factor > 1)) return fine;
  near.searchSize *= 2;
  return refine();
}

PatternMatch MatchTrackerAtFrame(MrvI& scene, int tracker, int frame, const MvPoint& position, double searchPixels) {
  TrackRequest request = MakeTrackRequest(scene, tracker, frame);
  if (request.kind == TKTYPE_MATCH) return {};
  request.predicted = position;
  if (searchPixels >= 0)
    request.searchSize = {2 * searchPixels / request.size.width, 2 * searchPixels / request.size.height};
  return request.kind == TKTYPE_NEURAL ? MatchLearned(scene, request, nullptr, 0) : RefineTrackerMatch(scene, request);
}
