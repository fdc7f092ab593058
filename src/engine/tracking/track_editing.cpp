/*
 * Edits a tracker's keys, its enabled and offset ranges and its per-frame history together, so
 * that they keep agreeing. Where an edit places a key at a new position, it then runs the tracking
 * step on that frame, which records the result in the history. Several edits read positions before
 * they change what those positions depend on, so the order of their steps matters. Glitch repair
 * builds on the same steps: a frame step picks the suspect frame, and RepairFrame cuts or keys it.
 */
#include "engine/tracking/track_editing.h"

#include <algorithm>

#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_step.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// A run that starts within this many frames of a key can take its pattern from there.
constexpr int kNearbyKeyFrames = 7;
// SetTkDone stores this for a tracker whose search size is zero on both axes.
constexpr Vector kDefaultSearchSize{0.015, 0.02, 0};

/// Stores the frame's position again with some status bits changed.
void Restate(MrvI& scene, int tracker, int frame, int set, int clear) {
  MvPoint position;
  double fom;
  const int status = Trackers(scene).GetTkPos(tracker, frame, position, &fom, true);
  // Clearing comes after setting, so a bit named in both ends up clear. TK_VALID_DISABLED is
  // dropped on each call, even when both masks are 0.
  Trackers(scene).SetTkPos(tracker, frame, (status | set) & ~(clear | TK_VALID_DISABLED), position, true, fom);
}

/// Walks the track in the new direction. Returns the first and last valid frames met, or -1.
std::pair<int, int> KeyStartsOfRuns(MrvI& scene, int tracker, bool backward) {
  const int count = Db(scene).Count(TRACKER, tracker, TRACKER_HIST);
  // Starting one past the limit makes the first valid frame get a key. A key at frame 20 sets the
  // count to 0, so a run starting at 27 sees 7 and needs none, while one starting at 28 sees 8 and
  // gets its own.
  int first = -1, last = -1, sinceKey = kNearbyKeyFrames + 1;
  bool inRun = false;
  for (int i = 0; i < count; ++i) {
    const int frame = backward ? count - 1 - i : i, status = Trackers(scene).GetTkStatus(tracker, frame);
    if (status & TK_KEYED) {
      sinceKey = 0;
    } else if (status & TK_VALID) {
      const bool starts = !inRun && sinceKey > kNearbyKeyFrames;
      // A frame with an offset key gets a position key too, even in the middle of a run.
      if (starts || Trackers(scene).FindTkOffsetKey(tracker, frame) >= 0) {
        KeyTrackedPosition(scene, tracker, frame);
        sinceKey = 0;
      }
    }
    inRun = status & (TK_KEYED | TK_VALID);
    if (inRun && first < 0) first = frame;
    if (inRun) last = frame;
    ++sinceKey;
    // A switch of the offset's activity ends the run here. If the next frame is valid and unkeyed
    // it counts as a start and is keyed, however near the last key is.
    if (Trackers(scene).FindTkOffsetActiveKey(tracker, frame) >= 0) {
      sinceKey = kNearbyKeyFrames + 1;
      inRun = false;
    }
  }
  return {first, last};
}

