// Object segmentation from point prompts, through the host, the kit's segmentation model and the backend.
#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/torch/ml_test_models.h"
#include "ml_fixture.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr double kCentreX = 70.5, kCentreY = 55.25, kRadius = 34.5;

bool InDisc(int x, int y) { return std::hypot(x + 0.5 - kCentreX, y + 0.5 - kCentreY) < kRadius; }

/// A bright disc on a dark, uneven ground: the one object of the shot, and its matte.
std::string WriteDiscShot(const std::string& folder) {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int ground = 45 + (x * 7 + y * 13) % 23;
      const uint8_t value = InDisc(x, y) ? 205 : uint8_t(ground);
      std::fill_n(&rgb[(size_t(y) * kWidth + x) * 3], 3, value);
    }
  const std::string path = folder + "/disc.0000.png";
  EXPECT_TRUE(ml_fixture::WritePng(path, kWidth, kHeight, rgb));
  EXPECT_TRUE(ml_fixture::WritePng(folder + "/disc.0001.png", kWidth, kHeight, rgb));
  return path;
}

const char* const kSamEntry = R"({"modelType": "sam", "modelId": "testsam", "modelDisplayName": "Test segmenter",
  "modelDescription": "Grey-level regions", "artifact": {"filename": "testsam.zip", "totalSize": 1},
  "params": {"archId": "hiera_large", "outputTileExecH": 64, "outputTileExecW": 64, "batchSz": 1,
             "singleMaxPoints": 8, "open_vocab_info": null, "availableTileSizes": [{"execH": 256, "execW": 256}]}})";

double IoU(const ImgBuffer& mask) {
  int both = 0, either = 0;
  std::vector<uint8_t> row(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    mask.GetMonoRow8(0, y, kWidth, row.data());
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = row[x] >= 128, truth = InDisc(x, y);
      both += inside && truth;
      either += inside || truth;
    }
  }
  return either ? double(both) / either : 0;
}

TEST(ObjectSegmentation, APointOnTheObjectGivesItsMatte) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteDiscShot(folder.Path());
  const std::string models = folder.Path() + "/models";
  ml_test_models::WriteSegmentationModel(models, "testsam");
  ml_test_models::WriteImageConverters(models);
  ml_fixture::InstallModels(folder, "interactivesegmentation_config.json", kSamEntry, "testsam.zip",
                            {"testsam_enc.pt", "testsam_dec_single.pt"});
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));

  ObjectSegmentationContext context(scene, 0);
  ASSERT_EQ(context.op->GetHost().Models().size(), 1u);
  EXPECT_EQ(context.op->GetHost().Models()[0].displayName, "Test segmenter");
  SetUpOperator(*context.op, scene, 0, 0, kWidth, kHeight);
  EXPECT_FALSE(context.op->Prepare(0)) << "no prompts yet";
  context.op->AddPositivePoint("centre", 0, 2 * kCentreX / kWidth - 1, 2 * kCentreY / kHeight - 1);
  ASSERT_TRUE(context.op->Prepare(0));
  const MLRenderResult result = context.op->Render(0);
  ASSERT_EQ(result.status, ML::OK) << context.op->GetHost().LastPluginError();
  ASSERT_TRUE(result.mask);
  EXPECT_TRUE(result.mask->IsMono());
  EXPECT_GE(IoU(*result.mask), 0.95);
}

}  // namespace
