// The phase factory: a kind number to the phase object of its class.
#include "engine/phases/phase_factory.h"

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/solve/path_filter.h"
#include "engine/solve/solver_output.h"
#include "engine/solve/zero_weighted.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"
#include "scene/items/time_shift.h"

namespace {

const PhaseMakerTable& Makers() {
  static const PhaseMakerTable table = [] {
    PhaseMakerTable made{};
    AddSolverKinds(made);
    AddScalingKinds(made);
    AddSettingsKinds(made);
    AddEditKinds(made);
    AddSpliceKinds(made);
    AddLockKinds(made);
    AddFilterAlignKinds(made);
    AddToolKinds(made);
    AddLensValueKinds(made);
    AddZuveDarizKinds(made);
    AddTrackerKinds(made);
    AddGrabKinds(made);
    AddMovingObjectKinds(made);
    AddMultiplexKinds(made);
    AddAnimateKinds(made);
    AddBlendKinds(made);
    AddAlignmentKinds(made);
    AddMeshDropKinds(made);
    AddStereoKinds(made);
    return made;
  }();
  return table;
}

// Phases run by the solver report to its output, re-solve zero-weighted trackers and filter paths with it. Installed
// when the program starts, not with the first phase made: a log that someone installs for a while, and then puts back,
// must find the solver's there, or the solver's would be lost when it is put back.
const bool solverServices = [] {
  InstallZeroWeightedSolvers(ZeroWeightedSolverSet());
  InstallPhaseLog(&SolverLog);
  InstallPhasePathFilters({.path = &FilterObjPath, .fov = &FilterObjFOV});
  return true;
}();

}  // namespace

std::unique_ptr<Phase> MakePhase(int kind, MrvI& scene, int index) {
  if (kind < 1 || kind > kPhaseKindCount || !Makers()[kind]) return nullptr;
  return Makers()[kind](scene, index);
}

std::unique_ptr<Phase> MakeUnboundPhase(int kind) {
  // Identity questions read nothing of a scene; one scratch scene serves every unbound phase.
  static MrvI scratch(true);
  return MakePhase(kind, scratch, -1);
}

namespace {

// Shifting a shot's time asks for this of each phase: when the scene has one shot, or the phase's object is on the
// shot, its animated parameters' keys move with the footage and its frame numbers too, never below frame 0.
void ShiftPhaseParameters(MrvI& scene, int phase, int shot, int delta) {
  const std::unique_ptr<Phase> made = MakePhase(Db(scene).GetOr(-1, PHASE, phase, A_PHASE_KIND), scene, phase);
  if (!made) return;
  const int obj = made->GetObject();
  if (Db(scene).Count(SHOT) != 1 && (obj < 0 || Objects(scene).GetObjShot(obj) != shot)) return;
  for (int n = 0; n < made->ParamCount(); ++n) {
    if (made->IsParamAnimated(n)) {
      ShiftKeyTrack(scene, {PHASE, phase, A_PHASE_PARAM0 + n}, delta);
    } else if (const PhaseParamDesc* row = made->ParamDescriptor(n);
               row && row->control == PhaseControl::FrameSpinner) {
      made->SetParamInt(n, std::max(0, made->GetParamInt(n) + delta));
    }
  }
}

// Opening an older project asks each phase's kind to upgrade its own parameters.
int UpgradePhaseParameters(MrvI& scene, int phase) {
  const std::unique_ptr<Phase> made = MakePhase(Db(scene).GetOr(-1, PHASE, phase, A_PHASE_KIND), scene, phase);
  return made ? made->UpgradeParams() : 0;
}

const bool kInstalled = [] {
  InstalledSceneWork().shiftPhaseParameters = ShiftPhaseParameters;
  InstalledSceneWork().upgradePhaseParameters = UpgradePhaseParameters;
  return true;
}();

}  // namespace
