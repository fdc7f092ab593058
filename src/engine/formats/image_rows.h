// Between the interleaved R, G, B(, A) rows that files hold and image buffers. `Sample` is uint8_t, uint16_t or float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "engine/formats/fetch_options.h"

/// What is wrong with a file. It never leaves a reader or writer.
struct ImageFileError : std::runtime_error {
  using runtime_error::runtime_error;
};

/// Throws ImageFileError for a size that no real picture has.
void CheckImageSize(int64_t width, int64_t height);

/// The EXIF and TIFF orientations that are turned upright. Any other value leaves the rows as they are stored.
enum ImageOrientation : int {
  kOrientationUpright = 1,
  kOrientationMirrored = 2,
  kOrientationHalfTurn = 3,
  kOrientationFlipped = 4,
  kOrientationClockwise = 6,
  kOrientationAnticlockwise = 8,
};

constexpr bool OrientationSwapsSides(int orientation) {
  return orientation == kOrientationClockwise || orientation == kOrientationAnticlockwise;
}

/// The turn that an orientation asks of each stored row: 0 none (also for the mirrored and flipped ones, which keep
/// rows whole), 1 a quarter clockwise (6), 2 a half (3), 3 a quarter anticlockwise (8).
constexpr int OrientationMode(int orientation) {
  return orientation == kOrientationClockwise       ? 1
         : orientation == kOrientationHalfTurn      ? 2
         : orientation == kOrientationAnticlockwise ? 3
                                                    : 0;
}

/// Puts `count` pixels that start at column x0 of stored row r into an image W wide and H high: mode 0 as they are at
/// (x0, r); pixel i in mode 1 at (W − 1 − r, x0 + i), mode 2 at (W − 1 − (x0 + i), H − 1 − r), mode 3 at
/// (r, H − 1 − (x0 + i)), one pixel at a time; any other mode stores nothing. A 16-bit pixel is red, green, blue and a
/// spare value; an 8-bit one is blue, green, red.
void PutRow16Oriented(ImgBuffer& image, int x0, int row, int count, const uint16_t* pixels, int mode);
void PutOrientedRow(ImgBuffer& image, int x0, int row, int count, const uint8_t* pixels, int mode);

/// Builds the upright image that `options` asks for from the rows of a stored picture.
class ImageAssembler {
 public:
  enum class Order { Rgb, Bgr };

  /// Throws ImageFileError when the image can't be made.
  ImageAssembler(int64_t storedWidth, int64_t storedHeight, int sourceDepth, bool hasAlpha, const FetchOptions& options,
                 int orientation = kOrientationUpright, bool mono = false);

  /// Stored row `y`, with 1 (grey), 3 or 4 samples a pixel. Alpha is the fourth.
  template <class Sample>
  void PutRow(int y, const Sample* samples, int channels, Order order = Order::Rgb);

  const ImgPtr& Image() const { return image_; }

  /// Where 8-bit B, G, R rows may be written straight into the image, when it keeps them as they are stored: the
  /// first stored row and the step to the next, in bytes. Nothing for any other image or orientation.
  struct ByteRows {
    uint8_t* first;
    ptrdiff_t step;
  };
  std::optional<ByteRows> StoredByteRows() const;

 private:
  template <class Sample, class Put>
  void Place(int y, Sample* row, int lanes, Put put);

  int width_, height_, orientation_;
  ImgPtr image_;
  std::tuple<std::vector<uint8_t>, std::vector<uint16_t>, std::vector<float>> rows_;
  std::vector<uint8_t> alpha_;
};

/// Row `y` of an image with 3 or 4 samples a pixel; `out` is resized to hold it.
template <class Sample>
void GetInterleavedRow(const ImgBuffer& image, int y, int channels, std::vector<Sample>& out);
