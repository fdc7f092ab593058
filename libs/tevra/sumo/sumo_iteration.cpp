// Levenberg-Marquardt steps of the optimiser: the cost it minimises (with the robust kinds' linear tail), saving,
// limiting, applying and undoing steps, damping, and the covariance pass.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

// Parameters go through save, build, damp, factorise, back-substitute, apply and judge, in that
// order, driven by bSumoLevMarqIterationBranchGen. Saving fills each active state's old vector,
// and back substitution leaves the increments in b; applying adds them to x, and a step that does
// not lower the cost is undone from old. Costs are summed by jobs that own disjoint sets of
// observations, on the caller's thread or on a worker pool. The cost of the current parameters is
// kept in the Sumo between calls, so a repeated attempt on the same branch need not compute it
// again.
constexpr const char* kUnit = "halden/sumo/sumo_iteration";

using namespace sumo_internal;

// One worker's part of a cost: its observations, summed in order into its own partial sum.
struct CostJob {
  // Shared by the jobs of one sum, while the observations are split so that no two jobs evaluate
  // the same one.
  Sumo* sumo;
  std::vector<SumoObs*> observations;
  double cost;
};

// Worker entry, also called directly when there are no callbacks. Each job has a Workspace of its
// own, because evaluating an observation overwrites the workspace's value and matrices. The first
// failed observation ends the job and leaves a partial sum, which sumCosts does not read.
Kyr_Bool gbComputeResidual(void* argument) {
  auto& job = *static_cast<CostJob*>(argument);
  Workspace workspace;
  job.cost = 0;
  for (SumoObs* observation : job.observations) {
    const double cost = dSumoObsComputeResidual(*job.sumo, workspace, *observation);
    if (cost == kSumoFailedCost) {
      KYR_ERR("gbComputeResidual", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    job.cost += cost;
  }
  return 1;
}

/// Runs the jobs (on this thread without callbacks) and adds their partial sums in job order; false when a job, or
/// starting or waiting for a worker, failed.
bool sumCosts(std::vector<CostJob>& jobs, const HaldenCallbackStruct* callbacks, double& cost) {
  if (!callbacks) {
    for (CostJob& job : jobs)
      if (!gbComputeResidual(&job)) return false;
  } else if (!gbThreadedWorkerPoolRunAll(gbComputeResidual, jobs.data(), sizeof(CostJob),
                                         static_cast<uint32_t>(jobs.size()), callbacks)) {
    return false;
  }
  cost = 0;
  // Adding in job order, not in order of completion, keeps the floating-point sum independent of
  // thread timing for a given number of jobs.
  for (const CostJob& job : jobs) cost += job.cost;
  // Finite parts can still overflow when added. That gives the failed cost with a true return, so
  // callers see it as a cost and not as a worker failure.
  if (!std::isfinite(cost)) cost = kSumoFailedCost;
  return true;
}

/// Registers the list of `bytes` that found no memory under `function`: code 5 with the size, clipped to an int.
void registerNoMemory(const char* function, size_t bytes) {
  KYR_ERR_NEW(function, KYR_ERR_NO_MEMORY, kUnit, "",
              static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max())));
}

/// The increment of parameter i after its step limit.
double limitedStep(const SumoStateVector& state, int i, double d) {
  // The limit list may be shorter than the parameter vector; parameters past its end move freely.
  if (static_cast<size_t>(i) >= state.stepLimits.size()) return d;
  const double limit = std::abs(state.stepLimits[i].limit), x = std::abs(state.x[i]);
  // A limit or a parameter smaller than 1e-5 in size turns limiting off, in mode 0 as well. For
  // mode 1 this also keeps the division below away from zero.
  if (limit < 1e-5 || x < 1e-5) return d;
  switch (state.stepLimits[i].mode) {
    case 0: return std::abs(d) > limit ? (d > 0 ? limit : -limit) : d;
    // The limit is a fraction of the parameter's size, and the step keeps its sign: with x = 50,
    // limit 0.1 and d = -8, the ratio 0.16 is too large and the step becomes -5.
    case 1: return std::abs(d) / x > limit ? (d > 0 ? x * limit : -x * limit) : d;
    default: return d;
  }
}

