// Running a ZuveDariz: every frame of the viewing range is rendered from the source frame that the time warp chooses
// and written, frame by frame, to a movie or an image sequence.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/image/img_buffer.h"
#include "engine/reproject/zuvedariz_params.h"

class MrvI;
class Progress;
class VSTimeWarp;
class ZuveDarizWriter;

enum class ZuveDarizStatus {
  Written,    ///< every frame of the range
  Cancelled,  ///< frames rendered before the cancel are written
  Stopped,    ///< a frame's set-up reported problems, after which no further frame is written
  Failed,     ///< nothing could be written: no writer, a refused setting, no camera
};

struct ZuveDarizResult {
  ZuveDarizStatus status = ZuveDarizStatus::Failed;
  int framesWritten = 0;
  /// For the user, one line each.
  std::string messages;
  /// The first file written (the movie, or the sequence's first image).
  std::string firstFile;
  bool wroteMovie = false;

  bool Ok() const { return status == ZuveDarizStatus::Written; }
};

/// What a phase adds to a run.
struct ZuveDarizPhaseLink {
  std::string name;  ///< for the undo step "Ran ZuveDariz <name>"
  /// Reads the phase's animated frame control and distance at a view frame into the settings.
  std::function<void(int viewFrame, ZuveDarizParams&)> readAnimated;
  /// Keys the chosen source frame into the phase's "frame" curve.
  std::function<void(int viewFrame, int sourceFrame)> keySourceFrame;
  /// The frame that a chained ZuveDariz wrote for a view frame; null when there is none.
  std::function<ImgPtr(int viewFrame)> background;
};

/// Renders and writes the output. When the time warp keys its source frames and the run belongs to a phase, the keys
/// go into the phase's "frame" curve inside a transaction of the run's own ("Ran ZuveDariz"), unless one is open.
ZuveDarizResult RunZuveDariz(MrvI& scene, const ZuveDarizParams& params, const std::string& outputFile,
                             const std::string& compression, Progress& progress,
                             const ZuveDarizPhaseLink* phase = nullptr);

/// The state of one run: prepared, run once, released.
class ZuveDarizRun {
 public:
  ZuveDarizRun();
  ZuveDarizRun(const ZuveDarizRun&) = delete;
  ~ZuveDarizRun();

  /// Sets up the writer for the output file's kind (a movie takes the viewing camera's shot's size and rate). Never
  /// fails outright: a problem marks the run failed, with its message in the result. `phase` must outlive the run.
  void Prepare(MrvI& scene, const ZuveDarizParams& params, const std::string& outputFile,
               const std::string& compression, const ZuveDarizPhaseLink* phase = nullptr);
  /// Shows the progress of `work`, which it calls once, and returns when that is done.
  using Runner = std::function<void(const std::string& title, const std::function<void(Progress&)>& work)>;
  /// Reads a one-image source shot afresh, then has `runner` run RenderAll under the run's title ("Running ZuveDariz"
  /// and the phase's name). True when every frame was written.
  bool Run(const Runner& runner);
  /// The frame loop: each view frame rendered from the source frame the time warp chooses and queued for writing;
  /// the queue drained and a movie finished at the end. Does nothing for a failed run.
  void RenderAll(Progress& progress);
  /// Frees the time warp and the writer.
  void Release();

  const ZuveDarizResult& Result() const { return result_; }
  std::string Title() const;

 private:
  MrvI* scene_ = nullptr;
  ZuveDarizParams params_;
  const ZuveDarizPhaseLink* phase_ = nullptr;
  std::unique_ptr<ZuveDarizWriter> writer_;
  bool failed_ = false;
  std::unique_ptr<VSTimeWarp> warp_;
  ZuveDarizResult result_;
};
