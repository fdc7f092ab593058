/*
 * Keeps a planar tracker's shape as keys in parallel lists, four for the corners and four for the
 * search area. Code that keys or clears a whole frame handles the four corner lists together, so
 * corner 0's list answers for all of them in lookups. Keying a frame from another one takes the
 * corners known at the source frame and shifts them until the tracker's reference point lands
 * where it is wanted. Deleting a corner key also resets the frame's tracked result, and may then
 * move the reference frame to one that tracking can still work from.
 */
#include "engine/planar/planar_keys.h"

#include <algorithm>

#include "core/os/assertion.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_pose.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr int kCorners = 4;
using Quad = std::array<MvPoint, kCorners>;

bool Refuses(const MrvI& scene, int tracker) { return Windows(scene).RefusesEdit({TRACKER, tracker, TRACKER_DONE}); }

// The default list is corner 0's. It is a view of the stored list, not a copy, so take what is
// needed from it before changing that list.
std::span<const GenKey> Keys(const MrvI& scene, int tracker, int list = TRACKER_PLANAR_CORNER_KEYS) {
  return Db(scene).List<GenKey>(TRACKER, tracker, list);
}

// Only a key exactly at the frame counts: between keys nothing is interpolated, and the answer is
// the list's default key.
MvPoint KeyValue(const MrvI& scene, int tracker, int list, int frame) {
  const auto keys = Keys(scene, tracker, list);
  const int index = GenKeyTrack::FindKey(keys, frame);
  const GenKey key = index < 0 ? Db(scene).GetListDefault<GenKey>(TRACKER, tracker, list) : keys[index];
  return {key.value[0], key.value[1]};
}

void SetCornerKeys(MrvI& scene, int tracker, int frame, const Quad& corners) {
  for (int corner = 0; corner < kCorners; ++corner) SetCornerKey(scene, corner, tracker, frame, corners[corner]);
}

Quad Moved(Quad corners, const MvPoint& shift) {
  for (MvPoint& corner : corners) corner += shift;
  return corners;
}

// Keys the upright box around the corners, widened on each side by half the search size. Corners
// spanning x 0.4 to 0.6 with a search width of 0.2 give search keys at x 0.3 and 0.7.
void KeySearchAround(MrvI& scene, int tracker, int frame, const Quad& corners) {
  const auto [left, right] = std::ranges::minmax(corners, {}, &MvPoint::x);
  const auto [top, bottom] = std::ranges::minmax(corners, {}, &MvPoint::y);
  const MvPoint margin = Trackers(scene).GetTkSearchSize(tracker, frame) / 2;
  // Z order: bit 0 of the index picks the right side and bit 1 the bottom, so corner 2 is the
  // bottom left.
  for (int corner = 0; corner < kCorners; ++corner) {
    SetSearchKey(
        scene, corner, tracker, frame,
        {corner & 1 ? right.x + margin.x : left.x - margin.x, corner & 2 ? bottom.y + margin.y : top.y - margin.y});
  }
}

}  // namespace

bool IsCornerKeyed(const MrvI& scene, int corner, int tracker, int frame) {
  return GenKeyTrack::FindKey(Keys(scene, tracker, TRACKER_PLANAR_CORNER_KEYS + corner), frame) >= 0;
}
MvPoint GetCornerKey(const MrvI& scene, int corner, int tracker, int frame) {
  return KeyValue(scene, tracker, TRACKER_PLANAR_CORNER_KEYS + corner, frame);
}
void SetCornerKey(MrvI& scene, int corner, int tracker, int frame, const MvPoint& position) {
  if (!Refuses(scene, tracker))
    TrackAt(scene, TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS + corner).SetKey2(frame, position);
}

