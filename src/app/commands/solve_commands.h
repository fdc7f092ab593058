// The solver panel's Go!: the solve of every phase from the root, in the solver dialog.
#pragma once

class MrvI;

/// What the main window's kMsgRunSolver asks of the solver dialog: a plain solve, or the solve that ends the
/// full-automatic sequence and applies the scene's clean-up and auto-place settings.
enum class SolveRequest : int { Plain = 0, FullAutomatic = 1 };

/// Asks for the solve of every phase from the root. A connected assistant is told instead, and solves itself.
void RequestSolve(MrvI& scene, SolveRequest request);
