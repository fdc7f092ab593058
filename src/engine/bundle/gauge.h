// A solution can be moved, turned and scaled without changing any image. These find which of those freedoms the
// user's constraints leave open, and pin them with temporary constraints so that the equations have one answer.
#pragma once

#include "engine/bundle/crank_model.h"

inline constexpr int kFreeScale = 1, kFreeOrientation = 2, kFreeOrigin = 4, kAllFreedoms = 7;
/// In place of a frame index: count every constrained tracker and frame, or those in the solution so far.
inline constexpr int kEveryFrame = -1, kSolvedFrames = -2;

/// The random positions of CheckDetermination's rank test: one sequence for the whole run, seeded once at start-up,
/// which each check goes on drawing from. A copy of its state, for a look at what comes next.
RRand48 DeterminationRandomState();

/// Rebuilds or clears the object's gauge when the open freedoms are not the ones it covers; `force` rebuilds it for
/// the freedoms it covers, whatever is open now.
void RefreshTemporaryConstraints(CrankObject& object, bool force = false);
/// Builds the gauge for the freedoms from near trackers, or for a tripod from far ones. On failure they say why in
/// the solver's output and change nothing.
bool MakeTempConstraints(CrankObject& object, int freedoms);
bool MakeFarTempConstraints(CrankObject& object, int freedoms);
/// For a tripod's gauge: `first` the most observed solved far tracker and, when `need` is 2, `second` the well
/// observed one nearest to a right angle from it. False when there are not enough of them.
bool PickFarTrackers(const CrankObject& object, int need, int* first, int* second);
/// Clears the gauge if it rests on this tracker of the object's list.
void DropTempConstraintsFor(CrankObject& object, int tracker);

void AddTempConstraintRows(CrankObject& object, ConstraintRows& rows);
