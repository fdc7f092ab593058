// What the object detector finds: one detection with its box, score and keypoints, the interface of an object type
// (faces, licence plates) that turns detections into results, and the face detector that other models share.
#pragma once

#include "neural/kit/model_context.h"
#include "neural/kit/smoothing.h"
#include "neural/kit/tracking/tracker_types.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ML {
class ModelCommon;
}

namespace YOLO7 {

struct RenderState;

/// One detected object. Box corners and keypoints are in frame pixels, the region's origin added.
struct Detection {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  float score = 0;
  float classValue = 0;
  /// In the object type's keypoint order.
  std::vector<Keypoint> keypoints;
  /// -1 when unset, as for a detection made by interpolation.
  int frame = -1;

  /// (1 - weight)·a + weight·b, box, score and keypoints; the frame is unset.
  static Detection lerp(const Detection& a, const Detection& b, float weight);
};

/// Reads 256 rows of `rowLength` floats (box, score, class value, then x, y, score per keypoint) in execution space;
/// keeps the rows whose score is strictly above `scoreThreshold`, mapped into the region `roi`.
std::vector<Detection> decodeDetectionRows(const float* rows, int rowLength, int numKeypoints, float scoreThreshold,
                                           int execWidth, int execHeight, const ML::Image::Rect& roi, int frame);

class ObjectTypeBase {
 public:
  ObjectTypeBase(std::string typeName, int numKeypoints, float scoreThreshold)
      : typeName(std::move(typeName)), numKeypoints(numKeypoints), scoreThreshold(scoreThreshold) {}
  virtual ~ObjectTypeBase() = default;

  /// Without tracking or smoothing.
  virtual nlohmann::json process(RenderState& state, const std::vector<Detection>& detections) = 0;
  /// The active tracked objects.
  virtual nlohmann::json process(RenderState& state, const ML::Tracking::TrackedObjects& objects) = 0;
  /// Smoothed chains, one detection per frame of the window.
  virtual nlohmann::json process(RenderState& state, const std::vector<std::vector<Detection>>& chains) = 0;
  virtual ML::Tracking::TrackedObjectReading getTrackerReading(const RenderState& state,
                                                               const Detection& detection) = 0;

  const std::string typeName;
  const int numKeypoints;
  /// Exclusive.
  const float scoreThreshold;
};

/// The face detector "fd0" that several models share: the detector and suppression networks at 1280 × 768.
class Detector {
 public:
  static constexpr int kExecHeight = 768;
  static constexpr int kExecWidth = 1280;
  static constexpr int kNumKeypoints = 5;
  static constexpr int kRowLength = 6 + 3 * kNumKeypoints;
  static constexpr int kOutputRows = 256;

  /// Only "fd0" exists; another name throws.
  Detector(std::shared_ptr<ML::ModelContext> context, const std::string& name);
  /// The faces of `image` over its whole rectangle, in its pixels, with `frame` as their frame.
  std::vector<Detection> detect(ML::ModelCommon& common, const ML::Ptr<ML::Image>& image, float scoreThreshold,
                                int frame);

  const std::string name;
  std::shared_ptr<ML::ModelContext> context;
  ML::DataType dataType;
  std::shared_ptr<ML::BackendModel> detector, nms;
  ML::Ptr<ML::Image> inputDescription;
  std::shared_ptr<ML::BackendTensor> input, rawOutput, count, output;
  std::vector<float> hostOutput;
};

}  // namespace YOLO7