bool IsSearchKeyed(const MrvI& scene, int corner, int tracker, int frame) {
  return GenKeyTrack::FindKey(Keys(scene, tracker, TRACKER_PLANAR_SEARCH_KEYS + corner), frame) >= 0;
}
MvPoint GetSearchKey(const MrvI& scene, int corner, int tracker, int frame) {
  return KeyValue(scene, tracker, TRACKER_PLANAR_SEARCH_KEYS + corner, frame);
}
void SetSearchKey(MrvI& scene, int corner, int tracker, int frame, const MvPoint& position) {
  if (!Refuses(scene, tracker))
    TrackAt(scene, TRACKER, tracker, TRACKER_PLANAR_SEARCH_KEYS + corner).SetKey2(frame, position);
}

void DeleteSearchKeys(MrvI& scene, int tracker, int frame, int flags) {
  if (Refuses(scene, tracker)) return;
  for (int corner = 0; corner < kCorners; ++corner)
    TrackAt(scene, TRACKER, tracker, TRACKER_PLANAR_SEARCH_KEYS + corner).DeleteKeys(frame, flags, true);
}

// Gathers the frames to clear, deletes their keys and tracked results, then checks whether the
// reference frame must move. None means that nothing was changed.
PlanarKeysDeleted DeletePlanarKeys(MrvI& scene, int tracker, int frame, int flags) {
  if (Refuses(scene, tracker)) return PlanarKeysDeleted::None;
  const int reference = Db(scene).Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  const auto keys = Keys(scene, tracker);
  if (keys.empty()) return PlanarKeysDeleted::None;
  const bool many = flags & (kDeleteAllKeys | kDeleteKeysOnward);
  // A lone key stays when it is the reference frame's, or when keys go in bulk.
  if (keys.size() == 1 && (many || frame == reference)) return PlanarKeysDeleted::None;

  std::vector<int> doomed;
  if (!many) {
    // The frame loses its key, if it has one, and its tracked result either way, so that it is tracked afresh.
    doomed.push_back(frame);
  } else {
    // The two flags filter independently. With keys at 10, 20, 30 and the reference at 20,
    // deleting all takes 10 and 30, deleting onward from 20 takes 20 and 30, and both flags
    // together take only 30.
    for (const GenKey& key : keys) {
      if (!(flags & kDeleteAllKeys && key.frame == reference) && (!(flags & kDeleteKeysOnward) || key.frame >= frame))
        doomed.push_back(key.frame);
    }
    // A walk that takes every key leaves each list its default key at frame 0, as the last single deletion does.
    if (doomed.empty()) return PlanarKeysDeleted::None;
  }

  // Held until the function returns, so the keys, the history and the reference frame change as
  // one step for others that take this lock.
  const std::lock_guard lock(Trackers(scene).trackerLock);
  for (const int at : doomed) {
    for (int corner = 0; corner < kCorners; ++corner)
      TrackAt(scene, TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS + corner).DeleteKeys(at, 0, true);
    // A key may lie outside the tracked history, which can also be absent, in which case the count
    // is 0 and nothing is reset.
    if (at >= 0 && at < Db(scene).CountOrZero(TRACKER, tracker, TRACKER_HIST))
      Db(scene).Put(TrackerHist(), TRACKER, tracker, TRACKER_HIST, at);
  }
  // Only deleting onward or deleting at the reference frame can leave the reference without a key behind it; it
  // moves by the same rule that tracking uses to pick the frame it tracks against.
  if (!(flags & kDeleteKeysOnward || (!many && frame == reference))) return PlanarKeysDeleted::Some;
  // Must follow the deletions, since it looks at the keys and tracked results that remain. With
  // keys at 10, 20, 30, deleting the reference 20 of a forward tracker yields 10, or 19 for the
  // engine kind when frame 19 is valid.
  const int moved = PlanarRefKey(scene, tracker, reference);
  if (moved < 0) AssertFailed("numf >= 0");
  if (moved == reference) return PlanarKeysDeleted::Some;
  SetPlanarRefFrame(scene, tracker, moved);
  return PlanarKeysDeleted::ReferenceMoved;
}

