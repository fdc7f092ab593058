/*
 * Tracks the requested points for one frame with three networks: a frame encoder, a query encoder
 * and an iterative tracker. render() builds a RenderState, which has already sorted cached pieces
 * from missing ones, and then runs the base, full and refine passes in that order, because the
 * later two read base results. Within a pass, data goes from frame encodings to the query encoding
 * to block results, and each missing piece is filed in the pass for the next stage. TempState
 * holds models, tensors and scratch memory that the stages share. writeOutput() maps the last
 * pass's points back to frame pixels.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/ct3/ct3.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/util.h"

#include <cmath>
#include <cstring>
#include <set>

namespace CT3 {

namespace {

const ML::ModelRegistration<Context> registration("cotracker");

// Called before each costly step of render(), so a cancelled request leaves by exception between
// two steps and not in the middle of one.
void checkCancelled(const RenderState& state) {
  if (state.host.isRenderCancelled(state.request))
    throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
}

// The cast is unchecked: the caller has to know which element type the buffer was written with and
// must not pass a null buffer.
template <class T>
T* dataOf(const ML::Ptr<ML::Buffer>& buffer) {
  return static_cast<T*>(buffer->getData());
}

// Squeezes a raw score into 0 to 1; a score of 0 gives 0.5. For very negative input the
// exponential overflows to infinity and the division yields 0, not NaN.
float logistic(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Enlarges a scratch buffer but never shrinks it, so its size may exceed the current need and
// callers count with the tensor's byteSize() instead. Growing may move the memory, so pointers
// from data() have to be taken afterwards.
void grow(std::vector<uint8_t>& buffer, size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes);
}

}  // namespace

// Loads the three networks by adding a suffix to the model id and creates the image tensor at the
// exec size. The members in the initializer list receive just the context; the stages ask them for
// a shape later through getTensor(), because it depends on the pass.
TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state)
    : fullImageTensor(context),
      featureTensor(context),
      windowFeatures(context),
      queryEncoding(context),
      queries(context),
      trackStateA(context),
      trackStateB(context) {
  const std::string& id = state.modelInfo.modelId;
  frameEncoder = context->loadModel(id + "_f_enc", "");
  queryEncoder = context->loadModel(id + "_q_enc", "");
  tracker = context->loadModel(id + "_track", "");
  execImage = ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, state.execW, state.execH},
                                                  ML::Image::RGB, ML::Image::CHW, state.pixelType));
  imageTensor = context->createTensor({1, 3, state.execH, state.execW}, state.pixelType);
}

// Looks the state up by model id, so the networks are not loaded again for each render. The
// factory takes the exec sizes and pixel type from whichever request comes first, so these must be
// the same for requests that share a model id.
std::shared_ptr<TempState> Context::getTempState(const RenderState& state) {
  return tempStates.getOrCreate(state.modelInfo.modelId, state.host, state.request,
                                [&] { return std::make_shared<TempState>(modelContext, state); });
}

// The plan map is built on first use from the exec size of that state and kept for later calls.
// The pair is ordered height, width.
TiledExecution::ExecutionPlan Context::getTilePlan(const RenderState& state, ML::Image::Rect rect) {
  if (!tilePlans)
    tilePlans = std::make_shared<TiledExecution::ExecutionPlanMap>(
        std::vector<std::pair<int, int>>{{state.execH, state.execW}});
  return tilePlans->get(rect, 16);
}

void Context::render(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  // Renders share the tensors and scratch buffers in TempState as well as the tile plans, so a
  // second render has to wait for this one.
  std::lock_guard renderLock(renderMutex);
  RenderState state(host, request, info, query);
  // Constructing the state has already requested the input frames that missing encodings need,
  // which is all a query has to do. No model runs, so the backend lock is not taken.
  if (query) return;
  ML::BackendLock lock(modelContext->backendMutex());
  // The frame cache keeps a plain pointer to this local lock, so it is set before the first
  // frames.get() and is meaningful just within this call.
  state.frames.lock = &lock;
  checkCancelled(state);
  const std::shared_ptr<TempState> temp = getTempState(state);

  // Cost of a full-pass encoding relative to a base one, by area. For 1920x1024 against 512x384 it
  // is 1966080 / 196608 = 10.
  const double ratio = double(state.fullExecW) * double(state.fullExecH) / (double(state.execH) * double(state.execW));
  struct Pass {
    std::shared_ptr<RenderState::RenderData> data;
    double encodingWeight, resultWeight;
  };
  // The order is a dependency: full tracks are seeded from base results and refine crops are cut
  // around them. Refine weights grow with numPoints because that pass runs the networks once per
  // point.
  const std::vector<Pass> passes{{state.baseData, 1, 4},
                                 {state.fullData, ratio, 4},
                                 {state.refineData, double(state.numPoints), 4.0 * state.numPoints}};
  // Counts just the passes that the loop below will not skip. With 3 encodings and 2 results
  // missing in the base pass alone, total is 3 * 1 + 2 * 4 = 11, so the first encoding moves
  // progress to 1/11.
  double total = 0, done = 0;
  for (const Pass& pass : passes)
    if (pass.data && !pass.data->missingBlockResults.empty())
      total += double(pass.data->missingBlockEncodings.size()) * pass.encodingWeight +
               double(pass.data->missingBlockResults.size()) * pass.resultWeight;
  const auto advance = [&](double amount) {
    done += amount;
    if (total > 0) host.setProgress(request, float(done / total));
  };

  for (const Pass& pass : passes) {
    const auto& data = pass.data;
    if (!data || data->missingBlockResults.empty()) continue;
    // Has to precede the encodings, which look up the crops of their block in refineData->rois.
    if (data == state.refineData) ensureRefineROIs(state);
    for (int block : data->missingBlockEncodings) {
      checkCancelled(state);
      auto buffer = ML::Util::getResultOrThrow(ML::getCachedOrCompute(
          host, request, data->getLocalBlockImageEncoding_cacheKey_i(block),
          data->getLocalBlockImageEncoding_cacheSize(),
          [&](ML::Ptr<ML::Buffer> out) { computeBlockImageEmbeddings(request, out, state, data, temp, block); }));
      data->blockEncodings.emplace(block, buffer);
      advance(pass.encodingWeight);
    }
    // Comes after the encodings because the query encoder reads block 0 from blockEncodings.
    // Planning puts block 0 among the needed encodings whenever this one is not cached.
    if (!data->queryEncoding) {
      checkCancelled(state);
      data->queryEncoding = ML::Util::getResultOrThrow(ML::getCachedOrCompute(
          host, request, data->getQueryEncoding_cacheKey(), data->queryEncodingSz(),
          [&](ML::Ptr<ML::Buffer> out) { computeQueryEmbeddings(request, out, state, data, temp); }));
    }
    // Only the full pass starts from base tracks; the other passes get an empty map and never look
    // into it.
    const std::unordered_map<int, ML::Ptr<ML::Buffer>> earlier =
        data->full && state.baseData ? state.baseData->blockResults : std::unordered_map<int, ML::Ptr<ML::Buffer>>{};
    // The blocks must run in ascending order: outside the full pass, block d continues from block
    // d - 1, which has to be filed in blockResults by then.
    for (int block : data->missingBlockResults) {
      checkCancelled(state);
      auto buffer = ML::Util::getResultOrThrow(ML::getCachedOrCompute(
          host, request, data->getLocalBlockResults_cacheKey_i(block), data->localBlockResultsSz(),
          [&](ML::Ptr<ML::Buffer> out) { computeBlockResults(out, state, data, temp, block, earlier); }));
      data->blockResults.emplace(block, buffer);
      // Derives the refine crops while the base result is at hand, unless planning already found
      // them in the cache. The crop key carries no pass name, so the key made from the base pass
      // here is the one the refine pass looks up.
      if (data == state.baseData && state.passMode == 1 && state.refineData && !state.refineData->rois.count(block)) {
        auto rects = ML::Util::getResultOrThrow(
            ML::getCachedOrCompute(host, request, data->getLocalBlockROIs_cacheKey_i(block), data->localBlockROIs_sz(),
                                   [&](ML::Ptr<ML::Buffer> out) { computeROIs(out, state, block, buffer); }));
        state.refineData->rois.emplace(block, rects);
      }
      advance(pass.resultWeight);
    }
  }
  host.setProgress(request, 1.0f);
  writeOutput(state);
}

// Fills the output with x, y, visibility and confidence per point for the current frame. Positions
// leave the tracker in exec pixels of the pass and are scaled and shifted back into the frame's
// rect.
void Context::writeOutput(const RenderState& state) {
  const int f = state.currentFrameIdx;
  const int block = state.blockOf(f), offset = state.offsetInBlock(f);
  // Four floats a point make 16 bytes. The data pointer is taken after the resize, since that may
  // move the storage.
  state.outputPoints->resize(uint64_t(state.numPoints) * 16);
  float* out = dataOf<float>(state.outputPoints);
  const auto write = [&](int k, float x, float y, float visibility, float confidence) {
    out[4 * k] = x;
    out[4 * k + 1] = y;
    out[4 * k + 2] = logistic(visibility);
    out[4 * k + 3] = logistic(confidence);
  };
  // The last planned pass supplies the output: refine if present, else full, else base.
  if (const auto& refine = state.refineData) {
    const float* results = dataOf<float>(ML::Util::mapAt(refine->blockResults, block));
    const auto found = refine->rois.find(block);
    if (found == refine->rois.end()) ML::Util::fail("??");
    const auto rects = refine->parseROIs(found->second);
    // A refine group is one query point followed by its support points, and the group's block of
    // floats spans the whole window. The query is entry 0 of each frame, so group and frame
    // offsets alone locate it.
    const size_t perGroup = size_t(state.windowLength) * size_t(refine->pointsPerGroup) * 4;
    for (int k = 0; k < state.numPoints; ++k) {
      const ML::Image::Rect& r = ML::Util::vectorAt(ML::Util::vectorAt(rects, size_t(offset)), size_t(k));
      const float* v = results + size_t(k) * perGroup + size_t(offset) * size_t(refine->pointsPerGroup) * 4;
      // The crops come from getRefinePerPointROI_dim() and are exactly exec-sized, so the scale is
      // 1 and the crop's left and top edges do the real work.
      write(k, float(r.left) + v[0] * (float(r.right - r.left) / float(state.execW)),
            float(r.top) + v[1] * (float(r.bottom - r.top) / float(state.execH)), v[2], v[3]);
    }
  } else {
    const auto& pass = state.fullData ? state.fullData : state.baseData;
    const float* results = dataOf<float>(ML::Util::mapAt(pass->blockResults, block));
    const ML::Image::Rect& r = ML::Util::mapAt(state.frameRects, f);
    // Example: a rect from 100 to 1124 with an exec width of 512 gives a scale of 2, so x = 256 in
    // the results becomes 100 + 256 * 2 = 612 in the frame.
    const float sx = float(r.right - r.left) / float(pass->execWidth());
    const float sy = float(r.bottom - r.top) / float(pass->execHeight());
    // Queries precede the support points within a frame, so the first numPoints entries are the
    // requested ones and the rest are dropped.
    for (int i = 0; i < state.numPoints; ++i) {
      const float* v = results + (size_t(offset) * size_t(pass->pointsPerGroup) + size_t(i)) * 4;
      write(i, float(r.left) + v[0] * sx, float(r.top) + v[1] * sy, v[2], v[3]);
    }
  }
  if (state.outputImage) ML::Util::fail("TODO: draw colorized output!");
}

// ---- Stages ----

void Context::computeBlockImageEmbeddings(void* /*request*/, ML::Ptr<ML::Buffer> output, const RenderState& state,
                                          const std::shared_ptr<RenderState::RenderData>& pass,
                                          const std::shared_ptr<TempState>& temp, int block) {
  // Writes one feature map of latentDim x H/4 x W/4 for each group and each frame of the block,
  // groups outermost. The base and refine passes encode an image in one run; the full pass cuts it
  // into exec-sized tiles and stitches their features together.
  auto* out = dataOf<uint8_t>(output);
  const auto features =
      temp->featureTensor.getTensor({1, state.latentDim, state.execH / 4, state.execW / 4}, state.pixelType);
  grow(temp->featureScratch, size_t(features->byteSize()));
  const int half = state.windowLength / 2;
  std::vector<std::vector<ML::Image::Rect>> pointRects;
  if (pass->refine) pointRects = pass->parseROIs(ML::Util::mapAt(pass->rois, block));

  std::shared_ptr<ML::BackendTensor> fullTensor;
  ML::Ptr<ML::Image> fullImage;
  if (pass->full) {
    fullTensor = temp->fullImageTensor.getTensor({1, 3, state.fullExecH, state.fullExecW}, state.pixelType);
    // Must happen before fullImage wraps data(), because growing may move the buffer.
    grow(temp->fullImageBuffer, size_t(fullTensor->byteSize()));
    fullImage =
        ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, state.fullExecW, state.fullExecH}, ML::Image::RGB, ML::Image::CHW,
                                            state.pixelType, temp->fullImageBuffer.data(), 0, 0));
  }
  const std::vector<int> frames = state.getFrameIdxesForBlock(block);
  // The images are collected before the group loop because the refine pass returns to the same
  // frames for each point.
  std::unordered_map<int, ML::Ptr<ML::Image>> images;
  for (int frame : frames)
    if (!images.count(frame)) images[frame] = state.frames.get(frame);

  const int W = pass->execWidth(), H = pass->execHeight();
  const size_t mapBytes =
      size_t(state.latentDim) * size_t(H / 4) * size_t(W / 4) * ML::Util::dataTypeSize(state.pixelType);
  std::vector<uint8_t> tileBuffer;
  ML::Ptr<ML::Image> tileImage;
  for (int b = 0; b < pass->numGroups; ++b)
    for (int i = 0; i < half && i < int(frames.size()); ++i) {
      // Crops are indexed by frame first and by point second, the order parseROIs() returns.
      const ML::Image::Rect rect = pass->refine
                                       ? ML::Util::vectorAt(ML::Util::vectorAt(pointRects, size_t(i)), size_t(b))
                                       : ML::Util::mapAt(state.frameRects, frames[size_t(i)]);
      ML::Ptr<ML::Image> view = ML::ImageImp::makeNewImageView(ML::Util::mapAt(images, frames[size_t(i)]), rect);
      // With half = 8, frame 3 of group 2 is map 8 * 2 + 3 = 19.
      uint8_t* target = out + (size_t(half) * size_t(b) + size_t(i)) * mapBytes;
      if (!pass->full) {
        modelCommon->imageToTensor(view, temp->execImage, temp->imageTensor);
        temp->frameEncoder->run({temp->imageTensor}, {features});
        features->get(target);
        continue;
      }
      if (!tileImage) {
        tileBuffer.assign(size_t(state.execW) * size_t(state.execH) * 3 * ML::Util::dataTypeSize(state.pixelType), 0);
        tileImage = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, state.execW, state.execH}, ML::Image::RGB,
                                                        ML::Image::CHW, state.pixelType, tileBuffer.data(), 0, 0));
      }
      ML::Ptr<ML::Image> tileFeatures(new ML::ImageImp({0, 0, state.execW / 4, state.execH / 4}, ML::Image::R,
                                                       ML::Image::CHW, state.pixelType, temp->featureScratch.data(), 0,
                                                       0));
      ML::Ptr<ML::Image> outputPlane(new ML::ImageImp({0, 0, state.fullExecW / 4, state.fullExecH / 4}, ML::Image::R,
                                                      ML::Image::CHW, state.pixelType, target, 0, 0));
      const TiledExecution::ExecutionPlan plan = getTilePlan(state, {0, 0, state.fullExecW, state.fullExecH});
      modelCommon->imageToTensor(view, fullImage, fullTensor);
      // Reads the resized frame back into the buffer that fullImage wraps, since the tiles below
      // are sliced from there.
      fullTensor->get(temp->fullImageBuffer.data());
      // Bytes of a single feature channel of one tile: for 512x384 with 2-byte values, 128 * 96 *
      // 2 = 24576.
      const size_t tilePlane =
          size_t(state.execW / 4) * size_t(state.execH / 4) * ML::Util::dataTypeSize(state.pixelType);
      const size_t outPlane =
          size_t(state.fullExecW / 4) * size_t(state.fullExecH / 4) * ML::Util::dataTypeSize(state.pixelType);
      for (const TiledExecution::Tile& tile : plan.tiles) {
        ML::Util::copyImageSlice(fullImage, tileImage, tile.inputRect, tile.tileInputRect);
        temp->imageTensor->set(tileBuffer.data());
        temp->frameEncoder->run({temp->imageTensor}, {features});
        features->get(temp->featureScratch.data());
        const auto divisible = [](const ML::Image::Rect& r) {
          return r.left % 4 == 0 && r.top % 4 == 0 && r.right % 4 == 0 && r.bottom % 4 == 0;
        };
        // The features are a quarter of the tile's size: a tile's output must lie on that grid in the frame and in
        // the tile.
        if (!divisible(tile.outputRect)) ML::Util::fail("TODO: Out dist not div by 4?");
        if (!divisible(tile.tileOutputRect)) ML::Util::fail("TODO: Out dist not div by 4?");
        // Converts image pixels to feature cells, for example {16, 0, 112, 96} to {4, 0, 28, 24}.
        // The checks above make the division exact, so neighbouring tiles neither overlap by
        // rounding nor leave gaps.
        const auto quarter = [](const ML::Image::Rect& r) {
          return ML::Image::Rect{r.left / 4, r.top / 4, r.right / 4, r.bottom / 4};
        };
        // Both views describe one channel, so they are moved forward by a plane each time and the
        // same rectangles are copied again.
        for (int c = 0; c < state.latentDim; ++c) {
          tileFeatures->setData(temp->featureScratch.data() + size_t(c) * tilePlane);
          outputPlane->setData(target + size_t(c) * outPlane);
          ML::Util::copyImageSlice(tileFeatures, outputPlane, quarter(tile.tileOutputRect), quarter(tile.outputRect));
        }
      }
    }
}

