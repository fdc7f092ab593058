// Photo restoration of a frame, with scratches found by their network and faces refined by the shared detector.
#include "neural/kit/photo/photo_restoration.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"
#include "neural/kit/yolo7/detection.h"
#include "support/libs/bin_folder.h"

#include <algorithm>
#include <cmath>

namespace {

// The frame is larger than the host's region on all four sides, so tests can also look at pixels
// that a render should not touch.
constexpr int kWidth = 160, kHeight = 96;

// Answers the three switches from plain fields that a test sets before rendering; other integer
// parameters fall through to the base host.
class RestorationHost : public test_host::Host {
 public:
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == PhotoRestoration::PARAM_RESTORE_FULL_IMAGE) return restore;
    if (id == PhotoRestoration::PARAM_REMOVE_SCRATCHES) return scratches;
    if (id == PhotoRestoration::PARAM_REFINE_FACES) return faces;
    return test_host::Host::getIntParam(ctx, id, index);
  }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override { return ML::Result<ML::Image::Rect>::Success(roi); }
  // Only layer kind 0 has an input. Other kinds get a successful result holding a null image, not
  // an error.
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t, ML::Image::Rect, ML::Plugin::Layer layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(layer.kind == 0 ? request(ctx).input : nullptr);
  }
  // Kind 2 hands out the scratch mask image, which stays null unless a test sets it.
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void* ctx, int32_t, ML::Plugin::Layer layer) override {
    if (layer.kind == 2) return ML::Result<ML::Ptr<ML::Image>>::Success(scratchOutput);
    return ML::Result<ML::Ptr<ML::Image>>::Success(layer.kind == 0 ? request(ctx).output : nullptr);
  }
  int restore = 1, scratches = 0, faces = 0;
  ML::Ptr<ML::Image> scratchOutput;
  // Half-open bounds: 100 columns from 10 to 109 and 60 rows from 6 to 65.
  ML::Image::Rect roi{10, 6, 110, 66};
};

class Restoration : public kit_fixture::KitTest {
 protected:
  // The model files are written before the context is opened, and the frame is filled before an
  // image is wrapped around it.
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    test_models::writePhotoRestoration(models, "photo_restoration-1");
    test_models::writeFaceDetector(models, "fd0");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    pixels.resize(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const bool face = x >= 40 && x < 72 && y >= 20 && y < 52;
          // The value does not depend on c, so the frame is grey. The background runs from 20 to
          // 26: pixel (20, 10) is 20 + 30 % 7 = 22. The single 255 at (90, 30) is the scratch, and
          // the 230 square is the face.
          pixels[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] = x == 90 && y == 30 ? 255
                                                                     : face             ? 230
                                                                                        : uint8_t(20 + (x + y) % 7);
        }
    // The image works on the bytes of pixels directly, so the vector must not be resized while the
    // request holds it.
    request.input = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC,
                                                        ML::DataType::U8, pixels.data(), 0, 0));
    request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    request.mode = 4;
  }
  // Images go before the buffer they wrap, and common before the context it was built from; the
  // base class cleans up last.
  void TearDown() override {
    request.input = request.output = nullptr;
    common.reset();
    context.reset();
    KitTest::TearDown();
  }
  // Each call builds a fresh model object over the shared context and common, using whatever info
  // and host hold at that moment.
  void Render() {
    PhotoRestoration::Context model(context, common);
    model.render(host, &request, false, info, ML::Plugin::Target(12));
  }
  // Reading the first channel is enough, because all three channels of the input are equal.
  uint8_t In(int x, int y) const { return pixels[(size_t(y) * kWidth + size_t(x)) * 3]; }
  uint8_t Out(int x, int y) const {
    return static_cast<const uint8_t*>(request.output->getData())[(size_t(y) * kWidth + size_t(x)) * 3];
  }

  ModelInfo info{kit_fixture::modelEntry("photo_restoration", "", {{"padding", 32}})};
  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  RestorationHost host;
  std::vector<uint8_t> pixels;
  test_host::Request request;
};

