/*
 * Decides what a supervised tracker gets at one frame and stores it. RunTrackerAtFrame picks the
 * case, and TrackFrame handles the frames that need a pattern search: it guesses a position, tests
 * the margin, searches, blends with the next key and may place a key. Its results go through
 * Store, which takes the trackers' lock because workers share that data. After a key change,
 * RefreshTkSolve either places keys from the solved position or tracks neighbouring frames again,
 * and both ways lead back to RunTrackerAtFrame.
 */
#include "engine/tracking/track_step.h"

#include <algorithm>

#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr double kEdgeMarginPixels = 1.5;

MvPoint WithoutOffset(const MrvI& scene, int tracker, int frame, const MvPoint& position) {
  return Trackers(scene).TkOffsetActive(tracker, frame) ? position - Trackers(scene).GetTkOffset(tracker, frame)
                                                        : position;
}

// The guess must be finite: a NaN would fail the comparisons in BoxFits, and TrackFrame would then
// disable the frame as too near the edge instead of marking it lost.
std::optional<MvPoint> RawGuess(const MrvI& scene, int tracker, int frame) {
  MvPoint guess;
  if (!GetTkGuessUV(scene, tracker, frame, guess) || !IsFinite(guess)) return std::nullopt;
  return WithoutOffset(scene, tracker, frame, guess);
}

bool BoxFits(const MvPoint& centre, const MvPoint& half, const MvRectD& area) {
  return centre.x - half.x >= area.left && centre.x + half.x <= area.right && centre.y - half.y >= area.top &&
         centre.y + half.y <= area.bottom;
}

bool ReachesMargin(MrvI& scene, const TrackMatchRequest& request) {
  // The worker's context knows the areas of the current shot and of its stereo partner.
  const TrackThreadContext* context = request.info;
  const bool current = context && context->shot == request.shot;
  const bool partner = context && !current && context->partnerShot == request.shot;
  const MvRectD area = current   ? context->validArea
                       : partner ? context->partnerValidArea
                                 : GetShotCache(scene, request.shot).GetNormROI(request.frame);
  // The context holds an image size for the current shot only, so the partner shot takes the
  // request's.
  const ShotImageSize size = current ? context->imageSize : request.size;
  // A pixel counts as 2 / size in normalized units, so an image 1920 pixels wide gets a horizontal
  // margin of 3 / 1920 = 0.0015625.
  const MvPoint margin = 2 * kEdgeMarginPixels * MvPoint{1.0 / size.width, 1.0 / size.height};
  return !BoxFits(request.predicted, request.region.patternSize + margin, area);
}

// Returns the status so that callers can store and return in one statement. TrackFrame also calls
// this with trackerLock already held, so that mutex has to be recursive.
int Store(MrvI& scene, int tracker, int frame, int status, const MvPoint& position = {}, double fom = 0) {
  const std::lock_guard lock(Trackers(scene).trackerLock);
  Trackers(scene).SetTkPos(tracker, frame, status, position, true, fom);
  return status;
}

/// Blends in a match against the next key as that comes near, so that the track doesn't jump there.
void MixWithNextKey(MrvI& scene, TrackMatchRequest request, PatternMatch& match) {
  const int tracker = request.tracker, reach = Db(scene).Get<int>(TRACKER, tracker, TRACKER_MIX);
  if (request.kind != TKTYPE_MATCH || reach <= 0) return;
  const int next = GetTkRefFrame(scene, tracker, request.frame, true), distance = std::abs(request.frame - next);
  if (next < 0 || distance > reach ||
      Trackers(scene).TkOffsetActive(tracker, next) != Trackers(scene).TkOffsetActive(tracker, request.frame))
    return;
  // The blend runs over the gap between the keys or over reach + 1 frames, whichever is shorter.
  // With keys at 0 and 100 and a reach of 9, the span is 10: frame 91 keeps 0.9 of its own match,
  // and frame 99 only 0.1.
  const int span = std::min(std::abs(next - request.referenceFrame), reach + 1);
  // The request is a copy, so pointing it at the next key leaves the caller's reference and slot
  // alone.
  request.referenceFrame = next;
  request.reference = Trackers(scene).GetTkKeyAt(tracker, next, true);
  // A slot of its own keeps the next key's pattern from displacing the one in use. Callers must
  // therefore leave the slot after theirs free.
  ++request.cacheSlot;
  const PatternMatch other = SearchTrackerPattern(scene, request);
  if (other.status != MatchStatus::Inside) return;
  // A match on the edge gets no weight, so the position and figure of merit then come wholly from
  // the next key.
  const double weight = match.status == MatchStatus::OnEdge ? 0 : double(distance) / span;
  match.position = Lerp(other.position, match.position, weight);
  match.fom = std::lerp(other.fom, match.fom, weight);
}

