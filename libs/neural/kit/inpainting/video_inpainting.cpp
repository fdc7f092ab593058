/*
 * Fills masked holes over a range of video frames and writes one frame of it per render. The range
 * is split into overlapping windows; a window's result is a cached buffer of per-frame records
 * followed by the range's crop table, and a window reads its predecessor's buffer, so windows are
 * computed in ascending order. Computing a window means gathering crops, encoding, denoising and
 * decoding, with the backend lock taken stage by stage. The finished frame is the colour input
 * with the fill scaled back into its crop, mixed from two windows where they overlap.
 */
#include "neural/kit/inpainting/video_inpainting.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/inpainting/inpainting.h"
#include "neural/kit/log.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace VideoInpainting {

namespace {

// A planar float description at the origin, used as the layout of the tensor on the other side of
// a conversion.
ML::Ptr<ML::Image> planar(int width, int height, ML::Image::ChannelFormat format) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, ML::Image::CHW, ML::DataType::F32));
}

// Cancellation leaves as an exception with an empty message, so it unwinds through a window's
// computation and its locks from wherever it is called.
void checkCancelled(const RenderState& state) {
  if (state.host.isRenderCancelled(state.context))
    throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
}

}  // namespace

// Each true entry halves the frame rate once, so the chunk is a power of two: {false, true, true}
// gives 4 frames for one latent frame. The window split and the model both take it from here and
// so agree.
int RenderState::temporalChunk(const nlohmann::json& params) {
  int chunk = 1;
  for (const auto& entry : params.at("temporalDownsample"))
    if (entry.get<bool>()) chunk *= 2;
  return chunk;
}

// Splits the range into windows of nearly equal length. Each window after the first starts with L
// lead frames, already filled by the window before, and its own frames overlap that window's last
// B frames for blending.
std::vector<RenderState::Window> makeWindows(int firstFrame, int lastFrame, int windowLength, int chunk,
                                             int* blendFrames) {
  const int T = chunk, W = windowLength;
  // U + 1 is the longest length of the form 1 + T * q that fits the window length, which is what
  // the VAE can take: W = 83 and T = 4 give U = 80, so 81 frames.
  const int U = (W - 1) - (W - 1) % T;
  // The lead is a third of U at most, and never more than 9 frames.
  const int L = std::min(U / 3, 9);
  // Up to 5 blend frames; short windows get fewer or none. U = 80 and L = 9 give 117 / 5 = 23, cut
  // to 5.
  const int B = std::clamp((2 * U + 2 - 5 * L) / 5, 0, 5);
  const int S = L + B, D = lastFrame - firstFrame, N = D + 1;
  // Neighbouring windows share S frames, so each further window adds U + 1 - S new ones, and K is
  // that division rounded up. For 200 frames with U = 80 and S = 14: 185 / 67 + 1 = 3 windows.
  const int K = D <= U ? 1 : (D - S) / (U + 1 - S) + 1;
  // Spreads the frames, shared ones counted twice, evenly over the windows, with the remainder
  // going one by one to the first ones. In the example (200 + 28) / 3 = 76 frames each, none left
  // over.
  const int base = (N + (K - 1) * S) / K, rest = (N + (K - 1) * S) % K;
  std::vector<RenderState::Window> windows(static_cast<size_t>(K));
  for (int j = 0; j < K; ++j) {
    auto& window = windows[size_t(j)];
    window.lead = j == 0 ? 0 : L;
    // count leaves out the lead: the three example windows own 76, 67 and 67 frames.
    window.count = base + (j < rest ? 1 : 0) - window.lead;
    // Starts B frames before the previous window ends. The example's windows start at 0, 71 and
    // 133, and the last one ends at 133 + 67 - 1 = 199.
    window.first = j == 0 ? firstFrame : windows[size_t(j - 1)].first + windows[size_t(j - 1)].count - B;
  }
  if (blendFrames) *blendFrames = B;
  return windows;
}

// Reads and checks the request, plans the windows and finds the one to show. For a query it goes
// on to ask the host for the input frames that the render will read. Only a pointer to info is
// kept, so info must outlive the state.
RenderState::RenderState(ML::Plugin::Host& host, void* context, bool query, const ModelInfo& info)
    : host(host), context(context), modelInfo(&info) {
  const nlohmann::json& params = info.params;
  execH = params.at("execH").get<int32_t>();
  execW = params.at("execW").get<int32_t>();
  currentFrame = host.getCurrentFrameIdx(context);
  firstFrame = host.getIntParam(context, HostParamVideoInpainting_FirstFrame, 0);
  lastFrame = host.getIntParam(context, HostParamVideoInpainting_LastFrame, 0);
  seed = host.getIntParam(context, HostParamVideoInpainting_Seed, 0);
  maskGrow = host.getIntParam(context, HostParamVideoInpainting_MaskGrow, 0);
  maskFeather = host.getFloatParam(context, HostParamVideoInpainting_MaskFeather, 0);
  const auto range = "[" + std::to_string(firstFrame) + ", " + std::to_string(lastFrame) + "]";
  if (lastFrame < firstFrame) ML::Util::fail("Video inpainting frame range is empty: " + range, ML::Exception::HOST);
  // The current frame must lie in the range, because a window is looked up for it below and its
  // record is read at an offset from the window's start.
  if (currentFrame < firstFrame || currentFrame > lastFrame)
    ML::Util::fail(
        "Current frame " + std::to_string(currentFrame) + " is outside of the video inpainting frame range " + range,
        ML::Exception::HOST);
  inferenceSteps = host.getIntParam(context, HostParamVideoInpainting_InferenceSteps, 0);
  // Zero steps stands for the model's default, which must itself be among the offered schedules.
  if (inferenceSteps == 0) inferenceSteps = params.at("defaultInferenceSteps").get<int32_t>();
  std::string offers;
  bool offered = false;
  // Collects the offered step counts for the message while looking for the requested one.
  for (const auto& scheduler : params.at("schedulers")) {
    const int steps = scheduler.at("numInferenceSteps").get<int>();
    offers += (offers.empty() ? "" : ", ") + std::to_string(steps);
    offered = offered || steps == inferenceSteps;
  }
  if (!offered)
    ML::Util::fail("Video inpainting has no " + std::to_string(inferenceSteps) + "-step denoise. Offered: " + offers,
                   ML::Exception::HOST);
  maskMode = host.getIntParam(context, HostParamVideoInpainting_MaskMode, 0);
  if (maskMode != 0 && maskMode != 1)
    ML::Util::fail("unknown HostParamVideoInpainting_MaskMode value: " + std::to_string(maskMode), ML::Exception::HOST);
  // Mode 1 uses the host's mask as it is, so grow and feather are zeroed. As both are part of the
  // cache key, requests in this mode that differ just in those values share their results.
  if (maskMode == 1) {
    maskGrow = 0;
    maskFeather = 0;
  } else {
    if (maskGrow < 0) ML::Util::fail("Video inpainting mask grow must not be negative", ML::Exception::HOST);
    if (maskFeather < 0) ML::Util::fail("Video inpainting mask feather must not be negative", ML::Exception::HOST);
  }
  const int windowLength = params.at("windowLength").get<int>();
  // Windows of no frame, or a model frame of no pixels, have nothing to compute.
  if (windowLength < 1 || execH < 1 || execW < 1)
    ML::Util::fail("video inpainting windowLength, execH and execW must be positive");
  roi = ML::Util::getResultOrThrow(host.getROI(context, currentFrame));
  output = ML::Util::getResultOrThrow(host.getOutputImage(context, currentFrame, 0));
  colorInput = ML::Util::getResultOrThrow(host.getInputImage(context, currentFrame, roi, 0));
  // Windows depend on the range and the model entry, not on the current frame, so each frame of a
  // range finds the same windows in the cache.
  windows = makeWindows(firstFrame, lastFrame, windowLength, temporalChunk(params), &blendFrames);
  // The key names the model, range, region, seed and mask settings that shape a result. The
  // current frame is left out on purpose: a window computed for one frame then serves its
  // neighbours. A new parameter that changes the pixels has to be added here.
  const std::string prefix =
      "video_inpainting_" + info.modelId + ":" + std::to_string(firstFrame) + ":" + std::to_string(lastFrame) + ":" +
      ML::Util::getRectString(roi) + ":" + std::to_string(seed) + ":" + std::to_string(maskMode) + ":" +
      std::to_string(maskGrow) + ":" + std::to_string(maskFeather) + ":" + std::to_string(inferenceSteps) + ":" +
      std::to_string(kOriginSmoothing) + ":" + std::to_string(kScaleSmoothing) + ":" + std::to_string(blendFrames);
  // Counted in 64 bits, since the size of a long window can exceed 32 bits.
  const uint64_t n = uint64_t(lastFrame - firstFrame + 1), hw = uint64_t(execH) * uint64_t(execW);
  for (auto& window : windows) {
    window.key = prefix + ":" + std::to_string(window.first) + ":" + std::to_string(window.count);
    // A record is a 28-byte crop box, three half-float colour planes (6 * hw bytes) and one mask
    // byte plane (hw). After the records come the crop boxes of the whole range, 28 * n bytes. A
    // 256 x 256 frame makes a record of 458780 bytes.
    window.resultSize = uint64_t(window.count) * (7 * hw + 28) + 28 * n;
  }
  // Window starts do not decrease, so the last match wins: a frame in an overlap belongs to the
  // later window. With windows starting at 0, 71 and 133, frame 72 belongs to window 1 although
  // window 0 also holds it.
  for (size_t j = 0; j < windows.size(); ++j)
    if (windows[j].first <= currentFrame) currentWindow = int32_t(j);
  if (!query) return;
  // The cache decides what is asked for: windows f to a still have to be computed, and when f is
  // past a, the render needs nothing beyond the current frame's images.
  const int f = firstWindowToCompute(nullptr), a = currentWindow;
  if (f > a) return;
  // The lead frames count too, because their colours are read again under the previous window's
  // fill.
  const int from = windows[size_t(f)].first - windows[size_t(f)].lead;
  const int to = windows[size_t(a)].first + windows[size_t(a)].count - 1;
  for (int frame = from; frame <= to; ++frame) ML::Util::getResultOrThrow(host.getInputImage(context, frame, roi, 0));
  // With f at 0 no earlier result supplies a crop table, so planning the crops needs the masks of
  // the entire range. Otherwise the masks of the uncomputed windows suffice.
  for (int frame = f == 0 ? firstFrame : from; frame <= (f == 0 ? lastFrame : to); ++frame)
    ML::Util::getResultOrThrow(host.getInputImage(context, frame, roi, 2));
}