TEST_F(Restoration, RestoresThePaddedRegionAndLeavesTheRestAlone) {
  // 100 × 60 is padded to 128 × 64 for the network; only the region is written back.
  Render();
  // The test network halves a value and adds a quarter of the range: a face pixel of 230 becomes
  // 115 + 63.75, about 179. The steps of 9 and 7 miss the scratch pixel.
  for (int y = 6; y < 66; y += 7)
    for (int x = 10; x < 110; x += 9)
      EXPECT_NEAR(Out(x, y), std::round((In(x, y) / 255.0f * 0.5f + 0.25f) * 255.0f), 1.0) << x << "," << y;
  // Both points lie outside the region, one before its top left corner and one past its bottom
  // right.
  EXPECT_EQ(Out(5, 5), 0);
  EXPECT_EQ(Out(120, 70), 0);
}

TEST_F(Restoration, APaddingOfZeroOrLessIsRefusedBeforeAnythingIsWritten) {
  for (const int padding : {0, -8}) {
    info = ModelInfo{kit_fixture::modelEntry("photo_restoration", "", {{"padding", padding}})};
    try {
      Render();
      ADD_FAILURE() << "padding " << padding << " was taken";
    } catch (const ML::Exception& error) {
      // Only the end of the message is compared, so text ahead of it may vary.
      EXPECT_TRUE(std::string(error.what())
                      .ends_with("padding " + std::to_string(padding) + " in the model entry must be positive"))
          << error.what();
    }
    // This point is inside the region and the bright square, where a finished restoration would
    // have left about 179.
    EXPECT_EQ(Out(50, 30), 0);
  }
}

TEST_F(Restoration, ScratchesFoundByTheirNetworkAreFilled) {
  host.scratches = 1;
  // The found mask is not handed back: a scratch mask output the host offers stays as it was, with a warning.
  std::vector<uint8_t> mask(size_t(kWidth) * kHeight, 77);
  host.scratchOutput = ML::Ptr<ML::Image>(
      new ML::ImageImp({0, 0, kWidth, kHeight}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, mask.data(), 0, 0));
  test_host::Logger logger;
  ML::setPluginLogger(&logger);
  Render();
  // The logger is a local object registered by address, so it is detached before it goes out of
  // scope.
  ML::setPluginLogger(nullptr);
  EXPECT_TRUE(logger.contains("TODO: return generated mask to host if they want it?"));
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 77), std::ptrdiff_t(mask.size()));
  // Restoration alone would turn the 255 here into about 191 (127.5 + 63.75), so 128 shows that
  // the scratch was replaced.
  EXPECT_EQ(Out(90, 30), 128);
  // Away from the scratch the usual mapping still holds: 22 becomes 74.75, about 75.
  EXPECT_NEAR(Out(20, 10), std::round((In(20, 10) / 255.0f * 0.5f + 0.25f) * 255.0f), 1.0);
}

// With full restoration off, any change in the output comes from the face step alone.
TEST_F(Restoration, FacesAreEnhancedInsideTheirCropsOnly) {
  host.restore = 0;
  host.faces = 1;
  Render();
  // The inverted face, matched to the crop's colours, turns the bright square dark at its middle.
  EXPECT_LT(Out(56, 36), 100);
  // Far from the face the region is the input.
  EXPECT_EQ(Out(100, 60), In(100, 60));
  EXPECT_EQ(Out(12, 8), In(12, 8));
}

TEST_F(Restoration, TheSharedDetectorWarnsOfItsFixedThresholdOnEveryCall) {
  test_host::Logger logger;
  ML::setPluginLogger(&logger);
  const std::string warning = "[NeuralKit] [W] TODO: get this thresh from somewhere too!";
  std::vector<YOLO7::Detection> found;
  {
    ML::BackendLock lock(context->backendMutex());
    found = common->runDetector("fd0", request.input, 7);
    common->runDetector("fd0", request.input, 7);
    // No other detector exists; asking for one leaves fd0 working.
    try {
      common->runDetector("fd1", request.input, 7);
      ADD_FAILURE() << "a detector other than fd0 was made";
    } catch (const ML::Exception& error) {
      EXPECT_TRUE(std::string(error.what()).ends_with("TODO: other ids..")) << error.what();
    }
    EXPECT_EQ(common->runDetector("fd0", request.input, 7).size(), 1u);
  }
  ML::setPluginLogger(nullptr);
  // Four calls were made but three warnings are expected: the refused fd1 call must not log one.
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(), warning), 3);
  ASSERT_EQ(found.size(), 1u);
  // The number passed as the last argument comes back as the frame of the detection.
  EXPECT_EQ(found[0].frame, 7);
}

