// The commands that track and solve the whole shot: AUTO and Solve of the main toolbar, and Go!.
#pragma once

class MrvI;

/// What the main window's kMsgRunSolver asks of the solver dialog: a plain solve, or the solve that ends the
/// full-automatic sequence and applies the scene's clean-up and auto-place settings.
enum class SolveRequest : int { Plain = 0, FullAutomatic = 1 };

/// Tracks the active shot afresh and then asks for a full-automatic solve. False when it stopped before solving.
bool RunFullAutomatic(MrvI& scene);
/// Asks for the solve of every phase from the root. A connected assistant is told instead, and solves itself.
void RequestSolve(MrvI& scene, SolveRequest request);