// Covers the current frame's output and colour input; masks and other frames are checked as
// loadInput and loadMask fetch them.
void RenderState::validate() const { Inpainting::validateColourRequest(output, colorInput, roi, "VideoInpainting"); }

// True when the current frame is also held by the previous window and its weight is below 1. With
// 5 blend frames and a window starting at 71, frames 71 to 75 have weights 1/6 to 5/6.
bool RenderState::blendCase() const {
  const int a = currentWindow;
  if (a == 0) return false;
  const Window& before = windows[size_t(a - 1)];
  return currentFrame < before.first + before.count &&
         float(currentFrame - windows[size_t(a)].first + 1) / float(blendFrames + 1) < 1.0f;
}

// Walks back from the window that is needed first to the nearest cached one and returns the index
// after it, or 0 when none is cached. An overlap needs the previous window's result as well, so
// the walk starts one earlier there.
int RenderState::firstWindowToCompute(ML::Ptr<ML::Buffer>* previous) const {
  const int start = blendCase() ? currentWindow - 1 : currentWindow;
  for (int i = start; i >= 0; --i) {
    ML::Ptr<ML::Buffer> cached =
        ML::Util::getResultOrThrow(host.getCached(context, ML::MakeString(windows[size_t(i)].key)));
    if (cached) {
      // A window's result is read at offsets up to its size, as the results the render computes are.
      if (cached->size() < windows[size_t(i)].resultSize)
        ML::Util::fail("cached video inpainting result has an unexpected size");
      // Hands out the result of window i, which window i + 1 needs for its crop table and lead.
      // Without a cached window, *previous stays as it was.
      if (previous) *previous = cached;
      return i + 1;
    }
  }
  return 0;
}

// Fetches and checks one frame's colour image; the errors name the frame, since a window reads
// many.
ML::Ptr<ML::Image> RenderState::loadInput(int frame) const {
  const std::string name = "Color input (frame " + std::to_string(frame) + ")";
  ML::Ptr<ML::Image> image = ML::Util::getResultOrThrow(host.getInputImage(context, frame, roi, 0));
  if (!image) ML::Util::fail(name + " image is required!", ML::Exception::HOST);
  ML::Util::validateImageRectCoversROI(image, name, roi);
  ML::Util::validateIsColorImage(image, name);
  return image;
}

// The same for the mask on layer 2, which must have a single channel.
ML::Ptr<ML::Image> RenderState::loadMask(int frame) const {
  const std::string name = "Mask input (frame " + std::to_string(frame) + ")";
  ML::Ptr<ML::Image> image = ML::Util::getResultOrThrow(host.getInputImage(context, frame, roi, 2));
  if (!image) ML::Util::fail(name + " image is required!", ML::Exception::HOST);
  ML::Util::validateImageRectCoversROI(image, name, roi);
  ML::Util::validateIsSingleChannelImage(image, name);
  return image;
}

/// The video diffusion model: a VAE run chunk by chunk with caches, a transformer denoiser driven by named
/// schedules, and the mask model.
class MiniMax {
 public:
  using Shape = std::vector<int64_t>;
  struct Scheduler {
    std::string f;
    std::vector<int64_t> timesteps;
  };
  // The state of one window's computation. The three marks gatherShare, encodeEnd and denoiseEnd
  // split the window's progress from 0 to 1 into its stages. The mask buffers live here and not in
  // the model, because gatherCrops gives up the lock between frames.
  struct WindowCall {
    const RenderState* state;
    float progressBase, progressSpan, gatherShare, encodeEnd, denoiseEnd;
    std::shared_ptr<ML::BackendModel> maskModel;
    std::vector<uint8_t> maskBytes;
    std::vector<float> scratch;
  };

