#include "engine/planar/planar_corners.h"

#include <algorithm>
#include <cmath>

#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

std::array<MvPoint, 4> PlanarCorners::ImagePositions() const {
  std::array<MvPoint, 4> positions;
  for (int i = 0; i < 4; ++i)
    positions[i] = MvPoint{corners[i].x, corners[i].y} / (is3D && corners[i].z != 0 ? corners[i].z : 1);
  return positions;
}

MvPoint PlanarCorners::PlanePoint(const MvPoint& st) const {
  const Vector point = Lerp(Lerp(corners[0], corners[1], st.x), Lerp(corners[2], corners[3], st.x), st.y);
  if (is3D && point.z == 0) return {};
  return MvPoint{point.x, point.y} / (is3D ? point.z : 1);
}

PlanarCorners GetPlanarCorners(const MrvI& scene, int tracker, int frame) {
  PlanarCorners result;
  for (int i = 0; i < 4; ++i)
    result.corners[i] = scene.Get<Vector>(TRACKER, tracker, TRACKER_PLANAR_CORNERS + i, frame);
  result.is3D = scene.Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D;
  return result;
}

double GetPlanarRefAspect(const MrvI& scene, int tracker) {
  const int reference = scene.GetOr(-1, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  const std::array<MvPoint, 4> p = GetPlanarCorners(scene, tracker, std::max(reference, 0)).ImagePositions();
  const int shot = scene.GetTkShot(tracker);
  double imageAspect = shot >= 0 ? scene.GetShotAspect(shot) : 1;
  if (!(imageAspect > 0) || !std::isfinite(imageAspect)) imageAspect = 1;
  auto length = [&](const MvPoint& a, const MvPoint& b) { return std::hypot((b.x - a.x) * imageAspect, b.y - a.y); };
  const double across = (length(p[0], p[1]) + length(p[2], p[3])) / 2;
  const double down = (length(p[0], p[2]) + length(p[1], p[3])) / 2;
  const double aspect = down > 0 ? across / down : 0;
  return aspect > 0 && std::isfinite(aspect) ? aspect : 1;
}
