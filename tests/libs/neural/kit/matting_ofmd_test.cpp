// OFMD matte refinement: active tiles, neighbour frames with their shared tiles, the cached records and the feathered
// composition over the input matte.
#include "libs/neural/kit/matting_host.h"
#include "libs/neural/kit/torch/matting_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/matting/ofmd.h"
#include "support/libs/scoped_env.h"

namespace {

using matting_host::channelOf;
using matting_host::firstDifference;

// Renders a moving soft disc through the OFMD refinement on a small in-memory host and checks the
// matte, the cache keys that were missed, the input requests and the refusals. A shot is drawn
// over the host's region, parameters and an output image are set on the host, and a model context
// built on the shared backend renders one frame. The cache belongs to the host and not to the
// model context, so its records outlive a render until a test clears them. The region does not
// divide evenly into the default 24-pixel tiles: it takes 5 columns and 3 rows, the last of them
// cut to 4 and 22 pixels.
constexpr int kWidth = 100, kHeight = 70;

// The region has to be in place before a shot is made, because the images are drawn over host.roi.
// Tests that change the region later keep images of the old size unless they call MakeShot again.
class Ofmd : public matting_host::Fixture {
 protected:
  void SetUp() override {
    SetUpRegion(kWidth, kHeight);
    for (int range : {1, 2})
      for (bool half : {false, true}) matting_models::writeOfmd(models, "of-1", range, half, "flow", "gflow");
    // The loop writes under the name "flow" only, while the entry's flowModelIdHalf names
    // "flowhalf", so one more call supplies that name.
    matting_models::writeOfmd(models, "of-1", 1, true, "flowhalf", "gflow");
  }
  // The defaults give a padded tile of 24 + 2 × 4 = 32 pixels, which fits the 100 × 70 region.
  // Tests override the gate patch to provoke a refusal, and the tile size and padding to check
  // window placement.
  ModelInfo Entry(int gatePatch = 4, int tileSize = 24, int pad = 4) {
    auto entry = kit_fixture::modelEntry("ofmd", "",
                                         {{"tileSize", tileSize},
                                          {"pad", pad},
                                          {"batchSize", 2},
                                          {"globalFlowSize", 16},
                                          {"gatePatchSize", gatePatch},
                                          {"temporalRanges", {1, 2}},
                                          {"flowModelId", "flow"},
                                          {"flowModelIdHalf", "flowhalf"},
                                          {"flowModelIdGlobal", "gflow"}});
    // Must equal the id the networks were written under in SetUp; it also appears in every cache
    // key checked below, as in "ofmd_of-1_...".
    entry["modelId"] = "of-1";
    return ModelInfo(entry);
  }
  /// A soft disc whose centre moves `speed` px a frame, as the colour's red channel and as the matte.
  void MakeShot(int first, int last, double speed) {
    for (int f = first; f <= last; ++f) {
      // At speed 3 the centre is at x = 47, 50 and 53 in frames -1, 0 and 1. The matte is soft
      // between 12 and 22 pixels from it.
      const double cx = 50 + speed * f, cy = 35;
      const auto matte = [=](int x, int y) { return matting_host::discMatte(x, y, cx, cy, 12, 10); };
      host.inputs[{Matting::LAYER_COLOR, f}] = matting_host::colorFrame(host.roi, matte);
      host.inputs[{Matting::LAYER_MASK, f}] = matting_host::maskImage(host.roi, matte);
    }
  }
  std::vector<uint8_t> Render(OFMD::Context& model, const ModelInfo& info, int frame) {
    host.frame = frame;
    // A new image for each render keeps earlier results out of the comparison. It has the format
    // of the mask images, since an output of another format is refused.
    host.outputs[Matting::LAYER_COLOR] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    model.render(host, &request, false, info, ML::Plugin::MATTING);
    return channelOf(host.outputs[Matting::LAYER_COLOR], 1, 0);
  }
  // The frame must have been made by MakeShot: indexing the map with a missing key inserts a null
  // image, which channelOf would then dereference.
  std::vector<uint8_t> Matte(int frame) { return channelOf(host.inputs[{Matting::LAYER_MASK, frame}], 1, 0); }
};

// With speed 0 every frame holds the same matte, so averaging neighbours and feathering tiles must
// return it bit for bit. An error in the blend weights would show up as differing pixels.
TEST_F(Ofmd, StillFramesGiveTheMatteBackWithoutSeams) {
  MakeShot(-3, 3, 0);
  for (int range : {1, 2})
    for (int half : {0, 1}) {
      SCOPED_TRACE(std::to_string(range) + (half ? " half" : ""));
      // Pair keys carry no temporal range, so records left by range 1 would be found again at
      // range 2 and the miss counts would fall short.
      host.cache.clear();
      host.clearRecords();
      host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = range;
      host.intParams[Matting::PARAM_OFMD_HALF_FLOW] = half;
      OFMD::Context model(context, common);
      EXPECT_EQ(firstDifference(Render(model, Entry(), 0), Matte(0), kWidth), "0 differ");
      EXPECT_EQ(host.computedWith("_flowpair_"), 2 * range);
      // "_hr_flowpair_" also contains "_flowpair_", so the count above covers both modes. This one
      // shows that half flow has keys of its own: at range 2 it expects 4 with half flow and 0
      // without.
      EXPECT_EQ(host.computedWith("_hr_flowpair_"), half ? 2 * range : 0);
    }
}

TEST_F(Ofmd, NeighboursThatShareATileAreAveragedIntoIt) {
  MakeShot(-1, 1, 3);
  host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = 1;
  OFMD::Context model(context, common);
  const auto refined = Render(model, Entry(), 0);
  const auto before = Matte(-1), now = Matte(0), after = Matte(1);
  // Soft values of all three frames in one 24-pixel tile: where the tile's weight is whole (more than 4 pixels from
  // the tile's borders) the refined matte is the three frames' mean.
  const auto activeIn = [&](const std::vector<uint8_t>& m, int row, int col) {
    // The bounds are clipped to the region: row 2 would run from 48 to 72 but stops at 70.
    for (int y = row * 24; y < std::min(kHeight, row * 24 + 24); ++y)
      for (int x = col * 24; x < std::min(kWidth, col * 24 + 24); ++x)
        if (m[size_t(y) * kWidth + size_t(x)] >= 3 && m[size_t(y) * kWidth + size_t(x)] <= 252) return true;
    return false;
  };
  int checked = 0, changed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int row = y / 24, col = x / 24;
      // Keeps pixels at offsets 4 to 19 within their tile, where no neighbouring tile is blended
      // in. The limit is dropped on sides that lie on the region's border. For example x = 50 is
      // offset 2 of column 2 and is skipped, while x = 2 in column 0 is kept.
      const bool inner = (x % 24 >= 4 || col == 0) && (x % 24 < 20 || col == 4) && (y % 24 >= 4 || row == 0) &&
                         (y % 24 < 20 || row == 2);
      if (!inner || !activeIn(now, row, col) || !activeIn(before, row, col) || !activeIn(after, row, col)) continue;
      const size_t i = size_t(y) * kWidth + size_t(x);
      // The sum is done in int, so three values of 255 do not overflow. The tolerance admits only
      // the nearest integer: a mean of 101.33 accepts 101 and rejects 102.
      EXPECT_NEAR(refined[i], (before[i] + now[i] + after[i]) / 3.0, 0.51) << x << ", " << y;
      ++checked;
      changed += refined[i] != now[i];
    }
  // Guards against an empty pass, as the loop may skip every pixel. The next check fails if the
  // render merely copied the input matte.
  EXPECT_GT(checked, 200);
  EXPECT_GT(changed, 50);
  // A tile with no soft value keeps the input matte.
  EXPECT_EQ(refined[size_t(35) * kWidth + 50], now[size_t(35) * kWidth + 50]);
}

