#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "test_host.h"
#include "tevra/sumo/sumo.h"

namespace {

// Four scalar states a, b, c, d and six linear observations (coefficients over a, b, c, d; measurement; weight):
//   c - a = 1 (1), c + d = 2 (2), d - b = 1/2 (1), a = 3/10 (1), b - a = -1 (1), d = 1/5 (1/2).
// Their normal equations N x = r, worked by hand:
//   N = [3 -1 -1 0; -1 2 0 -1; -1 0 3 2; 0 -1 2 7/2],  r = (3/10, -3/2, 5, 23/5),
//   x = (233/430, -151/430, 721/430, 11/43),  N^-1 = [20 9 8 -2; 9 32 -5 12; 8 -5 29 -18; -2 12 -18 26] / 43.
struct Linear {
  std::array<double, 4> coefficients;
  double z, weight;
};
constexpr std::array<Linear, 6> kObservations{{{{-1, 0, 1, 0}, 1, 1},
                                               {{0, 0, 1, 1}, 2, 2},
                                               {{0, -1, 0, 1}, 0.5, 1},
                                               {{1, 0, 0, 0}, 0.3, 1},
                                               {{-1, 1, 0, 0}, -1, 1},
                                               {{0, 0, 0, 1}, 0.2, 0.5}}};
constexpr std::array<double, 4> kSolution{233.0 / 430, -151.0 / 430, 721.0 / 430, 11.0 / 43};
constexpr double kInverse[4][4] = {{20, 9, 8, -2}, {9, 32, -5, 12}, {8, -5, 29, -18}, {-2, 12, -18, 26}};

struct Problem {
  HaldenCallbackStruct host = tevra_test::HaldenCallbacks(2);
  Sumo sumo{&host};
  std::array<SumoStateVector*, 4> states{};

  Problem() {
    for (SumoStateVector*& state : states) {
      state = pSumoStateVectorNew(sumo, nullptr, 1);
      const double zero = 0;
      EXPECT_TRUE(bSumoStateVectorInit(sumo, state, &zero));
    }
    for (const Linear& o : kObservations) {
      std::vector<SumoStateVector*> used;
      std::vector<double> coefficients;
      for (int s = 0; s < 4; ++s)
        if (o.coefficients[s] != 0) used.push_back(states[s]), coefficients.push_back(o.coefficients[s]);
      SumoMatrix W(1, 1);
      W(0, 0) = o.weight;
      pSumoObsH(
          sumo, {o.z}, &W,
          [used, coefficients](const Sumo&, const SumoObs&, std::vector<double>* v, SumoMatrix* const* J, SumoMatrix*) {
            double h = 0;
            for (size_t i = 0; i < used.size(); ++i) {
              h += coefficients[i] * used[i]->x[0];
              if (J[i]) J[i]->resize(1, 1), (*J[i])(0, 0) = coefficients[i];
            }
            if (v) *v = {h};
            return true;
          },
          used);
    }
  }

  /// One undamped step, always kept (the kept observations alone need not lower their cost).
  void Step() {
    uint32_t first = 0, last = kSumoNoIndex;
    ASSERT_TRUE(bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last));
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_ADDITIVE, first, 0, last,
                                               nullptr, nullptr, sumo.callbacks));
  }

  int Of(const SumoStateVector* state) const {
    for (int s = 0; s < 4; ++s)
      if (states[s] == state) return s;
    return -1;
  }
};

