// The learned point tracker on a shot whose picture moves by a known amount a frame.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/ct3/ct3.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"
#include "support/libs/bin_folder.h"

#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

namespace {

constexpr int kWidth = 64, kHeight = 48, kShift = 4;

/// A shot of `numFrames` frames of a texture of square blocks (4 pixels by default) that moves `shift` pixels right a
/// frame.
class ShotHost : public test_host::Host {
 public:
  int32_t getNumFrames(void*) override { return numFrames; }
  int32_t getCurrentFrameIdx(void*) override { return current; }
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == CT3::PARAM_QUERY_FRAME) return queryFrame;
    if (id == CT3::PARAM_PASS_MODE) return passMode;
    if (id == CT3::PARAM_SUPPORT_GRID_PER_POINT) return grid;
    if (id == CT3::PARAM_SUPPORT_GRID_GLOBAL) return globalGrid;
    return test_host::Host::getIntParam(ctx, id, index);
  }
  float getFloatParam(void*, int32_t id, int32_t) override {
    return id == CT3::PARAM_SUPPORT_GRID_EDGE_LENGTH ? edge : -1;
  }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t frame) override {
    rectFrames.insert(frame);
    return ML::Result<ML::Image::Rect>::Success(rect);
  }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t frame, ML::Image::Rect, ML::Plugin::Layer) override {
    imageFrames.insert(frame);
    auto image = ML::makeOwnedImage(rect, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    auto* pixels = static_cast<uint8_t*>(image->getData());
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const int bx = (x - shift * frame + 4000) / block, by = y / block;
          pixels[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] =
              uint8_t((bx * 73 + by * 151 + c * 29) * 2654435761u >> 24);
        }
    return ML::Result<ML::Ptr<ML::Image>>::Success(image);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void*, int32_t, ML::Plugin::BufferLayer layer) override {
    if (layer == CT3::BUFFER_INPUT_POINTS) return ML::Result<ML::Ptr<ML::Buffer>>::Success(points);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(layer == CT3::BUFFER_SUPPORT_POINTS ? support : nullptr);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void*, int32_t, ML::Plugin::BufferLayer layer) override {
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(layer == CT3::BUFFER_OUTPUT_POINTS ? output : nullptr);
  }
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void*, int32_t, ML::Plugin::Layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(outputImage);
  }

  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    if (!cache.count(ML::Text(key))) computed.push_back(ML::Text(key));
    return test_host::Host::getCachedOrCompute(ctx, userData, key, size, compute);
  }
  void setProgress(void* ctx, float fraction) override {
    progress.push_back(fraction);
    test_host::Host::setProgress(ctx, fraction);
  }

  void setPoints(const std::vector<float>& xy) {
    points = ML::Ptr<ML::Buffer>(new ML::BufferImp);
    points->resize(xy.size() * sizeof(float));
    std::memcpy(points->getData(), xy.data(), xy.size() * sizeof(float));
  }
  std::vector<float> result() const {
    const auto* values = static_cast<const float*>(output->getData());
    return {values, values + output->size() / sizeof(float)};
  }

  int numFrames = 10, current = 0, queryFrame = 2, passMode = 0, grid = 0, globalGrid = 0;
  int block = 4, shift = kShift;
  float edge = 0;
  ML::Image::Rect rect{0, 0, kWidth, kHeight};
  ML::Ptr<ML::Buffer> points, support, output{new ML::BufferImp};
  ML::Ptr<ML::Image> outputImage;
  std::set<int> rectFrames, imageFrames;
  std::vector<std::string> computed;  ///< keys of the stages computed, in order
  std::vector<float> progress;
};

class PointTracker : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    test_models::writePointTracker(models, "cotracker-1");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    model = std::make_unique<CT3::Context>(context, common);
    shot.setPoints({16, 16, 20, 28});
    request.mode = 4;
  }
  void TearDown() override {
    model.reset();
    common.reset();
    context.reset();
    KitTest::TearDown();
  }
  std::vector<float> Track(int frame) { return Track(frame, info); }
  std::vector<float> Track(int frame, const ModelInfo& model_info) {
    shot.current = frame;
    model->render(shot, &request, false, model_info, ML::Plugin::Target(13));
    return shot.result();
  }
  static nlohmann::json Entry(int execW, int execH) {
    return kit_fixture::modelEntry("cotracker", "",
                                   {{"execH", execH},
                                    {"execW", execW},
                                    {"windowLength", 4},
                                    {"stride", 4},
                                    {"corrRadius", 1},
                                    {"corrLevels", 1},
                                    {"latentDim", 3}});
  }

  ModelInfo info{Entry(kWidth, kHeight)};
  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::unique_ptr<CT3::Context> model;
  ShotHost shot;
  test_host::Request request;
};

