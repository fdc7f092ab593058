// Dinomatte matting with identity networks: the recurrent walk over sequence windows, the cached states and decoder
// outputs, the focused region and the refinement crops, checked against the colour frame's red channel.
#include "libs/neural/kit/matting_host.h"
#include "libs/neural/kit/torch/matting_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/half.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/matting/dinomatte.h"
#include "support/libs/scoped_env.h"

#include <cstring>

namespace {

using matting_host::channelOf;
using matting_host::firstDifference;

// The network size in the parameters equals this region, so no resizing comes between the frame
// and the networks and the results can be compared byte for byte.
constexpr int kWidth = 160, kHeight = 96;

// Crops are square with a padding of 8 on each side, so the default of 48 leaves an inner side of
// 32.
nlohmann::json Params(int crop = 48) {
  return {{"mainH", kHeight},
          {"mainW", kWidth},
          {"cropH", crop},
          {"cropW", crop},
          {"cropPad", 8},
          {"dgf_o_ch", 1},
          {"h1_shape", {1, 2, 4, 4}},
          {"h2_shape", {1, 2, 2, 2}},
          {"h4_shape", {1, 2, 1, 1}},
          {"d1_ch", 1},
          {"d2_ch", 1},
          {"d4_ch", 1},
          {"dgf_f_ch", 1}};
}

// The fixture shares its name with the namespace under test, which is why the tests write
// ::Dinomatte with leading colons.
class Dinomatte : public matting_host::Fixture {
 protected:
  void SetUp() override {
    SetUpRegion(kWidth, kHeight);
    // The name has to match the modelId set in Entry. The cache keys checked below carry it too.
    matting_models::writeDinomatte(models, "dm-1");
  }
  ModelInfo Entry(int crop = 48) {
    auto entry = kit_fixture::modelEntry("dinomatte", "", Params(crop));
    // Replaces the id "dinomatte-1" that modelEntry would give.
    entry["modelId"] = "dm-1";
    return ModelInfo(entry);
  }
  /// Frames of a disc moving 2 px a frame with a soft edge from radius 14 to 22, and a rough mask of radius 18.
  void MakeShot(int first, int last) {
    // Both ends are included, and frames may be negative. Frame 25 has its centre at column 90.
    for (int f = first; f <= last; ++f) {
      const double cx = 40 + 2 * f, cy = 48;
      host.inputs[{Matting::LAYER_COLOR, f}] = matting_host::colorFrame(
          host.roi, [&](int x, int y) { return matting_host::discMatte(x, y, cx, cy, 14, 8); });
      // The distance is taken from the pixel centre, hence the half. Radius 18 lies in the middle
      // of the soft edge, so the mask is a rough cut of the matte.
      host.inputs[{Matting::LAYER_MASK, f}] = matting_host::maskImage(
          host.roi, [&](int x, int y) { return uint8_t(std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= 18 ? 255 : 0); });
    }
  }
  // Makes new images each time, so that a render cannot pass on pixels left by an earlier one.
  void RequestOutputs() {
    // The alpha leaves through the slot of the colour layer, which the tests address as output 0.
    // Output 1 is the colorized picture, 3 the trimap and 4 the foreground.
    host.outputs[Matting::LAYER_COLOR] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    host.outputs[Matting::LAYER_TRIMAP] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    host.outputs[Matting::LAYER_FOREGROUND] =
        ML::makeOwnedImage(host.roi, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
    host.outputs[Matting::LAYER_COLORIZED] =
        ML::makeOwnedImage(host.roi, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  }
  // The model comes from the caller, so its state lasts over several frames. The frame number and
  // the outputs must be set before render reads them from the host.
  void Render(::Dinomatte::Context& model, const ModelInfo& info, int frame) {
    host.frame = frame;
    RequestOutputs();
    model.render(host, &request, false, info, ML::Plugin::MATTING);
  }
  std::vector<uint8_t> Channel(int layer, int channels, int channel) {
    return channelOf(host.outputs[layer], channels, channel);
  }
  std::vector<uint8_t> Input(int frame, int channel) {
    return channelOf(host.inputs[{Matting::LAYER_COLOR, frame}], 3, channel);
  }
  /// The first value of the hidden state h1 stored under `key`, as a number of decoder steps.
  float StoredSteps(const std::string& key) {
    const auto found = host.cache.find(key);
    // A missing entry gives -1, which no real step count can equal.
    if (found == host.cache.end()) return -1;
    uint16_t half;
    // The state is stored in half precision. Copying two bytes out avoids any demand on the
    // alignment of the buffer.
    std::memcpy(&half, found->second->getData(), 2);
    return ML::halfToFloat(half);
  }
};

TEST_F(Dinomatte, IdentityNetworksGiveTheMatteBackThroughWindowsAndCrops) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // Emptied for each mode, so that the second one cannot be served from states or decoder
    // outputs of the first.
    host.cache.clear();
    host.intParams[Matting::PARAM_DINOMATTE_TEMPORAL] = mode;
    MakeShot(0, 30);
    ::Dinomatte::Context model(context, common);
    Render(model, Entry(), 25);
    const auto red = Input(25, 0);
    EXPECT_EQ(firstDifference(Channel(0, 1, 0), red, kWidth), "0 differ");
    EXPECT_EQ(firstDifference(Channel(3, 1, 0), red, kWidth), "0 differ");
    // Channel 3 of the foreground is its alpha, and the next check expects the green channel to
    // pass through unchanged.
    EXPECT_EQ(firstDifference(Channel(4, 4, 3), red, kWidth), "0 differ");
    EXPECT_EQ(firstDifference(Channel(4, 4, 1), Input(25, 1), kWidth), "0 differ");
    // Colorized from the blended foreground: the colour times the alpha.
    const auto colorized = Channel(1, 3, 1), green = Input(25, 1);
    // A green of 200 with an alpha of 128 gives 100.39. Rounding to a whole level costs up to 0.5,
    // and the rest of the tolerance is for floating point.
    for (size_t i = 0; i < red.size(); i += 7) EXPECT_NEAR(colorized[i], green[i] * red[i] / 255.0, 0.51) << i;
  }
  // The focused region (the whole 160 x 96 region here) exactly a crop high holds its crops; a crop one pixel higher
  // fails as soon as a tile is to be refined.
  host.cache.clear();
  {
    ::Dinomatte::Context model(context, common);
    Render(model, Entry(96), 25);
    EXPECT_EQ(firstDifference(Channel(0, 1, 0), Input(25, 0), kWidth), "0 differ");
  }
  // Without this the decoder output of the passing render could be reused for the same frame.
  host.cache.clear();
  ::Dinomatte::Context model(context, common);
  try {
    Render(model, Entry(97), 25);
    ADD_FAILURE() << "a crop higher than the region was taken";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
    EXPECT_EQ(error.origin(), ML::Exception::PLUGIN);
    EXPECT_NE(std::string(error.what()).find("TODO: handle small images (< crop size!)"), std::string::npos)
        << error.what();
  }
  // The failed render must have released the backend: try_lock succeeds only if nobody still holds
  // it.
  EXPECT_TRUE(context->backendMutex().try_lock());
  context->backendMutex().unlock();
}

// A crop whose padding leaves less than one 8-pixel cell inside it would step across the band by no cells at all:
// the refinement refuses it when it plans the tiles, and the lock on the backend is let go.
TEST_F(Dinomatte, ACropWithNoInnerCellIsRefusedWhenTheTilesArePlanned) {
  MakeShot(0, 30);
  for (const int crop : {16, 20, 23}) {  // inner sides of 0, 4 and 7 pixels with a padding of 8
    SCOPED_TRACE(crop);
    // The cache outlives the model made for each crop, so it is emptied to make every size run the
    // request from the start.
    host.cache.clear();
    ::Dinomatte::Context model(context, common);
    try {
      Render(model, Entry(crop), 25);
      ADD_FAILURE() << "the tiles were planned";
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("refinement tiles must be at least 8 pixels on each side"),
                std::string::npos)
          << error.what();
    }
    EXPECT_TRUE(context->backendMutex().try_lock());
    context->backendMutex().unlock();
  }
  // One cell inside the padding is enough.
  host.cache.clear();
  ::Dinomatte::Context model(context, common);
  // 24 pixels less 8 on each side leave 8, exactly one cell.
  Render(model, Entry(24), 25);
  EXPECT_EQ(firstDifference(Channel(0, 1, 0), Input(25, 0), kWidth), "0 differ");
}

