#pragma once

#include <array>

#include "core/math/transform.h"

class MrvI;

/// Distance, direction, elevation, vergence, tilt and roll (radians) of two cameras placed in the world.
/// `dominance` is as SHOT_STDOMIN: 0 left, 1 right, 2 centre-left, 3 centre-right.
std::array<double, 6> StereoValuesOf(const Transform& left, const Transform& right, int dominance);

/// Whether the object is a left eye whose inter-ocular distance fixes the scene's scale at the frame, or with -1 at
/// any. For a frame, `ratio` receives the commanded distance over the present one (1 while that is zero).
bool StereoScaleFromIOD(const MrvI& scene, int object, int frame, double* ratio = nullptr);
