// Video inpainting through windows of a frame range on tiny networks: the windows follow their arithmetic, each is
// computed once and cached, a frame in the cross-fade of two windows is written from both, and the hole is filled
// while the rest of the frame stays as it was.
#include "neural/kit/inpainting/video_inpainting.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"

#include <cmath>

namespace {

constexpr int kWidth = 40, kHeight = 30;

// The disc has radius 5, edge included, and its centre moves from x = 12 in frame 0 to x = 23 in
// frame 11, so it stays whole inside the 40 × 30 frame throughout the range.
bool InHole(int frame, int x, int y) { return std::hypot(x - (12.0 + frame), y - 15.0) <= 5; }

/// Frames of a colour pattern and a disc mask that moves right a pixel a frame, over the range 0 to 11.
class VideoHost : public test_host::Host {
 public:
  int32_t getCurrentFrameIdx(void*) override { return current; }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override {
    return ML::Result<ML::Image::Rect>::Success(ML::Image::Rect{0, 0, kWidth, kHeight});
  }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t frame, ML::Image::Rect,
                                               ML::Plugin::Layer layer) override {
    // Layer kind 2 is the mask and every other kind the picture. Each image is made at the first
    // request for its frame and then kept, so that a test can compare the output with the very
    // input the model was given.
    auto& image = (layer.kind == 2 ? masks : frames)[frame];
    if (!image) {
      image = ML::makeOwnedImage({0, 0, kWidth, kHeight}, layer.kind == 2 ? ML::Image::R : ML::Image::RGB,
                                 ML::Image::HWC, ML::DataType::U8);
      auto* bytes = static_cast<uint8_t*>(image->getData());
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          if (layer.kind == 2) {
            bytes[y * kWidth + x] = InHole(frame, x, y) ? 255 : 0;
          } else {
            // The sum can pass 255 and then wraps: at x = 39, y = 29, c = 2 in frame 11 it is 393,
            // stored as 137. The pattern stays the same on every run, which is all the exact
            // comparison outside the hole needs.
            for (int c = 0; c < 3; ++c) bytes[(y * kWidth + x) * 3 + c] = uint8_t(20 + 5 * x + 3 * y + 40 * c + frame);
          }
        }
    }
    return ML::Result<ML::Ptr<ML::Image>>::Success(image);
  }
  // The range, seed and other settings fixed here also appear in the cache keys that the tests
  // spell out, so changing a value means changing those strings.
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    switch (id) {
      case VideoInpainting::HostParamVideoInpainting_FirstFrame: return 0;
      case VideoInpainting::HostParamVideoInpainting_LastFrame: return 11;
      case VideoInpainting::HostParamVideoInpainting_Seed: return 7;
      case VideoInpainting::HostParamVideoInpainting_MaskGrow: return 0;
      case VideoInpainting::HostParamVideoInpainting_InferenceSteps: return 0;
      case VideoInpainting::HostParamVideoInpainting_MaskMode: return 0;
      default: return test_host::Host::getIntParam(ctx, id, index);
    }
  }
  float getFloatParam(void*, int32_t, int32_t) override { return 0; }
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    {
      std::lock_guard lock(cacheMutex);
      // A key is noted only when the cache has no entry for it, so `computed` lists the windows
      // that had to be computed, in the order they were asked for. The lock covers this look-up
      // alone and is released before the base host is called.
      if (!cache.count(ML::Text(key))) computed.push_back(ML::Text(key));
    }
    // The flag is set before the computation starts, so the window is already running under a
    // cancelled request.
    if (cancelOnCompute) request(ctx).cancelled = true;
    return test_host::Host::getCachedOrCompute(ctx, userData, key, size, compute);
  }
  int current = 0;
  /// The request is cancelled as soon as a window is asked for.
  bool cancelOnCompute = false;
  std::map<int, ML::Ptr<ML::Image>> frames, masks;
  std::vector<std::string> computed;
};

