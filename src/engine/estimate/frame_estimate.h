// Puts one more frame of an object into a solution whose trackers are solved.
//
// Every pose is found as if the object were a camera among fixed trackers; the stored form follows from
// CrankObject::UpdateWorldRotations.
#pragma once

#include <vector>

#include "core/math/matrix.h"
#include "engine/bundle/crank_model.h"

/// Gives frame `frame` a first pose, copied from the solved frame `source` or, for -1, found afresh by the method that
/// suits the object and lens, then refines it and marks the frame and its lens frame valid. `lensHasFrames` says the
/// lens already has valid frames, so a Fixed or Estimate field of view is not estimated again.
bool EstimateFrame(CrankModel& model, int object, int frame, int source, bool lensHasFrames);

/// Damped Gauss-Newton on that frame's rotation, position (not for tripods) and, when asked, its zoom, with every
/// other value held. On failure the frame keeps its last accepted pose.
bool RefineFramePose(CrankModel& model, int object, int frame, bool estimateZoom);

/// The weighted RMS image error of one frame, in half image widths (radians for 360); 0 with no usable observation.
double FrameImageError(const CrankModel& model, int object, int frame);
/// The same for a 360 lens: the directions' tangent-plane residuals.
double VRFrameImageError(const CrankModel& model, int object, int frame);
/// One step of RefineFramePose for a 360 lens, solved into `system` unless `retry` applies its last solution again
/// at `lambda`: 1 converged, 0 not yet, -1 failed.
int VRFrameStep(CrankModel& model, int object, int frame, Matrix& system, bool retry, double lambda);

// First poses from solved trackers, each writing the frame's pose when it returns true.
/// A search over three-point poses of the solved trackers seen on the frame; with `solveFocal` also the zoom.
bool ResectFrame(CrankModel& model, int object, int frame, bool solveFocal);
/// The unit directions of that search's starting centres: a spiral over the upper hemisphere from the horizon.
std::vector<Vector> ResectionStartDirections();
/// A tripod's rotation (and focal value) from the directions of two trackers.
bool TripodFrameFromDirections(CrankModel& model, int object, int frame, bool estimateFocal);
/// A 360 tripod's rotation; and a 360 pose from solved trackers.
bool VRTripodFrame(CrankModel& model, int object, int frame);
bool EstimateVRFramePose(CrankModel& model, int object, int frame);

/// A quarter turn of the seed frame and the solved trackers: from the seed camera's axes (Y up, looking down -Z) to
/// the world's (Z up, looking along +Y).
void TurnFrameAxes(CrankModel& model, int object, int frame);
/// Refines the frame among the fixed trackers, then re-expresses the trackers in its camera's axes snapped to the
/// nearest signed coordinate axes, with the camera at the origin.
bool RebaseAtFrame(CrankModel& model, int object, int frame);
