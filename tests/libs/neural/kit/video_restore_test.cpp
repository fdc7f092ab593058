// The video-restoration models on tiny networks: identity networks give the frame back exactly, local networks
// give across tile borders what they give on the whole frame, the caches spare the work they are meant to spare, and
// retiming blends or copies its source frames.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/model_context.h"
#include "neural/kit/models/raft_state.h"
#include "neural/kit/video/frame_tile_cache.h"
#include "neural/kit/video/video_models.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

namespace {

/// A host whose frames are made up on demand: frame f is a smooth pattern that moves with f.
class VideoHost : public test_host::Host {
 public:
  // Tests move `current` between renders; the cache and the generated frames survive the move, so
  // a second render shows what is reused.
  int32_t getCurrentFrameIdx(void*) override { return current; }
  float getFloatParam(void*, int32_t id, int32_t) override {
    if (id == VideoRestore::PARAM_IMAGE_GAMMA) return 1.0f;
    if (id == VideoRestore::PARAM_SOURCE_TIME) return sourceTime;
    if (id == VideoRestore::PARAM_UPRES_SCALE) return scale;
    return -1;
  }
  // A centre of 0,0 together with the default scale of 1 gives the neutral up-resolution setting,
  // the one that appears as `upres1.000000@0,0` in the slice keys.
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == VideoRestore::PARAM_UPRES_CENTER_X || id == VideoRestore::PARAM_UPRES_CENTER_Y) return 0;
    return test_host::Host::getIntParam(ctx, id, index);
  }
  // The region and layer are ignored: the caller gets the whole frame. Frame numbers are logged in
  // the order they are asked for, repeats included, so the expectations on `requested` check order
  // as well as content.
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t frame, ML::Image::Rect, ML::Plugin::Layer) override {
    requested.push_back(frame);
    return ML::Result<ML::Ptr<ML::Image>>::Success(frameImage(frame));
  }
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    {
      // Logs a key when the base host has no entry for it yet, so `computedKeys` lists cache
      // misses, not lookups. The inner block ends the lock before the call is passed on, so this
      // function does not hold the mutex while `compute` runs.
      std::lock_guard lock(cacheMutex);
      if (!cache.count(ML::Text(key))) computedKeys.push_back(ML::Text(key));
    }
    return test_host::Host::getCachedOrCompute(ctx, userData, key, size, compute);
  }

  // Builds a frame on first use and then returns the same image, so a test can compare the output
  // with the very pixels the model read. `rect` and `type` are fixed into a frame at that moment:
  // set them before the first call, as changing them later leaves existing frames as they were.
  ML::Ptr<ML::Image> frameImage(int frame) {
    auto& image = frames[frame];
    if (!image) {
      image = ML::makeOwnedImage(rect, ML::Image::RGB, ML::Image::HWC, type);
      for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
          for (int c = 0; c < 3; ++c) {
            // Values stay between 0.1 and 0.9, so the conversion to 8 bits never clips. The phase
            // depends on x, y, channel and frame, so a shifted tile, swapped channels or a wrong
            // frame changes the pixels. At x = y = 0 in frame 0 the value is 0.5, stored in U8 as
            // lround(127.5) = 128.
            const float v = 0.5f + 0.4f * std::sin(0.21f * x + 0.13f * y * (c + 1) + 0.7f * frame);
            // Interleaved index: with a width of 300, pixel x = 2, y = 1, channel 1 lies at (300 +
            // 2) * 3 + 1 = 907.
            const size_t i = (size_t(y) * rect.width() + x) * 3 + c;
            if (type == ML::DataType::U8)
              static_cast<uint8_t*>(image->getData())[i] = uint8_t(std::lround(v * 255));
            else
              static_cast<float*>(image->getData())[i] = v;
          }
    }
    return image;
  }

  // Neither side is a multiple of the 128-pixel tiles used below, so a render has to deal with
  // tiles that meet the frame's right and bottom edges.
  ML::Image::Rect rect{0, 0, 300, 197};
  ML::DataType type = ML::DataType::F32;
  int current = 0;
  float sourceTime = 0, scale = 1;
  // Grows over the whole test; a test that renders more than once clears it before each render it
  // wants to check alone.
  std::vector<int> requested;
  std::vector<std::string> computedKeys;
  // Keyed by frame number, which may be negative: windows near frame 0 reach back to frames such
  // as -2.
  std::map<int, ML::Ptr<ML::Image>> frames;
};

/// A 3 × 3 box blur with zero padding of an HWC float frame, in double precision.
std::vector<float> boxBlur(const float* image, int width, int height) {
  std::vector<float> out(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int yy = y + dy, xx = x + dx;
            // Neighbours outside the frame add nothing, yet the divisor stays 9, so borders
            // darken: a corner of a constant 0.9 frame has four neighbours inside and gives 4 *
            // 0.9 / 9 = 0.4. The blurring test networks must treat the frame border the same way
            // for the comparisons to hold.
            if (yy >= 0 && yy < height && xx >= 0 && xx < width) sum += image[(size_t(yy) * width + xx) * 3 + c];
          }
        out[(size_t(y) * width + x) * 3 + c] = float(sum / 9);
      }
  return out;
}

// Returns the largest absolute difference rather than a mean, so a single bad pixel at a tile seam
// is enough to fail a test. Both arrays must hold `count` values; a count of zero gives 0.
double maxDifference(const float* a, const float* b, size_t count) {
  double worst = 0;
  for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
  return worst;
}