TEST(TevraSumoEliminatedStates, EliminatedStatesFollowTheSolutionAndCovarianceOfTheFullSystem) {
  // Which states leave the tree, in order (0 a, 1 b, 2 c, 3 d): c couples a and d, d couples b and c.
  const std::vector<std::vector<int>> cases{{}, {2}, {3}, {2, 3}, {3, 2}, {2, 3, 1}};
  for (const std::vector<int>& eliminated : cases) {
    SCOPED_TRACE(testing::Message() << "eliminated " << eliminated.size() << " first "
                                    << (eliminated.empty() ? -1 : eliminated[0]));
    Problem problem;
    Workspace workspace;
    for (int s : eliminated) ASSERT_TRUE(bSumoStateVectorEliminate(problem.sumo, workspace, problem.states[s]));
    problem.Step();
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(problem.states[s]->x[0], kSolution[s], 1e-9) << s;
    // At the solution a further step moves nothing: the priors were moved with the first one.
    problem.Step();
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(problem.states[s]->x[0], kSolution[s], 1e-9) << s;

    // The covariance pass down to the oldest eliminated state gives every block of N^-1 that is stored.
    SumoStateVector* end = eliminated.empty() ? nullptr : problem.states[eliminated.front()];
    ASSERT_TRUE(bSumoLevMarqIterationBranchGen(problem.sumo, problem.sumo.root, end, false, SUMO_DAMP_ADDITIVE, 0, 0,
                                               kSumoNoIndex, nullptr, nullptr, problem.sumo.callbacks));
    for (int s = 0; s < 4; ++s) {
      const SumoStateVector* state = problem.states[s];
      ASSERT_TRUE(state->covarianceDone) << s;
      EXPECT_NEAR(state->covariance(0, 0), kInverse[s][s] / 43, 1e-9) << s;
      int blocks = 0;
      for (const SumoOffdiag* block = state->rowHead; block; block = block->rowNext, ++blocks)
        EXPECT_NEAR(block->K(0, 0), kInverse[s][problem.Of(block->column)] / 43, 1e-9)
            << s << " with " << problem.Of(block->column);
      // A listed state keeps a block to every neighbour it had when it left.
      if (state->listed) {
        EXPECT_GT(blocks, 0) << s;
      }
    }
  }
}

TEST(TevraSumoEliminatedStates, AStateThatCannotBeEliminatedIsRefused) {
  const auto originCode = [] {
    int code = 0;
    kyr_err_get_error(kyr_err_get_error_count(), nullptr, &code, nullptr, nullptr, nullptr, nullptr);
    return code;
  };
  tevra_test::TraceOn trace;
  Problem problem;
  Workspace workspace;
  // A fifth state that nothing observes has no information to be eliminated with.
  SumoStateVector* unseen = pSumoStateVectorNew(problem.sumo, nullptr, 1);
  ASSERT_TRUE(bSumoStateVectorInit(problem.sumo, unseen, nullptr));
  EXPECT_FALSE(bSumoStateVectorEliminate(problem.sumo, workspace, unseen));
  EXPECT_EQ(originCode(), KYR_ERR_NOT_POS_DEF);
  EXPECT_TRUE(unseen->branch && !unseen->listed);
  ASSERT_TRUE(bSumoStateVectorReset(problem.sumo, unseen));
  ASSERT_TRUE(bSumoStateVectorEliminate(problem.sumo, workspace, problem.states[2]));
  for (SumoStateVector* refused : {problem.states[2], unseen, static_cast<SumoStateVector*>(nullptr)}) {
    kyr_err_flush_trace();
    EXPECT_FALSE(bSumoStateVectorEliminate(problem.sumo, workspace, refused));
    EXPECT_EQ(originCode(), KYR_ERR_ILLEGAL_ARG);
  }
  // Nothing observes an eliminated state any more.
  kyr_err_flush_trace();
  EXPECT_FALSE(
      pSumoObsH(problem.sumo, {0}, nullptr,
                [](const Sumo&, const SumoObs&, std::vector<double>*, SumoMatrix* const*, SumoMatrix*) { return true; },
                {problem.states[2]}));
  EXPECT_EQ(originCode(), KYR_ERR_MISMATCH);
  // The refusals left the problem solvable.
  problem.Step();
  for (int s = 0; s < 4; ++s) EXPECT_NEAR(problem.states[s]->x[0], kSolution[s], 1e-9) << s;
}

}  // namespace
