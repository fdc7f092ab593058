// A fast conversion of 8-bit planar Y'CbCr frames to B, G, R rows that gives the scaler's precise bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/movie/ffmpeg.h"

namespace ffmpeg {

/// The scaler's precise route (bicubic chroma, accurate rounding, full chroma interpolation) from 8-bit planar
/// 4:2:0, 4:2:2 or 4:4:4 Y'CbCr to B, G, R of the same size, in the same integer steps: each chroma plane is widened
/// to 15 bits by the same bicubic taps, raised to every row by the same vertical taps, and taken through the same
/// fixed-point matrix, so that every byte is the scaler's. The taps and the matrix are worked out once for a size,
/// layout, range and matrix; the rows are then summed in wide registers, without the scaler's general machinery.
class YuvToBgr {
 public:
  /// Null for frames this route does not take. `coefficients` are the scaler's for the frame's matrix.
  static std::unique_ptr<YuvToBgr> For(int width, int height, AVPixelFormat format, const int coefficients[4],
                                       bool fullRange);

  /// Writes the frame's rows, `rowBytes` apart (negative for rows stored bottom-up), from `first`.
  void Convert(const AVFrame& from, uint8_t* first, ptrdiff_t rowBytes);

  /// Taps of one direction of the chroma's scaling: for each output sample, where its source samples start and their
  /// weights, `size` of them.
  struct Taps {
    int size = 1;
    std::vector<int> start;
    std::vector<int16_t> weights;
  };
  /// Outputs from `first` on, `pairs` of them, whose taps repeat one source sample on from each pair to the next.
  struct DoubledRun {
    int first = 0, pairs = 0;
  };

 private:
  YuvToBgr() = default;
  void ConvertRow(const AVFrame& from, int y, uint8_t* row);
  const int16_t* WidenedChroma(const AVFrame& from, int plane, int row);

  int width_ = 0, height_ = 0, chromaWidth_ = 0, chromaHeight_ = 0;
  Taps across_, down_;
  DoubledRun doubled_;
  int yOffset_ = 0, yCoeff_ = 0, vToR_ = 0, vToG_ = 0, uToG_ = 0, uToB_ = 0;
  // Chroma rows widened to 15 bits, a few of each plane, with the source row each holds.
  static constexpr int kHeldRows = 8;
  std::vector<int16_t> widened_[2];
  int heldRow_[2][kHeldRows] = {};
  std::vector<int32_t> u_, v_;
};

}  // namespace ffmpeg
