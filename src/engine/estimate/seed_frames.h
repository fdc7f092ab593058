#pragma once

#include "engine/estimate/estimate_settings.h"

/// The settings' choice of starting frames; without one, the frame seen by the most trackers and the furthest frame
/// that still shares enough of them.
std::optional<SeedFramePair> ChooseSeedFrames(CrankModel& model, int object, const EstimateSettings& settings);
