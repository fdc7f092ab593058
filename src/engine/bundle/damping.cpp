/*
 * Controls how boldly the adjuster steps, in two stages: first a scale on full steps, then
 * lmLambda on the diagonals. A nonzero lmLambda marks the second stage, and ResetDamping leads
 * back to the first.
 */
#include "engine/bundle/damping.h"

#include <algorithm>

#include "engine/bundle/crank_model.h"

namespace {

// A fresh seed is often far enough off that a full step diverges.
constexpr double kFirstStepScale = 0.3, kLeastStepScale = 0.125;

// lmLambda stays 0 until the next DampingForIteration sets it.
void StartLambda(CrankModel& model) {
  model.computeLambda = true;
  model.stepScale = 1;
}

bool RaiseLambda(CrankModel& model) {
  if (model.lmLambda == CrankModel::lambdaMax) return false;
  model.lmLambda = std::min(model.lmLambda * CrankModel::lambdaUp, CrankModel::lambdaMax);
  return true;
}

}  // namespace

void ResetDamping(CrankModel& model) {
  model.stepScale = kFirstStepScale;
  model.computeLambda = false;
  model.lmLambda = 0;
  model.acceptRun = 0;
  model.alwaysSvd = model.options.troubleMode == CrankOptions::TroubleMode::AlwaysSlow;
}

double DampingForIteration(CrankModel& model) {
  if (model.computeLambda) {
    model.lmLambda = CrankModel::lambdaStart;
    model.computeLambda = false;
  }
  return model.lmLambda;
}

bool StrengthenDamping(CrankModel& model) {
  if (model.lmLambda != 0) return RaiseLambda(model);
  StartLambda(model);
  return true;
}

bool DampRejectedStep(CrankModel& model, double rel) {
  model.acceptRun = 0;
  if (model.lmLambda != 0) return RaiseLambda(model);
  // From 0.3, one mild rise gives 0.15 and a second 0.075, which is under the least scale and
  // starts lmLambda; a rise over half gets there at once.
  model.stepScale *= rel > 0.5 ? 0.25 : 0.5;
  if (model.stepScale < kLeastStepScale) StartLambda(model);
  return true;
}

void DampAcceptedStep(CrankModel& model, double rel) {
  ++model.acceptRun;
  if (model.lmLambda != 0) {
    model.lmLambda /= CrankModel::lambdaDown;
    return;
  }
  // At scale 0.3, a fall of more than 27% lifts the scale straight to 0.9.
  if (-rel > 0.9 * model.stepScale) model.stepScale = 0.9;
  if (model.acceptRun < CrankModel::acceptRunToLengthen) return;
  model.stepScale = std::min(1.0, 2 * model.stepScale);
  model.acceptRun = 0;
}
