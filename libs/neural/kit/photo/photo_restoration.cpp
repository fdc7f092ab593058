/*
 * Restores a photo region as a whole, refines the faces in it, or does both. RenderState gathers
 * and checks the host's images and settings, and a query ends there. Under the backend lock, a
 * render first fills the output region, either with the restored image or with a plain copy of the
 * input, because face refinement then detects and edits faces in place in that output. TempState
 * keeps the networks, tensors and face buffers that both steps share, for one model id at a time.
 */
#include "neural/kit/photo/photo_restoration.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/tiled_execution.h"
#include "neural/kit/util.h"
#include "neural/kit/yolo7/detection.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace PhotoRestoration {

namespace {

const ML::ModelRegistration<Context> registration("photo_restoration");
constexpr int kMainLayer = 0, kScratchLayer = 2;
constexpr int kFaceSide = 512;
// Face crops reach half as far again beyond the detected box.
constexpr float kCropGrowth = 1.5f;
constexpr int kFeather = 16;

// Planar CHW matches the {1, channels, height, width} tensors these images are paired with in the
// conversions.
ML::Ptr<ML::Image> formatImage(const ML::Image::Rect& rect, ML::Image::ChannelFormat format, ML::DataType type) {
  return ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, rect, format, ML::Image::CHW, type));
}

}  // namespace

// The region is read before the images because each is checked against it. Having nothing to do,
// or no output image, ends as a cancel, while a missing input is a failure.
RenderState::RenderState(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info)
    : host(host), request(request), modelInfo(&info) {
  currentFrame = host.getCurrentFrameIdx(request);
  restoreFullImage = host.getIntParam(request, PARAM_RESTORE_FULL_IMAGE, 0) != 0;
  refineFaces = host.getIntParam(request, PARAM_REFINE_FACES, 0) != 0;
  if (!restoreFullImage && !refineFaces) {
    g_logWarning("Host returned 0 for restoreFullImage and refineFaces. Nothing to do!");
    throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
  }
  roi = ML::Util::getResultOrThrow(host.getROI(request, currentFrame));
  output = ML::Util::getResultOrThrow(host.getOutputImage(request, currentFrame, kMainLayer));
  if (!output) {
    g_logWarning("Attempting to render PhotoRestoration without providing output image. nothing to do, returning!");
    throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
  }
  checkImageCoversRect(output, "output", query);
  input = ML::Util::getResultOrThrow(host.getInputImage(request, currentFrame, roi, kMainLayer));
  if (!input) ML::Util::fail("Input image is required!");
  checkImageCoversRect(input, "input", query);
  // The scratch settings matter only to full restoration, so they are not read when only faces are
  // refined.
  if (restoreFullImage) {
    removeScratches = host.getIntParam(request, PARAM_REMOVE_SCRATCHES, 0) != 0;
    if (removeScratches) {
      // Unlike the input, the mask may be missing; only then is the host asked for a mask output.
      scratchMask = ML::Util::getResultOrThrow(host.getInputImage(request, currentFrame, roi, kScratchLayer));
      if (scratchMask) {
        checkImageCoversRect(scratchMask, "scratch mask", query);
      } else {
        scratchMaskOutput = ML::Util::getResultOrThrow(host.getOutputImage(request, currentFrame, kScratchLayer));
        if (scratchMaskOutput) checkImageCoversRect(scratchMaskOutput, "scratch mask output", query);
      }
    }
  }
  // restoreFullImage divides by this value, so zero must not get past the check below.
  padding = info.params.at("padding").get<int>();
  // The region is padded up to a multiple of it: a model entry with none of use is refused.
  if (padding < 1) ML::Util::fail("padding " + std::to_string(padding) + " in the model entry must be positive");
}

// Needs roi and currentFrame to be set already. A query passes without any check.
void RenderState::checkImageCoversRect(const ML::Ptr<ML::Image>& image, const std::string& name, bool query) const {
  if (query || ML::Util::rectACoversRectB(image->getRect(), roi)) return;
  ML::Util::fail(name + " rect " + ML::Util::getRectString(image->getRect()) + " must cover ROI rect " +
                 ML::Util::getRectString(roi) + " for frame " + std::to_string(currentFrame));
}

