// The pose models through the plug-in's entry, as the head-tracking and body-pose hosts call them: the network runs
// on the frame with the host's settings, and its scene and data reach the host's buffers 1400 and 1401.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/pose_models.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "neural/kit/entry.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/pose/heads3d.h"
#include "neural/kit/pose/rude3v.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

/// Answers the head-pose settings and keeps the two scene buffers.
class PoseHost : public test_host::Host {
 public:
  // Each call hands out the same two buffers, so the tests can read what a render wrote once it
  // has returned. Another layer gets a failure result rather than a buffer.
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void*, int32_t, ML::Plugin::BufferLayer layer) override {
    if (layer == 1400) return ML::Result<ML::Ptr<ML::Buffer>>::Success(scene);
    if (layer == 1401) return ML::Result<ML::Ptr<ML::Buffer>>::Success(data);
    return ML::Result<ML::Ptr<ML::Buffer>>::Failure(ML::HOST_ERROR, "no such buffer");
  }
  float getFloatParam(void*, int32_t id, int32_t) override {
    return id == 505 ? smoothingLevel : id == 1402 ? pixelAspect : -1.0f;
  }
  // The fixed answers to 502 and 1403 come back as the tracking mode 1 and the mesh mode 2 in the
  // transform that the heads test compares. Other ids keep the base host's answers.
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    switch (id) {
      case 502: return 1;
      case 503: return smoothingMode;
      case 1403: return 2;
      default: return test_host::Host::getIntParam(ctx, id, index);
    }
  }
  // The text may be shorter than its buffer: it ends at the first zero byte or, without one, at
  // the buffer's end. Text that is no JSON makes the parse throw.
  nlohmann::json sceneJson() const {
    const char* text = static_cast<const char*>(scene->getData());
    return nlohmann::json::parse(text, text + strnlen(text, scene->size()));
  }
  // `offset` counts bytes but `count` counts floats, and the caller keeps offset + 4 × count
  // within the data buffer. Copying the bytes works for an unaligned offset too.
  std::vector<float> floats(size_t offset, size_t count) const {
    std::vector<float> values(count);
    std::memcpy(values.data(), static_cast<const uint8_t*>(data->getData()) + offset, count * sizeof(float));
    return values;
  }

  ML::Ptr<ML::Buffer> scene{new ML::BufferImp}, data{new ML::BufferImp};
  float smoothingLevel = 2.5f, pixelAspect = 0;
  int32_t smoothingMode = 1;
};

class PoseModels : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The entry is called with this host instead of the fixture's own, so it needs the same
    // folders.
    pose.modelsFolders = host.modelsFolders;
    pose.cacheFolder = host.cacheFolder;
    restore_models::writeFloatHelpers(models);
    pose_models::writeHeadPose(models / "3d_heads-1.pt");
    pose_models::writeBodyPose(models / "3d_body-1.pt");
    pose_models::writeBrokenPose(models / "3d_heads-2.pt");
    const nlohmann::json sizes = {{"sceneBytes", 512}, {"dataBytes", 64}};
    nlohmann::json broken = kit_fixture::modelEntry("3d_heads", "pose.zip", sizes);
    // Only the id differs from the working entry, which leads to the network file with the
    // unusable scene.
    broken["modelId"] = "3d_heads-2";
    // The order matters, as request.modelIndex picks from this list: 0 works, 1 has the broken
    // network and 2 lacks "dataBytes".
    writeTarget("heads3d_config.json", {kit_fixture::modelEntry("3d_heads", "pose.zip", sizes), broken,
                                        kit_fixture::modelEntry("3d_heads", "pose.zip", {{"sceneBytes", 512}})});
    writeTarget("rude3v_config.json", {kit_fixture::modelEntry("3d_body", "pose.zip", sizes)});
    installArtifact("pose.zip", {"3d_heads-1.pt", "3d_heads-2.pt", "3d_body-1.pt"});
    // A constant frame has a mean of exactly 0.25, which the heads test expects back. It is filled
    // before the image is given its pointer, because assign may move the storage.
    frame.assign(size_t(kWidth) * kHeight * 3, 0.25f);
    request.input = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC,
                                                        ML::DataType::F32, frame.data(), 0, 0));
  }
  void TearDown() override {
    mlShutdown();
    // `frame` is declared after `request` and so is destroyed first; the image built on its memory
    // is let go before that.
    request.input = nullptr;
    KitTest::TearDown();
  }
  /// Initialises the plug-in and renders the request for `target`.
  ML::Status render(ML::Plugin::Target target) {
    request.target = target;
    // Without this, a case could pass on the error text of the case before it.
    request.error.clear();
    // The modes run in this order, and the first status that is not OK ends the loop with its text
    // left in request.error.
    for (const int mode : {2, 1, 3, 4}) {
      request.mode = mode;
      if (const ML::Status status = mlMain(&pose, &request); status != ML::OK) return status;
    }
    return ML::OK;
  }

  // The sides differ so that a swapped width and height would show in the boxes.
  static constexpr int kWidth = 24, kHeight = 16;
  PoseHost pose;
  test_host::Request request;
  std::vector<float> frame;
};