bool bIncrementParametersBranch(Sumo& sumo, SumoBranch* branch) {
  return forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    // The limited step stays in b: the priors and the eliminated states move by the step the parameters took.
    for (int i = 0; i < state->dimension(); ++i) {
      state->b[i] = limitedStep(*state, i, state->b[i]);
      state->x[i] += state->b[i];
    }
    // The state's callback runs once its whole x has moved, with 0 for a step and 1 for an undo. A
    // false return stops the walk, leaving later states unmoved.
    return !state->update || state->update(sumo, 0, *state);
  });
}

bool bSumoReinstateOldParametersBranch(Sumo& sumo, SumoBranch* branch) {
  return forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    // Copies the saved vector instead of subtracting b, so the old values come back without
    // rounding. This relies on bSumoStoreParametersBranch having run on the same branch before the
    // step.
    state->x = state->old;
    return !state->update || state->update(sumo, 1, *state);
  });
}

// One worker's share of saving the parameters: the states whose index modulo the job count is its number.
struct StoreJob {
  // Points at the list held by bSumoStoreParametersBranch, which has to outlive the jobs.
  const std::vector<SumoStateVector*>* states;
  uint32_t number, count;
};

Kyr_Bool gbStoreParametersBranch(void* argument) {
  const auto& job = *static_cast<const StoreJob*>(argument);
  // Every job walks the full list and picks its own states, so writes never overlap: with count 3,
  // the state of index 7 belongs to job 1. The indices must be valid before the jobs start.
  for (SumoStateVector* state : *job.states)
    if (state->index % job.count == job.number) state->old = state->x;
  return 1;
}

Kyr_Bool bSumoStoreParametersBranch(SumoBranch* branch, const HaldenCallbackStruct* callbacks) {
  std::vector<SumoStateVector*> states;
  size_t asked = 0;
  try {
    forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
      // Set before the push, so that the handler can report the size the list needed if memory
      // runs out.
      asked = (states.size() + 1) * sizeof(SumoStateVector*);
      if (state->active) states.push_back(state);
      return true;
    });
  } catch (const std::bad_alloc&) {
    registerNoMemory("bSumoStoreParametersBranch", asked);
    return 0;
  }
  if (!callbacks) {
    for (SumoStateVector* state : states) state->old = state->x;
    return 1;
  }
  const uint32_t n = uiHaldenPieceCount(callbacks);
  std::vector<StoreJob> jobs;
  try {
    jobs.resize(n);
  } catch (const std::bad_alloc&) {
    registerNoMemory("bSumoStoreParametersBranch", n * sizeof(StoreJob));
    return 0;
  }
  for (uint32_t t = 0; t < n; ++t) jobs[t] = {&states, t, n};
  if (!gbThreadedWorkerPoolRunAll(gbStoreParametersBranch, jobs.data(), sizeof(StoreJob), n, callbacks)) {
    KYR_ERR("bSumoStoreParametersBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bDampInformationMatrixBranch(SumoBranch* branch, int damping, double lambda) {
  forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    // Only the diagonal changes. With lambda 0.1 an entry of 20 becomes 22 under multiplicative
    // damping and 20.1 under any other value of damping.
    for (int i = state->dimension() - 1; i >= 0; --i)
      state->A(i, i) = damping != SUMO_DAMP_MULTIPLICATIVE ? state->A(i, i) + lambda : state->A(i, i) * (1 + lambda);
    return true;
  });
  return 1;
}

}  // namespace

