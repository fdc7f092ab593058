// One frame of a shot restored through the program's host, the kit and the backend on tiny networks: denoising with
// networks that give the middle frame back returns the frame, retiming halfway blends two frames, inpainting paints
// only the hole, and a missing model or a bad request is said plainly.
#include "engine/ml/restoration.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/base/parallel.h"
#include "core/os/process.h"
#include "core/os/system_info.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "libs/neural/kit/http_store.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "ml_fixture.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"

namespace {

using namespace ml_fixture;

constexpr int kWidth = 160, kHeight = 120, kFrames = 5;

std::string Entry(const std::string& type, const std::string& id, const std::string& params) {
  return R"({"modelType": ")" + type + R"(", "modelId": ")" + id + R"(", "modelDisplayName": "Test",
  "modelDescription": "Test", "artifact": {"filename": "restore.zip", "totalSize": 1}, "params": )" +
         params + "}";
}

class Restoration : public testing::Test {
 protected:
  void SetUp() override {
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, WriteShiftedShot(folder.Path(), kWidth, kHeight, kFrames, 3.0, 1.0)));
    ml_test_models::WriteRestorationModels(folder.Path() + "/models", "rst");
    ml_test_models::WriteImageConverters(folder.Path() + "/models");
  }
  void Install(const std::string& target, const std::string& entry) {
    InstallModels(folder, target, entry, "restore.zip", {"rst_lama.pt"});
  }
  /// The largest difference of any channel between the result and a mix of two shot frames.
  int Difference(const ImgBuffer& image, int first, int second, double weight) {
    const ImgPtr a = GetShotCache(scene, 0).GetImage(first), b = GetShotCache(scene, 0).GetImage(second);
    std::vector<uint8_t> ra(kWidth * 3), rb(kWidth * 3), rr(kWidth * 3);
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      a->GetRow8(0, y, kWidth, ra.data());
      b->GetRow8(0, y, kWidth, rb.data());
      image.GetRow8(0, y, kWidth, rr.data());
      for (int i = 0; i < kWidth * 3; ++i)
        worst = std::max(worst, std::abs(rr[i] - int(std::lround(ra[i] * (1 - weight) + rb[i] * weight))));
    }
    return worst;
  }
  /// A mask of the disc of `radius` about (80, 60).
  static ImgPtr HoleMask(double radius) {
    const ImgPtr mask = ImgBuffer::CreateMono(kWidth, kHeight, kDepth8);
    std::vector<uint8_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) row[x] = std::hypot(x - 80, y - 60) < radius ? 255 : 0;
      mask->PutMonoRow8(0, y, kWidth, row.data());
    }
    return mask;
  }
  /// How far the result strays from the fill grey of 128 within `inner` of the hole's centre (inside), and from shot
  /// frame `frame` outside the hole of `radius` (outside): the largest difference of any channel.
  struct HoleErrors {
    int inside = 0, outside = 0;
  };
  HoleErrors CompareWithHole(const ImgBuffer& image, int frame, double radius, double inner) {
    const ImgPtr shotFrame = GetShotCache(scene, 0).GetImage(frame);
    std::vector<uint8_t> got(kWidth * 3), was(kWidth * 3);
    HoleErrors errors;
    for (int y = 0; y < kHeight; ++y) {
      image.GetRow8(0, y, kWidth, got.data());
      shotFrame->GetRow8(0, y, kWidth, was.data());
      for (int x = 0; x < kWidth; ++x) {
        const double distance = std::hypot(x - 80, y - 60);
        for (int c = 0; c < 3; ++c) {
          if (distance < inner) errors.inside = std::max(errors.inside, std::abs(got[x * 3 + c] - 128));
          if (distance >= radius) errors.outside = std::max(errors.outside, std::abs(got[x * 3 + c] - was[x * 3 + c]));
        }
      }
    }
    return errors;
  }

  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
};

TEST_F(Restoration, DenoisingWithIdentityNetworksGivesTheFrameBack) {
  Install("denoiser_config.json", Entry("fdvd", "rst", R"({"availableTileSizes": [{"execH": 128, "execW": 128}]})"));
  // Frame 0 asks for frames −2 and −1 too; the host answers them with the first frame.
  for (const int frame : {0, 2}) {
    const RestoreFrameResult result = RestoreFrame(scene, {.kind = RestoreKind::Denoise, .shot = 0, .frame = frame});
    ASSERT_TRUE(result.image) << result.error;
    EXPECT_EQ(Difference(*result.image, frame, frame, 0), 0) << frame;
  }
}

