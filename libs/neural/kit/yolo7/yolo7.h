// The YOLO7 object detector: detection and suppression of one frame run once and are kept in the host's cache; the
// render then follows faces with the multi-object tracker or smooths detections over a window of frames, and the
// object type (faces with five landmarks, licence plates with four corners) writes the results JSON and the mask.
#pragma once

#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_base.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/yolo7/detection.h"

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace YOLO7 {

/// Host parameters and layers of the detection targets.
enum HostParam : int32_t {
  PARAM_SCALE_X = 500,
  PARAM_SCALE_Y = 501,
  PARAM_TRACKING_MODE = 502,
  PARAM_SMOOTHING_MODE = 503,
  PARAM_TRACKING_START_FRAME = 504,
  PARAM_SMOOTHING_LEVEL = 505,
  PARAM_SEGMENTATION_MODEL = 506,
  PARAM_EXEC_SHAPE_BY_ASPECT = 507,
  PARAM_EMBEDDINGS = 508,
  BUFFER_RESULTS_JSON = 234,
  BUFFER_SEGMENTATION = 235,
  BUFFER_EMBEDDINGS = 236,
  IMAGE_MASK = 0,
  IMAGE_COLORIZED = 1,
};

struct RenderState {
  RenderState(ML::Plugin::Host& host, void* renderContext, const ModelInfo& info, ML::Plugin::Target target,
              const std::unordered_map<std::string, std::shared_ptr<ObjectTypeBase>>& objectTypes, bool prefetchInputs);

  ML::Ptr<ML::String> getObjStateCacheKey(int frame) const;
  ML::Ptr<ML::String> getNmsCacheKey(int frame) const;
  void loadInputImage(int frame);
  ML::Ptr<ML::Image> fetchInputImage(int frame) const;
  bool tracking() const { return trackerConfig.tracking_mode == 1 || trackerConfig.tracking_mode == 2; }
  /// The Gaussian window of smoothing without tracking: 3 to 9 frames.
  int smoothingWindow() const;

  ML::Plugin::Host& host;
  void* renderContext;
  std::pair<int, int> execShape{0, 0};
  std::shared_ptr<ObjectTypeBase> objectType;
  ML::Tracking::TrackerConfiguration trackerConfig;
  int trackingStartFrame = 0;
  float smoothingLevel = 0;
  int frameIdx = 0;
  ML::Ptr<ML::Buffer> jsonOutput, embeddingOutput, segmentationOutput;
  int segmentationModelIdx = -1;
  int segmentationExecH = 0, segmentationExecW = 0;
  std::string segmentationModelId;
  std::vector<std::string> segmentationClasses;
  float segmentationBoxScale = 1.75f;
  ML::Ptr<ML::Image> maskOutput, colorizedOutput;
  ML::Image::Rect roi{};
  std::vector<int> framesToDetect, framesToTrack;
  ML::InputFrames inputFrames;
  std::unordered_map<int, ML::Ptr<ML::Buffer>> cachedNmsResults;
  std::unordered_map<int, std::shared_ptr<ML::Tracking::TrackerState>> cachedTrackerStates;
  const ModelInfo& modelInfo;
  int detectionRowLength = 0;
  size_t detectionRowBytes = 0, nmsBufferBytes = 0;
  float scaleX = 1, scaleY = 1;
  bool prefetchInputs = false;
  std::set<int> requestedFrames;

 private:
  void lookUpDetections(int frame);
};

/// One face's appearance: its embedding, where its crop lies in the frame, and the crop itself.
struct ReIdEmbeddingResult {
  /// 512 values, or none.
  std::vector<float> embedding;
  float cropCx = 0, cropCy = 0;
  float cropRotation = 0;
  /// Frame pixels per crop pixel; 0 when the result has no crop placement.
  float cropScale = 0;
  /// cropHeight × cropWidth × 3 bytes, RGB interleaved.
  std::vector<uint8_t> cropImage;
  int32_t cropHeight = 0, cropWidth = 0;
};

/// The segmentation model of one configuration and its tensors.
struct SegmentationTempState {
  SegmentationTempState(const std::shared_ptr<ML::ModelContext>& context, const RenderState& state,
                        ML::DataType dataType);
  /// Every value of the tile buffer 0, the background plane 10.
  void clearLogits();

  ML::DataType dataType;
  int execH, execW, classes;
  std::shared_ptr<ML::BackendModel> model, logitsToMasks;
  ML::Ptr<ML::Image> inputDescription, logitsDescription;
  std::shared_ptr<ML::BackendTensor> input, logits, tile0, tile1;
  /// Host copies in single precision; the tensors hold the run's type (F16 or F32) and convert on the way.
  std::vector<float> tileBuffer;
  ML::MultiTensor resized, planes;
  std::vector<float> hostA, hostB;
  TiledExecution::ExecutionPlanMap tilePlans{{{512, 512}}};
};

/// Scratch tensors of the detector at one execution shape.
struct TempState {
  TempState(ML::ModelContext& context, int execH, int execW, int rowLength, ML::DataType dataType);
  ML::Ptr<ML::Image> inputDescription, maskDescription, outputDescription;
  std::shared_ptr<ML::BackendTensor> input, candidates, count, nmsOutput;
  /// The colourised output's tensors, in the context's data type.
  std::shared_ptr<ML::BackendTensor> mask, output;
};

/// Host tile images of one execution size for the colourised output: the input's and the mask's pixel formats.
struct TempState_Host {
  TempState_Host(int execW, int execH, const ML::Ptr<ML::Image>& input, const ML::Ptr<ML::Image>& mask)
      : input(execW, execH, input, ML::Image::HWC), mask(execW, execH, mask, ML::Image::HWC) {}
  ML::TileImage input, mask;
};

class Context : public ModelBase {
 public:
  Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon);
  void render(ML::Plugin::Host& host, void* renderContext, bool prefetchInputs, const ModelInfo& info,
              ML::Plugin::Target target) override;

  template <class T>
  void registerObjectType() {
    auto type = std::make_shared<T>();
    objectTypes[type->typeName] = type;
  }
  std::vector<Detection> getDetections(RenderState& state, int frame);
  std::shared_ptr<ML::Tracking::TrackerState> getNextTrackerState(
      const RenderState& state, int frame, const std::shared_ptr<ML::Tracking::TrackerState>& previous);
  std::shared_ptr<ML::Tracking::KalmanFilterBackendResources> getKalmanBackend(const RenderState& state);
  std::shared_ptr<ML::Tracking::ReIdBackendResources> getReIdBackend(const RenderState& state);
  std::vector<ReIdEmbeddingResult> computeReIdEmbeddings(const RenderState& state,
                                                         const std::vector<Detection>& detections);
  std::vector<ReIdEmbeddingResult> computeEmbeddingsMatchedToObjects(const RenderState& state,
                                                                     const nlohmann::json& results,
                                                                     const std::vector<Detection>& detections);
  void writeCropImagesFromCurrentDetections(RenderState& state, std::vector<ReIdEmbeddingResult>& results);
  void writeEmbeddingsToOutput(const RenderState& state, nlohmann::json& results,
                               const std::vector<ReIdEmbeddingResult>& embeddings);

  ML::DataType dataType;

 private:
  /// Runs the detector and suppression on the frame's region into the buffer of 256 rows.
  void getDetectionsNMS(const ML::Ptr<ML::Buffer>& buffer, RenderState& state, int frame);
  std::shared_ptr<TempState> getTempState(const RenderState& state);
  /// The segmentation state of the render's segmentation model and execution size; a new one replaces the others.
  std::shared_ptr<SegmentationTempState> getSegmentationTempState(const RenderState& state);
  /// The host tile images of the execution shape in the formats of `input` and `mask`, kept by size and formats.
  std::shared_ptr<TempState_Host> getHostTmp(const ML::Ptr<ML::Image>& input, const ML::Ptr<ML::Image>& mask,
                                             std::pair<int, int> execShape);
  void getModels(const RenderState& state);
  /// The input over the region, shaded by the mask output, into the colourised output, tile by tile.
  void drawColorizedOutput(RenderState& state);
  /// Masks of every class for every object, over its box grown by the box scale, into the segmentation buffer.
  void runSegmentation(RenderState& state, nlohmann::json& results);
  std::shared_ptr<ML::BackendModel> getMaskBlurModel(const RenderState& state);
  void addAppearance(const RenderState& state, int frame, const std::vector<Detection>& detections,
                     std::vector<ML::Tracking::TrackedObjectReading>& readings);
  /// The frame in the full-frame tensor of the re-identification resources; with `requireSquare` the crop size is
  /// checked after it.
  std::shared_ptr<ML::Tracking::ReIdBackendResources> prepareFrame(const RenderState& state, int frame,
                                                                   bool requireSquare = true);
  /// Fails unless the re-identification crop is square.
  static void requireSquareReId(const RenderState& state);
  /// The crop of the detection's face into the crop tensor; its placement into `result`.
  void cropFace(const RenderState& state, ML::Tracking::ReIdBackendResources& resources, const Detection& detection,
                ReIdEmbeddingResult& result);
  void writeCropImage(const std::shared_ptr<ML::BackendTensor>& cropTensor, ReIdEmbeddingResult& result);
  std::vector<float> readEmbedding(ML::Tracking::ReIdBackendResources& resources);

  std::unordered_map<std::string, std::shared_ptr<ObjectTypeBase>> objectTypes;
  std::string tempStateKey;
  std::shared_ptr<TempState> tempState;
  std::string modelsKey;
  std::shared_ptr<ML::BackendModel> detectorModel, nmsModel;
  std::string maskBlurKey;
  std::shared_ptr<ML::BackendModel> maskBlurModel;
  std::map<std::string, std::unique_ptr<TiledExecution::ExecutionPlanMap>> executionPlans;
  std::unordered_map<std::string, std::shared_ptr<TempState_Host>> hostTemps;
  std::unordered_map<std::string, std::shared_ptr<SegmentationTempState>> segmentationTempStates;
  std::mutex renderMutex;
  std::shared_ptr<ML::Tracking::KalmanFilterBackendResources> kalmanBackend;
  std::shared_ptr<ML::Tracking::ReIdBackendResources> reIdBackend;
};

