/*
 * Accepts a solve's model and phase but records no statistics.
 */
#include "engine/solve/solve_stats.h"
#include "engine/solve/zero_weighted.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/things/thing_services.h"

void RecordSolveStats(const CrankModel&, Phase&) {}
