/*
 * Ties a scene's objects and shots to the plug-in operators for segmentation, optical flow, mask
 * propagation and head pose. Each context creates and initialises its operator under the name of
 * the object's shot; SetUpOperator then gives an operator its image size, model and scene items
 * before it runs. For flow, Configure has to succeed before Compute is of use. Masks handed to a
 * propagation context are saved by tasks that run at once or on its writer queue, and failures
 * from both routes meet in one counter.
 */
#include "engine/ml/feature_contexts.h"

#include <cstdio>
#include <filesystem>

#include "core/base/paths.h"
#include "core/base/task_queue.h"
#include "core/image/filters.h"
#include "engine/formats/movie_output.h"
#include "engine/formats/reader.h"
#include "engine/frames/shot_cache.h"
#include "engine/ml/feature_hosts.h"
#include "engine/ml/flow_field.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

bool ValidShot(const MrvI& scene, int shot) { return shot >= 0 && shot < Db(scene).CountOrZero(SHOT); }

int ObjectShot(const MrvI& scene, int object) {
  return object >= 0 && object < Db(scene).CountOrZero(OBJECT) ? Objects(scene).GetObjShot(object) : -1;
}

ShotImageSize ImageSizeOf(MrvI& scene, int shot) {
  return ValidShot(scene, shot) ? GetShotCache(scene, shot).GetImageSize() : ShotImageSize{};
}

}  // namespace

std::string ObjectShotName(const MrvI& scene, int object) {
  const int shot = ObjectShot(scene, object);
  return ValidShot(scene, shot) ? Shots(scene).GetShotName(shot) : std::string();
}

void SetUpOperator(MLOperator& op, MrvI& scene, int shot, int object, int modelIndex, int width, int height) {
  // The outputs are dropped only when the size changes, so the comparison has to come before the
  // new size is stored.
  if (width != op.width || height != op.height) {
    op.outputs.Clear();
    op.firstRun = true;
  }
  op.rect = {0, 0, width, height};
  op.width = width;
  op.height = height;
  op.outputChannels = 1;
  op.modelIndex = modelIndex;
  op.scene = &scene;
  op.shot = shot;
  op.object = object;
  op.singleOutputWanted = op.exportColorized;
}

ObjectSegmentationContext::ObjectSegmentationContext(MrvI& scene, int object) : scene(scene), object(object) {
  op = std::make_unique<MLObjectSegmentationOperator>(ObjectShotName(scene, object), 1);
  op->Initialize();
}

OpticalFlowContext::OpticalFlowContext(MrvI& scene, int object) : scene(scene), object(object) {
  op = std::make_unique<MLOpticalFlowOperator>(ObjectShotName(scene, object), 1);
  op->Initialize();
  models = op->GetHost().Models();
}

bool OpticalFlowContext::Setup(int modelIndex) {
  if (modelIndex < 0 || size_t(modelIndex) >= models.size()) return false;
  const MLModelInfo& model = models[size_t(modelIndex)];
  // The operator works at the model's tile size here, while OpticalFlowRunner gives it the shot's
  // whole image size.
  SetUpOperator(*op, scene, ObjectShot(scene, object), object, modelIndex, model.tileWidth, model.tileHeight);
  return true;
}

OpticalFlowRunner::OpticalFlowRunner(MrvI& scene, int camera) : context_(scene, camera) {}

bool OpticalFlowRunner::Configure() {
  if (context_.models.empty()) return false;
  // The second model is taken when there is one: three models give index 1, a single model gives
  // index 0.
  modelIndex_ = context_.models.size() > 1 ? 1 : 0;
  const int shot = ObjectShot(context_.scene, context_.object);
  const ShotImageSize size = ImageSizeOf(context_.scene, shot);
  width_ = size.width;
  height_ = size.height;
  SetUpOperator(*context_.op, context_.scene, shot, context_.object, modelIndex_, width_, height_);
  return width_ > 0 && height_ > 0;
}

