// What scripts, automatic tracking and the head-pose tool hold to drive a feature for one scene object: the feature's
// operator, served by the feature's host, and the settings of the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/image/img_buffer.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/plugin_host.h"

class MrvI;
class TaskQueue;

/// Sets an operator up for a shot: region (0, 0) to (width, height), 8-bit single-channel output masks of that size.
/// A size other than the previous one drops the outputs and empties the host's cache before the next run.
void SetUpOperator(MLOperator& op, MrvI& scene, int shot, int object, int modelIndex, int width, int height);

/// The name of the object's shot, the source key of its operators; empty in a scene without shots.
std::string ObjectShotName(const MrvI& scene, int object);

struct ObjectSegmentationContext {
  ObjectSegmentationContext(MrvI& scene, int object);

  std::unique_ptr<MLObjectSegmentationOperator> op;
  MrvI& scene;
  int object;
  int dilation = 0;
};

struct OpticalFlowContext {
  OpticalFlowContext(MrvI& scene, int object);
  /// Sets the operator up at the tile size of model entry `modelIndex`; false for an index the list lacks.
  bool Setup(int modelIndex);

  std::unique_ptr<MLOpticalFlowOperator> op;
  std::vector<MLModelInfo> models;
  MrvI& scene;
  int object;
};

/// The dense optical flow that automatic tracking links blips with, for one camera's shot: the whole frame, in image
/// pixels, through the model that the flow target lists second (or first, when it lists one).
class OpticalFlowRunner {
 public:
  OpticalFlowRunner(MrvI& scene, int camera);
  /// Sets a linking run up at the shot's image size; false when the plug-in offers no flow model.
  bool Configure();
  /// The size of the flow that Compute gives, in flow pixels: the shot's image size, since the plug-in answers the
  /// flow over the whole region it is given. 0 x 0 before a Configure that succeeded.
  std::pair<int, int> WorkingSize() const { return {width_, height_}; }
  /// The flow from `first` to `second` into `flow`, which is sized to the frame. The plug-in's status: anything but
  /// success leaves `flow` unchanged and not to be read as the flow.
  int Compute(int first, int second, const std::shared_ptr<FlowField>& flow);

 private:
  OpticalFlowContext context_;
  int modelIndex_ = 0;
  int width_ = 0, height_ = 0;
};

struct MaskPropagationContext {
  /// `threads` writer threads; 0 writes on the calling thread.
  MaskPropagationContext(MrvI& scene, int object, int threads);
  ~MaskPropagationContext();

  /// Writes `image` to `path`, queued when the context has writer threads.
  void QueueMaskWrite(const std::string& path, ImgPtr image, int frame, const std::string* options, double pixelAspect);
  /// Waits for the writer threads, then answers the failed writes so far.
  int FailedWrites();
  /// Writes a mask grown by `grow` pixels, on a writer thread when `queued` and the context has them; a pool mask goes
  /// back to its pool once written. Answers whether it was written, or true once queued.
  bool WriteMask(const std::string& path, ImgPtr image, std::shared_ptr<MLMaskPool> pool, const std::string& options,
                 double aspect, int grow, bool queued);

  std::unique_ptr<MLMaskPropagationOperator> op;
  std::unique_ptr<TaskQueue> writers;
  std::atomic<int> failedWrites{0};
  int dilation = 0;
  MrvI& scene;
  int object;
  double pixelAspect = 1.0;
  std::string compression;
  int threads = 0;
  ImgPtr lastMask;
};

/// An all-zero 8-bit single-channel image of the object's shot size at `path`; whether it was written.
bool WriteBlankMask(const MaskPropagationContext& context, const std::string& path);
/// `path` with its frame number (the rightmost run of at least 3 digits outside `tag`) replaced by frame + offset.
std::string BuildMaskFilename(const MaskPropagationContext& context, const std::string& path, const std::string& tag,
                              int frame, int offset);

struct HeadPoseContext {
  HeadPoseContext(MrvI& scene, int object);
  /// Sets the operator up for the active shot with the model; answers 0.
  int Setup(int modelIndex);
  /// Prepares and runs the frame. 1 when the plug-in ran it and filled the results; 0 when it could not, and then the
  /// results are not this frame's.
  int RunFrame(int frame);

  int state = 0;
  std::unique_ptr<MLHeadPoseOperator> op;
  MrvI& scene;
  int object;
  std::vector<MLModelInfo> models;
  std::vector<uint8_t> firstResult;   ///< JSON, output buffer 1400
  std::vector<uint8_t> secondResult;  ///< the tensors the JSON describes, output buffer 1401
  int smoothingMode = 0;
  int trackingMode = 0;
  float smoothingLevel = 0;
  float pixelAspect = 0;
  int meshMode = 0;
};
