// First positions of trackers from the solved frames that see them. Each sets the tracker solved on success.
#pragma once

#include <optional>

#include "engine/bundle/crank_model.h"

/// Triangulates a near tracker, or a direction for a far one, by least squares over its solved frames.
bool EstimateTracker(CrankModel& model, int object, int tracker);
/// Where EstimateTracker would place a tracker that is not seen through a 360 lens, or nothing; it changes nothing,
/// so that several trackers of an object may be estimated at once.
std::optional<Vector> TrackerEstimate(const CrankModel& model, int object, int tracker);
/// Places a tracker and the tracker of object `linkedObject` it is linked to at one shared position.
bool EstimateLinkedTracker(CrankModel& model, int object, CrankTracker& tracker, int linkedObject,
                           CrankTracker& linked);
/// A tracker seen through a 360 lens.
bool EstimateVRTracker(CrankModel& model, int object, int tracker);