  // modelContext is declared before the tensor members, so it is already set when they are built
  // from it. The body reads parameters and loads no network; miniMaxCacheShapes relies on that by
  // passing a null context.
  MiniMax(std::shared_ptr<ML::ModelContext> context, const nlohmann::json& params)
      : modelContext(std::move(context)),
        maskInputs(modelContext),
        maskOutputs(modelContext),
        radii(modelContext),
        colourCrops(modelContext),
        frames(modelContext) {
    f = params.at("f").get<std::string>();
    execH = params.at("execH").get<int32_t>();
    execW = params.at("execW").get<int32_t>();
    zDim = params.at("zDim").get<int32_t>();
    inChannels = params.at("inChannels").get<int32_t>();
    patchSize = std::max(1, params.at("patchSize").get<int32_t>());
    baseDim = params.at("baseDim").get<int32_t>();
    decoderBaseDim = params.at("decoderBaseDim").get<int32_t>();
    numResBlocks = params.at("numResBlocks").get<int32_t>();
    isResidual = params.at("isResidual").get<bool>();
    dimMultipliers = params.at("dimMultipliers").get<std::vector<int32_t>>();
    temporalDownsample = params.at("temporalDownsample").get<std::vector<bool>>();
    temporalUpsample = params.at("temporalUpsample").get<std::vector<bool>>();
    latentsMean = params.at("latentsMean").get<std::vector<float>>();
    latentsStd = params.at("latentsStd").get<std::vector<float>>();
    temporalChunk = RenderState::temporalChunk(params);
    // One halving of the frame per entry of temporalDownsample, whether or not that entry also
    // halves the time: three entries give a factor of 8, and execW = 256 gives latentW = 32.
    spatialFactor = 1 << temporalDownsample.size();
    latentH = execH / spatialFactor;
    latentW = execW / spatialFactor;
    if (inChannels != 3) ML::Util::fail("minimax VAE takes " + std::to_string(inChannels) + " channels, expected 3");
    if (size_t(zDim) != latentsMean.size() || size_t(zDim) != latentsStd.size())
      ML::Util::fail("minimax latent statistics do not match zDim");
    // The factor is a power of two, so masking with factor - 1 gives the remainder; without this
    // check the latent size would be cut short silently.
    if ((execH & (spatialFactor - 1)) || (execW & (spatialFactor - 1)))
      ML::Util::fail("minimax exec shape must be divisible by " + std::to_string(spatialFactor));
    if (dimMultipliers.empty()) ML::Util::fail("minimax has no dimMultipliers");
    for (const auto& entry : params.at("schedulers")) {
      Scheduler scheduler{entry.at("f").get<std::string>(), {}};
      for (const auto& t : entry.at("tables").at("timesteps")) scheduler.timesteps.push_back(t.get<int64_t>());
      const int steps = entry.at("numInferenceSteps").get<int>();
      // denoise runs one step per timestep, so a table of another length would not match the step
      // count the user picked.
      if (int(scheduler.timesteps.size()) != steps)
        ML::Util::fail("minimax scheduler " + scheduler.f + " does not have " + std::to_string(steps) + " timesteps");
      // Keyed by step count: of two schedules with the same count, the later one replaces the
      // earlier.
      schedulers[steps] = std::move(scheduler);
    }
    if (schedulers.empty()) ML::Util::fail("minimax has no schedulers");
  }

  // The encoder's caches in the order its networks take and return them. They are bound by
  // position, so order, count and shape must match the network. The third dimension is the number
  // of past frames a cache holds.
  std::vector<Shape> encoderCacheShapes() const {
    std::vector<Shape> shapes;
    int64_t h = execH / patchSize, w = execW / patchSize;
    shapes.push_back({1, inChannels, 2, h, w});
    const size_t n = dimMultipliers.size();
    // Channel widths at the stage borders: baseDim = 96 and multipliers {1, 2, 4, 4} give 96, 96,
    // 192, 384, 384.
    std::vector<int64_t> d{baseDim};
    for (size_t k = 1; k <= n; ++k) d.push_back(int64_t(dimMultipliers[k - 1]) * baseDim);
    for (size_t i = 0; i < n; ++i) {
      // The first block of a stage changes the width from d[i] to d[i + 1], so its two caches
      // differ; the later blocks have two of the same width.
      if (numResBlocks > 0) {
        shapes.push_back({1, d[i], 2, h, w});
        shapes.push_back({1, d[i + 1], 2, h, w});
        for (int r = 1; r < numResBlocks; ++r) {
          shapes.push_back({1, d[i + 1], 2, h, w});
          shapes.push_back({1, d[i + 1], 2, h, w});
        }
      }
      // Between stages the picture is halved, and a stage that also halves the time adds a cache
      // of one frame at the new size. The last stage does neither.
      if (i + 1 < n) {
        h /= 2;
        w /= 2;
        if (i < temporalDownsample.size() && temporalDownsample[i]) shapes.push_back({1, d[i + 1], 1, h, w});
      }
    }
    // Five more caches at the smallest size. With four stages, two blocks per stage and two time
    // halvings this makes 1 + 16 + 2 + 5 = 24.
    for (int k = 0; k < 5; ++k) shapes.push_back({1, d[n], 2, h, w});
    return shapes;
  }

  // The decoder's caches, bound by position as well. It mirrors the encoder: the widths run from
  // the last multiplier to the first, and the picture doubles between stages.
  std::vector<Shape> decoderCacheShapes() const {
    std::vector<Shape> shapes;
    const size_t n = dimMultipliers.size();
    // The last multiplier appears twice at the front: decoderBaseDim = 96 and {1, 2, 4, 4} give
    // 384, 384, 384, 192, 96.
    std::vector<int64_t> e{int64_t(decoderBaseDim) * dimMultipliers[n - 1]};
    for (size_t k = 1; k <= n; ++k) e.push_back(int64_t(decoderBaseDim) * dimMultipliers[n - k]);
    int64_t h = latentH, w = latentW;
    shapes.push_back({1, zDim, 2, h, w});
    for (int k = 0; k < 4; ++k) shapes.push_back({1, e[0], 2, h, w});
    for (size_t i = 0; i < n; ++i) {
      // Without residual shortcuts a stage after the first receives half of e[i]: in the example
      // stage 2 starts from 192 channels instead of 384.
      const int64_t a = i > 0 && !isResidual ? e[i] / 2 : e[i];
      if (numResBlocks >= 0) {
        shapes.push_back({1, a, 2, h, w});
        shapes.push_back({1, e[i + 1], 2, h, w});
        // Counts from 0, unlike the encoder's loop, so a decoder stage has one block more than
        // numResBlocks.
        for (int r = 0; r < numResBlocks; ++r) {
          shapes.push_back({1, e[i + 1], 2, h, w});
          shapes.push_back({1, e[i + 1], 2, h, w});
        }
      }
      if (i + 1 < n) {
        // This cache is sized before the doubling and holds two frames, where the encoder's
        // counterpart is sized after the halving and holds one.
        if (i < temporalUpsample.size() && temporalUpsample[i]) shapes.push_back({1, e[i + 1], 2, h, w});
        h *= 2;
        w *= 2;
      }
    }
    shapes.push_back({1, e[n], 2, h, w});
    return shapes;
  }

  // The tensors get no contents here: the first-chunk networks write them before a step network
  // reads them.
  std::vector<std::shared_ptr<ML::BackendTensor>> createTensors(const std::vector<Shape>& shapes) const {
    std::vector<std::shared_ptr<ML::BackendTensor>> tensors;
    for (const Shape& shape : shapes) tensors.push_back(modelContext->createTensor(shape, ML::DataType::F16));
    return tensors;
  }

  // Maps a fraction of this window to the progress of the whole request: with a base of 0.5 and a
  // span of 0.25, 0.4 is reported as 0.6. Throws when the request is cancelled, so the places that
  // call it are also where a window can stop.
  void progress(const WindowCall& call, float fraction) const {
    checkCancelled(*call.state);
    call.state->host.setProgress(call.state->context, fraction * call.progressSpan + call.progressBase);
  }

