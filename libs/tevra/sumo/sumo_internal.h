// What the optimiser's source units share: dense block arithmetic, block lists and walks over the branch tree.
#pragma once

#include <algorithm>
#include <vector>

#include "tevra/sumo/sumo.h"

namespace sumo_internal {

/// Worker slots of the accumulators: at least one, so that a problem without callbacks runs on its caller's thread.
inline uint32_t slotCount(const Sumo& sumo) { return std::max<uint32_t>(1, sumo.threadCount); }

/// The Cholesky factor L (lower triangle, the upper cleared) of a symmetric positive definite block in place.
/// 0 on success; 17 when not positive definite, 14 for an all-zero block.
int cholesky(SumoMatrix& A);
/// x := L^-1 x and x := L^-T x for a factor L.
void forwardSubstitute(const SumoMatrix& L, double* x);
void backSubstitute(const SumoMatrix& L, double* x);
/// Columns of M: M := L^-1 M and M := L^-T M.
void forwardSubstituteColumns(const SumoMatrix& L, SumoMatrix& M);
void backSubstituteColumns(const SumoMatrix& L, SumoMatrix& M);
/// The inverse of a symmetric positive definite block in place; false when it is not.
bool invertSymmetric(SumoMatrix& A);

/// C += sign * A^T B, C -= A B and similar products of dense blocks.
void addTransposeProduct(SumoMatrix& C, const SumoMatrix& A, const SumoMatrix& B, double sign);
void addProduct(SumoMatrix& C, const SumoMatrix& A, const SumoMatrix& B, double sign);
/// C += sign * A B^T.
void addProductTranspose(SumoMatrix& C, const SumoMatrix& A, const SumoMatrix& B, double sign);
/// y += sign * A x, y += sign * A^T x.
void addMatrixVector(double* y, const SumoMatrix& A, const double* x, double sign);
void addTransposeMatrixVector(double* y, const SumoMatrix& A, const double* x, double sign);

/// Releases every block of the state's row list (the problem is going).
void freeRowList(SumoStateVector* state);
/// Takes every block of the state out of its partners' lists and releases them.
void unlinkAndFreeBlocks(SumoStateVector* state);

/// Calls `visit` on every state of the branch's subtree in elimination order: each state's child branch first.
template <typename Visit>
bool forEachStateLeavesFirst(SumoBranch* branch, Visit&& visit) {
  for (SumoStateVector* state : branch->states) {
    if (state->child && !forEachStateLeavesFirst(state->child, visit)) return false;
    if (!visit(state)) return false;
  }
  return true;
}

/// True when the state lies in [first, last] (first = kSumoNoIndex: every state).
inline bool inRange(const SumoStateVector* state, uint32_t first, uint32_t last) {
  return first == kSumoNoIndex || (state->index >= first && state->index <= last);
}

/// True when the observation belongs to `owner` in a walk over [first, ...): none of its states has an index in
/// [first, index(owner)), so that it is met first at `owner`.
bool ownedBy(const SumoObs& observation, const SumoStateVector* owner, uint32_t first);

/// b0 -= A0 delta for every active state of the branch's subtree after an accepted step, while the working
/// vectors still hold the increments, so that the priors stay linearised about the new parameters.
void sbAdjustInformationVectorBranch(SumoBranch* branch, uint32_t first, uint32_t last);

/// The forward pass of the block Cholesky solve over the branch's subtree, blocks up to index `limit`. With
/// `update` the information vectors are carried along. A factorisation that fails gives its code in `failure`
/// (without error records); other failures return false with `failure` 0.
bool sbRecursiveEliminationBranch(Sumo& sumo, SumoBranch* branch, bool update, uint32_t limit, int& failure);
/// The backward pass: the increments into the working vectors (`update`), or the covariance blocks; with
/// `endState` the covariance pass also carries each state's covariance into the listed states' blocks.
bool sbBackSubstitutionBranch(Sumo& sumo, SumoBranch* branch, bool update, uint32_t first, uint32_t last,
                              const SumoStateVector* endState);

// The eliminated-state list.
/// After an accepted step: the listed states follow the tree's increments (held in its working vectors).
bool bAdjustEliminatedStates(Sumo& sumo);
/// Subtracts each tree state's share, M delta, from the working vectors of the listed states that depend on it.
bool bApplyCorrectionsToElimParamsBranch(SumoBranch* branch);
/// Clears the covariance blocks of the listed states' rows from the newest up to `endState`, and orders those rows
/// as the covariance walk needs: listed columns first, oldest first, then tree columns by increasing index.
bool bInitElimStateCovariance(Sumo& sumo, const SumoStateVector* endState);
/// The covariances of the listed states from the newest up to `endState`, once the tree's are known.
bool bComputeElimStateCovariance(Sumo& sumo, const SumoStateVector* endState);
/// Carries the covariance of `state` (and of its row blocks) into the blocks of the listed states, up to
/// `endState`, that depend on it.
bool bApplyElimCovIncrements(SumoStateVector* state, const SumoStateVector* endState);

}  // namespace sumo_internal