TEST_F(Dinomatte, WindowsResumeTheirRecurrentStateFromTheCache) {
  MakeShot(0, 40);
  ::Dinomatte::Context model(context, common);
  const ModelInfo info = Entry();
  // Frame 25 belongs to the window that starts at 20, and its warm-up begins five frames earlier,
  // at 15.
  Render(model, info, 25);
  // Warm-up from 15 to 24, then the current frame: eleven decoder steps from zero.
  EXPECT_EQ(StoredSteps("dinomatte_dm-1_w5_s10_n1_seq20_state_24"), 10);
  EXPECT_EQ(StoredSteps("dinomatte_dm-1_w5_s10_n1_seq20_state_25"), 11);
  EXPECT_TRUE(host.cache.count("dinomatte_dm-1_w5_s10_n1_seq20_dec_25"));
  // The frames 15 to 25 are needed, and smoothing a region looks three frames to either side,
  // which gives 12 to 28.
  EXPECT_EQ(host.computedWith("_mask_bbox_"), 17);  // frames 12 .. 28
  // Only the records are cleared; the cached states stay for the next frame.
  host.clearRecords();
  Render(model, info, 26);
  // Frame 26 resumes from the state of 25, so one decoder step is left. Of its neighbours 23 to 29
  // only 29 has no cached box yet.
  EXPECT_EQ(host.computed,
            (std::vector<std::string>{"dinomatte_dm-1_mask_bbox_29", "dinomatte_dm-1_w5_s10_n1_seq20_state_26",
                                      "dinomatte_dm-1_w5_s10_n1_seq20_dec_26"}));
  EXPECT_EQ(StoredSteps("dinomatte_dm-1_w5_s10_n1_seq20_state_26"), 12);
  EXPECT_EQ(firstDifference(Channel(0, 1, 0), Input(26, 0), kWidth), "0 differ");
  // The same frame again is served from its decoder output and reads no frame but its own.
  host.clearRecords();
  Render(model, info, 26);
  EXPECT_TRUE(host.computed.empty());
  for (const auto& [frame, layer] : host.inputRequests) EXPECT_EQ(frame, 26);
  EXPECT_EQ(firstDifference(Channel(0, 1, 0), Input(26, 0), kWidth), "0 differ");
}

