#include <gtest/gtest.h>

#include "support/libs/run_program.h"

// The main program starts its hosts from its own folder.
TEST(Program, RunsFromTheProgramFolder) {
  const ProgramRun run = RunProgram("framehost", {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "framehost\n");
}

#include <stdlib.h>
#include <sys/stat.h>

#include "core/os/local_socket.h"

// With nothing listening the host ends at once, having made the user folders; its crash folder is the user's alone.
TEST(Program, MakesItsFoldersAndEndsWhenNobodyListens) {
  const std::string folder = testing::TempDir() + "/framehost_user";
  setenv("MORAVELLE_USER_FOLDER", folder.c_str(), 1);
  const int listener = ListenOnLoopback(0, 1);
  const int port = SocketPort(listener);
  CloseSocket(listener);  // a port that nothing listens on
  const ProgramRun run = RunProgram("framehost", {"-l", std::to_string(port), "0123abcd"});
  EXPECT_EQ(run.status, 0);
  struct stat status {};
  ASSERT_EQ(stat((folder + "/LUTs").c_str(), &status), 0);
  ASSERT_EQ(stat((folder + "/sentry").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0077, 0u);
}
