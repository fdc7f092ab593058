/*
 * Turns a planar tracker's scene data into what the search needs, and writes corners and positions
 * back so that they agree. Corner keys become quads: for a 3-D plane a pose is fitted first, under
 * the camera's field of view where one is held, and its projection is used, while plain image
 * points with w = 1 serve otherwise. A rebuild clears the track and stored corners, seeds each
 * corner-keyed frame from its keys, then runs the tracker at the reference and at the requested
 * frame. Position and corners go through the same reference point, and track writes are made under
 * the tracker lock.
 */
#include "engine/planar/planar_run.h"

#include <cfloat>
#include <cmath>
#include <mutex>

#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run_internal.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_windows.h"

using namespace planar_run_internal;

namespace {

/// The frame by the channel, its weight taken out wherever the frame's alpha, the planars in front or the roto
/// splines hide the tracker's plane.
PlanarImage FrameImage(MrvI& scene, int tracker, int frame, TrackChannel channel) {
  const TrackImage image = ShotTrackImage(scene, Trackers(scene).GetTkShot(tracker), frame);
  const FramePixels& pixels = image.Pixels();
  if (!pixels.image) return {};
  PlanarImage planar = ExtractPlanarImage(*pixels.image, channel);
  // Without a mask the image keeps the weight it was extracted with.
  if (const auto mask = PlanarFrameMask(scene, tracker, frame, pixels.image.get())) MultiplyMask(planar, *mask);
  return planar;
}

/// The field of view of a keyed camera-object list at a frame (its last entry beyond its end), none unkeyed.
std::optional<double> CameraFov(const MrvI& scene, int camera, int attribute, int frame) {
  const int count = camera >= 0 ? Db(scene).CountOrZero(OBJECT, camera, attribute) : 0;
  if (count == 0) return std::nullopt;
  // With 10 entries, frame 25 reads entry 9; a negative frame reads entry 0.
  const FOVKey key = Db(scene).Get<FOVKey>(OBJECT, camera, attribute, std::clamp(frame, 0, count - 1));
  // The negated comparison also turns away a NaN, which `key.fov <= 0` would let through.
  if (key.status == KEY_NONE || !(key.fov > 0)) return std::nullopt;
  return key.fov;
}

/// The projection of the rectangle that fits a 3-D plane's corner keys at the frame; none when no rectangle does.
/// Where the camera gives the field of view, the frames tracked from the key hold that one, and so does the key: the
/// rectangle is the one that fits the keys under it.
std::optional<PlanarQuad> KeyRectangle(const MrvI& scene, int tracker, int frame, const std::array<MvPoint, 4>& keys,
                                       double aspect);

}  // namespace

// The seed counts only when the motion has the known-field-of-view flag, and an unkeyed seed falls
// through to the solved value. Angles are full fields of view in radians, so pi/2 gives tan(pi/4)
// = 1.
std::optional<double> planar_run_internal::CameraTanHalfFov(const MrvI& scene, int tracker, int frame) {
  const int camera = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tracker));
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_KNOWN_FOV)
    if (const auto seed = CameraFov(scene, camera, OBJ_FOVSEED, frame)) return std::tan(*seed / 2);
  if (const auto solved = CameraFov(scene, camera, OBJ_FOVHIST, frame)) return std::tan(*solved / 2);
  return std::nullopt;
}

PlanarFovAspect GetPlanarFovAspect(const MrvI& scene, int tracker, int frame, double imageAspect) {
  PlanarFovAspect result;
  const int motion = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  if (motion & PLANAR_KNOWN_FOV) {
    // The seed list's entry at the frame, keyed or not, or its last one beyond it.
    const int camera = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tracker));
    const int count = camera >= 0 ? Db(scene).CountOrZero(OBJECT, camera, OBJ_FOVSEED) : 0;
    // The key's status is not looked at here, unlike in CameraFov. An entry holding 0 counts as no
    // field of view and leaves the gap to the reference pose below.
    if (count > 0) result.fov = Db(scene).Get<FOVKey>(OBJECT, camera, OBJ_FOVSEED, std::clamp(frame, 0, count - 1)).fov;
  }
  if (motion & PLANAR_KNOWN_ASPECT) result.aspect = Trackers(scene).GetTkAspect(tracker, frame);
  const int reference = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  // Only what is still 0 gets filled from the reference pose, so a known value is never
  // overwritten. At the reference frame itself the gaps stay 0.
  if (frame != reference && (result.fov == 0 || result.aspect == 0)) {
    PlanarPose pose;
    const int status =
        PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, reference).ImagePositions(), pose, imageAspect);
    if (status != 0) {
      // Corners without perspective give the fitter's stand-in of 90 degrees, which is no field of view.
      if (result.fov == 0 && status > 0) result.fov = 2 * std::atan(1 / (1 / pose.tanHalfFov));
      // Any nonzero status is enough for the aspect, while the field of view also needs a positive
      // one.
      if (result.aspect == 0) result.aspect = pose.aspect;
    }
  }
  return result;
}