// Builds the plan of a request without running a network, and compares the windows, their weights,
// the warm-up frames and the list of frames to be read.
TEST_F(Dinomatte, SequenceWindowsOfBothModes) {
  struct Case {
    int mode, frame;
    std::vector<int> starts;
    std::vector<float> weights;
    std::vector<std::vector<int>> frames;
    std::vector<int> needed;
  };
  // Both ends are included.
  const auto range = [](int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  };
  // In mode 1 three windows end at the current frame with weights that add up to 1; the one
  // starting at 10 has no warm-up. In mode 0 the start is rounded down to a multiple of 10, also
  // below zero: -3 belongs to -10, so its warm-up begins at -15. Mode -1 plans like mode 0.
  const std::vector<Case> cases = {
      {1, 10, {8, 9, 10}, {0.25f, 0.5f, 0.25f}, {{8, 9}, {9}, {}}, {8, 9, 10}},
      {0, 25, {20}, {1}, {range(15, 24)}, range(15, 25)},
      {0, 20, {20}, {1}, {range(15, 19)}, range(15, 20)},
      {0, -3, {-10}, {1}, {range(-15, -4)}, range(-15, -3)},
      {-1, 5, {0}, {1}, {range(-5, 4)}, range(-5, 5)},
  };
  RequestOutputs();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.frame));
    host.intParams[Matting::PARAM_DINOMATTE_TEMPORAL] = c.mode;
    host.frame = c.frame;
    const ::Dinomatte::RenderState state(host, &request, Entry(), ML::Plugin::MATTING, false);
    // The sizes must agree before the loop indexes the windows.
    ASSERT_EQ(state.seqs.size(), c.starts.size());
    for (size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_EQ(state.seqs[i].start, c.starts[i]);
      EXPECT_FLOAT_EQ(state.seqs[i].weight, c.weights[i]);
      EXPECT_EQ(state.seqs[i].frames, c.frames[i]);
    }
    EXPECT_EQ(state.neededFrames, c.needed);
  }
  // A cached state of frame 22 is resumed: only 23 and 24 are left to run.
  host.intParams[Matting::PARAM_DINOMATTE_TEMPORAL] = 0;
  host.frame = 25;
  ML::Ptr<ML::Buffer> stored(new ML::BufferImp);
  // Only the plan is checked, so the content of this buffer does not matter; the entry has to be
  // present under its key.
  stored->resize(8);
  host.cache["dinomatte_dm-1_w5_s10_n1_seq20_state_22"] = stored;
  const ::Dinomatte::RenderState resumed(host, &request, Entry(), ML::Plugin::MATTING, false);
  // Without the entry the warm-up would start at 15, as in the second case above.
  EXPECT_EQ(resumed.seqs[0].stateFrame, 22);
  EXPECT_EQ(resumed.seqs[0].frames, (std::vector<int>{23, 24}));
  EXPECT_EQ(ML::Text(resumed.makeDecOutputCacheKey(9, 8)), "dinomatte_dm-1_w5_s10_n1_seq8_dec_9");
  EXPECT_EQ(ML::Text(resumed.makeMaskBboxCacheKey(-2)), "dinomatte_dm-1_mask_bbox_-2");
}