void Context::computeQueryEmbeddings(void*, ML::Ptr<ML::Buffer> output, const RenderState& state,
                                     const std::shared_ptr<RenderState::RenderData>& pass,
                                     const std::shared_ptr<TempState>& temp) {
  // Encodes what the query points look like in the query frame, which is the first frame of block
  // 0. In the refine pass each point has its own crop there, so its coordinates are normalized
  // against the rect its features were made from.
  std::vector<ML::Image::Rect> rects;
  if (pass->refine) {
    const auto parsed = pass->parseROIs(ML::Util::mapAt(pass->rois, 0));
    rects = ML::Util::vectorAt(parsed, 0);
  }
  const auto lists = pass->getNormalizedQueryPoints(state, rects);
  const ML::Ptr<ML::Buffer>& encoding = ML::Util::mapAt(pass->blockEncodings, 0);
  const int W = pass->execWidth(), H = pass->execHeight();
  const auto features = temp->featureTensor.getTensor({1, state.latentDim, H / 4, W / 4}, state.pixelType);
  const auto queries = temp->queries.getTensor({1, pass->pointsPerGroup, 2}, ML::DataType::F32);
  const auto encoded = temp->queryEncoding.getTensor(pass->queryEncodingShape, state.pixelType);
  const size_t half = size_t(state.windowLength / 2);
  for (int b = 0; b < pass->numGroups; ++b) {
    queries->set(ML::Util::vectorAt(lists, size_t(b)).data());
    // Each group owns half maps, so this skips to the first map of group b: with half = 8 and b =
    // 2 that is map 16.
    features->set(dataOf<uint8_t>(encoding) + size_t(b) * half * size_t(features->byteSize()));
    temp->queryEncoder->run({features, queries}, {encoded});
    encoded->get(dataOf<uint8_t>(output) + size_t(b) * size_t(encoded->byteSize()));
  }
}