TEST_F(PointTracker, FollowsAKnownShiftForwardAndBackward) {
  for (int frame : {2, 3, 5, 8, 9, 0, 1}) {
    const auto points = Track(frame);
    ASSERT_EQ(points.size(), 8u);
    const float moved = float(kShift * (frame - shot.queryFrame));
    EXPECT_FLOAT_EQ(points[0], 16 + moved) << "frame " << frame;
    EXPECT_FLOAT_EQ(points[1], 16) << "frame " << frame;
    EXPECT_FLOAT_EQ(points[4], 20 + moved) << "frame " << frame;
    EXPECT_FLOAT_EQ(points[5], 28) << "frame " << frame;
    EXPECT_NEAR(points[2], 1 / (1 + std::exp(-5.0f)), 1e-6f);
    EXPECT_EQ(request.progress, 1.0f);
  }
  // The last windows reach past the shot's end and before its start: the host is asked for those frames as they
  // are, and what it gives for them is its own affair.
  EXPECT_GT(*shot.imageFrames.rbegin(), shot.numFrames - 1);
  EXPECT_LT(*shot.imageFrames.begin(), 0);
  EXPECT_GT(*shot.rectFrames.rbegin(), shot.numFrames - 1);
  EXPECT_LT(*shot.rectFrames.begin(), 0);
}

// The key hash is CityHash64: values from another implementation, for strings of every length branch, of the bytes
// (7·i + 3) mod 256.
TEST(PointTrackerKeys, TheKeyHashIsCityHash64) {
  const std::pair<size_t, uint64_t> cases[] = {
      {0, 0x9ae16a3b2f90404full},   {1, 0xbec09cc447469d8bull},  {5, 0x156112f7c93e5cb3ull},
      {8, 0x0c97ecbc1e9d2626ull},   {16, 0x7eda0ed8c837a168ull}, {17, 0xc9518fe63ebf6127ull},
      {33, 0x0d861240f8a6c64bull},  {64, 0x1ccefea99389ae75ull}, {65, 0xacf6a69f1f078342ull},
      {100, 0x90d13909657dcf12ull}, {200, 0x6099c264b552b496ull}};
  for (const auto& [length, hash] : cases) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t((i * 7 + 3) & 0xff);
    EXPECT_EQ(CT3::hashBytes(bytes.data(), length), hash) << length;
  }
  EXPECT_EQ(CT3::cityHash64("hello world", 11), 0x588fb7478bd6b01bull);
  EXPECT_EQ(CT3::hashBytes(nullptr, 0), 0x9ae16a3b2f90404full);
}

TEST_F(PointTracker, RefineAndFullPassesFollowTheShiftInFramePixels) {
  // A frame larger than the execution size: the base pass sees it halved, the refine pass a crop of the execution
  // size around each point, the full pass the whole frame at its own size.
  // The texture's blocks are as large as the scale to the execution size makes them, so that the base pass, which
  // seeds both, sees whole blocks too.
  struct Case {
    int passMode, width, height, execW, execH, block, shift;
  };
  for (const Case& c : std::vector<Case>{{1, 128, 96, 64, 48, 8, 8}, {2, 128, 128, 64, 64, 8, 8}}) {
    const ModelInfo pass_info(Entry(c.execW, c.execH));
    model = std::make_unique<CT3::Context>(context, common);
    shot.passMode = c.passMode;
    shot.rect = {0, 0, c.width, c.height};
    shot.block = c.block, shot.shift = c.shift;
    shot.cache.clear();
    shot.setPoints({40, 48, 60, 40});
    for (int frame : {2, 3, 4, 5, 6, 7, 8, 1, 0}) {
      const auto points = Track(frame, pass_info);
      ASSERT_EQ(points.size(), 8u);
      const float moved = float(c.shift * (frame - shot.queryFrame));
      EXPECT_FLOAT_EQ(points[0], 40 + moved) << "pass " << c.passMode << " frame " << frame;
      EXPECT_FLOAT_EQ(points[1], 48) << "pass " << c.passMode << " frame " << frame;
      EXPECT_FLOAT_EQ(points[4], 60 + moved) << "pass " << c.passMode << " frame " << frame;
      EXPECT_FLOAT_EQ(points[5], 40) << "pass " << c.passMode << " frame " << frame;
    }
    // The pass keeps its own stages beside the base pass's.
    const std::string tag = c.passMode == 1 ? "rfn_" : "full_";
    bool found = false;
    for (const auto& [key, buffer] : shot.cache) found |= key.find(tag) != std::string::npos;
    EXPECT_TRUE(found) << tag;
  }
}

