// Growing a seeded solution: frames, then trackers, then links and constraints, with a bundle adjustment after each
// kind of addition, until three passes in a row add nothing.
#pragma once

#include "engine/bundle/crank_model.h"
#include "engine/estimate/estimate_settings.h"

/// How much evidence a new frame or tracker needs at each relaxation level: levels 1 and 2 follow quiet passes.
inline constexpr int GROW_MINTRK_HOLD[3] = {4, 3, 2};  ///< trackers a frame needs in a hold or on a tripod
inline constexpr int GROW_MINTRK[3] = {8, 6, 4};       ///< trackers any other frame needs
inline constexpr int GROW_MINFRM_FAR[3] = {5, 3, 1};   ///< frames a far tracker needs
inline constexpr int GROW_MINFRM[3] = {12, 6, 2};      ///< frames any other tracker needs

/// True when the final refinement completed; false when a stop request or a failed adjustment ended it early (the
/// model's stop request then says which). Nothing added before a failure is undone.
bool GrowSolution(CrankModel& model, const EstimateSettings& settings);

/// Adds up to `budget` frames to the object, stepping by `direction` (+1 or -1) from the solved frame `start` (-1:
/// none yet). Returns how many were added, lowering the budget by as many.
int ExtendFrames(CrankModel& model, int object, int start, int direction, int level, bool lensHasFrames, bool cross,
                 int& budget);

/// Admits the unsolved trackers that the solved frames see well enough; returns how many. `cutShort` is set when the
/// object's per-pass limit stopped it.
int AddTrackers(CrankModel& model, int object, int level, const ObjectEstimateSettings& settings, bool& cutShort);