bool RepairFrame(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  const TrackFrames frames(scene, tracker);
  const auto at = [&](int other) {
    return frames.Contains(other) ? Trackers(scene).GetTkValidUV(tracker, other) : std::nullopt;
  };
  // Looks for a run's end: the outward neighbour has no valid position, and the frame and its
  // inner neighbour are enabled. With valid frames 10 to 20, frame 10 matches with inward 1 and
  // frame 20 with inward -1, whereas frame 15 matches neither and goes on to the interpolation
  // below.
  for (const int inward : {1, -1}) {
    const int inner = frame + inward;
    if (at(frame - inward) || !frames.Contains(inner) || !trackers.TkEnabled(tracker, frame) ||
        !trackers.TkEnabled(tracker, inner))
      continue;
    // Where tracking enters the run, the key that it starts from moves inward too.
    const bool entry = inward == frames.step;
    if (entry && trackers.FindTkKey(tracker, inner) < 0) KeyTrackedPosition(scene, tracker, inner);
    trackers.SetTkEnabled(tracker, frame, false);
    // Switching the frame off would carry on in the tracking direction, which at the entry end
    // leads into the run. Enabling the inner frame again stops that. At the other end it leads out
    // of the run, so nothing needs restoring.
    if (entry) trackers.SetTkEnabled(tracker, inner, true);
    RunTrackerAtFrame(scene, tracker, frame);
    return true;
  }
  // Inside a run the frame is keyed at the midpoint of its neighbours: 0.20 and 0.30 give 0.25.
  // Without both neighbours there is nothing to interpolate, and the repair reports false.
  const auto before = at(frame - 1), after = at(frame + 1);
  if (!before || !after) return false;
  trackers.SetTkEnabled(tracker, frame, true);
  trackers.SetTkKey(tracker, frame, Lerp(*before, *after, 0.5));
  RunTrackerAtFrame(scene, tracker, frame);
  return true;
}

}  // namespace

void SetTkBackward(MrvI& scene, int tracker, bool backward) {
  if (RefusesTrackEdit(scene, tracker) || Trackers(scene).IsTkBackward(tracker) == backward) return;
  // The keys go in while TRACKER_BWD still holds the old direction. The frames come back in
  // walking order: for valid frames 10 to 20, a change to backward gives first 20 and last 10, and
  // -1 for both when no frame is tracked.
  const auto [first, last] = KeyStartsOfRuns(scene, tracker, backward);
  for (const int list : {TRACKER_ENA, TRACKER_HASOFF, TRACKER_HANDANIM})
    BinKey(Db(scene), {TRACKER, tracker, list}).Reverse(backward, first, last);
  Db(scene).Put(backward, TRACKER, tracker, TRACKER_BWD);
}

void SetTkEnabledAtFrame(MrvI& scene, int tracker, int frame, bool on) {
  if (RefusesTrackEdit(scene, tracker)) return;
  const int next = frame + TrackFrames(scene, tracker).step;
  // The next frame's state is read before the change and written back after it, because the new
  // state would otherwise run on from this frame. For a backward tracker at frame 12 the next
  // frame is 11, and at frame 0 there is none.
  const bool nextWasOn = next >= 0 && Trackers(scene).TkEnabled(tracker, next);
  Trackers(scene).SetTkEnabled(tracker, frame, on);
  if (next >= 0) Trackers(scene).SetTkEnabled(tracker, next, nextWasOn);
}

std::vector<std::pair<int, int>> GetTkEnabledRanges(const MrvI& scene, int tracker, int from, int to) {
  std::vector<std::pair<int, int>> ranges;
  // The spans exclude their end, while the ranges here include it: a span from 10 to 15 becomes
  // the pair 10, 14.
  for (const FrameSpan& span : Trackers(scene).GetTkEnabledSpans(tracker, from, to + 1))
    ranges.emplace_back(span.first, span.end - 1);
  return ranges;
}

void DeleteTkKeyRange(MrvI& scene, int tracker, int from, int to, bool keepPositions) {
  if (RefusesTrackEdit(scene, tracker)) return;
  int first;
  // Sets the index of the first key at or after the start of the range. With keys at 5, 12, 20 and
  // 31 and the range 10 to 25, first is 1 and the loop counts 2 keys.
  Trackers(scene).FindTkKey(tracker, from, &first);
  int count = 0;
  for (const TrackerKey& key : Db(scene).List<TrackerKey>(TRACKER, tracker, TRACKER_KEY).subspan(first)) {
    if (key.frame > to) break;
    if (keepPositions)
      Restate(scene, tracker, key.frame, 0, TK_KEYED);
    else
      Db(scene).Put(TrackerHist(), TRACKER, tracker, TRACKER_HIST, key.frame);
    ++count;
  }
  // The keys are sorted by frame, so those counted form one block. They are deleted together after
  // the loop, which is still reading the list until then.
  if (count > 0) Db(scene).Delete(count, TRACKER, tracker, TRACKER_KEY, first);
}

