/*
 * Predicts where a tracker should be on a frame, and which frame its pattern comes from.
 * GetTkGuessUV tries the solved 3-D position first, then the prediction mode of the shot, then the
 * nearest tracked frame. The first two may decline by returning nothing, which passes control on.
 * Everything follows the tracker's own direction, so "behind" means later frames for a backward
 * tracker.
 */
#include "engine/tracking/track_guess.h"

#include <algorithm>

#include "core/math/matrix.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr size_t kExtrapolationSamples = 8;
constexpr double kFarthestGuess = 2;

// A limit of 0 means no limit.
bool WithinLimit(int distance, int limit) { return limit == 0 || std::abs(distance) <= limit; }

std::optional<MvPoint> GuessFromSolve(const MrvI& scene, int tracker, int frame) {
  const TrackerAccess& trackers = Trackers(scene);
  const int object = trackers.GetTkObject(tracker);
  if (!UiState(scene).search_from_solved || trackers.GetTkSolveStatus(tracker) != TKSOLVE_STATIC ||
      trackers.TkHasOffsetActiveKeys(tracker) || Objects(scene).HasLivePreviewInSubtree(object))
    return std::nullopt;
  // An object with a solved path must have a solved key on this very frame. One without path
  // history skips the test.
  if (Db(scene).Count(OBJECT, object, OBJ_PATHHIST) > 0 &&
      Objects(scene).GetObjPathKeyType(object, frame, PATH_SOLVED) == KEY_NONE)
    return std::nullopt;
  return trackers.GetTkPredictedUV(tracker, frame);
}

std::optional<MvPoint> GuessByMode(const MrvI& scene, int tracker, int frame) {
  const TrackerAccess& trackers = Trackers(scene);
  switch (Db(scene).Get<int>(SHOT, trackers.GetTkShot(tracker), SHOT_HANDHELD)) {
    case kPredictSteady:
      // A key on the frame itself is exact, so it wins over extrapolation.
      if (const int key = trackers.FindTkKey(tracker, frame); key >= 0) return trackers.GetTkKey(tracker, key);
      return GuessExtrapolate(scene, tracker, frame);
    case kPredictUseOthers: return GuessUseOthers(scene, tracker, frame);
    case kPredictRetrack: return trackers.GetTkValidUV(tracker, frame);
    // Hand-held mode ends up here too, so GetTkGuessUV falls back to the nearest tracked frame.
    default: return std::nullopt;
  }
}

using Move = std::pair<MvPoint, MvPoint>;

std::optional<MvPoint> MoveAffinely(const MvPoint& point, std::span<const Move> moves) {
  const int count = static_cast<int>(moves.size());
  // Fits three coefficients per axis, so that each new coordinate is a mix of the old x, the old y
  // and a constant. If all trackers move by 0.1 in x, the x coefficients come out as 1, 0 and 0.1.
  Matrix from(count, 3), to(count, 1), map;
  for (int i = 0; i < count; ++i) {
    from(i, 0) = moves[i].first.x;
    from(i, 1) = moves[i].first.y;
    from(i, 2) = 1;
  }
  MvPoint moved;
  for (int axis = 0; axis < 2; ++axis) {
    for (int i = 0; i < count; ++i) to[i] = moves[i].second[axis];
    // Trackers on one line say nothing about the motion across it.
    if (from.SvdSolve(map, to) != 0) return std::nullopt;
    moved[axis] = map[0] * point.x + map[1] * point.y + map[2];
  }
  return moved;
}

}  // namespace

bool GetTkGuessUV(const MrvI& scene, int tracker, int frame, MvPoint& position) {
  auto guess = GuessFromSolve(scene, tracker, frame);
  if (!guess) guess = GuessByMode(scene, tracker, frame);
  position = guess.value_or(MvPoint());
  if (guess) return true;
  const int nearest = GetTkGuessFrame(scene, tracker, frame);
  if (nearest < 0) return false;
  position = Trackers(scene).GetTkUV(tracker, nearest);
  const bool survey = Db(scene).Get<bool>(SHOT, Trackers(scene).GetTkShot(tracker), SHOT_IS_SURVEY);
  // The position is already set when this returns false. On a survey shot, a nearest frame 40 for
  // frame 42 is 2 away, over the limit of 1, so the caller gets the position along with false.
  return WithinLimit(nearest - frame, survey ? 1 : PrefInt(Pref::stayalive));
}

