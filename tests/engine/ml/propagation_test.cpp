// Mask propagation through the host and the kit: the masks it keeps in the host's cache are checked before use.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "engine/formats/image_file.h"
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

/// The operator set up over the whole frame, keyed on the disc's matte at frame 0 and starting there.
void KeyOnTheDisc(MLMaskPropagationOperator& op, MrvI& scene) {
  SetUpOperator(op, scene, 0, 0, 0, kDiscWidth, kDiscHeight);
  op.keyframeMasks[0] = DiscMatte();
  op.startFrame = 0;
}

/// A shot of a gliding disc with the propagation model installed, in a scene of its own.
struct PropagationShot {
  explicit PropagationShot(int frames) {
    shot = WriteGlidingDisc(folder.Path(), frames, 1.5);
    InstallPropagation(folder);
    NewScene(scene);
  }

  bool configLoaded = (LoadShippedConfig(), true);
  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
  std::string shot;
};

TEST(MaskPropagation, ADamagedCachedRecordIsRefused) {
  PropagationShot disc(4);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  KeyOnTheDisc(op, scene);
  // The masks of a frame as the render gives them: row sums, so that a rendered and a decoded frame compare.
  const auto maskRows = [&](const MLRenderResult& result) {
    std::vector<int> sums;
    std::vector<uint8_t> row(size_t(kDiscWidth) * 3);  // a row reads as three bytes a pixel
    for (int y = 0; y < kDiscHeight; ++y) {
      result.mask->GetRow8(0, y, kDiscWidth, row.data());
      sums.push_back(std::accumulate(row.begin(), row.end(), 0));
    }
    return sums;
  };
  std::vector<int> rendered;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(op.Prepare(frame));
    const MLRenderResult result = op.Render(frame);
    ASSERT_EQ(result.status, ML::OK) << frame << ": " << op.GetHost().LastPluginError();
    ASSERT_TRUE(result.mask && result.pool);
    if (frame == 1) rendered = maskRows(result);
    result.pool->Give(result.mask.get());
  }
  // Frame 1 again comes from its cached record, decoded into the same masks.
  {
    const MLRenderResult decoded = op.Render(1);
    ASSERT_EQ(decoded.status, ML::OK) << op.GetHost().LastPluginError();
    ASSERT_TRUE(decoded.mask && decoded.pool);
    EXPECT_EQ(maskRows(decoded), rendered);
    EXPECT_GT(std::accumulate(rendered.begin(), rendered.end(), 0), 0);
    decoded.pool->Give(decoded.mask.get());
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
  // One longer than the longest form of one chunk at this region.
  replaceRecord({0, 0, kDiscWidth, kDiscHeight}, std::vector<uint8_t>(4 + 5 * 2'100'000 + 1, 0));
  EXPECT_EQ(op.Render(1).status, ML::INTERNAL_ERROR);
  EXPECT_NE(op.GetHost().LastPluginError().find("cached masks are larger than expected for the current output ROI!"),
            std::string::npos)
      << op.GetHost().LastPluginError();
  // One made for another region: the host is told that a frame keeps its region.
  replaceRecord({0, 0, kDiscWidth, kDiscHeight + 8}, {});
  FlushLog();
  std::mutex shownLock;
  std::vector<std::string> shown;
  SetStatusLineSink([&](const std::string& line) {
    std::lock_guard guard(shownLock);
    shown.push_back(line);
  });
  const MLRenderResult moved = op.Render(1);
  FlushLog();
  SetStatusLineSink(nullptr);
  EXPECT_EQ(moved.status, ML::HOST_ERROR);
  {
    // The host's status line names the status alone; the plug-in's text is the operator's to show.
    std::lock_guard guard(shownLock);
    std::vector<std::string> hostLines;
    for (const std::string& line : shown)
      if (line.rfind("Mask ML: ", 0) == 0) hostLines.push_back(line);
    EXPECT_EQ(hostLines, std::vector<std::string>{"Mask ML: render - host error"});
  }
  const std::string width = std::to_string(kDiscWidth), height = std::to_string(kDiscHeight);
  EXPECT_NE(op.GetHost().LastPluginError().find("frame 1 was previously rendered with ROI (0,0->" + width + "," +
                                                std::to_string(kDiscHeight + 8) +
                                                ") but is now requested with ROI (0,0->" + width + "," + height +
                                                "). A frame must always be rendered with the same ROI (or the compute "
                                                "cache must be purged)!"),
            std::string::npos)
      << op.GetHost().LastPluginError();
}