TEST_F(Dinomatte, FocusedRegionsFromMasksAndTheirSmoothing) {
  // The limits are inclusive, and a first column beyond the last gives an empty mask.
  const auto mask = [](int c0, int c1, int r0, int r1) {
    return matting_host::maskImage(
        {0, 0, 100, 100}, [=](int x, int y) { return uint8_t(x >= c0 && x <= c1 && y >= r0 && y <= r1 ? 255 : 0); });
  };
  using Rect = ML::Image::Rect;
  const auto focused = [](const ML::Ptr<ML::Image>& m, Rect roi) {
    return ML::Util::getRectString(::Dinomatte::Context::getFocusedRoi(m, roi));
  };
  // The mask is scaled by 10, which gives a box of 100 × 200 about (450, 500). That is too small,
  // so the result is 640 × 448 about the same centre. A region below that size is returned whole,
  // as the next line shows.
  EXPECT_EQ(focused(mask(40, 49, 40, 59), {0, 0, 1000, 1000}), "(130,276->770,724)");
  EXPECT_EQ(focused(mask(40, 49, 40, 59), {0, 0, 500, 300}), "(0,0->500,300)");
  EXPECT_EQ(focused(mask(200, 0, 0, 0), {5, 5, 900, 900}), "(5,5->900,900)");  // no subject pixel
  // A tall box becomes square by widening: 700 × 900 after the margin becomes 900 wide.
  const auto tall = matting_host::maskImage(
      {0, 0, 1000, 1000}, [](int x, int y) { return uint8_t(x >= 214 && x < 786 && y >= 114 && y < 886 ? 255 : 0); });
  // The box of 572 × 772 gains 64 pixels on each side, and the widened square stays centred on
  // 500.
  EXPECT_EQ(focused(tall, {0, 0, 1000, 1000}), "(50,50->950,950)");

  RequestOutputs();
  host.frame = 10;
  ::Dinomatte::RenderState state(host, &request, Entry(), ML::Plugin::MATTING, false);
  state.rois[10] = {0, 0, 1000, 1000};
  // Frames 7 to 13 are frame 10 and its three neighbours on either side. With equal boxes the
  // smoothing changes nothing, and only a margin of 32 on each side is added.
  for (int f = 7; f <= 13; ++f) state.maskBboxes[f] = {100, 100, 300, 500};
  EXPECT_EQ(ML::Util::getRectString(state.getSmoothedFocusedRoi(10)), "(68,68->332,532)");
  // A neighbour far off pulls the crop towards it, but the frame's own region always stays inside.
  state.maskBboxes[13] = {700, 100, 900, 500};
  const Rect pulled = state.getSmoothedFocusedRoi(10);
  EXPECT_GT(pulled.right, 332);
  // The frame's own box still starts at 100, so the crop may not begin to the right of that,
  // however far the neighbour pulls.
  EXPECT_LE(pulled.left, 100);
  // Now the frame's own box is larger than those of its near neighbours, and a plain average would
  // cut it off.
  state.maskBboxes[10] = {20, 100, 300, 990};
  const Rect own = state.getSmoothedFocusedRoi(10);
  EXPECT_LE(own.left, 20);
  EXPECT_GE(own.bottom, 990);
  // A frame with no region or no neighbour's box fails with the map's own words.
  for (int missing : {11, 14}) {
    SCOPED_TRACE(missing);
    try {
      (void)state.getSmoothedFocusedRoi(missing);
      ADD_FAILURE() << "a frame without a region was smoothed";
    } catch (const std::out_of_range& error) {
      // The words come from the standard library, so this check depends on the one that is linked.
      EXPECT_STREQ(error.what(), "unordered_map::at: key not found");
    }
  }
}