class VideoRestore_ : public kit_fixture::KitTest {
 protected:
  // The order matters: the base fixture first, then logging, then the context, and last the common
  // state built on that context. The helper networks are written here so that a test adds just the
  // networks of its own model.
  void SetUp() override {
    KitTest::SetUp();
    // The backend takes the kit's logger when it starts.
    logging.emplace(&video.logger);
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    test_models::writeImageHelpers(models);
    restore_models::writeFloatHelpers(models);
    request.mode = 4;
  }
  // Undoes the setup: logging goes first, then the images held by the request and the host, then
  // the common state before the context it was built on, and the base fixture last.
  void TearDown() override {
    logging.reset();
    request.input = request.output = nullptr;
    video.frames.clear();
    common.reset();
    context.reset();
    KitTest::TearDown();
  }

  // Takes size and pixel type from `video`, so a test that wants U8 must set `video.type` first.
  // Each call makes a new image, so a second render cannot pass on pixels left by the first. The
  // request shares ownership of the returned image.
  ML::Ptr<ML::Image> newOutput() {
    request.output = ML::makeOwnedImage(video.rect, ML::Image::RGB, ML::Image::HWC, video.type);
    return request.output;
  }
  // Counts channel values, not bytes: 300 * 197 * 3 = 177300. For U8 frames this is also the byte
  // count for memcmp; float frames need it multiplied by sizeof(float).
  size_t values() const { return size_t(video.rect.width()) * video.rect.height() * 3; }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  VideoHost video;
  // Optional so that it can be started in SetUp and ended in TearDown. It points at the logger
  // inside `video`, so it must end before `video` does; being declared later, it is also destroyed
  // earlier.
  std::optional<kit_fixture::KitLogging> logging;
  test_host::Request request;
};

// 128 × 128 tiles over a 300 × 197 frame with 48 pixels of padding: three tiles across and two down.
nlohmann::json fdvdEntry() {
  // The model's files are found under the name `fdvd-1`, so tests write the two stages to
  // `fdvd-1_stage1/model.pt` and `fdvd-1_stage2/model.pt`.
  return kit_fixture::modelEntry("fdvd", "", {{"availableTileSizes", {{{"execH", 128}, {"execW", 128}}}}});
}

// Stage 1 turns each of three overlapping triplets into an intermediate frame, and stage 2 merges
// the three into the output. The intermediates are cached under the triplet's frames, so
// neighbouring output frames can share them.
TEST_F(VideoRestore_, FastDVDNetIdentityGivesTheFrameBackAndCachesEachTripletOnce) {
  // With 8-bit frames the trip through float and back must round to the same bytes, which allows
  // an exact comparison. Set before any frame or output is made.
  video.type = ML::DataType::U8;
  for (int stage : {1, 2})
    restore_models::writeFastDVDNetStage(models / ("fdvd-1_stage" + std::to_string(stage)) / "model.pt", false);
  ModelInfo info(fdvdEntry());
  auto model = VideoRestore::makeFastDVDNet(context, common);
  video.current = 10;
  auto output = newOutput();
  model->render(video, &request, false, info, ML::Plugin::DENOISER);
  // The window is the current frame and two on each side, asked for in ascending order even though
  // the middle frame is the one restored.
  EXPECT_EQ(video.requested, (std::vector<int>{8, 9, 10, 11, 12}));
  EXPECT_EQ(std::memcmp(output->getData(), video.frameImage(10)->getData(), values()), 0);
  // Triplets are centred on 9, 10 and 11. The type in the key is F32 although the frames are U8:
  // it is the type of the cached intermediate.
  EXPECT_EQ(video.computedKeys,
            (std::vector<std::string>{"fdvd_s1:8/9/10-0:300x0:197-F32", "fdvd_s1:9/10/11-0:300x0:197-F32",
                                      "fdvd_s1:10/11/12-0:300x0:197-F32"}));
  // The next frame computes only its newest triplet.
  video.current = 11;
  // Clears the log but not the cache. Frame 11 needs the triplets centred on 10, 11 and 12; the
  // first two are already stored, so one new key may appear.
  video.computedKeys.clear();
  output = newOutput();
  model->render(video, &request, false, info, ML::Plugin::DENOISER);
  EXPECT_EQ(video.computedKeys, (std::vector<std::string>{"fdvd_s1:11/12/13-0:300x0:197-F32"}));
  EXPECT_EQ(std::memcmp(output->getData(), video.frameImage(11)->getData(), values()), 0);
}

TEST_F(VideoRestore_, FastDVDNetModelThatFailsToLoadLeavesTheLoadingStage) {
  // Only stage 1 is installed: loading stage 2 fails, the request fails, and the host is back at the normal stage.
  restore_models::writeFastDVDNetStage(models / "fdvd-1_stage1" / "model.pt", false);
  ModelInfo info(fdvdEntry());
  auto model = VideoRestore::makeFastDVDNet(context, common);
  video.current = 10;
  newOutput();
  // The request must not stay in its loading stage after the exception, or the host would go on
  // showing a load that has ended.
  EXPECT_THROW(model->render(video, &request, false, info, ML::Plugin::DENOISER), ML::Exception);
  // Fatal on purpose: `back()` on an empty list would be undefined behaviour.
  ASSERT_FALSE(request.stages.empty());
  EXPECT_EQ(request.stages.back(), ML::Plugin::NORMAL);
  // No triplet was started, which shows that both stages are loaded before any stage-1 work is
  // done.
  EXPECT_TRUE(video.computedKeys.empty());
}

