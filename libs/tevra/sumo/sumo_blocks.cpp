// Dense block arithmetic of the optimiser and the off-diagonal blocks: two sorted, doubly linked lists a state (its
// row, by increasing column index; its column, by decreasing row index), search and insert, and the blocks a branch
// needs.
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/sumo/sumo_internal.h"

namespace {
// Factorises, solves and multiplies small dense blocks, and maintains the sparse pattern of
// couplings between states. To prepare a branch, its observations are visited, each pair of their
// states is looked up by bSumoOffdiagSearchGen, and a missing block is allocated and then linked.
// A block sits in two lists at once, its row state's and its column state's, so it has to leave
// both before it is deleted. Both lists are sorted by state index, so the numbering must be valid
// before a search or an insertion.
constexpr const char* kUnit = "halden/sumo/sumo_offdiag";
}  // namespace

namespace sumo_internal {

// Factorises A = L L^T in place, column by column, reading the lower triangle and returning 0 or
// an error code. For rows 4 2 and 2 5 it gives 2 0 and 1 2. After a failure at a pivot A is partly
// overwritten, so a caller that still needs it must pass a copy. An empty matrix succeeds.
int cholesky(SumoMatrix& A) {
  const int n = A.rows;
  if (n >= 1 && A.allZero()) return KYR_ERR_BAD_ARG_KERNEL;
  for (int j = 0; j < n; ++j) {
    double d = A(j, j);
    for (int k = 0; k < j; ++k) d -= A(j, k) * A(j, k);
    // Written as a negated comparison so that a NaN pivot fails too; the second test catches
    // infinity.
    if (!(d > 0) || !std::isfinite(d)) return KYR_ERR_NOT_POS_DEF;
    d = std::sqrt(d);
    A(j, j) = d;
    for (int i = j + 1; i < n; ++i) {
      double s = A(i, j);
      for (int k = 0; k < j; ++k) s -= A(i, k) * A(j, k);
      A(i, j) = s / d;
    }
    // Clears the upper triangle so that A holds exactly L; later columns do not read these
    // entries.
    for (int i = 0; i < j; ++i) A(i, j) = 0;
  }
  return 0;
}

// Solves L y = x in place from the first row down, each row using the entries already solved. With
// L of rows 2 0 and 1 2, x = (4, 6) becomes (2, 2).
void forwardSubstitute(const SumoMatrix& L, double* x) {
  for (int i = 0; i < L.rows; ++i) {
    double s = x[i];
    for (int k = 0; k < i; ++k) s -= L(i, k) * x[k];
    x[i] = s / L(i, i);
  }
}

// Solves L^T y = x in place from the last row up, reading L by columns instead of forming its
// transpose. Run after forwardSubstitute it completes the solve with L L^T: (2, 2) from the
// example there becomes (0.5, 1).
void backSubstitute(const SumoMatrix& L, double* x) {
  for (int i = L.rows - 1; i >= 0; --i) {
    double s = x[i];
    for (int k = i + 1; k < L.rows; ++k) s -= L(k, i) * x[k];
    x[i] = s / L(i, i);
  }
}

namespace {
// The solvers need a contiguous vector, but M is stored by rows, so each column is copied out,
// solved and copied back. M must have as many rows as L.
template <typename Solve>
void eachColumn(const SumoMatrix& L, SumoMatrix& M, Solve solve) {
  std::vector<double> column(M.rows);
  for (int c = 0; c < M.cols; ++c) {
    for (int r = 0; r < M.rows; ++r) column[r] = M(r, c);
    solve(L, column.data());
    for (int r = 0; r < M.rows; ++r) M(r, c) = column[r];
  }
}
}  // namespace

void forwardSubstituteColumns(const SumoMatrix& L, SumoMatrix& M) { eachColumn(L, M, forwardSubstitute); }
void backSubstituteColumns(const SumoMatrix& L, SumoMatrix& M) { eachColumn(L, M, backSubstitute); }

// Factorises a copy, so A is unchanged when this returns false. Otherwise A becomes the identity,
// then L^-1, then L^-T L^-1, which is the inverse.
bool invertSymmetric(SumoMatrix& A) {
  SumoMatrix L = A;
  if (cholesky(L) != 0) return false;
  const int n = A.rows;
  A.resize(n, n);
  for (int i = 0; i < n; ++i) A(i, i) = 1;
  forwardSubstituteColumns(L, A);
  backSubstituteColumns(L, A);
  return true;
}

// Adds sign times A^T B. As in the other product helpers, the target must already have the size of
// the result, and it must not be one of the factors, since entries are written while the factors
// are still being read.
void addTransposeProduct(SumoMatrix& C, const SumoMatrix& A, const SumoMatrix& B, double sign) {
  for (int i = 0; i < A.cols; ++i)
    for (int j = 0; j < B.cols; ++j) {
      double s = 0;
      for (int k = 0; k < A.rows; ++k) s += A(k, i) * B(k, j);
      C(i, j) += sign * s;
    }
}

void addProduct(SumoMatrix& C, const SumoMatrix& A, const SumoMatrix& B, double sign) {
  for (int i = 0; i < A.rows; ++i)
    for (int j = 0; j < B.cols; ++j) {
      double s = 0;
      for (int k = 0; k < A.cols; ++k) s += A(i, k) * B(k, j);
      C(i, j) += sign * s;
    }
}

void addProductTranspose(SumoMatrix& C, const SumoMatrix& A, const SumoMatrix& B, double sign) {
  for (int i = 0; i < A.rows; ++i)
    for (int j = 0; j < B.rows; ++j) {
      double s = 0;
      for (int k = 0; k < A.cols; ++k) s += A(i, k) * B(j, k);
      C(i, j) += sign * s;
    }
}

void addMatrixVector(double* y, const SumoMatrix& A, const double* x, double sign) {
  for (int i = 0; i < A.rows; ++i) {
    double s = 0;
    for (int k = 0; k < A.cols; ++k) s += A(i, k) * x[k];
    y[i] += sign * s;
  }
}

// Applies the transpose of A without forming it, so one stored block serves both directions of a
// coupling: M takes a vector of the column state to the row state, M^T the reverse.
void addTransposeMatrixVector(double* y, const SumoMatrix& A, const double* x, double sign) {
  for (int j = 0; j < A.cols; ++j) {
    double s = 0;
    for (int k = 0; k < A.rows; ++k) s += A(k, j) * x[k];
    y[j] += sign * s;
  }
}

// Fills in the block's own links only; the neighbours and list heads are not touched until
// linkNeighbours. A failed allocation therefore leaves the lists as they were, and the unique_ptr
// frees what was built. The caller receives ownership as a raw pointer.
SumoOffdiag* pSumoOffdiagNew(const Sumo& sumo, SumoStateVector* row, SumoStateVector* column, SumoOffdiag* rowPrevious,
                             SumoOffdiag* rowNext, SumoOffdiag* columnNext, SumoOffdiag* columnPrevious) {
  constexpr const char* kFunction = "pSumoOffdiagNew";
  std::unique_ptr<SumoOffdiag> block;
  try {
    block = std::make_unique<SumoOffdiag>();
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW(kFunction, KYR_ERR_NO_MEMORY, kUnit, "matrix block", static_cast<int>(sizeof(SumoOffdiag)));
    return nullptr;
  }
  const int rows = row && column ? row->dimension() : 0, cols = row && column ? column->dimension() : 0;
  try {
    block->accumulators.reserve(slotCount(sumo));
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW(kFunction, KYR_ERR_NO_MEMORY, kUnit, "per-thread blocks",
                static_cast<int>(slotCount(sumo) * sizeof(SumoMatrix)));
    return nullptr;
  }
  try {
    block->M0.resize(rows, cols);
    block->M.resize(rows, cols);
    block->K.resize(rows, cols);
    for (uint32_t slot = 0; slot < slotCount(sumo); ++slot) block->accumulators.emplace_back(rows, cols);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW(kFunction, KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  block->row = row;
  block->column = column;
  block->rowPrevious = rowPrevious;
  block->rowNext = rowNext;
  block->columnNext = columnNext;
  block->columnPrevious = columnPrevious;
  return block.release();
}

// Deletes along the row links without repairing any list, so the blocks must already be out of
// their column lists and no head may still point at them.
void vSumoOffdiagListFree(const Sumo& /*sumo*/, SumoOffdiag* first) {
  for (SumoOffdiag* block = first; block;) {
    SumoOffdiag* next = block->rowNext;
    delete block;
    block = next;
  }
}

// Leaves the row links intact, because this walk and the later freeing of the row both follow
// them.
void vSumoOffdiagUnlinkColumns(SumoOffdiag* first) {
  for (SumoOffdiag* block = first; block; block = block->rowNext) {
    if (block->columnPrevious)
      block->columnPrevious->columnNext = block->columnNext;
    else
      block->column->columnHead = block->columnNext;
    if (block->columnNext) block->columnNext->columnPrevious = block->columnPrevious;
    block->columnNext = block->columnPrevious = nullptr;
  }
}

void vSumoOffdiagUnlinkRows(SumoOffdiag* first) {
  for (SumoOffdiag* block = first; block; block = block->columnNext) {
    if (block->rowPrevious)
      block->rowPrevious->rowNext = block->rowNext;
    else
      block->row->rowHead = block->rowNext;
    if (block->rowNext) block->rowNext->rowPrevious = block->rowPrevious;
    // With the row links cleared, a later vSumoOffdiagListFree on this block frees it alone. The
    // column links stay, as they carry this walk.
    block->rowNext = block->rowPrevious = nullptr;
  }
}

void unlinkAndFreeBlocks(const Sumo& sumo, SumoStateVector* state) {
  // Blocks of its row: out of their column states' lists. Blocks of its column: out of their row states' lists.
  vSumoOffdiagUnlinkColumns(state->rowHead);
  vSumoOffdiagUnlinkRows(state->columnHead);
  vSumoOffdiagListFree(sumo, std::exchange(state->rowHead, nullptr));
  // Out of their rows, the blocks of its column are each a list of one.
  for (SumoOffdiag* block = std::exchange(state->columnHead, nullptr); block;) {
    SumoOffdiag* next = block->columnNext;
    vSumoOffdiagListFree(sumo, block);
    block = next;
  }
}

// The owner is the observation's state with the lowest index from `first` on, so a walk over the
// states handles an observation once. With states 3, 7 and 9 and first = 5, state 7 owns it: 3
// lies below the range and 9 comes after 7.
bool ownedBy(const SumoObs& observation, const SumoStateVector* owner, uint32_t first) {
  for (const SumoStateVector* state : observation.states)
    if (state->index >= first && state->index < owner->index) return false;
  return true;
}

}  // namespace sumo_internal

namespace {

/// Points the neighbours of a block made between them, or its states' heads, at it.
void linkNeighbours(SumoOffdiag* block) {
  // The block's own four links must be set beforehand. No previous neighbour means that it comes
  // first, so the state's head moves to it.
  if (block->rowPrevious)
    block->rowPrevious->rowNext = block;
  else
    block->row->rowHead = block;
  if (block->rowNext) block->rowNext->rowPrevious = block;
  if (block->columnPrevious)
    block->columnPrevious->columnNext = block;
  else
    block->column->columnHead = block;
  if (block->columnNext) block->columnNext->columnPrevious = block;
}

/// Creates the blocks of every pair of an eligible observation's states.
bool sbSumoObsCreateOffdiagBlocks(Sumo& sumo, const SumoObs& observation) {
  // Successive pairs often share a state, so the last block found shortens the next search. For
  // indices 2, 5, 9 the block (2, 9) is reached along row 2 from (2, 5), then (5, 9) along column
  // 9 from (2, 9).
  SumoOffdiag* hint = nullptr;
  for (size_t i = 0; i < observation.states.size(); ++i)
    for (size_t j = i + 1; j < observation.states.size(); ++j) {
      SumoStateVector* a = observation.states[i];
      SumoStateVector* b = observation.states[j];
      // Blocks are kept above the diagonal, whatever order the observation lists its states in.
      if (a->index > b->index) std::swap(a, b);
      SumoOffdiag* found = nullptr;
      if (!bSumoOffdiagSearchGen(sumo, a, b, true, nullptr, hint, &found)) {
        KYR_ERR("sbSumoObsCreateOffdiagBlocks", KYR_ERR_FAILED, kUnit, "", 0);
        return false;
      }
      // A state of dimension 0 gives no block; the earlier hint is then kept.
      if (found) hint = found;
    }
  return true;
}

/// The blocks of the observations that the state owns in a walk over the states from index `first` on.
bool sbCreateOffdiagBlocksState(Sumo& sumo, SumoStateVector* state, uint32_t first) {
  // Eligibility is tested before ownership because inactive states are numbered by a separate
  // counter, so their indices mean nothing in the comparison.
  for (auto it = state->observations.rbegin(); it != state->observations.rend(); ++it)
    if (bSumoObsEligible(**it) && sumo_internal::ownedBy(**it, state, first) &&
        !sbSumoObsCreateOffdiagBlocks(sumo, **it)) {
      KYR_ERR("sbCreateOffdiagBlocksState", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
  return true;
}

bool sbCreateOffdiagBlocksBranch(Sumo& sumo, SumoBranch* branch, uint32_t first);

/// States `from` to `to` of a branch: each state's child branch, then the state.
bool sbCreateOffdiagBlocksStateRange(Sumo& sumo, SumoBranch* branch, size_t from, size_t to, uint32_t first) {
  for (size_t n = from; n <= to && n < branch->states.size(); ++n) {
    SumoStateVector* state = branch->states[n];
    // The child branch is visited even when the state it hangs under is inactive.
    if ((state->child && !sbCreateOffdiagBlocksBranch(sumo, state->child, first)) ||
        (state->active && !sbCreateOffdiagBlocksState(sumo, state, first))) {
      KYR_ERR("sbCreateOffdiagBlocksStateRange", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
  }
  return true;
}

bool sbCreateOffdiagBlocksBranch(Sumo& sumo, SumoBranch* branch, uint32_t first) {
  // An empty branch counts as done before size() - 1 could wrap round.
  if (branch->states.empty() || sbCreateOffdiagBlocksStateRange(sumo, branch, 0, branch->states.size() - 1, first))
    return true;
  KYR_ERR("sbCreateOffdiagBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
  return false;
}

}  // namespace

Kyr_Bool bSumoOffdiagSearchGen(Sumo& sumo, SumoStateVector* a, SumoStateVector* b, bool create, SumoOffdiag* insert,
                               SumoOffdiag* hint, SumoOffdiag** result) {
  *result = nullptr;
  // An inserted block names its own pair, overriding the arguments.
  if (insert) a = insert->row, b = insert->column;
  if (!a || !b || a == b) {
    KYR_ERR_NEW("bSumoOffdiagSearchGen", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  // A hint in b's column (and not in a's row) starts a walk along that column, by row index; any other walk runs
  // along a's row, from the hint when it lies there, else from the head. Either walk stops at the block's place in
  // its list: the neighbours before and after it.
  SumoOffdiag *rowPrevious = nullptr, *rowNext = nullptr, *columnPrevious = nullptr, *columnNext = nullptr;
  const bool byColumn = hint && hint->row != a && hint->column == b;
  if (byColumn) {
    SumoOffdiag* at = hint;
    while (at->columnPrevious && at->row->index < a->index) at = at->columnPrevious;
    // The hint may lie on either side of the place, so the walk first backs up towards higher row
    // indices and then goes forward past the rows above a.
    columnPrevious = at->columnPrevious;
    while (at && at->row->index > a->index) columnPrevious = at, at = at->columnNext;
    columnNext = at;
  } else {
    SumoOffdiag* at = hint && hint->row == a ? hint : a->rowHead;
    if (at)
      while (at->rowPrevious && at->column->index > b->index) at = at->rowPrevious;
    // In a row with columns 4, 7 and 9, looking for 8 from the hint 9 backs up to 7, then steps
    // forward to stop at 9, leaving 7 as the previous block and 9 as the next.
    rowPrevious = at ? at->rowPrevious : nullptr;
    while (at && at->column->index < b->index) rowPrevious = at, at = at->rowNext;
    rowNext = at;
  }
  // When the pair already has a block, `insert` stays unlinked and remains the caller's, who can
  // tell by comparing it with the result.
  if (SumoOffdiag* met = byColumn ? columnNext : rowNext; met && met->row == a && met->column == b) {
    *result = met;
    return 1;
  }
  // Absence is not an error: the return is true and the result stays null.
  if (!insert && (!create || a->dimension() == 0 || b->dimension() == 0)) return 1;
  // The walk found the place in one list only; a new block also needs its place in the other.
  if (byColumn) {
    // Its place in a's row: before the first block of a higher column index.
    rowNext = a->rowHead;
    while (rowNext && rowNext->column->index < b->index) rowPrevious = rowNext, rowNext = rowNext->rowNext;
  } else {
    // Its place in b's column: before the first block of a lower row index.
    columnNext = b->columnHead;
    while (columnNext && columnNext->row->index > a->index)
      columnPrevious = columnNext, columnNext = columnNext->columnNext;
  }
  SumoOffdiag* block = insert;
  if (block) {
    block->rowPrevious = rowPrevious, block->rowNext = rowNext;
    block->columnNext = columnNext, block->columnPrevious = columnPrevious;
  } else if (!(block = sumo_internal::pSumoOffdiagNew(sumo, a, b, rowPrevious, rowNext, columnNext, columnPrevious))) {
    KYR_ERR("bSumoOffdiagSearchGen", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // Reached only once the block exists, so a failure above changes no list.
  linkNeighbours(block);
  *result = block;
  return 1;
}

Kyr_Bool bSumoCreateOffdiagBlocksBranch(Sumo& sumo, SumoBranch* branch, uint32_t* first, uint32_t* last) {
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  if (branch == sumo.root) {
    // The problem's own list holds each observation once, so no ownership test is needed here.
    for (auto it = sumo.observations.rbegin(); it != sumo.observations.rend(); ++it)
      if (bSumoObsEligible(**it) && !sbSumoObsCreateOffdiagBlocks(sumo, **it)) {
        KYR_ERR("bSumoCreateOffdiagBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
        return 0;
      }
    if (first) *first = 0;
    if (last) *last = kSumoNoIndex;
    return 1;
  }
  int32_t low = -1, high = -1;
  bSumoBranchIndexRange(branch, &low, &high);
  if (first) *first = static_cast<uint32_t>(low);
  if (last) *last = static_cast<uint32_t>(high);
  // A low still at -1 means no active state and nothing to create, which is a success; the cast
  // above then gives kSumoNoIndex.
  if (low < 0) return 1;
  // Pairs are made for all states of an owned observation, including states outside the branch.
  if (!sbCreateOffdiagBlocksBranch(sumo, branch, static_cast<uint32_t>(low))) {
    KYR_ERR("bSumoCreateOffdiagBlocksBranch", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}