void Context::computeBlockResults(ML::Ptr<ML::Buffer> output, const RenderState& state,
                                  const std::shared_ptr<RenderState::RenderData>& pass,
                                  const std::shared_ptr<TempState>& temp, int d,
                                  const std::unordered_map<int, ML::Ptr<ML::Buffer>>& baseResults) {
  // Query positions seed the tracks in block 0 alone; later blocks start from earlier results, so
  // the lists stay empty for them.
  std::vector<std::vector<float>> lists;
  if (d == 0) {
    std::vector<ML::Image::Rect> rects;
    if (pass->refine) {
      const auto parsed = pass->parseROIs(ML::Util::mapAt(pass->rois, 0));
      rects = ML::Util::vectorAt(parsed, 0);
    }
    lists = pass->getNormalizedQueryPoints(state, rects);
  }
  const auto encoded = temp->queryEncoding.getTensor(pass->queryEncodingShape, state.pixelType);
  const int W = pass->execWidth(), H = pass->execHeight();
  const int T = state.windowLength, half = T / 2, P = pass->pointsPerGroup;
  const auto window = temp->windowFeatures.getTensor({1, T, state.latentDim, H / 4, W / 4}, state.pixelType);
  const ML::Ptr<ML::Buffer>& first = ML::Util::mapAt(pass->blockEncodings, d);
  const ML::Ptr<ML::Buffer>& second = ML::Util::mapAt(pass->blockEncodings, d + 1);
  // Each encoding holds T / 2 maps per group, so two of them fill one window. An odd T is stopped
  // here: with T = 15 they give 14 maps against 15.
  if (first->size() + second->size() != uint64_t(pass->numGroups) * window->byteSize())
    ML::Util::fail("two blocks of feat encoding to create the full tensor?");
  grow(temp->windowScratch, size_t(window->byteSize()));
  // Two tensors of the same shape take turns as the tracker's input and output, so no run
  // overwrites the state it is reading.
  ML::AlternatingTensors states(modelContext, temp->trackStateA.getTensor({1, T, P, 4}, ML::DataType::F32),
                                temp->trackStateB.getTensor({1, T, P, 4}, ML::DataType::F32));
  const size_t halfBytes = size_t(window->byteSize()) / 2;
  float* out = dataOf<float>(output);
  const size_t groupValues = size_t(T) * size_t(P) * 4;
  for (int b = 0; b < pass->numGroups; ++b) {
    float* group = out + size_t(b) * groupValues;
    encoded->set(dataOf<uint8_t>(pass->queryEncoding) + size_t(b) * size_t(encoded->byteSize()));
    // The window covers blocks d and d + 1, so its first half comes from one buffer and its second
    // half from the other, each at the offset of group b.
    std::memcpy(temp->windowScratch.data(), dataOf<uint8_t>(first) + size_t(b) * halfBytes, halfBytes);
    std::memcpy(temp->windowScratch.data() + halfBytes, dataOf<uint8_t>(second) + size_t(b) * halfBytes, halfBytes);
    window->set(temp->windowScratch.data());

    const auto frameOf = [&](int f) { return group + size_t(f) * size_t(P) * 4; };
    // The full pass improves finished base tracks. Each base block contributes the first half of
    // its window, so block d seeds the early frames and block d + 1 the late ones. Visibility is
    // carried over and confidence restarts at 0.
    if (pass->full) {
      if (T >= 2) {
        // Moves base coordinates to the full size: from an exec width of 512 to 1920 the factor is
        // 3.75, so x = 100 becomes 375.
        const float kx = float(state.fullExecW) / float(state.execW), ky = float(state.fullExecH) / float(state.execH);
        const float* now = dataOf<float>(ML::Util::mapAt(baseResults, d));
        const float* next = dataOf<float>(ML::Util::mapAt(baseResults, d + 1));
        const size_t basePoints = size_t(state.baseData->pointsPerGroup);
        for (int f = 0; f < half; ++f)
          for (int p = 0; p < P; ++p)
            for (int which = 0; which < 2; ++which) {
              const float* v = (which ? next : now) + (size_t(f) * basePoints + size_t(p)) * 4;
              float* s = frameOf(which * half + f) + size_t(p) * 4;
              s[0] = v[0] * kx, s[1] = v[1] * ky, s[2] = v[2], s[3] = 0;
            }
      }
    } else if (d == 0) {
      // Block 0 has no history, so each point starts out resting at its query position in all T
      // frames, with neutral scores of 0.
      const std::vector<float>& list = ML::Util::vectorAt(lists, size_t(b));
      for (int p = 0; p < P; ++p) {
        float* s = frameOf(0) + size_t(p) * 4;
        s[0] = ML::Util::vectorAt(list, 2 * size_t(p)), s[1] = ML::Util::vectorAt(list, 2 * size_t(p) + 1), s[2] = 0,
        s[3] = 0;
      }
      for (int f = 1; f < T; ++f) std::memcpy(frameOf(f), frameOf(0), size_t(P) * 16);
    } else {
      const float* previous = dataOf<float>(ML::Util::mapAt(pass->blockResults, d - 1)) + size_t(b) * groupValues;
      // Consecutive windows overlap by half. With T = 16, frames 8 to 15 of the previous block are
      // frames 0 to 7 of this one, so their tracks are taken over.
      std::memcpy(frameOf(0), previous + size_t(half) * size_t(P) * 4, size_t(half) * size_t(P) * 16);
      // Frames not seen before start from the last carried position, which the tracker then
      // corrects.
      for (int f = half; f < T; ++f) std::memcpy(frameOf(f), frameOf(half - 1), size_t(P) * 16);
    }
    states.current()->set(group);
    // After each swap the newest estimate is the current state, so the tracker feeds on its own
    // output and the last one is read back below.
    for (int iteration = 0; iteration < state.numIterations; ++iteration) {
      temp->tracker->run({window, encoded, states.current()}, {states.other()});
      states.swap();
    }
    states.current()->get(group);
  }
}

