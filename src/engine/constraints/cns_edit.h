// Edits of a constraint that the panels and scripts make as one undo step each.
#pragma once

#include <string>

class MrvI;

/// Appends `child` to the parent's child constraints as the undo step "Add child constraint". Refused, with the scene
/// left exactly as it was, when the child is the parent, is already its child, gives a result the parent cannot take,
/// or would close a loop of children; the answer is then the reason, and empty when it was added.
std::string AddChildConstraint(MrvI& scene, int parent, int child);

/// The name of the next placeholder tracker: "Placeholder" and one more than the number of the last tracker, in index
/// order, whose name starts with it and is longer.
std::string NextPlaceholderName(const MrvI& scene);
/// Adds to the constraint a new tracker of its object with no 2-D data, coloured as the constraint is drawn, so that
/// the solve places it from the constraint alone; inside the caller's transaction. The new tracker, or -1 when the
/// constraint already holds its kind's most trackers or its object is missing (nothing is then changed).
int AddPlaceholderTracker(MrvI& scene, int constraint);

/// After a solve: for a constraint with its generate switch on and a solved box, rectangle, circle or cylinder, makes
/// or updates its linked mesh to the solved shape, placed in the constraint's host. Inside the caller's transaction.
void UpdateGeneratedMesh(MrvI& scene, int constraint);
/// UpdateGeneratedMesh for every constraint.
void UpdateGeneratedMeshes(MrvI& scene);

/// Links a mesh to a mesh constraint. A mesh whose scale is not 1 has the scale baked into its vertices first, unless
/// it is locked; the answer is then the reason it was refused, and empty on success.
std::string LinkConstraintMesh(MrvI& scene, int constraint, int mesh);
/// Replaces the mesh constraint's trackers by the trackers linked to vertices or faces of its mesh.
void ReimportLinkedTrackers(MrvI& scene, int constraint);
