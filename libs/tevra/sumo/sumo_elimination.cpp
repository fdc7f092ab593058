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
  SumoOffdiag* block;
  int result;
};

/// Updates the column state j of block (p, j) from p's row. Each job of a batch writes only j's diagonal block and
/// blocks of j's row, and reads only p's row, which no job writes.
Kyr_Bool gbEliminationWorker(void* argument) {
  auto& job = *static_cast<EliminationJob*>(argument);
  job.result = 0;
  const SumoOffdiag* B = job.block;
  if (B->M.allZero()) return 1;
  SumoStateVector* j = B->column;
  addTransposeProduct(j->A, B->M, B->M, -1);
  SumoOffdiag* hint = nullptr;
  for (const SumoOffdiag* B2 = B->rowNext; B2 && B2->column->index <= job.limit; B2 = B2->rowNext) {
    if (B2->M.allZero()) continue;
    SumoOffdiag* jk = nullptr;
    if (!bSumoOffdiagSearchGen(*job.sumo, j, B2->column, false, hint, &jk) || !jk) {
      job.result = -1;
      return 1;
    }
    hint = jk;
    addTransposeProduct(jk->M, B->M, B2->M, -1);
  }
  return 1;
}

bool sbRecursiveEliminationState(Sumo& sumo, SumoStateVector* p, bool update, uint32_t limit, int& failure) {
  const int code = cholesky(p->A);
  if (code != 0) {
    failure = code;
    return false;
  }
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
      if (!bSumoOffdiagSearchGen(sumo, row[a]->column, row[c]->column, true, nullptr, &made)) {
        KYR_ERR("sbRecursiveEliminationState", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
    }
  }
  const uint32_t batch = slotCount(sumo);
  std::vector<EliminationJob> jobs;
  for (size_t start = 0; start < row.size(); start += batch) {
    jobs.clear();
    for (size_t k = start; k < std::min(row.size(), start + batch); ++k) jobs.push_back({&sumo, limit, row[k], 0});
    if (!gbThreadedWorkerPoolRunAll(gbEliminationWorker, jobs.data(), sizeof(EliminationJob),
                                    static_cast<uint32_t>(jobs.size()), sumo.callbacks)) {
      KYR_ERR("bSumoComputeResidualBranch", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
    for (const EliminationJob& job : jobs)
      if (job.result < 0) {
        KYR_ERR_NEW("sbRecursiveEliminationState", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
  }
  return true;
}

/// The increment of state s from its vector and the increments of its higher-index neighbours, then the vectors of
/// its lower-index neighbours lose its share.
void sbBackSubstitutionState(SumoStateVector* s, uint32_t first) {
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
      if (!bSumoOffdiagSearchGen(sumo, below ? k : j, below ? j : k, false, nullptr, &between)) return false;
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

/// States of a branch in reverse elimination order: from the last to the first, each state's child branch right
/// after the state.
template <typename Visit>
bool forEachStateRootFirst(SumoBranch* branch, Visit&& visit) {
  for (auto it = branch->states.rbegin(); it != branch->states.rend(); ++it) {
    if (!visit(*it)) return false;
    if ((*it)->child && !forEachStateRootFirst((*it)->child, visit)) return false;
  }
  return true;
}

}  // namespace

namespace sumo_internal {

bool sbRecursiveEliminationBranch(Sumo& sumo, SumoBranch* branch, bool update, uint32_t limit, int& failure) {
  failure = 0;
  return forEachStateLeavesFirst(branch, [&](SumoStateVector* p) {
    return !p->active || sbRecursiveEliminationState(sumo, p, update, limit, failure);
  });
}

bool sbBackSubstitutionBranch(Sumo& sumo, SumoBranch* branch, bool update, uint32_t first, uint32_t last,
                              const SumoStateVector* endState) {
  const bool ok = forEachStateRootFirst(branch, [&](SumoStateVector* s) {
    if (!s->active) return true;
    if (update) {
      sbBackSubstitutionState(s, first == kSumoNoIndex ? 0 : first);
      return true;
    }
    return covarianceState(sumo, s, last) && (!endState || bApplyElimCovIncrements(s, endState));
  });
  if (!ok) KYR_ERR("sbBackSubstitutionBranch", KYR_ERR_FAILED, kUnit, "", 0);
  return ok;
}

}  // namespace sumo_internal