// A listed model whose files are not installed: with a model store named, the host fetches them and renders; without
// one, it says the files are missing. The plug-in's context is begun afresh on each side, since it reads the store's
// address when it starts.
TEST_F(Restoration, MissingModelFilesComeFromTheModelStore) {
  using namespace model_store;
  // The fetched files are kept in the user's model cache; the test's own keeps an earlier run's from answering.
  const std::optional<std::string> userFolder = GetEnvironment("MORAVELLE_USER_FOLDER");
  setenv("MORAVELLE_USER_FOLDER", (folder.Path() + "/user").c_str(), 1);
  const std::unique_ptr<void, std::function<void(void*)>> restoreUserFolder(this, [userFolder](void*) {
    if (userFolder)
      setenv("MORAVELLE_USER_FOLDER", userFolder->c_str(), 1);
    else
      unsetenv("MORAVELLE_USER_FOLDER");
  });
  const std::string models = folder.Path() + "/models";
  WriteText(models + "/common_descriptor.json", R"({"artifactName": ""})");
  const std::filesystem::path store = folder.Path() + "/store";
  std::filesystem::create_directories(store);
  writeZip(store / "fetched.zip", {{"fetched/notes.txt", "the denoiser's notes"},
                                   {"fetched/fetched.json", R"({"files": [{"path": "notes.txt"}]})"}});
  std::string entry = Entry("fdvd", "rst", R"({"availableTileSizes": [{"execH": 128, "execW": 128}]})");
  const std::string artifact = R"("artifact": {"filename": "restore.zip", "totalSize": 1})";
  entry.replace(entry.find(artifact), artifact.size(),
                R"("artifact": {"filename": "fetched.zip", "totalSize": )" +
                    std::to_string(std::filesystem::file_size(store / "fetched.zip")) + R"(, "sha256": ")" +
                    sha256OfFile(store / "fetched.zip") + "\"}");
  WriteText(models + "/denoiser_config.json", "{\"availableModels\": [" + entry + "]}");
  SetMLPluginLocation({MLSdkFolder(), models});
  void* kit = dlopen((MLSdkFolder() + "/libNeuralKit.so").c_str(), RTLD_NOW);
  ASSERT_NE(kit, nullptr) << dlerror();
  const auto restart = reinterpret_cast<void (*)()>(dlsym(kit, "mlShutdown"));
  ASSERT_NE(restart, nullptr);

  restart();
  unsetenv(kModelStoreVariable);
  RestoreFrameResult result = RestoreFrame(scene, {.kind = RestoreKind::Denoise, .shot = 0, .frame = 2});
  EXPECT_FALSE(result.image);
  EXPECT_NE(result.error.find("missing"), std::string::npos) << result.error;

  HttpStore server(store);
  ASSERT_TRUE(server.running());
  restart();
  setenv(kModelStoreVariable, server.url().c_str(), 1);
  result = RestoreFrame(scene, {.kind = RestoreKind::Denoise, .shot = 0, .frame = 2});
  unsetenv(kModelStoreVariable);
  restart();
  ASSERT_TRUE(result.image) << result.error;
  EXPECT_EQ(Difference(*result.image, 2, 2, 0), 0);
  dlclose(kit);
}

TEST_F(Restoration, RetimingHalfwayBlendsTheTwoFrames) {
  Install("retiming_config.json", Entry("rife", "rst_rife", R"({"availableTileSizes": [{"execH": 128, "execW": 128}],
  "flowEst": {"execH": 64, "execW": 64, "modelId": "rst_flow", "maxModelId": "rst_flowmax"}})"));
  const RestoreFrameResult result =
      RestoreFrame(scene, {.kind = RestoreKind::Retime, .shot = 0, .frame = 1, .sourceTime = 1.5});
  ASSERT_TRUE(result.image) << result.error;
  EXPECT_LE(Difference(*result.image, 1, 2, 0.5), 1);
}

