// How long-running work reports to whoever started it. Calls may come from any thread.
#pragma once

#include <string_view>

#include "core/base/strings.h"

/// The base class ignores every report and never cancels, so a plain `Progress` serves a caller that doesn't care.
class Progress {
 public:
  virtual ~Progress() = default;

  /// Names what is being done now.
  virtual void SetStage(std::string_view /*name*/) {}
  /// How much of the current stage is done, from 0 to 1.
  virtual void SetFraction(double /*fraction*/) {}
  /// The frame that work going frame by frame is on now, for a display that shows frames rather than a fraction.
  virtual void SetCurrentFrame(int /*frame*/) {}
  /// One line of output for the user, without its line end.
  virtual void LogLine(std::string_view /*line*/) {}
  /// Shows the lines logged so far at once, where a display otherwise gathers them for a while: after a line that the
  /// user should read before a long quiet stretch.
  virtual void FlushLog() {}
  /// Whether anyone would read a logged line; when not, a caller may skip making its text.
  virtual bool Watched() const { return true; }
  /// True once the work should stop. Cheap enough to poll.
  virtual bool Cancelled() const { return false; }

  void Logf(const char* format, ...) MV_PRINTF(2, 3);
  /// Reports `done` of `total` items and answers whether to go on.
  bool Step(double done, double total) {
    SetFraction(total > 0 ? done / total : 1.0);
    return !Cancelled();
  }
};

/// A shared Progress that does nothing.
Progress& NoProgress();