  // Computes one window into result. A window after the first needs previousWindow and its
  // finished previousResult. The caller must not hold the backend lock over the whole call; it is
  // taken per stage, so other requests can use the backend in between.
  void computeWindow(ML::ModelCommon& common, const RenderState& state, const RenderState::Window& window,
                     const RenderState::Window* previousWindow, ML::Ptr<ML::Buffer> previousResult,
                     ML::Ptr<ML::Buffer> result, float progressBase, float progressSpan) {
    // Rough costs: gathering 0.4, encoding 1.5, each denoising step 1 and decoding 1.4. For 4
    // steps t = 7.3, and the stages end at about 0.05, 0.26, 0.81 and 1.
    const float s = float(state.inferenceSteps), c = s + 1.9f, t = c + 1.4f;
    WindowCall call{&state, progressBase, progressSpan, 0.4f / t, 1.9f / t, c / t, nullptr, {}, {}};
    const int T = temporalChunk;
    // The shortest length 1 + T * q that holds lead and own frames, with q at least 1. For 9 + 67
    // = 76 frames and T = 4: q = 78 / 4 = 19, so F = 77 frames and 20 latent frames.
    const int q = std::max(1, (window.lead + window.count + T - 2) / T);
    const int F = 1 + T * q, latentFrames = q + 1;
    const size_t HW = size_t(execH) * execW;
    // Zeros carry meaning: hasMask = 0 tells writeFrame to leave a frame alone, and a width of 0
    // in the crop table tells later windows that the range has no mask at all.
    std::memset(result->getData(), 0, result->size());
    std::vector<uint16_t> crops(3 * size_t(F) * HW, 0);
    std::vector<uint8_t> masks(size_t(F) * HW, 0);
    progress(call, 0.0f);
    if (state.maskMode == 0) {
      ML::BackendLock lock(modelContext->backendMutex());
      // Only mode 0 grows masks with a network. Its height and width are fixed to the region at
      // load time.
      call.maskModel = modelContext->loadModel(
          state.modelInfo->modelId + "_mask",
          Inpainting::freeDimOverrides({{"height", state.roi.height()}, {"width", state.roi.width()}}));
    }
    const bool holes = gatherCrops(common, call, window, previousWindow, previousResult, result, F, crops, masks);
    {
      ML::BackendLock lock(modelContext->backendMutex());
      // The model is released under the lock, like its loading and its runs.
      call.maskModel.reset();
    }
    // Without a hole in this window the networks are skipped. gatherCrops has already written the
    // zeroed result, plus whatever crop table the range has.
    if (!holes) return;
    const size_t latentCount = size_t(zDim) * latentFrames * latentH * latentW;
    std::vector<uint16_t> colourLatents(latentCount, 0), maskLatents(latentCount, 0);
    {
      ML::BackendLock lock(modelContext->backendMutex());
      encode(call, F, latentFrames, crops, masks, colourLatents, maskLatents);
    }
    crops = {};
    masks = {};
    std::vector<float> denoised(latentCount, 0.0f);
    {
      ML::BackendLock lock(modelContext->backendMutex());
      denoise(call, latentFrames, colourLatents, maskLatents, denoised);
    }
    colourLatents = {};
    maskLatents = {};
    {
      ML::BackendLock lock(modelContext->backendMutex());
      // Writes the colour planes into the records, whose boxes and soft masks gatherCrops has
      // filled in.
      decode(call, window, latentFrames, denoised, result);
    }
    progress(call, 1.0f);
  }

  // Composes the current frame from its window's record, and from the previous window's in an
  // overlap. The caller holds the backend lock, which also guards the member buffers used here.
  void writeFrame(ML::ModelCommon& common, const RenderState& state, ML::Ptr<ML::Buffer> currentResult,
                  ML::Ptr<ML::Buffer> otherResult) {
    const int W = state.roi.width(), H = state.roi.height();
    const auto frame = frames.getTensor({1, 3, H, W}, ML::DataType::F32);
    const auto staging = planar(W, H, ML::Image::RGB);
    common.imageToTensor(ML::ImageImp::makeNewImageView(state.colorInput, state.roi), staging, frame);
    // The output first becomes a copy of the colour input. Frames without a mask end there, and
    // for the others it supplies the pixels outside the crop.
    common.tensorToImage(staging, frame, ML::ImageImp::makeNewImageView(state.output, state.roi));
    const RenderState::Window& window = state.windows[size_t(state.currentWindow)];
    const size_t HW = size_t(execH) * execW, recordSize = 28 + 7 * HW;
    const auto* current =
        static_cast<const uint8_t*>(currentResult->getData()) + size_t(state.currentFrame - window.first) * recordSize;
    CropPath::CropBox box;
    std::memcpy(&box, current, sizeof box);
    if (!box.hasMask) return;
    float a = 1.0f;
    const uint8_t* other = nullptr;
    // Mixes towards this window as the overlap goes on: with 5 blend frames its first frame counts
    // for 1/6 and its fifth for 5/6. From a weight of 1 on, the other result is not looked at.
    if (otherResult && state.currentWindow > 0 && state.currentFrame < window.first + window.count - 1) {
      a = float(state.currentFrame - window.first + 1) / float(state.blendFrames + 1);
      if (a < 1.0f) {
        const RenderState::Window& before = state.windows[size_t(state.currentWindow - 1)];
        other = static_cast<const uint8_t*>(otherResult->getData()) +
                size_t(state.currentFrame - before.first) * recordSize;
        CropPath::CropBox otherBox;
        std::memcpy(&otherBox, other, sizeof otherBox);
        // The two fills are mixed pixel by pixel in the model's frame, so they must come from the
        // same crop. Later windows copy the first one's crop table, which is what keeps the boxes
        // equal.
        if (std::memcmp(&otherBox, &box, sizeof box) != 0)
          ML::Util::fail("video inpainting windows disagree on the crop of frame " +
                         std::to_string(state.currentFrame));
      }
    }
    // Boxes are relative to the region, so the region's origin is added to reach image
    // coordinates.
    const ML::Image::Rect crop{state.roi.left + box.x, state.roi.top + box.y, state.roi.left + box.x + box.w,
                               state.roi.top + box.y + box.h};
    const auto cropTensor = colourCrops.getTensor({1, 3, box.h, box.w}, ML::DataType::F32);
    const auto cropStaging = planar(box.w, box.h, ML::Image::RGB);
    common.imageToTensor(ML::ImageImp::makeNewImageView(state.colorInput, crop), cropStaging, cropTensor);
    const size_t cropPixels = size_t(box.w) * box.h;
    inputCrop.resize(3 * cropPixels);
    cropTensor->get(inputCrop.data());
    modelPlane.resize(size_t(box.sw) * box.sh);
    resampledPlane.resize(cropPixels);
    resampledMask.resize(cropPixels);
    // The scaled crop sits centred in the model's frame: execW = 256 and sw = 200 leave 28 columns
    // on the left. gatherCrops places it with the same formula; a change to one must be made to
    // both.
    const int padX = (execW - box.sw) / 2, padY = (execH - box.sh) / 2;
    const auto at = [&](int r, int c) { return size_t(padY + r) * execW + size_t(padX + c); };
    // The mask plane follows the box and the three planes of two-byte colours.
    const uint8_t* mask = current + 28 + 6 * HW;
    for (int r = 0; r < box.sh; ++r)
      for (int c = 0; c < box.sw; ++c) modelPlane[size_t(r) * box.sw + c] = mask[at(r, c)] / 255.0f;
    // Linear weights for the mask, while the colours below use the cubic filter.
    Resample::resample(modelPlane.data(), box.sw, box.sh, box.sw, resampledMask.data(), box.w, box.h, box.w,
                       Resample::Linear);
    for (int channel = 0; channel < 3; ++channel) {
      const auto* colour = reinterpret_cast<const uint16_t*>(current + 28) + channel * HW;
      const auto* otherColour = other ? reinterpret_cast<const uint16_t*>(other + 28) + channel * HW : nullptr;
      for (int r = 0; r < box.sh; ++r)
        for (int c = 0; c < box.sw; ++c) {
          float value = ML::halfToFloat(colour[at(r, c)]);
          if (otherColour) {
            const float p = ML::halfToFloat(otherColour[at(r, c)]);
            // Linear mix from the previous window's value p to this one's: p = 0.2, value = 0.8
            // and a = 1/6 give 0.3.
            value = (value - p) * a + p;
          }
          modelPlane[size_t(r) * box.sw + c] = value;
        }
      Resample::resample(modelPlane.data(), box.sw, box.sh, box.sw, resampledPlane.data(), box.w, box.h, box.w,
                         Resample::Cubic);
      float* in = inputCrop.data() + channel * cropPixels;
      // The cubic filter can overshoot, hence the clamp of the fill. Where the soft mask is 0 the
      // input value stays untouched, even outside 0 to 1.
      for (size_t k = 0; k < cropPixels; ++k)
        in[k] += (std::clamp(resampledPlane[k], 0.0f, 1.0f) - in[k]) * resampledMask[k];
    }
    cropTensor->set(inputCrop.data());
    // Replaces just the crop in the output, over the copy made at the start.
    common.tensorToImage(cropStaging, cropTensor, ML::ImageImp::makeNewImageView(state.output, crop));
  }

