// Up-resolution by whole-number networks, tile by tile, with resampling to other factors.
#include "neural/kit/plksr/plksr.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"
#include "neural/kit/rrdbnet/rrdbnet.h"
#include "support/libs/bin_folder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

/// A host that answers the up-resolution parameters and serves the whole input frame.
class UpresHost : public test_host::Host {
 public:
  float getFloatParam(void*, int32_t id, int32_t) override { return id == PLKSR::PARAM_FACTOR ? factor : -1; }
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == PLKSR::PARAM_ORIGIN_X) return originX;
    if (id == PLKSR::PARAM_ORIGIN_Y) return originY;
    return test_host::Host::getIntParam(ctx, id, index);
  }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override { return ML::Result<ML::Image::Rect>::Success(roi); }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t, ML::Image::Rect region, ML::Plugin::Layer) override {
    requested = region;
    return ML::Result<ML::Ptr<ML::Image>>::Success(request(ctx).input);
  }
  float factor = 2;
  int originX = 0, originY = 0;
  ML::Image::Rect roi{};
  ML::Image::Rect requested{};
};

nlohmann::json Scales(std::vector<std::array<int, 3>> list) {
  nlohmann::json scales = nlohmann::json::array();
  for (const auto& [scale, tile, padding] : list)
    scales.push_back({{"scale", scale}, {"tile_size", tile}, {"padding", padding}});
  return {{"scales", scales}};
}

class Plksr : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    test_models::writeEnhance(models / "esrgan-1.pt");
    for (int scale : {2, 3, 4}) test_models::writeUpres(models / ("plksr-1_" + std::to_string(scale) + "x.pt"), scale);
    test_models::writeUpresSampler(models / "upres_sampler_dynamic_F32.pt");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    pixels.resize(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 37 + (i / 7) * 11) % 251);
    request.input = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC,
                                                        ML::DataType::U8, pixels.data(), 0, 0));
    request.mode = 4;
  }
  void TearDown() override {
    request.input = request.output = nullptr;
    common.reset();
    context.reset();
    KitTest::TearDown();
  }

  /// The input becomes `frame`, RGB bytes of width × height.
  void UseInput(std::vector<uint8_t>& frame, int width, int height) {
    request.input = ML::Ptr<ML::Image>(
        new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, frame.data(), 0, 0));
  }
  /// Renders the frame at `factor` with the given scales; returns the output bytes.
  std::vector<uint8_t> Render(float factor, const nlohmann::json& params) {
    return RenderRegion(factor, params, {0, 0, int(kWidth * factor), int(kHeight * factor)});
  }
  /// Renders the output region `roi` at `factor`; returns its bytes.
  std::vector<uint8_t> RenderRegion(float factor, const nlohmann::json& params, ML::Image::Rect roi) {
    upres.factor = factor;
    upres.roi = roi;
    request.output = ML::makeOwnedImage(upres.roi, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    ModelInfo info(kit_fixture::modelEntry("plksr", "", params));
    PLKSR::Context model(context, common);
    model.render(upres, &request, false, info, ML::Plugin::UPRES);
    const auto* data = static_cast<const uint8_t*>(request.output->getData());
    return {data, data + size_t(roi.width()) * size_t(roi.height()) * 3};
  }

  static constexpr int kWidth = 60, kHeight = 44;
  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::vector<uint8_t> pixels;
  UpresHost upres;
  test_host::Request request;
};

TEST_F(Plksr, TiledUpResolutionEqualsUntiledExactly) {
  // One network tile covers the whole frame, or many small ones overlap by 4 output pixels.
  const auto untiled = Render(2, Scales({{2, 64, 0}}));
  EXPECT_EQ(request.progress, 1.0f);
  const auto tiled = Render(2, Scales({{2, 16, 4}}));
  ASSERT_EQ(tiled.size(), untiled.size());
  EXPECT_TRUE(tiled == untiled);
  // The network's own result at an inner pixel: (2·own + left + upper) / 4 of the repeated input.
  const auto at = [&](int x, int y, int c) { return float(pixels[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)]); };
  const int ox = 21, oy = 13;  // an odd output pixel: its left and upper neighbours repeat the same input pixel
  EXPECT_NEAR(untiled[(size_t(oy) * 120 + ox) * 3], at(ox / 2, oy / 2, 0), 0.5f);
  EXPECT_NEAR(untiled[(size_t(oy - 1) * 120 + ox - 1) * 3], (2 * at(10, 6, 0) + at(9, 6, 0) + at(10, 5, 0)) / 4, 0.51f);
}