// A refine request after a base request that cached the base pass's results and encodings makes the crops of the
// blocks it needs from those cached results, and follows the shift.
TEST_F(PointTracker, RefineAfterACachedBasePassMakesItsCropsFromTheCachedResults) {
  const ModelInfo pass_info(Entry(64, 48));
  shot.rect = {0, 0, 128, 96};
  shot.block = 8, shot.shift = 8;
  shot.setPoints({40, 48, 60, 40});
  for (const int frame : {2, 5}) Track(frame, pass_info);
  shot.passMode = 1;
  for (const int frame : {2, 5}) {
    const auto points = Track(frame, pass_info);
    ASSERT_EQ(points.size(), 8u);
    const float moved = float(8 * (frame - shot.queryFrame));
    EXPECT_FLOAT_EQ(points[0], 40 + moved) << "frame " << frame;
    EXPECT_FLOAT_EQ(points[4], 60 + moved) << "frame " << frame;
  }
}

TEST_F(PointTracker, AFullPassWhoseTilesLeaveTheFourPixelGridFails) {
  // Tiles 50 wide over the 128 columns of the full pass end their first output at column 34.
  const ModelInfo pass_info(Entry(50, 64));
  shot.passMode = 2;
  shot.rect = {0, 0, 128, 128};
  try {
    Track(2, pass_info);
    FAIL() << "a full pass off the grid of its features was tracked";
  } catch (const ML::Exception& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("ct3/ct3_context.cpp:"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(": TODO: Out dist not div by 4?")) << text;
  }
}

TEST_F(PointTracker, ProgressCountsEachStageByItsShareOfTheWork) {
  // A base encoding weighs 1 and a window 4; a full-pass encoding weighs its pixel ratio to the execution size
  // (128 x 128 over 64 x 64: 4); the refine pass's stages weigh as many times more as there are points (2).
  struct Case {
    int passMode, width, height, execW, execH;
    double fullRatio;
  };
  for (const Case& c : std::vector<Case>{{0, 64, 48, 64, 48, 0}, {1, 128, 96, 64, 48, 0}, {2, 128, 128, 64, 64, 4}}) {
    const ModelInfo pass_info(Entry(c.execW, c.execH));
    model = std::make_unique<CT3::Context>(context, common);
    shot.passMode = c.passMode;
    shot.rect = {0, 0, c.width, c.height};
    shot.cache.clear();
    shot.computed.clear();
    shot.progress.clear();
    shot.setPoints({40, 48, 60, 40});
    Track(5, pass_info);
    std::vector<double> weights;
    for (const std::string& key : shot.computed) {
      const bool encoding = key.starts_with("pt_track_f_enc_"), window = key.starts_with("pt_track_block_");
      if (!encoding && !window) continue;  // query encodings and point rectangles add no work
      const double points = key.find("rfn_") != std::string::npos ? 2 : 1;
      const double full = key.find("full_") != std::string::npos ? c.fullRatio : 1;
      weights.push_back(points * (encoding ? full : 4));
    }
    ASSERT_GE(weights.size(), 2u) << c.passMode;
    double total = 0, done = 0;
    for (double weight : weights) total += weight;
    std::vector<float> expected;
    for (double weight : weights) expected.push_back(float((done += weight) / total));
    expected.push_back(1.0f);
    EXPECT_EQ(shot.progress, expected) << "pass mode " << c.passMode;
  }
}

