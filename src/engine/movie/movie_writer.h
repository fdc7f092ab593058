// Encodes frames into a ".mov" or ".mp4" file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/movie/movie_options.h"

/// Used in this order: `Configure`, `SetPixelLayout` and `AddMetadata`, then `WriteFrame` for each frame, and
/// `Finish`. The movie takes the place of an existing file only once it is complete.
class AVMovieWriter {
 public:
  AVMovieWriter();
  ~AVMovieWriter();

  /// False for a size below 4 × 4, a ProRes codec outside a ".mov" file, or a file that can't be created.
  bool Configure(const std::string& path, int width, int height, double pixelAspect, double frameRate,
                 const MovieOptions& options);

  /// The frames' layout, which the first call that succeeds fixes: 3 or 4 channels of 8 or 16 bits, each pixel A, R,
  /// G, B (16-bit samples big-endian, as 'b64a'; four bytes a pixel also for three channels), rows `bytesPerRow`
  /// apart. With 3 channels A is not written; with 4 the codecs that carry alpha keep it.
  bool SetPixelLayout(int channels, int bits, int bytesPerRow);

  /// Only before the first frame.
  void AddMetadata(const std::string& key, const std::string& value);
  bool IsStarted() const;

  /// A frame in the layout fixed, which the writer takes over; the first starts the movie.
  bool WriteFrame(std::vector<uint8_t> pixels);

  /// A writer that was given no frame succeeds and leaves no file.
  bool Finish();

 private:
  bool Start();

  struct State;
  std::unique_ptr<State> state_;
};
