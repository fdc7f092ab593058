// Running a ZuveDariz: every frame of the viewing range is rendered from the source frame that the time warp chooses
// and written, frame by frame, to a movie or an image sequence.
#pragma once

#include <functional>
#include <string>

#include "core/image/img_buffer.h"
#include "engine/reproject/zuvedariz_params.h"

class MrvI;
class Progress;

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
