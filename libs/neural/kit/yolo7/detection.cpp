/*
 * Finds objects with keypoints in an image by running two models in turn, and blends two
 * detections into one. ModelCommon builds a detector on the first request for a name and keeps it
 * for later calls. A detect call fills the input tensor, runs the first model, and runs the second
 * on its raw output when the count reaches one. The resulting rows are then scaled from model
 * input size to the image's rectangle and filtered by score.
 */
#include "neural/kit/yolo7/detection.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/memory_ledger.h"

#include <cstring>

namespace YOLO7 {

// Keypoints are paired by index, so both lists must have the same length and order.
Detection Detection::lerp(const Detection& a, const Detection& b, float t) {
  if (a.keypoints.size() != b.keypoints.size())
    ML::Util::fail("cannot linear interpolate 2 detections w/ different amounts of keypoits!");
  // The factor is not clamped: 10 and 20 at t = 0.25 give 12.5, while t = 1.5 extrapolates to 25.
  const auto mix = [t](float p, float q) { return p + t * (q - p); };
  Detection d;
  d.x1 = mix(a.x1, b.x1), d.y1 = mix(a.y1, b.y1), d.x2 = mix(a.x2, b.x2), d.y2 = mix(a.y2, b.y2);
  d.score = mix(a.score, b.score);
  // The class is taken from a whatever t is, since a label cannot be blended.
  d.classValue = a.classValue;
  for (size_t k = 0; k < a.keypoints.size(); ++k)
    d.keypoints.push_back({mix(a.keypoints[k].x, b.keypoints[k].x), mix(a.keypoints[k].y, b.keypoints[k].y),
                           mix(a.keypoints[k].score, b.keypoints[k].score)});
  // The blend carries neither input's frame number, even at t = 0 or 1.
  d.frame = -1;
  return d;
}

std::vector<Detection> decodeDetectionRows(const float* rows, int rowLength, int numKeypoints, float scoreThreshold,
                                           int execWidth, int execHeight, const ML::Image::Rect& roi, int frame) {
  // With an execWidth of 640 and a roi from 100 to 1380, sx is 2, so a row x of 50 becomes 200.
  const float sx = float(roi.right - roi.left) / float(execWidth), sy = float(roi.bottom - roi.top) / float(execHeight);
  std::vector<Detection> detections;
  for (int r = 0; r < Detector::kOutputRows; ++r) {
    const float* row = rows + size_t(r) * size_t(rowLength);
    // The negated test also drops NaN scores; a score equal to the threshold is dropped too.
    if (!(row[4] > scoreThreshold)) continue;
    Detection d;
    d.x1 = row[0] * sx + float(roi.left), d.y1 = row[1] * sy + float(roi.top);
    d.x2 = row[2] * sx + float(roi.left), d.y2 = row[3] * sy + float(roi.top);
    d.score = row[4];
    d.classValue = row[5];
    // Keypoints are x, y, score triples from index 6. The second condition stops before a triple
    // would run past the row: a length of 21 allows five, the last ending at index 20.
    for (int k = 0; k < numKeypoints && 8 + 3 * k < rowLength; ++k)
      d.keypoints.push_back(
          {row[6 + 3 * k] * sx + float(roi.left), row[7 + 3 * k] * sy + float(roi.top), row[8 + 3 * k]});
    d.frame = frame;
    detections.push_back(std::move(d));
  }
  return detections;
}

Detector::Detector(std::shared_ptr<ML::ModelContext> modelContext, const std::string& detectorName)
    : name(detectorName), context(std::move(modelContext)) {
  if (name != "fd0") ML::Util::fail("TODO: other ids..");
  dataType = context->floatType();
  detector = context->loadModel(name + "_detector", "");
  nms = context->loadModel(name + "_nms", "");
  // Size, channel order and data type here must agree with the input tensor created next, because
  // detect passes both to the same conversion.
  inputDescription = ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, kExecWidth, kExecHeight},
                                                         ML::Image::RGB, ML::Image::CHW, dataType));
  input = context->createTensor({1, 3, kExecHeight, kExecWidth}, dataType);
  rawOutput = context->createTensor({1, (kExecHeight / 64) * (kExecWidth / 64) * 255, kRowLength}, ML::DataType::F32);
  count = context->createTensor({1}, ML::DataType::F32);
  output = context->createTensor({kOutputRows, kRowLength}, ML::DataType::F32);
  hostOutput.resize(size_t(kOutputRows) * kRowLength);
}

// The tensors and hostOutput are members reused by every call, so calls on one detector must not
// overlap.
std::vector<Detection> Detector::detect(ML::ModelCommon& common, const ML::Ptr<ML::Image>& image, float scoreThreshold,
                                        int frame) {
  common.imageToTensor(image, inputDescription, input);
  detector->run({input}, {rawOutput, count});
  float found = 0;
  count->get(&found);
  if (found >= 1.0f) {
    nms->run({rawOutput}, {output});
    output->get(hostOutput.data());
  } else {
    // Zeroed rows fail any non-negative threshold; without this, rows left from an earlier image
    // would be decoded again.
    std::fill(hostOutput.begin(), hostOutput.end(), 0.0f);
  }
  // The caller's threshold is a constant, not a setting of the model: said on every call.
  g_logWarning("TODO: get this thresh from somewhere too!");
  return decodeDetectionRows(hostOutput.data(), kRowLength, kNumKeypoints, scoreThreshold, kExecWidth, kExecHeight,
                             image->getRect(), frame);
}

}  // namespace YOLO7

namespace ML {

std::shared_ptr<YOLO7::Detector> ModelCommon::getDetector(const std::string& name) {
  // The lookup inserts an empty pointer for a new name, which is why a failed construction erases
  // the entry before rethrowing.
  auto& detector = detectors_[name];
  if (!detector) {
    try {
      detector = std::make_shared<YOLO7::Detector>(context_, name);
    } catch (...) {
      detectors_.erase(name);
      throw;
    }
  }
  return detector;
}

std::vector<YOLO7::Detection> ModelCommon::runDetector(const std::string& name, Ptr<Image> image, int frame) {
  MemoryScope scope("common/yolo7:" + name);
  // Holding a shared pointer keeps the detector alive until detect returns.
  const std::shared_ptr<YOLO7::Detector> detector = getDetector(name);
  // A detection counts when its score is above a quarter.
  return detector->detect(*this, image, 0.25f, frame);
}

}  // namespace ML
