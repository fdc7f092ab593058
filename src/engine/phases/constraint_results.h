// Moving the solved result of a geometric constraint with its scene: the typed vectors of its result, in its host's
// frame, and the mesh it drives.
#pragma once

#include <array>

#include "core/math/transform.h"

class Phase;

/// Maps a result of `resultType` (the values of ADVCNS_ISSOLVED) as the points of its host go to (scale p) m:
/// positions as points, directions turned, sizes scaled, pose angles turned. Types without geometry are left alone.
void MoveConstraintResult(int resultType, std::array<Vector, 4>& result, const Transform& m, double scale);
/// Moves the results of the object's solved constraints, as the phase presents them, with the object's trackers,
/// and, in a change of the scene itself, the meshes that box, rectangle, circle, cylinder and mesh constraints keep on
/// their shapes.
void MoveObjectConstraints(Phase& phase, int object, const Transform& change, double scale);
