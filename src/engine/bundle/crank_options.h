// What a solve of a CrankModel may be told: how the adjuster iterates and when it gives up, whether constraints are
// in force, and how its reduced system is factored. A caller fills one and hands it to the model's builder
// (BuildCrankModel in engine/solve/crank_solve.h); the scene's solver settings give the usual one (ReadCrankOptions).
// Nothing here is read back from the scene during a solve, so two solves may run with options of their own.
#pragma once

#include <string>

#include "engine/bundle/block_tuning.h"

struct CrankOptions {
  /// What to do when the reduced system cannot be factored by Cholesky's method (it is not positive definite). In the
  /// first 10 s of growth, and always for a tiled system, the damping is strengthened and the step tried again,
  /// whatever the mode. The scene stores these by number, in this order.
  enum class TroubleMode {
    Stop,           ///< fail the solve, so that the artist can examine and repair it
    Advance,        ///< end this adjustment where it is and go on with the solve
    ProceedSlowly,  ///< strengthen the damping and try the step again
    AlwaysSlow,     ///< solve every step by the singular value decomposition, which needs no positive definiteness
  };

  /// Locks, links and distances are in force and define the coordinate system. Off, they are only read by the checks
  /// and by the alignment after a solve. The scene's (or the phase's) Constrain setting.
  bool constrain = false;
  /// Keeps each object's world size (the length that its unknowns are measured in) as the model was built with it,
  /// instead of measuring it anew from the extent of the seeded solve.
  bool keepWorldSize = false;

  /// Iterations of one adjustment before it ends as converged enough. 200 is far more than a well-seeded solve
  /// needs (tens), and bounds the time spent on one that crawls. 0 makes every adjustment a measurement only.
  int maxItersPerPass = 200;
  /// An adjustment that uses all its iterations fails, so that the artist can look at what crawls.
  bool stopOnIters = false;
  /// An object whose RMS error, in horizontal pixels (hpix), reaches this at the end of an adjustment stops the solve:
  /// an error this large means a bad seed or bad tracks, which more growth won't mend. 0 for no limit.
  double stopErrorHpix = 15;
  TroubleMode troubleMode = TroubleMode::Stop;
  /// Seconds of one adjustment before the solve fails; 0 for no limit.
  double timeLimit = 0;

  /// When the reduced system is factored by tiles, and how wide they are. Not a scene setting: ReadCrankOptions takes
  /// it from the preferences; the default is the built-in rows with tiles 48 wide.
  BlockTuning tuning = BlockTuning();

  /// False, with the reason in `reason` when it is given, for a value out of its range: a negative count, limit or
  /// time, a limit that is not a number, or a trouble mode outside the four.
  bool IsValid(std::string* reason = nullptr) const;
};
