#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>

#include "kyrrel/linalg/kyr_err.h"
#include "refused_memory.h"
#include "sumo_loop.h"
#include "test_host.h"
#include "tevra/sumo/sumo.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

using tevra_test::TraceOn;

/// The code of the record where the latest failure began (the oldest of the trace).
int OriginCode() {
  int code = 0;
  kyr_err_get_error(kyr_err_get_error_count(), nullptr, &code, nullptr, nullptr, nullptr, nullptr);
  return code;
}

/// r = weight (x[component] - target).
SumoObs* Target(Sumo& sumo, SumoStateVector* state, int component, double target, double weight) {
  SumoMatrix W(1, 1);
  W(0, 0) = weight * weight;
  return pSumoObsH(sumo, {target}, &W,
                   [=](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
                     if (v) *v = {state->x[component]};
                     if (J[0]) {
                       J[0]->resize(1, state->dimension());
                       (*J[0])(0, component) = 1;
                     }
                     return true;
                   },
                   {state});
}

SumoStateVector* State(Sumo& sumo, std::vector<double> x, SumoBranch* branch = nullptr) {
  SumoStateVector* state = pSumoStateVectorNew(sumo, branch, static_cast<int>(x.size()));
  EXPECT_TRUE(bSumoStateVectorInit(sumo, state, x.data()));
  return state;
}

TEST(TevraSumo, FindsKnownMinimaSerialAndOnWorkers) {
  for (uint32_t pieces : {0u, 4u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(pieces);
    Sumo sumo(pieces ? &host : nullptr);
    // The Rosenbrock valley, 10 (y - x^2) and 1 - x: minimum at (1, 1).
    SumoStateVector* a = State(sumo, {-1.2, 1.0});
    pSumoObsH(sumo, {0, 0}, nullptr,
              [=](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
                const double x = a->x[0], y = a->x[1];
                if (v) *v = {10 * (y - x * x), 1 - x};
                if (J[0]) {
                  J[0]->resize(2, 2);
                  (*J[0])(0, 0) = -20 * x, (*J[0])(0, 1) = 10, (*J[0])(1, 0) = -1;
                }
                return true;
              },
              {a});
    // A line fit y = 2x + 1 in a branch under the valley's state, by central differences.
    SumoStateVector* b = State(sumo, {0, 0}, pSumoBranchNewFromState(sumo, a));
    for (int i = 0; i < 40; ++i) {
      const double x = i * 0.25;
      SumoObs* obs =
          pSumoObsH(sumo, {2 * x + 1}, nullptr,
                    [=](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const*, SumoMatrix*) {
                      if (v) *v = {b->x[0] * x + b->x[1]};
                      return true;
                    },
                    {b});
      obs->numericJacobian = true;
    }
    tevra_test::LoopResult result;
    ASSERT_TRUE(tevra_test::IterateToMinimum(sumo, &result, 200));
    EXPECT_NEAR(a->x[0], 1, 1e-6) << pieces;
    EXPECT_NEAR(a->x[1], 1, 1e-6) << pieces;
    EXPECT_NEAR(b->x[0], 2, 1e-7) << pieces;
    EXPECT_NEAR(b->x[1], 1, 1e-7) << pieces;
    EXPECT_LT(result.finalCost, 1e-12);
    EXPECT_EQ(b->index, 0u);  // leaves first
    EXPECT_EQ(a->index, 1u);
  }
}

// A linear problem over a tree of states, with observations inside branches and across them, so that the
// elimination makes fill-in; compared with the dense normal equations built here from the same Jacobians.
struct LinearTree {
  struct Term {
    std::vector<int> states;
    std::vector<SumoMatrix> J;  // one a state
    std::vector<double> z;
    SumoMatrix W;  // information of the value
    SumoMatrix G;  // implicit only: f = sum J x - G z
    bool implicit = false;
  };
  std::vector<SumoStateVector*> states;
  std::vector<int> offsets;
  int total = 0;
  std::vector<Term> terms;

  static SumoMatrix Random(std::mt19937& random, int rows, int cols) {
    std::uniform_real_distribution<double> u(-1, 1);
    SumoMatrix m(rows, cols);
    for (double& e : m.v) e = u(random);
    return m;
  }
  static SumoMatrix RandomInformation(std::mt19937& random, int m) {
    const SumoMatrix R = Random(random, m, m);
    SumoMatrix W(m, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        for (int k = 0; k < m; ++k) W(i, j) += R(k, i) * R(k, j);
        if (i == j) W(i, j) += 0.5;
      }
    return W;
  }

  explicit LinearTree(Sumo& sumo) {
    std::mt19937 random(7);
    // root: R1 (3), R2 (2); under R1: C1 (2), C2 (3); under R2: D1 (2).
    SumoStateVector* R1 = State(sumo, {0.1, -0.2, 0.3});
    SumoStateVector* R2 = State(sumo, {0.5, 0.4});
    SumoBranch* b1 = pSumoBranchNewFromState(sumo, R1);
    SumoStateVector* C1 = State(sumo, {0, 1}, b1);
    SumoStateVector* C2 = State(sumo, {1, 0, -1}, b1);
    SumoStateVector* D1 = State(sumo, {0.2, 0.2}, pSumoBranchNewFromState(sumo, R2));
    states = {R1, R2, C1, C2, D1};
    for (SumoStateVector* s : states) offsets.push_back(total), total += s->dimension();
    const std::vector<std::vector<int>> links = {{0}, {1}, {2, 0}, {3, 0}, {2, 3}, {4, 1}, {2, 1}, {3, 4}, {4}};
    for (size_t t = 0; t < links.size(); ++t) {
      Term term;
      term.states = links[t];
      const int m = 3;
      for (int s : term.states) term.J.push_back(Random(random, m, states[s]->dimension()));
      term.z = Random(random, 1, m).v;
      term.W = RandomInformation(random, m);
      if (t == 0 || t == 5)  // diagonal weights, summed by rows
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < m; ++j)
            if (i != j) term.W(i, j) = 0;
      term.implicit = t == 4 || t == 7;
      if (term.implicit) term.G = Random(random, m, m), term.G.v[0] += 2, term.G.v[4] += 2, term.G.v[8] += 2;
      terms.push_back(term);
    }
    for (const Term& term : terms) {
      std::vector<SumoStateVector*> list;
      for (int s : term.states) list.push_back(states[s]);
      const Term* t = &term;
      auto function = [t, list](const Sumo&, const SumoObs& o, std::vector<double>* v, SumoMatrix* const* J,
                                SumoMatrix* dfdz) {
        const int m = static_cast<int>(t->J[0].rows);
        std::vector<double> value(m, 0.0);
        for (size_t k = 0; k < list.size(); ++k)
          for (int r = 0; r < m; ++r)
            for (int c = 0; c < t->J[k].cols; ++c) value[r] += t->J[k](r, c) * list[k]->x[c];
        if (t->implicit)
          for (int r = 0; r < m; ++r)
            for (int c = 0; c < m; ++c) value[r] -= t->G(r, c) * o.z[c];
        if (v) *v = value;
        for (size_t k = 0; k < list.size(); ++k)
          if (J[k]) *J[k] = t->J[k];
        if (dfdz) {
          *dfdz = t->G;
          for (double& e : dfdz->v) e = -e;
        }
        return true;
      };
      if (term.implicit) {
        // pSumoObsF is given the information of z; the value's information is then (G W^-1 G^T)^-1.
        EXPECT_TRUE(pSumoObsF(sumo, term.z, &term.W, function, list));
      } else {
        EXPECT_TRUE(pSumoObsH(sumo, term.z, &term.W, function, list));
      }
    }
  }

  /// The dense information matrix and vector at the present parameters.
  void Dense(std::vector<double>& A, std::vector<double>& b) const {
    A.assign(static_cast<size_t>(total) * total, 0.0);
    b.assign(total, 0.0);
    for (const Term& term : terms) {
      const int m = term.J[0].rows;
      std::vector<double> r(term.z);
      SumoMatrix We = term.W;
      if (term.implicit) {
        // r = -f, We = (G W^-1 G^T)^-1.
        std::vector<double> f(m, 0.0);
        for (size_t k = 0; k < term.states.size(); ++k)
          for (int i = 0; i < m; ++i)
            for (int c = 0; c < term.J[k].cols; ++c) f[i] += term.J[k](i, c) * states[term.states[k]]->x[c];
        for (int i = 0; i < m; ++i)
          for (int c = 0; c < m; ++c) f[i] -= term.G(i, c) * term.z[c];
        for (int i = 0; i < m; ++i) r[i] = -f[i];
        const std::vector<double> Winv = Invert(term.W.v, m);
        std::vector<double> S(m * m, 0.0);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k)
              for (int l = 0; l < m; ++l) S[i * m + j] += term.G(i, k) * Winv[k * m + l] * term.G(j, l);
        We.v = Invert(S, m);
      } else {
        for (size_t k = 0; k < term.states.size(); ++k)
          for (int i = 0; i < m; ++i)
            for (int c = 0; c < term.J[k].cols; ++c) r[i] -= term.J[k](i, c) * states[term.states[k]]->x[c];
      }
      for (size_t k = 0; k < term.states.size(); ++k)
        for (size_t l = 0; l < term.states.size(); ++l) {
          const SumoMatrix &Jk = term.J[k], &Jl = term.J[l];
          for (int i = 0; i < Jk.cols; ++i)
            for (int j = 0; j < Jl.cols; ++j) {
              double s = 0;
              for (int p = 0; p < m; ++p)
                for (int q = 0; q < m; ++q) s += Jk(p, i) * We(p, q) * Jl(q, j);
              A[static_cast<size_t>(offsets[term.states[k]] + i) * total + offsets[term.states[l]] + j] += s;
            }
        }
      for (size_t k = 0; k < term.states.size(); ++k)
        for (int i = 0; i < term.J[k].cols; ++i) {
          double s = 0;
          for (int p = 0; p < m; ++p)
            for (int q = 0; q < m; ++q) s += term.J[k](p, i) * We(p, q) * r[q];
          b[offsets[term.states[k]] + i] += s;
        }
    }
  }

  /// Gauss-Jordan inverse of an n x n matrix.
  static std::vector<double> Invert(std::vector<double> a, int n) {
    std::vector<double> inv(n * n, 0.0);
    for (int i = 0; i < n; ++i) inv[i * n + i] = 1;
    for (int c = 0; c < n; ++c) {
      int pivot = c;
      for (int r = c + 1; r < n; ++r)
        if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
      for (int k = 0; k < n; ++k)
        std::swap(a[c * n + k], a[pivot * n + k]), std::swap(inv[c * n + k], inv[pivot * n + k]);
      const double d = a[c * n + c];
      for (int k = 0; k < n; ++k) a[c * n + k] /= d, inv[c * n + k] /= d;
      for (int r = 0; r < n; ++r)
        if (r != c) {
          const double f = a[r * n + c];
          for (int k = 0; k < n; ++k) a[r * n + k] -= f * a[c * n + k], inv[r * n + k] -= f * inv[c * n + k];
        }
    }
    return inv;
  }

  std::vector<double> Parameters() const {
    std::vector<double> x;
    for (const SumoStateVector* s : states) x.insert(x.end(), s->x.begin(), s->x.end());
    return x;
  }
};

