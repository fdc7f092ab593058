// Moving an object's whole solution by one similarity, as a pre-alignment or a rescaling of a stereo pair does.
#pragma once

#include "core/math/transform.h"

struct CrankObject;

/// Moves one object's solution: every solved pose and tracker x goes to (x * scale) * change. Far trackers keep their
/// distance of the world size; locked coordinates of an unlinked tracker go back to its lock; the object's constraints
/// move with it.
void TransformObjectSolution(CrankObject& object, const Transform& change, double scale);