// Relies on the keys being sorted by frame. Between keys at 10 and 20, frame 15 gives 10 when
// tracking forward and 20 when tracking backward. Frame 5 gives 10 and frame 25 gives 20 in either
// direction, as there is no key on the other side; -1 means no keys.
int NearestPlanarKeyFrame(const MrvI& scene, int tracker, int frame) {
  const auto keys = Keys(scene, tracker);
  if (keys.empty()) return -1;
  const auto next = std::ranges::lower_bound(keys, frame, {}, &GenKey::frame);
  if (next == keys.end()) return keys.back().frame;
  return next->frame == frame || next == keys.begin() || Trackers(scene).IsTkBackward(tracker) ? next->frame
                                                                                               : next[-1].frame;
}

// The engine kind prefers the neighbouring frame that tracking comes from, if it holds a valid
// result; otherwise, and for the other kinds, the nearest key serves. A keyed frame is its own
// reference.
int PlanarRefKey(const MrvI& scene, int tracker, int frame) {
  const TrackerAccess& trackers = Trackers(scene);
  const int key = NearestPlanarKeyFrame(scene, tracker, frame), shot = trackers.GetTkShot(tracker);
  if (key < 0 || key == frame || trackers.GetTkType(tracker) != TKTYPE_TEVRA) return key;
  // The comparison adds or subtracts 0 or 1, so at the shot's edge the frame itself is examined
  // instead of one outside the shot.
  const int before = trackers.IsTkBackward(tracker) ? frame + (frame < Shots(scene).GetShotEnd(shot))
                                                    : frame - (frame > Shots(scene).GetShotStart(shot));
  return trackers.GetTkStatus(tracker, before) & TK_VALID ? before : key;
}