// Relies on baseData being set: planning creates it whenever the refine pass has missing results,
// and render() skips this call otherwise.
void Context::ensureRefineROIs(RenderState& state) {
  RenderState::RenderData& refine = *state.refineData;
  // The crops of every block the refine pass reads: its encodings and results to compute, the query's block and the
  // block written out. The base pass computes them with its own results; results the host had cached give none, so
  // they are made here from those results.
  std::set<int> needed(refine.missingBlockEncodings.begin(), refine.missingBlockEncodings.end());
  needed.insert(refine.missingBlockResults.begin(), refine.missingBlockResults.end());
  needed.insert(state.outputBlocks.begin(), state.outputBlocks.end());
  if (!refine.queryEncoding) needed.insert(0);
  for (int block : needed) {
    if (refine.rois.count(block)) continue;
    const auto key = refine.getLocalBlockROIs_cacheKey_i(block);
    if (auto cached = ML::Util::getResultOrThrow(state.host.getCached(state.request, key))) {
      refine.rois.emplace(block, cached);
      continue;
    }
    ML::Ptr<ML::Buffer> results;
    // A needed block can lie outside those planned for the base pass. If refine lacks just block 5
    // but also the query encoding, block 0 is needed too, and its base results may exist in the
    // host's cache alone.
    if (const auto found = state.baseData->blockResults.find(block); found != state.baseData->blockResults.end())
      results = found->second;
    else
      results = ML::Util::getResultOrThrow(
          state.host.getCached(state.request, state.baseData->getLocalBlockResults_cacheKey_i(block)));
    if (!results || results->size() < state.baseData->localBlockResultsSz())
      ML::Util::fail("the base pass has no results for block " + std::to_string(block));
    // computeROIs() receives a const state and looks the frame rects up without fetching them, so
    // they have to be there first.
    for (int frame : state.getFrameIdxesForBlock(block)) state.fetchRect(frame);
    auto rects = ML::Util::getResultOrThrow(
        ML::getCachedOrCompute(state.host, state.request, key, refine.localBlockROIs_sz(),
                               [&](ML::Ptr<ML::Buffer> out) { computeROIs(out, state, block, results); }));
    refine.rois.emplace(block, rects);
  }
}

