#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/tracking/chain_smoothing.h"
#include "neural/kit/util.h"
#include "neural/kit/yolo7/yolo7.h"

#include <cmath>
#include <cstring>

namespace YOLO7 {

namespace {

const ML::ModelRegistration<Context> registration("y7");

}  // namespace

TempState::TempState(ML::ModelContext& context, int execH, int execW, int rowLength) {
  if (execH % 64 || execW % 64)
    ML::Util::fail("invalid exec shape for face detection model: " + std::to_string(execH) + "x" +
                   std::to_string(execW) + " - both dimensions must be divisible by 64!");
  inputDescription =
      ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, execW, execH}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32));
  input = context.createTensor({1, 3, execH, execW}, ML::DataType::F32);
  candidates = context.createTensor({1, (execH / 64) * (execW / 64) * 255, rowLength}, ML::DataType::F32);
  count = context.createTensor({1}, ML::DataType::F32);
  nmsOutput = context.createTensor({Detector::kOutputRows, rowLength}, ML::DataType::F32);
}

Context::Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon)
    : ModelBase(std::move(modelContext), std::move(modelCommon)) {
  dataType = this->modelContext->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16;
  registerObjectType<Face>();
  registerObjectType<LicensePlate>();
}

std::shared_ptr<TempState> Context::getTempState(const RenderState& state) {
  const std::string key = std::to_string(state.execShape.first) + "x" + std::to_string(state.execShape.second) + "-" +
                          std::to_string(state.objectType->numKeypoints);
  if (!tempState || key != tempStateKey) {
    tempState.reset();
    tempState = std::make_shared<TempState>(*modelContext, state.execShape.first, state.execShape.second,
                                            state.detectionRowLength);
    tempStateKey = key;
  }
  return tempState;
}

void Context::getModels(const RenderState& state) {
  std::string name = state.modelInfo.modelId;
  if (state.modelInfo.params.value("execShapeInFilename", false))
    name += "_" + std::to_string(state.execShape.first) + "x" + std::to_string(state.execShape.second);
  if (name == modelsKey && detectorModel && nmsModel) return;
  state.host.setPluginStage(state.renderContext, ML::Plugin::PluginStage(1));
  try {
    detectorModel = modelContext->loadModel(name + "_detector", "");
    nmsModel = modelContext->loadModel(name + "_nms", "");
  } catch (...) {
    state.host.setPluginStage(state.renderContext, ML::Plugin::PluginStage(0));
    throw;
  }
  state.host.setPluginStage(state.renderContext, ML::Plugin::PluginStage(0));
  modelsKey = name;
}

void Context::getDetectionsNMS(const ML::Ptr<ML::Buffer>& buffer, RenderState& state, int frame) {
  const std::shared_ptr<TempState> temp = getTempState(state);
  getModels(state);
  ML::Ptr<ML::Image> image = state.inputFrames.get(frame);
  ML::Ptr<ML::Image> region = ML::ImageImp::makeNewImageView(image, state.roi);
  modelCommon->imageToTensor(region, temp->inputDescription, temp->input);
  detectorModel->run({temp->input}, {temp->candidates, temp->count});
  float found = 0;
  temp->count->get(&found);
  buffer->resize(state.nmsBufferBytes);
  if (found >= 1.0f) {
    nmsModel->run({temp->candidates}, {temp->nmsOutput});
    temp->nmsOutput->get(buffer->getData());
  } else {
    std::memset(buffer->getData(), 0, state.nmsBufferBytes);
  }
}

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
  if (buffer->size() < state.nmsBufferBytes) ML::Util::fail("NMS detections buffer too small");
  return decodeDetectionRows(static_cast<const float*>(buffer->getData()), state.detectionRowLength,
                             state.objectType->numKeypoints, state.objectType->scoreThreshold, state.execShape.second,
                             state.execShape.first, state.roi, frame);
}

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

