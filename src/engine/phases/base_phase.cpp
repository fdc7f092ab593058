// Identity, running and re-solving zero-weighted trackers of a phase with a record.
#include "engine/phases/base_phase.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/base/parallel.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"

namespace {

using ZeroWeightedSolver = void (*)(Phase& phase, int tracker);
// All three start null, and worker threads may read them while another thread installs, hence the
// atomics.
std::atomic<ZeroWeightedSolver> installedZwtSolve = nullptr, installedZwtSolve360 = nullptr,
                                installedZwtSolveStereo = nullptr;

void RunZeroWeighted(const std::atomic<ZeroWeightedSolver>& installed, Phase& phase, int tracker) {
  // The pointer is loaded once into a local, so an install between the test and the call can't
  // swap in a null.
  if (const ZeroWeightedSolver solve = installed) solve(phase, tracker);
}
using PathFilter = void (*)(Phase& phase, int obj, int first, int last);
std::atomic<PathFilter> installedPathFilter = nullptr, installedFovFilter = nullptr;

void RunFilter(const std::atomic<PathFilter>& installed, Phase& phase, int obj, int first, int last) {
  if (const PathFilter filter = installed) filter(phase, obj, first, last);
}
std::atomic<PhaseLog> installedLog = nullptr;
// One mutex serves the damage texts of all phases, since it stands outside the class.
std::mutex damageLock;

// The phases whose input chains are being built on this thread: a phase met again closes a cycle, which a damaged
// file or a script can make, and the chain then ends in the regular scene instead of recursing without end.
thread_local std::vector<Ruid> chainBeingBuilt;

// The constructor calls this, so building an input that is itself a BasePhase comes back here one
// level deeper. With A fed by B and B fed by A, building A lists A, then B, then meets A again and
// gives that second A a LeafPhase: the chain is A, B, A, leaf.
std::unique_ptr<Phase> MakeFirstInput(MrvI& scene, int number) {
  if (number < 0) return nullptr;
  const Ruid id = GetPhaseUniqueId(scene, number);
  if (PhaseInputCount(scene, number) == 0 || std::ranges::find(chainBeingBuilt, id) != chainBeingBuilt.end())
    return std::make_unique<LeafPhase>(scene);
  chainBeingBuilt.push_back(id);
  std::unique_ptr<Phase> input = MakeInputPhase(scene, number, 0);
  chainBeingBuilt.pop_back();
  return input;
}

void Log(MrvI& scene, std::string_view line) {
  if (const PhaseLog log = installedLog) log(scene, line);
}

constexpr PhaseParamDesc kBaseTable[] = {
    {.attribute = -1,
     .key = "",
     .range = "",
     .control = PhaseControl::StaticText,
     .label = "(no parameters)",
     .group = "Base Phase"},
};
// The comma expression registers the table as a side effect of initialising this constant, so no
// explicit call is needed at startup.
const bool baseTableNamed = (RegisterParamTable(kBaseParamTableName, kBaseTable), true);

}  // namespace

void InstallZeroWeightedSolvers(const ZeroWeightedSolvers& solvers) {
  installedZwtSolve = solvers.solve;
  installedZwtSolve360 = solvers.solve360;
  installedZwtSolveStereo = solvers.solveStereo;
}

void Phase::SolveZWT(int tk) { RunZeroWeighted(installedZwtSolve, *this, tk); }
void Phase::SolveZWT360(int tk) { RunZeroWeighted(installedZwtSolve360, *this, tk); }
void Phase::SolveZWTStereo(int tk) { RunZeroWeighted(installedZwtSolveStereo, *this, tk); }

void InstallPhasePathFilters(const PhasePathFilters& filters) {
  installedPathFilter = filters.path;
  installedFovFilter = filters.fov;
}

void Phase::FilterObjPath(int obj, int first, int last) { RunFilter(installedPathFilter, *this, obj, first, last); }
void Phase::FilterObjFOV(int obj, int first, int last) { RunFilter(installedFovFilter, *this, obj, first, last); }
// The path is filtered on the object itself but the field of view on its topmost parent, over the
// same frames. For a camera, which is its own parent, both are the same object.
void Phase::FilterObj(int obj, int first, int last) {
  FilterObjPath(obj, first, last);
  FilterObjFOV(TopParentObject(Scene(), obj), first, last);
}
// The exchange is one atomic step, so the caller gets exactly the log it displaced and can put it
// back later.
PhaseLog InstallPhaseLog(PhaseLog log) { return installedLog.exchange(log); }
void WritePhaseLog(MrvI& scene, std::string_view line) { Log(scene, line); }

BasePhase::BasePhase(MrvI& scene, int number) : ForwardingPhase(scene, number, MakeFirstInput(scene, number)) {}

