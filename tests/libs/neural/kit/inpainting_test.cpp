// Image inpainting on a rendered frame and mask: the hole is grown, filled and blended back through the feathered
// mask exactly as the weights say; noise follows its seed; bad requests are refused. The crop path of video
// inpainting covers every frame's mask, and the resampler keeps its weights normalised.
#include "neural/kit/inpainting/inpainting.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/inpainting/crop_path.h"

#include <cmath>
#include <random>

namespace {

// Both sides are multiples of 8 and of 32 but not of 10. With padOutMod 8 the frame therefore
// keeps its own size, while padOutMod 10 forces 100 × 70 and a resampling step.
constexpr int kWidth = 96, kHeight = 64;

/// Serves a colour frame, a mask (layer 2) and the output, with the inpainting parameters.
class InpaintHost : public test_host::Host {
 public:
  // The region is the whole frame for every request, so one index, y * kWidth + x, addresses the
  // same pixel in the inputs and the output.
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override {
    return ML::Result<ML::Image::Rect>::Success(ML::Image::Rect{0, 0, kWidth, kHeight});
  }
  // Any layer other than the mask gets the colour frame, and the requested rectangle is ignored.
  // The tests later read the same images as their reference.
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t, ML::Image::Rect, ML::Plugin::Layer layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(layer.kind == Inpainting::kMaskLayer ? mask : color);
  }
  // Only the seed and the growth come from the fields; other ids fall through to the base host.
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == Inpainting::HostParamInpainting_Seed) return seed;
    if (id == Inpainting::HostParamInpainting_MaskGrow) return grow;
    return test_host::Host::getIntParam(ctx, id, index);
  }
  // Every float parameter but the feather answers -1, whatever its id.
  float getFloatParam(void*, int32_t id, int32_t) override {
    return id == Inpainting::HostParamInpainting_MaskFeather ? feather : -1;
  }
  ML::Ptr<ML::Image> color, mask;
  // The defaults give a hard blend: no growth and no feather. Tests change these fields before
  // they render, because the values are read from the host when it is asked.
  int seed = 7, grow = 0;
  float feather = 0;
};

// The cast is unchecked, so it holds only for U8 images. Channel c of pixel (x, y) in a
// three-channel image lies at (y * kWidth + x) * 3 + c, as channels are interleaved.
uint8_t* bytes(const ML::Ptr<ML::Image>& image) { return static_cast<uint8_t*>(image->getData()); }

