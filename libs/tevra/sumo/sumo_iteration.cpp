// Levenberg-Marquardt steps of the optimiser: the cost it minimises (with the robust kinds' linear tail), saving,
// limiting, applying and undoing steps, damping, and the covariance pass.
#include <algorithm>
#include <cmath>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

constexpr const char* kUnit = "halden/sumo/sumo_iteration";

using namespace sumo_internal;

// One worker's part of a cost: a run of observations.
struct CostJob {
  Sumo* sumo;
  const std::vector<SumoObs*>* observations;
  size_t begin, end;
  double cost;
};

Kyr_Bool gbComputeResidual(void* argument) {
  auto& job = *static_cast<CostJob*>(argument);
  Workspace workspace;
  job.cost = 0;
  for (size_t o = job.begin; o < job.end; ++o) {
    const double cost = dSumoObsComputeResidual(*job.sumo, workspace, *(*job.observations)[o]);
    if (cost == kSumoFailedCost) {
      KYR_ERR("gbComputeResidual", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    job.cost += cost;
  }
  return 1;
}

double sumCosts(Sumo& sumo, const std::vector<SumoObs*>& list) {
  const uint32_t pieces = slotCount(sumo);
  std::vector<CostJob> jobs(pieces);
  for (uint32_t t = 0; t < pieces; ++t)
    jobs[t] = {&sumo, &list, list.size() * t / pieces, list.size() * (t + 1) / pieces, 0};
  if (!gbThreadedWorkerPoolRunAll(gbComputeResidual, jobs.data(), sizeof(CostJob), pieces, sumo.callbacks)) {
    KYR_ERR("bSumoComputeResidual", KYR_ERR_FAILED, kUnit, "", 0);
    return kSumoFailedCost;
  }
  double cost = 0;
  for (const CostJob& job : jobs) cost += job.cost;
  return std::isfinite(cost) ? cost : kSumoFailedCost;
}

/// The increment of parameter i after its step limit.
double limitedStep(const SumoStateVector& state, int i, double d) {
  if (static_cast<size_t>(i) >= state.stepLimits.size()) return d;
  const double limit = std::abs(state.stepLimits[i].limit), x = std::abs(state.x[i]);
  if (limit < 1e-5 || x < 1e-5) return d;
  switch (state.stepLimits[i].mode) {
    case 0: return std::abs(d) > limit ? (d > 0 ? limit : -limit) : d;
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
    return !state->update || state->update(sumo, 0, *state);
  });
}

bool bSumoReinstateOldParametersBranch(Sumo& sumo, SumoBranch* branch) {
  return forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    state->x = state->old;
    return !state->update || state->update(sumo, 1, *state);
  });
}

void bSumoStoreParametersBranch(SumoBranch* branch) {
  forEachStateLeavesFirst(branch, [](SumoStateVector* state) {
    if (state->active) state->old = state->x;
    return true;
  });
}

void bDampInformationMatrixBranch(SumoBranch* branch, int damping, double lambda) {
  forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    for (int i = state->dimension() - 1; i >= 0; --i)
      state->A(i, i) = damping == SUMO_DAMP_ADDITIVE ? state->A(i, i) + lambda : state->A(i, i) * (1 + lambda);
    return true;
  });
}

}  // namespace

