/*
 * Gathers a shot's colour settings at one frame into a ColorGrade, which can then be written out
 * as a LUT. Each animated setting is read at the given frame, while the curve enable bits and
 * ranges have one value for the whole shot. Enabled curves go from sampled points through corner
 * expansion to splines.
 */
#include "engine/color/shot_color.h"

#include <utility>

#include "engine/color/shot_curves.h"

#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

KurveSpline KurveThrough(const MrvI& scene, int shot, int channel, std::span<const MvPoint> points) {
  KurveKnots knots = ExpandCurveCorners(scene, shot, channel, points);
  return {std::move(knots.x), std::move(knots.y)};
}

KurveSet GetShotKurves(MrvI& scene, int shot, int frame) {
  const auto range = [&](int i) { return Db(scene).Get<double>(SHOT, shot, SHOT_PREKURVERANGE, i); };
  KurveSet kurves{unsigned(Db(scene).Get<int>(SHOT, shot, SHOT_PREKURVEENA)), range(0), range(1), range(2), range(3)};
  // A channel that is off keeps its default-built spline, so check IsOn before using
  // `curves[channel]`. With enable bits 5, curves 0 and 2 are built.
  for (int channel = 0; channel < KurveSet::kChannelCount; ++channel)
    if (kurves.IsOn(channel))
      kurves.curves[channel] = KurveThrough(scene, shot, channel, GetCurvePoints(scene, shot, channel, frame));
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
