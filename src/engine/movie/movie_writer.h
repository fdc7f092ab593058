// Encodes frames into a ".mov" or ".mp4" file.
#pragma once

#include <memory>
#include <string>

#include "engine/movie/movie_fetcher.h"
#include "engine/movie/movie_options.h"

/// Used in this order: `Configure`, `AddMetadata`, `Start`, then `NextFrame` and `WriteFrame` for each
/// frame, and `Finish`. The movie takes the place of an existing file only once it is complete.
class AVMovieWriter {
 public:
  AVMovieWriter();
  ~AVMovieWriter();

  /// False for a size below 4 × 4, a ProRes codec outside a ".mov" file, or a file that can't be created.
  bool Configure(const std::string& path, int width, int height, double pixelAspect, double frameRate,
                 const MovieOptions& options);

  void AddMetadata(const std::string& key, const std::string& value);

  /// Starts the encoder; only the first call counts. `alpha` is kept by ProRes 4444 alone.
  bool Start(bool alpha);
  bool IsStarted() const;

  /// Rows for the caller to fill, 8 bytes a pixel: R, G, B, A in 16 bits each.
  MovieRows NextFrame();
  bool WriteFrame();

  /// A writer that was given no frame succeeds and leaves no file.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
