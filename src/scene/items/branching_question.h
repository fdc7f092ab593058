#pragma once

// The one-time offer of branching undo, made after the user clicks the toolbar's Redo button.

class MrvI;

/// Whether it is unanswered, and no transaction of the scene or the presets is open.
bool IsBranchingQuestionDue(const MrvI& scene);
/// Asks, if it is due and no window holds the mouse, and keeps the answer in the preferences.
void AskBranchingQuestion(MrvI& scene);
