#pragma once

#include <array>

#include "core/math/transform.h"

/// Distance, direction, elevation, vergence, tilt and roll (radians) of two cameras placed in the world.
/// `dominance` is as SHOT_STDOMIN: 0 left, 1 right, 2 centre-left, 3 centre-right.
std::array<double, 6> StereoValuesOf(const Transform& left, const Transform& right, int dominance);
