// What the optimiser's source units share: dense block arithmetic, block lists and walks over the branch tree.
#pragma once

#include <algorithm>
#include <vector>

#include "tevra/sumo/sumo.h"

namespace sumo_internal {

/// Worker slots of the accumulators: at least one, so that a problem without callbacks runs on its caller's thread.
inline uint32_t slotCount(const Sumo& sumo) { return std::max<uint32_t>(1, sumo.threadCount); }

/// Room for one more entry, the list doubling when full, so that the push after it cannot fail.
template <typename List>
void makeRoomForOne(List& list) {
  if (list.size() == list.capacity()) list.reserve(std::max<size_t>(1, 2 * list.capacity()));
}

/// A worker's run [begin, end) of a list.
struct Chunk {
  size_t begin = 0, end = 0;
};
/// A list of `count` entries cut into `workers` runs: run j ends before the entry at which the count reaches
/// floor((j + 1) count / workers), where run j + 1 starts; one boundary at most an entry, so that with fewer entries
/// than workers the first runs stay empty and the last ones get nothing.
inline std::vector<Chunk> chunkList(size_t count, uint32_t workers) {
  std::vector<Chunk> chunks(workers);
  if (workers == 0) return chunks;
  chunks[0].end = count;
  uint32_t j = 0;
  for (size_t c = 0; c < count; ++c)
    if (c == (j + 1) * count / workers) {
      chunks[j].end = c;
      if (j + 1 != workers) {
        ++j;
        chunks[j] = {c, count};
      }
    }
  return chunks;
}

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

/// A block of (row, column), its blocks zero (0 x 0 without both states), with the four links as given; the
/// neighbours are the caller's to link.
SumoOffdiag* pSumoOffdiagNew(const Sumo& sumo, SumoStateVector* row, SumoStateVector* column, SumoOffdiag* rowPrevious,
                             SumoOffdiag* rowNext, SumoOffdiag* columnNext, SumoOffdiag* columnPrevious);
/// Releases every block reached from `first` through the next-in-row links.
void vSumoOffdiagListFree(const Sumo& sumo, SumoOffdiag* first);
/// Takes every block of the row list that starts at `first` out of its column list, and clears its column links.
void vSumoOffdiagUnlinkColumns(SumoOffdiag* first);
/// Takes every block of the column list that starts at `first` out of its row list, and clears its row links.
void vSumoOffdiagUnlinkRows(SumoOffdiag* first);
/// Takes every block of the state out of its partners' lists and releases them.
void unlinkAndFreeBlocks(const Sumo& sumo, SumoStateVector* state);

/// Calls `visit` on every state of the branch's subtree in elimination order: each state's child branch first.
template <typename Visit>
bool forEachStateLeavesFirst(SumoBranch* branch, Visit&& visit) {
  for (SumoStateVector* state : branch->states) {
    if (state->child && !forEachStateLeavesFirst(state->child, visit)) return false;
    if (!visit(state)) return false;
  }
  return true;
}

/// The position of a state in its branch's list.
inline size_t positionInBranch(const SumoStateVector* state) {
  const auto& states = state->branch->states;
  return static_cast<size_t>(std::find(states.begin(), states.end(), state) - states.begin());
}

/// True when the state lies in [first, last] (first = kSumoNoIndex: every state).
inline bool inRange(const SumoStateVector* state, uint32_t first, uint32_t last) {
  return first == kSumoNoIndex || (state->index >= first && state->index <= last);
}

/// True when the observation belongs to `owner` in a walk over [first, ...): none of its states has an index in
/// [first, index(owner)), so that it is met first at `owner`.
bool ownedBy(const SumoObs& observation, const SumoStateVector* owner, uint32_t first);

/// The forward pass of the block Cholesky solve over the branch's subtree, or over the states `firstState` to
/// `lastState` of one branch (each after its child branch), blocks up to index `limit`. With `update` the
/// information vectors are carried along. With `failure` given, a factorisation that fails gives its code there and
/// nothing of the elimination's own is recorded (other failures give 0); without it every level records the failure.
/// The form without a workspace forms its own.
bool sbRecursiveEliminationBranch(Sumo& sumo, Workspace& workspace, SumoBranch* branch, bool update, uint32_t limit,
                                  int* failure, const HaldenCallbackStruct* callbacks);
bool sbRecursiveEliminationBranch(Sumo& sumo, SumoBranch* branch, bool update, uint32_t limit, int* failure,
                                  const HaldenCallbackStruct* callbacks);
bool sbRecursiveEliminationStateRange(Sumo& sumo, Workspace& workspace, SumoStateVector* firstState,
                                      SumoStateVector* lastState, bool update, uint32_t limit, int* failure,
                                      const HaldenCallbackStruct* callbacks);
/// The backward pass, the exact reverse of the forward one: the increments into the working vectors (`update`), or
/// the covariance blocks; with `endState` the covariance pass also carries each state's covariance into the listed
/// states' blocks. The form without a workspace forms its own.
bool sbBackSubstitutionBranch(Sumo& sumo, Workspace& workspace, SumoBranch* branch, const SumoStateVector* endState,
                              bool update, uint32_t first, uint32_t last);
bool sbBackSubstitutionBranch(Sumo& sumo, SumoBranch* branch, const SumoStateVector* endState, bool update,
                              uint32_t first, uint32_t last);
bool sbBackSubstitutionStateRange(Sumo& sumo, Workspace& workspace, SumoStateVector* firstState,
                                  SumoStateVector* lastState, const SumoStateVector* endState, bool update,
                                  uint32_t first, uint32_t last);

// The eliminated-state list.
/// After an accepted step: the listed states follow the tree's increments (held in its working vectors).
bool bAdjustEliminatedStates(Sumo& sumo, Workspace& workspace);
/// Subtracts each tree state's share, M delta, from the working vectors of the listed states that depend on it.
bool bApplyCorrectionsToElimParamsBranch(Workspace& workspace, SumoBranch* branch);
/// Clears the covariance blocks of the listed states' rows from the newest up to `endState`, and orders those rows
/// as the covariance walk needs: listed columns first, oldest first, then tree columns by increasing index.
bool bInitElimStateCovariance(Sumo& sumo, const SumoStateVector* endState);
/// The covariances of the listed states from the newest up to `endState`, once the tree's are known.
bool bComputeElimStateCovariance(Sumo& sumo, Workspace& workspace, const SumoStateVector* endState);
/// Carries the covariance of `state` (and of its row blocks) into the blocks of the listed states, up to
/// `endState`, that depend on it.
bool bApplyElimCovIncrements(Workspace& workspace, SumoStateVector* state, const SumoStateVector* endState);

}  // namespace sumo_internal
