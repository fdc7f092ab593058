// The world size of an object: the unit of its position unknowns and the distance of its far trackers, kept at a
// round value near the extent of its solution.
#pragma once

#include <vector>

#include "engine/bundle/crank_model.h"

/// The round values a world size may take, ascending.
const std::vector<double>& WorldSizeLadder();
/// Moves the object's world size to the ladder value that suits its solution, with its partner and its moving
/// objects. Does nothing with `keepWorldSize`, and for tripods, right eyes, ignored and InWorld objects.
void UpdateWorldSize(CrankModel& model, int object);
/// Sets the world size and puts the far trackers at that distance.
void SetWorldSize(CrankObject& object, double size);