TEST_F(Dinomatte, RefinementTilesCoverTheSoftCells) {
  ::Dinomatte::Context model(context, common);
  // Paints the given cells, as row and column of 8 × 8 pixels, with a half-transparent 128 on an
  // empty alpha, and plans tiles with an inner side of 32.
  const auto tiles = [&](const std::vector<std::pair<int, int>>& soft) {
    auto alpha = context->createTensor({1, 1, 320, 320}, ML::DataType::U8);
    std::vector<uint8_t> values(320 * 320, 0);
    for (const auto& [r, c] : soft)
      for (int y = 8 * r; y < 8 * r + 8; ++y)
        for (int x = 8 * c; x < 8 * c + 8; ++x) values[size_t(y) * 320 + size_t(x)] = 128;
    alpha->set(values.data());
    return model.computeTiles(320, 320, 320, 320, 32, 32, alpha);
  };
  using Tiles = std::vector<std::pair<int, int>>;
  // Cell (10, 10) covers the pixels 80 to 87. The origins lie 32 apart, so the four tiles reach
  // from 56 to 119 in both directions. The order is checked too: the first coordinate changes
  // fastest.
  EXPECT_EQ(tiles({{10, 10}}), (Tiles{{56, 56}, {88, 56}, {56, 88}, {88, 88}}));
  // In the corner the origin stays at 0 instead of going negative, and one tile is enough.
  EXPECT_EQ(tiles({{0, 0}}), (Tiles{{0, 0}}));
  EXPECT_TRUE(tiles({}).empty());
  auto alpha = context->createTensor({1, 1, 80, 80}, ML::DataType::U8);
  std::vector<uint8_t> soft(80 * 80, 100);
  alpha->set(soft.data());
  // Every pixel is soft here, but a side of 7 holds no full cell of 8 pixels, so there is nothing
  // to refine.
  EXPECT_TRUE(model.computeTiles(7, 100, 80, 80, 32, 32, alpha).empty());
}

