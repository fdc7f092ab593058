// TGN matting with identity networks: the matte it writes is the colour frame's red channel, whatever the tiling.
#include "libs/neural/kit/matting_host.h"
#include "libs/neural/kit/torch/matting_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/matting/tgn.h"
#include "support/libs/scoped_env.h"

namespace {

using matting_host::channelOf;
using matting_host::firstDifference;

constexpr int kWidth = 150, kHeight = 110;

class Tgn : public matting_host::Fixture {
 protected:
  void SetUp() override { SetUpRegion(kWidth, kHeight); }

  /// Frames `first` .. `last` of a disc that moves 3 px a frame, with a soft edge from radius `core` to `core` + 6
  /// and a rough mask of radius `core` + 2. A mask narrower than a 32-pixel block leaves no tile wholly inside it.
  void MakeShot(int first, int last, double core = 12) {
    for (int f = first; f <= last; ++f) {
      const double cx = 70 + 3 * f, cy = 52;
      host.inputs[{Matting::LAYER_COLOR, f}] = matting_host::colorFrame(
          host.roi, [&](int x, int y) { return matting_host::discMatte(x, y, cx, cy, core, 6); });
      host.inputs[{Matting::LAYER_MASK, f}] = matting_host::maskImage(host.roi, [&](int x, int y) {
        return uint8_t(std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= core + 2 ? 255 : 0);
      });
    }
  }
  /// Requests the alpha and trimap outputs, and the colorized one when asked.
  void RequestOutputs(bool colorized = false) {
    host.outputs[Matting::LAYER_COLOR] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    host.outputs[Matting::LAYER_TRIMAP] = ML::makeOwnedImage(host.roi, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    if (colorized)
      host.outputs[Matting::LAYER_COLORIZED] =
          ML::makeOwnedImage(host.roi, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  }
  ModelInfo Entry(int tile, int padding, int frames, int grow = 1) {
    matting_models::writeTgn(models, "tgn-1", tile, tile, grow);
    return ModelInfo(kit_fixture::modelEntry("tgn", "",
                                             {{"n_frames", frames},
                                              {"n_grow_options", grow},
                                              {"padding", padding},
                                              {"f_shapes", {{1, 1, tile, tile}, {1, 1, tile / 4, tile / 4}}},
                                              {"execH", tile},
                                              {"execW", tile}}));
  }
  std::vector<uint8_t> Render(TGN::Context& model, const ModelInfo& info, int frame) {
    host.frame = frame;
    RequestOutputs();
    model.render(host, &request, false, info, ML::Plugin::MATTING);
    return channelOf(host.outputs[Matting::LAYER_COLOR], 1, 0);
  }
  std::vector<uint8_t> Red(int frame) { return channelOf(host.inputs[{Matting::LAYER_COLOR, frame}], 3, 0); }
};

TEST_F(Tgn, IdentityNetworksGiveTheMatteBackWithoutSeams) {
  MakeShot(0, 6);
  struct Case {
    const char* name;
    int tile, padding, frames;
  };
  for (const Case& c : std::vector<Case>{{"image, one tile", 192, 16, 1},
                                         {"image, small tiles", 64, 16, 1},
                                         {"video, one tile", 192, 16, 3},
                                         {"video, small tiles", 64, 16, 3},
                                         {"video of four, overlapping tiles", 96, 16, 4}}) {
    SCOPED_TRACE(c.name);
    host.cache.clear();  // each case is another model under the same id
    TGN::Context model(context, common);
    const ModelInfo info = Entry(c.tile, c.padding, c.frames);
    const auto alpha = Render(model, info, 3);
    EXPECT_EQ(firstDifference(alpha, Red(3), kWidth), "0 differ");
    // The trimap is the decoder's third logit, which is the alpha too.
    EXPECT_EQ(firstDifference(channelOf(host.outputs[Matting::LAYER_TRIMAP], 1, 0), Red(3), kWidth), "0 differ");
    EXPECT_EQ(request.progress, 1.0f);
  }
}

TEST_F(Tgn, VideoFramesShareTheirEncodingsAndFlowsThroughTheCache) {
  MakeShot(0, 8);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 3);
  Render(model, info, 4);
  const int encodings = host.computedWith("_enc_"), flows = host.computedWith("_flows_");
  EXPECT_GT(encodings, 0);
  EXPECT_EQ(host.computedWith("tgn_tgn-1_enc_3(0,0->150,110)"), host.computedWith("tgn_tgn-1_enc_5(0,0->150,110)"));
  EXPECT_EQ(host.computedWith("_F32"), encodings + flows);
  // The same request again computes nothing; the next frame computes only its new window frame and pair.
  host.clearRecords();
  Render(model, info, 4);
  EXPECT_TRUE(host.computed.empty());
  Render(model, info, 5);
  for (const auto& key : host.computed)
    EXPECT_TRUE(key.find("_enc_6(") != std::string::npos || key.find("_flows_5_6(") != std::string::npos) << key;
  // Another region of interest is another input: nothing of the old one serves it.
  host.clearRecords();
  host.roi = {0, 0, 140, 110};
  for (auto& [where, image] : host.inputs) image = ML::ImageImp::makeNewImageView(image, host.roi);
  Render(model, info, 5);
  EXPECT_GT(host.computedWith("(0,0->140,110)"), 0);
  EXPECT_EQ(host.computedWith("(0,0->150,110)"), 0);
}

TEST_F(Tgn, GrowOptionsShareTheCachedDecodeOutputs) {
  MakeShot(0, 2);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 1, 3);
  host.intParams[Matting::PARAM_TGN_GROW_OPTION] = 0;
  const auto first = Render(model, info, 1);
  const int outputs = host.computedWith("_outs_");
  EXPECT_GT(outputs, 0);
  EXPECT_EQ(firstDifference(first, Red(1), kWidth), "0 differ");
  host.clearRecords();
  host.intParams[Matting::PARAM_TGN_GROW_OPTION] = 2;
  const auto grown = Render(model, info, 1);
  EXPECT_TRUE(host.computed.empty());
  // Grow option 2 adds 2/8 to the alpha of the computed tiles: a soft-edge pixel grows by 64 (rounded).
  const auto red = Red(1);
  int soft = 0;
  for (size_t i = 0; i < red.size(); ++i)
    if (red[i] > 0 && red[i] < 150) {
      ++soft;
      EXPECT_NEAR(grown[i], red[i] + 63.75, 0.51) << i;
    }
  EXPECT_GT(soft, 10);
}

TEST_F(Tgn, TheModelAndHostStatesAreKeptOneEachUntilTheirKeysChange) {
  MakeShot(0, 0);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 1);
  RequestOutputs();
  TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
  const auto temp = model.getTempState(rs);
  const auto staging = model.getTempStateHost(rs);
  EXPECT_EQ(model.getTempState(rs), temp);
  EXPECT_EQ(model.getTempStateHost(rs), staging);
  // Another region of interest is another host state, made in place of the old one; the model state stays.
  host.roi = {0, 0, 140, 110};
  for (auto& [where, image] : host.inputs) image = ML::ImageImp::makeNewImageView(image, host.roi);
  RequestOutputs();
  TGN::RenderState smaller(host, &request, info, ML::Plugin::MATTING, false);
  const std::weak_ptr<TGN::TempStateHost> old = staging;
  const auto newStaging = model.getTempStateHost(smaller);
  EXPECT_NE(newStaging, staging);
  EXPECT_EQ(model.getTempState(smaller), temp);
  EXPECT_EQ(old.use_count(), 1) << "only this test holds the old host state";
}