// A stage-1 network that fails to run fails the render with the denoiser's own place in the text.
TEST_F(VideoRestore_, FastDVDNetStageOneThatFailsToRunNamesTheDenoiser) {
  // This network loads, unlike the absent one in the test before, so the error arises while it
  // runs inside the cached computation.
  restore_models::writeFailing(models / "fdvd-1_stage1" / "model.pt", 4);
  restore_models::writeFastDVDNetStage(models / "fdvd-1_stage2" / "model.pt", false);
  ModelInfo info(fdvdEntry());
  auto model = VideoRestore::makeFastDVDNet(context, common);
  video.current = 10;
  newOutput();
  try {
    model->render(video, &request, false, info, ML::Plugin::DENOISER);
    // Reached when nothing was thrown. ADD_FAILURE records the failure without leaving the test,
    // so the missing exception is reported instead of passing silently.
    ADD_FAILURE() << "the render did not fail";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
    // The message carries the source place of the error. It must be the denoiser's own file, not
    // the shared code that ran the network, so that a log tells which model failed.
    EXPECT_NE(std::string(error.what()).find("video/fastdvdnet.cpp:"), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find("model_context.cpp"), std::string::npos) << error.what();
  }
}

// A tile is blurred with zeros beyond its edge, so its outermost pixels are wrong and must be
// dropped in favour of a neighbour's. Were one kept at a value near 0.5, losing three of nine
// neighbours would cost about 0.17, far above the tolerance of 1e-5.
TEST_F(VideoRestore_, FastDVDNetTilesJoinWithoutSeams) {
  for (int stage : {1, 2})
    restore_models::writeFastDVDNetStage(models / ("fdvd-1_stage" + std::to_string(stage)) / "model.pt", true);
  ModelInfo info(fdvdEntry());
  auto model = VideoRestore::makeFastDVDNet(context, common);
  video.current = 3;
  auto output = newOutput();
  model->render(video, &request, false, info, ML::Plugin::DENOISER);
  // Stage 1 blurs the middle frame of each triplet, stage 2 blurs the middle intermediate: frame d blurred twice.
  const int w = video.rect.width(), h = video.rect.height();
  const auto once = boxBlur(static_cast<const float*>(video.frameImage(3)->getData()), w, h);
  // Two passes reach two pixels out, so this also fails if the overlap between tiles covers just
  // one of the stages.
  const auto twice = boxBlur(once.data(), w, h);
  EXPECT_LT(maxDifference(static_cast<const float*>(output->getData()), twice.data(), values()), 1e-5);
}

// The third argument of `render` marks a prefetch: the model names the frames it will need and
// returns before computing anything.
TEST_F(VideoRestore_, FastDVDNetPrefetchAsksForFramesAndLoadsNothing) {
  ModelInfo info(fdvdEntry());
  auto model = VideoRestore::makeFastDVDNet(context, common);
  // The window is not clamped at frame 0, so frames -2 and -1 are requested too; it is left to the
  // host to decide what they show.
  video.current = 0;
  newOutput();
  // No stage networks exist: a prefetch that loaded one would fail.
  model->render(video, &request, true, info, ML::Plugin::DENOISER);
  EXPECT_EQ(video.requested, (std::vector<int>{-2, -1, 0, 1, 2}));
  EXPECT_TRUE(video.computedKeys.empty());
}

// `numFrames` sets the width of the window around the current frame: 5 gives two frames on each
// side, 3 gives one.
ModelInfo alignedEntry(int frames) {
  return ModelInfo(kit_fixture::modelEntry(
      "fdvd_aligned", "", {{"numFrames", frames}, {"availableTileSizes", {{{"execH", 128}, {"execW", 128}}}}}));
}

// Two kinds of entries are cached: each frame of the window, and the flow between each pair of
// adjacent frames. Five frames make four pairs, so a cold render stores nine entries and the next
// frame adds one of each.
TEST_F(VideoRestore_, FlowAlignedIdentityGivesTheFrameBackAndComputesOneNewPairAFrame) {
  video.type = ML::DataType::U8;
  restore_models::writeFlowAligned(models / "fdvd_aligned-1.pt", false);
  auto model = VideoRestore::makeFdvdAligned(context, common);
  video.current = 10;
  auto output = newOutput();
  model->render(video, &request, false, alignedEntry(5), ML::Plugin::DENOISER);
  EXPECT_EQ(video.requested, (std::vector<int>{8, 9, 10, 11, 12}));
  EXPECT_EQ(std::memcmp(output->getData(), video.frameImage(10)->getData(), values()), 0);
  const std::string rect = "(0,0->300,197)";
  std::vector<std::string> expected;
  // The expected order is part of the check: the frames 8 to 12 are stored first, then the flows
  // 8-9 to 11-12, which are measured between them.
  for (int f = 8; f <= 12; ++f) expected.push_back("frame_" + std::to_string(f) + "-" + rect);
  for (int f = 8; f < 12; ++f)
    expected.push_back("flow_" + std::to_string(f) + "-" + std::to_string(f + 1) + "-" + rect + "-F32");
  EXPECT_EQ(video.computedKeys, expected);
  video.current = 11;
  video.computedKeys.clear();
  output = newOutput();
  model->render(video, &request, false, alignedEntry(5), ML::Plugin::DENOISER);
  // The window moved from 8–12 to 9–13, so the new entries are frame 13 and the pair that joins it
  // to frame 12.
  EXPECT_EQ(video.computedKeys, (std::vector<std::string>{"frame_13-" + rect, "flow_12-13-" + rect + "-F32"}));
  EXPECT_EQ(std::memcmp(output->getData(), video.frameImage(11)->getData(), values()), 0);
}

