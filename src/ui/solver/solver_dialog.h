// The interactive solve: the modal dialog "Cranking away..." over one undo transaction. The dialog starts the solve
// thread (SolveSession), shows its output lines at most every two seconds, and keeps the main window's timers and
// posted messages running while it is up. OK keeps the solve; Cancel stops it, and once stopped undoes it.
#pragma once

class MrvI;

/// Main thread. The caller has set the solve scope (SolverOutput::doneFlags and phaseToSolve). Changes to the Solver
/// room first unless `noRoomSwitch` or the preference "switchSolve" is off; the room change is deferred by the window,
/// so a panel may call this from its own handler. True when the solve was kept, false when it was undone.
bool RunSolverDialog(MrvI& scene, bool fullAuto, bool noRoomSwitch);

/// The user's Solve buttons and menu item: false, after telling the user to track first, when the scene has no trackers
/// at all. The command port's solve goes on regardless and fails as any solve that finds nothing to do.
bool HasTrackersToSolve(MrvI& scene);

/// The solve scope of the Solve command, the Summary panel and the command port: every phase from the root.
void SolveAllFromRoot(MrvI& scene);