TEST_F(Tgn, TilesWhollyInsideTheMaskAreOpaque) {
  MakeShot(0, 0, 40);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 1);
  RequestOutputs();
  TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
  model.initExecutionPlanMap(info);
  const auto tiles = model.getTiles(rs, model.getTempState(rs), model.getTempStateHost(rs));
  ASSERT_FALSE(tiles.second.empty());
  const auto alpha = Render(model, info, 0);
  const auto red = Red(0);
  // An opaque tile's own pixels are 1, blended at its borders with the computed tiles beside it.
  for (const auto& tile : tiles.second)
    for (int y = tile.outputRect.top; y < tile.outputRect.bottom; ++y)
      for (int x = tile.outputRect.left; x < tile.outputRect.right; ++x) {
        const size_t i = size_t(y) * kWidth + size_t(x);
        if (red[i] == 255) {
          ASSERT_EQ(alpha[i], 255) << x << ", " << y;
        }
      }
}

TEST_F(Tgn, ImageTilesAreCentredOnTheMaskAndKeptInsideTheRegion) {
  // A region 400 wide and 64 high under one 512 tile with 32 of padding (14 blocks a tile): a mask in the last three
  // block columns gives one tile owning columns 4 to the end, its source the whole width at the tile's far end.
  host.roi = {0, 0, 400, 64};
  host.inputs[{Matting::LAYER_COLOR, 0}] = matting_host::colorFrame(host.roi, [](int, int) { return uint8_t(0); });
  host.inputs[{Matting::LAYER_MASK, 0}] =
      matting_host::maskImage(host.roi, [](int x, int y) { return uint8_t(x >= 336 && y >= 8 && y < 56 ? 255 : 0); });
  TGN::Context model(context, common);
  const ModelInfo info = Entry(512, 32, 1);
  host.frame = 0;
  RequestOutputs();
  TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
  model.initExecutionPlanMap(info);
  const auto tiles = model.getTiles(rs, model.getTempState(rs), model.getTempStateHost(rs));
  ASSERT_EQ(tiles.first.size() + tiles.second.size(), 1u);
  const TiledExecution::Tile& tile = tiles.first.empty() ? tiles.second[0] : tiles.first[0].first;
  EXPECT_EQ(ML::Util::getRectString(tile.outputRect), "(128,0->400,64)");
  EXPECT_EQ(ML::Util::getRectString(tile.inputRect), "(0,0->400,64)");
  EXPECT_EQ(ML::Util::getRectString(tile.tileInputRect), "(112,0->512,64)");
  EXPECT_EQ(ML::Util::getRectString(tile.tileOutputRect), "(240,0->512,64)");
}