TEST(TevraSumo, TheSparseSolveAndItsCovariancesEqualTheDenseOnes) {
  for (uint32_t pieces : {0u, 3u}) {
    for (const double lambda : {0.0, 0.3}) {
      const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(pieces);
      Sumo sumo(pieces ? &host : nullptr);
      LinearTree tree(sumo);
      std::vector<double> A, b;
      tree.Dense(A, b);
      const int n = tree.total;
      for (int i = 0; i < n; ++i) A[static_cast<size_t>(i) * n + i] *= 1 + lambda;
      const std::vector<double> inverse = LinearTree::Invert(A, n);
      std::vector<double> expected = tree.Parameters();
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) expected[i] += inverse[static_cast<size_t>(i) * n + j] * b[j];

      uint32_t first = 0, last = 0;
      ASSERT_TRUE(bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last));
      int accepted = 0;
      double improvement = 0;
      ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, first,
                                                 lambda, last, &accepted, &improvement, sumo.callbacks));
      ASSERT_EQ(accepted, 1);
      EXPECT_GT(improvement, 0);
      const std::vector<double> x = tree.Parameters();
      for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-9) << i << " " << pieces << " " << lambda;
    }
  }
  // The covariance pass at the solution: every state's and every stored block's covariance is the matching block
  // of the dense inverse.
  Sumo sumo;
  LinearTree tree(sumo);
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last));
  ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, false, SUMO_DAMP_MULTIPLICATIVE, first, 0, last,
                                             nullptr, nullptr, sumo.callbacks));
  EXPECT_TRUE(sumo.covarianceAvailable);
  std::vector<double> A, b;
  tree.Dense(A, b);
  const int n = tree.total;
  const std::vector<double> inverse = LinearTree::Invert(A, n);
  int blocks = 0;
  for (size_t s = 0; s < tree.states.size(); ++s) {
    const SumoStateVector* state = tree.states[s];
    for (int i = 0; i < state->dimension(); ++i)
      for (int j = 0; j < state->dimension(); ++j)
        EXPECT_NEAR(state->covariance(i, j), inverse[(tree.offsets[s] + i) * n + tree.offsets[s] + j], 1e-9);
    for (const SumoOffdiag* B = state->rowHead; B; B = B->rowNext, ++blocks) {
      const int c =
          static_cast<int>(std::find(tree.states.begin(), tree.states.end(), B->column) - tree.states.begin());
      for (int i = 0; i < B->K.rows; ++i)
        for (int j = 0; j < B->K.cols; ++j)
          EXPECT_NEAR(B->K(i, j), inverse[(tree.offsets[s] + i) * n + tree.offsets[c] + j], 1e-9);
    }
  }
  EXPECT_GE(blocks, 9);  // the observations' pairs and the fill-in
}

TEST(TevraSumo, ABranchIsSolvedAloneWithTheRestHeldFixed) {
  for (uint32_t pieces : {0u, 3u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(pieces);
    Sumo sumo(pieces ? &host : nullptr);
    LinearTree tree(sumo);
    // The branch under R1 holds C1 and C2 (tree states 2 and 3): its part of the dense system, the rest constant.
    std::vector<double> A, b;
    tree.Dense(A, b);
    const int n = tree.total, first = tree.offsets[2], size = tree.states[2]->dimension() + tree.states[3]->dimension();
    std::vector<double> Abb(size * size);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) Abb[i * size + j] = A[static_cast<size_t>(first + i) * n + first + j];
    const std::vector<double> inverse = LinearTree::Invert(Abb, size);
    const std::vector<double> before = tree.Parameters();
    std::vector<double> expected = before;
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) expected[first + i] += inverse[i * size + j] * b[first + j];

    SumoBranch* branch = tree.states[2]->branch;
    uint32_t low = 0, high = 0;
    ASSERT_TRUE(bSumoCreateOffdiagBlocksBranch(sumo, branch, &low, &high));
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 1u);
    int accepted = 0;
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, branch, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, low, 0, high,
                                               &accepted, nullptr, sumo.callbacks));
    ASSERT_EQ(accepted, 1);
    const std::vector<double> x = tree.Parameters();
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-9) << i << " " << pieces;
  }
}

TEST(TevraSumo, AnEliminatedObservationKeepsItsInformationInThePriors) {
  // Linear, so that eliminating changes nothing of the solution.
  Sumo reference, sumo;
  LinearTree all(reference), tree(sumo);
  Workspace workspace;
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  ASSERT_TRUE(bSumoObsEliminateSelected(
      sumo, workspace, [](const SumoObs& o) { return o.states.size() == 2 && o.kind == 0; }, nullptr));
  EXPECT_EQ(sumo.eliminated.size(), 4u);
  EXPECT_FALSE(tree.states[2]->A0.allZero());
  for (Sumo* s : {&reference, &sumo}) {
    ASSERT_TRUE(tevra_test::IterateToMinimum(*s, nullptr, 50, 0));
  }
  const std::vector<double> a = all.Parameters(), b = tree.Parameters();
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << i;
}

