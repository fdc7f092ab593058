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

// The About box's text: the effect's name and version 1.4, an empty line and the description.
TEST(Program, ShowsEachEffectsAboutText) {
  for (const auto& [which, name] :
       {std::pair{"lens", "Moravelle Distortion"}, std::pair{"mapper", "Moravelle Image Mapper"}}) {
    const ProgramRun run = RunProgram("effects", {"about", which});
    EXPECT_EQ(run.status, 0) << which;
    EXPECT_EQ(run.output.rfind(std::string(name) + " 1.4\n\n", 0), 0u) << run.output;
    EXPECT_GT(run.output.size(), std::string(name).size() + 8) << "the description follows";
  }
  EXPECT_EQ(RunProgram("effects", {"about", "other"}).status, 2);
}
