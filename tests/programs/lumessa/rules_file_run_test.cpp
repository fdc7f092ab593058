// Running a file of sentences: each sentence answered as if typed, where a file stops at an error, and the errors for
// a file that can't be read whole.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

/// Runs a sparse file of `bytes` with the address space held to what the process uses now and a little more.
std::string RunUnderTightMemory(const std::string& folder, off_t bytes) {
  const std::string path = folder + "/big.lma";
  { std::ofstream create(path); }
  if (truncate(path.c_str(), bytes) != 0) return "truncate failed";
  RCLWorld world(WorldFolders{folder, folder});
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  // What the process has mapped now, read from its own statistics, plus 256 MB for the work around the read.
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlimit tight{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20), limit.rlim_max};
  if (setrlimit(RLIMIT_AS, &tight) != 0) return "setrlimit failed";
  ValuePtr result = RunFile(world, path, false);
  return result && result->type == ValueType::Error ? result->text : "(no error)";
}

TEST(RulesFileRun, AFileTooBigToHoldIsRefusedWithAnError) {
  // The limit stays with the process, so the run happens in one of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string said;
        {
          ScratchFolder folder;
          said = RunUnderTightMemory(folder.path(), off_t(4) << 30);
        }
        std::fprintf(stderr, "%s\n", said.c_str());
        std::exit(said == "couldn't allocate storage for file" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "couldn't allocate storage for file");
}

constexpr const char* kScript =
    "answer \"ping\" with \"pong one\". ping. zork zork zork. answer \"pang\" with \"pang two\". pang.";

TEST_F(EngineTest, AFileGivenToRunStopsAtItsFirstErrorAndAnswersEverySentenceBefore) {
  auto world = Start();
  const std::string path = user.File("script.lma");
  WriteText(path, kScript);
  console.Take();
  world->queue->Post(path.c_str(), kEventRunFile);
  HandleMessage(*world, world->queue->Take(0));
  const std::string said = console.Take();
  EXPECT_NE(said.find("pong one"), std::string::npos) << said;
  EXPECT_NE(said.find("don't understand"), std::string::npos) << said;
  EXPECT_EQ(said.find("pang two"), std::string::npos) << said;
  EXPECT_NE(Reply(*world, "pang").find("don't understand"), std::string::npos)
      << "the rule after the error was not made";
}

TEST_F(EngineTest, ARulesFileRunAtStartShowsOnlyItsErrorsAndGoesOnPastOne) {
  WriteText(user.File("lumessa_my_tweaks.lma"), kScript);
  auto world = Start();
  EXPECT_EQ(queuedFiles, 1);
  const std::string said = console.Take();
  EXPECT_EQ(said.find("pong one"), std::string::npos) << said;
  EXPECT_NE(said.find("don't understand"), std::string::npos) << said;
  EXPECT_NE(Reply(*world, "pang").find("pang two"), std::string::npos) << "the rule after the error was made";
}

}  // namespace
}  // namespace lumessa::testing
