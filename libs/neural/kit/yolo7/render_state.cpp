/*
 * Gathers from the host and the model configuration what one frame's render needs, and checks it
 * before any network runs. The constructor reads the region and outputs, then the object type and
 * optional face outputs, then scales and modes, and finally works out which frames need
 * detections. Frames whose detections are cached are kept as buffers; the others are queued for
 * detection and their input images requested. The order matters, because the cache keys depend on
 * the region and execution shape, and the frame window on the smoothing level.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/util.h"
#include "neural/kit/yolo7/yolo7.h"

#include <cmath>

namespace YOLO7 {

namespace {

// Returns a reference into `params`, which has to outlive its use. Only a missing key fails here;
// a null value is passed on to the caller.
const nlohmann::json& required(const nlohmann::json& params, const char* key) {
  const auto found = params.find(key);
  if (found == params.end()) ML::Util::fail(std::string("model configuration lacks \"") + key + "\"");
  return *found;
}

// Equal edges count as covered.
bool covers(const ML::Image::Rect& outer, const ML::Image::Rect& inner) {
  return outer.left <= inner.left && outer.right >= inner.right && outer.top <= inner.top &&
         outer.bottom >= inner.bottom;
}

}  // namespace

// Throws on the first setting that does not fit, so a constructed state has passed all checks for
// its modes. Errors marked HOST concern what the host supplied.
RenderState::RenderState(ML::Plugin::Host& host, void* renderContext, const ModelInfo& info,
                         ML::Plugin::Target /*target*/,
                         const std::unordered_map<std::string, std::shared_ptr<ObjectTypeBase>>& objectTypes,
                         bool prefetchInputs)
    : host(host), renderContext(renderContext), modelInfo(info), prefetchInputs(prefetchInputs) {
  const nlohmann::json& params = info.params;
  frameIdx = host.getCurrentFrameIdx(renderContext);
  roi = ML::Util::getResultOrThrow(host.getROI(renderContext, frameIdx));
  // The loader captures `this`, so the state must stay at the same address for as long as
  // inputFrames may load.
  inputFrames.loader = [this](int frame) { return fetchInputImage(frame); };
  inputFrames.keptIndex = frameIdx;

  // A null output means that the host does not want it; the checks below and the drawing code
  // depend on that distinction.
  jsonOutput = ML::Util::getResultOrThrow(host.getOutputBuffer(renderContext, frameIdx, BUFFER_RESULTS_JSON));
  maskOutput = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, frameIdx, IMAGE_MASK));
  if (maskOutput) {
    // Drawing goes through a view of the region, so the image has to contain all of it.
    if (!covers(maskOutput->getRect(), roi))
      ML::Util::fail("Face detection output image should fully cover output rect retured by getROI");
    if (maskOutput->getChannelFormat() != ML::Image::R)
      ML::Util::fail("Face detection output image should be single channel mask! (ML::Image::ChannelFormat::R)");
  }
  colorizedOutput = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, frameIdx, IMAGE_COLORIZED));
  if (colorizedOutput) {
    if (!maskOutput) ML::Util::fail("Output mask is required to render colorized output!", ML::Exception::HOST);
    if (!covers(colorizedOutput->getRect(), roi))
      ML::Util::fail("Face detection output colorized image should fully cover output rect retured by getROI",
                     ML::Exception::HOST);
  }

  const std::string typeName = required(params, "object_type").get<std::string>();
  const auto type = objectTypes.find(typeName);
  if (type == objectTypes.end()) ML::Util::fail("unknown object detection type: " + typeName);
  objectType = type->second;

  // Embeddings need a face model with a tracking configuration and the host's parameter switched
  // on. The reid settings are read here because the tracking branch further down reads them only
  // when a tracking mode is on.
  if (objectType->typeName == Face::name && params.contains("tracking_config") &&
      host.getIntParam(renderContext, PARAM_EMBEDDINGS, 0) != 0) {
    embeddingOutput = ML::Util::getResultOrThrow(host.getOutputBuffer(renderContext, frameIdx, BUFFER_EMBEDDINGS));
    if (embeddingOutput) {
      if (!jsonOutput) ML::Util::fail("JSON output is required for embedding output", ML::Exception::HOST);
      if (trackerConfig.reid_name.empty()) {
        const nlohmann::json& config = params["tracking_config"];
        trackerConfig.reid_execH = required(config, "reid_execH").get<int>();
        trackerConfig.reid_execW = required(config, "reid_execW").get<int>();
        trackerConfig.reid_name = required(config, "reid_name").get<std::string>();
      }
    }
  }

  if (objectType->typeName == Face::name && params.contains("faceseg_configs")) {
    segmentationOutput = ML::Util::getResultOrThrow(host.getOutputBuffer(renderContext, frameIdx, BUFFER_SEGMENTATION));
    if (segmentationOutput) {
      if (!jsonOutput)
        ML::Util::fail(
            "JSON output is required for segmentation output: information about how to interpret "
            "segmentation results buffer will be part of the JSON buffer",
            ML::Exception::HOST);
      const nlohmann::json& configs = params["faceseg_configs"];
      const int count = configs.is_array() || configs.is_object() ? int(configs.size()) : configs.is_null() ? 0 : 1;
      segmentationModelIdx = host.getIntParam(renderContext, PARAM_SEGMENTATION_MODEL, 0);
      // With an array of two configurations, indices 0 and 1 pass, while -1 and 2 are refused
      // before the lookup.
      if (segmentationModelIdx < 0 || segmentationModelIdx >= count)
        ML::Util::fail("Invalid segmentationModelIdx " + std::to_string(segmentationModelIdx) + ": must be in [0, " +
                           std::to_string(count - 1) + "]",
                       ML::Exception::HOST);
      const nlohmann::json& config = configs.is_array() ? configs.at(size_t(segmentationModelIdx)) : configs;
      segmentationExecH = config.at("execH").get<int>();
      segmentationExecW = config.at("execW").get<int>();
      segmentationModelId = config.at("modelId").get<std::string>();
      segmentationClasses = config.at("classes").get<std::vector<std::string>>();
      segmentationBoxScale = 1.75f;
    }
  }

  scaleX = host.getFloatParam(renderContext, PARAM_SCALE_X, 0);
  // The fallback of 0 is refused, so the host must provide both scales; the negated test also
  // catches NaN.
  if (!(scaleX > 0)) ML::Util::fail("scaleX must be > 0");
  scaleY = host.getFloatParam(renderContext, PARAM_SCALE_Y, 0);
  if (!(scaleY > 0)) ML::Util::fail("scaleY must be > 0");
  const int smoothing = host.getIntParam(renderContext, PARAM_SMOOTHING_MODE, 0);
  if (smoothing < 0) ML::Util::fail("Invalid smoothing mode returned: " + std::to_string(smoothing));
  trackerConfig.smoothing_mode = ML::Plugin::HostParamObjectDetection_SmoothingMode(smoothing);
  trackerConfig.tracking_mode = host.getIntParam(renderContext, PARAM_TRACKING_MODE, 0);
  if (trackerConfig.tracking_mode < 0)
    ML::Util::fail("Invalid tracking mode returned: " + std::to_string(trackerConfig.tracking_mode));

  // The execution shape is part of the detections' cache key, so it is chosen before any lookup.
  const int keypoints = objectType->numKeypoints;
  // A row is six values plus three per keypoint: five keypoints make 21 floats, 84 bytes, and
  // 21504 bytes for the 256 rows.
  detectionRowLength = 3 * keypoints + 6;
  detectionRowBytes = 4 * size_t(detectionRowLength);
  nmsBufferBytes = size_t(Detector::kOutputRows) * detectionRowBytes;

  const nlohmann::json& shapes = required(params, "execShapes");
  if (!shapes.is_array() || shapes.empty()) ML::Util::fail("No exec shapes available?");
  // Shapes are listed as height, width. The first one is the default and stays in place if the
  // choice by aspect finds nothing better.
  execShape = {shapes[0].at(0).get<int>(), shapes[0].at(1).get<int>()};
  if (host.getIntParam(renderContext, PARAM_EXEC_SHAPE_BY_ASPECT, 0) != 0) {
    // Both ratios are height over width. A 1920 × 1080 region wants 0.5625, so a shape of 768 by
    // 1280 (0.6) beats one of 1280 by 768 (1.67). On a tie the earlier shape wins, and a region of
    // zero width leaves the default, as no comparison succeeds.
    const float wanted = float(roi.bottom - roi.top) / float(roi.right - roi.left);
    float best = std::numeric_limits<float>::infinity();
    for (const auto& shape : shapes) {
      const float ratio = shape.at(0).get<float>() / shape.at(1).get<float>();
      if (std::fabs(ratio - wanted) < best) {
        best = std::fabs(ratio - wanted);
        execShape = {shape.at(0).get<int>(), shape.at(1).get<int>()};
      }
    }
  }

  if (trackerConfig.tracking_mode != 0) {
    if (objectType->typeName != Face::name) ML::Util::fail("Advanced/motion only supported for face detection!");
    // The tracker smooths its own readings, so the Gaussian window over detections applies only
    // without tracking.
    if (trackerConfig.smoothing_mode == ML::Plugin::SMOOTHING_GAUSSIAN)
      ML::Util::fail("Gaussian smoothing not supported for 'motion' or 'advanced' tracking modes (yet)");
    const nlohmann::json& config = required(params, "tracking_config");
    trackerConfig.kalman_name = required(config, "kalman_name").get<std::string>();
    trackerConfig.reid_execH = required(config, "reid_execH").get<int>();
    trackerConfig.reid_execW = required(config, "reid_execW").get<int>();
    trackerConfig.reid_name = required(config, "reid_name").get<std::string>();
    trackerConfig.reserved_setting = 5;
    trackerConfig.max_distance = 200.0f;
    trackerConfig.hits_to_confirm = 0;
    trackerConfig.max_hits = 5;
    trackerConfig.min_reid_similarity = 0.34f;
    trackingStartFrame = host.getIntParam(renderContext, PARAM_TRACKING_START_FRAME, 0);
    // Walks from the current frame towards the start frame, in either direction, until a stored
    // tracker state turns up. For frame 10, start 7 and a state stored for 8, frames 10 and 9 are
    // queued and tracking can resume from 8. Without any stored state the start frame itself is
    // queued too.
    const int distance = std::abs(trackingStartFrame - frameIdx);
    const int direction = trackingStartFrame < frameIdx ? -1 : 1;
    for (int i = 0; i <= distance; ++i) {
      const int f = frameIdx + i * direction;
      const ML::Ptr<ML::Buffer> stored =
          ML::Util::getResultOrThrow(host.getCached(renderContext, getObjStateCacheKey(f)));
      if (stored) {
        const auto* bytes = static_cast<const uint8_t*>(stored->getData());
        // The state is the first element of a MessagePack array; the bytes are copied into a
        // vector for parsing.
        const std::vector<uint8_t> copy(bytes, bytes + stored->size());
        cachedTrackerStates[f] = ML::Tracking::trackerStateFromJson(nlohmann::json::from_msgpack(copy).at(0));
        break;
      }
      // Filled from the current frame outwards, so the frame nearest the stored state comes last.
      framesToTrack.push_back(f);
      lookUpDetections(f);
    }
  } else if (trackerConfig.smoothing_mode != ML::Plugin::SMOOTHING_NONE) {
    if (trackerConfig.smoothing_mode == ML::Plugin::SMOOTHING_KALMAN)
      ML::Util::fail("Kalman smoothing not supported for 'none' tracking mode (yet?)");
    smoothingLevel = host.getFloatParam(renderContext, PARAM_SMOOTHING_LEVEL, 0);
    // The negated test refuses NaN as well, so smoothingWindow below works with a level between
    // 0.25 and 2.5.
    if (!(smoothingLevel >= 0.25f))
      ML::Util::fail("smoothing level must be >= " + std::to_string(0.25f) +
                     " . returned value: " + std::to_string(smoothingLevel));
    if (smoothingLevel > 2.5f)
      ML::Util::fail("smoothing level must be <= " + std::to_string(2.5f) +
                     " . returned value: " + std::to_string(smoothingLevel));
    // Takes equally many frames on both sides: level 1 gives a window of 5, so frame 10 needs
    // frames 8 to 12.
    const int half = smoothingWindow() / 2;
    for (int f = frameIdx - half; f <= frameIdx + half; ++f) lookUpDetections(f);
  } else {
    lookUpDetections(frameIdx);
  }

  // When detections or a tracker state came from the cache, nobody has asked for the current image
  // yet, but these outputs and tracking mode 2 still need its pixels.
  if (!requestedFrames.count(frameIdx) &&
      (embeddingOutput || segmentationOutput || colorizedOutput || trackerConfig.tracking_mode == 2))
    loadInputImage(frameIdx);
}