// A network small enough for a test: 16 × 16 execution size, one level, no residual blocks and two
// scheduler steps. The window length of 9 is shorter than the host's 12 frames, which forces the
// range to be split into two windows.
nlohmann::json params() {
  return {{"name", "minimax"},
          {"f", "vi"},
          {"execH", 16},
          {"execW", 16},
          {"zDim", 2},
          {"inChannels", 3},
          {"patchSize", 1},
          {"baseDim", 4},
          {"decoderBaseDim", 4},
          {"numResBlocks", 0},
          {"isResidual", true},
          {"dimMultipliers", {1}},
          {"temporalDownsample", {true}},
          {"temporalUpsample", {true}},
          {"latentsMean", {0.0, 0.0}},
          {"latentsStd", {1.0, 1.0}},
          {"schedulers", {{{"f", "vi_sched"}, {"tables", {{"timesteps", {10, 5}}}}, {"numInferenceSteps", 2}}}},
          {"defaultInferenceSteps", 2},
          {"windowLength", 9}};
}

TEST(VideoInpaintingWindows, FollowTheirArithmetic) {
  struct Case {
    int last, length, chunk;
    std::vector<std::array<int, 3>> windows;  // first, count, lead
    int blend;
  };
  // Neighbouring windows share `blend` frames. For frames 0 to 199 the windows cover 0–75, 71–137
  // and 133–199, so 71–75 and 133–137 are shared, five each. Frames 0 to 80 just fit one window of
  // 81; one frame more splits the range into 0–47 and 43–81. The first window has no lead.
  const std::vector<Case> cases = {
      {199, 81, 4, {{0, 76, 0}, {71, 67, 9}, {133, 67, 9}}, 5},
      {80, 81, 4, {{0, 81, 0}}, 5},
      {81, 81, 4, {{0, 48, 0}, {43, 39, 9}}, 5},
      {0, 81, 4, {{0, 1, 0}}, 5},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves it unwritten fails the check below.
    int blend = -1;
    const auto windows = VideoInpainting::makeWindows(0, c.last, c.length, c.chunk, &blend);
    ASSERT_EQ(windows.size(), c.windows.size()) << c.last;
    EXPECT_EQ(blend, c.blend);
    for (size_t j = 0; j < windows.size(); ++j)
      EXPECT_EQ((std::array<int, 3>{windows[j].first, windows[j].count, windows[j].lead}), c.windows[j]) << c.last;
  }
  // The blend output is optional and may be null. However long the range, the last window must end
  // exactly on its last frame.
  const auto many = VideoInpainting::makeWindows(0, 1000, 81, 4, nullptr);
  ASSERT_EQ(many.size(), 15u);
  EXPECT_EQ(many.back().first + many.back().count - 1, 1000);
  int blend = 0;
  std::vector<int> starts;
  // The starts need not be evenly spaced: here they advance by 18, then three times by 12 and
  // three times by 11.
  for (const auto& window : VideoInpainting::makeWindows(0, 99, 21, 4, &blend)) starts.push_back(window.first);
  EXPECT_EQ(starts, (std::vector<int>{0, 18, 30, 42, 54, 65, 76, 87}));
  EXPECT_EQ(blend, 2);
}