class Inpaint : public kit_fixture::KitTest {
 protected:
  // The base class must run first: it creates the models and cache folders that openContext uses.
  // The network files are then written, before any test renders.
  void SetUp() override {
    KitTest::SetUp();
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    test_models::writeImageHelpers(models);
    restore_models::writeFloatHelpers(models);
    // The file name carries the model id that modelEntry builds, the type "inpainting" followed by
    // "-1".
    restore_models::writeMaskGrow(models / "inpainting-1_mask.pt");
    restore_models::writeLama(models / "lama.pt");
    restore_models::writeMiGan(models / "migan.pt");
    // A colour gradient and a disc of radius 9 about (40, 30).
    inpaint.color = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    inpaint.mask = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Each channel climbs with y at its own rate, so swapped channels would show. Pixel (40,
        // 30) is (110, 140, 170). The last two channels pass 255 towards the lower right and wrap
        // to small values.
        for (int c = 0; c < 3; ++c)
          bytes(inpaint.color)[(y * kWidth + x) * 3 + c] = uint8_t((x * 2 + y * (c + 1)) % 256);
        // The limit is inclusive: (49, 30) has a squared distance of 81 and belongs to the hole,
        // (50, 30) with 100 does not.
        bytes(inpaint.mask)[y * kWidth + x] = (x - 40) * (x - 40) + (y - 30) * (y - 30) <= 81 ? 255 : 0;
      }
    request.mode = 4;
    request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  }
  // Images, shared model parts and the context are released before the base class deletes the
  // folder the context was opened on.
  void TearDown() override {
    inpaint.color = inpaint.mask = request.output = nullptr;
    common.reset();
    context.reset();
    KitTest::TearDown();
  }
  // With an empty artifact name modelEntry leaves the "artifact" entry out, so the parameters
  // alone choose the network.
  static ModelInfo entry(nlohmann::json params) {
    auto json = kit_fixture::modelEntry("inpainting", "", params);
    return ModelInfo(json);
  }
  // Builds a new Context on every call, so nothing kept inside one carries over to the next
  // render. Tests that need a model to be reused make their own Context and call its render.
  void render(const ModelInfo& info) {
    Inpainting::Context model(context, common);
    model.render(inpaint, &request, false, info, ML::Plugin::INPAINTING);
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  InpaintHost inpaint;
  test_host::Request request;
};

// Computes the expected picture a second time by brute force: a square dilation of the mask, a
// Gaussian blur of the result, then a blend of a constant fill into the frame. The output has to
// match it to within one level.
TEST_F(Inpaint, LamaBlendsTheFillThroughTheGrownFeatheredMask) {
  inpaint.grow = 3;
  inpaint.feather = 2;
  render(entry({{"name", "lama"}, {"f", "lama"}, {"padOutMod", 8}}));
  // The hole grows by ceil(2 · 2) + 3 = 7 pixels as a square, and the weights are its Gaussian blur of sigma 2.
  const int radius = 7, R = 6;
  std::vector<uint8_t> grown(kWidth * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int dy = -radius; dy <= radius && !grown[y * kWidth + x]; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          const int yy = y + dy, xx = x + dx;
          // Neighbours outside the frame count as unmasked. The disc spans columns 31 to 49 and
          // rows 21 to 39, so the grown hole spans columns 24 to 56 and rows 14 to 46.
          if (yy >= 0 && yy < kHeight && xx >= 0 && xx < kWidth && bytes(inpaint.mask)[yy * kWidth + xx]) {
            grown[y * kWidth + x] = 1;
            // This leaves only the dx loop; the dy loop ends through its own test of the value
            // just set.
            break;
          }
        }
  std::vector<double> kernel(2 * R + 1);
  double sum = 0;
  // The divisor 8 is 2 · sigma² for sigma 2, and the reach R = 6 is three sigmas. The weights are
  // stored as they are and their sum is collected for the division below.
  for (int k = -R; k <= R; ++k) sum += kernel[k + R] = std::exp(-k * k / 8.0);
  // Coordinates are clamped, which repeats the border pixels. Here the blur reaches columns 18 to
  // 62 and rows 8 to 52 at most, so the clamping does not alter this picture.
  const auto at = [&](int y, int x) {
    return double(grown[std::clamp(y, 0, kHeight - 1) * kWidth + std::clamp(x, 0, kWidth - 1)]);
  };
  const double fill[3] = {0.2, 0.6, 0.9};
  int worst = 0, blended = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double alpha = 0;
      for (int i = -R; i <= R; ++i)
        for (int j = -R; j <= R; ++j) alpha += kernel[i + R] * kernel[j + R] * at(y + i, x + j);
      // The two-dimensional weight is a product of two kernel values, so its total is the square
      // of the one-dimensional sum.
      alpha /= sum * sum;
      // Counts the pixels that are truly mixed. A hard mask would give none, and the check at the
      // end makes sure that the feather was exercised.
      if (alpha > 0.01 && alpha < 0.99) ++blended;
      for (int c = 0; c < 3; ++c) {
        const double colour = bytes(inpaint.color)[(y * kWidth + x) * 3 + c] / 255.0;
        // Outside the grown hole the filled picture equals the frame, so a weight above zero
        // changes nothing there and the fade is visible only on the inner side of the edge.
        const double filled = grown[y * kWidth + x] ? fill[c] : colour;
        // A colour of 0.6, a fill of 0.2 and a weight of 0.5 give 0.4, which is level 102.
        const double expected = 255 * (colour + (filled - colour) * alpha);
        worst = std::max(worst,
                         std::abs(int(bytes(request.output)[(y * kWidth + x) * 3 + c]) - int(std::lround(expected))));
      }
    }
  EXPECT_LE(worst, 1);
  EXPECT_GT(blended, 100);
}

