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

#include <signal.h>
#include <sys/resource.h>

#include "programs/effects/file_host.h"

// An image whose header names more pixels than the file holds is short, told before anything is held for it.
TEST(Program, AnImageShorterThanItsHeaderIsToldShort) {
  const std::string folder = testing::TempDir();
  const std::string input = folder + "/effects_huge.pfm", output = folder + "/effects_huge_out.pfm";
  for (const std::string& header : {std::string("PF\n32768 32768\n-1\n"), std::string("P6\n4 4\n255\n012345")}) {
    std::ofstream(input, std::ios::binary) << header;
    const auto read = fx::ReadImageFile(input, fx::PF_PixelFormat::ARGB128);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << header;
    EXPECT_EQ(std::get<std::string>(read), input + " is short");
  }
  std::ofstream(input, std::ios::binary) << "PF\n32768 32768\n-1\n";
  EXPECT_EQ(RunProgram("effects", {"lens", input, output}).status, 1);
}

// A write that fails part way leaves the earlier output whole.
TEST(Program, AFailedWriteLeavesTheEarlierOutput) {
  const std::string output = testing::TempDir() + "/effects_kept.ppm";
  std::ofstream(output, std::ios::binary) << "earlier";
  fx::HostImage image(200, 200, fx::PF_PixelFormat::ARGB32);
  // Files may not grow past 4 KiB for the moment: the image's 120,000 bytes can't all be written.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  const rlimit small{4096, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string written = fx::WriteImageFile(output, image);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(written, "can't write " + output);
  std::ifstream file(output, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "earlier");
  EXPECT_EQ(fx::WriteImageFile(output, image), "");
}
