// The normal equations of the optimiser: evaluating an observation (explicit or implicit, robust re-weighting,
// analytic or central-difference Jacobians), adding its information into the blocks, rebuilding the working set
// from the priors in parallel, and folding observations into the priors for good.
#include <cmath>
#include <new>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

// Builds the normal equations from priors and observations. A build copies the priors A0, b0 and
// M0 into the working set A, b and M, then evaluates each eligible observation and adds its
// weighted products there or into a worker's own accumulator slot, and finally sums the slots into
// the working set. Observations with central-difference Jacobians run on the calling thread after
// the workers have finished, since they move state parameters. Elimination uses the same
// evaluation but adds to the priors and takes the observation off the active lists, so that later
// builds do not count it twice.
constexpr const char* kUnit = "halden/sumo/sumo_information";

using namespace sumo_internal;

// The two predicates are independent: the implicit robust kind satisfies both, so its weight is
// first derived from a covariance and then reduced if it is an outlier.
bool implicitKind(uint32_t kind) { return kind == SUMO_OBS_IMPLICIT || kind == SUMO_OBS_IMPLICIT_ROBUST; }
bool robustKind(uint32_t kind) { return kind == SUMO_OBS_EXPLICIT_ROBUST || kind == SUMO_OBS_IMPLICIT_ROBUST; }

/// r^T W r.
double weightedSquare(const std::vector<double>& r, const SumoMatrix& W) {
  // r must have as many elements as W has rows and columns; no size is checked here.
  double chi2 = 0;
  for (int i = 0; i < W.rows; ++i)
    for (int j = 0; j < W.cols; ++j) chi2 += r[i] * W(i, j) * r[j];
  return chi2;
}

/// (B S B^T)^-1 into `weight`: the information of an implicit observation's value.
bool implicitWeight(const SumoMatrix& B, const SumoMatrix& covariance, SumoMatrix& weight, SumoMatrix& scratch) {
  // Propagates the covariance through the derivative B of the function by the measurement. With B
  // = 2 and covariance 0.5 the value's covariance is 2 * 0.5 * 2 = 2, so the weight is 0.5. False
  // means the inversion failed.
  scratch.resize(B.rows, covariance.cols);
  addProduct(scratch, B, covariance, 1);
  weight.resize(B.rows, B.rows);
  addProductTranspose(weight, scratch, B, 1);
  return invertSymmetric(weight);
}