TEST_F(Inpaint, LamaAtAnotherSizeKeepsTheFrameOutsideTheHole) {
  // 96 × 64 with a modulus of 10 works at 100 × 70 and is resampled back; the hard blend restores the outside.
  render(entry({{"name", "lama"}, {"f", "lama"}, {"padOutMod", 10}}));
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // Pixels of the hole are skipped; they hold the resampled fill. The others must match bit for
    // bit, as any trace of the resampling would alter them.
    if (bytes(inpaint.mask)[i]) continue;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bytes(request.output)[i * 3 + c], bytes(inpaint.color)[i * 3 + c]) << i;
  }
}

// One Context serves all three renders. The repeated seed 7 has to give the same value again, and
// seed 8 has to give its own, which noise kept from an earlier render would not.
TEST_F(Inpaint, MiGanNoiseFollowsTheSeed) {
  const ModelInfo info = entry({{"name", "migan"}, {"f", "migan"}, {"noiseNumel", 16}});
  Inpainting::Context model(context, common);
  const int centre = 30 * kWidth + 40;
  for (const int seed : {7, 7, 8}) {
    inpaint.seed = seed;
    model.render(inpaint, &request, false, info, ML::Plugin::INPAINTING);
    float noise[16];
    // The length equals noiseNumel in the parameters above.
    Inpainting::gaussianNoise(seed, noise, 16);
    // The expected centre pixel is the first noise value put through the logistic function: a
    // noise of 0 gives 0.5 and, rounded, level 128.
    EXPECT_EQ(bytes(request.output)[centre * 3], uint8_t(std::lround(255 / (1 + std::exp(-noise[0]))))) << seed;
    EXPECT_EQ(bytes(request.output)[0], bytes(inpaint.color)[0]);
  }
}

// The defaults agree with each other: in_channels is 2 · embed_dim + 1 = 5, and a resolution of 32
// divided by 8 leaves a 4 × 4 grid. Passing another argument breaks exactly one of these
// relations.
nlohmann::json moebiusParams(int inChannels = 5, int ratio = 8) {
  return {{"name", "moebius"},
          {"f", "mb"},
          {"modelResolution", 32},
          {"embed_dim", 2},
          {"in_channels", inChannels},
          {"numEmbeddings", 7},
          {"noise_offset", 0.0},
          {"guidance_scale", 1.25},
          {"downsample_ratio", ratio},
          {"scheduler", {{"tables", {{"timesteps", {999, 666, 333, 0}}, {"init_add_noise", nullptr}}}}}};
}

TEST_F(Inpaint, MoebiusDiffusesFromTheSeededNoiseWithGuidance) {
  restore_models::writeMoebius(models, "mb", 2, 4, 32);
  inpaint.seed = 3;
  render(entry(moebiusParams()));
  // Four steps of a tenth of the guided output (0 + (1 − 0) · 1.25) raise the noise's mean by a half.
  float noise[32];
  // 32 values are two channels of a 4 × 4 grid, drawn with the seed the host hands out.
  Inpainting::gaussianNoise(3, noise, 32);
  double mean = 0;
  for (float v : noise) mean += v / 32;
  // The sum is clamped before it is scaled, since the mean of the noise may push it out of range.
  // A mean of 0.1 gives 0.6 and level 153.
  const int expected = int(std::lround(255 * std::clamp(mean + 0.5, 0.0, 1.0)));
  const int centre = 30 * kWidth + 40;
  EXPECT_NEAR(bytes(request.output)[centre * 3], expected, 1);
  EXPECT_EQ(bytes(request.output)[0], bytes(inpaint.color)[0]);
  EXPECT_FLOAT_EQ(request.progress, 1.0f);
  // A cancelled request runs no step and writes nothing.
  request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  request.cancelled = true;
  // EXPECT_THROW would check only the class of the exception; catching it here lets the test look
  // at its type as well.
  try {
    render(entry(moebiusParams()));
    ADD_FAILURE() << "not cancelled";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
  }
  EXPECT_EQ(bytes(request.output)[centre * 3], 0);
}

