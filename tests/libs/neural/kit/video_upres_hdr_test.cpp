// Video super-resolution and SDR-to-HDR conversion: networks that take unsigned 32-bit settings beside the frame.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/nv_hdr/nv_hdr.h"
#include "neural/kit/nv_vsr/nv_vsr.h"

#include <cmath>
#include <map>

namespace {

/// A host that answers the parameters from a table (−1 for any other) and serves one input frame.
class SettingsHost : public test_host::Host {
 public:
  float getFloatParam(void*, int32_t id, int32_t) override { return id == NV_VSR::PARAM_FACTOR ? factor : -1; }
  int32_t getIntParam(void*, int32_t id, int32_t) override {
    const auto found = ints.find(id);
    // An id missing from the table comes back as -1, as from a host that does not know the
    // setting; the four default warnings in the HDR test rest on this.
    return found == ints.end() ? -1 : found->second;
  }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override { return ML::Result<ML::Image::Rect>::Success(roi); }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t, ML::Image::Rect region, ML::Plugin::Layer) override {
    requested = region;
    return ML::Result<ML::Ptr<ML::Image>>::Success(request(ctx).input);
  }
  int warnings(const std::string& text) {
    std::lock_guard lock(logger.mutex);
    int count = 0;
    for (const auto& line : logger.lines) count += line.find(text) != std::string::npos;
    return count;
  }
  float factor = 2;
  std::map<int32_t, int32_t> ints;
  ML::Image::Rect roi{};
  ML::Image::Rect requested{};
};

// Answers "" when the work ends without an ML::Exception. Searching "" for a message gives npos,
// so a check that should have thrown and did not fails its test. Exceptions of other types pass
// through.
std::string failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const ML::Exception& error) {
    return error.what();
  }
  return "";
}

class VideoUpresHdr : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ML::setPluginLogger(&host.logger);
    test_models::writeVideoUpres(models / "nv_vsr.pt");
    test_models::writeSdrToHdr(models / "nv_hdr.pt");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    request.mode = 4;
  }
  // The images go first, then the common state before the context it was made from. The logger is
  // detached after them, so whatever their release logs still has a place to go, and before the
  // fixture's host, which owns that logger, is destroyed.
  void TearDown() override {
    request.input = request.output = nullptr;
    common.reset();
    context.reset();
    ML::setPluginLogger(nullptr);
    KitTest::TearDown();
  }
  /// An 8-bit RGBA frame whose values stay below 240.
  void setInput(ML::Image::Rect rect) {
    pixels.resize(size_t(rect.width()) * rect.height() * 4);
    // Index 10 gives (370 + 11) % 239 = 142. The largest possible value is 238, so adding a
    // quality of up to 4 reaches 242 at most and cannot wrap in 8 bits.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 37 + (i / 9) * 11) % 239);
    request.input = ML::Ptr<ML::Image>(
        new ML::ImageImp(rect, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8, pixels.data(), 0, 0));
  }
  // Takes frame coordinates and subtracts the rect's corner, with four bytes to a pixel. In the
  // 40-wide HDR frame, (12, 7) channel 0 is byte (7 * 40 + 12) * 4 = 1168, whose value is 181.
  uint8_t inputAt(int x, int y, int c) const {
    const auto rect = request.input->getRect();
    return pixels[(size_t(y - rect.top) * rect.width() + size_t(x - rect.left)) * 4 + size_t(c)];
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::vector<uint8_t> pixels;
  SettingsHost host;
  test_host::Request request;
};

