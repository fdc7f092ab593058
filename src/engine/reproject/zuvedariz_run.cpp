#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/paths.h"
#include "core/base/progress.h"
#include "core/base/task_queue.h"
#include "engine/formats/media_report.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/reproject/time_warp.h"
#include "engine/reproject/zuvedariz.h"
#include "engine/reproject/zuvedarizer.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// At most this many rendered frames wait for a writer, which bounds the memory a run holds when writing is slow.
constexpr int kPendingFrames = 4;
// Each file of an image sequence is written whole by one thread, so several can be written at once. A movie has a
// single writer thread, so that its frames arrive in order.
constexpr int kSequenceWriters = 4;

/// What the writer threads report back to the run. The first failure is kept with the writer's own reason; after it
/// nothing more is written, so a movie does not go on with a frame missing.
class WriteLog {
 public:
  void Written() { ++written_; }
  void Failed(int viewFrame, const std::string& reason) {
    const std::lock_guard lock(mutex_);
    if (failed_) return;
    failure_ = "Frame " + std::to_string(viewFrame) + " could not be written";
    failure_ += reason.empty() ? "." : ": " + reason;
    failure_ += "\n";
    failed_ = true;
  }
  bool HasFailed() const { return failed_; }
  int Count() const { return written_; }
  std::string Failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::atomic<int> written_ = 0;
  std::atomic<bool> failed_ = false;
  mutable std::mutex mutex_;
  std::string failure_;
};

/// Appends one frame to the movie.
class VSWrMovQTask final : public QueueTask {
 public:
  VSWrMovQTask(BaseMovieOutput& writer, std::string name, ImgPtr image, int viewFrame, WriteLog& log)
      : writer_(writer), name_(std::move(name)), image_(std::move(image)), viewFrame_(viewFrame), log_(log) {}

  void Run(int) override {
    if (log_.HasFailed()) return;
    if (writer_.WriteFrame(name_, *image_))
      log_.Written();
    else
      log_.Failed(viewFrame_, LastMediaError());
    image_.reset();
  }

 private:
  BaseMovieOutput& writer_;
  std::string name_;
  ImgPtr image_;
  int viewFrame_;
  WriteLog& log_;
};

/// Writes one file of an image sequence.
class VSWrImgQTask final : public QueueTask {
 public:
  VSWrImgQTask(std::string name, std::string compression, ImgPtr image, int viewFrame, WriteLog& log)
      : name_(std::move(name)),
        compression_(std::move(compression)),
        image_(std::move(image)),
        viewFrame_(viewFrame),
        log_(log) {}

  void Run(int) override {
    if (log_.HasFailed()) return;
    if (SaveImageFile(name_, *image_, compression_))
      log_.Written();
    else
      log_.Failed(viewFrame_, LastMediaError());
    image_.reset();
  }

 private:
  std::string name_, compression_;
  ImgPtr image_;
  int viewFrame_;
  WriteLog& log_;
};

}  // namespace

/// Where the frames go: one movie, or one image file a frame, written by the threads of a queue behind the renderer.
class ZuveDarizWriter {
 public:
  ZuveDarizWriter(MrvI& scene, const ZuveDarizParams& params, const std::string& output, const std::string& compression)
      : name_(output), compression_(compression) {
    writer_ = NewMovieOutput(GetExtension(output));
    if (!writer_) {
      problem_ = "There is no writer for the output file " + output + ".";
      return;
    }
    if (!writer_->IsMovie()) {
      writer_.reset();
      queue_ = std::make_unique<TaskQueue>(kPendingFrames, kSequenceWriters);
      return;
    }
    const int view = params.viewCamera ? SceneWide(scene).FindByUniqueId(OBJECT, params.viewCamera) : -1;
    if (view < 0) {
      problem_ = "The viewing camera doesn't exist.";
      return;
    }
    const int shot = Objects(scene).GetObjShot(Objects(scene).GetObjCamera(view));
    MovieOutputSettings settings;
    settings.path = output;
    settings.options = compression;
    if (params.outputType == int(ZuveDarizOutput::TextureMap)) {
      settings.width = params.textureWidth, settings.height = params.textureHeight;
    } else {
      const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
      settings.width = size.width, settings.height = size.height;
      settings.pixelAspect = settings.height * Shots(scene).GetShotAspect(shot) / std::max(settings.width, 1);
    }
    settings.frameRate = Shots(scene).GetShotRate(shot);
    settings.alphaIncluded = params.outputType != int(ZuveDarizOutput::OverBackground);
    settings.scene = &scene, settings.shot = shot;
    if (!writer_->Configure(settings)) {
      problem_ = "The movie writer refused its settings for " + output + ".";
      return;
    }
    queue_ = std::make_unique<TaskQueue>(kPendingFrames, 1);
  }

  const std::string& Problem() const { return problem_; }
  bool IsMovie() const { return writer_ != nullptr; }

  /// Hands the frame to a writer thread, waiting while `kPendingFrames` frames wait. Sequences take the next file
  /// name after each frame, keeping its leading zeros.
  void Queue(ImgPtr image, int viewFrame) {
    if (writer_) {
      queue_->Add(std::make_shared<VSWrMovQTask>(*writer_, name_, std::move(image), viewFrame, log_));
    } else {
      queue_->Add(std::make_shared<VSWrImgQTask>(name_, compression_, std::move(image), viewFrame, log_));
      AdjustFrameNumber(name_, 1);
    }
  }
  /// Whether a frame handed over so far has failed to be written.
  bool WriteFailed() const { return log_.HasFailed(); }
  /// Waits until every frame handed over has been written, then completes a movie. Gives the write failure, or the
  /// movie's failure to complete; empty when all went well.
  std::string Finish() {
    queue_.reset();
    std::string failure = log_.Failure();
    if (writer_ && !writer_->Finish() && failure.empty()) {
      failure = "The movie could not be finished";
      const std::string& reason = LastMediaError();
      failure += reason.empty() ? "." : ": " + reason;
      failure += "\n";
    }
    return failure;
  }
  int FramesWritten() const { return log_.Count(); }

