#pragma once

#include <array>

struct Transform;

/// The six stereo channels of a camera pair, in this order everywhere (scene attributes, solver, panel, graph editor):
/// inter-ocular distance in scene units, then direction, elevation, vergence, tilt and roll in radians. Indexed by
/// STEREO_DISTANCE and so on.
using StereoValues = std::array<double, 6>;

/// Distance, direction, elevation, vergence, tilt and roll (radians) of two cameras placed in the world.
/// `dominance` is as SHOT_STDOMIN: 0 left, 1 right, 2 centre-left, 3 centre-right.
StereoValues StereoValuesOf(const Transform& left, const Transform& right, int dominance);
