#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/frame_estimate.h"
#include "engine/estimate/grow.h"
#include "engine/estimate/seed_scale.h"
#include "engine/estimate/tracker_estimate.h"
#include "engine/estimate/world_size.h"

// No object can be seeded or grown yet: every estimator declines.
bool AutoEstimate(CrankModel& model, int object, const EstimateSettings&) {
  SolverLogf(model, "%s: Automatic estimation is not available", model.obj[object]->name.c_str());
  return false;
}
bool StereoEstimate(CrankModel& model, int object, const EstimateSettings&) {
  SolverLogf(model, "%s: Stereo estimation is not available", model.obj[object]->name.c_str());
  return false;
}
bool EstimateTripod(CrankModel& model, int object, const EstimateSettings&) {
  SolverLogf(model, "%s: Tripod estimation is not available", model.obj[object]->name.c_str());
  return false;
}
int AddGapFillingTrackers(CrankModel&, int) { return 0; }
bool EstimateFrame(CrankModel&, int, int, int, bool) { return false; }
bool RefineFramePose(CrankModel&, int, int, bool) { return false; }
double FrameImageError(const CrankModel&, int, int) { return 0; }
bool ResectFrame(CrankModel&, int, int, bool) { return false; }
bool TripodFrameFromDirections(CrankModel&, int, int, bool) { return false; }
bool VRTripodFrame(CrankModel&, int, int) { return false; }
bool EstimateVRFramePose(CrankModel&, int, int) { return false; }
void TurnFrameAxes(CrankModel&, int, int) {}
bool RebaseAtFrame(CrankModel&, int, int) { return false; }
bool GrowSolution(CrankModel& model, const EstimateSettings&) {
  model.Fail();
  return false;
}
int ExtendFrames(CrankModel&, int, int, int, int, bool, bool, int&, const ObjectEstimateSettings&) { return 0; }
int AddTrackers(CrankModel&, int, int, const ObjectEstimateSettings&, bool& cutShort) {
  cutShort = false;
  return 0;
}
bool EstimateTracker(CrankModel&, int, int) { return false; }
bool EstimateLinkedTracker(CrankModel&, int, CrankTracker&, int, CrankTracker&) { return false; }
bool EstimateVRTracker(CrankModel&, int, int) { return false; }
const std::vector<double>& WorldSizeLadder() {
  static const std::vector<double> none;
  return none;
}
void UpdateWorldSize(CrankModel&, int) {}
void SetWorldSize(CrankObject& object, double size) { object.worldSize = size; }
bool NormaliseSeedScale(CrankObject&) { return false; }
void JiggleTrackers(CrankObject&, double) {}
void JiggleCameraPath(CrankObject&, double) {}
void JiggleCameraRotations(CrankObject&, double) {}
