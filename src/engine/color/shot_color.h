// A shot's colour settings, read from the scene at one frame.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "engine/color/color_grade.h"

class MrvI;

/// The spline through `points`, broken at the channel's corners.
KurveSpline KurveThrough(const MrvI& scene, int shot, int channel, std::span<const MvPoint> points);

/// Only the enabled curves are filled in.
KurveSet GetShotKurves(MrvI& scene, int shot, int frame);

ColorGrade GetShotColorGrade(MrvI& scene, int shot, int frame);

/// See WriteColorGradeLut.
bool WriteShotColorLut(MrvI& scene, int shot, int frame, int sides, const std::string& path);