 private:
  // Turns one frame's mask into bytes of the region's size, non-zero for the hole, and returns
  // whether there is one. Mode 1 keeps soft values, mode 0 gives the grown mask. Takes the lock
  // itself, after the host calls.
  bool readMask(ML::ModelCommon& common, WindowCall& call, int frame, std::vector<uint8_t>& out) {
    const RenderState& state = *call.state;
    const ML::Ptr<ML::Image> mask = state.loadMask(frame);
    mask->getData();
    const ML::Ptr<ML::Image> view = ML::ImageImp::makeNewImageView(mask, state.roi);
    const int W = state.roi.width(), H = state.roi.height();
    ML::BackendLock lock(modelContext->backendMutex());
    const auto input = maskInputs.getTensor({1, 1, H, W}, ML::DataType::F32);
    common.imageToTensor(view, planar(W, H, ML::Image::R), input);
    out.resize(size_t(W) * H);
    if (state.maskMode == 1) {
      call.scratch.resize(out.size());
      input->get(call.scratch.data());
      for (size_t i = 0; i < out.size(); ++i) {
        // Faint values are dropped: 0.01 rounds to 3 of 255 and becomes 0, while 0.02 rounds to 5
        // and stays. Noise in the mask therefore does not open a hole or widen a crop.
        const long q = std::lround(std::clamp(call.scratch[i], 0.0f, 1.0f) * 255);
        out[i] = q <= 3 ? 0 : uint8_t(q);
      }
    } else {
      // The hole is grown by twice the feather as well, so a grow of 4 and a feather of 3 make a
      // radius of 10, and the soft edge falls mostly outside the original hole.
      const float radius = float(state.maskGrow + (state.maskFeather > 0 ? int(std::ceil(2 * state.maskFeather)) : 0));
      const auto radiusTensor = radii.getTensor({1}, ML::DataType::F32);
      radiusTensor->set(&radius);
      const auto grown = maskOutputs.getTensor({1, 1, H, W}, ML::DataType::U8);
      call.maskModel->run({input, radiusTensor}, {grown});
      grown->get(out.data());
    }
    return std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; });
  }

  // Reads one crop of a frame as three consecutive float planes at its original size. The image is
  // fetched before the lock is taken.
  void readColourCrop(ML::ModelCommon& common, const RenderState& state, int frame, const CropPath::CropBox& box,
                      std::vector<float>& out) {
    const ML::Image::Rect rect{state.roi.left + box.x, state.roi.top + box.y, state.roi.left + box.x + box.w,
                               state.roi.top + box.y + box.h};
    const ML::Ptr<ML::Image> image = state.loadInput(frame);
    image->getData();
    const ML::Ptr<ML::Image> view = ML::ImageImp::makeNewImageView(image, rect);
    out.resize(3 * size_t(box.w) * box.h);
    ML::BackendLock lock(modelContext->backendMutex());
    const auto tensor = colourCrops.getTensor({1, 3, box.h, box.w}, ML::DataType::F32);
    common.imageToTensor(view, planar(box.w, box.h, ML::Image::RGB), tensor);
    tensor->get(out.data());
  }

  // Fills the window's boxes, crop table and soft masks in result, and the model's input frames in
  // crops and masks. Returns false when no own frame has a hole; the boxes that are known are
  // written by then. It runs without the lock, which its helpers take for each frame.
  bool gatherCrops(ML::ModelCommon& common, WindowCall& call, const RenderState::Window& window,
                   const RenderState::Window* previousWindow, ML::Ptr<ML::Buffer> previousResult,
                   ML::Ptr<ML::Buffer> result, int F, std::vector<uint16_t>& crops, std::vector<uint8_t>& masks) {
    const RenderState& state = *call.state;
    const size_t HW = size_t(execH) * execW, recordSize = 28 + 7 * HW;
    const int n = state.lastFrame - state.firstFrame + 1;
    const int roiW = state.roi.width(), roiH = state.roi.height();
    auto* out = static_cast<uint8_t*>(result->getData());
    // The crop table starts right after the last record and has one box per frame of the range,
    // not of the window.
    auto* table = reinterpret_cast<CropPath::CropBox*>(out + size_t(window.count) * recordSize);
    std::vector<bool> holes(size_t(window.count), false);
    // A later window copies the crop plan instead of making its own. This keeps the rectangles the
    // same over the range and saves reading masks outside the window.
    if (previousWindow) {
      const auto* from = static_cast<const uint8_t*>(previousResult->getData()) + previousWindow->count * recordSize;
      std::memcpy(table, from, size_t(n) * sizeof(CropPath::CropBox));
      // A first box of width 0 is the mark of a range without a mask: its first window never
      // planned any crops.
      if (window.count == 0 || table[0].w == 0) return false;
      for (int i = 0; i < window.count; ++i) {
        progress(call, i * call.gatherShare * 0.5f / window.count);
        holes[size_t(i)] = readMask(common, call, window.first + i, call.maskBytes);
      }
    } else {
      // The first window reads the masks of the whole range, because the smooth crop path depends
      // on all of them.
      std::vector<CropPath::Span> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
      bool any = false;
      for (int frame = state.firstFrame; frame <= state.lastFrame; ++frame) {
        progress(call, (frame - state.firstFrame) * call.gatherShare * 0.5f / n);
        // A frame without a hole keeps its empty span, which fillGaps replaces from the
        // neighbouring frames.
        if (!readMask(common, call, frame, call.maskBytes)) continue;
        int xMin = roiW, xMax = -1, yMin = roiH, yMax = -1;
        for (int y = 0; y < roiH; ++y)
          for (int x = 0; x < roiW; ++x)
            if (call.maskBytes[size_t(y) * roiW + x]) {
              xMin = std::min(xMin, x), xMax = std::max(xMax, x), yMin = std::min(yMin, y), yMax = std::max(yMax, y);
            }
        const size_t k = size_t(frame - state.firstFrame);
        // The bounds are inclusive pixel positions: a hole in columns 10 to 19 gives {10, 19}.
        xs[k] = {double(xMin), double(xMax)};
        ys[k] = {double(yMin), double(yMax)};
        any = true;
        if (frame >= window.first && frame < window.first + window.count) holes[size_t(frame - window.first)] = true;
      }
      // The table stays zero here, which is how later windows learn that there is nothing to fill.
      if (!any) return false;
      CropPath::fillGaps(xs);
      CropPath::fillGaps(ys);
      const auto boxes = CropPath::planCrops(xs, ys, execW, execH, roiW, roiH);
      std::copy(boxes.begin(), boxes.end(), table);
    }
    bool anyHole = false;
    for (int i = 0; i < window.count; ++i) {
      // The table is indexed from the range's first frame, the records from the window's. hasMask
      // is set in the record's copy, so writeFrame sees which frames really have a hole.
      CropPath::CropBox box = table[window.first + i - state.firstFrame];
      box.hasMask = holes[size_t(i)] ? 1 : 0;
      anyHole = anyHole || holes[size_t(i)];
      std::memcpy(out + size_t(i) * recordSize, &box, sizeof box);
    }
    if (!anyHole) return false;
    // The position of a crop pixel in the centred model frame; the padding around it is never
    // written and stays zero.
    const auto place = [&](const CropPath::CropBox& box, int r, int c) {
      return size_t((execH - box.sh) / 2 + r) * execW + size_t((execW - box.sw) / 2 + c);
    };
    std::vector<float> crop, scaled, hole, soft, featherScratch;
    // Lead frames are the input with the previous window's fill laid over it. Their mask planes
    // stay 0, so the model sees them as known picture and continues from them. With first = 71 and
    // a lead of 9 they are frames 62 to 70.
    for (int s = 0; s < window.lead; ++s) {
      const int frame = window.first - window.lead + s;
      const uint8_t* record =
          static_cast<const uint8_t*>(previousResult->getData()) + size_t(frame - previousWindow->first) * recordSize;
      CropPath::CropBox box;
      std::memcpy(&box, record, sizeof box);
      readColourCrop(common, state, frame, box, crop);
      scaled.resize(size_t(box.sw) * box.sh);
      for (int c = 0; c < 3; ++c) {
        Resample::resample(crop.data() + size_t(c) * box.w * box.h, box.w, box.h, box.w, scaled.data(), box.sw, box.sh,
                           box.sw, Resample::Linear);
        const auto* previousColour = reinterpret_cast<const uint16_t*>(record + 28) + c * HW;
        const uint8_t* previousMask = record + 28 + 6 * HW;
        for (int r = 0; r < box.sh; ++r)
          for (int col = 0; col < box.sw; ++col) {
            const float v = std::clamp(scaled[size_t(r) * box.sw + col], 0.0f, 1.0f);
            const size_t p = place(box, r, col);
            const float previous = ML::halfToFloat(previousColour[p]), m = previousMask[p] / 255.0f;
            // crops is ordered by channel, then frame, then pixel. A previous mask of 0 leaves the
            // input colour, one of 255 takes the earlier fill whole.
            crops[(size_t(c) * F + s) * HW + p] = ML::floatToHalf((previous - v) * m + v);
          }
      }
    }
    for (int i = 0; i < window.count; ++i) {
      progress(call, (i * 0.5f / window.count + 0.5f) * call.gatherShare);
      const int frame = window.first + i, position = window.lead + i;
      uint8_t* record = out + size_t(i) * recordSize;
      CropPath::CropBox box;
      std::memcpy(&box, record, sizeof box);
      const size_t pixels = size_t(box.w) * box.h, scaledPixels = size_t(box.sw) * box.sh;
      if (holes[size_t(i)]) {
        // The mask is read a second time: the pass above kept just a flag for each frame, so that
        // the masks of a long range are not held in memory.
        readMask(common, call, frame, call.maskBytes);
        std::vector<uint8_t> cropBytes(pixels);
        for (int r = 0; r < box.h; ++r)
          for (int c = 0; c < box.w; ++c)
            cropBytes[size_t(r) * box.w + c] = call.maskBytes[size_t(box.y + r) * roiW + size_t(box.x + c)];
        std::vector<float> holeValues(pixels), softValues(pixels);
        for (size_t k = 0; k < pixels; ++k) holeValues[k] = cropBytes[k] ? 1.0f : 0.0f;
        // Mode 1 takes the mask's own values as soft weights; mode 0 blurs the grown hole by the
        // feather, or keeps it hard when the feather is 0.
        if (state.maskMode == 1) {
          for (size_t k = 0; k < pixels; ++k) softValues[k] = cropBytes[k] / 255.0f;
        } else {
          Inpainting::MaskOps::feather(cropBytes.data(), softValues.data(), featherScratch, box.w, box.h,
                                       state.maskFeather);
        }
        hole.resize(scaledPixels);
        soft.resize(scaledPixels);
        Resample::resample(holeValues.data(), box.w, box.h, box.w, hole.data(), box.sw, box.sh, box.sw,
                           Resample::Linear);
        Resample::resample(softValues.data(), box.w, box.h, box.w, soft.data(), box.sw, box.sh, box.sw,
                           Resample::Linear);
        uint8_t* softPlane = record + 28 + 6 * HW;
        for (int r = 0; r < box.sh; ++r)
          for (int c = 0; c < box.sw; ++c) {
            const size_t k = size_t(r) * box.sw + c, p = place(box, r, c);
            // Two masks from one hole: a model pixel that the hole touches at all is masked for
            // the network, while the soft plane is what writeFrame later blends with.
            if (hole[k] > 0) masks[size_t(position) * HW + p] = 1;
            softPlane[p] = uint8_t(std::lroundf(std::clamp(soft[k], 0.0f, 1.0f) * 255));
          }
      }
      readColourCrop(common, state, frame, box, crop);
      scaled.resize(scaledPixels);
      for (int c = 0; c < 3; ++c) {
        Resample::resample(crop.data() + size_t(c) * pixels, box.w, box.h, box.w, scaled.data(), box.sw, box.sh, box.sw,
                           Resample::Linear);
        for (int r = 0; r < box.sh; ++r)
          for (int col = 0; col < box.sw; ++col) {
            const size_t p = place(box, r, col);
            // Hidden pixels become mid grey, so nothing of the covered content reaches the
            // encoder. The test relies on masks having been filled for this frame just above.
            const float v =
                masks[size_t(position) * HW + p] ? 0.5f : std::clamp(scaled[size_t(r) * box.sw + col], 0.0f, 1.0f);
            crops[(size_t(c) * F + position) * HW + p] = ML::floatToHalf(v);
          }
      }
    }
    // The model needs F frames, so the last real one is repeated with its mask: 76 real frames and
    // F = 77 take one copy. decode drops these positions again.
    const int last = window.lead + window.count - 1;
    for (int position = last + 1; position < F; ++position) {
      std::copy_n(masks.begin() + long(size_t(last) * HW), HW, masks.begin() + long(size_t(position) * HW));
      for (int c = 0; c < 3; ++c)
        std::copy_n(crops.begin() + long((size_t(c) * F + last) * HW), HW,
                    crops.begin() + long((size_t(c) * F + position) * HW));
    }
    return true;
  }

  // Encodes the colour frames and then the masks with the same VAE, one latent frame per chunk.
  // The caller holds the lock.
  void encode(const WindowCall& call, int F, int L, const std::vector<uint16_t>& crops,
              const std::vector<uint8_t>& masks, std::vector<uint16_t>& colourLatents,
              std::vector<uint16_t>& maskLatents) {
    const int T = temporalChunk;
    const size_t HW = size_t(execH) * execW, latentPlane = size_t(latentH) * latentW;
    const auto first = modelContext->loadModel(f + "_vae_encoder_first", "");
    const auto step = modelContext->loadModel(f + "_vae_encoder_step", "");
    const auto firstInput = modelContext->createTensor({1, 3, 1, execH, execW}, ML::DataType::F16);
    const auto stepInput = modelContext->createTensor({1, 3, T, execH, execW}, ML::DataType::F16);
    const auto latent = modelContext->createTensor({1, zDim, 1, latentH, latentW}, ML::DataType::F16);
    std::vector<uint16_t> values, latentValues(size_t(zDim) * latentPlane);
    for (int pass = 0; pass < 2; ++pass) {
      // The mask pass gets its own caches, so nothing from the colour pass carries over.
      auto caches = createTensors(encoderCacheShapes());
      std::vector<uint16_t>& destination = pass == 0 ? colourLatents : maskLatents;
      for (int i = 0; i < L; ++i) {
        checkCancelled(*call.state);
        call.state->host.setProgress(
            call.state->context,
            call.progressBase +
                call.progressSpan *
                    (call.gatherShare + float(pass * L + i) * (call.encodeEnd - call.gatherShare) / float(2 * L)));
        // The first chunk is a single frame and the others are T long: with T = 4 chunk 1 takes
        // frames 1 to 4 and chunk 2 frames 5 to 8.
        const int count = i == 0 ? 1 : T, start = i == 0 ? 0 : T * (i - 1) + 1;
        values.assign(3 * size_t(count) * HW, 0);
        for (int c = 0; c < 3; ++c)
          for (int k = 0; k < count; ++k) {
            uint16_t* to = values.data() + (size_t(c) * count + k) * HW;
            const int frame = std::min(start + k, F - 1);
            if (pass == 0) {
              std::copy_n(crops.data() + (size_t(c) * F + frame) * HW, HW, to);
            } else {
              const uint8_t* mask = masks.data() + size_t(frame) * HW;
              // 0x3C00 is 1.0 as a half float. The mask is repeated over three channels, since the
              // encoder expects a colour picture.
              for (size_t p = 0; p < HW; ++p) to[p] = mask[p] ? 0x3C00 : 0;
            }
          }
        std::vector<std::shared_ptr<ML::BackendTensor>> inputs{i == 0 ? firstInput : stepInput}, outputs{latent};
        (i == 0 ? firstInput : stepInput)->set(values.data());
        // The first network takes no caches and just fills them; a step network gets the same
        // tensors as inputs and outputs, so the state moves on in place. Chunks must therefore run
        // in order.
        if (i > 0) inputs.insert(inputs.end(), caches.begin(), caches.end());
        outputs.insert(outputs.end(), caches.begin(), caches.end());
        (i == 0 ? first : step)->run(inputs, outputs);
        latent->get(latentValues.data());
        for (int c = 0; c < zDim; ++c)
          for (size_t k = 0; k < latentPlane; ++k) {
            const float v = ML::halfToFloat(latentValues[size_t(c) * latentPlane + k]);
            // Scales each latent channel by its own mean and deviation; decode undoes this with
            // the same values.
            destination[(size_t(c) * L + i) * latentPlane + k] =
                ML::floatToHalf((v - latentsMean[size_t(c)]) / latentsStd[size_t(c)]);
          }
      }
    }
  }

  // Turns seeded noise into the clean latent, guided by the two encoded latents. denoised is both
  // the work buffer and the result. The caller holds the lock.
  void denoise(const WindowCall& call, int L, const std::vector<uint16_t>& colourLatents,
               const std::vector<uint16_t>& maskLatents, std::vector<float>& denoised) {
    const auto found = schedulers.find(call.state->inferenceSteps);
    // RenderState accepts only offered step counts, and the constructor builds this map from the
    // same list.
    if (found == schedulers.end()) throw std::out_of_range("unordered_map::at: key not found");
    const Scheduler& schedule = found->second;
    const auto transformer = modelContext->loadModel(f + "_transformer", "");
    const auto scheduler = modelContext->loadModel(schedule.f, "");
    const ML::DataType F32 = ML::DataType::F32;
    const std::vector<int64_t> shape{1, zDim, L, latentH, latentW};
    const size_t count = denoised.size();
    // Three blocks of zDim channels: the current sample, the colour latents and the mask latents.
    // With a batch of one they lie one after the other, so plain copies at count and 2 * count
    // place them. The last two stay the same for each step.
    const auto input = modelContext->createTensor({1, 3 * zDim, L, latentH, latentW}, ML::DataType::F16);
    const auto timestep = modelContext->createTensor({1}, ML::DataType::I64);
    const auto transformerOutput = modelContext->createTensor(shape, ML::DataType::F16);
    const auto modelOutput = modelContext->createTensor(shape, F32);
    auto sample = modelContext->createTensor(shape, F32), history1 = modelContext->createTensor(shape, F32),
         history2 = modelContext->createTensor(shape, F32), history3 = modelContext->createTensor(shape, F32);
    const auto stepIndex = modelContext->createTensor({1}, ML::DataType::I64);
    auto newSample = modelContext->createTensor(shape, F32), newHistory1 = modelContext->createTensor(shape, F32),
         newHistory3 = modelContext->createTensor(shape, F32);
    std::vector<uint16_t> inputValues(3 * count);
    std::copy(colourLatents.begin(), colourLatents.end(), inputValues.begin() + long(count));
    std::copy(maskLatents.begin(), maskLatents.end(), inputValues.begin() + long(2 * count));
    std::mt19937 generator(static_cast<uint32_t>(call.state->seed));
    // The same draw as Inpainting::gaussianNoise, but rounded through half precision, so the
    // scheduler's first sample equals what the transformer is given.
    for (float& value : denoised) {
      const double a = generator(), b = generator();
      const double u1 = (a + 0.5) * 2.3283064365386963e-10, u2 = (b + 0.5) * 2.3283064365386963e-10;
      value = ML::halfToFloat(ML::floatToHalf(float(std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2))));
    }
    sample->set(denoised.data());
    const std::vector<float> zeros(count, 0.0f);
    // The scheduler reads its histories from the first step on, when there are no earlier outputs
    // yet, so they start as zeros.
    for (const auto& history : {history1, history2, history3}) history->set(zeros.data());
    std::vector<uint16_t> outputHalves(count);
    std::vector<float> outputValues(count);
    const size_t n = schedule.timesteps.size();
    for (size_t k = 0; k < n; ++k) {
      progress(call, call.encodeEnd + (call.denoiseEnd - call.encodeEnd) * float(k) / float(n));
      for (size_t i = 0; i < count; ++i) inputValues[i] = ML::floatToHalf(denoised[i]);
      input->set(inputValues.data());
      timestep->set(&schedule.timesteps[k]);
      transformer->run({input, timestep}, {transformerOutput});
      transformerOutput->get(outputHalves.data());
      for (size_t i = 0; i < count; ++i) outputValues[i] = ML::halfToFloat(outputHalves[i]);
      modelOutput->set(outputValues.data());
      const int64_t index = int64_t(k);
      stepIndex->set(&index);
      // The outputs go to separate tensors, because the inputs must stay intact while the network
      // runs; the swaps below then turn them into the next step's inputs.
      scheduler->run({modelOutput, sample, history1, history2, history3, stepIndex},
                     {newSample, newHistory1, newHistory3});
      std::swap(sample, newSample);
      std::swap(history3, newHistory3);
      // Shifts the history by one: the newest output becomes history1, the old history1 becomes
      // history2, and the tensor of the old history2 is reused for the next output. No tensor data
      // is copied, and no tensor is input and output at once.
      auto oldHistory2 = history2;
      history2 = history1;
      history1 = newHistory1;
      newHistory1 = oldHistory2;
      // The next step's transformer input is made from this copy, and after the last step it is
      // the result.
      sample->get(denoised.data());
    }
  }

  // Decodes the latent frames in order and stores the window's own frames as half-float colours in
  // its records. The caller holds the lock.
  void decode(const WindowCall& call, const RenderState::Window& window, int L, const std::vector<float>& denoised,
              ML::Ptr<ML::Buffer> result) {
    const int T = temporalChunk;
    const size_t HW = size_t(execH) * execW, latentPlane = size_t(latentH) * latentW, recordSize = 28 + 7 * HW;
    const auto first = modelContext->loadModel(f + "_vae_decoder_first", "");
    const auto step = modelContext->loadModel(f + "_vae_decoder_step", "");
    const auto latent = modelContext->createTensor({1, zDim, 1, latentH, latentW}, ML::DataType::F16);
    const auto firstOutput = modelContext->createTensor({1, 3, 1, execH, execW}, ML::DataType::F16);
    const auto stepOutput = modelContext->createTensor({1, 3, T, execH, execW}, ML::DataType::F16);
    auto caches = createTensors(decoderCacheShapes());
    std::vector<uint16_t> latentValues(size_t(zDim) * latentPlane), frames;
    auto* out = static_cast<uint8_t*>(result->getData());
    for (int i = 0; i < L; ++i) {
      progress(call, call.denoiseEnd + float(i) * (1 - call.denoiseEnd) / float(L));
      for (int c = 0; c < zDim; ++c)
        for (size_t k = 0; k < latentPlane; ++k)
          latentValues[size_t(c) * latentPlane + k] = ML::floatToHalf(
              denoised[(size_t(c) * L + i) * latentPlane + k] * latentsStd[size_t(c)] + latentsMean[size_t(c)]);
      latent->set(latentValues.data());
      std::vector<std::shared_ptr<ML::BackendTensor>> inputs{latent};
      // As in encode, the first network only writes the caches and the later ones carry them on,
      // so even chunks that hold nothing but lead frames have to be decoded.
      if (i > 0) inputs.insert(inputs.end(), caches.begin(), caches.end());
      const auto& output = i == 0 ? firstOutput : stepOutput;
      std::vector<std::shared_ptr<ML::BackendTensor>> outputs{output};
      outputs.insert(outputs.end(), caches.begin(), caches.end());
      (i == 0 ? first : step)->run(inputs, outputs);
      const int produced = i == 0 ? 1 : T, start = i == 0 ? 0 : T * (i - 1) + 1;
      frames.resize(3 * size_t(produced) * HW);
      output->get(frames.data());
      for (int g = 0; g < produced; ++g) {
        // Converts a position in the model's clip to one in the window. With T = 4 and a lead of
        // 9, chunk 3 covers positions 9 to 12, the window's frames 0 to 3.
        const int l = start + g - window.lead;
        if (l < 0) continue;
        // Positions past the window are the repeated frames that filled the clip up to F.
        if (l >= window.count) break;
        auto* colour = reinterpret_cast<uint16_t*>(out + size_t(l) * recordSize + 28);
        for (int c = 0; c < 3; ++c)
          for (size_t p = 0; p < HW; ++p) {
            const float x = ML::halfToFloat(frames[(size_t(c) * produced + g) * HW + p]);
            // The decoder's range of -1 to 1 becomes 0 to 1: -1 gives 0, 0 gives 0.5, and
            // overshoot is cut.
            colour[size_t(c) * HW + p] = ML::floatToHalf(std::clamp(x * 0.5f + 0.5f, 0.0f, 1.0f));
          }
      }
    }
  }

  // Must stay the first member: the tensor members below are built from it in the constructor.
  std::shared_ptr<ML::ModelContext> modelContext;
  std::string f;
  int32_t execH = 0, execW = 0, latentH = 0, latentW = 0, zDim = 0, temporalChunk = 1, spatialFactor = 1;
  int32_t inChannels = 0, patchSize = 1, baseDim = 0, decoderBaseDim = 0, numResBlocks = 0;
  bool isResidual = false;
  std::vector<int32_t> dimMultipliers;
  std::vector<bool> temporalDownsample, temporalUpsample;
  std::vector<float> latentsMean, latentsStd;
  // Keyed by the number of inference steps.
  std::unordered_map<int32_t, Scheduler> schedulers;
  ML::MultiTensor maskInputs, maskOutputs, radii, colourCrops, frames;
  // Work buffers of writeFrame, kept to avoid new allocations for each frame; they rely on its
  // caller holding the lock.
  std::vector<float> inputCrop, modelPlane, resampledPlane, resampledMask;
};

