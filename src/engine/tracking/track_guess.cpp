#include "engine/tracking/track_guess.h"

#include <algorithm>

#include "core/math/matrix.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"

namespace {

constexpr size_t kExtrapolationSamples = 8;
constexpr double kFarthestGuess = 2;

bool WithinLimit(int distance, int limit) { return limit == 0 || std::abs(distance) <= limit; }

std::optional<MvPoint> GuessFromSolve(const MrvI& scene, int tracker, int frame) {
  const int object = scene.GetTkObject(tracker);
  if (!scene.search_from_solved || scene.GetTkSolveStatus(tracker) != TKSOLVE_STATIC ||
      scene.TkHasOffsetActiveKeys(tracker) || scene.HasLivePreviewAncestor(object))
    return std::nullopt;
  if (scene.Count(OBJECT, object, OBJ_PATHHIST) > 0 && scene.GetObjPathKeyType(object, frame, PATH_SOLVED) == KEY_NONE)
    return std::nullopt;
  return scene.GetTkPredictedUV(tracker, frame);
}

std::optional<MvPoint> GuessByMode(const MrvI& scene, int tracker, int frame) {
  switch (scene.Get<int>(SHOT, scene.GetTkShot(tracker), SHOT_HANDHELD)) {
    case kPredictSteady:
      if (const int key = scene.FindTkKey(tracker, frame); key >= 0) return scene.GetTkKey(tracker, key);
      return GuessExtrapolate(scene, tracker, frame);
    case kPredictUseOthers: return GuessUseOthers(scene, tracker, frame);
    case kPredictRetrack: return scene.GetTkValidUV(tracker, frame);
    default: return std::nullopt;
  }
}

using Move = std::pair<MvPoint, MvPoint>;

std::optional<MvPoint> MoveAffinely(const MvPoint& point, std::span<const Move> moves) {
  const int count = static_cast<int>(moves.size());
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
  position = scene.GetTkUV(tracker, nearest);
  const bool survey = scene.Get<bool>(SHOT, scene.GetTkShot(tracker), SHOT_IS_SURVEY);
  return WithinLimit(nearest - frame, survey ? 1 : PrefInt(Pref::stayalive));
}

std::optional<MvPoint> GuessExtrapolate(const MrvI& scene, int tracker, int frame) {
  const TrackFrames frames(scene, tracker);
  std::vector<TrackSample> samples;
  for (int at = frame - frames.step; frames.Contains(at) && samples.size() < kExtrapolationSamples; at -= frames.step) {
    if (samples.empty() && !WithinLimit(at - frame, PrefInt(Pref::stayalive))) break;
    if (const auto uv = scene.GetTkValidUV(tracker, at))
      samples.push_back({double(at - frame) / kExtrapolationSamples, *uv});
  }
  if (samples.empty()) return std::nullopt;
  const auto parabola = samples.size() > 1 ? TrackParabola::Fit(samples) : std::nullopt;
  if (!parabola) return samples[0].position;
  return MvPoint{std::clamp(parabola->c.x, -kFarthestGuess, kFarthestGuess),
                 std::clamp(parabola->c.y, -kFarthestGuess, kFarthestGuess)};
}

std::optional<MvPoint> GuessUseOthers(const MrvI& scene, int tracker, int frame) {
  const TrackFrames frames(scene, tracker);
  const int before = frame - frames.step;
  const auto own = frames.Contains(before) ? scene.GetTkValidUV(tracker, before) : std::nullopt;
  if (!own) return std::nullopt;
  std::vector<Move> moves;
  {
    // Other workers may be writing these very tracks.
    const std::lock_guard lock(const_cast<MrvI&>(scene).trackerLock);
    for (const int other : scene.ObjTrackers(scene.GetTkObject(tracker))) {
      const auto from = scene.GetTkValidUV(other, before), to = scene.GetTkValidUV(other, frame);
      if (other != tracker && from && to) moves.emplace_back(*from, *to);
    }
  }
  if (moves.empty()) return std::nullopt;
  if (const auto moved = moves.size() >= 3 ? MoveAffinely(*own, moves) : std::nullopt) return moved;
  MvPoint shift;
  for (const auto& [from, to] : moves) shift += to - from;
  return *own + shift / double(moves.size());
}

int GetTkGuessFrame(const MrvI& scene, int tracker, int frame) {
  const bool planar = scene.IsTkPlanar(tracker);
  if (planar ? GenKeyTrack::FindKey(scene.List<GenKey>(TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS), frame) >= 0
             : scene.TkIsKeyed(tracker, frame))
    return frame;
  const TrackFrames frames(scene, tracker);
  const auto search = [&](int step) {
    for (int at = frame + step; step < 0 ? at >= frames.first : at <= frames.last; at += step) {
      if (scene.GetTkStatus(tracker, at) & TK_VALID) return at;
    }
    return -1;
  };
  const int behind = search(-frames.step);
  return behind < 0 && planar ? search(frames.step) : behind;
}

int GetTkRefFrame(const MrvI& scene, int tracker, int frame, bool otherSide) {
  if (scene.GetTkType(tracker) != TKTYPE_MATCH && !scene.IsTkPlanar(tracker))
    return GetTkGuessFrame(scene, tracker, frame);
  int next;
  if (scene.FindTkKey(tracker, frame, &next) >= 0) return frame;
  const auto keys = scene.List<TrackerKey>(TRACKER, tracker, TRACKER_KEY);
  const int index = otherSide != scene.IsTkBackward(tracker) ? next : next - 1;
  return index >= 0 && index < std::ssize(keys) ? keys[index].frame : -1;
}