void Context::computeROIs(ML::Ptr<ML::Buffer> output, const RenderState& state, int k,
                          const ML::Ptr<ML::Buffer>& baseResults) {
  // Centres an exec-sized crop on each tracked point, frame by frame, after mapping the base
  // position to frame pixels. The output holds four int32 per crop, with frames outermost, as
  // parseROIs() expects.
  const float* results = dataOf<float>(baseResults);
  const std::vector<int> frames = state.getFrameIdxesForBlock(k);
  const size_t P = size_t(state.baseData->pointsPerGroup);
  auto* out = dataOf<int32_t>(output);
  // The results span a whole window, but this covers just its first half; the second half belongs
  // to block k + 1.
  for (size_t i = 0; i < frames.size(); ++i) {
    const ML::Image::Rect& r = ML::Util::mapAt(state.frameRects, frames[i]);
    const float fx = float(r.right - r.left) / float(state.execW), fy = float(r.bottom - r.top) / float(state.execH);
    for (size_t j = 0; j < size_t(state.numPoints); ++j) {
      const float* v = results + (i * P + j) * 4;
      const auto [x0, x1] = state.getRefinePerPointROI_dim(fx * v[0] + float(r.left), r.left, r.right, state.execW);
      const auto [y0, y1] = state.getRefinePerPointROI_dim(fy * v[1] + float(r.top), r.top, r.bottom, state.execH);
      int32_t* rect = out + (i * size_t(state.numPoints) + j) * 4;
      rect[0] = x0, rect[1] = y0, rect[2] = x1, rect[3] = y1;
    }
  }
}

}  // namespace CT3
