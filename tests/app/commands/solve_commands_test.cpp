/*
 * Exercises how a solve is requested, through the Go action and through RequestSolve. The fixture
 * puts its own handler in place of the one for kMsgRunSolver, so a request ends up as a number in
 * a vector and the tests can look at it once messages have settled.
 */
#include "app/commands/solve_commands.h"

#include <gtest/gtest.h>

#include "core/platform/ids/solver_control_ids.h"
#include "engine/solve/solver_output.h"
#include "support/app/app_test.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

namespace {

class SolveCommandsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WindowHooks().messages[kMsgRunSolver] = [this](MrvI&, WPARAM request, LPARAM) {
      requests.push_back(int(request));
      return LRESULT(0);
    };
  }
  void TearDown() override {
    // The handler captures this fixture, so it has to go before the fixture does.
    WindowHooks().messages.erase(kMsgRunSolver);
    AppTest::TearDown();
  }
  std::vector<int> requests;
};

TEST_F(SolveCommandsTest, GoAsksTheSolverDialogOnceItsButtonIsDone) {
  SetShotLength(20);
  Action(scene(), IDC_SLV_GO);
  drive::Settle();
  EXPECT_EQ(requests, std::vector<int>{int(SolveRequest::Plain)});
}

TEST_F(SolveCommandsTest, GoSetsTheRequestToAWholeSolveBeforeAnyoneRunsIt) {
  SetShotLength(20);
  // Both fields start away from the expected ClearAll and -1, so the checks cannot pass on
  // untouched values.
  SolveState(scene()).doneFlags = DoneFlagMode::Keep;
  SolveState(scene()).phaseToSolve = 3;
  RequestSolve(scene(), SolveRequest::Plain);
  // Set at the call, not by the dialog's message (replaced here), so an assistant's branch finds it too.
  EXPECT_EQ(SolveState(scene()).doneFlags, DoneFlagMode::ClearAll);
  EXPECT_EQ(SolveState(scene()).phaseToSolve, -1);
  drive::Settle();
}

}  // namespace