TEST_F(VideoUpresHdr, SuperResolutionRunsTheNetworkWithItsQuality) {
  ModelInfo info(kit_fixture::modelEntry("nv_vsr", ""));
  setInput({0, 0, 300, 260});
  host.roi = {0, 0, 600, 520};
  host.ints = {{NV_VSR::PARAM_QUALITY, 3}, {NV_VSR::PARAM_ORIGIN_X, 0}, {NV_VSR::PARAM_ORIGIN_Y, 0}};
  request.output = ML::makeOwnedImage(host.roi, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  NV_VSR::Context model(context, common);
  model.render(host, &request, false, info, ML::Plugin::UPRES);
  EXPECT_EQ(ML::Util::getRectString(host.requested), "(0,0->300,260)");
  const auto* out = static_cast<const uint8_t*>(request.output->getData());
  // Mismatches are counted and reported once, since a check for each of the 600 * 520 * 4 bytes
  // could flood the output. The network is expected to repeat pixels and add the quality to each
  // channel: output (5, 7) must be input (2, 3) plus 3, alpha included.
  int wrong = 0;
  for (int y = 0; y < 520; ++y)
    for (int x = 0; x < 600; ++x)
      for (int c = 0; c < 4; ++c) wrong += out[(size_t(y) * 600 + x) * 4 + c] != inputAt(x / 2, y / 2, c) + 3;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(request.stages, (std::vector<ML::Plugin::PluginStage>{ML::Plugin::PREPARING, ML::Plugin::NORMAL}));

  // The next frame of the same region reuses the staging; another region replaces it.
  NV_VSR::RenderState same(host, &request, false, info);
  const auto staging = model.getTempHostState(same);
  EXPECT_EQ(staging->images.size(), 2u);
  EXPECT_EQ(model.getTempHostState(same), staging);
  host.roi = {0, 0, 520, 520};
  NV_VSR::RenderState other(host, &request, false, info);
  EXPECT_NE(model.getTempHostState(other), staging);
}

TEST_F(VideoUpresHdr, SuperResolutionOfEqualStagingSizesSkipsTheNetwork) {
  // Factor 1 makes the input region the output region; small regions are both staged at 256 × 256.
  ModelInfo info(kit_fixture::modelEntry("nv_vsr", ""));
  setInput({0, 0, 300, 280});
  host.ints = {{NV_VSR::PARAM_QUALITY, 4}, {NV_VSR::PARAM_ORIGIN_X, 0}, {NV_VSR::PARAM_ORIGIN_Y, 0}};
  host.factor = 1;
  host.roi = {0, 0, 300, 280};
  request.output = ML::makeOwnedImage(host.roi, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  NV_VSR::Context model(context, common);
  model.render(host, &request, false, info, ML::Plugin::UPRES);
  const auto* out = static_cast<const uint8_t*>(request.output->getData());
  // The network would have added the quality of 4 to the bytes, so an unchanged copy shows that it
  // did not run.
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out));
  host.factor = 2;
  host.roi = {0, 0, 200, 180};
  NV_VSR::RenderState small(host, &request, false, info);
  // 200 by 180 at factor 2 needs 100 by 90 of input. Both take the same staging size although the
  // regions differ, so one image serves for the two.
  EXPECT_EQ(model.getTempHostState(small)->images.size(), 1u);
}

