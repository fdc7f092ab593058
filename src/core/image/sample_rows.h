// Rows of a frame's stored samples spread into float planes, as the planar tracker's images hold them: row y of the
// destination starts `destinationStride` floats after row y - 1, and plane k of a row `planeOffset` floats after
// plane 0. Samples are copied without scaling (8-bit samples give 0 .. 255). Colour samples of 8-bit and 16-bit
// buffers are stored blue, green, red; those of half and float buffers red, green, blue (see ImgDescriptor). The
// selections always mean red, green, blue.
#pragma once

#include <cstdint>

#include "core/base/parallel.h"

/// A rectangle of stored samples spread into planes, one row of the rectangle per item.
struct ZSampleTask : ParallelTask {
  using RowConverter = void (*)(const ZSampleTask& task, int y);

  void Run(int first, int count, int thread) override;

  RowConverter convert = nullptr;
  const void* source = nullptr;  ///< The first sample of the rectangle's first row and first column.
  int32_t sourceStride = 0;      ///< Samples of the source kind between the starts of two rows; negative bottom up.
  float* destination = nullptr;  ///< The first value of row 0.
  int32_t count = 0;             ///< Pixels a row.
  /// Floats between the planes of one destination row; values `count` .. `planeOffset` - 1 of every plane written
  /// are padding and set to 0.
  int32_t planeOffset = 0;
  int32_t destinationStride = 0;
};

/// The converter for a buffer of depth `depth` (an ImgDepth code: 8-bit, 16-bit, half, float) with `lanes` colour
/// samples a pixel (3, or 1 for grey) by channel selection: 0 the three planes red, green, blue, 1 red, 2 green,
/// 3 blue, 4 luminance (0.2126 R + 0.7152 G + 0.0722 B in single precision). A grey buffer's single sample is copied
/// for every selection. Null for an unknown depth or selection.
ZSampleTask::RowConverter ZSampleRowConverter(int depth, int lanes, int selection);
/// One byte a pixel copied, as from an alpha plane.
void ZSampleByteRow(const ZSampleTask& task, int y);
/// A row of zeros, reading nothing.
void ZSampleZeroRow(const ZSampleTask& task, int y);