double dSumoObsComputeResidual(const Sumo& sumo, Workspace& workspace, SumoObs& observation) {
  if (observation.kind > SUMO_OBS_IMPLICIT_ROBUST) {
    KYR_ERR_NEW("dSumoObsComputeResidual", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return kSumoFailedCost;
  }
  // The comparison relies on the order of the kinds: both implicit kinds come after the explicit
  // ones, and the check above has ruled out anything beyond the last.
  const bool implicit = observation.kind >= SUMO_OBS_IMPLICIT;
  // One null slot per state stands where derivative matrices would go, as the cost uses no
  // derivative by the states.
  std::vector<SumoMatrix*> none(observation.states.size(), nullptr);
  if (!observation.function(sumo, observation, &workspace.value, none.data(), implicit ? &workspace.dfdz : nullptr))
    return kSumoFailedCost;
  double chi2 = 0;
  const std::vector<double>& r = workspace.value;
  if (implicit) {
    // The value's information is (B S B^T)^-1 with B = df/dz and S the covariance of z.
    const SumoMatrix& B = workspace.dfdz;
    // For implicit kinds W holds the covariance of z, not a weight. With 2 residuals and 3
    // measured values B must be 2 x 3 and W have 3 rows, giving a 2 x 2 weight; other shapes would
    // be indexed out of range below.
    if (B.rows != static_cast<int>(r.size()) || B.cols != observation.W.rows) return kSumoFailedCost;
    workspace.scratch.resize(B.rows, B.cols);
    addProduct(workspace.scratch, B, observation.W, 1);
    workspace.weight.resize(B.rows, B.rows);
    addProductTranspose(workspace.weight, workspace.scratch, B, 1);
    if (!invertSymmetric(workspace.weight)) return kSumoFailedCost;
    for (int i = 0; i < B.rows; ++i)
      for (int j = 0; j < B.rows; ++j) chi2 += r[i] * workspace.weight(i, j) * r[j];
  } else {
    // Explicit kinds compare the function's value with z, so the two must be equally long;
    // implicit kinds take the value itself as the residual.
    if (r.size() != observation.z.size()) return kSumoFailedCost;
    const int m = static_cast<int>(r.size());
    if (observation.diagonalWeight)
      for (int i = 0; i < m; ++i)
        chi2 += (observation.z[i] - r[i]) * observation.weightDiagonal[i] * (observation.z[i] - r[i]);
    else
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) chi2 += (observation.z[i] - r[i]) * observation.W(i, j) * (observation.z[j] - r[j]);
  }
  double cost = chi2;
  if (observation.kind == SUMO_OBS_EXPLICIT_ROBUST || observation.kind == SUMO_OBS_IMPLICIT_ROBUST) {
    // The flag is rewritten at each evaluation of a robust kind, so it reflects the latest
    // parameters tried, even those of a step later undone. With threshold 9, factor 3 and offset
    // 6, a chi2 of 12 costs 10, while exactly 9 is no outlier and stays 9.
    observation.outlier = chi2 > observation.robustThreshold;
    if (observation.outlier) cost = chi2 / observation.robustFactor + observation.robustOffset;
  }
  // The scale applies after the robust choice, so the threshold is compared with the unscaled
  // chi2.
  cost *= observation.scale;
  return std::isfinite(cost) ? cost : kSumoFailedCost;
}

