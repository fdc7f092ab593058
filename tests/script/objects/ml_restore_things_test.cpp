// Scripts restore a frame of a shot and write it to a file: a denoised frame, and a hole painted from a mask file.
#include <gtest/gtest.h>

#include "../../engine/ml/ml_fixture.h"
#include "core/base/parallel.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/objects/scene_interp.h"
#include "support/scene/shipped_config.h"
#include "support/script/run_tessel.h"

namespace {

using namespace ml_fixture;

// Runs three one-line scripts on an opened disc shot whose test models sit in a temporary folder:
// a denoise, an inpaint from a mask file and an upscale with no model to use. The model files and
// their JSON lists are written before the first script asks for them. The two pictures written are
// then read back and compared exactly, pixel by pixel, with the known disc and ground values.
TEST(MLRestoreScripts, DenoiseAndInpaintWriteTheirFrames) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string models = folder.Path() + "/models";
  ml_test_models::WriteRestorationModels(models, "rst");
  ml_test_models::WriteImageConverters(models);
  const std::string artifact = R"("artifact": {"filename": "restore.zip", "totalSize": 1})";
  WriteText(models + "/denoiser_config.json", R"({"availableModels": [{"modelType": "fdvd", "modelId": "rst",
  "modelDisplayName": "Test", "modelDescription": "Test", "params": {"availableTileSizes": [{"execH": 128, "execW": 128}]}, )" +
                                                  artifact + "}]}");
  // An empty list, so that the upscale script below gets the not-installed message.
  WriteText(models + "/upres_config.json", R"({"availableModels": []})");
  InstallModels(folder, "inpainting_config.json",
                R"({"modelType": "inpainting", "modelId": "rst",
  "modelDisplayName": "Test", "modelDescription": "Test", "params": {"name": "lama", "f": "rst_lama", "padOutMod": 8}, )" +
                    artifact + "}",
                "restore.zip", {"rst_lama.pt"});
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, WriteDiscShot(folder.Path())));
  // The mask is the disc itself: painting it mid-grey leaves the ground as it was.
  std::vector<uint8_t> rgb(size_t(kDiscWidth) * kDiscHeight * 3);
  for (int y = 0; y < kDiscHeight; ++y)
    for (int x = 0; x < kDiscWidth; ++x) std::fill_n(&rgb[(size_t(y) * kDiscWidth + x) * 3], 3, InDisc(x, y) ? 255 : 0);
  ASSERT_TRUE(WritePng(folder.File("mask.png"), kDiscWidth, kDiscHeight, rgb));
  // Each line gets its own interpreter, so scripts share the scene but no script variables.
  const auto run = [&](const std::string& line) {
    SceneInterp interp(&scene);
    return RunTessel(interp, line);
  };
  const std::string denoised = folder.File("denoised.png"), painted = folder.File("painted.png");
  // A successful script returns the path it wrote; an error text would fail the comparison.
  EXPECT_EQ(run("Scene.MLDenoise(Shot[1], 1, \"" + denoised + "\")"), denoised);
  EXPECT_EQ(run("Scene.MLInpaint(Shot[1], 0, \"" + folder.File("mask.png") + "\", \"" + painted + "\", 0, 0, 3)"),
            painted);
  EXPECT_NE(run("Scene.MLUpres(Shot[1], 0, 2, \"" + folder.File("up.png") + "\")")
                .find("The model for up-resolution is not installed."),
            std::string::npos);
  const ImgPtr frame = ReadImageFile(denoised), paint = ReadImageFile(painted);
  // Stops here if either file could not be read, since the loop dereferences both images.
  ASSERT_TRUE(frame && paint);
  std::vector<uint8_t> a(kDiscWidth * 3), b(kDiscWidth * 3);
  for (int y = 0; y < kDiscHeight; ++y) {
    frame->GetRow8(0, y, kDiscWidth, a.data());
    paint->GetRow8(0, y, kDiscWidth, b.data());
    for (int x = 0; x < kDiscWidth; ++x) {
      // The ground is a pattern from 45 to 67: at x = 10, y = 4 it is 45 + 122 % 23 = 52.
      const int ground = 45 + (x * 7 + y * 13) % 23;
      // Only the first channel is compared, and the first wrong pixel ends the test with its
      // position.
      ASSERT_EQ(a[x * 3], InDisc(x, y) ? 205 : ground) << x << "," << y;
      ASSERT_EQ(b[x * 3], InDisc(x, y) ? 128 : ground) << x << "," << y;
    }
  }
}

}  // namespace
