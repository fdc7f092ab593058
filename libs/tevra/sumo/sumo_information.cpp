// The normal equations of the optimiser: evaluating an observation (explicit or implicit, robust re-weighting,
// analytic or central-difference Jacobians), adding its information into the blocks, rebuilding the working set
// from the priors in parallel, and folding observations into the priors for good.
#include <cmath>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

constexpr const char* kUnit = "halden/sumo/sumo_information";

using namespace sumo_internal;

bool implicitKind(uint32_t kind) { return kind == SUMO_OBS_IMPLICIT || kind == SUMO_OBS_IMPLICIT_ROBUST; }
bool robustKind(uint32_t kind) { return kind == SUMO_OBS_EXPLICIT_ROBUST || kind == SUMO_OBS_IMPLICIT_ROBUST; }

/// r^T W r.
double weightedSquare(const std::vector<double>& r, const SumoMatrix& W) {
  double chi2 = 0;
  for (int i = 0; i < W.rows; ++i)
    for (int j = 0; j < W.cols; ++j) chi2 += r[i] * W(i, j) * r[j];
  return chi2;
}

/// (B S B^T)^-1 into `weight`: the information of an implicit observation's value.
bool implicitWeight(const SumoMatrix& B, const SumoMatrix& covariance, SumoMatrix& weight, SumoMatrix& scratch) {
  scratch.resize(B.rows, covariance.cols);
  addProduct(scratch, B, covariance, 1);
  weight.resize(B.rows, B.rows);
  addProductTranspose(weight, scratch, B, 1);
  return invertSymmetric(weight);
}