TEST_F(PointTracker, NeighbouringFramesReuseTheCachedStages) {
  Track(5);
  const size_t stored = shot.cache.size();
  shot.imageFrames.clear();
  Track(5);
  EXPECT_EQ(shot.cache.size(), stored);
  EXPECT_TRUE(shot.imageFrames.empty());
  // Frame 6 lies in the next block: one more window and one more block encoding.
  Track(6);
  EXPECT_EQ(shot.cache.size(), stored + 2);
}

// The networks are loaded once per model, with the host shown the preparing stage meanwhile; a model whose networks
// fail to load leaves the loaded ones in place.
TEST_F(PointTracker, TheNetworksAreKeptPerModelAndAFailedLoadKeepsTheOldOnes) {
  Track(3);
  EXPECT_EQ(request.stages, (std::vector<ML::Plugin::PluginStage>{ML::Plugin::PluginStage(1), ML::Plugin::NORMAL}));
  request.stages.clear();
  Track(4);
  EXPECT_TRUE(request.stages.empty());

  nlohmann::json missing = Entry(kWidth, kHeight);
  missing["modelId"] = "cotracker-absent";
  EXPECT_THROW(Track(5, ModelInfo(missing)), ML::Exception);
  EXPECT_EQ(request.stages, (std::vector<ML::Plugin::PluginStage>{ML::Plugin::PluginStage(1), ML::Plugin::NORMAL}));

  // Its networks were never released: the first model tracks on without loading them again.
  request.stages.clear();
  shot.cache.clear();
  const auto points = Track(6);
  EXPECT_TRUE(request.stages.empty());
  ASSERT_EQ(points.size(), 8u);
  EXPECT_FLOAT_EQ(points[0], 16 + float(kShift * (6 - shot.queryFrame)));
}

