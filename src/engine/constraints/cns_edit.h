// Edits of a constraint that the panels and scripts make as one undo step each.
#pragma once

#include <array>
#include <string>

#include "core/math/vector.h"

class MrvI;

/// Appends `child` to the parent's child constraints as the undo step "Add child constraint". Refused, with the scene
/// left exactly as it was, when the child is the parent, is already its child, gives a result the parent cannot take,
/// or would close a loop of children; the answer is then the reason, and empty when it was added.
std::string AddChildConstraint(MrvI& scene, int parent, int child);

/// Adds to the constraint a new tracker of its object with no 2-D data, named "Placeholder" and a number, coloured as
/// the constraint is drawn, so that the solve places it from the constraint alone; inside the caller's transaction.
/// The new tracker, or -1 when the constraint already holds its kind's most trackers or its object is missing
/// (nothing is then changed).
int AddPlaceholderTracker(MrvI& scene, int constraint);

/// After a solve in which the constraint took part, its result in its host's frame: a box, rectangle, circle or
/// cylinder with its generate switch on makes or moves its generated mesh onto the solved shape; a mesh constraint
/// moves its linked mesh. The mesh is locked against hand edits between solves.
void UpdateGeneratedMesh(MrvI& scene, int constraint, const std::array<Vector, 4>& result);

/// Links a mesh to a mesh constraint and takes its linked trackers, inside the caller's transaction. A mesh whose
/// scale is not 1 has the scale baked into its vertices first; a locked mesh is refused then, with the scene
/// unchanged. The answer is the reason for a refusal, empty on success.
std::string LinkConstraintMesh(MrvI& scene, int constraint, int mesh);
/// Replaces the mesh constraint's trackers by the trackers linked to vertices or faces of its mesh, in index order;
/// the number of them.
int ReimportLinkedTrackers(MrvI& scene, int constraint);