 private:
  std::unique_ptr<BaseMovieOutput> writer_;
  std::string name_, compression_, problem_;
  WriteLog log_;
  // Last, so that its threads have ended before what they write with goes.
  std::unique_ptr<TaskQueue> queue_;
};

ZuveDarizRun::ZuveDarizRun() = default;
ZuveDarizRun::~ZuveDarizRun() { Release(); }

void ZuveDarizRun::Prepare(MrvI& scene, const ZuveDarizParams& params, const std::string& outputFile,
                           const std::string& compression, const ZuveDarizPhaseLink* phase) {
  Release();
  scene_ = &scene;
  params_ = params;
  phase_ = phase;
  failed_ = false;
  result_ = {};
  writer_ = std::make_unique<ZuveDarizWriter>(scene, params_, outputFile, compression);
  if (!writer_->Problem().empty()) {
    failed_ = true;
    result_.messages = writer_->Problem();
  }
  result_.firstFile = outputFile;
  result_.wroteMovie = writer_->IsMovie();
}

std::string ZuveDarizRun::Title() const {
  return phase_ && !phase_->name.empty() ? "Running ZuveDariz " + phase_->name : "Running ZuveDariz";
}

bool ZuveDarizRun::Run(const Runner& runner) {
  if (!scene_) return false;
  MrvI& scene = *scene_;
  // A source shot of one still image is read afresh, so that a changed file is seen.
  if (const int source = params_.sourceCamera ? SceneWide(scene).FindByUniqueId(OBJECT, params_.sourceCamera) : -1;
      source >= 0) {
    const int shot = Objects(scene).GetObjShot(Objects(scene).GetObjCamera(source));
    if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT) && Shots(scene).GetShotStart(shot) == 0 &&
        Shots(scene).GetShotEnd(shot) == 0)
      FlushShot(scene, shot);
  }
  runner(Title(), [this](Progress& progress) { RenderAll(progress); });
  return result_.Ok();
}

void ZuveDarizRun::RenderAll(Progress& progress) {
  if (failed_ || !scene_) {
    result_.status = ZuveDarizStatus::Failed;
    return;
  }
  MrvI& scene = *scene_;
  Scene& db = Db(scene);
  TimeWarpMade made = MakeTimeWarp(scene, params_);
  if (!made.initialised) {
    result_.status = ZuveDarizStatus::Failed;
    result_.messages = made.problem;
    return;
  }
  warp_ = std::move(made.warp);
  VSTimeWarp& warp = *warp_;
  const ZuveDarizPhaseLink* phase = phase_;
  ZuveDarizWriter& writer = *writer_;
  // Only a phase's run writes the source frames' keys: a script's run of a warp that keys them writes none, so it opens
  // no undo step, which would be empty.
  const bool keys = warp.KeysFrameControl() && phase && phase->keySourceFrame;
  const bool ownTransaction = keys && !db.IsHolding();
  if (ownTransaction) db.Begin();

  result_.status = ZuveDarizStatus::Written;
  const int first = warp.FirstFrame(), last = warp.LastFrame();
  ZuveDarizer frame;
  for (int view = first; view <= last; ++view) {
    if (progress.Cancelled()) {
      result_.status = ZuveDarizStatus::Cancelled;
      break;
    }
    if (writer.WriteFailed()) break;
    if (phase && phase->readAnimated) phase->readAnimated(view, params_);
    const int source = warp.SourceFrame(view);
    if (keys) phase->keySourceFrame(view, source);
    frame.Setup(scene, params_, source, view, phase ? phase->background : BackgroundSource());
    writer.Queue(frame.Render(), view);
    const std::string messages = frame.Messages();
    frame.Free();
    if (!messages.empty()) {
      result_.messages += messages;
      result_.status = ZuveDarizStatus::Stopped;
      break;
    }
    progress.SetFraction(last > first ? double(view - first) / (last - first) : 1.0);
  }
  // Frames already queued are written even after a cancel.
  if (const std::string failure = writer.Finish(); !failure.empty()) {
    result_.messages += failure;
    result_.status = ZuveDarizStatus::Stopped;
  }
  result_.framesWritten = writer.FramesWritten();
  if (ownTransaction) db.Accept(phase && !phase->name.empty() ? "Ran ZuveDariz " + phase->name : "Ran ZuveDariz");
}

void ZuveDarizRun::Release() {
  warp_.reset();
  writer_.reset();
}

ZuveDarizResult RunZuveDariz(MrvI& scene, const ZuveDarizParams& params, const std::string& outputFile,
                             const std::string& compression, Progress& progress, const ZuveDarizPhaseLink* phase) {
  ZuveDarizRun run;
  run.Prepare(scene, params, outputFile, compression, phase);
  run.Run([&](const std::string&, const std::function<void(Progress&)>& work) { work(progress); });
  ZuveDarizResult result = run.Result();
  run.Release();
  return result;
}