double bSumoComputeResidual(Sumo& sumo, bool includeEliminated, const HaldenCallbackStruct* callbacks) {
  std::vector<SumoObs*> ordinary, eliminated;
  std::vector<CostJob> jobs;
  // The size of the list being made, registered when it finds no memory.
  size_t asked = 0;
  try {
    asked = sumo.observations.size() * sizeof(SumoObs*);
    ordinary.reserve(sumo.observations.size());
    // Newest first; the order fixes both the rounding of the sum and which job gets which
    // observation.
    for (auto it = sumo.observations.rbegin(); it != sumo.observations.rend(); ++it)
      if (bSumoObsEligible(**it)) ordinary.push_back(*it);
    if (includeEliminated) {
      asked = sumo.eliminated.size() * sizeof(SumoObs*);
      eliminated.assign(sumo.eliminated.rbegin(), sumo.eliminated.rend());
    }
    if (!callbacks) {
      asked = sizeof(CostJob) + (ordinary.size() + eliminated.size()) * sizeof(SumoObs*);
      // A single job keeps the ordinary observations ahead of the eliminated ones.
      jobs.push_back({&sumo, ordinary, 0});
      jobs[0].observations.insert(jobs[0].observations.end(), eliminated.begin(), eliminated.end());
    } else {
      // Each list is cut on its own, as the information build cuts the ordinary one; job t sums both its chunks.
      const uint32_t n = slotCount(sumo);
      asked = n * sizeof(Chunk);
      // Five observations over two jobs give [0, 2) and [2, 5).
      const std::vector<Chunk> ordinaryChunks = chunkList(ordinary.size(), n);
      const std::vector<Chunk> eliminatedChunks = chunkList(eliminated.size(), n);
      asked = n * sizeof(CostJob);
      jobs.resize(n);
      for (uint32_t t = 0; t < n; ++t) {
        jobs[t].sumo = &sumo;
        asked =
            (ordinaryChunks[t].end - ordinaryChunks[t].begin + eliminatedChunks[t].end - eliminatedChunks[t].begin) *
            sizeof(SumoObs*);
        // Reserves the exact total of both chunks, so the assign and insert below need no further
        // memory.
        jobs[t].observations.reserve(asked / sizeof(SumoObs*));
        jobs[t].observations.assign(ordinary.begin() + ordinaryChunks[t].begin,
                                    ordinary.begin() + ordinaryChunks[t].end);
        jobs[t].observations.insert(jobs[t].observations.end(), eliminated.begin() + eliminatedChunks[t].begin,
                                    eliminated.begin() + eliminatedChunks[t].end);
      }
    }
  } catch (const std::bad_alloc&) {
    registerNoMemory("bSumoComputeResidual", asked);
    return kSumoFailedCost;
  }
  double cost = 0;
  if (!sumCosts(jobs, callbacks, cost)) {
    KYR_ERR("bSumoComputeResidual", KYR_ERR_FAILED, kUnit, "", 0);
    return kSumoFailedCost;
  }
  return cost;
}