TEST_F(Tgn, ColorizedOutputIsTheFrameTimesTheAlphaWithTileOutlines) {
  MakeShot(0, 0);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(192, 16, 1);
  host.frame = 0;
  RequestOutputs(true);
  model.render(host, &request, false, info, ML::Plugin::MATTING);
  const auto colorized = channelOf(host.outputs[Matting::LAYER_COLORIZED], 3, 1);
  const auto green = channelOf(host.inputs[{Matting::LAYER_COLOR, 0}], 3, 1);
  const auto red = Red(0);
  // Inside the disc's core, away from the single computed tile's outline, the colour stands unchanged; outside the
  // matte it is black.
  EXPECT_EQ(colorized[size_t(52) * kWidth + 70], green[size_t(52) * kWidth + 70]);
  EXPECT_EQ(colorized[size_t(52) * kWidth + 120], 0);
  EXPECT_EQ(red[size_t(52) * kWidth + 120], 0);
}

TEST_F(Tgn, RequestsItCannotRenderAreRefused) {
  MakeShot(0, 2);
  const ModelInfo info = Entry(64, 16, 3, 2);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string message;
  };
  const auto wrongFormat = [&] {
    return ML::makeOwnedImage(host.roi, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  };
  const auto small = [&] {
    return ML::makeOwnedImage({0, 0, 100, 100}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  };
  const std::vector<Case> cases = {
      {"alpha smaller than the region", [&] { host.outputs[0] = small(); },
       "Alpha output rect ((0,0->100,100)) must fully cover ROI ((0,0->150,110))"},
      {"alpha in colour", [&] { host.outputs[0] = wrongFormat(); }, "Alpha output should be single channel mask!"},
      {"trimap smaller", [&] { host.outputs[3] = small(); }, "Trimap output rect ((0,0->100,100)) + must fully"},
      {"trimap in colour", [&] { host.outputs[3] = wrongFormat(); }, "output trimap should be single channel mask!"},
      {"colorized smaller", [&] { host.outputs[1] = small(); }, "colorized output must fully cover ROI"},
      {"grow option -1", [&] { host.intParams[600] = -1; }, "mask grow option must be >= 0 (host returned -1)"},
      {"grow option too large", [&] { host.intParams[600] = 2; }, "mask grow option must be < 2 (host returned2)"},
      {"no colour before the shot",
       [&] {
         host.inputs.erase({0, 0});
       },
       "Color input is required for frame 0"},
      {"no mask",
       [&] {
         host.inputs.erase({2, 1});
       },
       "Mask input is required for frame 1"},
      {"mask smaller",
       [&] {
         host.inputs[{2, 2}] = small();
       },
       "Mask input for frame 2 ((0,0->100,100)) must fully cover ROI ((0,0->150,110))"},
      {"mask in colour",
       [&] {
         host.inputs[{2, 2}] = wrongFormat();
       },
       "Mask input for frame 2 must be single channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeShot(0, 2);
    host.outputs.clear();
    RequestOutputs();
    host.intParams[600] = 1;
    c.change();
    host.frame = 1;
    try {
      TGN::RenderState(host, &request, info, ML::Plugin::MATTING, false);
      ADD_FAILURE() << "not refused";
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("matting/tgn_render_state.cpp:"), std::string::npos);
    }
  }
  // Neither an alpha nor a trimap output: cancelled after a warning, before the colorized output is asked for.
  RequestOutputs(true);
  host.outputs.erase(0);
  host.outputs.erase(3);
  try {
    TGN::RenderState(host, &request, info, ML::Plugin::MATTING, true);
    ADD_FAILURE() << "not cancelled";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
    EXPECT_TRUE(error.message().empty());
  }
  EXPECT_TRUE(host.logger.contains("At least the alpha or trimap output must be requested!"));
}

TEST_F(Tgn, PrefetchAsksForTheWindowAndNeedsNoPixels) {
  MakeShot(-1, 1);
  // Images that only carry a rectangle, smaller than the region: a prefetch request does not look at them.
  for (auto& [where, image] : host.inputs)
    image = ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 10, 10},
                                                where.first == 2 ? ML::Image::R : ML::Image::RGB, ML::Image::HWC,
                                                ML::DataType::U8));
  RequestOutputs();
  host.frame = 0;
  TGN::Context model(context, common);
  model.render(host, &request, true, Entry(64, 16, 3), ML::Plugin::MATTING);
  EXPECT_EQ(host.inputRequests, (std::vector<std::pair<int, int>>{{-1, 0}, {-1, 2}, {0, 0}, {0, 2}, {1, 0}, {1, 2}}));
  EXPECT_TRUE(host.computed.empty());
  EXPECT_TRUE(request.stages.empty());
  EXPECT_FALSE(host.asked.count(600));
}