double dSumoObsComputeResidual(const Sumo& sumo, Workspace& workspace, SumoObs& observation) {
  if (observation.kind > SUMO_OBS_IMPLICIT_ROBUST) {
    KYR_ERR_NEW("dSumoObsComputeResidual", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return kSumoFailedCost;
  }
  const bool implicit = observation.kind >= SUMO_OBS_IMPLICIT;
  std::vector<SumoMatrix*> none(observation.states.size(), nullptr);
  if (!observation.function(sumo, observation, &workspace.value, none.data(), implicit ? &workspace.dfdz : nullptr))
    return kSumoFailedCost;
  double chi2 = 0;
  const std::vector<double>& r = workspace.value;
  if (implicit) {
    // The value's information is (B S B^T)^-1 with B = df/dz and S the covariance of z.
    const SumoMatrix& B = workspace.dfdz;
    if (B.rows != static_cast<int>(r.size()) || B.cols != observation.W.rows) return kSumoFailedCost;
    workspace.scratch.resize(B.rows, B.cols);
    addProduct(workspace.scratch, B, observation.W, 1);
    workspace.weight.resize(B.rows, B.rows);
    addProductTranspose(workspace.weight, workspace.scratch, B, 1);
    if (!invertSymmetric(workspace.weight)) return kSumoFailedCost;
    for (int i = 0; i < B.rows; ++i)
      for (int j = 0; j < B.rows; ++j) chi2 += r[i] * workspace.weight(i, j) * r[j];
  } else {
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
    observation.outlier = chi2 > observation.robustThreshold;
    if (observation.outlier) cost = chi2 / observation.robustFactor + observation.robustOffset;
  }
  cost *= observation.scale;
  return std::isfinite(cost) ? cost : kSumoFailedCost;
}

double dSumoComputeResidual(Sumo& sumo, bool includeEliminated) {
  std::vector<SumoObs*> list;
  for (auto it = sumo.observations.rbegin(); it != sumo.observations.rend(); ++it)
    if (bSumoObsEligible(**it)) list.push_back(*it);
  if (includeEliminated) list.insert(list.end(), sumo.eliminated.rbegin(), sumo.eliminated.rend());
  return sumCosts(sumo, list);
}

double dSumoComputeResidualBranch(Sumo& sumo, const SumoBranch* branch) {
  if (branch == sumo.root) return dSumoComputeResidual(sumo, false);
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  const int32_t first = iSumoBranchFirstIndex(branch);
  if (first < 0) return 0;
  std::vector<SumoObs*> list;
  forEachStateLeavesFirst(const_cast<SumoBranch*>(branch), [&](SumoStateVector* state) {
    if (!state->active) return true;
    for (auto it = state->observations.rbegin(); it != state->observations.rend(); ++it)
      if (bSumoObsEligible(**it) && ownedBy(**it, state, static_cast<uint32_t>(first))) list.push_back(*it);
    return true;
  });
  return sumCosts(sumo, list);
}

Kyr_Bool bSumoLevMarqIterationBranchGen(Sumo& sumo, SumoBranch* branch, bool update, int damping, uint32_t first,
                                        double lambda, uint32_t last, int* accepted, double* improvement,
                                        SumoStateVector* endState) {
  auto fail = [&](const char* step) {
    KYR_ERR("bSumoLevMarqIterationBranchGen", KYR_ERR_FAILED, kUnit, step, 0);
    return static_cast<Kyr_Bool>(0);
  };
  if (!branch) branch = sumo.root;
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  bSumoStoreParametersBranch(branch);
  if (accepted) {
    if (sumo.residualStale || sumo.storedBranch != branch) {
      sumo.storedResidual = dSumoComputeResidualBranch(sumo, branch);
      sumo.residualStale = false;
      sumo.storedBranch = branch;
    }
  } else {
    sumo.storedResidual = 0;
    sumo.residualStale = true;
    sumo.storedBranch = nullptr;
  }
  const bool root = branch == sumo.root;
  if (!bSumoBuildInformationBlocksBranch(sumo, branch, root ? update : true, first, last)) return fail("build");
  if (lambda != 0) bDampInformationMatrixBranch(branch, damping, lambda);
  sumo.stepMade = false;
  int failure = 0;
  if (!sbRecursiveEliminationBranch(sumo, branch, update, last, &failure, sumo.callbacks)) {
    if (failure == 0) return fail("elimination");
    // A damped block that is not positive definite gives no step: the caller raises the damping.
    if (accepted) *accepted = 0;
    return 1;
  }
  sumo.covarianceAvailable = false;
  for (SumoStateVector* listed : sumo.eliminatedStates) listed->covarianceDone = false;
  const SumoStateVector* end = update ? nullptr : endState;
  if (end && !bInitElimStateCovariance(sumo, end)) return fail("eliminated states");
  if (!sbBackSubstitutionBranch(sumo, branch, end, update, first, last)) return fail("back substitution");
  Workspace workspace;
  if (!update) {
    if (end && !bComputeElimStateCovariance(sumo, workspace, end)) return fail("eliminated covariances");
    sumo.covarianceAvailable = true;
    return 1;
  }
  sumo.stepMade = true;
  if (!bIncrementParametersBranch(sumo, branch)) return fail("increment");
  const double cost = dSumoComputeResidualBranch(sumo, branch);
  if (accepted) {
    if (!(cost < sumo.storedResidual)) {
      if (!bSumoReinstateOldParametersBranch(sumo, branch)) return fail("reinstate");
      *accepted = 0;
      if (improvement) *improvement = 0;
      return 1;
    }
    *accepted = 1;
  }
  if (!bAdjustEliminatedStates(sumo, workspace)) return fail("eliminated states");
  if (!sbAdjustInformationVectorBranch(workspace, branch, 0, kSumoNoIndex)) return fail("priors");
  if (improvement) *improvement = sumo.storedResidual - cost;
  if (accepted) sumo.storedResidual = cost;
  return 1;
}

Kyr_Bool bSumoOptimise(Sumo& sumo, const SumoOptimiseOptions& options, SumoOptimiseResult* result) {
  SumoOptimiseResult out;
  uint32_t first = 0, last = kSumoNoIndex;
  if (!bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last)) {
    KYR_ERR("bSumoOptimise", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  sumo.residualStale = true;
  double lambda = options.lambda;
  for (; out.iterations < options.maxIterations; ++out.iterations) {
    if (bHaldenAborted(sumo.callbacks)) break;
    int accepted = 0;
    double improvement = 0;
    if (!bSumoLevMarqIterationBranchGen(sumo, sumo.root, true, SUMO_DAMP_MULTIPLICATIVE, first, lambda, last, &accepted,
                                        &improvement)) {
      KYR_ERR("bSumoOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      if (result) *result = out;
      return 0;
    }
    if (out.iterations == 0) out.startCost = sumo.storedResidual + improvement;
    const double used = lambda;
    bool finish = false;
    if (accepted) {
      ++out.keptSteps;
      lambda = std::max(lambda / options.lambdaFactor, 1e-12);
      finish = improvement < options.minImprovement || (options.converged && options.converged(sumo, true));
    } else {
      finish = sumo.stepMade && options.converged && options.converged(sumo, false);
      if (!finish) {
        lambda = lambda == 0 ? 1e-6 : lambda * options.lambdaFactor;
        out.stalled = lambda > options.maxLambda;
      }
    }
    if (options.stepDone)
      options.stepDone(out.iterations, accepted != 0, finish, used, sumo.storedResidual, improvement);
    if (finish || out.stalled) {
      ++out.iterations;
      break;
    }
  }
  out.finalCost = sumo.storedResidual;
  if (result) *result = out;
  return 1;
}