TEST_F(Plksr, OtherFactorsRunTheNextScaleAndResample) {
  const auto untiled = Render(1.5f, Scales({{2, 64, 0}, {4, 32, 0}}));
  const auto tiled = Render(1.5f, Scales({{2, 16, 4}, {4, 32, 0}}));
  EXPECT_TRUE(tiled == untiled);
  // Nearest sampling of the 2× image at 0.75: output pixel (4, 4) reads the 2× pixel floor(4.5 / 0.75) = 6.
  const auto twice = Render(2, Scales({{2, 64, 0}}));
  EXPECT_EQ(untiled[(4 * 90 + 4) * 3 + 1], twice[(6 * 120 + 6) * 3 + 1]);
}

// A region wider than the sampler's 2048 columns is resampled tile by tile, and each tile lands where the same
// region rendered in pieces no wider than the sampler puts it.
TEST_F(Plksr, ARegionWiderThanTheSamplerIsResampledInTilesThatLandInPlace) {
  constexpr int kWide = 1366, kLow = 7;
  std::vector<uint8_t> wide(size_t(kWide) * kLow * 3);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint8_t((i * 37 + (i / 7) * 11) % 251);
  UseInput(wide, kWide, kLow);
  const nlohmann::json scales = Scales({{2, 64, 0}, {4, 64, 0}});
  const auto render = [&](float factor, ML::Image::Rect roi) { return RenderRegion(factor, scales, roi); };
  const auto whole = render(1.5f, {0, 0, 2049, 10});
  const auto left = render(1.5f, {0, 0, 2048, 10});
  const auto right = render(1.5f, {2048, 0, 2049, 10});
  for (size_t y = 0; y < 10; ++y) {
    const auto row = whole.begin() + std::ptrdiff_t(y * 2049 * 3);
    EXPECT_TRUE(std::equal(row, row + 2048 * 3, left.begin() + std::ptrdiff_t(y * 2048 * 3))) << y;
    EXPECT_TRUE(std::equal(row + 2048 * 3, row + 2049 * 3, right.begin() + std::ptrdiff_t(y * 3))) << y;
  }
  // Nearest sampling of the 2x image at 0.75: output pixel (2048, 4), in the second sampler tile, reads the 2x pixel
  // (floor(2048.5 / 0.75), floor(4.5 / 0.75)) = (2731, 6).
  const auto twice = render(2, {0, 0, 2 * kWide, 2 * kLow});
  EXPECT_EQ(whole[(4 * 2049 + 2048) * 3 + 1], twice[(6 * size_t(2 * kWide) + 2731) * 3 + 1]);
}

