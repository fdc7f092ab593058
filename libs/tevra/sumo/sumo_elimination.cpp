// The block Cholesky solve of the damped normal equations, in state-index order (leaves of the branch tree first).
//
// Eliminating state p with A_p = L_p L_p^T: its row blocks become M := L_p^-1 M, its vector b_p := L_p^-1 b_p, and
// every pair of its neighbours j < k receives the Schur update A_j -= M_pj^T M_pj, M_jk -= M_pj^T M_pk,
// b_j -= M_pj^T b_p. Fill-in only couples neighbours of higher index, so a tree of independent branches (the regions
// of a track hanging from their motion states) eliminates without coupling the branches. The backward pass solves
// delta_s = L_s^-T (b_s - sum_j M_sj delta_j) from the last index down, or instead builds the blocks of the inverse
// (the covariance) for every state and every stored block.
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

constexpr const char* kUnit = "halden/sumo/sumo_elimination";

using namespace sumo_internal;

// One Schur update: the column state of `block` and the blocks of its row that p's row reaches.
struct EliminationJob {
  Sumo* sumo;
  uint32_t limit;
  int32_t* result;  ///< 0 success, -1 failure; null: the failure is recorded instead
  SumoOffdiag* block;
};

/// Updates the column state j of block (p, j) from p's row. Each job of a batch writes only j's diagonal block and
/// blocks of j's row, and reads only p's row, which no job writes. Always true: the outcome is in the result slot.
Kyr_Bool gbEliminationWorker(void* argument) {
  auto& job = *static_cast<EliminationJob*>(argument);
  auto fail = [&] {
    if (job.result)
      *job.result = -1;
    else
      KYR_ERR_NEW("sbRecursiveEliminationState", KYR_ERR_FAILED, kUnit, "", 0);
    return static_cast<Kyr_Bool>(1);
  };
  if (job.result) *job.result = 0;
  const SumoOffdiag* B = job.block;
  if (B->M.allZero()) return 1;
  SumoStateVector* j = B->column;
  if (!j->factorised) {
    addTransposeProduct(j->A, B->M, B->M, -1);
  } else if (j->A.rows == 1 && j->A.cols == 1) {
    // A factor of one element is reduced by the update's only element.
    double s = 0;
    for (int r = 0; r < B->M.rows; ++r) s += B->M(r, 0) * B->M(r, 0);
    j->A(0, 0) -= s;
  } else {
    return fail();
  }
  SumoOffdiag* hint = nullptr;
  for (const SumoOffdiag* B2 = B->rowNext; B2 && B2->column->index <= job.limit; B2 = B2->rowNext) {
    if (B2->M.allZero()) continue;
    SumoOffdiag* jk = nullptr;
    if (!bSumoOffdiagSearchGen(*job.sumo, j, B2->column, false, nullptr, hint, &jk) || !jk) return fail();
    hint = jk;
    addTransposeProduct(jk->M, B->M, B2->M, -1);
  }
  return 1;
}

/// One forward or backward pass. `quiet`: the caller takes a factorisation failure from `code` and the pass records
/// nothing of its own.
struct Pass {
  Sumo& sumo;
  Workspace& workspace;
  bool update;
  uint32_t limit;  ///< the forward pass: the highest column index of the blocks it walks
  uint32_t first, last;
  const SumoStateVector* endState;
  const HaldenCallbackStruct* callbacks;
  bool quiet;
  int code = 0;  ///< the Cholesky code of a factorisation that failed
};