class Face : public ObjectTypeBase {
 public:
  static constexpr const char* name = "face";
  static const char* const keypointNames[5];
  Face() : ObjectTypeBase(name, 5, 0.25f) {}
  nlohmann::json process(RenderState& state, const std::vector<Detection>& detections) override;
  nlohmann::json process(RenderState& state, const ML::Tracking::TrackedObjects& objects) override;
  nlohmann::json process(RenderState& state, const std::vector<std::vector<Detection>>& chains) override;
  ML::Tracking::TrackedObjectReading getTrackerReading(const RenderState& state, const Detection& detection) override;

  /// A face detection with its oval: the box's centre and half-size by the scales, turned by the line of the eyes.
  /// The detection's box, score, class value, keypoints and frame come first, copied.
  struct FaceDetection : Detection {
    /// Fails unless the detection has the five face keypoints.
    FaceDetection(const Detection& detection, float scaleX, float scaleY);

    /// The keypoints by name, in `keypointNames` order.
    Keypoint eyeLeft, eyeRight, nose, mouthLeft, mouthRight;
    ovalRecord oval{};
    float scaleX = 1, scaleY = 1;
  };
  /// The chain's oval smoothed over time: each value the kernel-weighted sum of the chain's ovals, the angle through
  /// its sine and cosine. The chain holds one detection per kernel weight.
  static ovalRecord get_smoothed_oval(const std::vector<float>& kernel, std::vector<FaceDetection> chain);
  static nlohmann::json getKeypointsJSON(const std::vector<Keypoint>& keypoints);
  static void drawOvals(const ML::Ptr<ML::Image>& image, const std::vector<ovalRecord>& ovals);
  static nlohmann::json convertOvalsToJSON(const std::vector<ovalRecord>& ovals,
                                           const std::vector<ML::Image::Rect>& boxes, const nlohmann::json& scores,
                                           const nlohmann::json& keypoints, const std::vector<int>& ids);
};