TEST_F(Tgn, CancellationWritesNothing) {
  MakeShot(0, 0);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 1);
  for (int after : {0, 1}) {
    RequestOutputs();
    std::memset(host.outputs[0]->getData(), 7, size_t(kWidth) * kHeight);
    host.cancelAfter = after;
    host.cancelChecks = 0;
    try {
      model.render(host, &request, false, info, ML::Plugin::MATTING);
      ADD_FAILURE() << "not cancelled";
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), ML::Exception::CANCEL);
    }
    EXPECT_EQ(channelOf(host.outputs[0], 1, 0), std::vector<uint8_t>(size_t(kWidth) * kHeight, 7));
    // The lock is free again.
    EXPECT_TRUE(context->backendMutex().try_lock());
    context->backendMutex().unlock();
  }
}

TEST_F(Tgn, NoInputIsReadWhileTheBackendIsLocked) {
  const HostCalls::ScopedCheckMode checking(2);
  MakeShot(0, 4);
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 3);
  host.frame = 2;
  RequestOutputs(true);
  HostCalls::CheckedHost checked(host);
  EXPECT_NO_THROW(model.render(checked, &request, false, info, ML::Plugin::MATTING));
}

}  // namespace

namespace {

std::vector<int64_t> shapeOf(const std::shared_ptr<ML::BackendTensor>& tensor) {
  return tensor ? tensor->shape() : std::vector<int64_t>{};
}

}  // namespace

