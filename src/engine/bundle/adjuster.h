// Bundle adjustment: refines all solved poses, points and lens values of a model together.
#pragma once

#include "engine/bundle/crank_model.h"

/// Takes damped Gauss-Newton steps until the error stops falling, reporting to the solver's output. What takes part:
/// the `solved` trackers of objects that are not `ignored`, on the frames that are `camValid` and `lensValid`. Trackers
/// that run away are dropped or made far. A rejected step never stays in the model.
///
/// False means that the solve must end; the model's stop request is then set.
bool RunBundleAdjustment(CrankModel& model);

/// After the last adjustment of a solve whose last factor was damped: builds and factors the equations of the
/// solution again without damping and measures the focal fits from them (engine/bundle/focal_fit.h), since damping
/// overstates how well the tracks fix the focal length. The solution is left as it is.
void MeasureFocalFitsUndamped(CrankModel& model);

/// Sets `active` on objects and lenses, with `stereoActive`, `solvedTrackers` and `obsWeight`, and starts holds and
/// fixed stereo values from the present poses. Every adjustment that builds a layout begins with it.
void UpdateActivity(CrankModel& model);

/// The RMS image error of the active objects, in half image widths; it also sets the `error` of those objects and
/// their trackers. `weighted` gives what the adjuster minimises: objects balanced, and all constraints included.
double ComputeSolveError(CrankModel& model, bool weighted);

/// Drops the trackers that lie behind their camera, and drops or makes far those beyond ten world sizes from the
/// camera's path. Returns how many it changed. Objects behind a 360VR lens are left to ScanVRRunaways.
int ScanRunaways(CrankModel& model);
/// The same for the objects behind a 360VR lens, where behind means opposite to where the tracker was seen.
int ScanVRRunaways(CrankModel& model);