void KeyAllTkFrames(MrvI& scene, int tracker) {
  const TrackFrames frames(scene, tracker);
  for (int frame = frames.first; frame <= frames.last; ++frame) {
    // Skips frames without a valid position and frames that are keyed already, so existing keys
    // stay as they are.
    if ((Trackers(scene).GetTkStatus(tracker, frame) & (TK_VALID | TK_KEYED)) != TK_VALID) continue;
    Restate(scene, tracker, frame, TK_KEYED, 0);
    Trackers(scene).SetTkKey(tracker, frame, Trackers(scene).GetTkUV(tracker, frame, true), true);
  }
}

void BakeOutTkOffset(MrvI& scene, int tracker) {
  TrackerAccess& trackers = Trackers(scene);
  if (!trackers.TkHasOffsetActiveKeys(tracker) || RefusesTrackEdit(scene, tracker)) return;
  const TrackFrames frames(scene, tracker);
  // Gathers the positions with their offset included before the offset keys go; afterwards the
  // same query would give them without it. Frames where the offset is inactive need no key, since
  // their position doesn't change.
  std::vector<std::pair<int, MvPoint>> shown;
  for (int frame = frames.first; frame <= frames.last; ++frame) {
    const auto position = trackers.GetTkValidUV(tracker, frame);
    if (position && trackers.TkOffsetActive(tracker, frame)) shown.emplace_back(frame, *position);
  }
  trackers.DeleteTkOffsetKeys(tracker, 0, kDeleteAllKeys);
  trackers.DeleteTkOffsetActiveKeys(tracker, 0, kDeleteAllKeys);
  for (const auto& [frame, position] : shown) {
    trackers.SetTkKey(tracker, frame, position);
    RunTrackerAtFrame(scene, tracker, frame);
  }
}

void ClearTkTrack(MrvI& scene, int tracker) {
  if (!RefusesTrackEdit(scene, tracker)) Db(scene).Clear(TRACKER, tracker, TRACKER_HIST);
}

void RewriteTrackerTrack(MrvI& scene, int tracker) {
  if (Trackers(scene).IsTkDone(tracker)) return;
  const int shot = Trackers(scene).GetTkShot(tracker);
  // Covers the larger of the two extents. A shot of 100 frames with a field factor of 2 has 200
  // entries, even if its end frame is 99.
  const int count = std::max(Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT) * Shots(scene).GetShotFieldFactor(shot),
                             Shots(scene).GetShotEnd(shot) + 1);
  for (int frame = 0; frame < count; ++frame) Restate(scene, tracker, frame, 0, 0);
}

void PinTkOffsetBefore(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  const TrackFrames frames(scene, tracker);
  const int before = frame - frames.step;
  // Acts only if the offset is active on both frames. For a forward tracker edited at frame 30,
  // frame 29 gets a key with the offset that it already shows; for a backward one it is frame 31.
  if (frames.Contains(before) && trackers.TkOffsetActive(tracker, frame) && trackers.TkOffsetActive(tracker, before))
    trackers.SetTkOffsetKey(tracker, before, trackers.GetTkOffset(tracker, before));
}

void SetTkDone(MrvI& scene, int tracker, bool done) {
  if (done) InvalidateDisabledTkPositions(scene, tracker);
  PutTkDone(scene, tracker, done);
  // A negative blip marks a tracker that is supervised already, so its links and search size are
  // left alone.
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0) return;
  ClearTkLinks(scene, tracker);
  GenKey search = Db(scene).GetListDefault<GenKey>(TRACKER, tracker, TRACKER_XSRCH);
  // A size set on either axis counts as chosen and is kept.
  if (search.value[0] != 0 || search.value[1] != 0) return;
  for (int axis = 0; axis < 2; ++axis) search.value[axis] = kDefaultSearchSize[axis];
  Db(scene).SetListDefault(search, TRACKER, tracker, TRACKER_XSRCH);
}