/// Central differences of the function by every wanted state, written into the selected Jacobians. The states'
/// parameters are moved and put back, so this runs only where no other thread reads them.
bool bBuildJacobians(const Sumo& sumo, SumoObs& observation, Workspace& workspace) {
  std::vector<double> plus, minus;
  std::vector<SumoMatrix*> none(observation.states.size(), nullptr);
  // One evaluation first gives the value's dimension, so that every wanted Jacobian has its size, also one of a
  // state without parameters.
  if (!observation.function(sumo, observation, &plus, none.data(), nullptr)) {
    KYR_ERR("bBuildJacobians", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  const size_t m = plus.size();
  for (size_t i = 0; i < observation.states.size(); ++i) {
    SumoMatrix* J = workspace.selected[i];
    if (!J) continue;
    SumoStateVector* state = observation.states[i];
    J->resize(static_cast<int>(m), state->dimension());
    const double h = state->finiteDifferenceStep;
    for (int j = 0; j < state->dimension(); ++j) {
      const double keep = state->x[j];
      state->x[j] = keep - h;
      const bool low = observation.function(sumo, observation, &minus, none.data(), nullptr);
      state->x[j] = keep + h;
      const bool high = observation.function(sumo, observation, &plus, none.data(), nullptr);
      state->x[j] = keep;
      if (!low || !high || plus.size() != m || minus.size() != m) {
        KYR_ERR("bBuildJacobians", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
      for (size_t r = 0; r < m; ++r) (*J)(static_cast<int>(r), j) = (plus[r] - minus[r]) / (2 * h);
    }
  }
  return true;
}

/// The evaluation's contributions into the chosen set: for each wanted state (W J)^T J and (W J)^T r, for each pair
/// of wanted states the cross block, all times the observation's scale.
bool addInformation(Sumo& sumo, SumoObs& observation, Workspace& workspace, bool wantVector, bool usePrior, int slot,
                    double sign) {
  const size_t count = observation.states.size();
  const double s = observation.scale * sign;
  SumoOffdiag* hint = nullptr;
  for (size_t i = 0; i < count; ++i) {
    SumoMatrix* Ji = workspace.selected[i];
    if (!Ji) continue;
    SumoStateVector* xi = observation.states[i];
    const SumoMatrix& WJi = workspace.weighted[i];
    SumoMatrix& A = slot >= 0 ? xi->accumulators[slot].A : usePrior ? xi->A0 : xi->A;
    addTransposeProduct(A, WJi, *Ji, s);
    if (wantVector) {
      std::vector<double>& b = slot >= 0 ? xi->accumulators[slot].b : usePrior ? xi->b0 : xi->b;
      addTransposeMatrixVector(b.data(), WJi, workspace.value.data(), s);
    }
    for (size_t j = i + 1; j < count; ++j) {
      SumoMatrix* Jj = workspace.selected[j];
      if (!Jj) continue;
      SumoStateVector* xj = observation.states[j];
      const bool iFirst = xi->index < xj->index;
      SumoOffdiag* block = nullptr;
      // Workers only find blocks: a threaded build needs them made beforehand (bSumoCreateOffdiagBlocksBranch).
      if (!bSumoOffdiagSearchGen(sumo, iFirst ? xi : xj, iFirst ? xj : xi, slot < 0, hint, &block)) {
        KYR_ERR("bIncrementInformationBlocks", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
      if (!block) {
        if (xi->dimension() == 0 || xj->dimension() == 0) continue;
        KYR_ERR_NEW("bIncrementInformationBlocks", KYR_ERR_FAILED, kUnit, "block missing", 0);
        return false;
      }
      hint = block;
      SumoMatrix& M = slot >= 0 ? block->accumulators[slot] : usePrior ? block->M0 : block->M;
      if (iFirst)
        addTransposeProduct(M, WJi, *Jj, s);
      else
        addTransposeProduct(M, workspace.weighted[j], *Ji, s);
    }
  }
  return true;
}

void bSumoResetInfoState(Sumo& sumo, SumoStateVector* state, uint32_t limit) {
  if (!state->active) return;
  state->A = state->A0;
  state->b = state->b0;
  for (SumoThreadInfo& slot : state->accumulators) {
    std::fill(slot.A.v.begin(), slot.A.v.end(), 0.0);
    std::fill(slot.b.begin(), slot.b.end(), 0.0);
  }
  for (SumoOffdiag* block = state->rowHead; block && block->column->index <= limit; block = block->rowNext) {
    block->M = block->M0;
    for (SumoMatrix& slot : block->accumulators) std::fill(slot.v.begin(), slot.v.end(), 0.0);
  }
  (void)sumo;
}

void vMergeThreadInfoState(SumoStateVector* state, uint32_t limit) {
  if (!state->active) return;
  for (const SumoThreadInfo& slot : state->accumulators) {
    for (size_t i = 0; i < slot.A.v.size(); ++i) state->A.v[i] += slot.A.v[i];
    for (size_t i = 0; i < slot.b.size(); ++i) state->b[i] += slot.b[i];
  }
  for (SumoOffdiag* block = state->rowHead; block && block->column->index <= limit; block = block->rowNext)
    for (const SumoMatrix& slot : block->accumulators)
      for (size_t i = 0; i < slot.v.size(); ++i) block->M.v[i] += slot.v[i];
}

// One worker's share of a build: a run of observations evaluated into its own slot.
struct BuildJob {
  Sumo* sumo;
  const std::vector<SumoObs*>* observations;
  size_t begin, end;
  bool wantVector;
  uint32_t first, last;
  int slot;
};

Kyr_Bool gbBuildInformation(void* argument) {
  auto& job = *static_cast<BuildJob*>(argument);
  Workspace workspace;
  for (size_t o = job.begin; o < job.end; ++o)
    if (!bSumoObsEvaluate(*job.sumo, workspace, *(*job.observations)[o], job.wantVector, false, job.first, job.last,
                          job.slot))
      return 0;
  return 1;
}

}  // namespace

Kyr_Bool bSumoObsEvaluate(Sumo& sumo, Workspace& workspace, SumoObs& observation, bool wantVector, bool usePrior,
                          uint32_t first, uint32_t last, int slot) {
  const size_t count = observation.states.size();
  if (workspace.jacobians.size() < count) {
    workspace.jacobians.resize(count);
    workspace.weighted.resize(count);
  }
  workspace.selected.assign(count, nullptr);
  for (size_t i = 0; i < count; ++i)
    if (observation.states[i] && inRange(observation.states[i], first, last))
      workspace.selected[i] = &workspace.jacobians[i];
  if (observation.kind > SUMO_OBS_IMPLICIT_ROBUST) {
    KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  std::vector<SumoMatrix*> none(count, nullptr);
  if (observation.numericJacobian && !bBuildJacobians(sumo, observation, workspace)) {
    KYR_ERR("bSumoObsEvaluate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  SumoMatrix* const* jacobians = observation.numericJacobian ? none.data() : workspace.selected.data();
  const bool implicit = implicitKind(observation.kind);
  if (!observation.function(sumo, observation, &workspace.value, jacobians, implicit ? &workspace.dfdz : nullptr)) {
    KYR_ERR("bSumoObsEvaluate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (implicit) {
    if (!implicitWeight(workspace.dfdz, observation.W, workspace.weight, workspace.scratch)) {
      KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_NOT_POS_DEF, kUnit, "", 0);
      return 0;
    }
    for (double& f : workspace.value) f = -f;
  } else {
    if (workspace.value.size() != observation.z.size()) {
      KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_MISMATCH, kUnit, "", 0);
      return 0;
    }
    for (size_t i = 0; i < observation.z.size(); ++i) workspace.value[i] = observation.z[i] - workspace.value[i];
  }
  // A diagonal weight of an explicit observation is kept as its diagonal: the products are then taken by rows.
  const bool diagonal = !implicit && observation.diagonalWeight;
  const int m = static_cast<int>(workspace.value.size());
  if (diagonal) {
    workspace.vector.resize(m);
    std::copy(observation.weightDiagonal.begin(), observation.weightDiagonal.end(), workspace.vector.begin());
  } else if (!implicit) {
    workspace.weight = observation.W;
  }
  if (wantVector && robustKind(observation.kind)) {
    double chi2 = 0;
    if (diagonal)
      for (int i = 0; i < m; ++i) chi2 += workspace.value[i] * workspace.value[i] * workspace.vector[i];
    else
      chi2 = weightedSquare(workspace.value, workspace.weight);
    observation.outlier = chi2 > observation.robustThreshold;
    if (observation.outlier)
      for (double& w : diagonal ? workspace.vector : workspace.weight.v) w /= observation.robustFactor;
  }
  for (size_t i = 0; i < count; ++i)
    if (SumoMatrix* J = workspace.selected[i]) {
      if (J->rows != m || J->cols != observation.states[i]->dimension()) {
        KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_MISMATCH, kUnit, "", 0);
        return 0;
      }
      SumoMatrix& WJ = workspace.weighted[i];
      if (diagonal) {
        WJ.rows = m, WJ.cols = J->cols;
        WJ.v.resize(J->v.size());
        for (int r = 0; r < m; ++r)
          for (int c = 0; c < J->cols; ++c) WJ(r, c) = workspace.vector[r] * (*J)(r, c);
      } else {
        WJ.resize(m, J->cols);
        addProduct(WJ, workspace.weight, *J, 1);
      }
    }
  if (!addInformation(sumo, observation, workspace, wantVector, usePrior, slot, 1)) {
    KYR_ERR("bSumoObsEvaluate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bSumoBuildInformationBlocksBranch(Sumo& sumo, SumoBranch* branch, bool wantVector, uint32_t first,
                                           uint32_t last) {
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  const bool root = branch == sumo.root;
  const uint32_t limit = root ? kSumoNoIndex : last;
  forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    bSumoResetInfoState(sumo, state, limit);
    return true;
  });

  // The observations to evaluate, newest first: at the root every eligible one; in a sub-branch those its states
  // own, each met once, at its lowest-numbered state of the range.
  std::vector<SumoObs*> list, serial;
  if (root) {
    for (auto it = sumo.observations.rbegin(); it != sumo.observations.rend(); ++it)
      if (bSumoObsEligible(**it)) list.push_back(*it);
    first = kSumoNoIndex;
  } else {
    forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
      if (!state->active || !inRange(state, first, last)) return true;
      for (auto it = state->observations.rbegin(); it != state->observations.rend(); ++it)
        if (bSumoObsEligible(**it) && ownedBy(**it, state, first)) list.push_back(*it);
      return true;
    });
  }
  // Central differences move the states' parameters: those observations are differentiated here, on the caller's
  // thread, while no worker reads the parameters.
  std::erase_if(list, [&](SumoObs* o) {
    if (!o->numericJacobian) return false;
    serial.push_back(o);
    return true;
  });

  const uint32_t pieces = slotCount(sumo);
  std::vector<BuildJob> jobs(pieces);
  for (uint32_t t = 0; t < pieces; ++t)
    jobs[t] = {&sumo, &list, list.size() * t / pieces, list.size() * (t + 1) / pieces, wantVector,
               first, last,  static_cast<int>(t)};
  if (!gbThreadedWorkerPoolRunAll(gbBuildInformation, jobs.data(), sizeof(BuildJob), pieces, sumo.callbacks)) {
    KYR_ERR("bSumoBuildInformationBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  Workspace workspace;
  for (SumoObs* observation : serial)
    if (!bSumoObsEvaluate(sumo, workspace, *observation, wantVector, false, first, last, -1)) {
      KYR_ERR("bSumoBuildInformationBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    vMergeThreadInfoState(state, limit);
    return true;
  });
  return 1;
}

Kyr_Bool bSumoObsEliminate(Sumo& sumo, Workspace& workspace, SumoObs& observation) {
  if (observation.eliminated) return 1;
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  if (!bSumoObsEvaluate(sumo, workspace, observation, true, true, kSumoNoIndex, kSumoNoIndex, -1)) {
    KYR_ERR("bSumoObsEliminate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  std::erase(sumo.observations, &observation);
  sumo.eliminated.push_back(&observation);
  // A null state of the observation is passed to its function as given and has nothing to update here.
  for (SumoStateVector* state : observation.states) {
    if (!state) continue;
    std::erase(state->observations, &observation);
    state->eliminatedObservations.push_back(&observation);
  }
  if (observation.keepLinearisationPoint) {
    observation.linearisationPoints.clear();
    for (const SumoStateVector* state : observation.states)
      observation.linearisationPoints.push_back(state ? state->x : std::vector<double>{});
  }
  observation.eliminated = true;
  return 1;
}

Kyr_Bool bSumoObsEliminateSelected(Sumo& sumo, Workspace& workspace,
                                   const std::function<bool(const SumoObs&)>& select) {
  const std::vector<SumoObs*> list(sumo.observations.rbegin(), sumo.observations.rend());
  for (SumoObs* observation : list)
    if (select(*observation) && !bSumoObsEliminate(sumo, workspace, *observation)) {
      KYR_ERR("bSumoObsEliminateSelected", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  return 1;
}

namespace sumo_internal {

/// Moves the priors' information vectors with an accepted step: b0 -= A0 delta over the whole row of each state,
/// while every active state's working vector still holds its increment.
void sbAdjustInformationVectorBranch(SumoBranch* branch, uint32_t first, uint32_t last) {
  forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    addMatrixVector(state->b0.data(), state->A0, state->b.data(), -1);
    for (SumoOffdiag* block = state->columnHead; block && block->row->index >= first; block = block->columnNext)
      addTransposeMatrixVector(state->b0.data(), block->M0, block->row->b.data(), -1);
    for (SumoOffdiag* block = state->rowHead; block && block->column->index <= last; block = block->rowNext)
      addMatrixVector(state->b0.data(), block->M0, block->column->b.data(), -1);
    return true;
  });
}

}  // namespace sumo_internal
