// Solving 3-D flex curves from the 2-D curves drawn for them over solved cameras.
//
// Each flex becomes a fixed number of points whose projections lie on its curves in every usable frame: a damped
// Gauss-Newton iteration over a data term for each (point, curve, frame), a stretch term, a stiffness term and the
// start and end terms. Only the flex's points are unknowns; cameras, lenses and paths are read from the scene.
#pragma once

#include <string>

class MrvI;

struct FlexSolveResult {
  int solved = 0;     ///< Flexes whose solved points were replaced.
  std::string error;  ///< Why a flex could not be solved; empty when all went well.
  bool Ok() const { return error.empty(); }
};

/// Solves one flex, or every flex for -1, in the caller's transaction: each with curves gets its solved points and
/// its error in half pixels; one without keeps what it had. A curve whose camera has an unknown lens type stops
/// that flex with an error and leaves it as it was.
FlexSolveResult SolveFlexes(MrvI& scene, int flex = -1);

/// Every flex, as the solve driver asks after a solve.
FlexSolveResult SolveAllFlexes(MrvI& scene);
