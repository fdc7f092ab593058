// States taken out of the problem for good. Eliminating state e at its present linearisation, with prior A_e, b_e
// and prior blocks P_t to its neighbours t, leaves the neighbours the Schur complement A_t -= P_t^T A_e^-1 P_t,
// M_tu -= P_t^T A_e^-1 P_u, once e sits at the mean of its prior given them (A_e^-1 b_e added to its parameters, so
// that its vector is zero). The state keeps A_e^-1 (its covariance given its neighbours) and, one block a neighbour
// in its row list, the gains G_t = A_e^-1 P_t; each neighbour lists those blocks among its relations. A later step
// delta of the neighbours moves it by -sum G_t delta_t, and its covariance is A_e^-1 + G Sigma G^T with
// cross-covariances -G Sigma, so that the problem behaves as though e were still solved for.
//
// States eliminated later may be neighbours of earlier ones: a listed state's row then holds blocks to listed
// states, which come first in the row (oldest first, by their index, the order of elimination), then the tree's
// states by increasing index. Steps are carried down the list from the newest, covariances likewise.
#include <algorithm>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

constexpr const char* kUnit = "halden/sumo/sumo_eliminated_states";

using namespace sumo_internal;

/// Row order of a listed state: listed columns first, by their index, then the tree's by theirs.
bool before(const SumoOffdiag* a, const SumoOffdiag* b) {
  if (a->column->listed != b->column->listed) return a->column->listed;
  return a->column->index < b->column->index;
}

void relinkRow(SumoStateVector* state, std::vector<SumoOffdiag*>& row) {
  std::stable_sort(row.begin(), row.end(), before);
  state->rowHead = row.empty() ? nullptr : row.front();
  for (size_t i = 0; i < row.size(); ++i) {
    row[i]->rowPrevious = i ? row[i - 1] : nullptr;
    row[i]->rowNext = i + 1 < row.size() ? row[i + 1] : nullptr;
  }
}

void sortRow(SumoStateVector* state) {
  std::vector<SumoOffdiag*> row;
  for (SumoOffdiag* block = state->rowHead; block; block = block->rowNext) row.push_back(block);
  relinkRow(state, row);
}

/// The prior block between e and a neighbour, as rows of e.
struct Neighbour {
  SumoStateVector* state;
  SumoMatrix prior;
};

std::vector<Neighbour> priorNeighbours(const SumoStateVector* e) {
  std::vector<Neighbour> neighbours;
  for (const SumoOffdiag* block = e->rowHead; block; block = block->rowNext)
    neighbours.push_back({block->column, block->M0});
  for (const SumoOffdiag* block = e->columnHead; block; block = block->columnNext) {
    const SumoMatrix& M0 = block->M0;
    SumoMatrix transposed(M0.cols, M0.rows);
    for (int r = 0; r < M0.rows; ++r)
      for (int c = 0; c < M0.cols; ++c) transposed(c, r) = M0(r, c);
    neighbours.push_back({block->row, std::move(transposed)});
  }
  std::sort(neighbours.begin(), neighbours.end(),
            [](const Neighbour& a, const Neighbour& b) { return a.state->index < b.state->index; });
  return neighbours;
}

/// Moves every listed state by its working vector, newest first, each passing its share on to the older states that
/// depend on it: a state's increment is complete once every newer state it depends on has passed its share.
void carryDownTheList(Sumo& sumo) {
  for (SumoStateVector* e : sumo.eliminatedStates) {
    if (!e->active) continue;
    for (int i = 0; i < e->dimension(); ++i) e->x[i] += e->b[i];
    for (SumoOffdiag* q : e->relations) addMatrixVector(q->row->b.data(), q->M, e->b.data(), -1);
  }
}

void clearListedVectors(Sumo& sumo) {
  for (SumoStateVector* e : sumo.eliminatedStates)
    if (e->active) std::fill(e->b.begin(), e->b.end(), 0.0);
}

bool fail(const char* step, int code = KYR_ERR_FAILED) {
  KYR_ERR_NEW("bSumoStateVectorEliminate", code, kUnit, step, 0);
  return false;
}

}  // namespace