TEST(TevraSumo, BlocksAreListedInIndexOrderAndReleasedWithTheirState) {
  Sumo sumo;
  SumoStateVector* S1 = State(sumo, {0, 0});
  SumoStateVector* S2 = State(sumo, {0});
  SumoBranch* child = pSumoBranchNewFromState(sumo, S1);
  SumoStateVector* C1 = State(sumo, {0}, child);
  SumoStateVector* C2 = State(sumo, {0}, child);
  SumoStateVector* empty = State(sumo, {});
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  EXPECT_EQ(C1->index, 0u);
  EXPECT_EQ(C2->index, 1u);
  EXPECT_EQ(S1->index, 2u);
  EXPECT_EQ(S2->index, 3u);
  // P = C1 < Q = C2 < R = S1 < T = S2.
  SumoOffdiag *pq, *pt, *pr, *again, *none;
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C1, C2, true, nullptr, nullptr, &pq));
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C1, S2, true, nullptr, nullptr, &pt));
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C1, S1, true, nullptr, pt, &pr));
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C1, S1, true, nullptr, pq, &again));
  EXPECT_EQ(again, pr);
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C2, S1, false, nullptr, nullptr, &none));
  EXPECT_EQ(none, nullptr);
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C1, empty, true, nullptr, nullptr, &none));
  EXPECT_EQ(none, nullptr);
  std::vector<SumoStateVector*> row;
  for (SumoOffdiag* B = C1->rowHead; B; B = B->rowNext) row.push_back(B->column);
  EXPECT_EQ(row, (std::vector<SumoStateVector*>{C2, S1, S2}));
  SumoOffdiag *qt, *rt;
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, C2, S2, true, nullptr, nullptr, &qt));
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, S1, S2, true, nullptr, nullptr, &rt));
  std::vector<SumoStateVector*> column;
  for (SumoOffdiag* B = S2->columnHead; B; B = B->columnNext) column.push_back(B->row);
  EXPECT_EQ(column, (std::vector<SumoStateVector*>{S1, C2, C1}));
  // Resetting Q removes its blocks from every partner's lists.
  ASSERT_TRUE(bSumoStateVectorReset(sumo, C2));
  row.clear(), column.clear();
  for (SumoOffdiag* B = C1->rowHead; B; B = B->rowNext) row.push_back(B->column);
  for (SumoOffdiag* B = S2->columnHead; B; B = B->columnNext) column.push_back(B->row);
  EXPECT_EQ(row, (std::vector<SumoStateVector*>{S1, S2}));
  EXPECT_EQ(column, (std::vector<SumoStateVector*>{S1, C1}));
  int32_t first = 0, last = 0;
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  ASSERT_TRUE(bSumoBranchIndexRange(child, &first, &last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);  // C1 is the branch's last active state
  // A state listed twice in one observation is refused.
  const TraceOn trace;
  EXPECT_EQ(pSumoObsH(sumo, {0}, nullptr, [](auto&&...) { return true; }, {S1, S1}), nullptr);
  EXPECT_EQ(OriginCode(), KYR_ERR_MISMATCH);
}

/// Each state's row list as the column indices it reaches, then its column list as the row indices.
std::vector<std::vector<uint32_t>> BlockLists(const std::vector<SumoStateVector*>& states) {
  std::vector<std::vector<uint32_t>> lists;
  for (const SumoStateVector* state : states) {
    lists.emplace_back();
    for (const SumoOffdiag* B = state->rowHead; B; B = B->rowNext) lists.back().push_back(B->column->index);
    lists.emplace_back();
    for (const SumoOffdiag* B = state->columnHead; B; B = B->columnNext) lists.back().push_back(B->row->index);
  }
  return lists;
}

// A hint in the column of the pair's higher state is walked along that column: the blocks found and the places new
// ones take are those of a walk from the heads without a hint.
TEST(TevraSumo, AHintInTheColumnFindsAndPlacesBlocksAsAWalkFromTheHeads) {
  constexpr int kStates = 9;
  Sumo plain, hinted;
  std::vector<SumoStateVector*> P, H;
  for (int i = 0; i < kStates; ++i) P.push_back(State(plain, {0})), H.push_back(State(hinted, {0}));
  ASSERT_TRUE(bSumoSetStateIndices(plain));
  ASSERT_TRUE(bSumoSetStateIndices(hinted));
  std::mt19937 random(5);
  std::uniform_int_distribution<int> pick(0, kStates - 1);
  int columnHints = 0;
  for (int n = 0; n < 120; ++n) {
    int i = pick(random), j = pick(random);
    if (P[i]->index == P[j]->index) continue;
    if (P[i]->index > P[j]->index) std::swap(i, j);
    // The hint: a block of j's column in another row when there is one, else none.
    SumoOffdiag* hint = nullptr;
    for (SumoOffdiag* B = H[j]->columnHead; B; B = B->columnNext)
      if (B->row != H[i] && pick(random) % 2 == 0) hint = B;
    columnHints += hint != nullptr;
    SumoOffdiag *expected = nullptr, *found = nullptr;
    const bool create = n % 4 != 3;
    ASSERT_TRUE(bSumoOffdiagSearchGen(plain, P[i], P[j], create, nullptr, nullptr, &expected));
    ASSERT_TRUE(bSumoOffdiagSearchGen(hinted, H[i], H[j], create, nullptr, hint, &found));
    ASSERT_EQ(found != nullptr, expected != nullptr) << n;
    if (found) {
      EXPECT_EQ(found->row, H[i]);
      EXPECT_EQ(found->column, H[j]);
    }
    ASSERT_EQ(BlockLists(H), BlockLists(P)) << n;
  }
  EXPECT_GT(columnHints, 40);

  // The hint's column is walked, not the row: found with the row list cut off from its head.
  for (SumoStateVector* b : H)
    for (SumoOffdiag* hint = b->columnHead; hint; hint = hint->columnNext)
      for (SumoOffdiag* wanted = b->columnHead; wanted; wanted = wanted->columnNext) {
        if (wanted == hint) continue;
        SumoStateVector* a = wanted->row;
        SumoOffdiag* const head = a->rowHead;
        a->rowHead = nullptr;
        SumoOffdiag* found = nullptr;
        const bool searched = bSumoOffdiagSearchGen(hinted, a, b, false, nullptr, hint, &found);
        a->rowHead = head;
        ASSERT_TRUE(searched);
        EXPECT_EQ(found, wanted);
      }
}

TEST(TevraSumo, ASingularStepIsRefusedUntilDampingMakesItSolvable) {
  // Only x0 is observed: the undamped information is singular in x1.
  Sumo sumo;
  SumoStateVector* s = State(sumo, {5, 3});
  Target(sumo, s, 0, 2, 1);
  int accepted = 7;
  double improvement = -1;
  {
    const TraceOn trace;
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0,
                                               kSumoNoIndex, &accepted, &improvement, sumo.callbacks));
    EXPECT_EQ(kyr_err_get_error_count(), 0);  // refused, not failed
  }
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(improvement, -1);  // no step made
  EXPECT_EQ(s->x, (std::vector<double>{5, 3}));
  ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_ADDITIVE, 0, 1e-9, kSumoNoIndex,
                                             &accepted, &improvement, sumo.callbacks));
  EXPECT_EQ(accepted, 1);
  EXPECT_NEAR(s->x[0], 2, 1e-6);
  EXPECT_EQ(s->x[1], 3);
  EXPECT_NEAR(improvement, 9, 1e-5);  // the cost is the squared residual
}

// A state's user release runs once: at its reset, or else when the problem is released.
TEST(TevraSumo, AStatesUserReleaseRunsAtItsResetOrWithTheProblem) {
  std::vector<int> released;
  {
    Sumo sumo;
    static const int kReset = 1, kKept = 2;
    for (const int* user : {&kReset, &kKept}) {
      SumoStateVector* state = State(sumo, {0});
      state->user = user;
      state->userRelease = [&](const void* u) { released.push_back(*static_cast<const int*>(u)); };
    }
    ASSERT_TRUE(bSumoStateVectorReset(sumo, sumo.root->states[0]));
    EXPECT_EQ(released, (std::vector<int>{kReset}));
  }
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
}

// Any nonzero mode damps additively: a zero diagonal stays zero when multiplied, so only adding makes x1 solvable.
TEST(TevraSumo, EveryNonzeroDampingModeAddsToTheDiagonal) {
  for (const int mode : {0, 1, 2, -1}) {
    Sumo sumo;
    SumoStateVector* s = State(sumo, {5, 3});
    Target(sumo, s, 0, 2, 1);
    int accepted = 7;
    double improvement = -1;
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, mode, 0, 1e-9, kSumoNoIndex, &accepted,
                                               &improvement, sumo.callbacks));
    EXPECT_EQ(accepted, mode != 0 ? 1 : 0) << mode;
    EXPECT_EQ(s->x[1], 3) << mode;
  }
}