// The networks of free size are loaded with their sizes as [name, size] pairs in order, and a second request on the
// same model, which reuses its host buffers, gives the same picture.
TEST_F(Inpaint, MoebiusFixesItsFreeSizesInOrderAndRepeatsItself) {
  // The whole text is compared, so the nesting as an array of pairs, their order and the absence
  // of blanks all count.
  EXPECT_EQ(ML::CompactJsonText(Inpainting::freeDimOverrides({{"height", 4}, {"width", 4}})),
            R"({"free_dim_overrides":[["height",4],["width",4]]})");
  EXPECT_EQ(ML::CompactJsonText(Inpainting::freeDimOverrides({{"B", 1}, {"C", 2}, {"H", 4}, {"W", 4}})),
            R"({"free_dim_overrides":[["B",1],["C",2],["H",4],["W",4]]})");
  restore_models::writeMoebius(models, "mb", 2, 4, 32);
  inpaint.seed = 5;
  Inpainting::Context model(context, common);
  model.render(inpaint, &request, false, entry(moebiusParams()), ML::Plugin::INPAINTING);
  // The first picture is copied out, because the request gets a new output image for the second
  // render. That new image makes sure the second render has to write every pixel itself.
  const std::vector<uint8_t> first(bytes(request.output), bytes(request.output) + kWidth * kHeight * 3);
  request.output = ML::makeOwnedImage({0, 0, kWidth, kHeight}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  model.render(inpaint, &request, false, entry(moebiusParams()), ML::Plugin::INPAINTING);
  EXPECT_EQ(std::vector<uint8_t>(bytes(request.output), bytes(request.output) + kWidth * kHeight * 3), first);
}

TEST_F(Inpaint, MoebiusRefusesInconsistentParameters) {
  restore_models::writeMoebius(models, "mb", 2, 4, 32);
  // Each entry spoils one parameter: 4 channels where 2 · 2 + 1 = 5 are needed, and a ratio of 0,
  // by which nothing can be divided.
  for (const auto& [params, text] : std::vector<std::pair<nlohmann::json, std::string>>{
           {moebiusParams(4), "moebius in_channels (4) does not match 2 * embed_dim + 1"},
           {moebiusParams(5, 0), "moebius downsample_ratio must be positive, got 0"}}) {
    try {
      render(entry(params));
      ADD_FAILURE() << text;
    } catch (const ML::Exception& error) {
      // The expected words are searched for inside the message, so text around them does not
      // matter.
      EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
    }
  }
}

TEST(InpaintNoise, FirstValuesComeFromTwoGeneratorOutputsEach) {
  // A generator with the same seed replays the raw outputs, which makes the reference independent
  // of the function under test.
  std::mt19937 generator(5);
  float noise[2];
  Inpainting::gaussianNoise(5, noise, 2);
  for (float value : noise) {
    // The half keeps u1 above zero, so its logarithm stays finite even for an output of 0, and
    // below one for the largest. The order matters: u1 takes the first output and u2 the next.
    const double u1 = (generator() + 0.5) * 2.3283064365386963e-10, u2 = (generator() + 0.5) * 2.3283064365386963e-10;
    // This is the cosine half of the Box-Muller transform. The sine half is not used, so n values
    // consume 2n generator outputs.
    EXPECT_FLOAT_EQ(value, float(std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2)));
  }
}

TEST_F(Inpaint, BadRequestsAreRefused) {
  // The first two fields are handed out by the host and the third goes into the model entry; the
  // last is the text the exception must contain.
  struct Case {
    int grow;
    float feather;
    nlohmann::json params;
    const char* text;
  };
  const std::vector<Case> cases = {
      {-1, 0, {{"name", "lama"}, {"f", "lama"}, {"padOutMod", 8}}, "Inpainting mask grow must not be negative"},
      {0, -0.5f, {{"name", "lama"}, {"f", "lama"}, {"padOutMod", 8}}, "Inpainting mask feather must not be negative"},
      {0, 0, {{"name", "lama"}, {"f", "lama"}, {"padOutMod", 0}}, "Lama padOutMod must be at least 1"},
      {0, 0, {{"name", "moebius2"}, {"f", "x"}}, "unknown hole filling model: moebius2"},
  };
  for (const auto& c : cases) {
    inpaint.grow = c.grow;
    inpaint.feather = c.feather;
    // The model is built and rendered anew for every case, so a refusal cannot come from the state
    // of the case before.
    try {
      render(entry(c.params));
      ADD_FAILURE() << c.text;
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
    }
  }
  // The request's checks run on a preparing call too.
  inpaint.grow = -1;
  // The third argument of render is true here, which marks the preparing call. The feather is
  // still 0 from the last case.
  Inpainting::Context model(context, common);
  EXPECT_THROW(model.render(inpaint, &request, true, entry({{"name", "lama"}}), ML::Plugin::INPAINTING), ML::Exception);
}

