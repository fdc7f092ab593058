#include "engine/preprocess/prep_settings.h"

#include <algorithm>

#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

PrepPadding GetShotPadding(const MrvI& scene, int shot) {
  const auto pad = [&](int attribute) { return std::max(0.0, scene.Get<double>(SHOT, shot, attribute)); };
  return {pad(SHOT_PREPADL), pad(SHOT_PREPADT), pad(SHOT_PREPADR), pad(SHOT_PREPADB)};
}

void SetShotPadding(MrvI& scene, int shot, const PrepPadding& padding) {
  scene.Put(padding.left, SHOT, shot, SHOT_PREPADL);
  scene.Put(padding.top, SHOT, shot, SHOT_PREPADT);
  scene.Put(padding.right, SHOT, shot, SHOT_PREPADR);
  scene.Put(padding.bottom, SHOT, shot, SHOT_PREPADB);
}

PrepLevels GetShotLevels(MrvI& scene, int shot, int frame) {
  const Vector levels = scene.Track(SHOT, shot, SHOT_PRELEVTRK).Get3(frame);
  return {levels.x, levels.y, levels.z};
}

void SetShotLevelsKey(MrvI& scene, int shot, int frame, const PrepLevels& levels) {
  scene.Track(SHOT, shot, SHOT_PRELEVTRK).SetKey3(frame, {levels.low, levels.mid, levels.high});
}

void DeleteShotLevelsKeys(MrvI& scene, int shot, int frame, int flags) {
  scene.Track(SHOT, shot, SHOT_PRELEVTRK).DeleteKeys(frame, flags, true);
}

PrepROI GetShotROI(MrvI& scene, int shot, int frame) {
  return {scene.Track(SHOT, shot, SHOT_PREROICTR).Get2(frame), scene.Track(SHOT, shot, SHOT_PREROISIZ).Get2(frame)};
}

void SetShotROIKey(MrvI& scene, int shot, int frame, const PrepROI& roi) {
  scene.Track(SHOT, shot, SHOT_PREROICTR).SetKey2(frame, roi.center);
  scene.Track(SHOT, shot, SHOT_PREROISIZ).SetKey2(frame, roi.size);
}

void DeleteShotROIKeys(MrvI& scene, int shot, int frame, int flags) {
  scene.Track(SHOT, shot, SHOT_PREROICTR).DeleteKeys(frame, flags, true);
  scene.Track(SHOT, shot, SHOT_PREROISIZ).DeleteKeys(frame, flags, true);
}

std::array<double, 4> GetShotCurveRange(const MrvI& scene, int shot) {
  std::array<double, 4> range{0, 0, 1, 1};
  if (scene.CountOrZero(SHOT, shot, SHOT_PREKURVERANGE) >= 4)
    for (int i = 0; i < 4; ++i) range[i] = scene.Get<double>(SHOT, shot, SHOT_PREKURVERANGE, i);
  return range;
}

void SetShotCurveRange(MrvI& scene, int shot, const std::array<double, 4>& range) {
  for (int i = 0; i < 4; ++i) scene.Put(range[i], SHOT, shot, SHOT_PREKURVERANGE, i);
}

bool GetCurveCorner(const MrvI& scene, int shot, int curve, int point) {
  const auto corners = scene.List<char>(SHOT, shot, SHOT_PREKURVECORNER + curve);
  return point >= 0 && point < int(corners.size()) && corners[point] != 0;
}

KurveKnots ExpandCurveCorners(const MrvI& scene, int shot, int curve, std::span<const MvPoint> points) {
  KurveKnots knots;
  for (size_t i = 0; i < points.size(); ++i) {
    // The end points can't be corners: a spline has no bend to break there.
    const bool corner = i > 0 && i + 1 < points.size() && GetCurveCorner(scene, shot, curve, int(i));
    knots.x.insert(knots.x.end(), corner ? 2 : 1, points[i].x);
    knots.y.insert(knots.y.end(), corner ? 2 : 1, points[i].y);
  }
  return knots;
}

void UpdatePrepAspect(MrvI& scene, int shot, bool fromImage) {
  const PrepPadding pad = GetShotPadding(scene, shot);
  const double k = (1 + pad.left + pad.right) / (1 + pad.top + pad.bottom);
  const bool apply = scene.Get<int>(SHOT, shot, SHOT_PREAPPLY) != 0;
  if (fromImage) {
    const double aspect = scene.Get<double>(SHOT, shot, SHOT_ASPECT);
    scene.Put(apply ? aspect * k : aspect / k, SHOT, shot, SHOT_SRCASP);
    scene.Put(apply ? aspect : aspect / k, SHOT, shot, SHOT_REFASP);
  } else {
    const double reference = scene.Get<double>(SHOT, shot, SHOT_REFASP);
    if (scene.Get<int>(SHOT, shot, SHOT_GYRO_MODE) & GYRO_RESAMPLE)
      scene.Put(scene.Get<double>(SHOT, shot, SHOT_GYRO_OUTASP), SHOT, shot, SHOT_ASPECT);
    else
      scene.Put(apply ? reference / k : reference * k, SHOT, shot, SHOT_ASPECT);
    scene.Put(reference, SHOT, shot, SHOT_SRCASP);
  }
  // The footage's size, for opening the shot when its file has gone.
  const bool cached = shot >= 0 && shot < int(scene.shotCaches.size()) && scene.shotCaches[shot];
  const int width = cached ? scene.GetShotRawWidth(shot) : 0, height = cached ? scene.GetShotRawHeight(shot) : 0;
  if (scene.Get<int>(SHOT, shot, SHOT_SAVED_WIDTH) != width) scene.Put(width, SHOT, shot, SHOT_SAVED_WIDTH);
  if (scene.Get<int>(SHOT, shot, SHOT_SAVED_HEIGHT) != height) scene.Put(height, SHOT, shot, SHOT_SAVED_HEIGHT);
}