int OpticalFlowRunner::Compute(int first, int second, const std::shared_ptr<FlowField>& flow) {
  if (width_ <= 0 || height_ <= 0) return ML::HOST_ERROR;
  if (flow->width != width_ || flow->height != height_) *flow = FlowField(width_, height_);
  // The plug-in writes into a field of its own, so that a failed run leaves the caller's as it was.
  auto written = std::make_shared<FlowField>(width_, height_);
  context_.op->flow = written;
  context_.op->PrepareFirstFrame(first);
  const int status = context_.op->ComputeFlow(first, second);
  context_.op->flow.reset();
  // The result is moved into the caller's object rather than swapped by pointer, so other holders
  // of that field see it too.
  if (status == ML::OK) *flow = std::move(*written);
  return status;
}

// Mask propagation and its writers.

namespace {

class MaskWritingTask : public QueueTask {
 public:
  MaskWritingTask(std::string path, ImgPtr image, std::shared_ptr<MLMaskPool> pool, std::string options,
                  double pixelAspect, int dilation, std::atomic<int>* failures)
      : path_(std::move(path)),
        options_(std::move(options)),
        image_(std::move(image)),
        pixelAspect_(pixelAspect),
        pool_(std::move(pool)),
        dilation_(dilation),
        failures_(failures) {}
  // Giving the mask back here rather than in Run returns it whether the write succeeded, failed or
  // never ran; without a pool the image share is just released.
  ~MaskWritingTask() override {
    if (pool_) pool_->Give(image_.get());
  }

  void Run(int) override {
    if (dilation_ != 0) grow(*image_, dilation_, dilation_, false);
    success = SaveImageFile(path_, *image_, options_, pixelAspect_);
    if (!success && failures_) ++*failures_;
  }

  bool success = false;

 private:
  std::string path_, options_;
  ImgPtr image_;
  double pixelAspect_;
  std::shared_ptr<MLMaskPool> pool_;
  int dilation_;
  std::atomic<int>* failures_;
};

}  // namespace

MaskPropagationContext::MaskPropagationContext(MrvI& scene, int object, int threads)
    : scene(scene), object(object), threads(std::max(threads, 0)) {
  // The member is the clamped count, while the parameter may be negative: 4 threads give the
  // operator 5 and the queue 4; -2 gives the operator 1 and makes no queue.
  op = std::make_unique<MLMaskPropagationOperator>(ObjectShotName(scene, object), this->threads + 1);
  op->Initialize();
  if (this->threads > 0) writers = std::make_unique<TaskQueue>(0, this->threads);
}

// The writers end first: their jobs give pool masks back to the operator.
MaskPropagationContext::~MaskPropagationContext() { writers.reset(); }

bool MaskPropagationContext::WriteMask(const std::string& path, ImgPtr image, std::shared_ptr<MLMaskPool> pool,
                                       const std::string& options, double aspect, int grow, bool queued) {
  auto task =
      std::make_shared<MaskWritingTask>(path, std::move(image), std::move(pool), options, aspect, grow, &failedWrites);
  // For a queued write, true means only that the task was accepted; its outcome shows in
  // FailedWrites. Without writers a queued request runs at once and returns the real result.
  if (queued && writers) {
    writers->Add(task);
    return true;
  }
  task->Run(0);
  return task->success;
}

void MaskPropagationContext::QueueMaskWrite(const std::string& path, ImgPtr image, int, const std::string* options,
                                            double aspect) {
  WriteMask(path, std::move(image), nullptr, options ? *options : compression, aspect, 0, true);
}

int MaskPropagationContext::FailedWrites() {
  // Writes still in the queue may yet fail, so the count is read only once the queue is idle.
  if (writers) writers->WaitIdle();
  return failedWrites;
}

bool WriteBlankMask(const MaskPropagationContext& context, const std::string& path) {
  const ShotImageSize size = ImageSizeOf(context.scene, ObjectShot(context.scene, context.object));
  if (size.width <= 0 || size.height <= 0) return false;
  const ImgPtr blank = ImgBuffer::CreateMono(size.width, size.height, kDepth8);
  std::vector<uint8_t> zeros(size_t(size.width), 0);
  for (int y = 0; y < size.height; ++y) blank->PutRow8(0, y, size.width, zeros.data());
  return SaveImageFile(path, *blank);
}