TEST(RestorationPieces, HistogramsAndEdgeWeights) {
  // Target values 10, 20 match the reference's 100, 200 in order.
  std::vector<uint8_t> target{10, 10, 20, 20, 10, 10, 20, 20, 10, 10, 20, 20};
  // Each channel has two low and two high values, placed differently from the target's. The result
  // must therefore follow rank, not position: the lower half, 10, becomes 100 wherever it stands.
  std::vector<uint8_t> reference{100, 200, 100, 200, 100, 200, 100, 200, 100, 200, 100, 200};
  const auto image = [](std::vector<uint8_t>& bytes) {
    return ML::Ptr<ML::Image>(
        new ML::ImageImp({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::U8, bytes.data(), 0, 0));
  };
  // The result is written into the target's own bytes, which the next check reads.
  PhotoRestoration::matchHistograms(image(target), image(reference));
  EXPECT_EQ(target, (std::vector<uint8_t>{100, 100, 200, 200, 100, 100, 200, 200, 100, 100, 200, 200}));

  // Each ramp has 16 steps of 1/17. With 40 entries they do not meet, which leaves a flat stretch
  // of 1 between them.
  const auto long_ = PhotoRestoration::edgeWeights(40);
  EXPECT_FLOAT_EQ(long_[0], 1.0f / 17);
  EXPECT_FLOAT_EQ(long_[15], 16.0f / 17);
  EXPECT_FLOAT_EQ(long_[16], 1.0f);
  EXPECT_FLOAT_EQ(long_[39], 1.0f / 17);
  const auto short_ = PhotoRestoration::edgeWeights(10);
  EXPECT_FLOAT_EQ(short_[0], 1.0f / 17);
  // Shorter than two ramps: each rising entry is written after the falling one it meets.
  EXPECT_FLOAT_EQ(short_[9], 10.0f / 17);
  // The falling ramp would give 6/17 here and 1/17 at entry 9. The rising value wins in both
  // places, so the result is neither the larger nor the smaller of the two.
  EXPECT_FLOAT_EQ(short_[4], 5.0f / 17);
  // The ramps overlap at entries 4 to 15. Entry 15 keeps the rising 16/17, and entry 16 drops
  // straight to 4/17.
  const auto twenty = PhotoRestoration::edgeWeights(20);
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(twenty[size_t(k)], float(k + 1) / 17) << k;
  for (int k = 16; k < 20; ++k) EXPECT_FLOAT_EQ(twenty[size_t(k)], float(20 - k) / 17) << k;
}

// Each edge moves out by a quarter of the box's side: 450 to 550 is 100 wide, so it becomes 425 to
// 575.
TEST(RestorationPieces, FaceCropsGrowByHalfToWholePixelsInsideTheRegion) {
  struct Case {
    float x1, y1, x2, y2;
    ML::Image::Rect crop;
  } const cases[] = {
      {450, 350, 550, 450, {425, 325, 575, 475}},
      {-10, 100, 90, 200, {0, 75, 115, 225}},              // clamped at the region's left edge
      {10.2f, 20.7f, 30.2f, 40.7f, {5, 15, 36, 46}},       // floor low, ceiling high
      {2000, 1200, 2100, 1300, {1975, 1175, 1920, 1080}},  // outside: empty
  };
  // In the last case the far edges are cut to 1920 and 1080 while the near ones stay at 1975 and
  // 1175. An empty crop therefore shows as a start beyond its end.
  for (const Case& c : cases)
    EXPECT_EQ(PhotoRestoration::faceCropBox(c.x1, c.y1, c.x2, c.y2, {0, 0, 1920, 1080}), c.crop) << c.x1;
}

}  // namespace