TEST_F(VideoRestore_, FlowAlignedTilesJoinWithoutSeams) {
  restore_models::writeFlowAligned(models / "fdvd_aligned-1.pt", true);
  auto model = VideoRestore::makeFdvdAligned(context, common);
  video.current = 0;
  auto output = newOutput();
  model->render(video, &request, false, alignedEntry(3), ML::Plugin::DENOISER);
  EXPECT_EQ(video.requested, (std::vector<int>{-1, 0, 1}));
  // This network blurs once, so one pass of the reference is enough, unlike the two-stage denoiser
  // above.
  const auto blurred =
      boxBlur(static_cast<const float*>(video.frameImage(0)->getData()), video.rect.width(), video.rect.height());
  EXPECT_LT(maxDifference(static_cast<const float*>(output->getData()), blurred.data(), values()), 1e-5);
  // Progress must end at exactly the full value, whatever the number of tiles.
  EXPECT_FLOAT_EQ(request.progress, 1.0f);
}

// A flow network that fails to run fails the render with the denoiser's own place in the text; a host that cancels
// while a flow is being computed gets a cancellation without text.
TEST_F(VideoRestore_, FlowAlignedFlowFailuresNameTheDenoiserAndCancelWithoutText) {
  restore_models::writeFlowAligned(models / "fdvd_aligned-1.pt", false);
  {
    // Replaces just the flow network; the denoising network stays a working one, so the failure
    // can come from the flow step alone.
    restore_models::writeFailing(models / "spynet.pt", 1);
    // Made inside the block, so the model that met the failing network is gone before the second
    // half builds its own.
    auto model = VideoRestore::makeFdvdAligned(context, common);
    video.current = 4;
    newOutput();
    try {
      model->render(video, &request, false, alignedEntry(3), ML::Plugin::DENOISER);
      ADD_FAILURE() << "the render did not fail";
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
      EXPECT_NE(std::string(error.what()).find("video/fdvd_aligned.cpp:"), std::string::npos) << error.what();
    }
  }
  // Puts a working flow network back in place of the failing one; otherwise the second half would
  // end in a run error before it could be cancelled.
  restore_models::writeFlowAligned(models / "fdvd_aligned-1.pt", false);
  /// Cancels at the flow's second tile.
  struct Cancelling : VideoHost {
    // The first check answers no and the later ones yes, so one tile runs before the cancel is
    // seen.
    bool isRenderCancelled(void*) override { return ++checks > 1; }
    int checks = 0;
  } host;
  auto model = VideoRestore::makeFdvdAligned(context, common);
  host.current = 4;
  newOutput();
  try {
    model->render(host, &request, false, alignedEntry(3), ML::Plugin::DENOISER);
    ADD_FAILURE() << "not cancelled";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
    // A cancel is the host's own wish and not an error to show, so it has its own type and an
    // empty text.
    EXPECT_EQ(error.message(), "");
  }
  // Exactly two checks: the render stops at the first yes and does not ask again on the way out.
  EXPECT_EQ(host.checks, 2);
}

// Tiles are keyed by a frame id and a tile index. `get` returns a hold that pins the entry while
// it lives; an entry without holds stays cached but may give up its tensor to a new tile.
TEST_F(VideoRestore_, FrameTilesAreReusedLeastRecentlyUsedFirstAndPinnedTilesStay) {
  video.type = ML::DataType::U8;
  ML::Ptr<ML::Image> reference = video.frameImage(0);
  FrameTileCache cache(ML::DataType::F32, 128, 128, context, reference);
  const auto& plan = TiledExecution::makePlanGivenTileSize(video.rect, 128, 128, 32);
  {
    std::lock_guard lock(cache.mutex);
    // Small enough to force reuse after four tiles. Set under the cache's mutex, the lock that
    // guards its state.
    cache.capacity = 4;
  }
  // Each returned hold is a temporary that ends with its statement, so the four tiles end up
  // cached but unpinned.
  for (int t = 0; t < 4; ++t) cache.get(1, t, reference, plan.tiles[t]);
  // Keeps the bare entry pointer for comparison and lets the hold go. From oldest to newest the
  // order is now tiles 1, 2, 3, 0.
  const auto* first = cache.get(1, 0, reference, plan.tiles[0]).entry;  // tile 0 is now the most recent
  {
    const FrameTileCache::Hold fifth = cache.get(1, 4, reference, plan.tiles[4]);
    // Five tiles were asked for but four tensors exist, so the fifth took over a tensor instead of
    // allocating one.
    EXPECT_EQ(cache.tensorCount, 4u);
    // Tile 1 was the least recently used: it gave its tensor; tile 0 is still cached.
    EXPECT_EQ(cache.get(1, 0, reference, plan.tiles[0]).entry, first);
  }
  // Every cached tile pinned: a new tile gets a tensor beyond the capacity.
  std::vector<FrameTileCache::Hold> holds;
  for (const int t : {0, 2, 3, 4}) holds.push_back(cache.get(1, t, reference, plan.tiles[t]));
  // Frame id 2 makes this a different tile from tile 0 of frame 1, so it cannot be a hit. With
  // four entries pinned there is none to evict, and waiting for one would hang this single thread.
  holds.push_back(cache.get(2, 0, reference, plan.tiles[0]));
  EXPECT_EQ(cache.tensorCount, 5u);
  // Tile 0 was fetched three times before, yet one hold counts: the earlier ones were given back
  // when they went out of scope.
  EXPECT_EQ(holds[0].entry->holdCount, 1);
}

