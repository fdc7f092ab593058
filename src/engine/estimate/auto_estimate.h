// The automatic seeds: the first two frames of an object and the trackers seen on both, from the tracks alone.
//
// Camera A sits at the origin looking along -Z; the search covers the direction of travel to B, the rotation at B,
// the field of view and, for a zoom, the change of focal length. Focal values are 1 / tan(horizontal fov / 2).
#pragma once

#include "engine/bundle/crank_model.h"
#include "engine/estimate/estimate_settings.h"

/// One candidate relative geometry of two views.
struct EstimConfig {
  double fom = 0;                       ///< RMS image error in half image widths, after optimising; lower is better
  double heading = 0, elevation = 0;    ///< direction of travel from A to B, radians
  double rotX = 0, rotY = 0, rotZ = 0;  ///< rotation of the view at B, radians
  double focal = 1;                     ///< at A
  double zoom = 1;                      ///< focal at B over focal at A
};

/// Seeds an Automatic object: poses at the two starting frames, seed positions for the trackers seen on both, and the
/// lens's focal value. False when there is nothing to estimate from (no trackers, no starting frames); an aborted
/// search still seeds and returns true, leaving the model's stop request to end the solve.
bool AutoEstimate(CrankModel& model, int object, const EstimateSettings& settings);

/// Seeds the left eye of a stereo pair and its partner together, from both eyes' tracks.
bool StereoEstimate(CrankModel& model, int object, const EstimateSettings& settings);

/// Seeds a Tripod object: every tracker a direction, the rotations at two starting frames (one for a 360 shot) and
/// the field of view.
bool EstimateTripod(CrankModel& model, int object, const EstimateSettings& settings);

/// For a tripod object, adds temporary trackers that bridge the runs of frames that only one tracker links, and logs
/// advice about them (`tripodFuzz` is the object's setting). Returns how many were added.
int AddGapFillingTrackers(CrankModel& model, int object, double tripodFuzz = 0);