/// Central differences of the function by every wanted state, written into the selected Jacobians. The states'
/// parameters are moved and put back, so this runs only where no other thread reads them.
bool bBuildJacobians(SumoObs& observation, const Sumo& sumo, Workspace& workspace) {
  // One evaluation first gives the value's dimension, so that every wanted Jacobian has its size, also one of a
  // state without parameters.
  if (!bEvaluateObsNoJacobians(observation, sumo, workspace)) {
    KYR_ERR("bBuildJacobians", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  const size_t m = workspace.value.size();
  // Keeps the lower evaluation, because the upper one overwrites workspace.value.
  std::vector<double> minus;
  for (size_t i = 0; i < observation.states.size(); ++i) {
    SumoMatrix* J = workspace.selected[i];
    if (!J) continue;
    SumoStateVector* state = observation.states[i];
    J->resize(static_cast<int>(m), state->dimension());
    const double h = state->finiteDifferenceStep;
    for (int j = 0; j < state->dimension(); ++j) {
      // The saved value is put back rather than undone by arithmetic, since adding and subtracting
      // h could leave a rounding error in the state.
      const double keep = state->x[j];
      state->x[j] = keep - h;
      const bool low = bEvaluateObsNoJacobians(observation, sumo, workspace);
      minus = workspace.value;
      state->x[j] = keep + h;
      // The upper evaluation is skipped when the lower one failed, but the parameter is restored
      // on the next line in either case, before any return.
      const bool high = low && bEvaluateObsNoJacobians(observation, sumo, workspace);
      state->x[j] = keep;
      if (!high || workspace.value.size() != m || minus.size() != m) {
        KYR_ERR("bBuildJacobians", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
      // For a value x * x at x = 3 with h = 0.1 this is (9.61 - 8.41) / 0.2 = 6. The step must not
      // be zero. On return workspace.value still holds a displaced evaluation, so the caller has
      // to evaluate again.
      for (size_t r = 0; r < m; ++r) (*J)(static_cast<int>(r), j) = (workspace.value[r] - minus[r]) / (2 * h);
    }
  }
  return true;
}

/// The evaluation's contributions into the chosen set, `sign` times: for each wanted state (W J)^T J and
/// (W J)^T r, for each pair of wanted states the cross block, all times the observation's scale. A failure is
/// recorded under `name`.
bool changeInformation(Sumo& sumo, SumoObs& observation, Workspace& workspace, bool wantVector, bool usePrior, int slot,
                       double sign, const char* name) {
  const size_t count = observation.states.size();
  // The sign goes into the scale, so adding and taking back run through identical products: scale
  // 2 becomes -2 for a decrement.
  const double s = observation.scale * sign;
  SumoOffdiag* hint = nullptr;
  for (size_t i = 0; i < count; ++i) {
    SumoMatrix* Ji = workspace.selected[i];
    if (!Ji) continue;
    SumoStateVector* xi = observation.states[i];
    const SumoMatrix& WJi = workspace.weighted[i];
    // A slot of 0 or more takes precedence over usePrior; only with slot -1 does usePrior choose
    // between the prior and the working set.
    SumoMatrix& A = slot >= 0 ? xi->accumulators[slot].A : usePrior ? xi->A0 : xi->A;
    addTransposeProduct(A, WJi, *Ji, s);
    if (wantVector) {
      // workspace.value already holds the residual here, not the function's value, and WJi already
      // includes any robust reduction.
      std::vector<double>& b = slot >= 0 ? xi->accumulators[slot].b : usePrior ? xi->b0 : xi->b;
      addTransposeMatrixVector(b.data(), WJi, workspace.value.data(), s);
    }
    for (size_t j = i + 1; j < count; ++j) {
      SumoMatrix* Jj = workspace.selected[j];
      if (!Jj) continue;
      SumoStateVector* xj = observation.states[j];
      // A pair has one block, stored with the lower index as its row, whatever the order of the
      // states in the observation. The indices must therefore be valid before this runs.
      const bool iFirst = xi->index < xj->index;
      SumoOffdiag* block = nullptr;
      // Workers only find blocks: a threaded build needs them made beforehand (bSumoCreateOffdiagBlocksBranch).
      if (!bSumoOffdiagSearchGen(sumo, iFirst ? xi : xj, iFirst ? xj : xi, slot < 0, nullptr, hint, &block)) {
        KYR_ERR(name, KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
      if (!block) {
        // A state without parameters contributes a block without elements, so its absence loses
        // nothing.
        if (xi->dimension() == 0 || xj->dimension() == 0) continue;
        KYR_ERR_NEW(name, KYR_ERR_FAILED, kUnit, "block missing", 0);
        return false;
      }
      // The block just found is handed to the next search as its starting hint.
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

bool bIncrementInformationBlocks(Sumo& sumo, SumoObs& observation, Workspace& workspace, bool wantVector, bool usePrior,
                                 int slot) {
  return changeInformation(sumo, observation, workspace, wantVector, usePrior, slot, 1, "bIncrementInformationBlocks");
}

/// Takes back what bIncrementInformationBlocks added for the same evaluation.
bool bDecrementInformationBlocks(Sumo& sumo, SumoObs& observation, Workspace& workspace, bool wantVector, bool usePrior,
                                 int slot) {
  // Cancels the earlier addition only if parameters, weights and wantVector are the same as then,
  // because robust re-weighting is applied only when the vector is wanted.
  return changeInformation(sumo, observation, workspace, wantVector, usePrior, slot, -1, "bDecrementInformationBlocks");
}

/// The observations of a sub-branch walk: all of them, or those the workers may evaluate (analytic Jacobians), or
/// the rest (central differences move the states' parameters, so those are evaluated while no worker runs).
enum class WalkFilter { All, Analytic, Numeric };

// Carries the fixed arguments of one recursive walk. The range first to last selects the states
// that get Jacobians, while pieceStart to pieceEnd, both inclusive, selects the states whose
// observations this walk evaluates. A slot of -1 writes straight into the working set. The
// references mean it must not outlive its sumo and workspace.
struct Walk {
  Sumo& sumo;
  Workspace& workspace;
  uint32_t first, last, pieceStart, pieceEnd;
  int slot;
  WalkFilter filter;
};

bool sbEvaluateObsBranch(const Walk& walk, SumoBranch* branch);

/// The states from position `from` to `to` of one branch, each after its child branch: the observations owned by
/// those whose index lies in the piece.
bool bEvaluateObsStateRange(const Walk& walk, SumoBranch* branch, size_t from, size_t to) {
  // Both ends are inclusive, and the bound on size() cuts off an end beyond the branch.
  for (size_t n = from; n <= to && n < branch->states.size(); ++n) {
    SumoStateVector* state = branch->states[n];
    // The child is walked before the tests below, so an inactive state or one outside the piece
    // still has its subtree visited.
    if (state->child && !sbEvaluateObsBranch(walk, state->child)) return false;
    if (!state->active || state->index < walk.pieceStart || state->index > walk.pieceEnd) continue;
    for (auto it = state->observations.rbegin(); it != state->observations.rend(); ++it) {
      SumoObs& observation = **it;
      // An observation is listed under each of its non-null states; without the ownership test it
      // would be added once per listed state instead of once.
      if (!bSumoObsEligible(observation) || !ownedBy(observation, state, walk.first)) continue;
      if (walk.filter != WalkFilter::All && observation.numericJacobian != (walk.filter == WalkFilter::Numeric))
        continue;
      // The vector is requested unconditionally, so robust re-weighting applies throughout these
      // walks.
      if (!bSumoObsEvaluate(walk.sumo, walk.workspace, observation, true, false, true, walk.first, walk.last,
                            walk.slot))
        return false;
    }
  }
  return true;
}

bool sbEvaluateObsBranch(const Walk& walk, SumoBranch* branch) {
  // An empty branch succeeds at once; size() - 1 would wrap round to the largest size_t.
  return branch->states.empty() || bEvaluateObsStateRange(walk, branch, 0, branch->states.size() - 1);
}

// One worker's share of a root build: a run of the eligible observations evaluated into its own slot.
struct BuildJob {
  Sumo* sumo;
  const std::vector<SumoObs*>* observations;
  // Half-open run within the shared list, so begin equal to end means no work.
  size_t begin, end;
  bool wantVector;
  // Also the worker's number. Each job adds into a different accumulator, which lets workers
  // update the same state without locking.
  int slot;
};

Kyr_Bool gbBuildInformation(void* argument) {
  auto& job = *static_cast<BuildJob*>(argument);
  // The buffers for value, weight and Jacobians are overwritten by each evaluation, so each worker
  // needs a workspace of its own.
  Workspace workspace;
  for (size_t o = job.begin; o < job.end; ++o)
    if (!bSumoObsEvaluate(*job.sumo, workspace, *(*job.observations)[o], job.wantVector, false, true, kSumoNoIndex,
                          kSumoNoIndex, job.slot))
      return 0;
  return 1;
}

// One worker's piece of a sub-branch build.
struct PieceJob {
  Sumo* sumo;
  SumoBranch* branch;
  uint32_t first, last, pieceStart, pieceEnd;
  // Set separately because the unsigned inclusive bounds cannot express an empty piece: one
  // starting at 0 would have to end at -1.
  bool empty;
  int slot;
};

Kyr_Bool gbEvaluatePiece(void* argument) {
  auto& job = *static_cast<PieceJob*>(argument);
  if (job.empty) return 1;
  Workspace workspace;
  // Observations with central differences are left out here, as moving a parameter would disturb
  // other workers reading it; bEvaluateObsBranch picks them up afterwards.
  const Walk walk{*job.sumo,      workspace,    job.first, job.last,
                  job.pieceStart, job.pieceEnd, job.slot,  WalkFilter::Analytic};
  return sbEvaluateObsBranch(walk, job.branch) ? 1 : 0;
}

}  // namespace

// Leaves the function's raw value in workspace.value, before any subtraction from the measurement.
Kyr_Bool bEvaluateObsNoJacobians(SumoObs& observation, const Sumo& sumo, Workspace& workspace) {
  if (observation.kind > SUMO_OBS_IMPLICIT_ROBUST) {
    KYR_ERR_NEW("bEvaluateObsNoJacobians", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  // One null per state rather than a null array, so that a function may index the array by state
  // and find that no Jacobian is wanted.
  const std::vector<SumoMatrix*> none(observation.states.size(), nullptr);
  if (!observation.function(sumo, observation, &workspace.value, none.data(), nullptr)) {
    KYR_ERR("bEvaluateObsNoJacobians", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

// Evaluates one observation and adds it to, or takes it from, one target. The steps depend on each
// other: Jacobians, value, weight, residual, robust reduction, W J, then the block update, which
// reads the residual, selected Jacobians and weighted products left in the workspace.
Kyr_Bool bSumoObsEvaluate(Sumo& sumo, Workspace& workspace, SumoObs& observation, bool wantVector, bool usePrior,
                          bool add, uint32_t first, uint32_t last, int slot) {
  const size_t count = observation.states.size();
  // The arrays only grow, so their storage is reused between observations. They are resized before
  // the pointers in selected are taken, since a later resize could leave those dangling.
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
  // Fills the selected Jacobians before the call below, which then supplies the value at the
  // restored parameters.
  if (observation.numericJacobian && !bBuildJacobians(observation, sumo, workspace)) {
    KYR_ERR("bSumoObsEvaluate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // After central differences the function is given only nulls, so it does not overwrite the
  // Jacobians just computed.
  SumoMatrix* const* jacobians = observation.numericJacobian ? none.data() : workspace.selected.data();
  const bool implicit = implicitKind(observation.kind);
  if (!observation.function(sumo, observation, &workspace.value, jacobians, implicit ? &workspace.dfdz : nullptr)) {
    KYR_ERR("bSumoObsEvaluate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (implicit) {
    // For an implicit observation W is used as the measurement's covariance, not as its
    // information, and so must go through the derivative by the measurement first.
    if (!implicitWeight(workspace.dfdz, observation.W, workspace.weight, workspace.scratch)) {
      KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_NOT_POS_DEF, kUnit, "", 0);
      return 0;
    }
    // Linearising f + J d = 0 gives J d = -f, so the negated value takes the place that z - h has
    // for an explicit observation.
    for (double& f : workspace.value) f = -f;
  } else {
    if (workspace.value.size() != observation.z.size()) {
      KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_MISMATCH, kUnit, "", 0);
      return 0;
    }
    // With a measurement of 5 and a predicted value of 3 the residual is 2.
    for (size_t i = 0; i < observation.z.size(); ++i) workspace.value[i] = observation.z[i] - workspace.value[i];
  }
  // A diagonal weight of an explicit observation is kept as its diagonal: the products are then taken by rows.
  const bool diagonal = !implicit && observation.diagonalWeight;
  const int m = static_cast<int>(workspace.value.size());
  if (diagonal) {
    workspace.vector.resize(m);
    // Copied rather than used in place, because the robust step divides the weights and the
    // observation must keep its own. The stored diagonal must not be longer than the value.
    std::copy(observation.weightDiagonal.begin(), observation.weightDiagonal.end(), workspace.vector.begin());
  } else if (!implicit) {
    // A copy for the same reason: robust division below changes only the workspace.
    workspace.weight = observation.W;
  }
  if (wantVector && robustKind(observation.kind)) {
    double chi2 = 0;
    if (diagonal)
      for (int i = 0; i < m; ++i) chi2 += workspace.value[i] * workspace.value[i] * workspace.vector[i];
    else
      chi2 = weightedSquare(workspace.value, workspace.weight);
    // The test uses the undivided weight and leaves out the observation's scale. With residual 3,
    // weight 2, threshold 10 and factor 4, chi2 is 18, so the observation is an outlier and its
    // weight becomes 0.5. Without wantVector the flag keeps its earlier value.
    observation.outlier = chi2 > observation.robustThreshold;
    if (observation.outlier)
      for (double& w : diagonal ? workspace.vector : workspace.weight.v) w /= observation.robustFactor;
  }
  for (size_t i = 0; i < count; ++i)
    if (SumoMatrix* J = workspace.selected[i]) {
      // Catches a function that sized its Jacobian wrongly before the products below index it by
      // the value's and the state's dimensions.
      if (J->rows != m || J->cols != observation.states[i]->dimension()) {
        KYR_ERR_NEW("bSumoObsEvaluate", KYR_ERR_MISMATCH, kUnit, "", 0);
        return 0;
      }
      SumoMatrix& WJ = workspace.weighted[i];
      if (diagonal) {
        WJ.rows = m, WJ.cols = J->cols;
        // Each element is assigned in the loop, so the old contents need no clearing.
        WJ.v.resize(J->v.size());
        for (int r = 0; r < m; ++r)
          for (int c = 0; c < J->cols; ++c) WJ(r, c) = workspace.vector[r] * (*J)(r, c);
      } else {
        WJ.resize(m, J->cols);
        addProduct(WJ, workspace.weight, *J, 1);
      }
    }
  const bool changed = add ? bIncrementInformationBlocks(sumo, observation, workspace, wantVector, usePrior, slot)
                           : bDecrementInformationBlocks(sumo, observation, workspace, wantVector, usePrior, slot);
  if (!changed) {
    KYR_ERR("bSumoObsEvaluate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

// Stops at the first state that fails. The limit is the highest column index whose off-diagonal
// blocks are reset.
Kyr_Bool bSumoResetInfoBranch(Sumo& sumo, SumoBranch* branch, uint32_t limit) {
  for (SumoStateVector* state : branch->states)
    if (!bSumoResetInfoState(sumo, state, limit)) return 0;
  return 1;
}

Kyr_Bool bSumoResetInfoState(Sumo& sumo, SumoStateVector* state, uint32_t limit) {
  // The child branch is reset also under an inactive state: the elimination walks it all the same.
  if (state->child && !bSumoResetInfoBranch(sumo, state->child, limit)) return 0;
  if (!state->active) return 1;
  // Starting from a copy of the prior discards the previous build and keeps the eliminated
  // observations' information.
  state->A = state->A0;
  state->b = state->b0;
  // A has just been replaced, so a factorisation made from its old contents no longer applies.
  state->factorised = false;
  for (SumoThreadInfo& slot : state->accumulators) {
    // Slots start at zero and not at the prior: the prior is already in the working set and would
    // be counted again for each slot at the merge.
    slot.A.resize(state->dimension(), state->dimension());
    slot.b.assign(state->dimension(), 0.0);
  }
  // Relies on the row list being ordered by ascending column index, since it stops at the first
  // block beyond the limit. A block is reached through its row state only, so it is reset once.
  for (SumoOffdiag* block = state->rowHead; block && block->column->index <= limit; block = block->rowNext) {
    block->M = block->M0;
    for (SumoMatrix& slot : block->accumulators) std::fill(slot.v.begin(), slot.v.end(), 0.0);
  }
  return 1;
}

// Adds the slots without clearing them, so a reset must come between two merges or the same
// contributions count twice. With 2 already in A and slots holding 3 and 4 the result is 9.
// Without workers it does nothing.
void vMergeThreadInfoState(Sumo& sumo, SumoStateVector* state, uint32_t limit, bool usePrior) {
  if (sumo.threadCount == 0) return;
  if (state->child) bMergeThreadInfoBranch(sumo, state->child, limit, usePrior);
  if (!state->active) return;
  SumoMatrix& A = usePrior ? state->A0 : state->A;
  std::vector<double>& b = usePrior ? state->b0 : state->b;
  for (const SumoThreadInfo& slot : state->accumulators) {
    // Adds element by element, which requires the slot to have the same layout as its target.
    for (size_t i = 0; i < slot.A.v.size(); ++i) A.v[i] += slot.A.v[i];
    for (size_t i = 0; i < slot.b.size(); ++i) b[i] += slot.b[i];
  }
  // Uses the same ordering and stopping rule as the reset, so the blocks merged here are those
  // whose slots were cleared for that limit.
  for (SumoOffdiag* block = state->rowHead; block && block->column->index <= limit; block = block->rowNext) {
    SumoMatrix& M = usePrior ? block->M0 : block->M;
    for (const SumoMatrix& slot : block->accumulators)
      for (size_t i = 0; i < slot.v.size(); ++i) M.v[i] += slot.v[i];
  }
}

void bMergeThreadInfoBranch(Sumo& sumo, SumoBranch* branch, uint32_t limit, bool usePrior) {
  for (SumoStateVector* state : branch->states) vMergeThreadInfoState(sumo, state, limit, usePrior);
}

// The root is built from the problem's flat observation list, split evenly over the workers. A
// sub-branch is built by walking its states within first to last, and there the vector is built
// whatever wantVector says.
Kyr_Bool bSumoBuildInformationBlocksBranch(Sumo& sumo, SumoBranch* branch, bool wantVector, uint32_t first,
                                           uint32_t last) {
  // Renumbering comes first because the index order decides which state is a block's row and where
  // the list walks stop.
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  if (branch != sumo.root) {
    if (!bSumoResetInfoBranch(sumo, branch, last) || !bEvaluateObsBranch(sumo, branch, first, last, sumo.callbacks)) {
      KYR_ERR("bSumoBuildInformationBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    return 1;
  }
  bSumoResetInfoBranch(sumo, branch, kSumoNoIndex);
  // Every eligible observation, newest first. Central differences move the states' parameters: those observations
  // are differentiated on the caller's thread, after the workers.
  std::vector<SumoObs*> list, serial;
  // Workers may evaluate what goes into list, while serial waits until they have finished.
  for (auto it = sumo.observations.rbegin(); it != sumo.observations.rend(); ++it)
    if (bSumoObsEligible(**it)) ((*it)->numericJacobian ? serial : list).push_back(*it);

  Workspace workspace;
  if (sumo.threadCount == 0) {
    // Without workers everything is evaluated here, straight into the working set.
    serial.insert(serial.begin(), list.begin(), list.end());
  } else {
    const uint32_t n = sumo.threadCount;
    std::vector<Chunk> chunks;
    std::vector<BuildJob> jobs;
    // Both arrays are allocated before a worker starts, so running out of memory leaves no job
    // half launched.
    try {
      chunks = chunkList(list.size(), n);
      jobs.resize(n);
    } catch (const std::bad_alloc&) {
      KYR_ERR_NEW("bSumoBuildInformationBlocksBranch", KYR_ERR_NO_MEMORY, kUnit, "",
                  static_cast<int>(n * (sizeof(Chunk) + sizeof(BuildJob))));
      return 0;
    }
    for (uint32_t t = 0; t < n; ++t)
      jobs[t] = {&sumo, &list, chunks[t].begin, chunks[t].end, wantVector, static_cast<int>(t)};
    // The pool receives the jobs as raw memory with their size as stride, hence the void pointer
    // in gbBuildInformation.
    if (!gbThreadedWorkerPoolRunAll(gbBuildInformation, jobs.data(), sizeof(BuildJob), n, sumo.callbacks)) {
      KYR_ERR("bSumoBuildInformationBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  }
  // Runs on this thread with slot -1, so it writes the working set directly and may ask for
  // missing blocks to be made.
  for (SumoObs* observation : serial)
    if (!bSumoObsEvaluate(sumo, workspace, *observation, wantVector, false, true, kSumoNoIndex, kSumoNoIndex, -1)) {
      KYR_ERR("bSumoBuildInformationBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  // Comes last, when no worker writes its slot any more; with no threads it returns at once.
  bMergeThreadInfoBranch(sumo, branch, last, false);
  return 1;
}

// Adds to whatever the working set and slots hold, so the caller resets them first, as
// bSumoBuildInformationBlocksBranch does. Null callbacks force the whole walk onto the calling
// thread.
Kyr_Bool bEvaluateObsBranch(Sumo& sumo, SumoBranch* branch, uint32_t first, uint32_t last,
                            const HaldenCallbackStruct* callbacks) {
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  const uint32_t n = callbacks ? sumo.threadCount : 0;
  if (n == 0) {
    Workspace workspace;
    if (!sbEvaluateObsBranch(sumo, workspace, branch, first, last, first, last, -1)) {
      KYR_ERR("bEvaluateObsBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    return 1;
  }
  // Piece t starts at first + floor(t (last - first) / n) and ends just before the next one; the last ends at last.
  std::vector<PieceJob> jobs;
  try {
    jobs.resize(n);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("bEvaluateObsBranch", KYR_ERR_NO_MEMORY, kUnit, "", static_cast<int>(n * sizeof(PieceJob)));
    return 0;
  }
  // Computed in 64 bits because t * span can exceed 32 bits. With first 0, last 9 and four workers
  // the starts are 0, 2, 4 and 6, giving pieces 0-1, 2-3, 4-5 and 6-9.
  const uint64_t span = static_cast<uint64_t>(last) - first;
  auto pieceStart = [&](uint32_t t) { return static_cast<uint64_t>(first) + t * span / n; };
  for (uint32_t t = 0; t < n; ++t) {
    const uint64_t start = pieceStart(t);
    // The last piece ends one past last, also in 64 bits, so that the addition cannot wrap even
    // for the largest 32-bit index.
    const uint64_t next = t + 1 == n ? static_cast<uint64_t>(last) + 1 : pieceStart(t + 1);
    // Converts the exclusive end into an inclusive one. With first 5, last 6 and four workers the
    // first three pieces start and end at 5 and are marked empty, and the fourth takes 5 to 6.
    jobs[t] = {&sumo,
               branch,
               first,
               last,
               static_cast<uint32_t>(start),
               static_cast<uint32_t>(next - (next > start ? 1 : 0)),
               next <= start,
               static_cast<int>(t)};
  }
  if (!gbThreadedWorkerPoolRunAll(gbEvaluatePiece, jobs.data(), sizeof(PieceJob), n, callbacks)) {
    KYR_ERR("bEvaluateObsBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  Workspace workspace;
  // Covers the full index range, not a piece, because the workers passed over these observations
  // in all pieces.
  const Walk numeric{sumo, workspace, first, last, first, last, -1, WalkFilter::Numeric};
  if (!sbEvaluateObsBranch(numeric, branch)) {
    KYR_ERR("bEvaluateObsBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  bMergeThreadInfoBranch(sumo, branch, last, false);
  return 1;
}

Kyr_Bool sbEvaluateObsBranch(Sumo& sumo, Workspace& workspace, SumoBranch* branch, uint32_t first, uint32_t last,
                             uint32_t pieceStart, uint32_t pieceEnd, int slot) {
  // No filter: with a single walk running, central differences may be evaluated along with the
  // rest.
  const Walk walk{sumo, workspace, first, last, pieceStart, pieceEnd, slot, WalkFilter::All};
  if (!sbEvaluateObsBranch(walk, branch)) {
    KYR_ERR("sbEvaluateObsBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bEvaluateObsStateRange(Sumo& sumo, Workspace& workspace, SumoStateVector* firstState,
                                SumoStateVector* lastState, uint32_t first, uint32_t last, uint32_t pieceStart,
                                uint32_t pieceEnd, int slot) {
  // Positions are only comparable within one branch, so both states must belong to the same one.
  // If the first state lies after the last, the range is empty and the call succeeds.
  if (!firstState || !lastState || !firstState->branch || firstState->branch != lastState->branch) {
    KYR_ERR_NEW("bEvaluateObsStateRange", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  const Walk walk{sumo, workspace, first, last, pieceStart, pieceEnd, slot, WalkFilter::All};
  if (!bEvaluateObsStateRange(walk, firstState->branch, positionInBranch(firstState), positionInBranch(lastState))) {
    KYR_ERR("bEvaluateObsStateRange", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bDetachObservation(Sumo& sumo, SumoObs& observation) {
  // The eliminated flag decides which pair of lists is searched, so it has to describe where the
  // observation is listed at this moment. This function leaves the flag as it is.
  auto listOf = [&](SumoStateVector* state) -> std::vector<SumoObs*>& {
    return observation.eliminated ? state->eliminatedObservations : state->observations;
  };
  std::vector<SumoObs*>& problem = observation.eliminated ? sumo.eliminated : sumo.observations;
  // Every list is looked at before any is changed, so that a refusal leaves them as they were. A null state of the
  // observation is passed to its function as given and lists nothing.
  const auto listed = [&](const std::vector<SumoObs*>& list) {
    return std::find(list.begin(), list.end(), &observation) != list.end();
  };
  bool found = listed(problem);
  for (SumoStateVector* state : observation.states) found = found && (!state || listed(listOf(state)));
  if (!found) {
    KYR_ERR_NEW("bDetachObservation", KYR_ERR_FAILED, kUnit, "not listed", 0);
    return 0;
  }
  std::erase(problem, &observation);
  // A state that occurs twice in the observation does no harm: the first erase removes every
  // matching entry and the second finds none.
  for (SumoStateVector* state : observation.states)
    if (state) std::erase(listOf(state), &observation);
  return 1;
}

Kyr_Bool bSumoObsEliminate(Sumo& sumo, Workspace& workspace, SumoObs& observation) {
  // Returning early keeps a repeated call from adding the same information to the priors twice.
  if (observation.eliminated) return 1;
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  // Evaluation comes before detaching, so a failed evaluation leaves the observation on its active
  // lists. The contribution goes into the priors only; the working set receives it at the next
  // reset.
  if (!bSumoObsEvaluate(sumo, workspace, observation, true, true, true, kSumoNoIndex, kSumoNoIndex, -1) ||
      !bDetachObservation(sumo, observation)) {
    KYR_ERR("bSumoObsEliminate", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // The lists are kept oldest first: the newest eliminated observation is at their end.
  sumo.eliminated.push_back(&observation);
  for (SumoStateVector* state : observation.states)
    if (state) state->eliminatedObservations.push_back(&observation);
  // The prior was linearised at the current parameters, so these are copied now, before later
  // steps move the states. A null state gets an empty entry, which keeps positions matching those
  // in observation.states.
  if (observation.keepLinearisationPoint) {
    observation.linearisationPoints.clear();
    for (const SumoStateVector* state : observation.states)
      observation.linearisationPoints.push_back(state ? state->x : std::vector<double>{});
  }
  // Set last, because bDetachObservation above still has to look in the active lists.
  observation.eliminated = true;
  return 1;
}

Kyr_Bool bSumoObsEliminateSelected(Sumo& sumo, Workspace& workspace, const std::function<bool(const SumoObs&)>& select,
                                   const HaldenCallbackStruct* callbacks) {
  // Each elimination is a single evaluation into the priors, made on the caller's thread whatever the host offers.
  (void)callbacks;
  // Works on a copy, since each elimination erases from sumo.observations and would invalidate
  // iterators into it.
  const std::vector<SumoObs*> list(sumo.observations.rbegin(), sumo.observations.rend());
  // A failure stops the loop, but the observations eliminated before it stay eliminated.
  for (SumoObs* observation : list)
    if (select(*observation) && !bSumoObsEliminate(sumo, workspace, *observation)) {
      KYR_ERR("bSumoObsEliminateSelected", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  return 1;
}

// Moves the prior vectors along with the states by subtracting the prior matrix times the vectors
// in b, which are read here as steps. With A0 = 4, b0 = 8 and b = 1.5 the new b0 is 2. Only b0 is
// written and only b is read, so the order of the states does not affect the result.
Kyr_Bool sbAdjustInformationVectorBranch(Workspace& workspace, SumoBranch* branch, uint32_t first, uint32_t last) {
  (void)workspace;
  const bool ok = forEachStateLeavesFirst(branch, [&](SumoStateVector* state) {
    if (!state->active) return true;
    const size_t n = static_cast<size_t>(state->dimension());
    // Sizes are compared before any arithmetic on this state, so a mismatch leaves its b0
    // untouched.
    if (state->b0.size() != n || state->b.size() != n || state->A0.rows != static_cast<int>(n) ||
        state->A0.cols != static_cast<int>(n))
      return false;
    addMatrixVector(state->b0.data(), state->A0, state->b.data(), -1);
    // Here the state is the block's column, and the block is stored only once under its row, so
    // the transpose supplies this half of the symmetric product. Stopping below first relies on
    // the list running from high to low row indices.
    for (SumoOffdiag* block = state->columnHead; block && block->row->index >= first; block = block->columnNext) {
      if (block->M0.rows != block->row->dimension() || block->M0.cols != static_cast<int>(n)) return false;
      addTransposeMatrixVector(state->b0.data(), block->M0, block->row->b.data(), -1);
    }
    // The other half, with the state as row and the column indices ascending. A block of 2 with a
    // neighbour's b of 1 takes a further 2 off b0.
    for (SumoOffdiag* block = state->rowHead; block && block->column->index <= last; block = block->rowNext) {
      if (block->M0.rows != static_cast<int>(n) || block->M0.cols != block->column->dimension()) return false;
      addMatrixVector(state->b0.data(), block->M0, block->column->b.data(), -1);
    }
    return true;
  });
  if (!ok) {
    KYR_ERR_NEW("sbAdjustInformationVectorBranch", KYR_ERR_MISMATCH, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool sbAdjustInformationVectorBranch(SumoBranch* branch, uint32_t first, uint32_t last) {
  // For callers without a workspace; the other overload accepts one but does not use it.
  Workspace workspace;
  return sbAdjustInformationVectorBranch(workspace, branch, first, last);
}