// Loads the four networks of one model entry, named by its id plus a suffix. Tensors are F32 on
// Core ML and F16 elsewhere; the face buffers hold 512 × 512 × 3 bytes each.
TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state)
    : dataType(context->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16),
      maskTensors(context),
      inputTensors(context),
      outputTensors(context),
      blendTensors(context),
      sourceFaceBuffer(size_t(kFaceSide) * kFaceSide * 3),
      enhancedFaceBuffer(size_t(kFaceSide) * kFaceSide * 3),
      rowWeights(context),
      columnWeights(context) {
  const std::string& id = state.modelInfo->modelId;
  restoreModel = context->loadModel(id + "_rest", "");
  scratchModel = context->loadModel(id + "_scr", "");
  faceModel = context->loadModel(id + "_fe", "");
  faceBlendModel = context->loadModel(id + "_fe_blend", "");
  faceFormatImage = formatImage({0, 0, kFaceSide, kFaceSide}, ML::Image::RGB, dataType);
  faceInput = context->createTensor({1, 3, kFaceSide, kFaceSide}, dataType);
  faceOutput = context->createTensor({1, 3, kFaceSide, kFaceSide}, dataType);
  // The two face images are laid over the byte vectors, which must therefore not be resized while
  // the images are in use.
  sourceFace = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, kFaceSide, kFaceSide}, ML::Image::RGB, ML::Image::CHW,
                                                   ML::DataType::U8, sourceFaceBuffer.data(), 0, 0));
  enhancedFace = ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, kFaceSide, kFaceSide}, ML::Image::RGB, ML::Image::CHW,
                                                     ML::DataType::U8, enhancedFaceBuffer.data(), 0, 0));
}

// Keeps the networks of one model id only. The plugin stage is set to 1 while they load and
// returned to 0 whether loading succeeds or fails.
std::shared_ptr<TempState> Context::getTempState(const RenderState& state) {
  const std::string& key = state.modelInfo->modelId;
  if (const auto found = tempStates.find(key); found != tempStates.end()) return found->second;
  state.host.setPluginStage(state.request, ML::Plugin::PluginStage(1));
  // The old entry is dropped before loading, so the map never holds two sets of networks. If
  // loading fails the map stays empty and the next render tries again.
  tempStates.clear();
  try {
    auto temp = std::make_shared<TempState>(modelContext, state);
    tempStates.emplace(key, temp);
  } catch (...) {
    state.host.setPluginStage(state.request, ML::Plugin::PluginStage(0));
    // Must stay inside the handler, where the current exception's message can still be read.
    ML::Util::fail(ML::Util::getCurrentErrorMessage());
  }
  state.host.setPluginStage(state.request, ML::Plugin::PluginStage(0));
  return tempStates.at(key);
}

void Context::render(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState state(host, request, query, info);
  if (query) return;
  // Pixels are fetched before the lock is taken, since the first read of a host image is a host
  // call.
  state.input->getData();
  if (state.scratchMask) state.scratchMask->getData();
  std::unique_lock lock(modelContext->backendMutex());
  const std::shared_ptr<TempState> temp = getTempState(state);
  const ML::Ptr<ML::Image> inView = ML::ImageImp::makeNewImageView(state.input, state.roi);
  const ML::Ptr<ML::Image> outView = ML::ImageImp::makeNewImageView(state.output, state.roi);
  // Either branch must fill outView before refineFaces, which takes its faces from there and not
  // from the input.
  if (state.restoreFullImage)
    restoreFullImage(state, *temp, inView, outView);
  else
    modelCommon->imageToImage(inView, outView);
  if (state.refineFaces) refineFaces(state, *temp, outView);
}