int TrackFrame(MrvI& scene, int tracker, int frame, int* keyCounter, TrackThreadContext* info, int cacheSlot) {
  TrackerAccess& trackers = Trackers(scene);
  const int referenceFrame = GetTkRefFrame(scene, tracker, frame);
  const auto guess = RawGuess(scene, tracker, frame);
  // Without a usable guess there is nowhere to search, and without a reference frame nothing to
  // search for.
  if (!guess || referenceFrame < 0) return Store(scene, tracker, frame, kStatusLost);

  TrackMatchRequest request = MakeTrackRequest(scene, tracker, frame);
  request.referenceFrame = referenceFrame;
  // The key itself, since its frame may be disabled or not have been tracked yet.
  request.reference = trackers.GetTkKeyAt(tracker, referenceFrame, true);
  request.predicted = *guess;
  request.cacheSlot = cacheSlot;
  request.info = info;
  if (!Db(scene).Get<bool>(TRACKER, tracker, TRACKER_CLIFFHANGER) && ReachesMargin(scene, request)) {
    // One lock spans both changes, so that no other holder of the lock finds the frame disabled
    // with its old status still stored.
    const std::lock_guard lock(trackers.trackerLock);
    trackers.SetTkEnabled(tracker, frame, false);
    return Store(scene, tracker, frame, kStatusDisabled);
  }

  PatternMatch match = SearchTrackerPattern(scene, request);
  if (!match) return Store(scene, tracker, frame, kStatusLost);
  MixWithNextKey(scene, request, match);
  const int spacing = Db(scene).Get<int>(TRACKER, tracker, TRACKER_AUTOKEY);
  // With a spacing of 8 and the reference at frame 100, frame 107 is stored as tracked and frame
  // 108 becomes a key. The distance is absolute, so this works the same in both directions. The
  // key takes the blended position.
  if (spacing > 0 && std::abs(frame - referenceFrame) >= spacing) {
    if (keyCounter) ++*keyCounter;
    const std::lock_guard lock(trackers.trackerLock);
    Store(scene, tracker, frame, kStatusKeyed, match.position);
    trackers.SetTkKey(tracker, frame, match.position, true);
    return kStatusKeyed;
  }
  const int status = match.status == MatchStatus::OnEdge ? kStatusTracked | TK_ON_EDGE : kStatusTracked;
  return Store(scene, tracker, frame, status, match.position, match.fom);
}

/// The frames of the enabled keys, in the tracker's direction.
std::vector<int> EnabledKeyFrames(const MrvI& scene, int tracker) {
  std::vector<int> frames;
  for (const TrackerKey& key : Db(scene).List<TrackerKey>(TRACKER, tracker, TRACKER_KEY)) {
    if (Trackers(scene).TkEnabled(tracker, key.frame)) frames.push_back(key.frame);
  }
  // KeyBetweenKeys walks the stops in tracking order, which for a backward tracker relies on the
  // key list running in ascending frames.
  if (Trackers(scene).IsTkBackward(tracker)) std::ranges::reverse(frames);
  return frames;
}

// Places keys at the spacing from each existing key onward, starting again at the next one. With
// frames 0 to 50 entered at 0, a spacing of 10 and keys at 5 and 32, it visits 0, 15, 25 and 42.
// The spacing must be positive, or the inner loop would not end. The stops are collected
// beforehand, since the walk itself adds keys and disables frames.
void KeyBetweenKeys(MrvI& scene, int tracker, int spacing) {
  const TrackFrames frames(scene, tracker);
  std::vector<int> stops = EnabledKeyFrames(scene, tracker);
  if (stops.size() < 2) return;
  // A last stop just beyond the range lets the loop also cover the frames after the final key.
  stops.push_back(frames.step > 0 ? frames.last + 1 : frames.first - 1);
  int frame = frames.Entry();
  for (const int stop : stops) {
    for (; (stop - frame) * frames.step > 0; frame += spacing * frames.step) {
      if (frames.Contains(frame)) KeyTkAtPredicted(scene, tracker, frame);
    }
    frame = stop + spacing * frames.step;
  }
}

}  // namespace

// The order of the tests sets the priority: a finished tracker is left untouched, hand animation
// comes before the enabled state, and a disabled frame stays disabled even if it has a key. Only a
// frame that passes all of these is searched.
int RunTrackerAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter, TrackThreadContext* info, int cacheSlot) {
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.IsTkDone(tracker)) return trackers.GetTkStatus(tracker, frame);
  if (trackers.IsTkPlanar(tracker)) return RunPlanarAtFrame(scene, tracker, frame, keyCounter);
  int status;
  if (trackers.TkHandAnimated(tracker, frame)) {
    const std::lock_guard lock(trackers.trackerLock);
    trackers.HandInterpolate(tracker, frame, kHandFrame);
    status = trackers.GetTkStatus(tracker, frame);
  } else if (!trackers.TkEnabled(tracker, frame)) {
    status = Store(scene, tracker, frame, kStatusDisabled);
  } else if (const int key = trackers.FindTkKey(tracker, frame); key >= 0) {
    status = Store(scene, tracker, frame, kStatusKeyed, trackers.GetTkKey(tracker, key, true));
  } else {
    status = TrackFrame(scene, tracker, frame, keyCounter, info, cacheSlot);
  }
  if (trackers.IsTkZWT(tracker)) {
    // The solve also reads the track of a linked tracker, which another worker may be writing.
    const std::lock_guard lock(trackers.trackerLock);
    RecalcTrackerZWT(scene, tracker);
  }
  return status;
}