std::string BasePhase::Name() const { return Number() >= 0 ? Db(Scene()).GetS(PHASE, Number(), A_PHASE_NAME) : ""; }
Ruid BasePhase::UniqueId() const { return GetPhaseUniqueId(Scene(), Number()); }
bool BasePhase::IsRoot() const {
  const Ruid id = UniqueId();
  // A missing root reads as 0, so without the test for 0 a phase with no id would pass for the
  // root of a scene that has none.
  return id != 0 && id == Db(Scene()).GetOr(Ruid{0}, SCENE, SCENE_ROOTPHASE);
}
std::span<const PhaseParamDesc> BasePhase::ParamTable(int) const { return kBaseTable; }

int BasePhase::InputCount() const { return Number() >= 0 ? PhaseInputCount(Scene(), Number()) : 0; }

// Each call builds a new phase that the caller owns. It shares the thread's list with the
// constructor, so a cycle met through a later input ends in a LeafPhase as well.
std::unique_ptr<Phase> BasePhase::InputPhase(int n) const {
  if (Number() < 0) return nullptr;
  const Ruid id = UniqueId();
  if (std::ranges::find(chainBeingBuilt, id) != chainBeingBuilt.end()) return std::make_unique<LeafPhase>(Scene());
  chainBeingBuilt.push_back(id);
  std::unique_ptr<Phase> input = MakeInputPhase(Scene(), Number(), n);
  chainBeingBuilt.pop_back();
  return input;
}

bool BasePhase::IsDone() const { return Number() < 0 || IsPhaseDone(Scene(), Number()); }

void BasePhase::NoteDamage(std::string reason) const {
  // Queries of zero-weighted solves on several workers may meet damage at once.
  const std::lock_guard lock(damageLock);
  if (damage_.empty()) damage_ = std::move(reason);
}

bool BasePhase::Run() {
  // IsDone also answers true without a record, so the number is tested first: such a phase has no
  // done flag and is validated on each run.
  if (Number() >= 0 && IsDone()) return true;
  // A cycle of inputs would run for ever; it is refused where wires are made, but a file or a script may hold one.
  if (Number() >= 0 && HasPhaseCycle(Scene())) {
    Log(Scene(), "*** The phases' inputs form a cycle; they can't be run.");
    return false;
  }
  for (int n = 0; n < InputCount(); ++n) {
    const std::unique_ptr<Phase> input = InputPhase(n);
    // A failed input stops the run before this phase's results are cleared, so its earlier results
    // stay in place.
    if (!input || !input->Run()) return false;
  }
  Log(Scene(), "Working on " + Name());
  // Old entries would go on hiding the input's answers wherever Validate writes nothing new. The
  // damage text is emptied here and not after it is logged, so DamageReport still gives the reason
  // once Run has returned.
  ClearResults();
  damage_.clear();
  bool succeeded = Validate();
  // Damage overrules a successful Validate. The done flag then stays unset, and the next Run tries
  // again.
  if (!damage_.empty()) {
    Log(Scene(), "*** " + Name() + ": " + damage_);
    succeeded = false;
  }
  if (!succeeded) return false;
  if (Number() >= 0) SetPhaseDone(Scene(), Number(), true);
  return true;
}

namespace {

// A camera is stored as its own parent; a moving object names another object.
bool IsCameraObject(const MrvI& scene, int obj) { return Db(scene).Get<int>(OBJECT, obj, OBJ_PARENT) == obj; }

// One collected tracker an item: a solve's length varies with the tracker's frames.
class RunPhaseUpdateZWTTask final : public ParallelTask {
 public:
  // Only references are kept, so the phase and the list must outlive the parallel run.
  RunPhaseUpdateZWTTask(Phase& phase, const std::vector<int>& trackers) : phase_(phase), trackers_(trackers) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) phase_.SolveZWT(trackers_[i]);
  }

 private:
  Phase& phase_;
  const std::vector<int>& trackers_;
};

}  // namespace

void BasePhase::UpdateObjZWTs(int obj) {
  if (!installedZwtSolve) return;
  MrvI& scene = Scene();
  std::vector<int> trackers;
  for (const int tk : Db(scene).List<int>(OBJECT, obj, OBJ_TRACKERS)) {
    if (IsTkZWT(tk)) trackers.push_back(tk);
  }
  if (GetParallelThreadCount() > 0 && trackers.size() > 1) {
    // Each solve reads this record's tables without a lock while the others store their results.
    ReserveTrackerResults();
    RunPhaseUpdateZWTTask task(*this, trackers);
    GetParallelServer()->Run(&task, 0, static_cast<int>(trackers.size()), 1);
  } else {
    for (const int tk : trackers) SolveZWT(tk);
  }
  // A camera also re-solves the objects whose topmost parent it is. Those aren't their own
  // parents, so the recursion stops one level down. With camera 0 and objects 1 and 2 under it,
  // the call for 0 handles the trackers of 0, 1 and 2, while a call for 1 handles its own.
  if (!IsCameraObject(scene, obj)) return;
  for (int other = 0; other < Db(scene).CountOrZero(OBJECT); ++other) {
    if (other != obj && Db(scene).Has(OBJECT, other) && TopParentObject(scene, other) == obj) UpdateObjZWTs(other);
  }
}