void SetPlanarRefFrame(MrvI& scene, int tracker, int frame) {
  if (!Refuses(scene, tracker)) Db(scene).Put(frame, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
}

// The shape is copied before anything is written, so source and target may be the same frame.
// Without a position the shift is 0 and the corners are keyed as they are.
void KeyPlanarFromFrame(MrvI& scene, int tracker, int source, int target, std::optional<MvPoint> position) {
  const PlanarCorners shape = GetPlanarCorners(scene, tracker, source);
  const MvPoint old = shape.PlanePoint(Trackers(scene).GetPlanarRefPoint(tracker)), wanted = position.value_or(old);
  SetCornerKeys(scene, tracker, target, Moved(shape.ImagePositions(), wanted - old));
  Trackers(scene).SetTkKey(tracker, target, wanted);
}

bool SetPlanarKey(MrvI& scene, int tracker, int frame, const MvPoint& target, bool search) {
  TrackerAccess& trackers = Trackers(scene);
  const int source = GetTkGuessFrame(scene, tracker, frame);
  if (source < 0) return false;
  const PlanarCorners shape = GetPlanarCorners(scene, tracker, source);
  const MvPoint shift = target - shape.PlanePoint(trackers.GetPlanarRefPoint(tracker));
  if (search) {
    KeySearchAround(scene, tracker, frame, Moved(shape.ImagePositions(), shift));
  } else if (trackers.IsPlanar3D(tracker)) {
    // A 3-D planar is moved through its pose, and its corners are projected again from there. The
    // pose measures cy in image widths, hence the division: at an aspect of 1.5, a shift of 0.3
    // down adds 0.2 to cy. Without a pose no key is written.
    const double aspect = Shots(scene).GetShotAspect(trackers.GetTkShot(tracker));
    auto pose = PlanarPoseFromCorners(shape.ImagePositions(), aspect);
    if (!pose) return false;
    pose->cx += shift.x;
    pose->cy += shift.y / aspect;
    SetCornerKeys(scene, tracker, frame, PlanarCornersFromPose(*pose, aspect));
  } else {
    SetCornerKeys(scene, tracker, frame, Moved(shape.ImagePositions(), shift));
    if (trackers.GetTkType(tracker) == TKTYPE_TEVRA) trackers.SetTkKey(tracker, frame, target);
  }
  return true;
}

// Sets a position key at each corner-keyed frame within the shot, both ends included, from the
// corners GetPlanarCorners reports there.
void BakePlanarKeys(MrvI& scene, int tracker) {
  const int shot = Trackers(scene).GetTkShot(tracker);
  for (const GenKey& key : Keys(scene, tracker)) {
    if (key.frame < Shots(scene).GetShotStart(shot) || key.frame > Shots(scene).GetShotEnd(shot)) continue;
    Trackers(scene).SetTkKey(
        tracker, key.frame,
        GetPlanarCorners(scene, tracker, key.frame).PlanePoint(Trackers(scene).GetPlanarRefPoint(tracker)));
  }
}

bool HasKeyAt(const MrvI& scene, int tracker, int frame) {
  return Trackers(scene).IsTkPlanar(tracker) ? IsCornerKeyed(scene, 0, tracker, frame)
                                             : Trackers(scene).FindTkKey(tracker, frame) >= 0;
}

// For a planar, true can also mean that a frame without a key had its tracked result reset.
bool RemoveKeyAt(MrvI& scene, int tracker, int frame) {
  if (Trackers(scene).IsTkPlanar(tracker)) return DeletePlanarKeys(scene, tracker, frame, 0) != PlanarKeysDeleted::None;
  const int key = Trackers(scene).FindTkKey(tracker, frame);
  if (key >= 0) Trackers(scene).DeleteTkKey(tracker, key);
  return key >= 0;
}

void MakeKeyAt(MrvI& scene, int tracker, int frame, std::optional<MvPoint> position) {
  TrackerAccess& trackers = Trackers(scene);
  // Read before the frame is enabled below, so the choice of source rests on the state the frame
  // had on entry.
  const auto tracked = trackers.GetTkValidUV(tracker, frame);
  if (!tracked) trackers.SetTkEnabled(tracker, frame, true);
  if (trackers.IsTkPlanar(tracker)) {
    const int source = tracked ? frame : GetTkGuessFrame(scene, tracker, frame);
    if (source >= 0) KeyPlanarFromFrame(scene, tracker, source, frame, position);
    return;
  }
  if (!position) position = tracked;
  // The last resort, after the caller's position and the tracked one: emplace creates the point
  // that the guess then fills.
  if (!position) GetTkGuessUV(scene, tracker, frame, position.emplace());
  trackers.SetTkKey(tracker, frame, *position);
}

void MakeTevraTracker(MrvI& scene, int tracker, const MvPoint& position, int frame, const MvPoint& halfSize) {
  Db(scene).Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  Db(scene).Put(PLANAR_SCALE | PLANAR_ROTATE | PLANAR_ASPECT, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  SetPlanarRefFrame(scene, tracker, frame);
  // The same Z-order bits as for the search box: a centre of (0.5, 0.5) with half-size (0.1, 0.2)
  // puts corner 0 at (0.4, 0.3) and corner 3 at (0.6, 0.7).
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(
        scene, corner, tracker, frame,
        {position.x + (corner & 1 ? halfSize.x : -halfSize.x), position.y + (corner & 2 ? halfSize.y : -halfSize.y)});
}

// Works from the corner keys themselves, unlike BakePlanarKeys. Frames without a key are skipped,
// as GetCornerKey would answer them with the default key.
void KeyPlanarCentre(MrvI& scene, int tracker) {
  const int shot = Trackers(scene).GetTkShot(tracker);
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  const MvPoint st = Trackers(scene).GetPlanarRefPoint(tracker);
  for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot); ++frame) {
    if (!IsCornerKeyed(scene, 0, tracker, frame)) continue;
    std::array<MvPoint, 4> c;
    for (int corner = 0; corner < 4; ++corner) c[corner] = GetCornerKey(scene, corner, tracker, frame);
    // Bilinear through the corners in Z order: along the top and bottom edges by s, then between them by t.
    const MvPoint top = c[0] + (c[1] - c[0]) * st.x, bottom = c[2] + (c[3] - c[2]) * st.x;
    // A reference point of (0.5, 0.5) gives the mean of the four corners.
    Trackers(scene).SetTkKey(tracker, frame, top + (bottom - top) * st.y, true);
  }
}