TEST_F(VideoRestore_, FrameTilesLoadOnceForTwoThreadsAndAFailedLoadLeavesNothing) {
  video.type = ML::DataType::U8;
  ML::Ptr<ML::Image> reference = video.frameImage(0);
  FrameTileCache cache(ML::DataType::F32, 128, 128, context, reference);
  const auto plan = TiledExecution::makePlanGivenTileSize(video.rect, 128, 128, 32);
  {
    std::lock_guard lock(cache.mutex);
    cache.capacity = 8;
  }
  // A new frame id in each round makes every round a miss, so both threads compete to load the
  // same tile. Repeating it gives the race more chances to show.
  for (int round = 0; round < 20; ++round) {
    const uint64_t id = 100 + round;
    // Declared outside the threads so that both holds live past the joins, when the entry's count
    // is read.
    std::optional<FrameTileCache::Hold> a, b;
    std::thread first([&] { a.emplace(cache.get(id, 0, reference, plan.tiles[0])); });
    std::thread second([&] { b.emplace(cache.get(id, 0, reference, plan.tiles[0])); });
    first.join();
    second.join();
    // One shared entry with two holds means the second caller used the first one's load. The holds
    // end with the round, so earlier rounds leave nothing pinned.
    ASSERT_EQ(a->entry, b->entry) << round;
    EXPECT_EQ(a->entry->holdCount, 2);
  }
  // A frame of another format fails to copy: the tile is not kept, and the next caller loads it afresh.
  ML::Ptr<ML::Image> wrong = ML::makeOwnedImage(video.rect, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  // The cache was set up for the format of `reference`, RGB, and this frame is RGBA.
  EXPECT_THROW(cache.get(7, 1, wrong, plan.tiles[1]), ML::Exception);
  // Same id and tile index as the failed call. Had a half-loaded entry stayed behind, this call
  // would find it; the checks below want a ready entry and no hold left over from the failure.
  const FrameTileCache::Hold hold = cache.get(7, 1, reference, plan.tiles[1]);
  EXPECT_TRUE(hold.entry->ready);
  EXPECT_EQ(hold.entry->holdCount, 1);
}

class Retime : public VideoRestore_ {
 protected:
  void SetUp() override {
    VideoRestore_::SetUp();
    // Retiming needs more than the interpolation network: a blend network for F32 tiles of 128 ×
    // 128, which joins the tiles, and a pair of networks for estimating the flow and its maximum.
    restore_models::writeRife(models / "rife-1.pt");
    restore_models::writeBlend(models / "imgcvt/blend_F32_1x3x128x128.pt");
    restore_models::writeFlowEstimation(models / "flow_est.pt", models / "flow_max.pt");
  }
  // The flow is estimated at 64 × 96, separately from the 128 × 128 tiles, and that size has to
  // match the one the flow-tensor test asks the model common for.
  ModelInfo info() const {
    return ModelInfo(kit_fixture::modelEntry(
        "rife", "",
        {{"availableTileSizes", {{{"execH", 128}, {"execW", 128}}}},
         {"flowEst", {{"execH", 64}, {"execW", 96}, {"modelId", "flow_est"}, {"maxModelId", "flow_max"}}}}));
  }
};

TEST_F(Retime, ZeroFlowGivesTheFramesAverageAcrossTiles) {
  auto model = VideoRestore::makeRife(context, common);
  // Halfway between frames 12 and 13, so both sources weigh 0.5.
  video.sourceTime = 12.5f;
  auto output = newOutput();
  model->render(video, &request, false, info(), ML::Plugin::RETIMING);
  EXPECT_EQ(video.requested, (std::vector<int>{12, 13}));
  const auto* a = static_cast<const float*>(video.frameImage(12)->getData());
  const auto* b = static_cast<const float*>(video.frameImage(13)->getData());
  std::vector<float> average(values());
  for (size_t i = 0; i < average.size(); ++i) average[i] = 0.5f * a[i] + 0.5f * b[i];
  // Six tiles cross-faded over 32 pixels: the weights of overlapping tiles add up to one.
  EXPECT_LT(maxDifference(static_cast<const float*>(output->getData()), average.data(), values()), 1e-5);
  EXPECT_FLOAT_EQ(request.progress, 1.0f);
}

// The output's running blend is read through the inputs' tile image, so an output of another pixel format fails to
// copy rather than being converted.
TEST_F(Retime, AnOutputInAnotherFormatThanTheInputsFails) {
  auto model = VideoRestore::makeRife(context, common);
  video.sourceTime = 12.5f;
  // The pixel type stays that of the inputs; the fourth channel is the one difference, so nothing
  // else can cause the failure.
  request.output = ML::makeOwnedImage(video.rect, ML::Image::RGBA, ML::Image::HWC, video.type);
  try {
    model->render(video, &request, false, info(), ML::Plugin::RETIMING);
    ADD_FAILURE() << "the render did not fail";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("copySlice output image does not match input image format: "),
              std::string::npos)
        << error.what();
  }
}