TEST(InpaintFeather, WeightsAreANormalisedGaussianWithEdgesRepeated) {
  const int w = 9, h = 5;
  std::vector<uint8_t> mask(w * h, 0);
  for (int y = 0; y < h; ++y) mask[y * w] = mask[y * w + 1] = 1;  // a hole on the left edge
  std::vector<float> out(w * h), scratch;
  // A sigma of 0 must give the mask back unchanged as 0 and 1. The scratch buffer is handed over
  // empty, and the blurring call below gets the same one.
  Inpainting::MaskOps::feather(mask.data(), out.data(), scratch, w, h, 0);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
  Inpainting::MaskOps::feather(mask.data(), out.data(), scratch, w, h, 1.5f);
  // Columns only: the edge column repeats, so column 0 is not faded towards the border.
  double k[11], sum = 0;
  // Eleven weights reach 5 pixels to each side, and 4.5 is 2 · 1.5². The sum has to be complete
  // before the next loop divides by it.
  for (int i = 0; i < 11; ++i) sum += k[i] = std::exp(-(i - 5) * (i - 5) / 4.5);
  for (int x = 0; x < w; ++x) {
    double expected = 0;
    // At x = 0 the taps 0 to 5 all land on column 0 and tap 6 on column 1, so seven of the eleven
    // lie in the hole and the weight is about 0.85. Every column is constant, so the vertical blur
    // has no effect and one row is enough.
    for (int i = 0; i < 11; ++i) expected += k[i] / sum * (std::clamp(x - 5 + i, 0, w - 1) < 2 ? 1 : 0);
    EXPECT_NEAR(out[2 * w + x], expected, 1e-6) << x;
  }
}

// A mask that moves across the region, grows and shrinks, and vanishes on some frames.
TEST(CropPath, EveryFrameOfTheRangeHasItsMaskInsideItsCrop) {
  const int roiW = 640, roiH = 360, execW = 160, execH = 96, frames = 60;
  std::vector<VideoInpainting::CropPath::Span> xs(frames), ys(frames), maskX(frames), maskY(frames);
  for (int f = 0; f < frames; ++f) {
    // Frames 5, 16, 27, 38 and 49 keep their default spans, which must be empty, with lo above hi,
    // as the skip further down relies on it.
    if (f % 11 == 5) continue;
    const double cx = 60 + 8.5 * f, cy = 180 + 90 * std::sin(f * 0.2), r = 20 + 60 * std::fabs(std::sin(f * 0.13));
    // Rounding outwards keeps the whole disc inside the span, and clamping keeps the span inside
    // the region. With radii up to 80 the mask can be taller than the 96 rows of execH, so some
    // crops have to be larger than the working size.
    maskX[f] = {std::max(0.0, std::floor(cx - r)), std::min(roiW - 1.0, std::ceil(cx + r))};
    maskY[f] = {std::max(0.0, std::floor(cy - r)), std::min(roiH - 1.0, std::ceil(cy + r))};
  }
  // Gaps are filled in copies. The original spans stay empty where there is no mask, so the loop
  // below can still tell those frames apart.
  xs = maskX;
  ys = maskY;
  ASSERT_TRUE(VideoInpainting::CropPath::fillGaps(xs));
  ASSERT_TRUE(VideoInpainting::CropPath::fillGaps(ys));
  const auto boxes = VideoInpainting::CropPath::planCrops(xs, ys, execW, execH, roiW, roiH);
  ASSERT_EQ(int(boxes.size()), frames);
  for (int f = 0; f < frames; ++f) {
    const auto& b = boxes[f];
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.w, roiW);
    EXPECT_LE(b.y + b.h, roiH);
    // The size w × h is measured in the region, while sw × sh is the resampled size and must fit
    // the working size.
    EXPECT_LE(b.sw, execW);
    EXPECT_LE(b.sh, execH);
    if (maskX[f].lo > maskX[f].hi) continue;
    EXPECT_LE(b.x, maskX[f].lo) << f;
    // The upper end of a span is its last pixel, hence the -1: a box at 100 with a width of 160
    // ends at pixel 259.
    EXPECT_GE(b.x + b.w - 1, maskX[f].hi) << f;
    EXPECT_LE(b.y, maskY[f].lo) << f;
    EXPECT_GE(b.y + b.h - 1, maskY[f].hi) << f;
  }
  // A static mask that fits keeps one crop origin.
  const std::vector<VideoInpainting::CropPath::Span> still(10, {100, 140});
  // Any origin from 0 to 100 keeps the pixels 100 to 140 inside a crop of 160, so nothing forces
  // the origin to move.
  const auto origins = VideoInpainting::CropPath::solveAxis(still, std::vector<int>(10, 160), roiW, 5);
  EXPECT_EQ(std::set<int>(origins.begin(), origins.end()).size(), 1u);
}