void InvalidateDisabledTkPositions(MrvI& scene, int tracker) {
  const int n = Db(scene).Count(TRACKER, tracker, TRACKER_HIST);
  // The frames between the enabled ranges, and after the last, lose their tracked positions.
  int from = 0;
  // Clears the valid and enabled bits but keeps the stored position. With 100 entries and enabled
  // ranges 10 to 20 and 40 to 60, the calls cover 0 to 9, 21 to 39 and 61 to 99. A range that
  // starts at 0 gives an empty first call.
  const auto invalidate = [&](int first, int last) {
    for (int frame = first; frame <= last; ++frame) {
      auto entry = Db(scene).Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
      if (!(entry.status & TK_VALID)) continue;
      entry.status &= ~(TK_VALID | TK_ENABLED);
      Db(scene).Put(entry, TRACKER, tracker, TRACKER_HIST, frame);
    }
  };
  for (const auto& [first, last] : GetTkEnabledRanges(scene, tracker, 0, n - 1)) {
    invalidate(from, first - 1);
    from = last + 1;
  }
  invalidate(from, n - 1);
}

void ClearTkLinks(MrvI& scene, int tracker) {
  Db(scene).Put(-1, TRACKER, tracker, TRACKER_BLIP);
  Db(scene).Put(-1, TRACKER, tracker, TRACKER_BLFRM);
}

bool FixTkGlitch(MrvI& scene, int tracker, int frame, bool force) {
  if (tracker < 0 || !TrackFrames(scene, tracker).Contains(frame) || (!force && RefusesTrackEdit(scene, tracker)))
    return false;
  // The done flag is lifted for the repair and put back whether or not it succeeded. PutTkDone
  // changes just the flag; SetTkDone would also invalidate positions and could clear the links.
  const bool wasDone = Trackers(scene).IsTkDone(tracker);
  if (wasDone) PutTkDone(scene, tracker, false);
  const bool repaired = RepairFrame(scene, tracker, frame);
  if (wasDone) PutTkDone(scene, tracker, true);
  return repaired;
}

std::optional<double> GetTkStep(const MrvI& scene, int tracker, int frame, int axis) {
  const TrackFrames frames(scene, tracker);
  // The step is taken in frame order whatever the tracking direction, and needs valid positions on
  // both frames.
  if (!frames.Contains(frame) || !frames.Contains(frame - 1)) return std::nullopt;
  const auto before = Trackers(scene).GetTkValidUV(tracker, frame - 1),
             here = Trackers(scene).GetTkValidUV(tracker, frame);
  return before && here ? std::optional((*here - *before)[axis]) : std::nullopt;
}

bool FixTkGlitchAt(MrvI& scene, int tracker, int frame, int axis, bool force) {
  const auto step = GetTkStep(scene, tracker, frame, axis);
  if (!step) return true;
  // Take u values 0.1, 0.1, 0.3, 0.1, 0.1 on frames 10 to 14. At frame 12 the step is 0.2, with 0
  // before and -0.2 after, so frame 12 is repaired. At frame 13 the step is -0.2, with 0.2 before
  // and 0 after, so the choice is again frame 12. With no step after, the frame itself is taken.
  const auto before = GetTkStep(scene, tracker, frame - 1, axis), after = GetTkStep(scene, tracker, frame + 1, axis);
  // A stray frame is left by a step against the one that entered it.
  const bool earlier = after && (!before || (*step >= 0 ? *before < *after : *before > *after));
  return FixTkGlitch(scene, tracker, earlier ? frame - 1 : frame, force);
}