// Pads the region to multiples of the padding, obtains a scratch mask, runs the restoration
// network on both and cuts the padding off again.
void Context::restoreFullImage(const RenderState& state, TempState& temp, const ML::Ptr<ML::Image>& inView,
                               const ML::Ptr<ML::Image>& outView) {
  const int w = state.roi.right - state.roi.left, h = state.roi.bottom - state.roi.top;
  // A width of 1000 with padding 64 leaves 40, so 24 columns are added to reach 1024. An exact
  // multiple gets none.
  const int padX = w % state.padding ? state.padding - w % state.padding : 0;
  const int padY = h % state.padding ? state.padding - h % state.padding : 0;
  const int W = w + padX, H = h + padY;
  TiledExecution::Tile tile;
  tile.inputRect = state.roi;
  tile.tileInputRect = {0, 0, w, h};
  std::unique_ptr<ML::TileImage> paddedInput, paddedMask;
  ML::Ptr<ML::Image> input = inView, mask;
  if (padX || padY) {
    paddedInput = std::make_unique<ML::TileImage>(W, H, inView, inView->getMemoryLayout());
    // The source is the whole host image rather than inView, because tile.inputRect is given in
    // the frame's coordinates.
    tile.copySrcToTileWithBorderPadding(state.input, paddedInput->image);
    input = paddedInput->image;
    if (state.scratchMask) {
      paddedMask = std::make_unique<ML::TileImage>(W, H, state.scratchMask, state.scratchMask->getMemoryLayout());
      tile.copySrcToTileWithBorderPadding(state.scratchMask, paddedMask->image);
      mask = paddedMask->image;
    }
  } else if (state.scratchMask) {
    mask = ML::ImageImp::makeNewImageView(state.scratchMask, state.roi);
  }
  const ML::Ptr<ML::Image> imageFormat = formatImage({0, 0, W, H}, ML::Image::RGB, temp.dataType);
  const ML::Ptr<ML::Image> maskFormat = formatImage({0, 0, W, H}, ML::Image::R, temp.dataType);
  const auto tIn = temp.inputTensors.getTensor({1, 3, H, W}, temp.dataType);
  const auto tOut = temp.outputTensors.getTensor({1, 3, H, W}, temp.dataType);
  // The network takes a mask in every case: the host's own, one found by the scratch network, or
  // zeros when scratches are not to be removed.
  const auto tMask = temp.maskTensors.getTensor({1, 1, H, W}, temp.dataType);
  modelCommon->imageToTensor(input, imageFormat, tIn);
  if (state.removeScratches && mask) {
    modelCommon->imageToTensor(mask, maskFormat, tMask);
  } else if (state.removeScratches) {
    temp.scratchModel->run({tIn}, {tMask});
    if (state.scratchMaskOutput) g_logWarning("TODO: return generated mask to host if they want it?");
  } else {
    // All-zero bytes mean 0.0 in F16 as well as F32, so one byte buffer serves both types.
    const std::vector<uint8_t> zeros(size_t(tMask->byteSize()), 0);
    tMask->set(zeros.data());
  }
  temp.restoreModel->run({tIn, tMask}, {tOut});
  if (!paddedInput) {
    modelCommon->tensorToImage(imageFormat, tOut, outView);
  } else {
    // The padded input image is reused for the result; its pixels are already in the input tensor.
    // Only the top left w × h part is then copied out.
    modelCommon->tensorToImage(imageFormat, tOut, paddedInput->image);
    ML::Util::copyImageSlice(paddedInput->image, outView, {0, 0, w, h}, state.roi);
  }
}

// Recolours target in place, channel by channel, so that its value distribution follows the
// reference's. Both must be 8-bit planar images with three channels and the same size, as one
// pixel count n indexes both.
void matchHistograms(const ML::Ptr<ML::Image>& target, const ML::Ptr<ML::Image>& reference) {
  const ML::Image::Rect r = target->getRect();
  const size_t n = size_t(r.right - r.left) * size_t(r.bottom - r.top);
  // Also keeps the divisions by n below from dividing by zero.
  if (n == 0) return;
  auto* t = static_cast<uint8_t*>(target->getData());
  const auto* ref = static_cast<const uint8_t*>(reference->getData());
  for (size_t c = 0; c < 3; ++c) {
    std::array<uint32_t, 256> histT{}, histR{};
    for (size_t i = 0; i < n; ++i) ++histT[t[c * n + i]], ++histR[ref[c * n + i]];
    std::array<float, 256> cdfT{}, cdfR{};
    uint32_t sumT = 0, sumR = 0;
    for (int v = 0; v < 256; ++v) {
      sumT += histT[size_t(v)], sumR += histR[size_t(v)];
      cdfT[size_t(v)] = float(sumT) / float(n);
      cdfR[size_t(v)] = float(sumR) / float(n);
    }
    std::array<uint8_t, 256> lut{};
    // Takes the smallest reference value whose cumulative share reaches that of v: if half the
    // target lies at or below 100 and the reference first reaches half at 80, then 100 becomes 80.
    // Both shares end at exactly 1, so the search always finds a value.
    for (int v = 0; v < 256; ++v)
      for (int j = 0; j < 256; ++j)
        if (cdfT[size_t(v)] <= cdfR[size_t(j)]) {
          lut[size_t(v)] = uint8_t(j);
          break;
        }
    for (size_t i = 0; i < n; ++i) t[c * n + i] = lut[t[c * n + i]];
  }
}

