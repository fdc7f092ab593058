#pragma once

// The one-time offer of branching undo, made after the user clicks the toolbar's Redo button.

class MrvI;

/// Whether it is unanswered, and no transaction of the scene or the presets is open.
bool IsBranchingQuestionDue(const MrvI& scene);
/// Asks, if it is due, and keeps the answer in the preferences. Don't call it during a drag.
void AskBranchingQuestion(MrvI& scene);
