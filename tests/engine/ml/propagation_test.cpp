// Mask propagation through the host and the kit: the masks it keeps in the host's cache are checked before use.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/plugin_adapters.h"
#include "ml_fixture.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

ImgPtr DiscMatte() {
  const ImgPtr matte = ImgBuffer::CreateMono(kDiscWidth, kDiscHeight, kDepth8);
  std::vector<uint8_t> row(kDiscWidth);
  for (int y = 0; y < kDiscHeight; ++y) {
    for (int x = 0; x < kDiscWidth; ++x)
      row[x] = std::hypot(x + 0.5 - kDiscX, y + 0.5 - kDiscY) < kDiscRadius * 0.6 ? 255 : 0;
    matte->PutRow8(0, y, kDiscWidth, row.data());
  }
  matte->SetFrame(0);
  return matte;
}

TEST(MaskPropagation, ADamagedCachedRecordIsRefused) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteGlidingDisc(folder.Path(), 4, 1.5);
  InstallPropagation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  SetUpOperator(op, scene, 0, 0, kDiscWidth, kDiscHeight);
  op.keyframeMasks[0] = DiscMatte();
  op.startFrame = 0;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(op.Prepare(frame));
    const MLRenderResult result = op.Render(frame);
    ASSERT_EQ(result.status, ML::OK) << frame << ": " << op.GetHost().LastPluginError();
    ASSERT_TRUE(result.mask && result.pool);
    result.pool->Give(result.mask.get());
  }
  // The record of frame 1 is replaced by one the test writes.
  MLComputeCache& cache = op.GetHost().Cache();
  const auto replaceRecord = [&](std::vector<int> roi, std::vector<uint8_t> masks) {
    std::lock_guard lock(cache.Lock());
    const std::string key =
        "3412120207895238142_2_qtMasks_frame:1_h96_w128_model:testqt_nobjs:1_nkeys:1_startFrame:0_aa:0_upd:5_F32_k:0_0";
    ASSERT_TRUE(cache.Contains(key));
    nlohmann::json record;
    record["roi"] = roi;
    record["masks"] = nlohmann::json::binary(std::move(masks));
    const std::vector<uint8_t> bson = nlohmann::json::to_bson(record);
    ML::Ptr<ML::Buffer> replaced(new MrvBufferImp(bson.size()));
    std::memcpy(replaced->getData(), bson.data(), bson.size());
    while (cache.Contains(key)) cache.EvictOldest();
    cache.Insert(key, replaced);
  };
  // One that claims more runs than it holds.
  replaceRecord({0, 0, kDiscWidth, kDiscHeight}, {0x10, 0, 0, 0, 1, 2, 3});
  const MLRenderResult damaged = op.Render(1);
  EXPECT_EQ(damaged.status, ML::INTERNAL_ERROR);
  EXPECT_FALSE(damaged.mask);
  EXPECT_NE(op.GetHost().LastPluginError().find("the cached masks end inside a record"), std::string::npos)
      << op.GetHost().LastPluginError();
  // One made for another region: the host is told that a frame keeps its region.
  replaceRecord({0, 0, kDiscWidth, kDiscHeight + 8}, {});
  const MLRenderResult moved = op.Render(1);
  EXPECT_EQ(moved.status, ML::HOST_ERROR);
  const std::string width = std::to_string(kDiscWidth), height = std::to_string(kDiscHeight);
  EXPECT_NE(op.GetHost().LastPluginError().find("frame 1 was previously rendered with ROI (0,0->" + width + "," +
                                                std::to_string(kDiscHeight + 8) +
                                                ") but is now requested with ROI (0,0->" + width + "," + height +
                                                "). A frame must always be rendered with the same ROI (or the compute "
                                                "cache must be purged)!"),
            std::string::npos)
      << op.GetHost().LastPluginError();
}

// With a colourised output wanted, the current frame's masks are drawn over it by the model's colouriser.
TEST(MaskPropagation, AColourisedPreviewShowsTheMaskOverTheFrame) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteGlidingDisc(folder.Path(), 3, 1.5);
  InstallPropagation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  op.exportColorized = true;
  SetUpOperator(op, scene, 0, 0, kDiscWidth, kDiscHeight);
  op.keyframeMasks[0] = DiscMatte();
  op.startFrame = 0;
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(op.Prepare(frame));
    const MLRenderResult result = op.Render(frame);
    ASSERT_EQ(result.status, ML::OK) << frame << ": " << op.GetHost().LastPluginError();
    if (result.pool) result.pool->Give(result.mask.get());
  }
  const ImgPtr preview = op.GetResults().single;
  ASSERT_TRUE(preview);
  std::vector<uint8_t> row(size_t(kDiscWidth) * 3);
  preview->GetRow8(0, int(kDiscY), kDiscWidth, row.data());
  const auto spread = [&](int x) {
    const uint8_t* p = &row[size_t(x) * 3];
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  };
  EXPECT_GT(spread(int(kDiscX) + 1), 80);  // tinted where the mask is
  EXPECT_LT(spread(5), 20);                // the ground as it was, halved
}

}  // namespace