TEST_F(PointTracker, AQueryCallAsksForFramesAndComputesNothing) {
  shot.current = 4;
  model->render(shot, &request, true, info, ML::Plugin::Target(13));
  EXPECT_TRUE(shot.cache.empty());
  // Blocks 0 to 2 are encoded for windows 0 and 1: frames 2 to 7.
  EXPECT_EQ(shot.imageFrames, (std::set<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(request.stages.empty());
}

TEST_F(PointTracker, AnOutputImageFailsTheRequestAfterThePointsAreWritten) {
  shot.outputImage = ML::makeOwnedImage(shot.rect, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  try {
    Track(3);
    FAIL() << "no failure";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
    EXPECT_TRUE(std::string(error.what()).ends_with("TODO: draw colorized output!")) << error.what();
  }
  const auto points = shot.result();
  ASSERT_EQ(points.size(), 8u);
  EXPECT_FLOAT_EQ(points[0], 16 + kShift);
  EXPECT_FLOAT_EQ(points[4], 20 + kShift);
}

TEST_F(PointTracker, RequestChecksAndPointLists) {
  shot.current = 2;
  shot.setPoints(std::vector<float>(2 * 1025, 1.0f));
  EXPECT_THROW(CT3::RenderState(shot, &request, info, true), ML::Exception);
  shot.setPoints(std::vector<float>(2 * 1024, 1.0f));
  EXPECT_NO_THROW(CT3::RenderState(shot, &request, info, true));
  shot.setPoints(std::vector<float>(2 * 200, 1.0f));
  shot.grid = 3, shot.edge = 8;
  EXPECT_THROW(CT3::RenderState(shot, &request, info, true), ML::Exception);  // 1800 points
  shot.edge = 0;
  EXPECT_THROW(CT3::RenderState(shot, &request, info, true), ML::Exception);  // no edge length

  shot.setPoints({100.4f, 50.6f});
  shot.grid = 3, shot.edge = 8, shot.globalGrid = 2;
  shot.rect = {0, 0, 300, 90};
  const CT3::RenderState state(shot, &request, info, true);
  ASSERT_TRUE(state.baseData);
  EXPECT_EQ(state.baseData->pointsPerGroup, 1 * 9 + 4);
  const auto list = state.baseData->getWithSupportPoints({100.4f, 50.6f}, {0, 0, 300, 90});
  // Back in frame pixels: the query, eight grid points around (100, 51), four global grid points.
  const std::vector<float> frame{100.4f, 50.6f, 96, 47,  96, 51, 96, 55, 100, 47,  100, 55,  104,
                                 47,     104,   51, 104, 55, 50, 15, 50, 45,  150, 15,  150, 45};
  ASSERT_EQ(list.size(), frame.size());
  for (size_t i = 0; i < frame.size(); i += 2) {
    EXPECT_NEAR(list[i], frame[i] * kWidth / 300.0f, 1e-4f) << i;
    EXPECT_NEAR(list[i + 1], frame[i + 1] * kHeight / 90.0f, 1e-4f) << i;
  }
  EXPECT_EQ(state.getRefinePerPointROI_dim(100.5f, 0, 1920, 512), (std::pair<int, int>{0, 512}));
  EXPECT_EQ(state.getRefinePerPointROI_dim(1079, 0, 1080, 384), (std::pair<int, int>{696, 1080}));
  EXPECT_THROW(state.getRefinePerPointROI_dim(100, 0, 400, 512), ML::Exception);
}

TEST_F(PointTracker, RefineEncodingsAreNamedAfterThePointsTheyCrop) {
  shot.current = 2;
  shot.passMode = 1;
  const auto keys = [&] {
    const CT3::RenderState state(shot, &request, info, true);
    EXPECT_TRUE(state.refineData && state.baseData);
    const auto text = [](const ML::Ptr<ML::String>& key) { return std::string(static_cast<const char*>(key->get())); };
    return std::pair{text(state.baseData->getLocalBlockImageEncoding_cacheKey_i(3)),
                     text(state.refineData->getLocalBlockImageEncoding_cacheKey_i(3))};
  };
  const auto [base1, refine1] = keys();
  shot.setPoints({30, 16, 20, 28});
  const auto [base2, refine2] = keys();
  EXPECT_EQ(base1, base2);  // whole frames: the same whatever the points
  EXPECT_NE(refine1, refine2);
  EXPECT_EQ(refine1.rfind("pt_track_f_enc_", 0), 0u);
  EXPECT_NE(refine1.find("rfn_fwd_3"), std::string::npos);
}

TEST_F(PointTracker, FullPassSizesFollowTheFrame) {
  shot.passMode = 2;
  struct Case {
    int w, h, execW, execH;
  };
  for (const Case& c : std::vector<Case>{{1920, 1080, 1920, 1024},
                                         {4096, 2160, 1920, 1024},
                                         {2048, 2048, 1408, 1408},
                                         {1280, 720, 1280, 704},
                                         {1000, 3000, 768, 2432},
                                         {40, 30, 64, 64}}) {
    shot.rect = {0, 0, c.w, c.h};
    const CT3::RenderState state(shot, &request, info, true);
    EXPECT_EQ(state.fullExecW, c.execW) << c.w << "x" << c.h;
    EXPECT_EQ(state.fullExecH, c.execH) << c.w << "x" << c.h;
  }
}

}  // namespace

namespace {

// A block whose crops or frame rectangles are missing fails with the containers' own words, the same with every
// standard library: "unordered_map::at: key not found" for a map, "vector" for a list.
TEST_F(PointTracker, MissingBlockRectanglesFailWithTheLookupTexts) {
  shot.current = 3;
  CT3::RenderState state(shot, &request, info, false);
  auto temp = std::make_shared<CT3::TempState>(context, state);
  ML::Ptr<ML::Buffer> output(new ML::BufferImp);
  output->resize(size_t(1) << 20);  // room for every group's maps
  auto failure = [&](const std::shared_ptr<CT3::RenderState::RenderData>& pass) {
    try {
      model->computeBlockImageEmbeddings(&request, output, state, pass, temp, 0);
    } catch (const std::out_of_range& error) {
      return std::string(error.what());
    } catch (const std::exception& error) {
      return std::string("another failure: ") + error.what();
    }
    return std::string("no failure");
  };
  auto refine = std::make_shared<CT3::RenderState::RenderData>(state, true, false);
  EXPECT_EQ(failure(refine), "unordered_map::at: key not found");  // no crops for the block
  state.frameRects.clear();
  auto base = std::make_shared<CT3::RenderState::RenderData>(state, false, false);
  EXPECT_EQ(failure(base), "unordered_map::at: key not found");  // a frame without its rectangle
  // A crop of the whole frame for every point, but a group more than there are points.
  ML::Ptr<ML::Buffer> crops(new ML::BufferImp);
  const size_t entries = size_t(state.windowLength / 2) * size_t(state.numPoints);
  crops->resize(entries * 16);
  for (size_t e = 0; e < entries; ++e) {
    const int32_t whole[4] = {0, 0, kWidth, kHeight};
    std::memcpy(static_cast<char*>(crops->getData()) + e * 16, whole, 16);
  }
  refine->rois.emplace(0, crops);
  refine->numGroups = state.numPoints + 1;
  EXPECT_EQ(failure(refine), "vector");
  // The query stage likewise, on the group past the points.
  ML::Ptr<ML::Buffer> encoding(new ML::BufferImp);
  encoding->resize(size_t(1) << 24);
  refine->blockEncodings.emplace(0, encoding);
  std::string query = "no failure";
  try {
    model->computeQueryEmbeddings(&request, output, state, refine, temp);
  } catch (const std::out_of_range& error) {
    query = error.what();
  } catch (const std::exception& error) {
    query = std::string("another failure: ") + error.what();
  }
  EXPECT_EQ(query, "vector");
}

// The window stage and the rectangles made from the base pass's results look their blocks up in maps; a block that is
// not there fails with the map's own words.
TEST_F(PointTracker, MissingWindowBlocksFailWithTheMapLookupText) {
  shot.current = 3;
  CT3::RenderState state(shot, &request, info, false);
  auto temp = std::make_shared<CT3::TempState>(context, state);
  ML::Ptr<ML::Buffer> output(new ML::BufferImp);
  output->resize(size_t(1) << 20);
  auto failure = [&](const std::function<void()>& stage) {
    try {
      stage();
    } catch (const std::out_of_range& error) {
      return std::string(error.what());
    } catch (const std::exception& error) {
      return std::string("another failure: ") + error.what();
    }
    return std::string("no failure");
  };
  const std::unordered_map<int, ML::Ptr<ML::Buffer>> noBaseResults;
  auto base = std::make_shared<CT3::RenderState::RenderData>(state, false, false);
  const auto window = [&](const std::shared_ptr<CT3::RenderState::RenderData>& pass, int d) {
    return [&, pass, d] { model->computeBlockResults(output, state, pass, temp, d, noBaseResults); };
  };
  const auto buffer = [](uint64_t bytes) {
    ML::Ptr<ML::Buffer> made(new ML::BufferImp);
    made->resize(size_t(bytes));
    return made;
  };
  const auto encoding = [&](const CT3::RenderState::RenderData& pass) {
    return buffer(pass.getLocalBlockImageEncoding_cacheSize());
  };
  base->queryEncoding = buffer(base->queryEncodingSz());
  EXPECT_EQ(failure(window(base, 1)), "unordered_map::at: key not found");  // neither block's encoding
  base->blockEncodings.emplace(1, encoding(*base));
  EXPECT_EQ(failure(window(base, 1)), "unordered_map::at: key not found");  // the second block's encoding
  base->blockEncodings.emplace(2, encoding(*base));
  EXPECT_EQ(failure(window(base, 1)), "unordered_map::at: key not found");  // block 0's results to start from
  auto full = std::make_shared<CT3::RenderState::RenderData>(state, false, true);
  full->queryEncoding = buffer(full->queryEncodingSz());
  full->blockEncodings.emplace(1, encoding(*full));
  full->blockEncodings.emplace(2, encoding(*full));
  EXPECT_EQ(failure(window(full, 1)), "unordered_map::at: key not found");  // the base pass's window results

  ASSERT_TRUE(state.baseData);
  const ML::Ptr<ML::Buffer> results = buffer(state.baseData->localBlockResultsSz());
  state.frameRects.clear();
  EXPECT_EQ(failure([&] { model->computeROIs(output, state, 1, results); }), "unordered_map::at: key not found");
}

}  // namespace