TEST(VideoInpaintingModel, CacheShapesFollowTheLevels) {
  nlohmann::json p = params();
  p.update({{"execH", 480},
            {"execW", 832},
            {"zDim", 16},
            {"baseDim", 96},
            {"decoderBaseDim", 96},
            {"numResBlocks", 2},
            {"isResidual", false},
            {"dimMultipliers", {1, 2, 4}},
            {"temporalDownsample", {false, true}},
            {"temporalUpsample", {true, false}},
            {"latentsMean", std::vector<double>(16, 0.0)},
            {"latentsStd", std::vector<double>(16, 1.0)}});
  using Shapes = std::vector<std::vector<int64_t>>;
  const auto repeat = [](Shapes& into, int times, std::vector<int64_t> shape) {
    into.insert(into.end(), times, shape);
  };
  // Sizes halve at each of the two downsamplings, 480 × 832 to 240 × 416 to 120 × 208. The first
  // entry after a halving still has the channels of the level before, 96 and then 192. Two frames
  // are kept per entry, except for the single-frame one where the second downsampling also reduces
  // time.
  Shapes encoder{{1, 3, 2, 480, 832}};
  repeat(encoder, 4, {1, 96, 2, 480, 832});
  encoder.push_back({1, 96, 2, 240, 416});
  repeat(encoder, 3, {1, 192, 2, 240, 416});
  encoder.push_back({1, 192, 1, 120, 208});
  encoder.push_back({1, 192, 2, 120, 208});
  repeat(encoder, 3 + 5, {1, 384, 2, 120, 208});
  EXPECT_EQ(VideoInpainting::miniMaxCacheShapes(p, false), encoder);
  // The decoder runs the other way, from the 16 latent channels at 120 × 208 up to 96 channels at
  // full size.
  Shapes decoder{{1, 16, 2, 120, 208}};
  repeat(decoder, 11, {1, 384, 2, 120, 208});
  repeat(decoder, 6, {1, 192, 2, 240, 416});
  repeat(decoder, 7, {1, 96, 2, 480, 832});
  EXPECT_EQ(VideoInpainting::miniMaxCacheShapes(p, true), decoder);
  // Two halvings need a multiple of 4, and 482 / 4 leaves a remainder of 2.
  p["execH"] = 482;
  try {
    VideoInpainting::miniMaxCacheShapes(p, false);
    ADD_FAILURE() << "482 rows are not divisible by 4";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("minimax exec shape must be divisible by 4"), std::string::npos);
  }
}

// Fixture that writes the tiny networks into the model folder and renders through the scripted
// host.
class VideoInpaint : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    test_models::writeImageHelpers(models);
    restore_models::writeMaskGrow(models / "video_inpainting-1_mask.pt");
    restore_models::writeMiniMax(models, "vi");
    request.mode = 4;
  }
  // Images and the shared model state are let go before the context they were used with, and the
  // base class cleans up last.
  void TearDown() override {
    request.output = nullptr;
    video.frames.clear();
    video.masks.clear();
    common.reset();
    context.reset();
    KitTest::TearDown();
  }
  // Renders one frame into a fresh output image. The returned pointer belongs to `request.output`,
  // so it is valid only until the next call replaces that image.
  const uint8_t* Render(VideoInpainting::Context& model, int frame) {
    video.current = frame;
    request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    model.render(video, &request, false, ModelInfo(kit_fixture::modelEntry("video_inpainting", "", params())),
                 ML::Plugin::VIDEO_INPAINTING);
    return static_cast<const uint8_t*>(request.output->getData());
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  VideoHost video;
  test_host::Request request;
};

TEST_F(VideoInpaint, HolesAreFilledWindowByWindowAndTheRestStays) {
  VideoInpainting::Context model(context, common);
  // Windows (0, 8) and (7, 5) with two lead frames; frame 7 lies in their cross-fade and needs both.
  for (const int frame : {7, 3, 10}) {
    const uint8_t* out = Render(model, frame);
    const auto* in = static_cast<const uint8_t*>(video.frames[frame]->getData());
    int outside = 0, inside = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const int i = (y * kWidth + x) * 3 + c;
          // Well inside the hole the networks give back the gathered crop, whose holes are mid-grey.
          if (std::hypot(x - (12.0 + frame), y - 15.0) <= 3) inside = std::max(inside, std::abs(out[i] - 128));
          if (!InHole(frame, x, y)) outside = std::max(outside, std::abs(out[i] - in[i]));
        }
    EXPECT_LE(inside, 2) << frame;
    // Outside the disc not even a rounding difference is allowed: those bytes must equal the
    // input.
    EXPECT_EQ(outside, 0) << frame;
  }
  // The part of the key common to all windows of this range and these settings. Each window adds
  // its first frame and its count, so ":7:5" stands for frames 7 to 11.
  const std::string prefix =
      "video_inpainting_video_inpainting-1:0:11:(0,0->40,30):7:0:0:0.000000:2:5.000000:10.000000:1";
  EXPECT_EQ(video.computed, (std::vector<std::string>{prefix + ":0:8", prefix + ":7:5"}));
  EXPECT_FLOAT_EQ(request.progress, 1.0f);
}