TEST_F(Restoration, InpaintingPaintsOnlyTheHole) {
  Install("inpainting_config.json", Entry("inpainting", "rst", R"({"name": "lama", "f": "rst_lama", "padOutMod": 8})"));
  const RestoreFrameResult result =
      RestoreFrame(scene, {.kind = RestoreKind::Inpaint, .shot = 0, .frame = 3, .mask = HoleMask(20)});
  ASSERT_TRUE(result.image) << result.error;
  const HoleErrors errors = CompareWithHole(*result.image, 3, 20, 20);
  EXPECT_LE(errors.inside, 1);
  EXPECT_EQ(errors.outside, 0);
}

TEST_F(Restoration, VideoInpaintingFillsTheHoleThroughTheRange) {
  const std::string models = folder.Path() + "/models";
  restore_models::writeMiniMax(models, "vi");
  restore_models::writeMaskGrow(models + "/rst_mask.pt");
  Install("videoinpainting_config.json", Entry("video_inpainting", "rst", R"({"name": "minimax", "f": "vi",
  "execH": 32, "execW": 32, "zDim": 2, "inChannels": 3, "patchSize": 1, "baseDim": 4, "decoderBaseDim": 4,
  "numResBlocks": 0, "isResidual": true, "dimMultipliers": [1], "temporalDownsample": [true],
  "temporalUpsample": [true], "latentsMean": [0, 0], "latentsStd": [1, 1], "defaultInferenceSteps": 2,
  "windowLength": 5, "schedulers": [{"f": "vi_sched", "tables": {"timesteps": [10, 5]}, "numInferenceSteps": 2}]})"));
  RestoreFrameOptions options{.kind = RestoreKind::VideoInpaint, .shot = 0, .frame = 2};
  options.firstFrame = 0;
  options.lastFrame = kFrames - 1;
  for (int frame = 0; frame < kFrames; ++frame) options.masks[frame] = HoleMask(8);
  const RestoreFrameResult result = RestoreFrame(scene, options);
  ASSERT_TRUE(result.image) << result.error;
  const HoleErrors errors = CompareWithHole(*result.image, 2, 8, 5);
  EXPECT_LE(errors.inside, 2);
  EXPECT_EQ(errors.outside, 0);
}

TEST_F(Restoration, MissingModelsAndBadRequestsAreSaid) {
  InstallModels(folder, "upres_config.json", "", "none.zip", {});
  // The text says where the model goes: the models folder the hosts read, and the target's configuration file.
  EXPECT_EQ(RestoreFrame(scene, {.kind = RestoreKind::Upres, .shot = 0, .frame = 0}).error,
            "The model for up-resolution is not installed.\nModels go in " + folder.Path() +
                "/models: copy the model's files there with the file list that comes with them, and add the model's "
                "entry to the list \"availableModels\" of upres_config.json in that folder.");
  EXPECT_EQ(RestoreFrame(scene, {.kind = RestoreKind::Denoise, .shot = 0, .frame = kFrames}).error,
            "The frame lies outside the shot.");
  EXPECT_EQ(RestoreFrame(scene, {.kind = RestoreKind::Inpaint, .shot = 0, .frame = 0}).error,
            "Inpainting needs a mask.");
  EXPECT_EQ(RestoreFrame(scene, {.kind = RestoreKind::Upres, .shot = 0, .frame = 0, .scale = 0}).error,
            "The up-resolution scale must lie above 0 and at most 16.");
}

TEST_F(Restoration, TheCommandLineHostWritesTheFrame) {
  Install("denoiser_config.json", Entry("fdvd", "rst", R"({"availableTileSizes": [{"execH": 128, "execW": 128}]})"));
  const std::string out = folder.File("denoised.png");
  const auto run = RunProgram({BinFolder() + "/ml-restore", folder.File("move.0000.png"), "denoise", "3", out,
                               "models=" + folder.Path() + "/models"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0);
  EXPECT_EQ(run->output, out + "\n");
  const ImgPtr written = ReadImageFile(out);
  ASSERT_TRUE(written);
  EXPECT_EQ(Difference(*written, 3, 3, 0), 0);
  // Another target without a model says so and fails.
  const auto missing = RunProgram({BinFolder() + "/ml-restore", folder.File("move.0000.png"), "upres", "0",
                                   folder.File("up.png"), "models=" + folder.Path() + "/models"});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 1);
}

}  // namespace
