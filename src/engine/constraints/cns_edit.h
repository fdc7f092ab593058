// Edits of a constraint that the panels and scripts make as one undo step each.
#pragma once

#include <string>

class MrvI;

/// Appends `child` to the parent's child constraints as the undo step "Add child constraint". Refused, with the scene
/// left exactly as it was, when the child is the parent, is already its child, gives a result the parent cannot take,
/// or would close a loop of children; the answer is then the reason, and empty when it was added.
std::string AddChildConstraint(MrvI& scene, int parent, int child);