// Weights rise from 1/17 to 16/17 over the first 16 entries and fall likewise at the end. A length
// of 40 leaves 8 entries of 1 in the middle. No weight is zero, and a negative length gives an
// empty vector.
std::vector<float> edgeWeights(int length) {
  std::vector<float> weights(size_t(std::max(length, 0)), 1.0f);
  for (int k = 0; k < kFeather && k < length; ++k) {
    const float ramp = float(k + 1) / float(kFeather + 1);
    weights[size_t(k)] = ramp;
    weights[size_t(length - 1 - k)] = std::min(ramp, weights[size_t(length - 1 - k)]);
  }
  return weights;
}

// Row and column weights go in as two thin tensors sized from the crop, and the blend network
// combines them with both images. The size is read from before, so enhanced and blended must have
// the same shape.
void TempState::blend_face_refine_output(std::shared_ptr<ML::BackendTensor> before,
                                         std::shared_ptr<ML::BackendTensor> enhanced,
                                         std::shared_ptr<ML::BackendTensor> blended) {
  const int H = int(before->shape().at(2)), W = int(before->shape().at(3));
  const auto rows = rowWeights.getTensor({1, 1, H, 1}, ML::DataType::F32);
  const auto columns = columnWeights.getTensor({1, 1, 1, W}, ML::DataType::F32);
  rows->set(edgeWeights(H).data());
  columns->set(edgeWeights(W).data());
  faceBlendModel->run({before, enhanced, rows, columns}, {blended});
}

// Grows the box about its centre, rounds outwards and clips it to roi: x from 100 to 200 becomes
// 75 to 225. A box far enough outside roi comes out with a zero or negative side, which the caller
// skips.
ML::Image::Rect faceCropBox(float x1, float y1, float x2, float y2, const ML::Image::Rect& roi) {
  const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
  const float hx = (x2 - x1) * 0.5f * kCropGrowth, hy = (y2 - y1) * 0.5f * kCropGrowth;
  return {std::max(int(std::floor(cx - hx)), roi.left), std::max(int(std::floor(cy - hy)), roi.top),
          std::min(int(std::ceil(cx + hx)), roi.right), std::min(int(std::ceil(cy + hy)), roi.bottom)};
}

// Faces are detected once, then handled in turn. Each result is written to outView before the next
// crop is read, so overlapping crops build on each other.
void Context::refineFaces(const RenderState& state, TempState& temp, const ML::Ptr<ML::Image>& outView) {
  for (const YOLO7::Detection& d : modelCommon->runDetector("fd0", outView, state.currentFrame)) {
    const ML::Image::Rect cropBox = faceCropBox(d.x1, d.y1, d.x2, d.y2, state.roi);
    const int w = cropBox.right - cropBox.left, h = cropBox.bottom - cropBox.top;
    if (w <= 0 || h <= 0) continue;
    const ML::Ptr<ML::Image> faceView = ML::ImageImp::makeNewImageView(outView, cropBox);
    modelCommon->imageToTensor(faceView, temp.faceFormatImage, temp.faceInput);
    temp.faceModel->run({temp.faceInput}, {temp.faceOutput});
    // The source face is read back from the network's input tensor, giving it the same 512 × 512
    // size as the enhanced face for the histogram match.
    modelCommon->tensorToImage(temp.faceFormatImage, temp.faceInput, temp.sourceFace);
    modelCommon->tensorToImage(temp.faceFormatImage, temp.faceOutput, temp.enhancedFace);
    matchHistograms(temp.enhancedFace, temp.sourceFace);
    // The colour-matched face replaces the raw network output in the tensor.
    modelCommon->imageToTensor(temp.enhancedFace, temp.faceFormatImage, temp.faceOutput);
    const ML::Ptr<ML::Image> cropFormat = formatImage(cropBox, ML::Image::RGB, temp.dataType);
    // These tensor holders also serve restoreFullImage, which has finished with them by now.
    const auto before = temp.inputTensors.getTensor({1, 3, h, w}, temp.dataType);
    const auto enhanced = temp.outputTensors.getTensor({1, 3, h, w}, temp.dataType);
    const auto blended = temp.blendTensors.getTensor({1, 3, h, w}, temp.dataType);
    // Must run before the next line, which overwrites the same pixels with the enhanced face.
    modelCommon->imageToTensor(faceView, cropFormat, before);
    // The output region doubles as scratch space here: the face is written at crop size, read back
    // as enhanced, and finally replaced by the blend.
    modelCommon->tensorToImage(temp.faceFormatImage, temp.faceOutput, faceView);
    modelCommon->imageToTensor(faceView, cropFormat, enhanced);
    temp.blend_face_refine_output(before, enhanced, blended);
    modelCommon->tensorToImage(cropFormat, blended, faceView);
  }
}

}  // namespace PhotoRestoration