// The new number replaces the last run of three or more digits outside the tag: for the name
// plate_0101_m1234 with tag m1234, frame 7 and offset 1 give plate_0008_m1234. A name without such
// a run gets a dot and the number appended.
std::string BuildMaskFilename(const MaskPropagationContext& context, const std::string& path, const std::string& tag,
                              int frame, int offset) {
  const PathParts parts = SplitPath(path);
  // The tag is overwritten in this copy by as many x characters, so its digits are not taken for
  // the frame while positions still fit the real name.
  std::string search = parts.name;
  if (!tag.empty()) {
    for (size_t at = search.find(tag); at != std::string::npos; at = search.find(tag, at + tag.size()))
      search.replace(at, tag.size(), std::string(tag.size(), 'x'));
  }
  // The rightmost run of at least three digits is the frame number.
  size_t start = std::string::npos, length = 0;
  for (size_t end = search.size(); end > 0;) {
    size_t first = end;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(search[first - 1]))) --first;
    if (end - first >= 3) {
      start = first;
      length = end - first;
      break;
    }
    // A run that is too short is skipped whole, any other character singly: in a0100_v12 the 12 is
    // passed over and 0100 is found.
    end = first == end ? end - 1 : first;
  }
  std::string prefix, suffix;
  int width = 3;
  if (start != std::string::npos) {
    prefix = parts.name.substr(0, start);
    suffix = parts.name.substr(start + length);
    width = int(length);
  } else {
    prefix = parts.name + ".";
    MrvI& scene = context.scene;
    const int shot = ObjectShot(scene, context.object);
    // The padding follows the trailing digits of the source's first frame file, so that mask
    // numbers look like the shot's own.
    int digits = 0;
    if (const ShotCache* cache = ValidShot(scene, shot) ? FindShotCache(scene, shot) : nullptr) {
      if (const Reader* reader = cache->GetReader(); reader && reader->FrameCount() > 0) {
        const std::string first = reader->FrameFileName(0);
        if (!first.empty()) {
          const std::string name = SplitPath(first).name;
          digits = int(name.size()) - TrailingDigitsStart(name);
        }
      }
    }
    if (digits > 0) {
      width = digits;
    } else if (ValidShot(scene, shot)) {
      // Wide enough for the shot's last number, but at least three digits: an end of 1200 with
      // offset 0 gives 4, an end of 80 gives 3.
      width = std::max<int>(3, int(std::to_string(Shots(scene).GetShotEnd(shot) + offset).size()));
    }
  }
  char number[32];
  std::snprintf(number, sizeof number, "%0*d", width, frame + offset);
  return parts.drive + MakePath(parts.folder, prefix + number + suffix, parts.extension);
}

// Head pose.

HeadPoseContext::HeadPoseContext(MrvI& scene, int object) : scene(scene), object(object) {
  op = std::make_unique<MLHeadPoseOperator>(ObjectShotName(scene, object), 1);
  op->Initialize();
  models = op->GetHost().Models();
}

namespace {

/// Image height × aspect ÷ width; 1 for a shot without an image.
float PixelAspectOf(MrvI& scene, int shot, const ShotImageSize& size) {
  if (size.width <= 0 || !ValidShot(scene, shot)) return 1.0f;
  // A 1440 × 1080 image with a shot aspect of 16/9 gives 1080 × 1.7778 / 1440, about 1.333.
  return float(size.height * Shots(scene).GetShotAspect(shot) / size.width);
}

}  // namespace

int HeadPoseContext::Setup(int modelIndex) {
  // The active shot supplies the size, not the object's own shot as in optical flow.
  const int shot = Focus(scene).ActiveShot();
  const ShotImageSize size = ImageSizeOf(scene, shot);
  pixelAspect = PixelAspectOf(scene, shot, size);
  SetUpOperator(*op, scene, shot, object, modelIndex, size.width, size.height);
  return 0;
}

int HeadPoseContext::RunFrame(int frame) {
  if (!op) return 0;
  // The operator is pointed at the context's own result members, and the settings are copied again
  // for each frame, so a change takes effect at the next call. The operator's image size is not
  // renewed here; it stays as the last Setup left it.
  op->resultText = &firstResult;
  op->resultTensors = &secondResult;
  op->trackingMode = trackingMode;
  op->smoothingMode = smoothingMode;
  op->smoothingLevel = smoothingLevel;
  op->headMeshMode = meshMode;
  const int shot = Focus(scene).ActiveShot();
  op->headFloatSetting = PixelAspectOf(scene, shot, ImageSizeOf(scene, shot));
  if (!op->Prepare(frame)) return 0;
  return op->Render(frame).status == ML::OK ? 1 : 0;
}