TEST_F(Plksr, FactorsAndRegionsOfTheRequest) {
  ModelInfo info(kit_fixture::modelEntry("plksr", "", Scales({{2, 64, 0}, {3, 64, 0}, {4, 64, 0}})));
  struct Case {
    float factor;
    int exact, nearest;
  };
  for (const Case& c : std::vector<Case>{
           {2.0f, 2, 3}, {4.0f, 4, 4}, {2.5f, -1, 3}, {1.5f, -1, 2}, {5, -1, 4}, {10, -1, 4}, {3.0000002f, -1, 4}}) {
    EXPECT_EQ(PLKSR::RenderState::getExactUpresFactor(c.factor, info), c.exact) << c.factor;
    EXPECT_EQ(PLKSR::RenderState::getNearestUpresFactor(c.factor, info), c.nearest) << c.factor;
  }
  request.output = ML::makeOwnedImage({0, 0, 400, 400}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  upres.roi = {1, 1, 9, 9};
  PLKSR::RenderState inward(upres, &request, false, info);
  EXPECT_EQ(ML::Util::getRectString(inward.minInput), "(1,1->4,4)");
  upres.originX = 100, upres.originY = 50;
  upres.roi = {100, 50, 300, 250};
  // The input is smaller than what this region needs: a query call does not check, a render does.
  PLKSR::RenderState query(upres, &request, true, info);
  EXPECT_EQ(ML::Util::getRectString(upres.requested), "(100,50->200,150)");
  EXPECT_THROW(PLKSR::RenderState(upres, &request, false, info), ML::Exception);

  upres.originX = upres.originY = 0;
  upres.roi = {0, 0, 10, 10};
  for (float bad : {1.0f, 0.5f, 10.5f, NAN}) {
    upres.factor = bad;
    EXPECT_THROW(PLKSR::RenderState(upres, &request, false, info), ML::Exception) << bad;
  }
  upres.factor = 10;
  EXPECT_NO_THROW(PLKSR::RenderState(upres, &request, false, info));

  ModelInfo badPadding(kit_fixture::modelEntry("plksr", "", Scales({{2, 64, 2}, {4, 64, 6}})));
  upres.factor = 4;
  try {
    PLKSR::RenderState(upres, &request, false, badPadding).getExecInfo();
    ADD_FAILURE() << "no configuration error";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("Padding must be multiple of upres factor!"), std::string::npos);
  }
  upres.factor = 2;
  EXPECT_EQ(PLKSR::RenderState(upres, &request, false, badPadding).getExecInfo().tileOut, 128);
}

TEST_F(Plksr, SameSizeEnhancementIsTheSameTiledOrWhole) {
  constexpr int width = 200, height = 120;
  std::vector<uint8_t> frame(size_t(width) * height * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i * 53 + (i / 11) * 7) % 241);
  UseInput(frame, width, height);
  const auto enhance = [&](int tile) {
    ModelInfo info(
        kit_fixture::modelEntry("esrgan", "", {{"availableTileSizes", {{{"execH", tile}, {"execW", tile}}}}}));
    upres.roi = {0, 0, width, height};
    request.output = ML::makeOwnedImage(upres.roi, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    RRDBNet::Context model(context, common);
    model.render(upres, &request, false, info, ML::Plugin::UPRES);
    const auto* data = static_cast<const uint8_t*>(request.output->getData());
    return std::vector<uint8_t>(data, data + size_t(width) * height * 3);
  };
  // One tile over the whole frame, or tiles of 96 that advance by 32 and write only their middles.
  const auto whole = enhance(256);
  const auto tiled = enhance(96);
  EXPECT_TRUE(whole == tiled);
  // An inner pixel is the network's blend of it and its left and upper neighbours.
  const auto at = [&](int x, int y) { return float(frame[(size_t(y) * width + size_t(x)) * 3]); };
  EXPECT_NEAR(whole[(size_t(70) * width + 130) * 3], (2 * at(130, 70) + at(129, 70) + at(130, 69)) / 4, 0.51f);
}

TEST_F(Plksr, ACancelledRequestStopsBeforeTheNextTile) {
  request.cancelled = true;
  EXPECT_THROW(
      try {
        Render(2, Scales({{2, 16, 4}}));
      } catch (const ML::Exception& error) {
        EXPECT_EQ(error.type(), ML::Exception::CANCEL);
        throw;
      },
      ML::Exception);
}

TEST_F(Plksr, ANetworkThatCannotLoadFailsWithThePlaceOfItsContext) {
  std::filesystem::remove(models / "plksr-1_2x.pt");
  try {
    Render(2, Scales({{2, 16, 4}}));
    ADD_FAILURE() << "a render without its network went through";
  } catch (const ML::Exception& error) {
    const std::string text = error.what();
    EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
    EXPECT_EQ(text.rfind("PLUGIN/INTERNAL: neural/kit/plksr/plksr_context.cpp:", 0), 0u) << text;
  }
}

}  // namespace