TEST(TevraSumo, AStepThatSavesNothingIsUndoneAndTheRunStalls) {
  Sumo sumo;
  SumoStateVector* s = State(sumo, {2, 0});
  Target(sumo, s, 0, 2, 1);
  Target(sumo, s, 1, 0, 1);
  int accepted = 1;
  double improvement = 1;
  ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0.1,
                                             kSumoNoIndex, &accepted, &improvement, sumo.callbacks));
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(improvement, 0);
  tevra_test::LoopResult result;
  ASSERT_TRUE(tevra_test::IterateToMinimum(sumo, &result, 100));
  EXPECT_TRUE(result.stalled);
  EXPECT_EQ(result.keptSteps, 0);
  EXPECT_LT(result.iterations, 100);
}

TEST(TevraSumo, StepLimitsHoldTheIncrements) {
  struct Case {
    double start, target, limit;
    int mode;
    double after;
  };
  for (const Case& k : {Case{1, -1, 0.5, 0, 0.5},     // -2 limited to -0.5
                        Case{1, 1.3, 0.5, 0, 1.3},    // 0.3 passes
                        Case{0, 3, 0.5, 0, 3},        // a parameter near 0 is never limited
                        Case{2, 5, 0.25, 1, 2.5},     // relative: a quarter of 2
                        Case{2, 5, 1e-6, 0, 5},       // a limit below 1e-5 is none
                        Case{2, -5, 0.25, 7, -5}}) {  // an unknown mode changes nothing
    Sumo sumo;
    SumoStateVector* s = State(sumo, {k.start});
    s->stepLimits = {{k.limit, k.mode}};
    Target(sumo, s, 0, k.target, 1);
    int accepted = 0;
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0,
                                               kSumoNoIndex, &accepted, nullptr, sumo.callbacks));
    EXPECT_EQ(accepted, 1);
    EXPECT_NEAR(s->x[0], k.after, 1e-12) << k.start << " " << k.target;
    // The kept step is the one taken, so what follows it moves by the same amount.
    EXPECT_NEAR(s->b[0], k.after - k.start, 1e-12) << k.start << " " << k.target;
  }
}

TEST(TevraSumo, RobustCostsAreContinuousAndDownWeightOutliers) {
  Sumo sumo;
  SumoStateVector* s = State(sumo, {0});
  SumoMatrix W(1, 1);
  W(0, 0) = 1;
  const auto h = [s](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
    if (v) *v = {s->x[0]};
    if (J[0]) J[0]->resize(1, 1), (*J[0])(0, 0) = 1;
    return true;
  };
  SumoObs* obs = pSumoObsHRobust(sumo, {2}, &W, h, {s}, 4, 4);  // chi2 = 4: at the threshold
  Workspace workspace;
  EXPECT_DOUBLE_EQ(dSumoObsComputeResidual(sumo, workspace, *obs), 4);
  EXPECT_FALSE(obs->outlier);
  obs->z = {3};  // chi2 9: 9/4 + (1 - 1/4) 4
  EXPECT_DOUBLE_EQ(dSumoObsComputeResidual(sumo, workspace, *obs), 9 / 4.0 + 3);
  EXPECT_TRUE(obs->outlier);
  obs->scale = 2;
  EXPECT_DOUBLE_EQ(dSumoObsComputeResidual(sumo, workspace, *obs), 2 * (9 / 4.0 + 3));
  // Many inliers at 1 and one far outlier: the outlier pulls with a quarter of its weight.
  Sumo fit;
  SumoStateVector* x = State(fit, {0});
  for (int i = 0; i < 20; ++i)
    pSumoObsHRobust(
        fit, {i == 0 ? 100.0 : 1.0}, &W,
        [x](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
          if (v) *v = {x->x[0]};
          if (J[0]) J[0]->resize(1, 1), (*J[0])(0, 0) = 1;
          return true;
        },
        {x}, 4, 4);
  ASSERT_TRUE(tevra_test::IterateToMinimum(fit));
  EXPECT_NEAR(x->x[0], (19 + 100 / 4.0) / (19 + 1 / 4.0), 1e-6);  // a plain mean would be 5.95
}

TEST(TevraSumo, AnObservationThatCannotBeEvaluatedFailsTheIteration) {
  Sumo sumo;
  SumoStateVector* s = State(sumo, {0, 0});
  pSumoObsH(sumo, {0}, nullptr, [](auto&&...) { return false; }, {s});
  EXPECT_FALSE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0.1,
                                              kSumoNoIndex, nullptr, nullptr, sumo.callbacks));
  EXPECT_EQ(bSumoComputeResidual(sumo, false, sumo.callbacks), kSumoFailedCost);
}

}  // namespace

namespace {

// A state without parameters beside a full one, differentiated numerically after an observation whose value has
// another size: its Jacobian takes the new value's size, with no columns.
TEST(TevraSumo, NumericJacobiansOfAStateWithoutParametersTakeTheValueSize) {
  Sumo sumo;
  SumoStateVector* a = State(sumo, {0, 0});
  SumoStateVector* fixed = pSumoStateVectorNew(sumo, nullptr, 0);
  ASSERT_TRUE(bSumoStateVectorInit(sumo, fixed, nullptr));
  // One value over both states: its second Jacobian is 1 x 0.
  pSumoObsH(sumo, {1}, nullptr,
            [=](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
              if (v) *v = {a->x[0]};
              if (J[0]) J[0]->resize(1, 2), (*J[0])(0, 0) = 1;
              if (J[1]) J[1]->resize(1, 0);
              return true;
            },
            {a, fixed});
  // Three values, a = (1, 2) by differences: the fixed state's Jacobian must become 3 x 0.
  SumoObs* numeric =
      pSumoObsH(sumo, {1, 2, 3}, nullptr,
                [=](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const*, SumoMatrix*) {
                  if (v) *v = {a->x[0], a->x[1], a->x[0] + a->x[1]};
                  return true;
                },
                {a, fixed});
  numeric->numericJacobian = true;
  ASSERT_TRUE(tevra_test::IterateToMinimum(sumo));
  EXPECT_NEAR(a->x[0], 1, 1e-6);
  EXPECT_NEAR(a->x[1], 2, 1e-6);
}

}  // namespace

namespace {

// An observation may name a state it does not depend on as null: it is evaluated and eliminated over the rest, its
// function still given the null in place.
TEST(TevraSumo, AnObservationWithANullStateIsEliminatedOverItsOthers) {
  Sumo sumo;
  SumoStateVector* s = State(sumo, {0});
  SumoMatrix W(1, 1);
  W(0, 0) = 4;
  bool sawNull = false;
  SumoObs* obs =
      pSumoObsH(sumo, {3}, &W,
                [&](const Sumo&, const SumoObs& o, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
                  sawNull = sawNull || o.states[1] == nullptr;
                  if (v) *v = {s->x[0]};
                  if (J[0]) J[0]->resize(1, 1), (*J[0])(0, 0) = 1;
                  return true;
                },
                {s, nullptr});
  ASSERT_NE(obs, nullptr);
  obs->keepLinearisationPoint = true;
  Workspace workspace;
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  ASSERT_TRUE(bSumoObsEliminate(sumo, workspace, *obs));
  EXPECT_TRUE(sawNull);
  // The prior holds the observation's information, weight 4 about 3.
  EXPECT_DOUBLE_EQ(s->A0(0, 0), 4);
  EXPECT_DOUBLE_EQ(s->b0[0], 12);
}

/// The functions of the trace's records, newest first.
std::vector<std::string> TraceFunctions() {
  std::vector<std::string> names;
  for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
    const char* name = nullptr;
    kyr_err_get_error(n, &name, nullptr, nullptr, nullptr, nullptr, nullptr);
    names.push_back(name ? name : "");
  }
  return names;
}

