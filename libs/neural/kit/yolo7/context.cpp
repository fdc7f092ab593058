/*
 * Detects objects such as faces in video frames and turns them into JSON results, class masks,
 * identity embeddings and a colourized picture. A render fetches detections for a frame through
 * the host's cache, running the detector and its NMS network on a miss. These are used directly,
 * smoothed over neighbouring frames, or fed frame by frame into a tracker whose states are cached
 * too. The resulting objects are then extended in place with mask and embedding entries before the
 * JSON is written. Networks and tensors live in the context and are shared by all renders, which
 * therefore run one at a time.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/tracking/chain_smoothing.h"
#include "neural/kit/util.h"
#include "neural/kit/yolo7/yolo7.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace YOLO7 {

namespace {

const ML::ModelRegistration<Context> registration("y7");

}  // namespace

// Tensors for one execution size. The detector's side is F32 throughout, while the mask and output
// tensors of the blur use the context's own type.
TempState::TempState(ML::ModelContext& context, int execH, int execW, int rowLength, ML::DataType dataType) {
  if (execH % 64 || execW % 64)
    ML::Util::fail("invalid exec shape for face detection model: " + std::to_string(execH) + "x" +
                   std::to_string(execW) + " - both dimensions must be divisible by 64!");
  inputDescription = ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH},
                                                         ML::Image::RGB, ML::Image::CHW, ML::DataType::F32));
  input = context.createTensor({1, 3, execH, execW}, ML::DataType::F32);
  // The number of candidate rows follows from the size: 640 × 640 has 10 · 10 cells of 64 pixels
  // and so 25500 rows. This division is exact only because of the check above.
  candidates = context.createTensor({1, (execH / 64) * (execW / 64) * 255, rowLength}, ML::DataType::F32);
  count = context.createTensor({1}, ML::DataType::F32);
  nmsOutput = context.createTensor({Detector::kOutputRows, rowLength}, ML::DataType::F32);
  maskDescription = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH}, ML::Image::R, ML::Image::CHW, dataType));
  outputDescription = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH}, ML::Image::RGB, ML::Image::CHW, dataType));
  mask = context.createTensor({1, 1, execH, execW}, dataType);
  output = context.createTensor({1, 3, execH, execW}, dataType);
}

Context::Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon)
    : ModelBase(std::move(modelContext), std::move(modelCommon)) {
  // This one type is used for the mask blur, segmentation and re-identification tensors. Code that
  // moves raw values in or out of them, such as cropFace and readEmbedding, has to branch on it.
  dataType = this->modelContext->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16;
  registerObjectType<Face>();
  registerObjectType<LicensePlate>();
}

// Keeps a single state, rebuilt when the execution size or the number of keypoints changes.
std::shared_ptr<TempState> Context::getTempState(const RenderState& state) {
  const std::string key = std::to_string(state.execShape.first) + "x" + std::to_string(state.execShape.second) + "-" +
                          std::to_string(state.objectType->numKeypoints);
  if (!tempState || key != tempStateKey) {
    // Lets the old tensors go before the new ones are made, so that both sets need not exist at
    // once.
    tempState.reset();
    tempState = std::make_shared<TempState>(*modelContext, state.execShape.first, state.execShape.second,
                                            state.detectionRowLength, dataType);
    tempStateKey = key;
  }
  return tempState;
}

// Loads the detector and its NMS network as a pair and keeps them while the name stays the same.
// With the size in the file name, model "a" at 640 × 384 becomes "a_640x384", so a new size loads
// a new pair.
void Context::getModels(const RenderState& state) {
  std::string name = state.modelInfo.modelId;
  if (state.modelInfo.params.value("execShapeInFilename", false))
    name += "_" + std::to_string(state.execShape.first) + "x" + std::to_string(state.execShape.second);
  if (name == modelsKey && detectorModel && nmsModel) return;
  // The host is told of a different stage while the networks load. Both ways out, success and
  // exception, must set it back to 0.
  state.host.setPluginStage(state.renderContext, ML::Plugin::PluginStage(1));
  try {
    detectorModel = modelContext->loadModel(name + "_detector", "");
    nmsModel = modelContext->loadModel(name + "_nms", "");
  } catch (...) {
    state.host.setPluginStage(state.renderContext, ML::Plugin::PluginStage(0));
    throw;
  }
  state.host.setPluginStage(state.renderContext, ML::Plugin::PluginStage(0));
  // Written last, so that a load that throws does not record the new name.
  modelsKey = name;
}

// The network and buffers for segmenting one object at a time. There are classes + 1 planes
// throughout: plane 0 stands for none of the classes, and class c is plane c.
SegmentationTempState::SegmentationTempState(const std::shared_ptr<ML::ModelContext>& context, const RenderState& state,
                                             ML::DataType type)
    : dataType(type),
      execH(state.segmentationExecH),
      execW(state.segmentationExecW),
      classes(int(state.segmentationClasses.size())),
      resized(context),
      planes(context) {
  if (state.segmentationModelId.empty()) ML::Util::fail("segmentation model id missing??");
  model = context->loadModel(state.segmentationModelId, "");
  logitsToMasks = context->loadModel("imgcvt/logits_to_masks_aa_" + ML::Util::pixelTypeFormatString(type), "");
  inputDescription = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH}, ML::Image::RGB, ML::Image::CHW, type));
  logitsDescription = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH}, ML::Image::R, ML::Image::CHW, type));
  input = context->createTensor({1, 3, execH, execW}, type);
  logits = context->createTensor({1, classes + 1, execH, execW}, type);
  // The sharpening of logits into masks works on fixed 512 × 512 tiles, independent of the
  // segmentation network's own size.
  tile0 = context->createTensor({1, classes + 1, 512, 512}, type);
  tile1 = context->createTensor({1, classes + 1, 512, 512}, type);
  tileBuffer.resize(size_t(classes + 1) * 512 * 512);
}

// Fills the host tile with a neutral value: plane 0 gets 10 and all class planes 0. Tile pixels
// that the object does not cover then count as belonging to no class.
void SegmentationTempState::clearLogits() {
  // The host copies hold single-precision values, which reach the tensors in the run's type.
  if (dataType != ML::DataType::F32 && dataType != ML::DataType::F16) ML::Util::fail("unexpected dtype??");
  std::fill(tileBuffer.begin(), tileBuffer.end(), 0.0f);
  std::fill(tileBuffer.begin(), tileBuffer.begin() + 512 * 512, 10.0f);
}

// Returns the state for the wanted model and size. The caller holds a shared pointer, so a state
// in use survives the clearing of the map.
std::shared_ptr<SegmentationTempState> Context::getSegmentationTempState(const RenderState& state) {
  const std::string key = state.segmentationModelId + "-" + std::to_string(state.segmentationExecH) + "x" +
                          std::to_string(state.segmentationExecW);
  const auto found = segmentationTempStates.find(key);
  if (found != segmentationTempStates.end()) return found->second;
  // One segmentation model's network and tensors are held at a time: the others are let go before the new one loads.
  segmentationTempStates.clear();
  auto created = std::make_shared<SegmentationTempState>(modelContext, state, dataType);
  segmentationTempStates.emplace(key, created);
  return created;
}

// Host-side tiles for one execution size and one pair of image formats. The formats are in the key
// because the tiles are laid out like the images they are copied from. The size arrives height
// first and is handed on width first.
std::shared_ptr<TempState_Host> Context::getHostTmp(const ML::Ptr<ML::Image>& input, const ML::Ptr<ML::Image>& mask,
                                                    std::pair<int, int> execShape) {
  const auto [execH, execW] = execShape;
  const std::string key =
      std::to_string(execH) + "x" + std::to_string(execW) + "-" + std::to_string(int(input->getChannelFormat())) + "-" +
      ML::Util::pixelTypeFormatString(input->getDataType()) + "-" + std::to_string(int(mask->getChannelFormat())) +
      "-" + ML::Util::pixelTypeFormatString(mask->getDataType());
  auto& temp = hostTemps[key];
  if (!temp) temp = std::make_shared<TempState_Host>(execW, execH, input, mask);
  return temp;
}

// Works in two passes. The first enlarges the boxes and adds up the mask bytes, so that the output
// can be sized once; the second segments each object and writes its masks at a running offset.
// Both must count width · height · classes alike, or the offsets would run past the buffer.
void Context::runSegmentation(RenderState& state, nlohmann::json& results) {
  const std::shared_ptr<SegmentationTempState> segmentation = getSegmentationTempState(state);
  SegmentationTempState& seg = *segmentation;
  const int n = seg.classes;
  const ML::Ptr<ML::Image> image = state.inputFrames.get(state.frameIdx);
  const ML::Image::Rect bounds = image->getRect();
  nlohmann::json& objects = results["objects"];
  uint64_t total = 0;
  for (nlohmann::json& object : objects) {
    // An entry that is not an object fails here with the JSON library's type error for operator[].
    const nlohmann::json& box = object["bbox"];
    const int x0 = box.at(0).get<int>(), y0 = box.at(1).get<int>(), x1 = box.at(2).get<int>(),
              y1 = box.at(3).get<int>();
    const float s = state.segmentationBoxScale;
    const int w = x1 - x0, h = y1 - y0;
    // Growth on each side, rounded first and then halved toward zero. For s = 1.5 and w = 5, the
    // extra 2.5 rounds to 3 and gives 1 per side, so the box becomes 7 wide.
    const int dx = int(std::round(s * float(w) - float(w)) * 0.5f),
              dy = int(std::round(s * float(h) - float(h)) * 0.5f);
    const ML::Image::Rect grown{std::max(x0 - dx, bounds.left), std::max(y0 - dy, bounds.top),
                                std::min(x1 + dx, bounds.right), std::min(y1 + dy, bounds.bottom)};
    // The grown and clamped box replaces the detected one in the results. Whatever needs the
    // original box has to read it before this method runs.
    object["bbox"] = {grown.left, grown.top, grown.right, grown.bottom};
    // One byte per pixel and class: a grown box of 100 × 80 with 2 classes adds 16000. The
    // clamping to 0 keeps an inverted box from turning into a huge unsigned number.
    total +=
        uint64_t(std::max(0, grown.right - grown.left)) * uint64_t(std::max(0, grown.bottom - grown.top)) * uint64_t(n);
  }
  results["mask_classes"] = state.segmentationClasses;
  results["mask_dtype"] = "U8";
  results["mask_buffer_size"] = total;
  state.segmentationOutput->resize(total);
  // Taken after the resize, since resizing may move the data. The masks below are written straight
  // through this pointer.
  auto* out = static_cast<uint8_t*>(state.segmentationOutput->getData());
  uint64_t offset = 0;
  // Presents plane `index` of a planar float buffer as a one-channel image without copying. Its
  // rectangle may be in frame coordinates, so tile rectangles can be used directly on the object's
  // buffers.
  const auto plane = [](std::vector<float>& buffer, size_t index, const ML::Image::Rect& rect) {
    const size_t size = size_t(rect.right - rect.left) * size_t(rect.bottom - rect.top);
    return ML::Ptr<ML::Image>(
        new ML::ImageImp(rect, ML::Image::R, ML::Image::HWC, ML::DataType::F32, buffer.data() + index * size, 0, 0));
  };
  for (nlohmann::json& object : objects) {
    const auto& box = object["bbox"];
    const ML::Image::Rect r{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
    const int w = r.right - r.left, h = r.bottom - r.top;
    // A detection under a pixel wide or high rounds inward to an empty box, which has no pixels to segment: the
    // model is not run, and each class gets its entry of no size, at the running offset.
    if (w <= 0 || h <= 0) {
      if (!object.contains("masks")) object["masks"] = nlohmann::json::array();
      for (int c = 1; c <= n; ++c) object["masks"].push_back({{"bbox", box}, {"buffer_offset", offset}});
      continue;
    }
    const ML::Ptr<ML::Image> crop = ML::ImageImp::makeNewImageView(image, r);
    modelCommon->imageToTensor(crop, seg.inputDescription, seg.input);
    seg.model->run({seg.input}, {seg.logits});
    const ML::Ptr<ML::Image> cropLogits(
        new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, w, h}, ML::Image::R, ML::Image::CHW, seg.dataType));
    // The logits are brought back to the box's size before they become masks, so that the mask
    // edges are formed at the resolution of the frame.
    const auto resized = seg.resized.getTensor({1, n + 1, h, w}, seg.dataType);
    modelCommon->resizeImageTensor(seg.logitsDescription, seg.logits, cropLogits, resized);
    const size_t planeSize = size_t(w) * size_t(h);
    // hostA holds the resized logits and hostB collects the finished masks. They are kept apart
    // because overlapping tiles must still read logits where a neighbour has already written
    // masks.
    seg.hostA.resize(planeSize * size_t(n + 1));
    seg.hostB.assign(planeSize * size_t(n + 1), 0.0f);
    ML::getTensorFloats(*resized, seg.hostA.data());
    for (const TiledExecution::Tile& tile : seg.tilePlans.get(r, 4).tiles) {
      const ML::Image::Rect& area = tile.tileInputRect;
      // The tile buffer still holds the previous tile's masks. A full tile overwrites all of it,
      // but a smaller one would leave old values around its edge, so it is cleared first.
      if (area.right - area.left < 512 || area.bottom - area.top < 512) seg.clearLogits();
      for (int p = 0; p <= n; ++p)
        ML::Util::copyImageSlice(plane(seg.hostA, size_t(p), r), plane(seg.tileBuffer, size_t(p), {0, 0, 512, 512}),
                                 tile.inputRect, tile.tileInputRect);
      ML::setTensorFloats(*seg.tile0, seg.tileBuffer.data());
      seg.logitsToMasks->run({seg.tile0}, {seg.tile1});
      // The tile buffer is reused for the masks, which is fine because its logits were uploaded
      // above.
      ML::getTensorFloats(*seg.tile1, seg.tileBuffer.data());
      // Only the tile's output area is copied back; the overlap around it served as context for
      // the network.
      for (int p = 0; p <= n; ++p)
        ML::Util::copyImageSlice(plane(seg.tileBuffer, size_t(p), {0, 0, 512, 512}), plane(seg.hostB, size_t(p), r),
                                 tile.tileOutputRect, tile.outputRect);
    }
    const auto single = seg.planes.getTensor({1, 1, h, w}, seg.dataType);
    const ML::Ptr<ML::Image> planeFormat(
        new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, w, h}, ML::Image::R, ML::Image::CHW, seg.dataType));
    // Starts at 1 because plane 0 belongs to no class and is not delivered. The "masks" entries
    // therefore follow the order of "mask_classes".
    for (int c = 1; c <= n; ++c) {
      ML::setTensorFloats(*single, seg.hostB.data() + size_t(c) * planeSize);
      // An image laid directly over the output at the current offset, so the conversion to bytes
      // writes in place.
      ML::Ptr<ML::Image> bytes(
          new ML::ImageImp({0, 0, w, h}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, out + offset, 0, 0));
      modelCommon->tensorToImage(planeFormat, single, bytes);
      if (!object.contains("masks")) object["masks"] = nlohmann::json::array();
      object["masks"].push_back({{"bbox", box}, {"buffer_offset", offset}});
      offset += planeSize;
    }
  }
}

// Keeps one blur network and loads another when the name changes. The size is part of the name
// under the same model parameter as in getModels.
std::shared_ptr<ML::BackendModel> Context::getMaskBlurModel(const RenderState& state) {
  std::string name = "mask_blur";
  if (state.modelInfo.params.value("execShapeInFilename", false))
    name += "_" + std::to_string(state.execShape.first) + "x" + std::to_string(state.execShape.second);
  if (!maskBlurModel || name != maskBlurKey) {
    maskBlurModel = modelContext->loadModel(name, "");
    maskBlurKey = name;
  }
  return maskBlurModel;
}

// Draws the region tile by tile from the input frame and the mask. It reads `state.maskOutput`, so
// the mask has to be finished before this call.
void Context::drawColorizedOutput(RenderState& state) {
  const ML::Ptr<ML::Image> input = ML::ImageImp::makeNewImageView(state.inputFrames.get(state.frameIdx), state.roi);
  const ML::Ptr<ML::Image> mask = ML::ImageImp::makeNewImageView(state.maskOutput, state.roi);
  const ML::Ptr<ML::Image> colorized = ML::ImageImp::makeNewImageView(state.colorizedOutput, state.roi);
  const std::shared_ptr<TempState> temp = getTempState(state);
  const auto [execH, execW] = state.execShape;
  const std::shared_ptr<TempState_Host> host = getHostTmp(input, mask, state.execShape);
  ML::TileImage& inputTile = host->input;
  ML::TileImage& maskTile = host->mask;
  // Plans are kept per execution size, as each map is built for exactly one tile size.
  auto& plans = executionPlans[std::to_string(execH) + "x" + std::to_string(execW)];
  if (!plans)
    plans = std::make_unique<TiledExecution::ExecutionPlanMap>(std::vector<std::pair<int, int>>{{execH, execW}});
  const int padding = state.modelInfo.params.at("padding").get<int>();
  const TiledExecution::ExecutionPlan plan = plans->get(state.roi, padding);
  const auto blur = getMaskBlurModel(state);
  for (const TiledExecution::Tile& tile : plan.tiles) {
    if (state.host.isRenderCancelled(state.renderContext))
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    // Clears what the previous tile left, including its result, because this tile image is also
    // used for the output below.
    inputTile.clear();
    tile.copySrcToTile(input, inputTile.image);
    modelCommon->imageToTensor(inputTile.image, temp->inputDescription, temp->input);
    maskTile.clear();
    tile.copySrcToTile(mask, maskTile.image);
    modelCommon->imageToTensor(maskTile.image, temp->maskDescription, temp->mask);
    blur->run({temp->input, temp->mask}, {temp->output});
    // The result is converted into the input tile, which is free once its pixels are in the
    // tensor. Only then is it copied to the colourized image.
    modelCommon->tensorToImage(temp->outputDescription, temp->output, inputTile.image);
    tile.copyTileToDst(inputTile.image, colorized);
  }
}

// Fills a cache buffer with the NMS rows of one frame. The region is fitted to the execution size,
// so the rows are in that size's coordinates until getDetections decodes them.
void Context::getDetectionsNMS(const ML::Ptr<ML::Buffer>& buffer, RenderState& state, int frame) {
  const std::shared_ptr<TempState> temp = getTempState(state);
  getModels(state);
  ML::Ptr<ML::Image> image = state.inputFrames.get(frame);
  ML::Ptr<ML::Image> region = ML::ImageImp::makeNewImageView(image, state.roi);
  modelCommon->imageToTensor(region, temp->inputDescription, temp->input);
  detectorModel->run({temp->input}, {temp->candidates, temp->count});
  float found = 0;
  // The count is read back first, so a frame without candidates costs no NMS run.
  temp->count->get(&found);
  buffer->resize(state.nmsBufferBytes);
  if (found >= 1.0f) {
    nmsModel->run({temp->candidates}, {temp->nmsOutput});
    temp->nmsOutput->get(buffer->getData());
  } else {
    // The buffer goes into the host's cache, so an empty frame must still be a full buffer with
    // defined contents.
    std::memset(buffer->getData(), 0, state.nmsBufferBytes);
  }
}

// Detections of any frame, in frame coordinates. It looks first among the results already fetched
// for this render, then in the host's cache, and computes them as a last resort. The raw rows are
// what is cached; threshold and region mapping are applied at each decode.
std::vector<Detection> Context::getDetections(RenderState& state, int frame) {
  ML::Ptr<ML::Buffer> buffer;
  if (const auto cached = state.cachedNmsResults.find(frame); cached != state.cachedNmsResults.end()) {
    buffer = cached->second;
  } else {
    buffer = ML::Util::getResultOrThrow(
        ML::getCachedOrCompute(state.host, state.renderContext, state.getNmsCacheKey(frame), state.nmsBufferBytes,
                               [&](ML::Ptr<ML::Buffer> out) { getDetectionsNMS(out, state, frame); }));
  }
  if (!buffer) ML::Util::fail("NMS detections buffer nullptr??");
  // The decoder gets a bare pointer, so a short buffer has to be stopped here.
  if (buffer->size() < state.nmsBufferBytes) ML::Util::fail("NMS detections buffer too small");
  // The execution size is passed on as width, then height, the reverse of how `execShape` stores
  // it.
  return decodeDetectionRows(static_cast<const float*>(buffer->getData()), state.detectionRowLength,
                             state.objectType->numKeypoints, state.objectType->scoreThreshold, state.execShape.second,
                             state.execShape.first, state.roi, frame);
}

// Made at the first tracked frame and kept for later renders.
std::shared_ptr<ML::Tracking::KalmanFilterBackendResources> Context::getKalmanBackend(const RenderState& state) {
  if (!kalmanBackend)
    kalmanBackend =
        std::make_shared<ML::Tracking::KalmanFilterBackendResources>(modelContext, state.trackerConfig.kalman_name);
  return kalmanBackend;
}

std::shared_ptr<ML::Tracking::ReIdBackendResources> Context::getReIdBackend(const RenderState& state) {
  if (!reIdBackend)
    reIdBackend = std::make_shared<ML::Tracking::ReIdBackendResources>(modelContext, state.trackerConfig.reid_name,
                                                                       state.trackerConfig.reid_execH,
                                                                       state.trackerConfig.reid_execW, dataType);
  return reIdBackend;
}

// Puts a whole frame into the full-image tensor at its own size, from which cropFace then cuts the
// faces. It must be called again for each new frame, as the crops come from whichever frame was
// loaded last.
std::shared_ptr<ML::Tracking::ReIdBackendResources> Context::prepareFrame(const RenderState& state, int frame,
                                                                          bool requireSquare) {
  const auto resources = getReIdBackend(state);
  ML::Ptr<ML::Image> image = state.inputFrames.get(frame);
  const ML::Image::Rect rect = image->getRect();
  const int height = rect.bottom - rect.top, width = rect.right - rect.left;
  const auto full = resources->get_img_full(height, width);
  ML::Ptr<ML::Image> description(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RGB, ML::Image::CHW, dataType));
  modelCommon->imageToTensor(image, description, full);
  if (requireSquare) requireSquareReId(state);
  return resources;
}

// cropFace and the crop placements use the height alone as the side s, which holds only for a
// square crop.
void Context::requireSquareReId(const RenderState& state) {
  if (state.trackerConfig.reid_execH != state.trackerConfig.reid_execW)
    ML::Util::fail("reid exec size must be square!");
}

namespace {

/// The crop-to-frame transform of a face: the inverse of the alignment onto the reference face of an s × s crop.
std::array<float, 6> cropToFrame(const Detection& detection, int s) {
  const ReID::Affine n = ReID::invertAffineTransform(ReID::estimateNorm(detection, s));
  // Row by row: x = n0 · u + n1 · v + n2 and y = n3 · u + n4 · v + n5 for a crop pixel (u, v).
  return {n(0, 0), n(0, 1), n(0, 2), n(1, 0), n(1, 1), n(1, 2)};
}

}  // namespace

// Leaves the aligned face in `crop_tensor` and its placement in `result`. The frame must have been
// loaded by prepareFrame, and the crop has to be used before the next call overwrites it.
void Context::cropFace(const RenderState& state, ML::Tracking::ReIdBackendResources& resources,
                       const Detection& detection, ReIdEmbeddingResult& result) {
  const int s = state.trackerConfig.reid_execH;
  const std::array<float, 6> n = cropToFrame(detection, s);
  // The tensor is set from raw memory, so the six numbers must be in its type.
  if (dataType == ML::DataType::F16) {
    uint16_t halves[6];
    for (int k = 0; k < 6; ++k) halves[k] = ML::floatToHalf(n[size_t(k)]);
    resources.affine_tensor->set(halves);
  } else if (dataType == ML::DataType::F32) {
    resources.affine_tensor->set(n.data());
  } else {
    ML::Util::fail("unexpected dtype??");
  }
  resources.warp_model->run({resources.img_full, resources.affine_tensor}, {resources.crop_tensor});
  const float half = float(s) * 0.5f;
  // The crop's centre mapped into the frame. With s = 112, a pure scaling by 2 and a shift of
  // (100, 50), the centre is (212, 162), the rotation 0 and the scale 2.
  result.cropCx = n[0] * half + n[1] * half + n[2];
  result.cropCy = n[3] * half + n[4] * half + n[5];
  result.cropRotation = std::atan2(n[3], n[0]);
  result.cropScale = std::sqrt(n[0] * n[0] + n[3] * n[3]);
}

// Reads the last embedding as floats, whatever type the network ran in. The length of 512 is fixed
// here and in writeEmbeddingsToOutput, so both must change together.
std::vector<float> Context::readEmbedding(ML::Tracking::ReIdBackendResources& resources) {
  std::vector<float> embedding(512, 0.0f);
  if (dataType == ML::DataType::F16) {
    std::vector<uint16_t> halves(512);
    resources.embedding_tensor->get(halves.data());
    for (size_t k = 0; k < 512; ++k) embedding[k] = ML::halfToFloat(halves[k]);
  } else if (dataType == ML::DataType::F32) {
    resources.embedding_tensor->get(embedding.data());
  } else {
    ML::Util::fail("unexpected dtype??");
  }
  return embedding;
}

// Converts the current crop into interleaved RGB bytes held by `result`. The size is read from the
// tensor's shape, where dimension 2 is the height and 3 the width.
void Context::writeCropImage(const std::shared_ptr<ML::BackendTensor>& cropTensor, ReIdEmbeddingResult& result) {
  result.cropHeight = int32_t(cropTensor->shape().at(2));
  result.cropWidth = int32_t(cropTensor->shape().at(3));
  // Must be sized before the image below is made, since that image points into this vector.
  result.cropImage.assign(size_t(result.cropHeight) * size_t(result.cropWidth) * 3, 0);
  ML::Ptr<ML::Image> planar(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, result.cropWidth, result.cropHeight},
                                             ML::Image::RGB, ML::Image::CHW, dataType));
  ML::Ptr<ML::Image> crop(new ML::ImageImp({0, 0, result.cropWidth, result.cropHeight}, ML::Image::RGB, ML::Image::HWC,
                                           ML::DataType::U8, result.cropImage.data(), 0, 0));
  modelCommon->tensorToImage(planar, cropTensor, crop);
}

// Gives the tracker an embedding and a crop placement for each reading. `detections` and
// `readings` must be parallel, as reading i is cropped from detection i.
void Context::addAppearance(const RenderState& state, int frame, const std::vector<Detection>& detections,
                            std::vector<ML::Tracking::TrackedObjectReading>& readings) {
  const auto resources = prepareFrame(state, frame, false);
  for (size_t i = 0; i < readings.size(); ++i) {
    ML::Tracking::TrackedObjectReading& reading = readings[i];
    reading.reIdEnabled = true;
    // Each reading's crop needs a square crop size; a frame without readings needs none.
    requireSquareReId(state);
    ReIdEmbeddingResult placement;
    cropFace(state, *resources, detections[i], placement);
    resources->reid_model->run({resources->crop_tensor}, {resources->embedding_tensor});
    reading.reIdCropCx = placement.cropCx;
    reading.reIdCropCy = placement.cropCy;
    reading.reIdCropRotation = placement.cropRotation;
    reading.reIdCropScale = placement.cropScale;
    reading.reIdEmbedding = readEmbedding(*resources);
  }
}

// Returns one result per detection, in the same order, with placement, crop image and embedding.
std::vector<ReIdEmbeddingResult> Context::computeReIdEmbeddings(const RenderState& state,
                                                                const std::vector<Detection>& detections) {
  std::vector<ReIdEmbeddingResult> results;
  // The frame is prepared, and its crop size checked, also when it holds no face.
  const auto resources = prepareFrame(state, state.frameIdx);
  for (const Detection& detection : detections) {
    ReIdEmbeddingResult result;
    cropFace(state, *resources, detection, result);
    writeCropImage(resources->crop_tensor, result);
    resources->reid_model->run({resources->crop_tensor}, {resources->embedding_tensor});
    result.embedding = readEmbedding(*resources);
    results.push_back(std::move(result));
  }
  return results;
}

namespace {

// Squared distance between a result's box and a detection. The detection is rounded inward first,
// to match whole-pixel boxes: edges 10.2 and 20.7 become 11 and 20, with centre 15.5.
float boxCentreDistance2(const nlohmann::json& box, const Detection& d) {
  const float ox = (box.at(0).get<int>() + box.at(2).get<int>()) * 0.5f;
  const float oy = (box.at(1).get<int>() + box.at(3).get<int>()) * 0.5f;
  const float dx = (std::ceil(d.x1) + std::floor(d.x2)) * 0.5f - ox,
              dy = (std::ceil(d.y1) + std::floor(d.y2)) * 0.5f - oy;
  return dx * dx + dy * dy;
}

}  // namespace

// Finds the embedding for each result object when objects and detections no longer correspond by
// index, as after smoothing. The returned list has one entry per object; those without a match
// stay empty.
std::vector<ReIdEmbeddingResult> Context::computeEmbeddingsMatchedToObjects(const RenderState& state,
                                                                            const nlohmann::json& results,
                                                                            const std::vector<Detection>& detections) {
  const nlohmann::json& objects = results.at("objects");
  std::vector<ReIdEmbeddingResult> matched(objects.size());
  if (detections.empty()) return matched;
  const std::vector<ReIdEmbeddingResult> embeddings = computeReIdEmbeddings(state, detections);
  for (size_t o = 0; o < objects.size(); ++o) {
    size_t best = 0;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < detections.size(); ++i) {
      const float distance = boxCentreDistance2(objects[o].at("bbox"), detections[i]);
      if (distance < bestDistance) bestDistance = distance, best = i;
    }
    // Centres of whole-pixel boxes lie on a half-pixel grid, so the smallest squared distance
    // other than 0 is 0.25. The limit thus accepts equal centres only and leaves a little room for
    // rounding.
    if (bestDistance <= 0.01f) matched[o] = embeddings[best];
  }
  return matched;
}

// Adds crop images to results that got their embedding from the tracker, which carries no pixels.
// Each result is paired with a detection of the current frame by where its crop lay, and the crop
// is cut again from the frame.
void Context::writeCropImagesFromCurrentDetections(RenderState& state, std::vector<ReIdEmbeddingResult>& results) {
  if (results.empty()) return;
  const std::vector<Detection> detections = getDetections(state, state.frameIdx);
  if (detections.empty()) return;
  const int s = state.trackerConfig.reid_execH;
  std::vector<ReIdEmbeddingResult> placements(detections.size());
  std::vector<std::array<float, 6>> transforms;
  for (size_t i = 0; i < detections.size(); ++i) {
    transforms.push_back(cropToFrame(detections[i], s));
    const auto& n = transforms.back();
    const float half = float(s) * 0.5f;
    // The same placement formulas as in cropFace, but without running the warp, since most of the
    // work here is just comparing positions.
    placements[i].cropCx = n[0] * half + n[1] * half + n[2];
    placements[i].cropCy = n[3] * half + n[4] * half + n[5];
    placements[i].cropScale = std::sqrt(n[0] * n[0] + n[3] * n[3]);
  }
  const auto resources = prepareFrame(state, state.frameIdx);
  for (ReIdEmbeddingResult& result : results) {
    // A result without a placement has nothing to compare, and a scale of 0 would be a divisor
    // below.
    if (!(result.cropScale > 0)) continue;
    size_t best = detections.size();
    float bestDistance = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < detections.size(); ++i) {
      // Distance as a share of the crop's side in the frame, which makes the limit independent of
      // face size. With s = 112 and scale 2 the side is 224, so 0.15 allows about 33.6 pixels.
      const float d = std::hypot(placements[i].cropCx - result.cropCx, placements[i].cropCy - result.cropCy) /
                      (result.cropScale * float(s));
      if (d < bestDistance) bestDistance = d, best = i;
    }
    if (best == detections.size() || bestDistance > 0.15f) continue;
    // The sizes must agree as well: going from scale 2 to 2.4 gives 1.2 and passes, while 2.6
    // gives 1.3 and is refused.
    const float ratio = placements[best].cropScale / result.cropScale;
    if (ratio > 1.25f || ratio < 0.8f) continue;
    // Takes the new placement and is dropped, so that `result` keeps the placement belonging to
    // its embedding.
    ReIdEmbeddingResult unused;
    cropFace(state, *resources, detections[best], unused);
    writeCropImage(resources->crop_tensor, result);
  }
}

// Packs embeddings and crop images one after the other and records their offsets in the objects.
// Entry i belongs to object i. An embedding takes 512 · 4 = 2048 bytes; with 112 × 112 crops of
// 37632 bytes, the second object's embedding starts at 39680.
void Context::writeEmbeddingsToOutput(const RenderState& state, nlohmann::json& results,
                                      const std::vector<ReIdEmbeddingResult>& embeddings) {
  nlohmann::json& objects = results["objects"];
  const size_t n = std::min(embeddings.size(), objects.size());
  size_t total = 0;
  for (size_t i = 0; i < n; ++i)
    if (embeddings[i].embedding.size() == 512) total += 2048 + embeddings[i].cropImage.size();
  state.embeddingOutput->resize(total);
  auto* out = static_cast<uint8_t*>(state.embeddingOutput->getData());
  size_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    const ReIdEmbeddingResult& e = embeddings[i];
    if (e.embedding.size() != 512) {
      // An object without an embedding gets an explicit null and takes no bytes.
      objects[i]["embedding"] = nullptr;
      continue;
    }
    nlohmann::json entry = {{"model", "reid0"},
                            {"crop",
                             {{"cx", e.cropCx},
                              {"cy", e.cropCy},
                              {"rotation", e.cropRotation},
                              {"scale", e.cropScale},
                              {"dim", e.cropWidth}}},
                            {"value", {{"offset", offset}, {"dtype", "F32"}, {"shape", {512}}}}};
    std::memcpy(out + offset, e.embedding.data(), 2048);
    offset += 2048;
    if (!e.cropImage.empty()) {
      std::memcpy(out + offset, e.cropImage.data(), e.cropImage.size());
      entry["image"] = {{"offset", offset}, {"dtype", "U8"}, {"shape", {e.cropHeight, e.cropWidth, 3}}};
      offset += e.cropImage.size();
    }
    objects[i]["embedding"] = std::move(entry);
  }
}

// Moves the tracker on by one frame. The new state is built from the previous one, which is null
// at the first tracked frame, and then updated with this frame's detections.
std::shared_ptr<ML::Tracking::TrackerState> Context::getNextTrackerState(
    const RenderState& constState, int frame, const std::shared_ptr<ML::Tracking::TrackerState>& previous) {
  RenderState& state = const_cast<RenderState&>(constState);
  auto next = std::make_shared<ML::Tracking::TrackerState>(previous);
  const std::vector<Detection> detections = getDetections(state, frame);
  std::vector<ML::Tracking::TrackedObjectReading> readings;
  for (const Detection& d : detections) readings.push_back(state.objectType->getTrackerReading(state, d));
  // Embeddings are computed only in the mode that uses appearance, and before the update, which
  // receives them inside the readings.
  if (state.trackerConfig.tracking_mode == 2) addAppearance(state, frame, detections, readings);
  next->update(state.trackerConfig, getKalmanBackend(state), readings);

  // The state is serialized and put into the host's cache under its frame, so that a later render
  // can continue from there and need not track from the start.
  const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(nlohmann::json::array({*next}));
  ML::Util::getResultOrThrow(ML::getCachedOrCompute(state.host, state.renderContext, state.getObjStateCacheKey(frame),
                                                    bytes.size(), [&](ML::Ptr<ML::Buffer> out) {
                                                      out->resize(bytes.size());
                                                      std::memcpy(out->getData(), bytes.data(), bytes.size());
                                                    }));
  return next;
}

void Context::render(ML::Plugin::Host& host, void* renderContext, bool prefetchInputs, const ModelInfo& info,
                     ML::Plugin::Target target) {
  // Taken before the state is built, so renders on this object run one after another and cannot
  // swap the shared tensors and networks under each other.
  std::lock_guard renderLock(renderMutex);
  RenderState state(host, renderContext, info, target, objectTypes, prefetchInputs);
  // Building the state with the prefetch flag is all a prefetch pass does here; no network runs.
  if (prefetchInputs) return;
  ML::BackendLock lock(modelContext->backendMutex());
  state.inputFrames.lock = &lock;

  nlohmann::json results;
  std::vector<ReIdEmbeddingResult> embeddings;
  if (!state.tracking()) {
    if (state.trackerConfig.smoothing_mode == ML::Plugin::SMOOTHING_GAUSSIAN) {
      // The window is centred on the current frame: a window of 5 at frame 20 covers 18 to 22.
      const int half = state.smoothingWindow() / 2;
      std::vector<int> frames;
      for (int f = state.frameIdx - half; f <= state.frameIdx + half; ++f) frames.push_back(f);
      const auto chains = ML::Tracking::Smoothing::buildSmoothedChains<Detection>(
          frames, state.frameIdx, [&](int f) { return getDetections(state, f); }, Smoothing::get_position_and_scale,
          Detection::lerp);
      results = state.objectType->process(state, chains);
      // Smoothed objects are not listed one for one with the frame's raw detections, so the
      // embeddings are matched by box position.
      if (state.embeddingOutput)
        embeddings = computeEmbeddingsMatchedToObjects(state, results, getDetections(state, state.frameIdx));
    } else {
      const std::vector<Detection> detections = getDetections(state, state.frameIdx);
      results = state.objectType->process(state, detections);
      if (state.embeddingOutput) embeddings = computeReIdEmbeddings(state, detections);
    }
  } else {
    std::shared_ptr<ML::Tracking::TrackerState> current;
    // A state cached for this very frame makes tracking unnecessary.
    if (const auto found = state.cachedTrackerStates.find(state.frameIdx); found != state.cachedTrackerStates.end()) {
      current = found->second;
    } else {
      // `framesToTrack` runs from the newest frame to the oldest. If its last one is the start
      // frame, tracking begins with no state. Otherwise exactly one cached state must exist to
      // continue from: with {12, 11} and start 0, that state stands in for the frames before 11.
      if (state.framesToTrack.empty() || state.framesToTrack.back() != state.trackingStartFrame) {
        if (state.cachedTrackerStates.size() != 1)
          ML::Util::fail("expected exactly 1 previous tracker state to initialize processing??");
        current = state.cachedTrackerStates.begin()->second;
      }
      const size_t total = state.framesToTrack.size();
      for (size_t i = 0; i < total; ++i) {
        if (host.isRenderCancelled(renderContext))
          throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
        host.setProgress(renderContext, float(i) / float(total));
        // Walks the list from its end, oldest frame first, since each state is built on the one
        // before.
        current = getNextTrackerState(state, state.framesToTrack[total - 1 - i], current);
      }
      host.setProgress(renderContext, 1.0f);
    }
    const ML::Tracking::TrackedObjects active = current->get_active_objects(state.trackerConfig);
    results = state.objectType->process(state, active);
    if (state.embeddingOutput && state.trackerConfig.tracking_mode == 2) {
      for (const auto& object : active) {
        ReIdEmbeddingResult result;
        const auto& last = object->last_detection;
        // The tracker's embedding is used only if it was measured in this frame; a track merely
        // carried on from earlier frames has no current one.
        if (last.frameIdxSet && last.frameIdx == state.frameIdx && last.reIdEnabled) {
          result.embedding = last.reIdEmbedding;
          result.cropCx = last.reIdCropCx, result.cropCy = last.reIdCropCy;
          result.cropRotation = last.reIdCropRotation, result.cropScale = last.reIdCropScale;
        }
        // Added even when empty, so that entry i keeps belonging to object i when the output is
        // written.
        embeddings.push_back(std::move(result));
      }
      writeCropImagesFromCurrentDetections(state, embeddings);
    } else if (state.embeddingOutput) {
      embeddings = computeEmbeddingsMatchedToObjects(state, results, getDetections(state, state.frameIdx));
    }
  }
  // Must come after the embeddings were matched, because it replaces the boxes they are matched
  // by.
  if (state.segmentationOutput) runSegmentation(state, results);
  if (state.embeddingOutput) writeEmbeddingsToOutput(state, results, embeddings);
  // Written after the two steps above, which still add mask and embedding entries to `results`.
  if (state.jsonOutput) ML::Util::writeResultsJsonToBuffer(state.jsonOutput, results);
  if (state.colorizedOutput) drawColorizedOutput(state);
}

}  // namespace YOLO7
