// The steps of one growth pass.
#pragma once

#include <string>

#include "engine/bundle/crank_model.h"
#include "engine/estimate/estimate_settings.h"

/// An object's turn in the frame step: frames next to its solved run (or, on a survey shot, the best covered ones
/// anywhere), then its path fuzz and the averaging of a fixed field of view. Returns the frames added.
int GrowObjectFrames(CrankModel& model, int object, int level, const EstimateSettings& settings);
/// Scales stereo pairs to the known inter-ocular distance, and moving-object pairs to their cameras' baseline.
void MatchStereoScales(CrankModel& model);
/// " Camera01 101-104, 110, 112, Object01 ..." from the frames the last frame step added.
std::string AddedFramesText(const CrankModel& model, const EstimateSettings& settings);
/// One sweep of the tracker step over the objects; `cutShort` when an object's per-pass limit ended it.
int TrackerSweep(CrankModel& model, int level, const EstimateSettings& settings, bool& cutShort);
