#include "engine/color/shot_color.h"

#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

std::vector<MvPoint> GetKurveCPs(MrvI& scene, int shot, int channel, int frame) {
  std::vector<MvPoint> points(Db(scene).Count(SHOT, shot, SHOT_PREKURVE + channel));
  for (int i = 0; i < int(points.size()); ++i)
    points[i] = TrackAt(scene, SHOT, shot, SHOT_PREKURVE + channel, i).Get2(frame);
  return points;
}

KurveSpline KurveThrough(const MrvI& scene, int shot, int channel, std::span<const MvPoint> points) {
  const auto corners = Db(scene).List<char>(SHOT, shot, SHOT_PREKURVECORNER + channel);
  std::vector<double> x, y;
  for (size_t i = 0; i < points.size(); ++i) {
    const bool corner = i > 0 && i + 1 < points.size() && i < corners.size() && corners[i];
    x.insert(x.end(), corner ? 2 : 1, points[i].x);
    y.insert(y.end(), corner ? 2 : 1, points[i].y);
  }
  return {std::move(x), std::move(y)};
}

KurveSet GetShotKurves(MrvI& scene, int shot, int frame) {
  const auto range = [&](int i) { return Db(scene).Get<double>(SHOT, shot, SHOT_PREKURVERANGE, i); };
  KurveSet kurves{unsigned(Db(scene).Get<int>(SHOT, shot, SHOT_PREKURVEENA)), range(0), range(1), range(2), range(3)};
  for (int channel = 0; channel < KurveSet::kChannelCount; ++channel)
    if (kurves.IsOn(channel))
      kurves.curves[channel] = KurveThrough(scene, shot, channel, GetKurveCPs(scene, shot, channel, frame));
  return kurves;
}

ColorGrade GetShotColorGrade(MrvI& scene, int shot, int frame) {
  const Vector levels = TrackAt(scene, SHOT, shot, SHOT_PRELEVTRK).Get3(frame);
  return {.low = levels.x,
          .mid = levels.y,
          .high = levels.z,
          .exposure = Shots(scene).GetShotExposure(shot, frame),
          .saturation = Shots(scene).GetShotColor(shot, frame),
          .hueDegrees = Shots(scene).GetShotHue(shot, frame),
          .kurves = GetShotKurves(scene, shot, frame)};
}

bool WriteShotColorLut(MrvI& scene, int shot, int frame, int sides, const std::string& path) {
  return WriteColorGradeLut(GetShotColorGrade(scene, shot, frame), sides, path);
}
