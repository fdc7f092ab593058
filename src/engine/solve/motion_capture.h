// Objects in the individual-tracker mode: each tracker gets a position of its own at every frame, triangulated from
// several cameras that see it, with the shots' synchronisation solved too.
#pragma once

struct CrankModel;

/// Solves every object in the individual-tracker mode; returns how many there were.
int SolveIndividualObjects(CrankModel& model);