std::optional<MvPoint> GuessExtrapolate(const MrvI& scene, int tracker, int frame) {
  const TrackFrames frames(scene, tracker);
  std::vector<TrackSample> samples;
  for (int at = frame - frames.step; frames.Contains(at) && samples.size() < kExtrapolationSamples; at -= frames.step) {
    // The age limit applies up to the first sample found. After that, gaps are skipped and older
    // frames still count, up to eight samples.
    if (samples.empty() && !WithinLimit(at - frame, PrefInt(Pref::stayalive))) break;
    // Time is 0 at the wanted frame, so the constant term of the parabola is the guess itself. For
    // a forward tracker at 0.2 on frame 10 and 0.3 on frame 11, the times for frame 12 are -0.25
    // and -0.125, and the line gives 0.4.
    if (const auto uv = Trackers(scene).GetTkValidUV(tracker, at))
      samples.push_back({double(at - frame) / kExtrapolationSamples, *uv});
  }
  if (samples.empty()) return std::nullopt;
  const auto parabola = samples.size() > 1 ? TrackParabola::Fit(samples) : std::nullopt;
  // A single sample, or a failed fit, holds the latest position.
  if (!parabola) return samples[0].position;
  return MvPoint{std::clamp(parabola->c.x, -kFarthestGuess, kFarthestGuess),
                 std::clamp(parabola->c.y, -kFarthestGuess, kFarthestGuess)};
}

std::optional<MvPoint> GuessUseOthers(const MrvI& scene, int tracker, int frame) {
  const TrackerAccess& trackers = Trackers(scene);
  const TrackFrames frames(scene, tracker);
  const int before = frame - frames.step;
  const auto own = frames.Contains(before) ? trackers.GetTkValidUV(tracker, before) : std::nullopt;
  if (!own) return std::nullopt;
  std::vector<Move> moves;
  {
    // Other workers may be writing these very tracks.
    const std::lock_guard lock(Trackers(const_cast<MrvI&>(scene)).trackerLock);
    for (const int other : trackers.ObjTrackers(trackers.GetTkObject(tracker))) {
      const auto from = trackers.GetTkValidUV(other, before), to = trackers.GetTkValidUV(other, frame);
      if (other != tracker && from && to) moves.emplace_back(*from, *to);
    }
  }
  if (moves.empty()) return std::nullopt;
  // With fewer than three moves, or trackers on one line, the mean shift is used instead: shifts
  // of 0.02 and 0.04 move the point by 0.03.
  if (const auto moved = moves.size() >= 3 ? MoveAffinely(*own, moves) : std::nullopt) return moved;
  MvPoint shift;
  for (const auto& [from, to] : moves) shift += to - from;
  return *own + shift / double(moves.size());
}

int GetTkGuessFrame(const MrvI& scene, int tracker, int frame) {
  const bool planar = Trackers(scene).IsTkPlanar(tracker);
  if (planar ? GenKeyTrack::FindKey(Db(scene).List<GenKey>(TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS), frame) >= 0
             : Trackers(scene).TkIsKeyed(tracker, frame))
    return frame;
  const TrackFrames frames(scene, tracker);
  // Returns the nearest valid frame in one direction, not counting the starting frame, or -1 at
  // the end of the shot.
  const auto search = [&](int step) {
    for (int at = frame + step; step < 0 ? at >= frames.first : at <= frames.last; at += step) {
      if (Trackers(scene).GetTkStatus(tracker, at) & TK_VALID) return at;
    }
    return -1;
  };
  // A forward tracker valid on frames 30 to 40 gives 40 for frame 50. For frame 20 it gives -1,
  // unless it is planar, which then looks ahead and finds 30.
  const int behind = search(-frames.step);
  return behind < 0 && planar ? search(frames.step) : behind;
}

int GetTkRefFrame(const MrvI& scene, int tracker, int frame, bool otherSide) {
  const TrackerAccess& trackers = Trackers(scene);
  if (trackers.GetTkType(tracker) != TKTYPE_MATCH && !trackers.IsTkPlanar(tracker))
    return GetTkGuessFrame(scene, tracker, frame);
  int next;
  if (trackers.FindTkKey(tracker, frame, &next) >= 0) return frame;
  const auto keys = Db(scene).List<TrackerKey>(TRACKER, tracker, TRACKER_KEY);
  // Here next is the index of the first key after the frame. With keys at 10 and 30 and frame 20,
  // a forward tracker takes 10 and a backward one 30; otherSide swaps them. An index outside the
  // list means that there is no key on that side.
  const int index = otherSide != trackers.IsTkBackward(tracker) ? next : next - 1;
  return index >= 0 && index < std::ssize(keys) ? keys[index].frame : -1;
}
