#pragma once

// The one-time offer of branching undo, made after the user clicks the toolbar's Redo button.

#include <any>

class MrvI;

/// Whether it is unanswered, and no transaction of the scene or the presets is open.
bool IsBranchingQuestionDue(const MrvI& scene);
/// Asks, if it is due and no window holds the mouse, in a box owned by `owner` (a window handle of the caller's),
/// and keeps the answer in the preferences.
void AskBranchingQuestion(MrvI& scene, const std::any& owner);