// Setting the lowest bit makes the length odd, so there is a middle frame. Level 0.25 gives 1,
// raised to 3; level 1 gives 4, then 5; level 2.5 gives 9.
int RenderState::smoothingWindow() const { return std::max(3, int(std::ceil(smoothingLevel * 3.5f)) | 1); }

// Leaves the frame in exactly one place: its stored rows in cachedNmsResults, or its number in
// framesToDetect with the image requested. The region and execShape must be set before, as the key
// contains both.
void RenderState::lookUpDetections(int frame) {
  const ML::Ptr<ML::Buffer> stored = ML::Util::getResultOrThrow(host.getCached(renderContext, getNmsCacheKey(frame)));
  if (stored) {
    cachedNmsResults.emplace(frame, stored);
    return;
  }
  framesToDetect.push_back(frame);
  loadInputImage(frame);
}

ML::Ptr<ML::String> RenderState::getObjStateCacheKey(int frame) const {
  return ML::MakeString("objs_state_" + std::to_string(frame) + "_" + modelInfo.modelId);
}

// The stored rows are in execution space and belong to one region, so both are part of the key and
// a change of either misses the cache. Scales are left out because they are applied after
// decoding. An execShape of 768 by 1280 is written width first, as "_exec1280x768".
ML::Ptr<ML::String> RenderState::getNmsCacheKey(int frame) const {
  return ML::MakeString("nms_out_" + std::to_string(frame) + "_" + modelInfo.modelId + "_" +
                        ML::Util::getRectString(roi) + "_exec" + std::to_string(execShape.second) + "x" +
                        std::to_string(execShape.first));
}

void RenderState::loadInputImage(int frame) {
  // A frame needed for several reasons is requested once only.
  if (!requestedFrames.insert(frame).second) return;
  // The returned image is not kept here; prefetching makes the request and its checks happen now,
  // while inputFrames fetches through its loader when the image is used.
  if (prefetchInputs) fetchInputImage(frame);
}

// Fails on a missing image or one that does not contain the region, so callers get an image they
// can read over the whole region.
ML::Ptr<ML::Image> RenderState::fetchInputImage(int frame) const {
  ML::Ptr<ML::Image> image = ML::Util::getResultOrThrow(host.getInputImage(renderContext, frame, roi, IMAGE_MASK));
  if (!image) ML::Util::fail("Input image is required for frame " + std::to_string(frame));
  if (!covers(image->getRect(), roi)) ML::Util::fail("Input rect must fully cover output rect");
  return image;
}

}  // namespace YOLO7