TEST_F(Tgn, ModelStateIsShapedByTheWindowAndTheEntry) {
  using Shape = std::vector<int64_t>;
  MakeShot(0, 2);
  RequestOutputs();
  host.frame = 1;
  {
    // A window of three frames: merge inputs stack three single-frame encodings, flows pair consecutive frames.
    const ModelInfo info = Entry(64, 16, 3);
    TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
    TGN::TempState state(context, rs);
    const uint64_t element = state.dataType == ML::DataType::F16 ? 2 : 4;
    ASSERT_EQ(state.mergeInputTensors.size(), 2u);
    EXPECT_EQ(shapeOf(state.mergeInputTensors[0]), (Shape{3, 1, 64, 64}));
    EXPECT_EQ(shapeOf(state.mergeInputTensors[1]), (Shape{3, 1, 16, 16}));
    EXPECT_EQ(state.featureBytes, (64 * 64 + 16 * 16) * element);
    EXPECT_EQ(shapeOf(state.stackedFlowTensor), (Shape{4, 2, 16, 16}));
    EXPECT_EQ(shapeOf(state.maskTensor), (Shape{1, 1, 16, 16}));
    EXPECT_EQ(state.rgbTensorSlots.size(), 3u);
    EXPECT_FALSE(state.savedAlphaTensor);

    // The same frame finds its slot again; three frames fill the three slots, a fourth finds none.
    const auto first = state.findAlreadyLoadedRgb(10);
    EXPECT_FALSE(first.first);
    const auto again = state.findAlreadyLoadedRgb(10);
    EXPECT_TRUE(again.first);
    EXPECT_EQ(again.second, first.second);
    EXPECT_FALSE(state.findAlreadyLoadedRgb(11).first);
    EXPECT_FALSE(state.findAlreadyLoadedRgb(12).first);
    EXPECT_THROW(state.findAlreadyLoadedRgb(13), ML::Exception);

    // Encodings of frames 10, 11, 12 (each byte its frame number) are stacked in window order in every input.
    std::vector<ML::Ptr<ML::Buffer>> encodings;
    for (int f = 10; f <= 12; ++f) {
      ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
      buffer->resize(state.featureBytes);
      const uint64_t firstSlice = state.featureTensors[0]->byteSize();
      auto* bytes = static_cast<uint8_t*>(buffer->getData());
      std::memset(bytes, f, firstSlice);
      std::memset(bytes + firstSlice, f + 10, state.featureBytes - firstSlice);
      encodings.push_back(buffer);
    }
    state.stackEncodings(encodings);
    for (size_t k = 0; k < 2; ++k) {
      std::vector<uint8_t> stacked(state.mergeInputTensors[k]->byteSize());
      state.mergeInputTensors[k]->get(stacked.data());
      const size_t slice = stacked.size() / 3;
      for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(testing::Message() << "input " << k << " frame " << 10 + e);
        EXPECT_EQ(stacked[e * slice], uint8_t(10 + e + 10 * k));
        EXPECT_EQ(stacked[(e + 1) * slice - 1], uint8_t(10 + e + 10 * k));
      }
    }
    // A host may answer success with no buffer: the stack refuses it rather than reading through it.
    encodings[1] = nullptr;
    try {
      state.stackEncodings(encodings);
      ADD_FAILURE() << "a missing encoding was stacked";
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("no encoding"), std::string::npos);
    }
  }
  {
    // An image model with grow options: no merge or flow state, two colour slots, saved decode outputs.
    const ModelInfo info = Entry(64, 16, 1, 2);
    host.intParams[600] = 1;
    TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
    TGN::TempState state(context, rs);
    EXPECT_TRUE(state.mergeInputTensors.empty());
    EXPECT_FALSE(state.flowTensor);
    EXPECT_FALSE(state.stackedFlowTensor);
    EXPECT_EQ(state.rgbTensorSlots.size(), 2u);
    EXPECT_EQ(shapeOf(state.savedTrimapTensor), (Shape{2, 3, 64, 64}));
    try {
      state.stackEncodings({ML::Ptr<ML::Buffer>(new ML::BufferImp)});
      ADD_FAILURE() << "a single encoding was stacked";
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("stackEncodings only for video model?"), std::string::npos);
    }
  }
}

