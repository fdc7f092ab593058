// Mattes through the plug-in's matting target, from the engine and from the command-line host, with the TGN model's
// identity networks: the matte written is the frames' red channel.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/base/parallel.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/matting.h"
#include "engine/ml/roto_splines.h"
#include "ml_fixture.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

extern char** environ;

namespace {

using namespace ml_fixture;

TEST(Matting, TheEngineMattesEveryFrameOfARange) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteMattingShot(folder);
  InstallMatting(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  MattingOptions options;
  options.shot = 0;
  options.firstFrame = 0;
  options.lastFrame = kMatteFrames - 1;
  for (int frame = 0; frame < kMatteFrames; ++frame)
    ASSERT_TRUE(options.masks[frame] = ReadMaskFile(MaskFileOfFrame(folder.Path() + "/mask.####.png", frame)));
  options.trimap = true;
  std::map<int, MattingFrame> results;
  options.deliver = [&](int frame, const MattingFrame& result) {
    results[frame] = result;
    return true;
  };
  // Each of the three models, by its place in the list. The first and last frames' windows reach outside the range
  // and are answered with the range's ends.
  for (int model = 0; model < 3; ++model) {
    SCOPED_TRACE(model);
    options.modelIndex = model;
    results.clear();
    const MattingResult result = MatteFrames(scene, options);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.frames, kMatteFrames);
    for (int frame = 0; frame < kMatteFrames; ++frame) {
      ASSERT_TRUE(results[frame].alpha) << frame;
      EXPECT_FALSE(results[frame].foreground);
      const std::vector<uint8_t> expected = model == 2 ? FirstChannel(*options.masks[frame]) : MattingRed(frame);
      EXPECT_TRUE(FirstChannel(*results[frame].alpha) == expected) << frame;
      // OFMD makes no trimap; the others' is their alpha.
      if (model != 2) {
        ASSERT_TRUE(results[frame].trimap) << frame;
        EXPECT_TRUE(FirstChannel(*results[frame].trimap) == expected) << frame;
      }
    }
  }
  // Refusals before the plug-in is asked.
  options.masks.erase(1);
  EXPECT_EQ(MatteFrames(scene, options).error, "Frame 1 has no 8-bit single-channel mask.");
  options.masks.clear();
  EXPECT_EQ(MatteFrames(scene, options).error, "There are no frames to matte.");
}

TEST(Matting, TheCommandLineHostWritesTheMattes) {
  TempFolder folder;
  const std::string shot = WriteMattingShot(folder);
  InstallMatting(folder);
  const std::string program = BinFolder() + "/matte-frames";
  std::vector<std::string> arguments{program,
                                     shot,
                                     "0",
                                     std::to_string(kMatteFrames - 1),
                                     folder.Path() + "/mask.####.png",
                                     folder.Path() + "/alpha.####.png",
                                     "models=" + folder.Path() + "/models",
                                     "trimap=" + folder.Path() + "/trimap.####.png"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int frame = 0; frame < kMatteFrames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/alpha.%04d.png", frame);
    const ImgPtr alpha = ReadImageFile(folder.Path() + name);
    ASSERT_TRUE(alpha) << frame;
    const std::vector<uint8_t> bytes = FirstChannel(*alpha);
    EXPECT_TRUE(bytes == MattingRed(frame)) << frame;
  }
  // A missing mask file makes the host refuse the run with the frame named, and exit 1.
  std::filesystem::remove(folder.Path() + "/mask.0001.png");
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