double dSumoComputeResidualBranch(Sumo& sumo, const SumoBranch* branch, const HaldenCallbackStruct* callbacks) {
  // The root takes the flat observation list, without the eliminated ones, instead of walking the
  // tree.
  if (branch == sumo.root) return bSumoComputeResidual(sumo, false, callbacks);
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  const int32_t first = iSumoBranchFirstIndex(branch);
  // A negative first index means there is nothing to sum, and the cost is 0.
  if (first < 0) return 0;
  // Without callbacks one pass; with them job t takes the states whose index modulo the thread count is t.
  const uint32_t n = callbacks ? slotCount(sumo) : 1;
  std::vector<CostJob> jobs;
  size_t asked = n * sizeof(CostJob);
  try {
    jobs.resize(n);
    for (CostJob& job : jobs) job.sumo = &sumo;
    forEachStateLeavesFirst(const_cast<SumoBranch*>(branch), [&](SumoStateVector* state) {
      if (!state->active) return true;
      // An observation is listed at several states but must count once. ownedBy accepts it only at
      // the state of lowest index among its states from first onwards, so it lands in exactly one
      // job.
      std::vector<SumoObs*>& owned = jobs[state->index % n].observations;
      for (auto it = state->observations.rbegin(); it != state->observations.rend(); ++it)
        if (bSumoObsEligible(**it) && ownedBy(**it, state, static_cast<uint32_t>(first))) {
          asked = (owned.size() + 1) * sizeof(SumoObs*);
          owned.push_back(*it);
        }
      return true;
    });
  } catch (const std::bad_alloc&) {
    registerNoMemory("bSumoComputeResidualBranch", asked);
    KYR_ERR("sdSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
    KYR_ERR("dSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return kSumoFailedCost;
  }
  double cost = 0;
  if (!sumCosts(jobs, callbacks, cost)) {
    KYR_ERR("bSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
    KYR_ERR("sdSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
    KYR_ERR("dSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return kSumoFailedCost;
  }
  return cost;
}

// A failing step registers the iteration at its own line.
#define SUMO_ITERATION_FAILED()                                              \
  do {                                                                       \
    KYR_ERR("bSumoLevMarqIterationBranchGen", KYR_ERR_FAILED, kUnit, "", 0); \
    return 0;                                                                \
  } while (0)

Kyr_Bool bSumoLevMarqIterationBranchGen(Sumo& sumo, SumoBranch* branch, SumoStateVector* endState, bool update,
                                        int damping, uint32_t first, double lambda, uint32_t last, int* accepted,
                                        double* improvement, const HaldenCallbackStruct* callbacks) {
  if (!branch) branch = sumo.root;
  // Indices come first because the threaded save splits the states by index.
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  if (!bSumoStoreParametersBranch(branch, callbacks)) SUMO_ITERATION_FAILED();
  if (accepted) {
    // The stored cost is valid for one branch and one set of parameters, so either change forces a
    // new sum.
    if (sumo.residualStale || sumo.storedBranch != branch) {
      sumo.storedResidual = dSumoComputeResidualBranch(sumo, branch, callbacks);
      sumo.residualStale = false;
      sumo.storedBranch = branch;
    }
  } else {
    // Without accepted no step is judged, so no starting cost is computed; marking it stale makes
    // the next judged call compute one.
    sumo.storedResidual = 0;
    sumo.residualStale = true;
    sumo.storedBranch = nullptr;
  }
  const bool root = branch == sumo.root;
  if (!bSumoBuildInformationBlocksBranch(sumo, branch, root ? update : true, first, last)) SUMO_ITERATION_FAILED();
  // Damping has to fall between building the blocks and factorising them, since the elimination
  // works on the damped diagonal.
  if (lambda != 0 && !bDampInformationMatrixBranch(branch, damping, lambda)) SUMO_ITERATION_FAILED();
  sumo.stepMade = false;
  int failure = 0;
  if (!sbRecursiveEliminationBranch(sumo, branch, update, last, &failure, callbacks)) {
    if (failure == 0) SUMO_ITERATION_FAILED();
    // A damped block that is not positive definite gives no step: the caller raises the damping.
    if (accepted) *accepted = 0;
    // Returns success, as no parameter has moved yet and there is nothing to undo.
    return 1;
  }
  sumo.covarianceAvailable = false;
  for (SumoStateVector* listed : sumo.eliminatedStates) listed->covarianceDone = false;
  // An update pass drops endState, so covariances of the listed states are worked out only in a
  // covariance pass.
  const SumoStateVector* end = update ? nullptr : endState;
  if (end && !bInitElimStateCovariance(sumo, end)) SUMO_ITERATION_FAILED();
  if (!sbBackSubstitutionBranch(sumo, branch, end, update, first, last)) SUMO_ITERATION_FAILED();
  Workspace workspace;
  if (!update) {
    if (end && !bComputeElimStateCovariance(sumo, workspace, end)) SUMO_ITERATION_FAILED();
    sumo.covarianceAvailable = true;
    return 1;
  }
  sumo.stepMade = true;
  if (!bIncrementParametersBranch(sumo, branch)) SUMO_ITERATION_FAILED();
  const double cost = dSumoComputeResidualBranch(sumo, branch, callbacks);
  if (accepted) {
    // Written as a negation so that a NaN cost would also be rejected; an equal cost is rejected
    // too. The stored cost stays, since it still matches the restored parameters.
    if (!(cost < sumo.storedResidual)) {
      if (!bSumoReinstateOldParametersBranch(sumo, branch)) SUMO_ITERATION_FAILED();
      *accepted = 0;
      if (improvement) *improvement = 0;
      return 1;
    }
    *accepted = 1;
  }
  // Runs only once the step is kept, because the undo above restores the branch's states and not
  // the listed ones. It reads the limited increments still held in b.
  if (!bAdjustEliminatedStates(sumo, workspace)) SUMO_ITERATION_FAILED();
  if (!sbAdjustInformationVectorBranch(workspace, branch, 0, kSumoNoIndex)) SUMO_ITERATION_FAILED();
  if (improvement) *improvement = sumo.storedResidual - cost;
  // The new cost becomes the starting cost of the next call on this branch.
  if (accepted) sumo.storedResidual = cost;
  return 1;
}

#undef SUMO_ITERATION_FAILED