// The propagation's lock is taken on a token that the plug-in keeps in the host's cache: the requests of one
// propagation keep theirs, and once the host has dropped it the next request makes the next one.
TEST(MaskPropagation, ThePropagationLockIsATokenInTheHostsCache) {
  PropagationShot disc(3);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  KeyOnTheDisc(op, scene);
  MLComputeCache& cache = op.GetHost().Cache();
  const std::string key =
      "3412120207895238142_2_qtLock_h96_w128_model:testqt_nobjs:1_nkeys:1_startFrame:0_aa:0_upd:5_F32_k:0_fwd_0";
  const auto token = [&]() -> std::optional<uint64_t> {
    std::lock_guard lock(cache.Lock());
    const ML::Ptr<ML::Buffer> stored = cache.Find(key);
    if (!stored || stored->size() != sizeof(uint64_t)) return std::nullopt;
    uint64_t value = 0;
    std::memcpy(&value, stored->getData(), sizeof value);
    return value;
  };
  const auto render = [&](int frame) {
    ASSERT_TRUE(op.Prepare(frame));
    const MLRenderResult result = op.Render(frame);
    ASSERT_EQ(result.status, ML::OK) << frame << ": " << op.GetHost().LastPluginError();
    result.pool->Give(result.mask.get());
  };
  ASSERT_TRUE(op.Prepare(0));
  const std::optional<uint64_t> first = token();
  ASSERT_TRUE(first);
  EXPECT_GE(*first, 1u);
  render(0);
  render(1);
  EXPECT_EQ(token(), first);
  {
    std::lock_guard lock(cache.Lock());
    while (cache.Contains(key)) cache.EvictOldest();
  }
  render(2);
  EXPECT_EQ(token(), *first + 1);
}

/// Asks the plug-in to propagate two objects; the host hands both the key frame's mask.
class TwoObjectPropagation : public MLMaskPropagationOperator {
 public:
  using MLMaskPropagationOperator::MLMaskPropagationOperator;

 protected:
  void AddInputs(MLHostRequest& request, int mode, int frame) override {
    MLMaskPropagationOperator::AddInputs(request, mode, frame);
    request.objectCount = 2;
  }
};

// Each object's key-frame mask and output mask is its own layer: two objects propagate, and their masks (the same
// disc here) come back over the disc.
TEST(MaskPropagation, EveryObjectHasItsOwnMaskLayers) {
  PropagationShot disc(2);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  MaskPropagationContext context(scene, 0, 0);
  context.op = std::make_unique<TwoObjectPropagation>(ObjectShotName(scene, 0), 1);
  MLMaskPropagationOperator& op = *context.op;
  ASSERT_TRUE(op.Initialize());
  KeyOnTheDisc(op, scene);
  ASSERT_TRUE(op.Prepare(0));
  const MLRenderResult result = op.Render(0);
  ASSERT_EQ(result.status, ML::OK) << op.GetHost().LastPluginError();
  ASSERT_TRUE(result.mask);
  std::vector<uint8_t> row(size_t(kDiscWidth) * 3);
  result.mask->GetRow8(0, int(kDiscY), kDiscWidth, row.data());
  EXPECT_GT(row[size_t(kDiscX) * 3], 128);
  EXPECT_LT(row[2 * 3], 128);
  result.pool->Give(result.mask.get());
}

// With a colourised output wanted, the current frame's masks are drawn over it by the model's colouriser.
TEST(MaskPropagation, AColourisedPreviewShowsTheMaskOverTheFrame) {
  PropagationShot disc(3);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  op.exportColorized = true;
  KeyOnTheDisc(op, scene);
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

// A region of a quarter of the execution size (128 x 96) takes the networks' quarter-size logits as they are.
TEST(MaskPropagation, ARegionOfTheQuarterExecutionSizePropagates) {
  PropagationShot disc(3);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  SetUpOperator(op, scene, 0, 0, 0, 32, 24);
  op.keyframeMasks[0] = DiscMatte();
  op.startFrame = 0;
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(op.Prepare(frame));
    const MLRenderResult result = op.Render(frame);
    EXPECT_EQ(result.status, ML::OK) << frame << ": " << op.GetHost().LastPluginError();
    if (result.pool) result.pool->Give(result.mask.get());
  }
}