TEST_F(Ofmd, FramesShareTheirRecordsThroughTheCache) {
  MakeShot(0, 20, 2);
  host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = 1;
  OFMD::Context model(context, common);
  const ModelInfo info = Entry();
  Render(model, info, 10);
  // At range 1 the window of frame 10 is 9, 10 and 11, with one record of each kind per frame.
  EXPECT_EQ(host.computedWith("_active_"), 3);
  EXPECT_EQ(host.computedWith("_small_"), 3);
  EXPECT_EQ(host.computedWith("_global_9_10"), 1);
  EXPECT_EQ(host.computedWith("_flowpair_10_11"), 1);
  // Clears only the lists of requests and misses. The cache itself stays filled, which is what the
  // next render is meant to profit from.
  host.clearRecords();
  Render(model, info, 11);
  // Frame 11 computes only what involves frame 12.
  for (const auto& key : host.computed) EXPECT_NE(key.find("12"), std::string::npos) << key;
  EXPECT_EQ(host.computedWith("_flowpair_11_12"), 1);
  host.clearRecords();
  Render(model, info, 11);
  EXPECT_TRUE(host.computed.empty());
}

TEST_F(Ofmd, SettingsWindowsAndKeys) {
  MakeShot(5, 15, 0);
  host.frame = 10;
  host.outputs[0] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  const ModelInfo info = Entry();
  // Values outside the entry's list {1, 2} end up as 2, its largest range, while listed values are
  // kept.
  for (const auto& [asked, used] : std::vector<std::pair<int, int>>{{0, 2}, {-3, 2}, {1, 1}, {2, 2}, {3, 2}}) {
    host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = asked;
    EXPECT_EQ(OFMD::RenderState(host, &request, info, ML::Plugin::MATTING).temporalRange, used) << asked;
  }
  host.clearRecords();
  host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = 2;
  host.intParams[Matting::PARAM_OFMD_HALF_FLOW] = -1;
  const OFMD::RenderState state(host, &request, info, ML::Plugin::MATTING);
  // The current frame comes first, then its neighbours by growing distance, the earlier before the
  // later. The input requests follow the same order, with colour (0) before mask (2) for each
  // frame.
  EXPECT_EQ(state.windowFrames, (std::vector<int>{10, 9, 11, 8, 12}));
  EXPECT_EQ(host.inputRequests,
            (std::vector<std::pair<int, int>>{
                {10, 0}, {10, 2}, {9, 0}, {9, 2}, {11, 0}, {11, 2}, {8, 0}, {8, 2}, {12, 0}, {12, 2}}));
  EXPECT_TRUE(state.halfFlow);
  // Half of the padded tile: (24 + 2 × 4) / 2.
  EXPECT_EQ(state.flowTileSize, 16);
  // The smaller frame number is put first, so a pair has one record whichever frame asks for it.
  EXPECT_EQ(ML::Text(state.makeGlobalCacheKey(9, 4)), ML::Text(state.makeGlobalCacheKey(4, 9)));
  EXPECT_EQ(ML::Text(state.makeGlobalCacheKey(9, 4)), "ofmd_of-1_(0,0->100,70)_global_4_9");
  EXPECT_EQ(ML::Text(state.makeFlowPairCacheKey(7, 5)), "ofmd_of-1_(0,0->100,70)_hr_flowpair_5_7");
  EXPECT_EQ(ML::Text(state.makeActiveTilesCacheKey(-1)), "ofmd_of-1_(0,0->100,70)_active_-1");

  // Windows of 256 on a region 1000 wide: the last moved inward from 880.
  host.roi = {0, 0, 1000, 300};
  // The images still measure 100 × 70. Building the state does not reject them; coverage is
  // refused during render, as the next test shows.
  const OFMD::RenderState wide(host, &request, Entry(4, 224, 16), ML::Plugin::MATTING);
  std::vector<int> starts;
  // A window starts at col × 224 - 16, held between 0 and 1000 - 256 = 744, so column 0 moves from
  // -16 to 0. Vertically, row 1 would start at 208 but is held at 300 - 256 = 44.
  for (int col = 0; col < 5; ++col) starts.push_back(OFMD::Context::tileWindow(wide, 0, col).left);
  EXPECT_EQ(starts, (std::vector<int>{0, 208, 432, 656, 744}));
  EXPECT_EQ(OFMD::Context::tileWindow(wide, 1, 0).top, 44);
}

