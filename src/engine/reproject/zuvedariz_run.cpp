#include <algorithm>

#include "core/base/paths.h"
#include "core/base/progress.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/reproject/time_warp.h"
#include "engine/reproject/zuvedariz.h"
#include "engine/reproject/zuvedarizer.h"
#include "scene/items/mrvi.h"

namespace {

/// Where the frames go: one movie, written in order, or one image file a frame.
class FrameWriter {
 public:
  FrameWriter(MrvI& scene, const ZuveDarizParams& params, const std::string& output, const std::string& compression)
      : name_(output), compression_(compression) {
    writer_ = NewMovieOutput(GetExtension(output));
    if (!writer_) {
      problem_ = "There is no writer for the output file " + output + ".";
      return;
    }
    if (!writer_->IsMovie()) {
      writer_.reset();
      return;
    }
    const int view = params.viewCamera ? scene.FindByUniqueId(OBJECT, params.viewCamera) : -1;
    if (view < 0) {
      problem_ = "The viewing camera doesn't exist.";
      return;
    }
    const int shot = scene.GetObjShot(scene.GetObjCamera(view));
    MovieOutputSettings settings;
    settings.path = output;
    settings.options = compression;
    if (params.outputType == int(ZuveDarizOutput::TextureMap)) {
      settings.width = params.textureWidth, settings.height = params.textureHeight;
    } else {
      const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
      settings.width = size.width, settings.height = size.height;
      settings.pixelAspect = settings.height * scene.GetShotAspect(shot) / std::max(settings.width, 1);
    }
    settings.frameRate = scene.GetShotRate(shot);
    settings.alphaIncluded = params.outputType != int(ZuveDarizOutput::OverBackground);
    settings.scene = &scene, settings.shot = shot;
    if (!writer_->Configure(settings)) problem_ = "The movie writer refused its settings for " + output + ".";
  }

  const std::string& Problem() const { return problem_; }
  bool IsMovie() const { return writer_ != nullptr; }

  /// Sequences take the next file name after each frame, keeping its leading zeros.
  bool Write(const ImgBuffer& image) {
    const bool written = writer_ ? writer_->WriteFrame(name_, image) : SaveImageFile(name_, image, compression_);
    if (!writer_) AdjustFrameNumber(name_, 1);
    return written;
  }
  bool Finish() { return !writer_ || writer_->Finish(); }

 private:
  std::unique_ptr<BaseMovieOutput> writer_;
  std::string name_, compression_, problem_;
};

}  // namespace

ZuveDarizResult RunZuveDariz(MrvI& scene, const ZuveDarizParams& given, const std::string& outputFile,
                             const std::string& compression, Progress& progress, const ZuveDarizPhaseLink* phase) {
  ZuveDarizResult result;
  ZuveDarizParams params = given;
  FrameWriter writer(scene, params, outputFile, compression);
  if (!writer.Problem().empty()) {
    result.messages = writer.Problem();
    return result;
  }
  // A source shot of one still image is read afresh, so that a changed file is seen.
  if (const int source = params.sourceCamera ? scene.FindByUniqueId(OBJECT, params.sourceCamera) : -1; source >= 0) {
    const int shot = scene.GetObjShot(scene.GetObjCamera(source));
    if (shot >= 0 && shot < scene.CountOrZero(SHOT) && scene.GetShotStart(shot) == 0 && scene.GetShotEnd(shot) == 0)
      FlushShot(scene, shot);
  }
  const TimeWarpMade made = MakeTimeWarp(scene, params);
  if (!made.initialised) {
    result.messages = made.problem;
    return result;
  }
  VSTimeWarp& warp = *made.warp;
  const bool keys = warp.KeysFrameControl() && phase && phase->keySourceFrame;
  const bool ownTransaction = keys && !scene.IsHolding();
  if (ownTransaction) scene.Begin();

  result.firstFile = outputFile;
  result.wroteMovie = writer.IsMovie();
  result.status = ZuveDarizStatus::Written;
  const int first = warp.FirstFrame(), last = warp.LastFrame();
  for (int view = first; view <= last; ++view) {
    if (progress.Cancelled()) {
      result.status = ZuveDarizStatus::Cancelled;
      break;
    }
    if (phase && phase->readAnimated) phase->readAnimated(view, params);
    const int source = warp.SourceFrame(view);
    if (keys) phase->keySourceFrame(view, source);
    ZuveDarizer frame(scene, params, source, view, phase ? phase->background : BackgroundSource());
    const ImgPtr image = frame.Render();
    if (!writer.Write(*image)) {
      result.messages += "Frame " + std::to_string(view) + " could not be written.\n";
      result.status = ZuveDarizStatus::Stopped;
      break;
    }
    ++result.framesWritten;
    if (!frame.Messages().empty()) {
      result.messages += frame.Messages();
      result.status = ZuveDarizStatus::Stopped;
      break;
    }
    progress.SetFraction(last > first ? double(view - first) / (last - first) : 1.0);
  }
  if (!writer.Finish() && result.status == ZuveDarizStatus::Written) {
    result.messages += "The movie could not be finished.\n";
    result.status = ZuveDarizStatus::Stopped;
  }
  if (ownTransaction) scene.Accept(phase && !phase->name.empty() ? "Ran ZuveDariz " + phase->name : "Ran ZuveDariz");
  return result;
}