// Works without a backend: the constructor just stores the null context, and the shape functions
// use nothing but numbers from params.
std::vector<std::vector<int64_t>> miniMaxCacheShapes(const nlohmann::json& params, bool decoder) {
  const MiniMax model(nullptr, params);
  return decoder ? model.decoderCacheShapes() : model.encoderCacheShapes();
}

// Brings the windows up to the current one into the cache, then writes the frame. A window needs
// its predecessor's result, so the first request deep in a range computes the windows before it as
// well, and later ones find them cached.
void Context::render(ML::Plugin::Host& host, void* context, bool query, const ModelInfo& info, ML::Plugin::Target) {
  RenderState state(host, context, query, info);
  if (query) return;
  state.validate();
  const bool blend = state.blendCase();
  ML::Ptr<ML::Buffer> previous;
  const int f = state.firstWindowToCompute(&previous), a = state.currentWindow;
  // Shares out the progress by the frames each window has to process; windows that are already
  // cached count for nothing.
  std::vector<float> weights(state.windows.size(), 0.0f);
  float total = 0;
  for (int j = f; j <= a; ++j) {
    const auto& window = state.windows[size_t(j)];
    if (!ML::Util::getResultOrThrow(host.getCached(context, ML::MakeString(window.key))))
      weights[size_t(j)] = float(window.lead + window.count);
    total += weights[size_t(j)];
  }
  ML::Ptr<ML::Buffer> otherResult;
  // Here the previous window was found in the cache and the loop starts after it, so its result is
  // taken now. When the loop computes it instead, it is picked up at a - 1.
  if (blend && f == a) otherResult = previous;
  float done = 0;
  for (int j = f; j <= a; ++j) {
    const auto& window = state.windows[size_t(j)];
    // With nothing left to compute the total is 0, and the division is avoided.
    const float base = total > 0 ? done / total : 0.0f, span = total > 0 ? weights[size_t(j)] / total : 1.0f;
    done += weights[size_t(j)];
    // The record lives on this stack frame and is handed over by address, so it is valid just for
    // the getCachedOrCompute call below.
    ComputeWindowCall call{.context = this,
                           .state = &state,
                           .window = &window,
                           .previousWindow = j > 0 ? &state.windows[size_t(j - 1)] : nullptr,
                           .previousResult = previous,
                           .progressBase = base,
                           .progressSpan = span};
    // Each result becomes the next window's previousResult. If the loop does not run at all,
    // previous already is the current window's cached result.
    previous = ML::Util::getResultOrThrow(
        host.getCachedOrCompute(context, &call, ML::MakeString(window.key), window.resultSize, &computeWindow_static));
    // The records are read at offsets up to resultSize, so a shorter buffer must not get further
    // than this.
    if (previous->size() < window.resultSize) ML::Util::fail("cached video inpainting result has an unexpected size");
    if (blend && j == a - 1) otherResult = previous;
  }
  // Called before the lock, so getting at the pixels does not hold it. The lock is also not held
  // during the loop above, where the window computation takes it itself.
  state.colorInput->getData();
  ML::BackendLock lock(modelContext->backendMutex());
  getModel(state)->writeFrame(*modelCommon, state, previous, otherResult);
}

