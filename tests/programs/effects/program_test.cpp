#include <gtest/gtest.h>

#include "support/libs/run_program.h"

// The main program starts its hosts from its own folder.
TEST(Program, RunsFromTheProgramFolder) {
  const ProgramRun run = RunProgram("effects", {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "effects\n");
}