bool sbRecursiveEliminationState(Pass& pass, SumoStateVector* p) {
  Sumo& sumo = pass.sumo;
  const bool update = pass.update;
  const uint32_t limit = pass.limit;
  const int code = cholesky(p->A);
  if (code != 0) {
    pass.code = code;
    if (!pass.quiet) KYR_ERR_NEW("sbRecursiveEliminationState", code, kUnit, "", 0);
    return false;
  }
  p->factorised = true;
  if (update) forwardSubstitute(p->A, p->b.data());
  std::vector<SumoOffdiag*> row;
  for (SumoOffdiag* B = p->rowHead; B && B->column->index <= limit; B = B->rowNext) {
    forwardSubstituteColumns(p->A, B->M);
    if (update) addTransposeMatrixVector(B->column->b.data(), B->M, p->b.data(), -1);
    row.push_back(B);
  }
  // Fill-in first, so that no list changes while the workers run.
  for (size_t a = 0; a < row.size(); ++a) {
    if (row[a]->M.allZero()) continue;
    for (size_t c = a + 1; c < row.size(); ++c) {
      if (row[c]->M.allZero()) continue;
      SumoOffdiag* made = nullptr;
      if (!bSumoOffdiagSearchGen(sumo, row[a]->column, row[c]->column, true, nullptr, nullptr, &made)) {
        if (!pass.quiet) KYR_ERR("sbRecursiveEliminationState", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
    }
  }
  const uint32_t batch = slotCount(sumo);
  std::vector<int32_t> results(row.size(), 0);
  std::vector<EliminationJob> jobs;
  for (size_t start = 0; start < row.size(); start += batch) {
    jobs.clear();
    for (size_t k = start; k < std::min(row.size(), start + batch); ++k)
      jobs.push_back({&sumo, limit, &results[k], row[k]});
    if (!gbThreadedWorkerPoolRunAll(gbEliminationWorker, jobs.data(), sizeof(EliminationJob),
                                    static_cast<uint32_t>(jobs.size()), pass.callbacks)) {
      KYR_ERR("bSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
    for (const EliminationJob& job : jobs)
      if (*job.result < 0) {
        if (!pass.quiet) KYR_ERR_NEW("sbRecursiveEliminationState", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
  }
  return true;
}

bool sbRecursiveEliminationBranch(Pass& pass, SumoBranch* branch);

/// States `from` to `to` of a branch in increasing index: each state's child branch, then the state.
bool sbRecursiveEliminationStateRange(Pass& pass, SumoBranch* branch, size_t from, size_t to) {
  for (size_t n = from; n <= to && n < branch->states.size(); ++n) {
    SumoStateVector* p = branch->states[n];
    if ((p->child && !sbRecursiveEliminationBranch(pass, p->child)) ||
        (p->active && !sbRecursiveEliminationState(pass, p))) {
      if (!pass.quiet)
        KYR_ERR("sbRecursiveEliminationStateRange", pass.code ? pass.code : KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
  }
  return true;
}

bool sbRecursiveEliminationBranch(Pass& pass, SumoBranch* branch) {
  if (branch->states.empty() || sbRecursiveEliminationStateRange(pass, branch, 0, branch->states.size() - 1))
    return true;
  if (!pass.quiet) KYR_ERR("sbRecursiveEliminationBranch", pass.code ? pass.code : KYR_ERR_FAILED, kUnit, "", 0);
  return false;
}

bool sameBranch(const SumoStateVector* firstState, const SumoStateVector* lastState) {
  return firstState && lastState && firstState->branch && firstState->branch == lastState->branch;
}

/// The increment of state s from its vector and the increments of its higher-index neighbours, then the vectors of
/// its lower-index neighbours lose its share.
void backSubstituteIncrement(SumoStateVector* s, uint32_t first) {
  backSubstitute(s->A, s->b.data());
  for (SumoOffdiag* B = s->columnHead; B && B->row->index >= first; B = B->columnNext)
    addMatrixVector(B->row->b.data(), B->M, s->b.data(), -1);
  s->covarianceDone = false;
}

/// The covariance blocks of s: K_sj for its row blocks and its own covariance, from those of higher index.
bool covarianceState(Sumo& sumo, SumoStateVector* s, uint32_t last) {
  std::vector<SumoOffdiag*> row;
  for (SumoOffdiag* B = s->rowHead; B && B->column->index <= last; B = B->rowNext) {
    backSubstituteColumns(s->A, B->M);  // now A_s^-1 times the block as built
    std::fill(B->K.v.begin(), B->K.v.end(), 0.0);
    row.push_back(B);
  }
  for (size_t n = 0; n < row.size(); ++n) {
    SumoOffdiag* B1 = row[n];
    SumoStateVector* j = B1->column;
    // K_sj -= sum over k of M_sk Sigma_kj, Sigma_kj being K_kj below j, Sigma_j at j and K_jk^T above it.
    for (size_t m = 0; m < row.size(); ++m) {
      SumoStateVector* k = row[m]->column;
      if (k == j) {
        addProduct(B1->K, row[m]->M, j->covariance, -1);
        continue;
      }
      SumoOffdiag* between = nullptr;
      const bool below = m < n;
      if (!bSumoOffdiagSearchGen(sumo, below ? k : j, below ? j : k, false, nullptr, nullptr, &between)) return false;
      if (!between) continue;
      if (below)
        addProduct(B1->K, row[m]->M, between->K, -1);
      else
        addProductTranspose(B1->K, row[m]->M, between->K, -1);
    }
  }
  // Sigma_s = A_s^-1 - sum_j K_sj M_sj^T, with A_s^-1 = L^-T L^-1.
  const int d = s->dimension();
  s->covariance.resize(d, d);
  for (int i = 0; i < d; ++i) s->covariance(i, i) = 1;
  forwardSubstituteColumns(s->A, s->covariance);
  backSubstituteColumns(s->A, s->covariance);
  for (const SumoOffdiag* B : row) addProductTranspose(s->covariance, B->K, B->M, -1);
  s->covarianceDone = true;
  return true;
}

/// One active state of the backward pass: its increment, or its covariance blocks (and those of the listed states
/// that depend on it).
bool sbBackSubstitutionState(Pass& pass, SumoStateVector* s) {
  const bool ok = pass.update ? (backSubstituteIncrement(s, pass.first == kSumoNoIndex ? 0 : pass.first), true)
                              : covarianceState(pass.sumo, s, pass.last) &&
                                    (!pass.endState || bApplyElimCovIncrements(pass.workspace, s, pass.endState));
  if (!ok) KYR_ERR("sbBackSubstitutionState", KYR_ERR_FAILED, kUnit, "", 0);
  return ok;
}

bool sbBackSubstitutionBranch(Pass& pass, SumoBranch* branch);

/// States `to` down to `from` of a branch: each state, then its child branch (the reverse of the elimination).
bool sbBackSubstitutionStateRange(Pass& pass, SumoBranch* branch, size_t from, size_t to) {
  for (size_t n = std::min(to + 1, branch->states.size()); n-- > from;) {
    SumoStateVector* s = branch->states[n];
    if ((s->active && !sbBackSubstitutionState(pass, s)) || (s->child && !sbBackSubstitutionBranch(pass, s->child))) {
      KYR_ERR("sbBackSubstitutionStateRange", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
  }
  return true;
}

bool sbBackSubstitutionBranch(Pass& pass, SumoBranch* branch) {
  if (branch->states.empty() || sbBackSubstitutionStateRange(pass, branch, 0, branch->states.size() - 1)) return true;
  KYR_ERR("sbBackSubstitutionBranch", KYR_ERR_FAILED, kUnit, "", 0);
  return false;
}

}  // namespace

namespace sumo_internal {

bool sbRecursiveEliminationBranch(Sumo& sumo, Workspace& workspace, SumoBranch* branch, bool update, uint32_t limit,
                                  int* failure, const HaldenCallbackStruct* callbacks) {
  Pass pass{sumo, workspace, update, limit, 0, kSumoNoIndex, nullptr, callbacks, failure != nullptr};
  const bool ok = ::sbRecursiveEliminationBranch(pass, branch);
  if (failure) *failure = ok ? 0 : pass.code;
  return ok;
}

bool sbRecursiveEliminationBranch(Sumo& sumo, SumoBranch* branch, bool update, uint32_t limit, int* failure,
                                  const HaldenCallbackStruct* callbacks) {
  Workspace workspace;
  return sbRecursiveEliminationBranch(sumo, workspace, branch, update, limit, failure, callbacks);
}

bool sbRecursiveEliminationStateRange(Sumo& sumo, Workspace& workspace, SumoStateVector* firstState,
                                      SumoStateVector* lastState, bool update, uint32_t limit, int* failure,
                                      const HaldenCallbackStruct* callbacks) {
  if (failure) *failure = 0;
  if (!sameBranch(firstState, lastState)) {
    KYR_ERR_NEW("sbRecursiveEliminationStateRange", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return false;
  }
  Pass pass{sumo, workspace, update, limit, 0, kSumoNoIndex, nullptr, callbacks, failure != nullptr};
  const bool ok = ::sbRecursiveEliminationStateRange(pass, firstState->branch, positionInBranch(firstState),
                                                     positionInBranch(lastState));
  if (failure) *failure = ok ? 0 : pass.code;
  return ok;
}

bool sbBackSubstitutionBranch(Sumo& sumo, Workspace& workspace, SumoBranch* branch, const SumoStateVector* endState,
                              bool update, uint32_t first, uint32_t last) {
  Pass pass{sumo, workspace, update, last, first, last, endState, sumo.callbacks, false};
  return ::sbBackSubstitutionBranch(pass, branch);
}

bool sbBackSubstitutionBranch(Sumo& sumo, SumoBranch* branch, const SumoStateVector* endState, bool update,
                              uint32_t first, uint32_t last) {
  Workspace workspace;
  return sbBackSubstitutionBranch(sumo, workspace, branch, endState, update, first, last);
}

bool sbBackSubstitutionStateRange(Sumo& sumo, Workspace& workspace, SumoStateVector* firstState,
                                  SumoStateVector* lastState, const SumoStateVector* endState, bool update,
                                  uint32_t first, uint32_t last) {
  if (!sameBranch(firstState, lastState)) {
    KYR_ERR_NEW("sbBackSubstitutionStateRange", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return false;
  }
  Pass pass{sumo, workspace, update, last, first, last, endState, sumo.callbacks, false};
  return ::sbBackSubstitutionStateRange(pass, firstState->branch, positionInBranch(firstState),
                                        positionInBranch(lastState));
}

}  // namespace sumo_internal