TEST_F(Retime, MotionIsMeasuredInTheFlowTensorsThatTheModelCommonSharesAtThatSize) {
  auto model = VideoRestore::makeRife(context, common);
  // Fetched before the render so that the mark can be planted. The state is shared per data type
  // and size, so the model should be handed these same tensors.
  const std::shared_ptr<RAFT::TempState> shared = common->get_RAFT_tempState(ML::DataType::F32, 64, 96);
  const float marked[2] = {7, 7};
  // The source frames give zero flow, so 7 cannot be a result. If the model used tensors of its
  // own, the mark would still be there afterwards.
  shared->scale->set(marked);
  video.sourceTime = 12.5f;
  auto output = newOutput();
  model->render(video, &request, false, info(), ML::Plugin::RETIMING);
  // The maximum network wrote the largest displacements of the still frames over the mark.
  float largest[2];
  shared->scale->get(largest);
  EXPECT_FLOAT_EQ(largest[0], 0);
  EXPECT_FLOAT_EQ(largest[1], 0);
  // The same pointer after the render: the state was reused, not replaced.
  EXPECT_EQ(common->get_RAFT_tempState(ML::DataType::F32, 64, 96), shared);
}

// A time within a small distance of a whole frame skips the network: 12.0005 copies frame 12 and
// 12.9995 copies frame 13, so closeness is judged from both sides.
TEST_F(Retime, NearlyWholeTimesCopyTheNearerFrame) {
  auto model = VideoRestore::makeRife(context, common);
  for (const auto& [t, frame] : std::vector<std::pair<float, int>>{{12.0f, 12}, {12.0005f, 12}, {12.9995f, 13}}) {
    video.sourceTime = t;
    video.requested.clear();
    auto output = newOutput();
    model->render(video, &request, false, info(), ML::Plugin::RETIMING);
    // The other neighbour is not even requested, which spares the host from producing a frame that
    // would not be used.
    EXPECT_EQ(video.requested, std::vector<int>{frame}) << t;
    // A copy has to match bit for bit, so the float frames are compared over their full byte size
    // and without a tolerance.
    EXPECT_EQ(std::memcmp(output->getData(), video.frameImage(frame)->getData(), values() * sizeof(float)), 0) << t;
  }
  EXPECT_TRUE(video.logger.contains(
      "Attempting to interpolate frames at t=12.000000 . Render will just copy input frame 12 to output"));
}

class VideoUpres : public VideoRestore_ {
 protected:
  void SetUp() override {
    VideoRestore_::SetUp();
    // The name holds the sampler's fixed shape: five frames, as in `numFrames`, of one 128 × 128
    // tile.
    restore_models::writeUpresSampler(models / "upres_sampler_F32_5x128x128.pt");
  }
  static ModelInfo info() {
    return ModelInfo(kit_fixture::modelEntry(
        "bvsrpp", "", {{"numFrames", 5}, {"availableTileSizes", {{{"execH", 128}, {"execW", 128}}}}}));
  }
};

// The network restores several frames per run. With a window of five, the first and last frame
// serve as context and the three between form a slice, which is cached as one entry.
TEST_F(VideoUpres, IdentityGivesEveryFrameOfTheSliceBackFromOneComputation) {
  restore_models::writeVsr(models / "bvsrpp-1.pt", false);
  auto model = VideoRestore::makeBasicVSRPP(context, common);
  // Starts in the middle of slice 3–5 and then visits both ends: each of the three must map to the
  // same slice and the same key, whichever comes first.
  for (const int frame : {4, 3, 5}) {
    video.current = frame;
    video.requested.clear();
    auto output = newOutput();
    model->render(video, &request, false, info(), ML::Plugin::DENOISER);
    // The whole window is requested on each render, also on the two that find the slice in the
    // cache.
    EXPECT_EQ(video.requested, (std::vector<int>{2, 3, 4, 5, 6})) << frame;
    EXPECT_EQ(std::memcmp(output->getData(), video.frameImage(frame)->getData(), values() * sizeof(float)), 0) << frame;
  }
  EXPECT_EQ(video.computedKeys,
            std::vector<std::string>{"bvsrpp_3:5_(0,0->300,197)_bvsrpp-1_denoise_g-1.000000_HWC-F32-RGB-300x197"});
  // The up-resolution target at scale 1 resamples every tile in place first.
  video.current = 6;
  auto output = newOutput();
  model->render(video, &request, false, info(), ML::Plugin::UPRES);
  EXPECT_EQ(video.computedKeys.back(),
            "bvsrpp_6:8_(0,0->300,197)_bvsrpp-1_upres1.000000@0,0_g-1.000000_HWC-F32-RGB-300x197");
  // Resampling computes with floats even at scale 1, so the result is compared with a tolerance
  // rather than bit for bit.
  EXPECT_LT(maxDifference(static_cast<const float*>(output->getData()),
                          static_cast<const float*>(video.frameImage(6)->getData()), values()),
            1e-6);
}