TEST(CropPath, ScaleStaysWithinItsBoundsAndSmoothingWithinItsBox) {
  std::vector<VideoInpainting::CropPath::Span> xs(20, {10, 50}), ys(20, {10, 40});
  xs[10] = {0, 300};  // one frame needs a much larger crop
  // Spans of 41 and 31 pixels with the factor 1.25 fit into 100, so those frames alone would need
  // no more than the lowest scale of 1. The upper bound of 4 is the region width 400 over 100.
  const auto scale = VideoInpainting::CropPath::solveScale(xs, ys, 100, 100, 400, 200, 1.25f, 10.0f);
  for (int i = 0; i < 20; ++i) {
    EXPECT_GE(scale[i], 1.0 - 1e-12);
    EXPECT_LE(scale[i], 4.0 + 1e-12);
  }
  // The span 0 to 300 holds 301 pixels, which gives 3.7625. The smoothing must not lower the frame
  // that needs the most.
  EXPECT_NEAR(scale[10], 301 * 1.25 / 100, 1e-9);
  EXPECT_GT(scale[9], 1.0);  // the neighbours rise towards it
  // The targets jump between 0 and 5, each inside its own bounds, and neighbouring bounds meet
  // only at 1. Strong smoothing therefore pushes the values against their limits.
  const std::vector<double> target{0, 5, 0, 5, 0}, lower{-1, 1, -1, 1, -1}, upper{1, 6, 1, 6, 1};
  for (const float smoothness : {0.0f, 2.0f}) {
    const auto x = VideoInpainting::CropPath::smoothWithin(target, lower, upper, smoothness, 3000);
    for (size_t i = 0; i < x.size(); ++i) {
      // The bounds are compared without a tolerance, so the result may not overstep them even by a
      // rounding error.
      EXPECT_GE(x[i], lower[i]);
      EXPECT_LE(x[i], upper[i]);
    }
  }
}

TEST(CropResample, WeightsSumToOneAndEqualSizesCopy) {
  using namespace VideoInpainting::Resample;
  // The pairs cover enlarging, reducing, a single source sample and equal sizes.
  for (const Filter filter : {Linear, Cubic})
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{10, 37}, {37, 10}, {1, 5}, {64, 64}}) {
      const Taps t = taps(from, to, filter);
      for (int i = 0; i < to; ++i) {
        double sum = 0;
        // Each target sample owns a row of `stride` weights, of which only the first counts[i] are
        // in use.
        for (int k = 0; k < t.counts[i]; ++k) sum += t.weights[size_t(i) * t.stride + k];
        EXPECT_NEAR(sum, 1.0, 1e-6);
      }
    }
  // Both buffers have rows longer than the picture: 5 used columns in a stride of 6 and in a
  // stride of 8. The -1 marks every target value that nobody has written.
  std::vector<float> source(6 * 4), target(8 * 4, -1);
  for (size_t i = 0; i < source.size(); ++i) source[i] = float(i);
  resample(source.data(), 5, 4, 6, target.data(), 5, 4, 8, Cubic);
  // Equal sizes have to copy exactly even with the cubic filter. Row 1 starts at source[6], and
  // columns 5 to 7 of the target must still hold their mark.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(target[y * 8 + x], x < 5 ? source[y * 6 + x] : -1.0f);
  // A single sample has no neighbour to blend with, so it must be repeated over the whole row.
  std::vector<float> one{3.5f}, row(7);
  resample(one.data(), 1, 1, 1, row.data(), 7, 1, 7, Linear);
  for (float v : row) EXPECT_FLOAT_EQ(v, 3.5f);
}

}  // namespace
