// Bringing what a phase presents into the regular scene. Every value is read through the phase, compared with the
// scene's and written only where it differs, into the caller's transaction, so that values the phase left alone record
// no change.
#pragma once

class MrvI;
class Phase;

/// Writes the phase's shots, objects, trackers and constraints into the scene it is bound to.
void RetrievePhaseSolve(Phase& phase);
