// What the planar run's source files share: the tracker's motion and channel, the reference point of a quad, and
// where a tracking step starts.
#pragma once

#include <array>
#include <cmath>
#include <optional>

#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_run.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace planar_run_internal {

inline bool Is3D(const MrvI& scene, int tracker) {
  return (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D) != 0;
}

inline double ShotAspect(const MrvI& scene, int tracker) {
  const double aspect = Db(scene).GetOr(1.0, SHOT, Trackers(scene).GetTkShot(tracker), SHOT_ASPECT);
  return aspect > 0 ? aspect : 1.0;
}

inline TrackChannel ChannelOf(const MrvI& scene, int tracker) {
  return static_cast<TrackChannel>(std::clamp(Db(scene).GetOr(0, TRACKER, tracker, TRACKER_CHANNEL), 0, 5));
}

/// Where a tracking step starts: the reference key and its quad, the quad it starts from and the predicted position
/// of the reference point, and the search size. A keyed search region at the frame moves the prediction to its centre
/// and sets the size to what it leaves around the plane.
struct PlanarSetUp {
  int refFrame = -1, start = -1;
  PlanarQuad refQuad, startQuad;
  MvPoint predicted, searchSize;
  std::array<MvPoint, 4> searchCorners;
};

inline MvPoint Position(const MrvI& scene, int tracker, const PlanarQuad& quad) {
  return PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), quad, Is3D(scene, tracker));
}

inline bool Finite(const MvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// The motion a tracker's search box is spread over. Only a planar tracker's 3-D motion turns and sizes the plane
/// about the centre of the plane it shows; any other tracker's box stands about its reference point, an engine
/// tracker's 3-D model spanning its rotation and scale ranges.
inline int SearchBoxMotion(const MrvI& scene, int tracker, int motion) {
  const int type = Trackers(scene).GetTkType(tracker);
  if (!(motion & PLANAR_3D) || type == TKTYPE_PLANAR) return motion;
  motion &= ~PLANAR_3D;
  return type == TKTYPE_TEVRA ? motion | PLANAR_ROTATE | PLANAR_SCALE : motion;
}

inline std::array<MvPoint, 4> OffsetsFrom(const PlanarQuad& quad, bool is3D, const MvPoint& origin) {
  PlanarCorners corners;
  corners.is3D = is3D;
  for (int k = 0; k < 4; ++k) corners.corners[k] = quad.corner[k];
  std::array<MvPoint, 4> offsets = corners.ImagePositions();
  for (MvPoint& p : offsets) p = p - origin;
  return offsets;
}

/// Where a tracking step at the frame starts; none when it has nothing to start from. `given` holds a task's fixed
/// reference and prediction.
std::optional<PlanarSetUp> SetUpPlanarStep(const MrvI& scene, int tracker, int frame,
                                           const PlanarRunContext* given = nullptr);

/// A planar tracker's own search at a frame from its set-up: over the plane's pose for a 3-D tracker, over the quad
/// otherwise. On success `rescorners` and `respos` hold the result and `error` the match error on the scale of white.
bool RunPlanarSearch(PlanarRunContext& context, int frame, const PlanarSetUp& setUp, double& error);

/// The tan of half the field of view that the camera gives a 3-D plane at the frame: with a known field of view the
/// camera's seed key there, else its solved one there; none when the camera has neither.
std::optional<double> CameraTanHalfFov(const MrvI& scene, int tracker, int frame);

}  // namespace planar_run_internal