// Uses the same guess and margin test as TrackFrame, but doesn't ask whether the tracker is a
// cliffhanger. Without a guess the answer is false.
bool TrackerNearEdge(MrvI& scene, int tracker, int frame) {
  const auto guess = RawGuess(scene, tracker, frame);
  if (!guess) return false;
  TrackMatchRequest request = MakeTrackRequest(scene, tracker, frame);
  request.predicted = *guess;
  return ReachesMargin(scene, request);
}

void RecalcTrackerZWT(MrvI& scene, int tracker) {
  if (UiState(scene).enable_zwt_calc > 0) SolveTrackerZWT(scene, tracker);
}

void RefreshTkSolve(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.IsTkDone(tracker)) return;
  const bool wantsKeys = UiState(scene).autogen_mode == kAutoKeyAll ||
                         (UiState(scene).autogen_mode == kAutoKeyZWTs && trackers.IsTkZWT(tracker));
  // Automatic keys are placed only at exactly two keys, so later keys go on to the mixing refresh
  // instead. The object also needs a stored path.
  if (wantsKeys && Db(scene).Count(TRACKER, tracker, TRACKER_KEY) == 2 &&
      Db(scene).Get<int>(TRACKER, tracker, TRACKER_AUTOKEY) != 0 &&
      Db(scene).Count(OBJECT, trackers.GetTkObject(tracker), OBJ_PATHHIST) > 0)
    return KeyTkFromZWT(scene, tracker);
  if (!UiState(scene).autosmooth || trackers.GetTkType(tracker) != TKTYPE_MATCH ||
      Db(scene).Get<int>(TRACKER, tracker, TRACKER_MIX) == 0)
    return;
  // The two sides one after the other, never at once: the forward side's guesses read the frames that the backward
  // side tracks again, and either side may key the tracker, whose track and keys the other reads unlocked.
  UpdateMixingTask(scene, tracker, frame).Run(0, 2, 0);
}

// Slots 0 and 2 leave room for the extra slot that MixWithNextKey takes, so the two sides use 0
// and 1, and 2 and 3, which just fills the four of kPatternCacheSlots.
void UpdateMixingTask::Run(int first, int count, int) {
  for (int item = first; item < first + count; ++item) {
    if (item == 0)
      UpdateTkMixing(scene_, tracker_, frame_, -1, 0);
    else
      UpdateTkMixing(scene_, tracker_, frame_, 1, 2);
  }
}

void KeyTkFromZWT(MrvI& scene, int tracker) {
  Scene& db = Db(scene);
  const int spacing = db.Get<int>(TRACKER, tracker, TRACKER_AUTOKEY);
  if (spacing <= 0 || db.Count(TRACKER, tracker, TRACKER_KEY) < 2) return;
  const bool wasZWT = Trackers(scene).IsTkZWT(tracker);
  // The tracker is marked as a ZWT for the duration, so that RunTrackerAtFrame solves it again
  // after each new key. The flag is put back below whether or not the solve succeeded.
  if (!wasZWT) db.Put(true, TRACKER, tracker, TRACKER_ISZWT);
  RecalcTrackerZWT(scene, tracker);
  if (Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_STATIC) KeyBetweenKeys(scene, tracker, spacing);
  if (!wasZWT) db.Put(false, TRACKER, tracker, TRACKER_ISZWT);
}

// Only the fit test leaves the offset out; the key is set at the predicted position as it came.
// The enabled state must be settled before RunTrackerAtFrame, which reads it to choose between a
// keyed and a disabled result.
void KeyTkAtPredicted(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  const auto position = trackers.GetTkPredictedUV(tracker, frame);
  const bool fits =
      position && BoxFits(WithoutOffset(scene, tracker, frame, *position), trackers.GetTkPatternSize(tracker, frame),
                          GetShotCache(scene, trackers.GetTkShot(tracker)).GetNormROI(frame));
  if (trackers.TkEnabled(tracker, frame) != fits) trackers.SetTkEnabled(tracker, frame, fits);
  if (fits) trackers.SetTkKey(tracker, frame, *position);
  RunTrackerAtFrame(scene, tracker, frame);
}

// Covers one frame fewer than the mixing distance: a distance of 5 redoes up to 4 frames, and 1
// redoes none. It ends early at a frame that isn't tracked or has a key.
void UpdateTkMixing(MrvI& scene, int tracker, int frame, int step, int cacheSlot) {
  const TrackFrames frames(scene, tracker);
  for (int left = Db(scene).Get<int>(TRACKER, tracker, TRACKER_MIX) - 1; left > 0; --left) {
    frame += step;
    if (!frames.Contains(frame) || !(Trackers(scene).GetTkStatus(tracker, frame) & TK_TRACKED) ||
        Trackers(scene).TkIsKeyed(tracker, frame))
      break;
    RunTrackerAtFrame(scene, tracker, frame, nullptr, nullptr, cacheSlot);
  }
}