// Called back by the host's cache to fill a window's buffer. It gets its arguments through the
// ComputeWindowCall that render set up; the first parameter is not used.
ML::Result<ML::Void> Context::computeWindow_static(void*, void* call, ML::Ptr<ML::Buffer> buffer) {
  const ComputeWindowCall& record = *static_cast<const ComputeWindowCall*>(call);
  return ML::runCallback([&] {
    Context& self = *record.context;
    // The model is taken under the lock but kept by this call, so that a switch to another entry meanwhile does not
    // destroy it; the computation takes the lock itself around each backend stage.
    std::shared_ptr<MiniMax> minimax;
    {
      ML::BackendLock lock(self.modelContext->backendMutex());
      minimax = self.getModel(*record.state);
    }
    minimax->computeWindow(*self.modelCommon, *record.state, *record.window, record.previousWindow,
                           record.previousResult, std::move(buffer), record.progressBase, record.progressSpan);
  });
}

// Both callers hold the backend lock, which guards the cached model and its id. The model is
// rebuilt when the id changes, while a computation still running keeps the old one alive through
// its own pointer.
std::shared_ptr<MiniMax> Context::getModel(const RenderState& state) {
  const ModelInfo& info = *state.modelInfo;
  if (model && info.modelId == cachedModelId) return model;
  // Cleared first and set last, so an unknown name or a failed construction leaves no model cached
  // and the next request tries again.
  cachedModelId.clear();
  model.reset();
  const std::string name = info.params.at("name").get<std::string>();
  if (name != "minimax") ML::Util::fail("unknown video inpainting model: " + name);
  model = std::make_shared<MiniMax>(modelContext, info.params);
  cachedModelId = info.modelId;
  return model;
}

// Registers Context for this model type during static initialisation.
const ML::ModelRegistration<Context> kRegistration("video_inpainting");

}  // namespace VideoInpainting
