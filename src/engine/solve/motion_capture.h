// Objects in the individual-tracker (motion-capture) mode: a feature tracked in several shots, each by a tracker of
// such an object with the trackers linked to one another, gets a position of its own at every frame, triangulated
// from every camera that sees it at that moment. A shot whose sync mode asks for it has its time offset (1) and rate
// (2) solved as well, by at most 2.25 frames over its range.
#pragma once

struct CrankModel;

struct IndividualSolve {
  int objects = 0;     ///< in the individual mode
  double rmsHpix = 0;  ///< the weighted reprojection error, in horizontal pixels of the first camera
};

/// Solves every object of the model in the individual mode, through the model's phase: per-frame positions, errors,
/// and the timing of the shots that are to be synchronised.
IndividualSolve SolveIndividualObjects(CrankModel& model);
