// Serves the frames of a movie file, in any order, as packed RGB pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ProResFamily { None, ProRes422, ProRes4444 };
enum class MovieDepth { Bits8, Bits16LittleEndian, Bits16BigEndian };

/// What a movie says about itself. Sizes are those of the coded picture, before `transform` turns it.
struct MovieInfo {
  int width = 0, height = 0, frameCount = 0;
  double aspect = 1;  ///< of the whole picture, with the shape of its pixels
  double frameRate = 0;
  MovieDepth depth = MovieDepth::Bits8;
  bool hasAlpha = false;
  ProResFamily proRes = ProResFamily::None;
  std::array<double, 4> transform = {1, 0, 0, 1};
  std::vector<std::pair<std::string, std::string>> metadata;
};

enum class MoviePixels {
  Bgr8,    ///< 3 bytes a pixel
  Rgba16,  ///< 4 native 16-bit values a pixel
};

/// Rows from the top; `rowBytes` may be negative.
struct MovieRows {
  uint8_t* top = nullptr;
  ptrdiff_t rowBytes = 0;
};

/// One fetched frame.
struct ABResp {
  MovieRows rows;  ///< valid until the next fetch
  double seconds = 0;
  std::string timecode;  ///< empty when the movie has none
};

/// Not safe for several threads at once.
class BVfetch {
 public:
  BVfetch();
  ~BVfetch();

  /// Whether a frame-time index file may be written beside the movie.
  void SetWriteIndex(bool allowed) { writeIndex_ = allowed; }

  /// The units digit of `decodeModes` chooses the depth of ProRes frames: 2 or 3 for 16 bits, otherwise 8.
  bool Open(const std::string& path, int decodeModes);
  const MovieInfo& Info() const { return info_; }

  /// The pixels go straight to `direct` when it is given and suitably aligned; the response says where they are.
  std::optional<ABResp> GetFrame(int index, MoviePixels pixels, MovieRows direct = {});

  /// Why the last `Open` or `GetFrame` failed.
  const std::string& Error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  MovieInfo info_;
  std::string error_;
  bool writeIndex_ = true;
};