TEST_F(Ofmd, RequestsItCannotRenderAreRefused) {
  // Each change is stored and runs only after the loop has restored a valid request, so a case
  // breaks one thing at a time.
  struct Case {
    const char* name;
    std::function<void()> change;
    ModelInfo info;
    ML::Exception::Type type;
    std::string message;
  };
  const auto small = [] { return ML::makeOwnedImage({0, 0, 50, 50}, ML::Image::R, ML::Image::HWC, ML::DataType::U8); };
  const std::vector<Case> cases = {
      {"output smaller", [&] { host.outputs[0] = small(); }, Entry(), ML::Exception::HOST,
       "Output image rect ((0,0->50,50)) must cover ROI rect ((0,0->100,70))"},
      {"no colour before the shot",
       [&] {
         host.inputs.erase({0, -1});
       },
       Entry(), ML::Exception::HOST, "Color input image (frame -1) is required!"},
      {"no matte after",
       [&] {
         host.inputs.erase({2, 1});
       },
       Entry(), ML::Exception::HOST, "Matte input image (frame 1) is required!"},
      {"matte smaller",
       [&] {
         host.inputs[{2, 1}] = small();
       },
       Entry(), ML::Exception::HOST, "Matte input (frame 1) image rect ((0,0->50,50)) must cover ROI rect"},
      {"a region smaller than the padded tile",
       [&] {
         // The 100 × 70 images still cover this region, so the request gets past the coverage
         // checks and fails on height: 20 is less than 24 + 2 × 4.
         host.roi = {0, 0, 100, 20};
       },
       Entry(), ML::Exception::HOST, "ROI rect (0,0->100,20) is smaller than the 32 pixel padded tile"},
      {"an output of another format than the matte",
       [&] { host.outputs[0] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::F32); },
       Entry(), ML::Exception::INTERNAL, "copySlice output image does not match input image format: ("},
      {"a gate patch of one sample", [] {}, Entry(1), ML::Exception::INTERNAL,
       "gatePatchSize must be 0 or at least 2 (entry gives 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before MakeShot, which draws over host.roi; an earlier case leaves it 20 high.
    // Redrawing frames -1 to 1 also restores images that a case erased or replaced.
    host.roi = {0, 0, kWidth, kHeight};
    MakeShot(-1, 1, 0);
    host.outputs.clear();
    host.outputs[0] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = 1;
    c.change();
    OFMD::Context model(context, common);
    host.frame = 0;
    try {
      model.render(host, &request, false, c.info, ML::Plugin::MATTING);
      ADD_FAILURE() << "not refused";
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), c.type);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // A list of temporal ranges that is no list is the JSON library's type error.
  host.roi = {0, 0, kWidth, kHeight};
  ModelInfo notAList = Entry();
  notAList.params["temporalRanges"] = 3;
  EXPECT_THROW(OFMD::RenderState(host, &request, notAList, ML::Plugin::MATTING), nlohmann::json::type_error);
  // With no output set the host answers success with a null image, and render ends as cancelled
  // with a log message instead of a host error.
  host.outputs.clear();
  OFMD::Context model(context, common);
  try {
    model.render(host, &request, false, Entry(), ML::Plugin::MATTING);
    ADD_FAILURE() << "not cancelled";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
  }
  EXPECT_TRUE(host.logger.contains("No alpha output requested, nothing to do!"));
}