// A block made apart is linked in its pair's place, between the same neighbours a created one would take; a pair that
// has a block already keeps it.
TEST(TevraSumo, AnInsertedBlockTakesItsPairsPlaceInBothLists) {
  Sumo sumo;
  SumoStateVector* P = State(sumo, {0});
  SumoStateVector* Q = State(sumo, {0});
  SumoStateVector* R = State(sumo, {0});
  SumoStateVector* T = State(sumo, {0});
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  SumoOffdiag *pt, *qt, *rt, *result;
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, P, T, true, nullptr, nullptr, &pt));
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, Q, T, true, nullptr, nullptr, &qt));
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, R, T, true, nullptr, nullptr, &rt));
  // (P, R) goes before (P, T) in P's row and heads R's column; (P, Q), walked from a hint in Q's column, heads P's
  // row. The states given are ignored: the block names its own.
  SumoOffdiag* pr = sumo_internal::pSumoOffdiagNew(sumo, P, R, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, nullptr, nullptr, false, pr, nullptr, &result));
  EXPECT_EQ(result, pr);
  SumoOffdiag* pq = sumo_internal::pSumoOffdiagNew(sumo, P, Q, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, R, T, true, pq, nullptr, &result));
  EXPECT_EQ(result, pq);
  EXPECT_EQ(BlockLists({P, Q, R, T}),
            (std::vector<std::vector<uint32_t>>{{1, 2, 3}, {}, {3}, {0}, {3}, {0}, {}, {2, 1, 0}}));
  SumoOffdiag* again = sumo_internal::pSumoOffdiagNew(sumo, Q, T, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, nullptr, nullptr, false, again, rt, &result));
  EXPECT_EQ(result, qt);
  EXPECT_EQ(again->rowNext, nullptr);
  sumo_internal::vSumoOffdiagListFree(sumo, again);
  EXPECT_EQ(BlockLists({P, Q, R, T}),
            (std::vector<std::vector<uint32_t>>{{1, 2, 3}, {}, {3}, {0}, {3}, {0}, {}, {2, 1, 0}}));
}

#ifdef TEVRA_TEST_REFUSES_MEMORY
// A block that cannot be had fails the search with the record's size, or code 1 for its matrices, and leaves the
// lists as they were.
TEST(TevraSumo, ABlockThatCannotBeMadeFailsTheSearchAndLinksNothing) {
  struct Case {
    size_t refused;
    int code;
    std::string message;
    int number;
  };
  for (const Case& c : {Case{sizeof(SumoOffdiag), KYR_ERR_NO_MEMORY, "matrix block", int(sizeof(SumoOffdiag))},
                        Case{3 * 5 * sizeof(double), KYR_ERR_FAILED, "", 0}}) {
    Sumo sumo;
    SumoStateVector* a = State(sumo, {0, 0, 0});
    SumoStateVector* b = State(sumo, {0, 0, 0, 0, 0});
    ASSERT_TRUE(bSumoSetStateIndices(sumo));
    const TraceOn trace;
    SumoOffdiag* block = nullptr;
    tevra_test::refusedMemory = {false, c.refused, c.refused};
    const Kyr_Bool searched = bSumoOffdiagSearchGen(sumo, a, b, true, nullptr, nullptr, &block);
    tevra_test::refusedMemory = {};
    EXPECT_FALSE(searched);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(a->rowHead, nullptr);
    EXPECT_EQ(b->columnHead, nullptr);
    EXPECT_EQ(TraceFunctions(), (std::vector<std::string>{"bSumoOffdiagSearchGen", "pSumoOffdiagNew"}));
    int code = 0, number = 0;
    const char* message = nullptr;
    kyr_err_get_error(2, nullptr, &code, nullptr, nullptr, &message, &number);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(std::string(message ? message : ""), c.message);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(tevra_test::NewestError(), (std::pair<std::string, int>{"bSumoOffdiagSearchGen", KYR_ERR_FAILED}));
  }
}
#endif

#ifdef TEVRA_TEST_REFUSES_MEMORY
/// The code, message and number of the record where the latest failure began.
std::tuple<int, std::string, int> Origin() {
  int code = 0, number = 0;
  const char* message = nullptr;
  kyr_err_get_error(kyr_err_get_error_count(), nullptr, &code, nullptr, nullptr, &message, &number);
  return {code, message ? message : "", number};
}

// States, branches and observations that find no memory fail their builder with code 5 and the size asked for, and
// leave every list as it was: the problem goes on with what it had.
TEST(TevraSumo, RecordsThatFindNoMemoryFailTheirBuilderAndLinkNothing) {
  constexpr int kOdd = 37;  // parameters: a state's vectors of 296 bytes
  struct Case {
    const char* what;
    size_t refused;
    std::function<bool(Sumo&, SumoStateVector*)> build;  // true when it made something
    std::vector<std::string> trace;                      // newest first
    std::string message;
    int number;
    bool exact;  // else the number is at least this
  };
  const Case cases[] = {
      {"state record",
       sizeof(SumoStateVector),
       [](Sumo& sumo, SumoStateVector*) { return pSumoStateVectorNew(sumo, nullptr, 2) != nullptr; },
       {"pSumoStateVectorNew"},
       "",
       int(sizeof(SumoStateVector)),
       true},
      {"state vectors",
       kOdd * sizeof(double),
       [](Sumo& sumo, SumoStateVector*) { return pSumoStateVectorNew(sumo, nullptr, kOdd) != nullptr; },
       {"pSumoStateVectorNew"},
       "",
       int(3 * kOdd * kOdd * sizeof(double)),
       false},
      {"branch",
       sizeof(SumoBranch),
       [](Sumo& sumo, SumoStateVector* state) { return pSumoBranchNewFromState(sumo, state) != nullptr; },
       {"pSumoBranchNewFromState"},
       "SUMO branch",
       int(sizeof(SumoBranch)),
       true},
      {"observation record",
       sizeof(SumoObs),
       [](Sumo& sumo, SumoStateVector* state) { return Target(sumo, state, 0, 1, 1) != nullptr; },
       {"pSumoObsH", "pSumoObsBuild"},
       "",
       int(sizeof(SumoObs)),
       true},
      // Four observations fill the lists to their capacity: a fifth needs them doubled.
      {"observation lists",
       8 * sizeof(void*),
       [](Sumo& sumo, SumoStateVector* state) { return Target(sumo, state, 0, 1, 1) != nullptr; },
       {"pSumoObsH", "pSumoObsBuild"},
       "",
       1,
       false}};
  for (const Case& c : cases) {
    Sumo sumo;
    SumoStateVector* state = State(sumo, {0});
    for (int i = 0; i < 4; ++i) Target(sumo, state, 0, 1, 1);
    ASSERT_EQ(state->observations.capacity(), 4u);
    const TraceOn trace;
    tevra_test::refusedMemory = {false, c.refused, c.refused};
    const bool made = c.build(sumo, state);
    tevra_test::refusedMemory = {};
    EXPECT_FALSE(made) << c.what;
    EXPECT_EQ(TraceFunctions(), c.trace) << c.what;
    const auto [code, message, number] = Origin();
    EXPECT_EQ(code, KYR_ERR_NO_MEMORY) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    if (c.exact)
      EXPECT_EQ(number, c.number) << c.what;
    else
      EXPECT_GE(number, c.number) << c.what;
    EXPECT_EQ(sumo.root->states, (std::vector<SumoStateVector*>{state})) << c.what;
    EXPECT_EQ(sumo.stateStore.size(), 1u) << c.what;
    EXPECT_EQ(state->child, nullptr) << c.what;
    EXPECT_EQ(sumo.observations.size(), 4u) << c.what;
    EXPECT_EQ(sumo.observationStore.size(), 4u) << c.what;
    EXPECT_EQ(state->observations.size(), 4u) << c.what;
    // What is left still solves.
    EXPECT_TRUE(c.build(sumo, state)) << c.what;
    int accepted = 0;
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0,
                                               kSumoNoIndex, &accepted, nullptr, nullptr));
    EXPECT_EQ(accepted, 1) << c.what;
    EXPECT_NEAR(state->x[0], 1, 1e-12) << c.what;
  }
}

// The workers' job records of a rebuild, from the root and from a branch, fail it with code 5 when memory runs out.
TEST(TevraSumo, JobRecordsThatFindNoMemoryFailTheRebuild) {
  constexpr uint32_t kWorkers = 500;  // job arrays of several kilobytes, larger than anything else the build asks for
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(kWorkers);
  Sumo sumo(&host);
  SumoStateVector* parent = State(sumo, {0});
  SumoBranch* branch = pSumoBranchNewFromState(sumo, parent);
  Target(sumo, State(sumo, {0}, branch), 0, 1, 1);
  Target(sumo, parent, 0, 1, 1);
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(bSumoCreateOffdiagBlocksBranch(sumo, branch, &first, &last));
  for (SumoBranch* built : {sumo.root, branch}) {
    const TraceOn trace;
    tevra_test::refusedMemory = {false, 4000, 1 << 20};
    const Kyr_Bool rebuilt = bSumoBuildInformationBlocksBranch(sumo, built, true, first, last);
    tevra_test::refusedMemory = {};
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(std::get<0>(Origin()), KYR_ERR_NO_MEMORY);
    EXPECT_GE(std::get<2>(Origin()), int(kWorkers * sizeof(uint32_t)));
    EXPECT_EQ(tevra_test::NewestError().first, "bSumoBuildInformationBlocksBranch");
  }
}