TEST_F(Dinomatte, RequestsItCannotRenderAreRefused) {
  MakeShot(-20, 30);
  const ModelInfo info = Entry();
  // 100 × 50 does not cover the region of 160 × 96, while `full` has the right size, so that only
  // its format can be wrong.
  const auto small = [&](ML::Image::ChannelFormat format) {
    return ML::makeOwnedImage({0, 0, 100, 50}, format, ML::Image::HWC, ML::DataType::U8);
  };
  const auto full = [&](ML::Image::ChannelFormat format) {
    return ML::makeOwnedImage(host.roi, format, ML::Image::HWC, ML::DataType::U8);
  };
  // `change` spoils one thing in an otherwise valid request; the exception must then have this
  // type and contain this message.
  struct Case {
    const char* name;
    std::function<void()> change;
    ML::Exception::Type type;
    std::string message;
  };
  // The frames are picked from those that rendering frame 25 reads: colour from 15 to 25, and
  // masks up to three frames further, so 28 is the last one.
  const std::vector<Case> cases = {
      {"alpha smaller", [&] { host.outputs[0] = small(ML::Image::R); }, ML::Exception::HOST,
       "Alpha output image rect ((0,0->100,50)) must cover ROI rect ((0,0->160,96))"},
      {"alpha in colour", [&] { host.outputs[0] = full(ML::Image::RGB); }, ML::Exception::HOST,
       "Alpha output must be single-channel R"},
      {"trimap in colour", [&] { host.outputs[3] = full(ML::Image::RGB); }, ML::Exception::HOST,
       "Trimap output must be single-channel R"},
      {"foreground in one channel", [&] { host.outputs[4] = full(ML::Image::R); }, ML::Exception::HOST,
       "Foreground output image must be color image (provided image is R format)"},
      {"no colour",
       [&] {
         host.inputs.erase({0, 20});
       },
       ML::Exception::INTERNAL, "Color input required for frame 20"},
      {"colour smaller",
       [&] {
         host.inputs[{0, 24}] = small(ML::Image::RGB);
       },
       ML::Exception::HOST, "Color input rect must fully cover ROI for frame 24"},
      {"no mask",
       [&] {
         host.inputs.erase({2, 28});
       },
       ML::Exception::INTERNAL, "Rough mask required for frame 28"},
      {"mask smaller",
       [&] {
         host.inputs[{2, 15}] = small(ML::Image::R);
       },
       ML::Exception::HOST, "Rough mask rect must fully cover ROI for frame 15"},
      {"mask of two channels",
       [&] {
         host.inputs[{2, 7 + 15}] = full(ML::Image::RG);
       },
       ML::Exception::INTERNAL, "Rough mask for frame 22 must be single-channel R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the inputs that the previous case erased or replaced.
    MakeShot(-20, 30);
    host.outputs.clear();
    RequestOutputs();
    // A box cached by an earlier case would hide a missing mask, as the mask would not be read
    // again.
    host.cache.clear();
    c.change();
    ::Dinomatte::Context model(context, common);
    host.frame = 25;
    try {
      model.render(host, &request, false, info, ML::Plugin::MATTING);
      ADD_FAILURE() << "not refused";
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), c.type);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      // The message also has to name the source path it was raised from.
      EXPECT_NE(std::string(error.what()).find("neural/kit/"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(context->backendMutex().try_lock());
    context->backendMutex().unlock();
  }
  // Only the colorized output: the request ends as cancelled after a warning.
  host.outputs.clear();
  // The colorized picture is made from the other results, so a request for it alone is not enough
  // to start the work.
  host.outputs[1] = full(ML::Image::RGB);
  ::Dinomatte::Context model(context, common);
  try {
    model.render(host, &request, false, info, ML::Plugin::MATTING);
    ADD_FAILURE() << "not cancelled";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
  }
  EXPECT_TRUE(host.logger.contains("No alpha/trimap/foreground output requested, nothing to do!"));
}

TEST_F(Dinomatte, PrefetchFetchesEveryInputAndRunsNothing) {
  MakeShot(0, 40);
  RequestOutputs();
  host.frame = 10;
  // Mode 1 needs just the current frame and the two before it.
  host.intParams[Matting::PARAM_DINOMATTE_TEMPORAL] = 1;
  ::Dinomatte::Context model(context, common);
  model.render(host, &request, true, Entry(), ML::Plugin::MATTING);
  // Colour and mask of 8, 9 and 10, and the masks of the neighbours 5 .. 13 whose regions are not cached.
  std::set<int> colours, masks;
  // The conditional selects one of the two sets itself, not a copy, so the insert lands in the
  // right one. Every layer other than 0 is counted as a mask.
  for (const auto& [frame, layer] : host.inputRequests) (layer == 0 ? colours : masks).insert(frame);
  EXPECT_EQ(colours, (std::set<int>{8, 9, 10}));
  EXPECT_EQ(masks, (std::set<int>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // Nothing was computed into the cache and no stage was shown, so no model was prepared either.
  EXPECT_TRUE(host.computed.empty());
  EXPECT_TRUE(request.stages.empty());
}

TEST_F(Dinomatte, NoInputIsReadWhileTheBackendIsLocked) {
  // The recurrent walk fetches frames in the middle of a request: it lets the backend go for each.
  const HostCalls::ScopedCheckMode checking(2);
  MakeShot(0, 30);
  ::Dinomatte::Context model(context, common);
  host.frame = 25;
  RequestOutputs();
  // Wraps the plain host, so the host calls of this render pass through the check while the guard
  // above is alive. The test expects a forbidden read to surface as an exception.
  HostCalls::CheckedHost checked(host);
  EXPECT_NO_THROW(model.render(checked, &request, false, Entry(), ML::Plugin::MATTING));
}

TEST(MattingStateCache, KeepsOneStatePerKeyAndSurvivesAFailedBuild) {
  test_host::Host host;
  test_host::Request request;
  Matting::KeyedCache<int> cache;
  int built = 0;
  // Returns a builder instead of a value. `value` is captured by copy because the parameter is
  // gone by the time the cache calls the builder.
  const auto make = [&](int value) {
    return [&, value] {
      ++built;
      return std::make_shared<int>(value);
    };
  };
  const auto first = cache.getOrCreate("a", host, &request, make(1));
  // The builder offers 2, but a hit must return the object already held and leave the count at 1.
  EXPECT_EQ(cache.getOrCreate("a", host, &request, make(2)), first);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(request.stages,
            (std::vector<ML::Plugin::PluginStage>{ML::Plugin::PluginStage(1), ML::Plugin::PluginStage(0)}));
  // A failed build under another key leaves the old state in place and the stage back at 0.
  request.stages.clear();
  EXPECT_THROW(cache.getOrCreate("b", host, &request,
                                 []() -> std::shared_ptr<int> { throw std::runtime_error("Error loading model: b"); }),
               std::runtime_error);
  EXPECT_EQ(request.stages.back(), ML::Plugin::PluginStage(0));
  // The failed build must not have emptied the slot or changed its key, otherwise this call would
  // build 3.
  EXPECT_EQ(cache.getOrCreate("a", host, &request, make(3)), first);
  // Another key replaces the state.
  const auto second = cache.getOrCreate("b", host, &request, make(4));
  EXPECT_EQ(*second, 4);
  EXPECT_EQ(cache.getOrCreate("b", host, &request, make(5)), second);
  // There is a single slot, so the state of "a" was dropped when "b" was built, and it has to be
  // made again.
  EXPECT_EQ(*cache.getOrCreate("a", host, &request, make(6)), 6);
}

}  // namespace