TEST_F(PoseModels, BothModelTypesAreRegistered) {
  const auto types = ML::registeredModelTypes();
  // A type that is not registered gives null, which the assertion below reports before the casts
  // use the pointers.
  const auto made = [&](const std::string& type) -> std::unique_ptr<ModelBase> {
    const auto found = std::find_if(types.begin(), types.end(), [&](const auto& entry) { return entry.first == type; });
    return found == types.end() ? nullptr : found->second(nullptr, nullptr);
  };
  const auto heads = made("3d_heads"), body = made("3d_body");
  ASSERT_TRUE(heads && body);
  EXPECT_TRUE(dynamic_cast<Heads3D::Context*>(heads.get()));
  EXPECT_TRUE(dynamic_cast<Rude3V::Context*>(body.get()));
}

TEST_F(PoseModels, HeadsComeFromTheNetworkWithTheHostsSettings) {
  ASSERT_EQ(render(ML::Plugin::HEADS_3D), ML::OK) << request.error;
  const nlohmann::json head = pose.sceneJson().at("objects").at(0);
  EXPECT_EQ(head.at("bbox"), nlohmann::json({0, 0, kWidth, kHeight}));
  // Tracking mode, smoothing mode, level, pixel aspect (0 counts as 1), mesh mode and the frame's mean, in the
  // network's transform.
  const std::vector<float> transform = head.at("obj_tf").get<std::vector<float>>();
  // The length is asserted first because the next check reads six elements from the start.
  ASSERT_EQ(transform.size(), 16u);
  EXPECT_EQ(std::vector<float>(transform.begin(), transform.begin() + 6),
            (std::vector<float>{1, 1, 2.5f, 1, 2, 0.25f}));
  // The size is the configured "dataBytes", and it covers the reads below, which end at byte 36 +
  // 12 = 48.
  ASSERT_EQ(pose.data->size(), 64u);
  EXPECT_EQ(pose.floats(0, 3), (std::vector<float>{1, 0, 0}));
  int32_t triangle[3];
  std::memcpy(triangle, static_cast<const uint8_t*>(pose.data->getData()) + 36, sizeof triangle);
  EXPECT_EQ(std::vector<int32_t>(triangle, triangle + 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(request.progress, 1.0f);
}

TEST_F(PoseModels, BodiesComeFromTheNetwork) {
  ASSERT_EQ(render(ML::Plugin::BODY_3D), ML::OK) << request.error;
  const nlohmann::json person = pose.sceneJson().at("objects").at(0);
  EXPECT_EQ(person.at("keypoints_2d").at("shape"), nlohmann::json({1, 2}));
  // The shape of 1 × 2 means two floats, found at the byte offset that the scene itself gives.
  EXPECT_EQ(pose.floats(person.at("keypoints_2d").at("offset").get<size_t>(), 2), (std::vector<float>{3.5f, 7.25f}));
  const nlohmann::json torso = person.at("masks").at(0);
  EXPECT_EQ(torso.at("bbox"), nlohmann::json({0, 0, kWidth, 1}));
  EXPECT_EQ(pose.floats(torso.at("mask_buffer_offset").get<size_t>(), 1), (std::vector<float>{1}));
}

TEST_F(PoseModels, RequestsAndScenesTheModelsCannotServeAreRefused) {
  const struct {
    const char* what;
    int modelIndex;
    float smoothingLevel;
    const char* error;
  } cases[] = {
      {"too little smoothing", 0, 0.2f, "3d_heads: smoothing level must be at least 0.25, got 0.2"},
      {"a scene that is no JSON", 1, 2.5f, "3d_heads: the network's scene is no JSON object with an \"objects\" array"},
      {"no data size", 2, 2.5f, "model configuration of 3d_heads-1 lacks a positive \"dataBytes\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    request.modelIndex = c.modelIndex;
    // Each case sets its own level, so the 0.2 of the first cannot hide the errors expected from
    // the other two.
    pose.smoothingLevel = c.smoothingLevel;
    EXPECT_NE(render(ML::Plugin::HEADS_3D), ML::OK);
    EXPECT_NE(request.error.find(c.error), std::string::npos) << request.error;
  }
  // Without smoothing the level is not read.
  pose.smoothingMode = 0;
  // A level of 0 is below the minimum of 0.25, so this render would be refused if the level were
  // still checked.
  pose.smoothingLevel = 0;
  // The loop left index 2 behind, the entry without a data size.
  request.modelIndex = 0;
  EXPECT_EQ(render(ML::Plugin::HEADS_3D), ML::OK) << request.error;
}

}  // namespace