TEST_F(VideoUpres, AnOutputInAnotherPixelFormatThanTheInputsIsRefused) {
  restore_models::writeVsr(models / "bvsrpp-1.pt", false);
  auto model = VideoRestore::makeBasicVSRPP(context, common);
  video.current = 4;
  // Half-precision output beside single-precision inputs: the slice would not fit the buffer sized for the output.
  request.output = ML::makeOwnedImage(video.rect, ML::Image::RGB, ML::Image::HWC, ML::DataType::F16);
  try {
    model->render(video, &request, false, info(), ML::Plugin::DENOISER);
    // FAIL leaves the test at once, which is fine here because nothing follows the try block.
    FAIL() << "rendered into an output of another format";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("must share one pixel format"), std::string::npos) << error.what();
  }
}

TEST_F(VideoUpres, ANetworkThatFailsToRunNamesTheModel) {
  restore_models::writeFailing(models / "bvsrpp-1.pt", 2);
  auto model = VideoRestore::makeBasicVSRPP(context, common);
  video.current = 4;
  newOutput();
  try {
    model->render(video, &request, false, info(), ML::Plugin::DENOISER);
    FAIL() << "the render did not fail";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::INTERNAL);
    EXPECT_NE(std::string(error.what()).find("video/basicvsrpp.cpp:"), std::string::npos) << error.what();
  }
}

TEST_F(VideoUpres, TilesJoinWithoutSeams) {
  restore_models::writeVsr(models / "bvsrpp-1.pt", true);
  auto model = VideoRestore::makeBasicVSRPP(context, common);
  // A negative frame in the last place of its slice: slices start at multiples of three rounded
  // down, so -1 belongs to -3…-1 and the window is -4…0. Rounding toward zero would choose a slice
  // that does not contain the frame.
  video.current = -1;
  auto output = newOutput();
  model->render(video, &request, false, info(), ML::Plugin::DENOISER);
  EXPECT_EQ(video.requested, (std::vector<int>{-4, -3, -2, -1, 0}));
  const auto blurred =
      boxBlur(static_cast<const float*>(video.frameImage(-1)->getData()), video.rect.width(), video.rect.height());
  EXPECT_LT(maxDifference(static_cast<const float*>(output->getData()), blurred.data(), values()), 1e-5);
}

/// Flow requests: the offset (parameter 700), the region, and a flow layer and a picture layer of their own.
class FlowHost : public VideoHost {
 public:
  // Answers the flow offset itself and leaves the other parameters to VideoHost, so the two
  // overrides stack.
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    return id == 700 ? offset : VideoHost::getIntParam(ctx, id, index);
  }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override { return ML::Result<ML::Image::Rect>::Success(rect); }
  // A request has two outputs told apart by the layer: kind 0 receives the flow, any other kind
  // its picture. Both must be set before a render.
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void*, int32_t, ML::Plugin::Layer layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(layer.kind == 0 ? flow : picture);
  }
  int offset = 2;
  ML::Ptr<ML::Image> flow, picture;
};

TEST_F(VideoRestore_, MemfofRunsInHalfPrecisionThroughTheSinglePrecisionBackend) {
  // The second file is named by height and width, matching the entry's tile of 197 × 300. One tile
  // covers the whole frame, so no rescaling or joining blurs the comparison.
  restore_models::writeHalfFlow(models / "memfof-1.pt", models / "flow_viz-197x300.pt");
  restore_models::writeHalfHelpers(models);
  FlowHost flowHost;
  flowHost.current = 10;
  auto model = VideoRestore::makeMemfof(context, common);
  const ModelInfo info(
      kit_fixture::modelEntry("memfof", "", {{"availableTileSizes", {{{"execH", 197}, {"execW", 300}}}}}));
  const size_t pixels = size_t(flowHost.rect.width()) * flowHost.rect.height();
  // One run on frames 8, 10 and 12 yields both directions. The second pass changes the offset and
  // the output images but neither the frame nor the cache, so it must be served from the first
  // run.
  for (const int offset : {2, -2}) {
    flowHost.offset = offset;
    // The flow has two channels and the picture three, hence the strides of 2 and 3 in the loop
    // below.
    flowHost.flow = ML::makeOwnedImage(flowHost.rect, ML::Image::RG, ML::Image::HWC, ML::DataType::F32);
    flowHost.picture = ML::makeOwnedImage(flowHost.rect, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32);
    model->render(flowHost, &request, false, info, ML::Plugin::OPTICAL_FLOW);
    // +2 delivers the flow toward frame 12, −2 the one toward frame 8, both from the same run.
    const auto* other = static_cast<const float*>(flowHost.frameImage(offset > 0 ? 12 : 8)->getData());
    const auto* here = static_cast<const float*>(flowHost.frameImage(10)->getData());
    const auto* flow = static_cast<const float*>(flowHost.flow->getData());
    const auto* picture = static_cast<const float*>(flowHost.picture->getData());
    double worst = 0, worstPicture = 0;
    for (size_t p = 0; p < pixels; ++p)
      for (int c = 0; c < 2; ++c) {
        const double expected = (double(other[p * 3 + c]) - here[p * 3 + c]) * 4 + 1;  // rescale factors are 1
        worst = std::max(worst, std::fabs(flow[p * 2 + c] - expected));
        worstPicture = std::max(worstPicture, std::fabs(picture[p * 3 + c] - expected));
      }
    // Between 4 and 8, neighbouring half-precision values are 1/256, about 0.0039, apart, so the
    // tolerance is about one such step.
    EXPECT_LT(worst, 4e-3) << offset;  // half precision of values up to 5
    EXPECT_LT(worstPicture, 4e-3) << offset;
  }
  // One key after two renders. It names the three frames but not the offset, which is what lets
  // both directions share the entry.
  EXPECT_EQ(flowHost.computedKeys, std::vector<std::string>{"memfof_memfof-1_(0,0->300,197)_8_10_12"});
  // The message is looked for in the logger of `video`, although `flowHost` did the render: SetUp
  // connected the kit's logging to that one.
  EXPECT_TRUE(video.logger.contains("[NeuralBackend_coreml] [I] running half-precision model in single precision: " +
                                    (models / "memfof-1.pt").string()));
  // An offset of 0 points to no other frame and is refused already at prefetch, before any work on
  // the model.
  flowHost.offset = 0;
  EXPECT_THROW(model->render(flowHost, &request, true, info, ML::Plugin::OPTICAL_FLOW), ML::Exception);
}