TEST_F(VideoUpresHdr, SuperResolutionRequestsAreChecked) {
  ModelInfo info(kit_fixture::modelEntry("nv_vsr", ""));
  setInput({0, 0, 50, 50});
  request.output = ML::makeOwnedImage({0, 0, 100, 100}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  host.ints = {{NV_VSR::PARAM_QUALITY, 0}, {NV_VSR::PARAM_ORIGIN_X, 0}, {NV_VSR::PARAM_ORIGIN_Y, 0}};
  host.roi = {1, 1, 9, 9};
  // Halving the region (1,1->9,9) gives 0.5 to 4.5; the low edges round up to 1 and the high edges
  // down to 4, so the minimum input lies within the exact preimage.
  EXPECT_EQ(ML::Util::getRectString(NV_VSR::RenderState(host, &request, false, info).minInput), "(1,1->4,4)");
  host.ints[NV_VSR::PARAM_QUALITY] = 4;
  EXPECT_NO_THROW(NV_VSR::RenderState(host, &request, false, info));
  for (int quality : {5, -1}) {
    host.ints[NV_VSR::PARAM_QUALITY] = quality;
    EXPECT_NE(failure([&] {
                NV_VSR::RenderState(host, &request, true, info);
              }).find("Upres quality (for NV VSR only) out of [0-4] range: " + std::to_string(quality)),
              std::string::npos);
  }
  host.ints[NV_VSR::PARAM_QUALITY] = 2;
  // A factor that is not a positive number has no preimage.
  for (float bad : {0.0f, -2.0f, NAN}) {
    // NaN compares false with every number, so a test for factor <= 0 would let it through; the
    // condition has to be one that NaN fails.
    host.factor = bad;
    EXPECT_NE(failure([&] { NV_VSR::RenderState(host, &request, false, info); }).find("upres factor must be > 0"),
              std::string::npos);
  }
  host.factor = 2;
  host.roi = {0, 0, 200, 200};
  // The output does not cover the region: a query passes, a render fails; likewise the input.
  EXPECT_NO_THROW(NV_VSR::RenderState(host, &request, true, info));
  // The input is too small here as well (100 by 100 needed, 50 by 50 given), and the output is
  // reported first. The input's message appears only once the output below is large enough.
  EXPECT_NE(failure([&] { NV_VSR::RenderState(host, &request, false, info); }).find("Output image rect "),
            std::string::npos);
  request.output = ML::makeOwnedImage({0, 0, 200, 200}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  EXPECT_NE(failure([&] { NV_VSR::RenderState(host, &request, false, info); })
                .find("Input rect (0,0->50,50) must cover minimum input rect (0,0->100,100) for output rect "
                      "(0,0->200,200) w/ upscale factor 2.000000"),
            std::string::npos);
  request.output = nullptr;
  // failure() gives only the text, and this case is told by the exception's type: a missing output
  // cancels the render, with the reason sent to the log.
  try {
    NV_VSR::RenderState(host, &request, false, info);
    ADD_FAILURE() << "rendered without an output image";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
  }
  EXPECT_TRUE(host.logger.contains("Attempting to render NV_VSR without providing output image."));
}

TEST_F(VideoUpresHdr, HdrSettingsReachTheNetworkOrFallBackToDefaults) {
  ModelInfo info(kit_fixture::modelEntry("nv_hdr", ""));
  setInput({0, 0, 40, 30});
  host.roi = {10, 5, 30, 25};
  request.output = ML::makeOwnedImage({0, 0, 40, 30}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::F16);
  NV_HDR::Context model(context, common);
  // Reads whichever image is the output at the time of the call, as F16 in rows of 40 pixels from
  // (0, 0). The output must therefore be the half image again before the next use.
  const auto halfAt = [&](int x, int y, int c) {
    return ML::halfToFloat(static_cast<const uint16_t*>(request.output->getData())[(size_t(y) * 40 + x) * 4 + c]);
  };
  // A host that knows none of the settings gets the defaults, with one warning each.
  model.render(host, &request, false, info, ML::Plugin::HDR);
  EXPECT_EQ(host.warnings("outside of range. host returned -1"), 4);
  EXPECT_TRUE(host.logger.contains(
      "HDR param constrast outside of range. host returned -1 valid range: 0-200 . defaulting to 100"));
  // The defaults amount to contrast 1, middle grey 0.5 and luminance 1. Byte 181 at (12, 7)
  // becomes 0.710; halves between 0.5 and 1 lie about 0.0005 apart, so a tolerance of 0.001 allows
  // for rounding.
  EXPECT_NEAR(halfAt(12, 7, 0), inputAt(12, 7, 0) / 255.0f, 1e-3);
  EXPECT_NEAR(halfAt(12, 7, 2), 0.5f, 1e-3);
  EXPECT_NEAR(halfAt(29, 24, 3), 1.0f, 1e-3);
  EXPECT_EQ(halfAt(9, 7, 2), 0.0f);  // outside the region

  // A single-precision output takes the same values through the converter.
  test_models::writeHalfToFloat(models);
  const ML::Ptr<ML::Image> half = request.output;
  request.output = ML::makeOwnedImage({0, 0, 40, 30}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::F32);
  model.render(host, &request, false, info, ML::Plugin::HDR);
  const auto* single = static_cast<const float*>(request.output->getData());
  for (size_t i : {size_t(7 * 40 + 12) * 4, size_t(24 * 40 + 29) * 4 + 3})
    EXPECT_EQ(single[i], ML::halfToFloat(static_cast<const uint16_t*>(half->getData())[i])) << i;
  request.output = half;

  struct Case {
    int contrast, saturation, middleGray, maxLuminance;
    float r, g, b, a;  // the factors the network saw: contrast / 100, saturation / 100, grey / 100, luminance / 1000
  };
  // The first two rows sit on the ends of the ranges and are taken as they are. In the third, 201,
  // 9 and 2001 lie one step outside and fall back to 100, 50 and 1000, while the valid saturation
  // of 50 is kept: a setting falls back alone.
  for (const Case& c : std::vector<Case>{{0, 200, 10, 400, 0, 2, 0.1f, 0.4f},
                                         {200, 0, 100, 2000, 2, 0, 1, 2},
                                         {201, 50, 9, 2001, 1, 0.5f, 0.5f, 1}}) {
    host.ints = {{NV_HDR::PARAM_CONTRAST, c.contrast},
                 {NV_HDR::PARAM_SATURATION, c.saturation},
                 {NV_HDR::PARAM_MIDDLE_GRAY, c.middleGray},
                 {NV_HDR::PARAM_MAX_LUMINANCE, c.maxLuminance}};
    model.render(host, &request, false, info, ML::Plugin::HDR);
    EXPECT_NEAR(halfAt(20, 10, 0), inputAt(20, 10, 0) / 255.0f * c.r, 2e-3) << c.contrast;
    EXPECT_NEAR(halfAt(20, 10, 1), inputAt(20, 10, 1) / 255.0f * c.g, 2e-3) << c.saturation;
    EXPECT_NEAR(halfAt(20, 10, 2), c.b, 1e-3) << c.middleGray;
    EXPECT_NEAR(halfAt(20, 10, 3), c.a, 2e-3) << c.maxLuminance;
  }
}

TEST_F(VideoUpresHdr, HdrNeedsAFloatOutputAndKeepsItsNetworkAcrossRegions) {
  ModelInfo info(kit_fixture::modelEntry("nv_hdr", ""));
  setInput({0, 0, 40, 30});
  host.roi = {0, 0, 40, 30};
  request.output = ML::makeOwnedImage(host.roi, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  EXPECT_NO_THROW(NV_HDR::RenderState(host, &request, true, info));
  EXPECT_NE(
      failure([&] { NV_HDR::RenderState(host, &request, false, info); }).find("Output image dtype must be f16 or f32!"),
      std::string::npos);

  request.output = ML::makeOwnedImage(host.roi, ML::Image::RGBA, ML::Image::HWC, ML::DataType::F16);
  NV_HDR::Context model(context, common);
  NV_HDR::RenderState whole(host, &request, false, info);
  host.roi = {5, 5, 25, 15};
  NV_HDR::RenderState part(host, &request, false, info);
  const auto network = model.getTempState(whole);
  const auto first = model.getTempHostState(whole);
  EXPECT_NE(model.getTempHostState(part), first);
  // Only the latest region's staging is kept, so going back to the first region builds a new one,
  // while the network state does not depend on the region.
  EXPECT_NE(model.getTempHostState(whole), first);
  EXPECT_EQ(model.getTempState(part), network);

  // The input must cover the region; the message is as the host's own tools expect it.
  request.input = ML::makeOwnedImage({0, 0, 10, 10}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  // Nothing is scaled here, so the region itself must lie inside the input: it ends at (25, 15),
  // the frame at (10, 10).
  EXPECT_NE(failure([&] {
              NV_HDR::RenderState(host, &request, false, info);
            }).find("Input rect (0,0->10,10) must cover ROI rect (5,5->25,15)for frame0"),
            std::string::npos);
}

}  // namespace
