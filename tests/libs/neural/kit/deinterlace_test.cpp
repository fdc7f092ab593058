// Deinterlacing a pair of frames with a network that weaves the two fields.
#include "neural/kit/deinterlace/deinterlace.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"
#include "support/libs/bin_folder.h"

#include <set>

namespace {

// Renders frames of a made-up interlaced clip through Deinterlace::Context and checks which field
// each output row came from. FieldHost plays the host: it serves flat-columned field pictures,
// records the frame numbers asked for and owns the output image. Render sets the host's current
// frame and runs the model, then Out reads the result back from that same host. The model lives
// for a whole test, so a second Render can draw on what the first one left.
constexpr int kWidth = 100, kHeight = 40;

/// Field f is a picture of value 40 + 100·(f mod 2) + x, row by row of the field.
class FieldHost : public test_host::Host {
 public:
  int32_t getCurrentFrameIdx(void*) override { return current; }
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    return id == Deinterlace::PARAM_UPPER_FIELD_IS_EVEN ? upperIsEven : test_host::Host::getIntParam(ctx, id, index);
  }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override { return ML::Result<ML::Image::Rect>::Success(roi); }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t frame, ML::Image::Rect rect, ML::Plugin::Layer) override {
    fetched.insert(frame);
    auto image = ML::makeOwnedImage(rect, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    auto* pixels = static_cast<uint8_t*>(image->getData());
    for (int y = 0; y < rect.bottom - rect.top; ++y)
      for (int x = 0; x < rect.right - rect.left; ++x)
        for (int c = 0; c < 3; ++c)
          pixels[(size_t(y) * size_t(rect.right - rect.left) + size_t(x)) * 3 + size_t(c)] = Value(frame, x);
    return ML::Result<ML::Ptr<ML::Image>>::Success(image);
  }
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void*, int32_t, ML::Plugin::Layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(output);
  }
  // With x up to 99, even frames span 40 to 139 and odd ones 140 to 239, so nothing wraps in a
  // byte. At a given x the two fields differ by 100, which makes a row's origin plain.
  static uint8_t Value(int frame, int x) { return uint8_t(40 + 100 * (frame % 2) + x); }

  int current = 10, upperIsEven = 1;
  ML::Image::Rect roi{0, 0, kWidth, kHeight};
  // Built from roi, so roi must stay declared above it. A later change to roi does not resize this
  // image.
  ML::Ptr<ML::Image> output = ML::makeOwnedImage(roi, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  // A set, so it tells which frames were requested but not how often.
  std::set<int> fetched;
};

class DeinterlaceTest : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    test_models::writeWeave(models / "de-1.pt");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    model = std::make_unique<Deinterlace::Context>(context, common);
    request.mode = 4;
  }
  // Releases in reverse order of creation, before the base fixture tears down.
  void TearDown() override {
    model.reset();
    common.reset();
    context.reset();
    KitTest::TearDown();
  }
  void Render(int frame) {
    fields.current = frame;
    model->render(fields, &request, false, info, ML::Plugin::Target(16));
  }
  // Reads the first channel only; the row stride is kWidth pixels with no padding.
  uint8_t Out(int x, int y) const {
    return static_cast<const uint8_t*>(fields.output->getData())[(size_t(y) * kWidth + size_t(x)) * 3];
  }

  // The 48-wide tile is narrower than the 100-wide frame, so one tile cannot cover a row.
  ModelInfo info{kit_fixture::modelEntry("de", "", {{"availableTileSizes", {{{"execH", 48}, {"execW", 48}}}}})};
  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::unique_ptr<Deinterlace::Context> model;
  FieldHost fields;
  test_host::Request request;
};

TEST_F(DeinterlaceTest, EachFrameOfAPairGetsTheLinesItLacks) {
  Render(10);
  // The even field is the upper one: frame 10 holds its lines on even rows and the woven odd field between them.
  for (int y : {0, 1, 2, 17, 38, 39})
    for (int x : {0, 47, 60, 99}) EXPECT_EQ(Out(x, y), FieldHost::Value(y % 2 ? 11 : 10, x)) << x << "," << y;
  EXPECT_EQ(fields.fetched, (std::set<int>{10, 11}));
  // The other frame of the pair comes from the cache: no field is asked for again.
  fields.fetched.clear();
  Render(11);
  EXPECT_TRUE(fields.fetched.empty());
  for (int y : {0, 1, 38, 39}) EXPECT_EQ(Out(5, y), FieldHost::Value(y % 2 ? 11 : 10, 5)) << y;
}

TEST_F(DeinterlaceTest, TheOddFieldCanBeTheUpperOneAndOddHeightsAreRefused) {
  fields.upperIsEven = 0;
  Render(11);
  // Parity flips here: row 0 now expects frame 11's 170 at x = 30, and row 1 expects frame 10's
  // 70.
  for (int y : {0, 1, 20, 21}) EXPECT_EQ(Out(30, y), FieldHost::Value(y % 2 ? 10 : 11, 30)) << y;
  // Height becomes 39, which cannot split into two equal fields.
  fields.roi = {0, 0, kWidth, kHeight - 1};
  EXPECT_THROW(Render(12), ML::Exception);
}

}  // namespace
