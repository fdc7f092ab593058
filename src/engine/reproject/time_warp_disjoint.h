// The time warp of the Disjoint source modes, leading (6) and following (7).
#pragma once

#include <memory>

#include "engine/reproject/time_warp.h"

/// Reads whether it leads or follows from the settings once, in Init.
std::unique_ptr<VSTimeWarp> MakeDisjointWarp();