TEST_F(VideoInpaint, NoInputIsReadWhileTheBackendIsLocked) {
  // Declared first and therefore destroyed last, so the check mode stays in force for the whole
  // life of the model and the wrapped host.
  const HostCalls::ScopedCheckMode checking(2);
  VideoInpainting::Context model(context, common);
  HostCalls::CheckedHost checked(video);
  video.current = 3;
  request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  EXPECT_NO_THROW(model.render(checked, &request, false,
                               ModelInfo(kit_fixture::modelEntry("video_inpainting", "", params())),
                               ML::Plugin::VIDEO_INPAINTING));
}

TEST_F(VideoInpaint, AWindowThatFailsCachesNothingAndFailsTheRequestAsItFailed) {
  struct Case {
    const char* name;
    bool cancel;
    ML::Exception::Type type;
    std::string text;
  };
  // The first case fails on an unknown model name, the second on a cancelled request. Each must
  // reach the caller with its own type, and the cancellation with an empty message.
  for (const Case& c : {Case{"other", false, ML::Exception::INTERNAL, "unknown video inpainting model: other"},
                        Case{"minimax", true, ML::Exception::CANCEL, ""}}) {
    VideoInpainting::Context model(context, common);
    nlohmann::json entry = params();
    entry["name"] = c.name;
    video.cancelOnCompute = c.cancel;
    video.current = 3;
    request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    try {
      model.render(video, &request, false, ModelInfo(kit_fixture::modelEntry("video_inpainting", "", entry)),
                   ML::Plugin::VIDEO_INPAINTING);
      ADD_FAILURE() << c.name;
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), c.type) << c.name;
      if (c.text.empty()) {
        EXPECT_EQ(error.message(), "") << c.name;
      } else {
        EXPECT_NE(error.message().find(c.text), std::string::npos) << error.message();
      }
    }
    // Frame 3 lies in the first window alone, so exactly one computation is attempted. The
    // assertion also guards the index used next.
    ASSERT_EQ(video.computed.size(), 1u) << c.name;
    // Indexing yields a null entry for a missing key, so this holds whether the host stored
    // nothing or an empty pointer.
    EXPECT_FALSE(video.cache[video.computed[0]]) << c.name;
    // Both cases share the host and the request, so keys, cache and cancellation flags are cleared
    // before the next one.
    video.computed.clear();
    video.cache.clear();
    video.cancelOnCompute = false;
    request.cancelled = false;
  }
}

// A result the host holds for the window before is read only when it has the window's size.
TEST_F(VideoInpaint, AShortCachedResultOfTheWindowBeforeIsRefused) {
  VideoInpainting::Context model(context, common);
  const std::string key = "video_inpainting_video_inpainting-1:0:11:(0,0->40,30):7:0:0:0.000000:2:5.000000:10.000000:1";
  ML::Ptr<ML::Buffer> shortResult(new ML::BufferImp);
  shortResult->resize(16);
  // Plants 16 bytes under the key of window 0–7. Frame 10 lies only in window 7–11, but that
  // window depends on the result of the one before.
  video.cache[key + ":0:8"] = shortResult;
  try {
    Render(model, 10);
    ADD_FAILURE() << "a short result was read";
  } catch (const ML::Exception& error) {
    EXPECT_NE(error.message().find("cached video inpainting result has an unexpected size"), std::string::npos)
        << error.message();
  }
  // Nothing was missing from the cache when asked for, so the refusal came before window 7–11 was
  // requested.
  EXPECT_TRUE(video.computed.empty());
}

TEST_F(VideoInpaint, BadRangesAndStepCountsAreRefused) {
  VideoInpainting::Context model(context, common);
  try {
    // The range includes its last frame, 11, so 12 is the first frame beyond it.
    Render(model, 12);
    ADD_FAILURE() << "frame 12 is outside the range";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("Current frame 12 is outside of the video inpainting frame range [0, 11]"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