/// Cancels a render at the second cancellation check, after the first tile.
class CancellingHost : public VideoHost {
 public:
  // The count is raised on each call, so this host serves a single render; a second one would be
  // cancelled at its first check.
  bool isRenderCancelled(void*) override { return ++checks > 1; }
  int checks = 0;
};

TEST_F(Retime, ACancelAfterTheFirstTileLeavesThatTileBlendedIntoAClearedOutput) {
  auto model = VideoRestore::makeRife(context, common);
  CancellingHost host;
  host.sourceTime = 3.5f;
  auto output = newOutput();
  // Fills the output with a value outside the frames' range, so a pixel that was never cleared
  // would show up as 7.
  std::fill_n(static_cast<float*>(output->getData()), values(), 7.0f);
  try {
    model->render(host, &request, false, info(), ML::Plugin::RETIMING);
    ADD_FAILURE() << "not cancelled";
  } catch (const ML::Exception& error) {
    EXPECT_EQ(error.type(), ML::Exception::CANCEL);
  }
  // The first tile covers the top left corner; far right the output was cleared and nothing was added.
  const auto* out = static_cast<const float*>(output->getData());
  // The sources are read from `host`, the host that rendered, since each host keeps its own
  // frames.
  const auto* a = static_cast<const float*>(host.frameImage(3)->getData());
  const auto* b = static_cast<const float*>(host.frameImage(4)->getData());
  // The very corner lies outside the overlap with other tiles, so it already holds the full
  // average and not a partly faded one.
  EXPECT_NEAR(out[0], 0.5f * a[0] + 0.5f * b[0], 1e-6);
  // The last value is the third channel of the bottom right pixel, which the first tile does not
  // reach.
  EXPECT_EQ(out[values() - 1], 0.0f);
}

TEST(VideoRestoreKeys, RetimeSourcesAndPadding) {
  // The lower frame is found by rounding down, not toward zero: -0.25 lies between frames -1 and
  // 0, three quarters of the way along, hence the timestep of 0.75.
  const auto before = VideoRestore::retimeSource(-0.25f);
  EXPECT_TRUE(before.interpolate);
  EXPECT_EQ(before.frames, (std::vector<int>{-1, 0}));
  EXPECT_FLOAT_EQ(before.timestep, 0.75f);
  struct Case {
    float a, b;
    int tile, padding;
  };
  // With 512-pixel tiles, 5 and 30 keep a padding of 32 while 100 raises it to 64. With a
  // 128-pixel tile, 40 gives no padding at all, so the tile size counts as well as the first two
  // arguments.
  for (const Case& c : {Case{10.2f, 30.0f, 512, 32}, Case{100, 100, 512, 64}, Case{5, 5, 512, 32}, Case{40, 0, 128, 0}})
    EXPECT_EQ(VideoRestore::retimePadding(c.a, c.b, c.tile, c.tile), c.padding) << c.a << " " << c.b;
}

TEST(VideoRestoreKeys, Slices) {
  // A window of 8 delivers slices of 6 frames, as two serve as context: 0–5, 6–11, and below zero
  // -6…-1 and -12…-7. Frames 5 and 6 check the border between two slices; -1 and -7 check that
  // rounding goes down.
  EXPECT_EQ(VideoRestore::vsrSlice(0, 8).first, 0);
  EXPECT_EQ(VideoRestore::vsrSlice(5, 8).first, 0);
  EXPECT_EQ(VideoRestore::vsrSlice(6, 8).first, 6);
  EXPECT_EQ(VideoRestore::vsrSlice(-1, 8).first, -6);
  EXPECT_EQ(VideoRestore::vsrSlice(-7, 8).first, -12);
}

TEST(VideoRestoreKeys, ModelPathsAndKeys) {
  // The same stage resolves in three ways: a file named by tile size for `coreml` with 14, the
  // general `model.pt` for `coreml` with 11, and the bare stage directory for another backend.
  EXPECT_EQ(VideoRestore::fastDVDNetModelPath("m", 1, 512, 256, "coreml", 14), "m_stage1/m_stage1_512x256");
  EXPECT_EQ(VideoRestore::fastDVDNetModelPath("m", 1, 512, 256, "coreml", 11), "m_stage1/model.pt");
  EXPECT_EQ(VideoRestore::fastDVDNetModelPath("m", 2, 512, 256, "other", 14), "m_stage2");
  // The frame passed in is the first of the triplet, not its middle: 8 stands for 8/9/10. The
  // region is written as its x range and then its y range.
  EXPECT_EQ(VideoRestore::fastDVDNetStage1Key(8, {0, 0, 1920, 1080}, ML::DataType::F32),
            "fdvd_s1:8/9/10-0:1920x0:1080-F32");
}

}  // namespace