void Context::addAppearance(const RenderState& state, int frame, const std::vector<Detection>& detections,
                            std::vector<ML::Tracking::TrackedObjectReading>& readings) {
  const auto resources = getReIdBackend(state);
  ML::Ptr<ML::Image> image = state.inputFrames.get(frame);
  const ML::Image::Rect rect = image->getRect();
  const int height = rect.bottom - rect.top, width = rect.right - rect.left;
  const auto full = resources->get_img_full(height, width);
  ML::Ptr<ML::Image> description(new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::CHW, dataType));
  modelCommon->imageToTensor(image, description, full);
  for (size_t i = 0; i < readings.size(); ++i) {
    ML::Tracking::TrackedObjectReading& reading = readings[i];
    reading.reIdEnabled = true;
    if (state.trackerConfig.reid_execH != state.trackerConfig.reid_execW)
      ML::Util::fail("reid exec size must be square!");
    const ReID::Affine m = ReID::estimateNorm(detections[i].keypoints, state.trackerConfig.reid_execH);
    const ReID::Affine n = ReID::invertAffineTransform(m);
    const float values[6] = {n(0, 0), n(0, 1), n(0, 2), n(1, 0), n(1, 1), n(1, 2)};
    if (dataType == ML::DataType::F16) {
      uint16_t halves[6];
      for (int k = 0; k < 6; ++k) halves[k] = ML::floatToHalf(values[k]);
      resources->affine_tensor->set(halves);
    } else if (dataType == ML::DataType::F32) {
      resources->affine_tensor->set(values);
    } else {
      ML::Util::fail("unexpected dtype??");
    }
    resources->warp_model->run({full, resources->affine_tensor}, {resources->crop_tensor});
    resources->reid_model->run({resources->crop_tensor}, {resources->embedding_tensor});
    const float s = float(state.trackerConfig.reid_execH) * 0.5f;
    reading.reIdCropCx = values[0] * s + values[1] * s + values[2];
    reading.reIdCropCy = values[3] * s + values[4] * s + values[5];
    reading.reIdCropRotation = std::atan2(values[3], values[0]);
    reading.reIdCropScale = std::sqrt(values[0] * values[0] + values[3] * values[3]);
    reading.reIdEmbedding.assign(512, 0.0f);
    if (dataType == ML::DataType::F16) {
      std::vector<uint16_t> halves(512);
      resources->embedding_tensor->get(halves.data());
      for (size_t k = 0; k < 512; ++k) reading.reIdEmbedding[k] = ML::halfToFloat(halves[k]);
    } else {
      resources->embedding_tensor->get(reading.reIdEmbedding.data());
    }
  }
}

std::shared_ptr<ML::Tracking::TrackerState> Context::getNextTrackerState(
    const RenderState& constState, int frame, const std::shared_ptr<ML::Tracking::TrackerState>& previous) {
  RenderState& state = const_cast<RenderState&>(constState);
  auto next = std::make_shared<ML::Tracking::TrackerState>(previous);
  const std::vector<Detection> detections = getDetections(state, frame);
  std::vector<ML::Tracking::TrackedObjectReading> readings;
  for (const Detection& d : detections) readings.push_back(state.objectType->getTrackerReading(state, d));
  if (state.trackerConfig.tracking_mode == 2) addAppearance(state, frame, detections, readings);
  next->update(state.trackerConfig, getKalmanBackend(state), readings);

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
  std::lock_guard renderLock(renderMutex);
  RenderState state(host, renderContext, info, target, objectTypes, prefetchInputs);
  if (prefetchInputs) return;
  ML::BackendLock lock(modelContext->backendMutex());
  state.inputFrames.lock = &lock;

  nlohmann::json results;
  if (!state.tracking()) {
    if (state.trackerConfig.smoothing_mode == ML::Plugin::SMOOTHING_GAUSSIAN) {
      const int half = state.smoothingWindow() / 2;
      std::vector<int> frames;
      for (int f = state.frameIdx - half; f <= state.frameIdx + half; ++f) frames.push_back(f);
      const auto chains = ML::Tracking::Smoothing::buildSmoothedChains<Detection>(
          frames, state.frameIdx, [&](int f) { return getDetections(state, f); }, get_position_and_scale,
          Detection::lerp);
      results = state.objectType->process(state, chains);
    } else {
      results = state.objectType->process(state, getDetections(state, state.frameIdx));
    }
  } else {
    std::shared_ptr<ML::Tracking::TrackerState> current;
    if (const auto found = state.cachedTrackerStates.find(state.frameIdx); found != state.cachedTrackerStates.end()) {
      current = found->second;
    } else {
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
        current = getNextTrackerState(state, state.framesToTrack[total - 1 - i], current);
      }
      host.setProgress(renderContext, 1.0f);
    }
    results = state.objectType->process(state, current->get_active_objects(state.trackerConfig));
  }
  if (state.jsonOutput) ML::Util::writeResultsJsonToBuffer(state.jsonOutput, results);
}

}  // namespace YOLO7
