#include <gtest/gtest.h>

#include "support/libs/run_program.h"

// The main program starts its hosts from its own folder.
TEST(Program, RunsFromTheProgramFolder) {
  const ProgramRun run = RunProgram("effects", {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "effects\n");
}

#include <fstream>
#include <iterator>

// The command line runs the effects on image files.
TEST(Program, RunsTheEffectsOnImageFiles) {
  const std::string folder = testing::TempDir();
  const std::string input = folder + "/effects_in.ppm", output = folder + "/effects_out.ppm";
  {
    std::ofstream file(input, std::ios::binary);
    file << "P6\n# a ramp\n16 8\n255\n";
    for (int i = 0; i < 16 * 8 * 3; ++i) file.put(char(i % 251));
  }
  const auto read = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  ProgramRun run = RunProgram("effects", {"lens", "--filter", "2", "--depth", "8", input, output});
  EXPECT_EQ(run.status, 0);
  const std::string in = read(input), out = read(output);
  ASSERT_GE(out.size(), 16u * 8 * 3);
  EXPECT_EQ(out.substr(out.size() - 16 * 8 * 3), in.substr(in.size() - 16 * 8 * 3));
  run = RunProgram("effects", {"mapper", "--depth", "8", input, input, output});
  EXPECT_EQ(run.status, 1);
  run = RunProgram("effects", {"lens", input});
  EXPECT_EQ(run.status, 2);
}