// An attribute the tracker lacks reads as 0, so a missing range means no range. Of the tracker's
// own values, only the search size is looked up by frame.
PlanarSearchOptions PlanarOptionsOf(const MrvI& scene, int tracker, int frame) {
  const Scene& db = Db(scene);
  PlanarSearchOptions options;
  options.motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  options.uniformLighting = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_LIGHTING) == 1;
  options.detail = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  options.rotationRange = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
  options.scaleRange = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  options.aspectRange = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE);
  options.searchSize = Trackers(scene).GetTkSearchSize(tracker, frame);
  options.aspect = ShotAspect(scene, tracker);
  options.inPlane = Trackers(scene).GetPlanarRefPoint(tracker);
  // Step sizes and minimum step counts come from the preferences and so are shared by all
  // trackers.
  options.positionStep = PrefDouble(Pref::plnposstep);
  options.rotationStep = PrefDouble(Pref::plnrotstep);
  options.scaleStep = PrefDouble(Pref::plnsclstep);
  options.minPositionSteps = PrefDouble(Pref::plnposallow);
  options.minRotationSteps = PrefDouble(Pref::plnrotallow);
  options.minScaleSteps = PrefDouble(Pref::plnsclallow);
  return options;
}

namespace {

// Fits the keys with a free field of view first; keys that fail this are given up before the
// camera is asked.
std::optional<PlanarQuad> KeyRectangle(const MrvI& scene, int tracker, int frame, const std::array<MvPoint, 4>& keys,
                                       double aspect) {
  auto pose = PlanarPoseFromCorners(keys, aspect);
  if (!pose) return std::nullopt;
  // The test is relative: a held tangent of 0.5 against a fitted 0.4 gives |1.25 - 1| = 0.25 and
  // refits, while agreement within 1e-9 keeps the first fit.
  if (const auto held = CameraTanHalfFov(scene, tracker, frame);
      held && std::abs(*held / pose->tanHalfFov - 1) > 1e-9) {
    // The refit works on copies, so when it fails the free fit still stands. The returned quad is
    // projected from the pose, not taken from `refitted`.
    PlanarPose underHeld = *pose;
    std::array<MvPoint, 4> refitted = keys;
    if (RefitPlanarPose(refitted, underHeld, 2 * std::atan(*held), 0, aspect)) pose = underHeld;
  }
  return ProjectiveQuad(PlanarCornersFromPose(*pose, aspect));
}

}  // namespace

std::optional<PlanarQuad> PlanarKeyQuad(const MrvI& scene, int tracker, int frame) {
  std::array<MvPoint, 4> keys;
  for (int k = 0; k < 4; ++k) {
    // One unkeyed corner is enough for no quad; a partly keyed frame is never completed from
    // stored corners.
    if (!IsCornerKeyed(scene, k, tracker, frame)) return std::nullopt;
    keys[k] = GetCornerKey(scene, k, tracker, frame);
  }
  // Another tracker type with the 3-D flag set still gets its keys as plain points.
  const bool is3D = Is3D(scene, tracker) && Db(scene).GetOr(0, TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR;
  // A 3-D key is the projection of the rectangle that fits it; keys that no rectangle fits stay plain image points,
  // so that the key's position is their bilinear point.
  if (is3D)
    if (const auto quad = KeyRectangle(scene, tracker, frame, keys, ShotAspect(scene, tracker))) return quad;
  PlanarQuad quad;
  for (int k = 0; k < 4; ++k) quad.corner[k] = {keys[k].x, keys[k].y, 1};
  return quad;
}

PlanarQuad StoredPlanarQuad(const MrvI& scene, int tracker, int frame) {
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  PlanarQuad quad;
  for (int k = 0; k < 4; ++k) {
    quad.corner[k] = corners.corners[k];
    // Whatever z a 2-D corner was stored with is replaced, so dividing by it leaves x and y as
    // they are.
    if (!corners.is3D) quad.corner[k].z = 1;
  }
  return quad;
}

void PutPlanarCorners(MrvI& scene, int tracker, int frame, const PlanarQuad& quad) {
  // Each corner has its own list, so the four attribute ids must stay consecutive and in corner
  // order.
  for (int k = 0; k < 4; ++k) Db(scene).Put(quad.corner[k], TRACKER, tracker, TRACKER_PLANAR_CORNERS + k, frame);
}

std::array<double, 9> GetPlanarHomography(const MrvI& scene, int tracker, int frame) {
  std::array<double, 9> h{};
  // A caller has to test the last element before using the matrix: for a frame outside the list
  // the other eight are 0.
  h.back() = DBL_MAX;
  if (frame >= 0 && frame < Db(scene).CountOrZero(TRACKER, tracker, TRACKER_HOMOGRAPHY))
    Db(scene).GetRaw(DT_DBL, h.data(), sizeof h, Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, frame));
  return h;
}

