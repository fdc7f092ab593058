#pragma once

#include "engine/estimate/estimate_settings.h"

struct CrankObject;

/// "No trackers" (false) or the start of the seed's log ("automatic", "tripod", "stereo").
bool AnnounceSeed(CrankModel& model, const CrankObject& object, const char* kind);
/// The starting frames, logged as the user numbers them. A frame whose focal value is locked comes first, and takes
/// its locked value. None, after `noFrames` ("initial frames") and with `adviseConstraints` the constraint advice.
std::optional<SeedFramePair> StartingFrames(CrankModel& model, int object, const EstimateSettings& settings,
                                            const char* noFrames, bool adviseConstraints);
