// The solve command: solves the chosen phase, every phase from the root, or the whole scene. The solve writes into the
// scene inside the caller's open transaction and runs on the caller's thread; the solver dialog runs it on a thread of
// its own through SolveSession.
#pragma once

#include "engine/solve/solver_output.h"

class MrvI;

struct SolveOptions {
  int phase = -1;  ///< a phase index, or -1 for all phases from the root (the whole scene when there is none)
  DoneFlagMode doneFlags = DoneFlagMode::ClearAll;
  /// A full-auto solve: with tracker clean-up on and one camera, solves, cleans up each object's trackers and leaves
  /// each object in a refine mode. Placement then follows the scene's "Run auto-place" setting.
  bool fullAuto = false;
};

/// Clears the stop request and solves what `options` choose; the options are read from here alone, not from the
/// scene's SolveState, which only gives the stop request and takes the output. The solver's own settings come from
/// the scene (ReadCrankOptions in crank_solve.h, where SolvePhase solves a phase with options of its own). True when
/// the solve ran to its end with no failure and no stop request; the last line logged is then "Solved the scene." (or
/// a phase's own line), else "Scene not solved.".
bool SolveScene(MrvI& scene, const SolveOptions& options);

/// How the tracks of one motion profile hold a camera's frames after its full-auto solve.
struct ProfileHold {
  int fewest = 0;  ///< the fewest solved trackers on any frame of the shot (0 when the solve failed)
  int held = 0;    ///< the frames held by at least the trackers that a camera needs
};

/// Whether a full-auto solve keeps the tracks of the wider motion profile (`wide`) over those of the default one
/// (`normal`), `least` being the trackers a camera needs on a frame: those whose worst frame holds more trackers, and
/// where neither holds `least` on every frame, those that hold more frames.
bool KeepsWiderProfile(const ProfileHold& normal, const ProfileHold& wide, int least);