// A cost whose job records or observation lists find no memory is the failure value, with code 5 and the size asked
// for, under its own names; so is an iteration whose saved parameters' jobs find none.
TEST(TevraSumo, CostsAndSavesThatFindNoMemoryFailWithCode5) {
  constexpr uint32_t kWorkers = 500;  // job records of several kilobytes
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(kWorkers);
  struct Case {
    const char* what;
    bool workers;
    int observations;
    std::vector<std::string> names;  // the trace, newest first
  } cases[] = {
      {"root cost, workers' jobs", true, 1, {"bSumoComputeResidual"}},
      {"root cost, one pass over 1000 observations", false, 1000, {"bSumoComputeResidual"}},
      {"branch cost, workers' jobs",
       true,
       1,
       {"dSumoComputeResidualBranch", "sdSumoComputeResidualBranch", "bSumoComputeResidualBranch"}},
      {"iteration, saved parameters' jobs", true, 1, {"bSumoLevMarqIterationBranchGen", "bSumoStoreParametersBranch"}},
  };
  for (const Case& c : cases) {
    Sumo sumo(c.workers ? &host : nullptr);
    SumoStateVector* parent = State(sumo, {0});
    SumoBranch* branch = pSumoBranchNewFromState(sumo, parent);
    SumoStateVector* child = State(sumo, {0}, branch);
    for (int i = 0; i < c.observations; ++i) Target(sumo, child, 0, 1, 1);
    ASSERT_TRUE(bSumoSetStateIndices(sumo));
    const bool iteration = c.names.front() == "bSumoLevMarqIterationBranchGen";
    const bool onBranch = c.names.front() == "dSumoComputeResidualBranch";
    const TraceOn trace;
    tevra_test::refusedMemory = {false, 4000, 1 << 20};
    double cost = 0;
    Kyr_Bool stepped = 1;
    if (iteration)
      stepped = bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0.1,
                                               kSumoNoIndex, nullptr, nullptr, sumo.callbacks);
    else if (onBranch)
      cost = dSumoComputeResidualBranch(sumo, branch, sumo.callbacks);
    else
      cost = bSumoComputeResidual(sumo, false, sumo.callbacks);
    tevra_test::refusedMemory = {};
    if (iteration) {
      EXPECT_FALSE(stepped) << c.what;
    } else {
      EXPECT_EQ(cost, kSumoFailedCost) << c.what;
    }
    EXPECT_EQ(std::get<0>(Origin()), KYR_ERR_NO_MEMORY) << c.what;
    EXPECT_GE(std::get<2>(Origin()), 4000) << c.what;
    EXPECT_EQ(TraceFunctions(), c.names) << c.what;
  }
}
#endif

/// r = a - b over the first components of two states.
SumoObs* Difference(Sumo& sumo, SumoStateVector* a, SumoStateVector* b) {
  return pSumoObsH(sumo, {0}, nullptr,
                   [=](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
                     if (v) *v = {a->x[0] - b->x[0]};
                     for (int i = 0; i < 2; ++i)
                       if (J[i]) {
                         J[i]->resize(1, 1);
                         (*J[i])(0, 0) = i == 0 ? 1 : -1;
                       }
                     return true;
                   },
                   {a, b});
}

// Costs chosen so that the grouping of the sum shows in the result: 2^53 + 1 rounds back to 2^53, 1 + 1 does not.
constexpr double kBig = 0x1p53;

