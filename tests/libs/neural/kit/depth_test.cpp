// Depth from a frame: the fixed-size network sees the whole region resized to its input and gives depth resized
// back; the region-sized network runs at the region's own size. The test network's depth is the mean of the colour.
#include "neural/kit/depth/depth.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"

#include <algorithm>
#include <typeinfo>

namespace {

class DepthTest : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    test_models::writeChannelMean(models / "depth_est-1.pt");
    test_models::writeChannelMean(models / "depth_dvd-1.pt");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
  }
  void TearDown() override {
    request.input = request.output = nullptr;
    common.reset();
    context.reset();
    KitTest::TearDown();
  }

  /// A frame of width × height RGB bytes made by `color(x, y, channel)`.
  template <class Color>
  void UseFrame(int width, int height, Color color) {
    frame.resize(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) frame[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = color(x, y, c);
    request.input = ML::Ptr<ML::Image>(
        new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, frame.data(), 0, 0));
  }
  /// Renders the frame with `model` into a one-channel byte image; returns its bytes.
  std::vector<uint8_t> Render(ModelBase& model, const ModelInfo& info) {
    const ML::Image::Rect rect = request.input->getRect();
    request.output = ML::makeOwnedImage(rect, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    request.progress = 0;
    model.render(host, &request, false, info, ML::Plugin::DEPTH_ESTIMATION);
    const auto* data = static_cast<const uint8_t*>(request.output->getData());
    return {data, data + size_t(rect.width()) * size_t(rect.height())};
  }
  static ModelInfo Entry(const std::string& type, nlohmann::json params = {}) {
    return ModelInfo(kit_fixture::modelEntry(type, "", std::move(params)));
  }
  static nlohmann::json Tile(int height, int width) { return {{"execH", height}, {"execW", width}}; }
  /// Every pixel of the output against the mean of its colour, to half a level.
  void ExpectChannelMeans(const std::vector<uint8_t>& depth, int width, int height) {
    ASSERT_EQ(depth.size(), size_t(width) * size_t(height));
    for (size_t i = 0; i < depth.size(); ++i) {
      const float mean = (float(frame[3 * i]) + float(frame[3 * i + 1]) + float(frame[3 * i + 2])) / 3;
      ASSERT_NEAR(depth[i], mean, 0.51f) << "pixel " << i % size_t(width) << ", " << i / size_t(width);
    }
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::vector<uint8_t> frame;
  test_host::Host host;
  test_host::Request request;
};

uint8_t Pattern(int x, int y, int c) { return uint8_t((x * 37 + y * 11 + c * 83) % 251); }

TEST_F(DepthTest, AFrameOfTheTileSizeIsTheNetworksDepthPixelForPixel) {
  UseFrame(32, 20, Pattern);
  DepthEstimation::Context model(context, common);
  ExpectChannelMeans(Render(model, Entry("depth_est", Tile(20, 32))), 32, 20);
  EXPECT_EQ(request.progress, 1.0f);
}

// A frame three times the tile's size: the left half dark, the right half bright. The network sees the whole frame
// at once and its depth comes back at the frame's size with the halves where they were.
TEST_F(DepthTest, AnotherFrameSizeIsResizedToTheTileAndBack) {
  const auto halves = [](int x, int, int c) { return uint8_t(x < 24 ? 30 * (c + 1) : 200 + 20 * c); };
  UseFrame(48, 30, halves);
  DepthEstimation::Context model(context, common);
  const auto depth = Render(model, Entry("depth_est", Tile(16, 16)));
  ASSERT_EQ(depth.size(), 48u * 30u);
  // The columns from 22 to 24 blend across the edge.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x <= 21; ++x) ASSERT_EQ(depth[size_t(y) * 48 + size_t(x)], 60) << x << ", " << y;
    for (int x = 25; x < 48; ++x) ASSERT_EQ(depth[size_t(y) * 48 + size_t(x)], 220) << x << ", " << y;
  }
}

TEST_F(DepthTest, TheFixedSizeNetworkNeedsExactlyOneTileSize) {
  UseFrame(16, 16, Pattern);
  DepthEstimation::Context model(context, common);
  struct Case {
    nlohmann::json params;
    const char* text;
  };
  for (const Case& c :
       std::vector<Case>{{nlohmann::json::object(), "No tile size found for model!"},
                         {{{"availableTileSizes", {Tile(16, 16), Tile(32, 32)}}}, "Model only supports one tile size!"},
                         {Tile(0, 16), "is empty"}}) {
    try {
      Render(model, Entry("depth_est", c.params));
      ADD_FAILURE() << "rendered with " << c.params.dump();
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
    }
  }
}

TEST_F(DepthTest, TheRegionSizedNetworkRunsAtEachRegionsOwnSize) {
  DepthDVD::Context model(context, common);
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{37, 23}, {20, 11}}) {
    UseFrame(width, height, Pattern);
    ExpectChannelMeans(Render(model, Entry("depth_dvd")), width, height);
  }
}

TEST_F(DepthTest, BothModelTypesAreRegistered) {
  const auto types = ML::registeredModelTypes();
  const auto made = [&](const std::string& type) -> std::unique_ptr<ModelBase> {
    const auto found = std::find_if(types.begin(), types.end(), [&](const auto& entry) { return entry.first == type; });
    return found == types.end() ? nullptr : found->second(context, common);
  };
  const auto estimation = made("depth_est"), video = made("depth_dvd");
  ASSERT_TRUE(estimation && video);
  EXPECT_TRUE(dynamic_cast<DepthEstimation::Context*>(estimation.get()));
  EXPECT_TRUE(dynamic_cast<DepthDVD::Context*>(video.get()));
}

}  // namespace
