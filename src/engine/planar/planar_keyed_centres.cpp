#include "engine/planar/planar_run.h"

#include <cfloat>

#include "engine/planar/planar_run_internal.h"

using namespace planar_run_internal;

namespace {

/// Where the origin of corner offsets `offsets` may lie for the quad they make, transformed by scale `sigma`, turn
/// `theta` (in square pixels) and stretch `e`, to lie inside the box `keyLow` .. `keyHigh`: the points that lay its low
/// side on the box's low side and its high side on the box's high one, added to `box`.
void AddKeyedCentre(std::array<MvPoint, 2>& box, const std::array<MvPoint, 4>& offsets, double sigma, double theta,
                    double e, double aspect, const MvPoint& keyLow, const MvPoint& keyHigh) {
  MvPoint m{DBL_MAX, DBL_MAX}, M{-DBL_MAX, -DBL_MAX};
  for (const MvPoint& p : PlanarCandidateCorners(offsets, {0, 0}, theta, sigma, e, aspect)) {
    m = {std::min(m.x, p.x), std::min(m.y, p.y)};
    M = {std::max(M.x, p.x), std::max(M.y, p.y)};
  }
  for (const MvPoint& p : {keyLow - m, keyHigh - M}) {
    box[0] = {std::min(box[0].x, p.x), std::min(box[0].y, p.y)};
    box[1] = {std::max(box[1].x, p.x), std::max(box[1].y, p.y)};
  }
}

/// The same for one scale over every turn and stretch of the ranges.
void AddKeyedCentres(std::array<MvPoint, 2>& box, const std::array<MvPoint, 4>& offsets, double sigma,
                     const std::vector<double>& turns, const std::vector<double>& stretches, double aspect,
                     const MvPoint& keyLow, const MvPoint& keyHigh) {
  for (const double t : turns)
    for (const double e : stretches) AddKeyedCentre(box, offsets, sigma, t, e, aspect, keyLow, keyHigh);
}

/// The same for a plane in 3-D, which the search turns and sizes but never stretches.
void AddKeyedCentre3D(std::array<MvPoint, 2>& box, const std::array<MvPoint, 4>& offsets, double sigma, double theta,
                      double aspect, const MvPoint& keyLow, const MvPoint& keyHigh) {
  AddKeyedCentre(box, offsets, sigma, theta, 1, aspect, keyLow, keyHigh);
}

}  // namespace

std::pair<MvPoint, MvPoint> PlanarKeyedCentres(const MrvI& scene, int tracker, const PlanarQuad& start,
                                               const MvPoint& keyLow, const MvPoint& keyHigh) {
  const Scene& db = Db(scene);
  const int motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const double scale = (motion & PLANAR_SCALE) ? 1 + db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE) : 1;
  const double turn = (motion & PLANAR_ROTATE) ? db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE) : 0;
  const double stretch = (motion & PLANAR_ASPECT) ? db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE) : 0;
  std::array<MvPoint, 4> offsets;
  const MvPoint origin = Position(scene, tracker, start);
  for (int k = 0; k < 4; ++k) offsets[k] = MvPoint{start.corner[k].x, start.corner[k].y} - origin;
  std::vector<double> scales{1}, turns{0}, stretches{1};
  if (scale != 1) scales.insert(scales.end(), {1 / scale, scale});
  if (turn != 0) turns.insert(turns.end(), {turn, -turn});
  if (stretch != 0) stretches.insert(stretches.end(), {1 + stretch, 1 / (1 + stretch)});
  std::array<MvPoint, 2> box{MvPoint{1e30, 1e30}, MvPoint{-1e30, -1e30}};
  const double aspect = ShotAspect(scene, tracker);
  for (const double s : scales) AddKeyedCentres(box, offsets, s, turns, stretches, aspect, keyLow, keyHigh);
  return {(box[0] + box[1]) / 2, box[1] - box[0]};
}

std::pair<MvPoint, MvPoint> PlanarKeyedCentres3D(const MrvI& scene, int tracker, const PlanarQuad& start,
                                                 const MvPoint& keyLow, const MvPoint& keyHigh) {
  const Scene& db = Db(scene);
  const double aspect = ShotAspect(scene, tracker);
  const double scale = 1 + db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  const double turn = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
  // The plane turns and sizes about its own position, which its pose at the start gives.
  const std::array<MvPoint, 4> positions = OffsetsFrom(start, true, {0, 0});
  const std::optional<PlanarPose> pose = PlanarPoseFromCorners(positions, aspect);
  const MvPoint plane = pose ? MvPoint{pose->cx, aspect * pose->cy} : Position(scene, tracker, start);
  const std::array<MvPoint, 4> offsets = OffsetsFrom(start, true, plane);
  std::array<MvPoint, 2> box{MvPoint{1e30, 1e30}, MvPoint{-1e30, -1e30}};
  AddKeyedCentre3D(box, offsets, 1, 0, aspect, keyLow, keyHigh);
  if (scale != 1) {
    AddKeyedCentre3D(box, offsets, scale, 0, aspect, keyLow, keyHigh);
    AddKeyedCentre3D(box, offsets, 1 / scale, 0, aspect, keyLow, keyHigh);
  }
  if (turn != 0)
    for (const double theta : {turn, -turn}) {
      AddKeyedCentre3D(box, offsets, 1, theta, aspect, keyLow, keyHigh);
      if (scale != 1) {
        AddKeyedCentre3D(box, offsets, scale, theta, aspect, keyLow, keyHigh);
        AddKeyedCentre3D(box, offsets, 1 / scale, theta, aspect, keyLow, keyHigh);
      }
    }
  // The search moves the reference point: the plane keeps its offset from it.
  const MvPoint centre = (box[0] + box[1]) / 2 - plane + Position(scene, tracker, start);
  return {centre, box[1] - box[0]};
}