TEST(TevraSumo, EachWorkerSumsItsChunkOfTheOrdinaryAndOfTheEliminatedList) {
  // Ordinary, newest first: 2^53, 1; eliminated, newest first: 0, 1. Two workers: (2^53 + 0) + (1 + 1) = 2^53 + 2;
  // one pass: ((2^53 + 1) + 0) + 1 rounds at every step to 2^53.
  for (uint32_t workers : {0u, 2u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(workers);
    Sumo sumo(workers ? &host : nullptr);
    SumoStateVector* s = State(sumo, {0});
    SumoObs* eliminatedA = Target(sumo, s, 0, 1, 1);
    SumoObs* eliminatedB = Target(sumo, s, 0, 1, 1);
    Target(sumo, s, 0, 1, 1);                // ordinary 1
    Target(sumo, s, 0, 1, 1)->scale = kBig;  // ordinary 2^53, the newest
    ASSERT_TRUE(bSumoSetStateIndices(sumo));
    Workspace workspace;
    ASSERT_TRUE(bSumoObsEliminateSelected(
        sumo, workspace, [&](const SumoObs& o) { return &o == eliminatedA || &o == eliminatedB; }, nullptr));
    ASSERT_EQ(sumo.eliminated.size(), 2u);
    sumo.eliminated.back()->scale = 0;  // the newest eliminated one
    EXPECT_EQ(bSumoComputeResidual(sumo, true, sumo.callbacks), workers ? kBig + 2 : kBig) << workers;
    EXPECT_EQ(bSumoComputeResidual(sumo, false, sumo.callbacks), kBig) << workers;
  }
}

TEST(TevraSumo, ABranchCostGivesEachWorkerTheStatesOfItsIndexModulo) {
  // Four branch states costing 2^53, 1, 0, 1 in index order. Two workers take the even and the odd indices:
  // (2^53 + 0) + (1 + 1) = 2^53 + 2; one pass (or contiguous halves) rounds to 2^53.
  for (uint32_t workers : {0u, 2u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(workers);
    Sumo sumo(workers ? &host : nullptr);
    SumoStateVector* root = State(sumo, {0});
    SumoBranch* branch = pSumoBranchNewFromState(sumo, root);
    std::vector<std::pair<SumoStateVector*, SumoObs*>> states;
    for (int i = 0; i < 4; ++i) {
      SumoStateVector* state = State(sumo, {0}, branch);
      states.push_back({state, Target(sumo, state, 0, 1, 1)});
    }
    ASSERT_TRUE(bSumoSetStateIndices(sumo));
    std::sort(states.begin(), states.end(), [](auto& a, auto& b) { return a.first->index < b.first->index; });
    const double scales[] = {kBig, 1, 0, 1};
    for (int i = 0; i < 4; ++i) states[i].second->scale = scales[i];
    EXPECT_EQ(dSumoComputeResidualBranch(sumo, branch, sumo.callbacks), workers ? kBig + 2 : kBig) << workers;
  }
}

TEST(TevraSumo, AFailedBranchCostIsRecordedUnderTheBranchNames) {
  for (uint32_t workers : {0u, 2u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(workers);
    Sumo sumo(workers ? &host : nullptr);
    SumoBranch* branch = pSumoBranchNewFromState(sumo, State(sumo, {0}));
    SumoStateVector* s = State(sumo, {0}, branch);
    pSumoObsH(sumo, {0}, nullptr, [](auto&&...) { return false; }, {s});
    TraceOn trace;
    EXPECT_EQ(dSumoComputeResidualBranch(sumo, branch, sumo.callbacks), kSumoFailedCost);
    const std::vector<std::string> names = TraceFunctions();
    // A worker's own records stay in its thread's trace.
    if (!workers) {
      EXPECT_NE(std::find(names.begin(), names.end(), "gbComputeResidual"), names.end());
    }
    for (const char* name : {"bSumoComputeResidualBranch", "sdSumoComputeResidualBranch", "dSumoComputeResidualBranch"})
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " " << workers;
    EXPECT_EQ(std::find(names.begin(), names.end(), "bSumoComputeResidual"), names.end()) << workers;
  }
}

TEST(TevraSumo, AFailingStepRegistersTheIterationAtItsOwnLineWithoutAMessage) {
  // The build fails on an observation that cannot be evaluated; the increment on an update function that refuses.
  auto iterationRecord = [](Sumo& sumo, int& line) {
    TraceOn trace;
    EXPECT_FALSE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, 0, 0.1,
                                                kSumoNoIndex, nullptr, nullptr, sumo.callbacks));
    const char *name = nullptr, *message = nullptr;
    int code = 0;
    kyr_err_get_error(1, &name, &code, nullptr, &line, &message, nullptr);
    EXPECT_STREQ(name, "bSumoLevMarqIterationBranchGen");
    EXPECT_EQ(code, KYR_ERR_FAILED);
    EXPECT_STREQ(message, "");
  };
  Sumo unevaluable;
  pSumoObsH(unevaluable, {0}, nullptr, [](auto&&...) { return false; }, {State(unevaluable, {0})});
  Sumo refusing;
  SumoStateVector* s = State(refusing, {1});
  Target(refusing, s, 0, 3, 1);
  s->update = [](Sumo&, int, SumoStateVector&) { return false; };
  int buildLine = 0, incrementLine = 0;
  iterationRecord(unevaluable, buildLine);
  iterationRecord(refusing, incrementLine);
  EXPECT_GT(buildLine, 0);
  EXPECT_GT(incrementLine, buildLine);
}

TEST(TevraSumo, RootWorkersTakeChunksAtTheCountBoundaries) {
  // Chunk j ends where the count of eligible observations reaches floor((j + 1) E / n), one boundary at most an
  // observation: with 4 workers and 1 observation the second worker has it.
  struct Case {
    uint32_t workers;
    int observations;
    std::vector<int> perWorker;
  };
  for (const Case& c :
       {Case{4, 1, {0, 1, 0, 0}}, Case{3, 7, {2, 2, 3}}, Case{4, 2, {0, 1, 1, 0}}, Case{2, 5, {2, 3}}}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(c.workers);
    Sumo sumo(&host);
    std::vector<SumoStateVector*> states;
    for (int o = 0; o < c.observations; ++o) {
      states.push_back(State(sumo, {0}));
      Target(sumo, states.back(), 0, 1, 1);
    }
    ASSERT_TRUE(bSumoBuildInformationBlocksBranch(sumo, sumo.root, true, 0, kSumoNoIndex));
    std::vector<int> perWorker(c.workers, 0);
    for (SumoStateVector* state : states) {
      EXPECT_DOUBLE_EQ(state->A(0, 0), 1);  // evaluated once, merged into the working set
      for (uint32_t t = 0; t < c.workers; ++t) perWorker[t] += state->accumulators[t].A(0, 0) == 1;
    }
    EXPECT_EQ(perWorker, c.perWorker) << c.workers << " workers, " << c.observations << " observations";
  }
}

// A walk that cannot make a block names every level it leaves, from the pair up to the branch asked for.
TEST(TevraSumo, AFailedBlockWalkIsTracedThroughEveryLevel) {
  Sumo sumo;
  SumoStateVector* parent = State(sumo, {0});
  SumoBranch* branch = pSumoBranchNewFromState(sumo, parent);
  State(sumo, {0}, branch);
  SumoStateVector* holder = State(sumo, {0}, branch);
  SumoBranch* inner = pSumoBranchNewFromState(sumo, holder);
  SumoStateVector* g0 = State(sumo, {0}, inner);
  SumoObs* pair = Difference(sumo, g0, State(sumo, {0}, inner));
  pair->states[1] = g0;  // a pair of a state with itself has no block
  const TraceOn trace;
  uint32_t first = 0, last = 0;
  EXPECT_FALSE(bSumoCreateOffdiagBlocksBranch(sumo, branch, &first, &last));
  EXPECT_EQ(TraceFunctions(),
            (std::vector<std::string>{"bSumoCreateOffdiagBlocksBranch", "sbCreateOffdiagBlocksBranch",
                                      "sbCreateOffdiagBlocksStateRange", "sbCreateOffdiagBlocksBranch",
                                      "sbCreateOffdiagBlocksStateRange", "sbCreateOffdiagBlocksState",
                                      "sbSumoObsCreateOffdiagBlocks", "bSumoOffdiagSearchGen"}));
  EXPECT_EQ(g0->rowHead, nullptr);
}

TEST(TevraSumo, ABranchBuildCutsItsIndexRangeIntoOnePieceAWorker) {
  // Five states under a parent: indices 0 to 4. Piece t starts at floor(t * 4 / n); the last ends at 4. A
  // difference of states 1 and 3 belongs to state 1 and is evaluated once, by state 1's worker.
  struct Case {
    uint32_t workers;
    std::vector<int> slotOfState;  // -1: straight into the working set
  };
  for (const Case& c :
       {Case{4, {0, 1, 2, 3, 3}}, Case{3, {0, 1, 2, 2, 2}}, Case{2, {0, 0, 1, 1, 1}}, Case{0, {-1, -1, -1, -1, -1}}}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(c.workers);
    Sumo sumo(c.workers ? &host : nullptr);
    SumoStateVector* parent = State(sumo, {0});
    SumoBranch* branch = pSumoBranchNewFromState(sumo, parent);
    std::vector<SumoStateVector*> states;
    for (int i = 0; i < 5; ++i) {
      states.push_back(State(sumo, {0}, branch));
      Target(sumo, states.back(), 0, 1, 1);
    }
    Difference(sumo, states[1], states[3]);
    Target(sumo, parent, 0, 1, 1);
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(bSumoCreateOffdiagBlocksBranch(sumo, branch, &first, &last));
    ASSERT_EQ(first, 0u);
    ASSERT_EQ(last, 4u);
    ASSERT_TRUE(bSumoBuildInformationBlocksBranch(sumo, branch, true, first, last));
    for (int i = 0; i < 5; ++i) {
      const double expected = i == 1 || i == 3 ? 2 : 1;
      EXPECT_DOUBLE_EQ(states[i]->A(0, 0), expected) << i;
      for (uint32_t t = 0; t < states[i]->accumulators.size(); ++t) {
        // The shared observation lands in the slot of its owner, state 1.
        const double share = i == 3
                                 ? (static_cast<int>(t) == c.slotOfState[3]) + (static_cast<int>(t) == c.slotOfState[1])
                                 : (static_cast<int>(t) == c.slotOfState[i]) * expected;
        EXPECT_DOUBLE_EQ(states[i]->accumulators[t].A(0, 0), share) << c.workers << " workers, state " << i;
      }
    }
    SumoOffdiag* block = nullptr;
    ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, states[1], states[3], false, nullptr, nullptr, &block));
    ASSERT_TRUE(block);
    EXPECT_DOUBLE_EQ(block->M(0, 0), -1);
    EXPECT_DOUBLE_EQ(parent->A(0, 0), 0);  // outside the range: not built
  }
}

TEST(TevraSumo, AnEvaluationAddsOrTakesBackItsInformation) {
  // x = 5, target 2, weight 3: information 9, vector 9 (2 - 5) = -27; scale 2 doubles both.
  Sumo sumo;
  SumoStateVector* s = State(sumo, {5});
  SumoObs* obs = Target(sumo, s, 0, 2, 3);
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  Workspace workspace;
  ASSERT_TRUE(bSumoObsEvaluate(sumo, workspace, *obs, true, false, true, kSumoNoIndex, kSumoNoIndex, -1));
  EXPECT_DOUBLE_EQ(s->A(0, 0), 9);
  EXPECT_DOUBLE_EQ(s->b[0], -27);
  obs->scale = 2;
  ASSERT_TRUE(bSumoObsEvaluate(sumo, workspace, *obs, true, false, false, kSumoNoIndex, kSumoNoIndex, -1));
  EXPECT_DOUBLE_EQ(s->A(0, 0), -9);
  EXPECT_DOUBLE_EQ(s->b[0], 27);
  ASSERT_TRUE(bSumoObsEvaluate(sumo, workspace, *obs, true, true, false, kSumoNoIndex, kSumoNoIndex, -1));
  EXPECT_DOUBLE_EQ(s->A0(0, 0), -18);

  // A worker that finds no block for a pair fails the step that takes back the information.
  SumoStateVector* t = State(sumo, {0});
  SumoObs* pair = Difference(sumo, s, t);
  ASSERT_TRUE(bSumoSetStateIndices(sumo));
  {
    const TraceOn trace;
    EXPECT_FALSE(bSumoObsEvaluate(sumo, workspace, *pair, true, false, false, kSumoNoIndex, kSumoNoIndex, 0));
    const std::vector<std::string> names = TraceFunctions();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "bDecrementInformationBlocks");
    EXPECT_EQ(names[0], "bSumoObsEvaluate");
  }
  {
    const TraceOn trace;
    obs->kind = 9;
    EXPECT_FALSE(bEvaluateObsNoJacobians(*obs, sumo, workspace));
    EXPECT_EQ(OriginCode(), KYR_ERR_ILLEGAL_TYPE);
    obs->kind = SUMO_OBS_EXPLICIT;
    ASSERT_TRUE(bEvaluateObsNoJacobians(*obs, sumo, workspace));
    EXPECT_EQ(workspace.value, std::vector<double>{5});
  }
}