TEST_F(Tgn, HostStatePadsTheRegionToWholeBlocks) {
  struct Case {
    ML::Image::Rect roi;
    bool padded;
    ML::Image::Rect paddedRect;
    int rows, cols;
  };
  const ModelInfo info = Entry(64, 16, 1);
  for (const Case& c :
       {Case{{10, 20, 1930, 1100}, true, {10, 20, 1930, 1108}, 34, 60},
        Case{{0, 0, 1024, 512}, false, {0, 0, 1024, 512}, 16, 32}, Case{{5, 5, 38, 37}, true, {5, 5, 69, 37}, 1, 2}}) {
    SCOPED_TRACE(ML::Util::getRectString(c.roi));
    host.roi = c.roi;
    MakeShot(0, 0);
    RequestOutputs();
    host.frame = 0;
    TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
    TGN::TempStateHost state(context, rs);
    EXPECT_EQ(state.roiPadded, c.padded);
    EXPECT_EQ(ML::Util::getRectString(state.paddedRect), ML::Util::getRectString(c.paddedRect));
    EXPECT_EQ(state.mapRows, c.rows);
    EXPECT_EQ(state.mapCols, c.cols);
    EXPECT_EQ(shapeOf(state.mapInputTensor), (std::vector<int64_t>{1, 1, c.rows * 8, c.cols * 8}));
    EXPECT_EQ(state.planeBytes, int64_t(c.roi.width()) * c.roi.height() * 4);
  }
  // Tile images share the state's buffers and take the host image's format.
  host.roi = {0, 0, kWidth, kHeight};
  MakeShot(0, 0);
  RequestOutputs();
  TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
  TGN::TempStateHost state(context, rs);
  const auto a = state.make_rgb0_tile(rs.colorInputs[0]), b = state.make_rgb0_tile(rs.colorInputs[0]);
  EXPECT_EQ(a->getData(), b->getData());
  EXPECT_EQ(a->getData(), state.rgb0TileBuffer->getData());
  EXPECT_EQ(a->getChannelFormat(), rs.colorInputs[0]->getChannelFormat());
  EXPECT_EQ(a->getMemoryLayout(), ML::Image::HWC);
  EXPECT_EQ(ML::Util::getRectString(a->getRect()), "(0,0->64,64)");
  // A planar colour input is refused.
  rs.colorInputs[0] = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, host.roi, ML::Image::RGB, ML::Image::CHW, ML::DataType::U8));
  try {
    TGN::TempStateHost refused(context, rs);
    ADD_FAILURE() << "a planar colour input was accepted";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("input/output images from host should be HWC!"), std::string::npos);
  }
}

TEST_F(Tgn, BlocksCutByThePaddingCountAsFullByTheirShareOfTheRegion) {
  // 100 × 70 pads to 128 × 96: the last block column is 4/32 inside the region, the last row 6/32, so a mask over the
  // whole region leaves every one-block tile opaque; an empty mask leaves no tile at all.
  host.roi = {0, 0, 100, 70};
  host.inputs[{Matting::LAYER_COLOR, 0}] = matting_host::colorFrame(host.roi, [](int, int) { return uint8_t(0); });
  TGN::Context model(context, common);
  const ModelInfo info = Entry(64, 16, 1);
  host.frame = 0;
  for (const uint8_t value : {uint8_t(255), uint8_t(0)}) {
    SCOPED_TRACE(int(value));
    host.inputs[{Matting::LAYER_MASK, 0}] = matting_host::maskImage(host.roi, [&](int, int) { return value; });
    RequestOutputs();
    TGN::RenderState rs(host, &request, info, ML::Plugin::MATTING, false);
    model.initExecutionPlanMap(info);
    const auto tiles = model.getTiles(rs, model.getTempState(rs), model.getTempStateHost(rs));
    EXPECT_TRUE(tiles.first.empty());
    EXPECT_EQ(tiles.second.size(), value ? 12u : 0u);
  }
}

TEST_F(Tgn, CachedDecodeOutputsAreNotReusedForATileThatReadsOtherContext) {
  // Under a narrower region a tile near the right edge owns the same blocks but reads its context further left; the
  // decoded outputs cached for the wider region would land shifted in it. The narrow matte must be the one an empty
  // cache gives.
  const ModelInfo info = Entry(64, 16, 1, 3);
  host.intParams[Matting::PARAM_TGN_GROW_OPTION] = 0;
  const auto narrow = [&](TGN::Context& model) {
    host.roi = {0, 0, 140, kHeight};
    MakeShot(1, 1, 40);
    host.outputs.clear();
    return Render(model, info, 1);
  };
  std::vector<uint8_t> fresh;
  {
    TGN::Context model(context, common);
    fresh = narrow(model);
  }
  host.cache.clear();
  TGN::Context model(context, common);
  host.roi = {0, 0, kWidth, kHeight};
  MakeShot(1, 1, 40);
  Render(model, info, 1);
  EXPECT_EQ(firstDifference(narrow(model), fresh, 140), "0 differ");
}