// A working state whose preparation failed gets its positional encoding on the next request.
TEST(MaskPropagation, AFailedPreparationIsRepeatedByTheNextRequest) {
  PropagationShot disc(3);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  const std::string encoder = disc.folder.Path() + "/models/qt/qt_get_pos_enc.pt";
  std::ofstream(encoder) << "not a network";
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  KeyOnTheDisc(op, scene);
  ASSERT_TRUE(op.Prepare(0));
  EXPECT_NE(op.Render(0).status, ML::OK);
  // An encoder that loads but cannot run: the next request runs it, and fails.
  ml_test_models::WriteFailingPositionEncoder(disc.folder.Path() + "/models");
  const MLRenderResult result = op.Render(0);
  EXPECT_NE(result.status, ML::OK) << "the positional encoding was skipped";
  if (result.pool) result.pool->Give(result.mask.get());
}

// The colouriser is loaded with every frame's networks: when it can't be loaded, a request of several frames fails
// before any of its frames is inferred and kept.
TEST(MaskPropagation, AColouriserThatCannotLoadFailsBeforeAnyFrameIsKept) {
  PropagationShot disc(3);
  MrvI& scene = disc.scene;
  ASSERT_TRUE(OpenShot(scene, 0, disc.shot));
  std::ofstream(disc.folder.Path() + "/models/qt/qt_mask_colorizer.pt") << "not a network";
  MaskPropagationContext context(scene, 0, 0);
  MLMaskPropagationOperator& op = *context.op;
  op.exportColorized = true;
  KeyOnTheDisc(op, scene);
  ASSERT_TRUE(op.Prepare(2));
  const MLRenderResult result = op.Render(2);
  EXPECT_NE(result.status, ML::OK);
  MLComputeCache& cache = op.GetHost().Cache();
  std::lock_guard lock(cache.Lock());
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_FALSE(cache.Contains("3412120207895238142_2_qtMasks_frame:" + std::to_string(frame) +
                                "_h96_w128_model:testqt_nobjs:1_nkeys:1_startFrame:0_aa:0_upd:5_F32_k:0_0"))
        << frame;
}

}  // namespace

namespace {

using namespace ml_fixture;

// The rightmost run of three or more digits is the frame number; without one the number is appended with the width
// of the shot's own file numbers ("glide.0000.png": four).
TEST(MaskFiles, NamesTakeTheFrameNumberInPlace) {
  LoadShippedConfig();
  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, WriteGlidingDisc(folder.Path(), 4, 1.5)));
  MaskPropagationContext context(scene, 0, 0);
  struct Case {
    const char* path;
    const char* tag;
    int frame, offset;
    const char* name;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/out/mask_0001.png", "", 41, 1, "/out/mask_0042.png"},
           {"/out/mask.0001.exr", "", 7, 0, "/out/mask.0007.exr"},
           {"/out/shot_101_mask.png", "101", 5, 0, "/out/shot_101_mask.0005.png"},
           {"/out/shot_101_mask.png", "", 5, 0, "/out/shot_005_mask.png"},
           {"/out/m12.png", "", 3, 0, "/out/m12.0003.png"},
           {"/out/f_001.png", "", 12345, 0, "/out/f_12345.png"},
           {"/out/123x.png", "", 9, 0, "/out/009x.png"},
       })
    EXPECT_EQ(BuildMaskFilename(context, c.path, c.tag, c.frame, c.offset), c.name) << c.path << " tag " << c.tag;
}

TEST(MaskFiles, AWriteWithoutWritersIsDoneOnReturnAndAFailureCounted) {
  LoadShippedConfig();
  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, WriteGlidingDisc(folder.Path(), 2, 1.5)));
  MaskPropagationContext context(scene, 0, 0);
  const std::string written = folder.File("queued.png");
  context.QueueMaskWrite(written, DiscMatte(), 0, nullptr, 1.0);
  EXPECT_TRUE(std::filesystem::exists(written));
  context.QueueMaskWrite(folder.File("no-such-folder/mask.png"), DiscMatte(), 0, nullptr, 1.0);
  EXPECT_EQ(context.FailedWrites(), 1);
  ASSERT_TRUE(WriteBlankMask(context, folder.File("blank.png")));
  const ImgPtr blank = ReadImageFile(folder.File("blank.png"));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->Width(), kDiscWidth);
  EXPECT_EQ(blank->Height(), kDiscHeight);
}

}  // namespace