TEST(TevraSumo, WorkerSlotsMergeIntoTheChosenSetOnlyWithWorkers) {
  for (uint32_t workers : {0u, 2u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(workers);
    Sumo sumo(workers ? &host : nullptr);
    SumoStateVector* s = State(sumo, {0});
    for (SumoThreadInfo& slot : s->accumulators) slot.A(0, 0) = 3, slot.b[0] = 1;
    bMergeThreadInfoBranch(sumo, sumo.root, kSumoNoIndex, true);
    EXPECT_DOUBLE_EQ(s->A0(0, 0), workers ? 6 : 0);
    EXPECT_DOUBLE_EQ(s->b0[0], workers ? 2 : 0);
    EXPECT_DOUBLE_EQ(s->A(0, 0), 0);
    ASSERT_TRUE(bSumoResetInfoBranch(sumo, sumo.root, kSumoNoIndex));
    EXPECT_DOUBLE_EQ(s->A(0, 0), s->A0(0, 0));
    for (const SumoThreadInfo& slot : s->accumulators) EXPECT_DOUBLE_EQ(slot.A(0, 0), 0);
  }
}

TEST(TevraSumo, DetachingRefusesAnObservationItsStatesDoNotList) {
  Sumo sumo;
  SumoStateVector* a = State(sumo, {0});
  SumoStateVector* b = State(sumo, {0});
  SumoObs* obs = Difference(sumo, a, b);
  ASSERT_TRUE(bDetachObservation(sumo, *obs));
  EXPECT_TRUE(sumo.observations.empty());
  EXPECT_TRUE(a->observations.empty());
  EXPECT_TRUE(b->observations.empty());
  // Put back on the problem and on a only: b does not list it, and nothing changes.
  sumo.observations.push_back(obs);
  a->observations.push_back(obs);
  const TraceOn trace;
  EXPECT_FALSE(bDetachObservation(sumo, *obs));
  EXPECT_EQ(OriginCode(), KYR_ERR_FAILED);
  EXPECT_EQ(sumo.observations.size(), 1u);
  EXPECT_EQ(a->observations.size(), 1u);
}

TEST(TevraSumo, ThePriorVectorsFollowAnAcceptedStep) {
  // A0 = [[2, 1], [1, 3]], b0 = (1, 1), increment (1, 2): b0 = (1 - 4, 1 - 7).
  Sumo sumo;
  SumoStateVector* s = State(sumo, {0, 0});
  s->A0.v = {2, 1, 1, 3};
  s->b0 = {1, 1};
  s->b = {1, 2};
  ASSERT_TRUE(sbAdjustInformationVectorBranch(sumo.root, 0, kSumoNoIndex));
  EXPECT_EQ(s->b0, (std::vector<double>{-3, -6}));
  s->b0 = {1};
  const TraceOn trace;
  EXPECT_FALSE(sbAdjustInformationVectorBranch(sumo.root, 0, kSumoNoIndex));
  EXPECT_EQ(OriginCode(), KYR_ERR_MISMATCH);
}

TEST(TevraSumo, AFailedFactorisationIsReportedOrRecordedAtEveryLevel) {
  // An all-zero information block (nothing observes the state) does not factorise: code 14.
  Sumo sumo;
  State(sumo, {0});
  ASSERT_TRUE(bSumoBuildInformationBlocksBranch(sumo, sumo.root, true, 0, kSumoNoIndex));
  {
    const TraceOn trace;
    int failure = -1;
    EXPECT_FALSE(sumo_internal::sbRecursiveEliminationBranch(sumo, sumo.root, true, kSumoNoIndex, &failure, nullptr));
    EXPECT_EQ(failure, 14);
    EXPECT_EQ(kyr_err_get_error_count(), 0);
  }
  ASSERT_TRUE(bSumoBuildInformationBlocksBranch(sumo, sumo.root, true, 0, kSumoNoIndex));
  {
    const TraceOn trace;
    EXPECT_FALSE(sumo_internal::sbRecursiveEliminationBranch(sumo, sumo.root, true, kSumoNoIndex, nullptr, nullptr));
    EXPECT_EQ(TraceFunctions(),
              (std::vector<std::string>{"sbRecursiveEliminationBranch", "sbRecursiveEliminationStateRange",
                                        "sbRecursiveEliminationState"}));
    EXPECT_EQ(OriginCode(), 14);
  }
}

TEST(TevraSumo, TheSchurUpdateReducesOnlyASymmetricOrOneElementFactor) {
  // A_p = 4 (L = 2), M = 2 (L^-1 M = 1), so S = 1 is taken from the neighbour's block.
  for (int dimension : {1, 2})
    for (bool factorised : {false, true}) {
      Sumo sumo;
      std::vector<double> zeros(dimension, 0.0);
      SumoStateVector* p = State(sumo, {0});
      SumoStateVector* j = State(sumo, zeros);
      ASSERT_TRUE(bSumoSetStateIndices(sumo));
      SumoOffdiag* block = nullptr;
      ASSERT_TRUE(bSumoOffdiagSearchGen(sumo, p, j, true, nullptr, nullptr, &block));
      p->A(0, 0) = 4;
      block->M(0, 0) = 2;
      for (int i = 0; i < dimension; ++i) j->A(i, i) = 10;
      j->factorised = factorised;
      Workspace workspace;
      int failure = -1;
      const TraceOn trace;
      const bool ok = sumo_internal::sbRecursiveEliminationStateRange(sumo, workspace, p, p, false, kSumoNoIndex,
                                                                      &failure, nullptr);
      const bool refused = factorised && dimension > 1;
      EXPECT_EQ(ok, !refused) << dimension << factorised;
      EXPECT_EQ(failure, 0);
      EXPECT_EQ(kyr_err_get_error_count(), 0);
      EXPECT_DOUBLE_EQ(j->A(0, 0), refused ? 10 : 9);
      EXPECT_TRUE(p->factorised);
      if (!refused) continue;
      // Without the out the refusal is recorded.
      p->A.v = {4};
      block->M(0, 0) = 2;
      EXPECT_FALSE(sumo_internal::sbRecursiveEliminationStateRange(sumo, workspace, p, p, false, kSumoNoIndex, nullptr,
                                                                   nullptr));
      EXPECT_EQ(TraceFunctions(),
                (std::vector<std::string>{"sbRecursiveEliminationStateRange", "sbRecursiveEliminationState"}));
    }
}

TEST(TevraSumo, AFailedCovarianceStepIsRecordedAtEveryLevel) {
  // A dependent block whose neighbour the state's row does not reach: the covariance carry cannot be made.
  Sumo sumo;
  SumoStateVector* s = State(sumo, {0});
  SumoStateVector* k = State(sumo, {0});
  Target(sumo, s, 0, 1, 1);
  Target(sumo, k, 0, 1, 1);
  ASSERT_TRUE(bSumoBuildInformationBlocksBranch(sumo, sumo.root, true, 0, kSumoNoIndex));
  int failure = 0;
  ASSERT_TRUE(sumo_internal::sbRecursiveEliminationBranch(sumo, sumo.root, false, kSumoNoIndex, &failure, nullptr));
  SumoStateVector listed;
  listed.x = {0};
  listed.index = 0;
  SumoOffdiag p, q;
  p.row = q.row = &listed;
  p.column = s;
  q.column = k;
  p.M.resize(1, 1), p.K.resize(1, 1), q.M.resize(1, 1), q.K.resize(1, 1);
  p.rowNext = &q;
  s->relations.push_back(&p);
  {
    const TraceOn trace;
    EXPECT_FALSE(sumo_internal::sbBackSubstitutionBranch(sumo, sumo.root, &listed, false, 0, kSumoNoIndex));
    EXPECT_EQ(TraceFunctions(), (std::vector<std::string>{"sbBackSubstitutionBranch", "sbBackSubstitutionStateRange",
                                                          "sbBackSubstitutionState", "bApplyElimCovIncrements"}));
  }
  s->relations.clear();
}

}  // namespace