TEST_F(Ofmd, PrefetchAsksForTheWindowAndComputesNothing) {
  MakeShot(8, 12, 1);
  host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = 2;
  host.outputs[0] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  host.frame = 10;
  OFMD::Context model(context, common);
  model.render(host, &request, true, Entry(), ML::Plugin::MATTING);
  // Five window frames with a colour and a mask request each.
  EXPECT_EQ(host.inputRequests.size(), 10u);
  EXPECT_TRUE(host.computed.empty());
  // The output is expected to keep the zeros it was created with.
  EXPECT_EQ(channelOf(host.outputs[0], 1, 0), std::vector<uint8_t>(size_t(kWidth) * kHeight, 0));
}

TEST_F(Ofmd, NoInputIsReadWhileTheBackendIsLocked) {
  const HostCalls::ScopedCheckMode checking(2);
  MakeShot(-2, 2, 3);
  host.intParams[Matting::PARAM_OFMD_TEMPORAL_RANGE] = 2;
  host.frame = 0;
  host.outputs[0] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  OFMD::Context model(context, common);
  // Render must be given this wrapper; passing host directly would bypass the checking.
  HostCalls::CheckedHost checked(host);
  EXPECT_NO_THROW(model.render(checked, &request, false, Entry(), ML::Plugin::MATTING));
}

}  // namespace