Kyr_Bool bSumoStateVectorEliminate(Sumo& sumo, Workspace& workspace, SumoStateVector* e) {
  bool childActive = false;
  if (e && e->child)
    forEachStateLeavesFirst(e->child, [&](SumoStateVector* state) {
      childActive = childActive || state->active;
      return true;
    });
  if (!e || !e->active || e->listed || !e->branch || childActive) return fail("state", KYR_ERR_ILLEGAL_ARG);
  if (!sumo.indicesValid) bSumoSetStateIndices(sumo);
  if (!bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, nullptr, nullptr)) return fail("blocks");
  const std::vector<SumoObs*> observations = e->observations;
  for (SumoObs* observation : observations)
    if (!bSumoObsEliminate(sumo, workspace, *observation)) return fail("observations");

  SumoMatrix covariance = e->A0;
  if (!invertSymmetric(covariance)) return fail("prior", KYR_ERR_NOT_POS_DEF);
  std::vector<Neighbour> neighbours = priorNeighbours(e);

  // To the mean given the neighbours: d = A_e^-1 b_e, and every prior vector moves with it as after a step.
  const int n = e->dimension();
  std::vector<double> d(n, 0.0);
  addMatrixVector(d.data(), covariance, e->b0.data(), 1);
  for (int i = 0; i < n; ++i) e->x[i] += d[i];
  for (Neighbour& t : neighbours) addTransposeMatrixVector(t.state->b0.data(), t.prior, d.data(), -1);
  // States eliminated earlier that depend on e follow it.
  clearListedVectors(sumo);
  for (SumoOffdiag* q : e->relations) addMatrixVector(q->row->b.data(), q->M, d.data(), -1);
  carryDownTheList(sumo);

  // The Schur complement into the neighbours' priors.
  std::vector<SumoMatrix> gains;
  for (const Neighbour& t : neighbours) {
    SumoMatrix G(n, t.state->dimension());
    addProduct(G, covariance, t.prior, 1);
    addTransposeProduct(t.state->A0, t.prior, G, -1);
    gains.push_back(std::move(G));
  }
  for (size_t a = 0; a < neighbours.size(); ++a)
    for (size_t b = a + 1; b < neighbours.size(); ++b) {
      SumoOffdiag* block = nullptr;
      if (!bSumoOffdiagSearchGen(sumo, neighbours[a].state, neighbours[b].state, true, nullptr, nullptr, &block) ||
          !block)
        return fail("fill-in");
      addTransposeProduct(block->M0, neighbours[a].prior, gains[b], -1);
    }

  // Out of the tree and onto the list.
  unlinkAndFreeBlocks(sumo, e);
  std::erase(e->branch->states, e);
  e->branch = nullptr;
  e->A = std::move(covariance);
  e->b.assign(n, 0.0);
  e->covariance.resize(n, n);
  e->covarianceDone = false;
  std::vector<SumoOffdiag*> row;
  for (size_t t = 0; t < neighbours.size(); ++t) {
    auto* block = new SumoOffdiag;
    block->M = std::move(gains[t]);
    block->M0.resize(block->M.rows, block->M.cols);
    block->K.resize(block->M.rows, block->M.cols);
    block->row = e;
    block->column = neighbours[t].state;
    neighbours[t].state->relations.push_back(block);
    row.push_back(block);
  }
  relinkRow(e, row);
  e->index = static_cast<uint32_t>(sumo.eliminatedStates.size());
  e->listed = true;
  // e now sorts among the listed columns of the states eliminated before it.
  for (SumoOffdiag* block : e->relations) sortRow(block->row);
  sumo.eliminatedStates.insert(sumo.eliminatedStates.begin(), e);
  sumo.indicesValid = false;
  sumo.residualStale = true;
  return 1;
}

namespace sumo_internal {

bool bApplyCorrectionsToElimParamsBranch(Workspace& workspace, SumoBranch* branch) {
  (void)workspace;
  return forEachStateLeavesFirst(branch, [](SumoStateVector* p) {
    if (!p->active) return true;
    for (SumoOffdiag* q : p->relations) addMatrixVector(q->row->b.data(), q->M, p->b.data(), -1);
    return true;
  });
}

bool bAdjustEliminatedStates(Sumo& sumo, Workspace& workspace) {
  if (sumo.eliminatedStates.empty()) return true;
  clearListedVectors(sumo);
  if (!bApplyCorrectionsToElimParamsBranch(workspace, sumo.root)) {
    KYR_ERR("bAdjustEliminatedStates", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  carryDownTheList(sumo);
  for (SumoStateVector* e : sumo.eliminatedStates) e->covarianceDone = false;
  return true;
}

bool bInitElimStateCovariance(Sumo& sumo, const SumoStateVector* endState) {
  for (SumoStateVector* e : sumo.eliminatedStates) {
    sortRow(e);
    for (SumoOffdiag* block = e->rowHead; block; block = block->rowNext)
      std::fill(block->K.v.begin(), block->K.v.end(), 0.0);
    if (e == endState) return true;
  }
  KYR_ERR_NEW("bInitElimStateCovariance", KYR_ERR_ILLEGAL_ARG, kUnit, "end state not listed", 0);
  return false;
}

bool bApplyElimCovIncrements(Workspace& workspace, SumoStateVector* s, const SumoStateVector* endState) {
  (void)workspace;
  for (SumoOffdiag* p : s->relations) {
    if (p->row->index < endState->index) continue;
    addProduct(p->K, p->M, s->covariance, -1);
    // Each pair of the dependent's neighbours once, at the one that comes first in its row.
    for (SumoOffdiag* q = p->rowNext; q; q = q->rowNext) {
      SumoOffdiag* r = s->rowHead;
      while (r && r->column != q->column) r = r->rowNext;
      if (!r) {
        KYR_ERR_NEW("bApplyElimCovIncrements", KYR_ERR_FAILED, kUnit, "missing block", 0);
        return false;
      }
      addProductTranspose(p->K, q->M, r->K, -1);
      addProduct(q->K, p->M, r->K, -1);
    }
  }
  return true;
}

bool bComputeElimStateCovariance(Sumo& sumo, Workspace& workspace, const SumoStateVector* endState) {
  for (SumoStateVector* e : sumo.eliminatedStates) {
    e->covariance = e->A;
    for (const SumoOffdiag* block = e->rowHead; block; block = block->rowNext)
      addProductTranspose(e->covariance, block->K, block->M, -1);
    if (!bApplyElimCovIncrements(workspace, e, endState)) {
      KYR_ERR("bComputeElimStateCovariance", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
    e->covarianceDone = true;
    if (e == endState) break;
  }
  return true;
}

}  // namespace sumo_internal
