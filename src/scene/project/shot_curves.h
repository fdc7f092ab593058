// Creating and resetting the five colour curves of a shot or a prepset (0 luma, 1 red, 2 green, 3 blue,
// 4 saturation): new shots, loaded projects and the preprocessor all start them this way.
#pragma once

#include "scene/db/address.h"

class Scene;

inline constexpr int kShotCurveCount = 5, kSaturationCurve = 4;

/// The range list and the curves' point tables and corner lists, all empty; corners default to 1 on the saturation
/// curve and to 0 on the others.
void CreateShotCurves(Scene& scene, const Address& item);
/// All curves off, the range 0 to 1 in and out, and every curve the identity.
void ResetShotCurves(Scene& scene, const Address& item);
/// Two points, each with one key at frame 0: (0, 0) and (1, 1), smooth; the saturation curve (0, 1) and (1, 1), both
/// corners, a flat curve at 1.
void ResetShotCurve(Scene& scene, const Address& item, int curve);
