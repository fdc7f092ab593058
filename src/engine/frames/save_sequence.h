// Writes a shot's preprocessed frames as an image sequence or a movie.
#pragma once

#include "core/base/progress.h"
#include "engine/formats/movie_output.h"

/// A Progress that also hears which frame is being made.
class SaveSequenceProgress : public Progress {
 public:
  /// As the interface numbers it.
  virtual void SetFrame(int /*frame*/) {}
};

/// Writes `settings.shot` to `settings.path`, at the shot's image size. True when every frame was written; errors are
/// logged, and given to `progress` as lines. Only reads the scene, so it may run on a thread that the main one awaits.
bool WriteSaveSequence(MrvI& scene, const MovieOutputSettings& settings, Progress& progress = NoProgress());

/// The same under the prepset that the settings name, if any, leaving the shot as it was. Main thread.
bool SaveSequenceUnattended(MrvI& scene, const MovieOutputSettings& settings, Progress& progress = NoProgress());