PlanarImage PlanarTrackingImage(MrvI& scene, int tracker, int frame) {
  return FrameImage(scene, tracker, frame, ChannelOf(scene, tracker));
}

bool RebuildPlanarFromKeys(MrvI& scene, int tracker, int frame, double imageAspect, std::optional<int> reference) {
  const int governing = NearestPlanarKeyFrame(scene, tracker, frame);
  // Leaves before anything is cleared, so a tracker without corner keys keeps its track.
  if (governing < 0) return true;
  const bool is3D = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D;
  ClearTkTrack(scene, tracker);
  for (int k = 0; k < 4; ++k) Db(scene).Clear(TRACKER, tracker, TRACKER_PLANAR_CORNERS + k);
  const MvPoint st = Trackers(scene).GetPlanarRefPoint(tracker);
  // Corner 0's key frames are the corner keys' frames.
  std::vector<int> keyFrames;
  // The frames are collected up front, so the loop that writes to the scene does not walk the key
  // list.
  for (const GenKey& key : Db(scene).List<GenKey>(TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS))
    keyFrames.push_back(key.frame);
  bool feasible = true;
  for (const int keyFrame : keyFrames) {
    std::array<MvPoint, 4> keys;
    for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(scene, k, tracker, keyFrame);
    const std::optional<PlanarQuad> fitted =
        is3D ? KeyRectangle(scene, tracker, keyFrame, keys, imageAspect) : std::nullopt;
    // Only the governing key decides the result. Other keys without a pose fall back to plain
    // points, and the rebuild runs to its end even when the answer is false.
    if (is3D && keyFrame == governing && !fitted) feasible = false;
    PlanarQuad quad;
    for (int k = 0; k < 4; ++k) quad.corner[k] = fitted ? fitted->corner[k] : Vector{keys[k].x, keys[k].y, 1};
    const PlanarCorners corners{{quad.corner[0], quad.corner[1], quad.corner[2], quad.corner[3]}, is3D};
    // Taken anew for each key frame, so position and corners change together and the lock is free
    // again before the tracker runs below.
    std::lock_guard lock(Trackers(scene).trackerLock);
    Trackers(scene).SetTkPos(tracker, keyFrame, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, corners.PlanePoint(st),
                             false, 0);
    PutPlanarCorners(scene, tracker, keyFrame, quad);
  }
  // With a governing key at 10 and `frame` 14, frame 10 runs and then 14; a `reference` of 13 runs
  // 13 and then 14. When both are the same frame it runs once.
  const int first = reference.value_or(governing);
  RunTrackerAtFrame(scene, tracker, first);
  if (frame != first) RunTrackerAtFrame(scene, tracker, frame);
  return feasible;
}

void PlanarToTrack(MrvI& scene, int tracker, int first, int last) {
  if (tracker < 0) return;
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.IsTkDone(tracker)) {
    Windows(scene).WarnLocked();
    return;
  }
  const int frames = Db(scene).CountOrZero(TRACKER, tracker, TRACKER_HIST);
  // An empty history gives `last` = -1, and with `first` at least 0 the loop does not run.
  if (last == -1 || last > frames - 1) last = frames - 1;
  first = std::max(first, 0);
  const MvPoint st = trackers.GetPlanarRefPoint(tracker);
  for (int frame = first; frame <= last; ++frame) {
    MvPoint moved;
    {
      std::lock_guard lock(trackers.trackerLock);
      MvPoint position;
      double fom = 0;
      const int status = trackers.GetTkPos(tracker, frame, position, &fom, true);
      if (!(status & 4)) continue;
      moved = GetPlanarCorners(scene, tracker, frame).PlanePoint(st);
      // A corner at infinity can give a position that is not finite; such a frame keeps its old
      // position and key.
      if (!Finite(moved)) continue;
      // The status and figure read above are written back, so only the position changes.
      trackers.SetTkPos(tracker, frame, status, moved, true, fom);
    }
    // Corner 0 stands for all four corner keys. This runs after the lock's scope has ended, which
    // is why `moved` is declared outside it.
    if (trackers.FindTkKey(tracker, frame) >= 0 || IsCornerKeyed(scene, 0, tracker, frame))
      trackers.SetTkKey(tracker, frame, moved);
  }
}