/// A plate detection with its corners, enlarged by the scale factors it was built with.
struct LicensePlateDetection : Detection {
  LicensePlateDetection(const Detection& detection, float scaleX, float scaleY);

  Keypoint topLeft, topRight, bottomLeft, bottomRight;
  float scaleX = 1, scaleY = 1;
};

class LicensePlate : public ObjectTypeBase {
 public:
  static constexpr const char* name = "lp";
  LicensePlate() : ObjectTypeBase(name, 4, 0.2f) {}
  nlohmann::json process(RenderState& state, const std::vector<Detection>& detections) override;
  nlohmann::json process(RenderState& state, const ML::Tracking::TrackedObjects& objects) override;
  nlohmann::json process(RenderState& state, const std::vector<std::vector<Detection>>& chains) override;
  ML::Tracking::TrackedObjectReading getTrackerReading(const RenderState& state, const Detection& detection) override;

  /// The corners TL, TR, BR, BL, enlarged about the centre along the plate's own edges.
  static std::array<Keypoint, 4> cornersOf(const Detection& detection, float scaleX, float scaleY);
  /// The corners TL, TR, BR, BL as x, y pairs; an x-spline adds a sharp 0 after each.
  static std::vector<float> getLpShape(const LicensePlateDetection& plate, bool xSpline);
  /// {"objects": [...]} with each plate's type, id -1, polygon, x-spline and inward-rounded box.
  static nlohmann::json convertLpDetectionsToJSON(const std::vector<LicensePlateDetection>& plates);
  /// Rasterises the plates' quadrilaterals into the (cleared) single-channel image, anti-aliased.
  static void drawLpDetections(ML::Ptr<ML::Image> image, const std::vector<LicensePlateDetection>& plates);
};

namespace Smoothing {
/// (centre x, centre y, larger side) of a detection's box: what the smoothing of detections without tracking
/// averages.
std::vector<float> get_position_and_scale(const Detection& detection);
}  // namespace Smoothing

}  // namespace YOLO7
