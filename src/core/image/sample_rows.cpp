/*
 * Converts rows of stored samples to float planes. ZSampleRowConverter picks a function for the
 * sample type, lane order and channel selection; it goes into a task's `convert`, which Run calls
 * for each row of its range. Colour converters read through ReadPixels in blocks, grey ones
 * convert the row in one go, and both then zero the padding. Run calls `convert` without a test,
 * so a null result from the choice must be handled before the task starts.
 */
#include "core/image/sample_rows.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/image/half.h"
#include "core/image/img_buffer.h"

namespace {

// Bounds the stack buffer in ReadPixels: 768 floats for three lanes.
constexpr int kBlockPixels = 256;

template <typename Sample>
const Sample* SourceRow(const ZSampleTask& task, int y) {
  // Strides count samples, not bytes. Widening y first keeps the product from overflowing 32 bits
  // in large images.
  return static_cast<const Sample*>(task.source) + ptrdiff_t(y) * task.sourceStride;
}

float* DestinationRow(const ZSampleTask& task, int y) {
  return task.destination + ptrdiff_t(y) * task.destinationStride;
}

void ZeroPadding(const ZSampleTask& task, float* plane) {
  // The test matters when a task leaves planeOffset at 0 or below `count`, where the range would
  // run backwards. With 100 pixels and an offset of 104, values 100 to 103 are cleared.
  if (task.planeOffset > task.count) std::fill(plane + task.count, plane + task.planeOffset, 0.f);
}

template <typename Sample>
void ToFloats(const Sample* in, float* out, int n) {
  if constexpr (std::is_same_v<Sample, Half>) {
    HalvesToFloats(in, out, n);
  } else if constexpr (std::is_same_v<Sample, float>) {
    std::memcpy(out, in, sizeof(float) * size_t(n));
  } else {
    for (int i = 0; i < n; ++i) out[i] = float(in[i]);
  }
}

/// Calls `use(pixel, samples)` with each pixel's `Lanes` samples as floats, in storage order.
template <typename Sample, int Lanes, typename Use>
void ReadPixels(const Sample* source, int pixels, Use use) {
  float block[Lanes * kBlockPixels];
  for (int first = 0; first < pixels; first += kBlockPixels) {
    // The last block may be short: 600 pixels are read as 256, 256 and 88. `use` gets the pixel's
    // index in the row, but a pointer into the current block.
    const int count = std::min(kBlockPixels, pixels - first);
    ToFloats(source + Lanes * first, block, Lanes * count);
    for (int i = 0; i < count; ++i) use(first + i, block + Lanes * i);
  }
}

/// The storage lane of red (0), green (1) or blue (2).
template <bool BlueFirst>
constexpr int Lane(int channel) {
  return BlueFirst ? 2 - channel : channel;
}

template <typename Sample, bool BlueFirst>
void RowToPlanes(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  const ptrdiff_t planeOffset = task.planeOffset;
  ReadPixels<Sample, 3>(SourceRow<Sample>(task, y), task.count, [=](int i, const float* s) {
    // `planeOffset` must be at least `count` here, or the planes overwrite each other.
    for (int c = 0; c < 3; ++c) out[i + c * planeOffset] = s[Lane<BlueFirst>(c)];
  });
  for (int c = 0; c < 3; ++c) ZeroPadding(task, out + c * planeOffset);
}

// Writes a single plane, so planeOffset only sets how far its padding reaches.
template <typename Sample, bool BlueFirst, int Channel>
void RowToChannel(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  ReadPixels<Sample, 3>(SourceRow<Sample>(task, y), task.count,
                        [=](int i, const float* s) { out[i] = s[Lane<BlueFirst>(Channel)]; });
  ZeroPadding(task, out);
}

template <typename Sample, bool BlueFirst>
void RowToLuma(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  ReadPixels<Sample, 3>(SourceRow<Sample>(task, y), task.count, [=](int i, const float* s) {
    const float r = s[Lane<BlueFirst>(0)], g = s[Lane<BlueFirst>(1)], b = s[Lane<BlueFirst>(2)];
    // The weights add up to 1, so equal samples keep their value up to rounding.
    out[i] = (0.2126f * r + 0.7152f * g) + 0.0722f * b;
  });
  ZeroPadding(task, out);
}

template <typename Sample>
void MonoRow(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  // Keeps a negative count from turning into a huge size in memcpy.
  if (task.count > 0) ToFloats(SourceRow<Sample>(task, y), out, task.count);
  ZeroPadding(task, out);
}

template <typename Sample, bool BlueFirst>
ZSampleTask::RowConverter ColourConverter(int selection) {
  // The position is the selection code, so the order must stay planes, red, green, blue,
  // luminance.
  static constexpr ZSampleTask::RowConverter kBySelection[5] = {
      RowToPlanes<Sample, BlueFirst>, RowToChannel<Sample, BlueFirst, 0>, RowToChannel<Sample, BlueFirst, 1>,
      RowToChannel<Sample, BlueFirst, 2>, RowToLuma<Sample, BlueFirst>};
  return selection >= 0 && selection < 5 ? kBySelection[selection] : nullptr;
}

}  // namespace

void ZSampleTask::Run(int first, int rows, int /*thread*/) {
  for (int y = first; y < first + rows; ++y) convert(*this, y);
}

void ZSampleByteRow(const ZSampleTask& task, int y) { MonoRow<uint8_t>(task, y); }

void ZSampleZeroRow(const ZSampleTask& task, int y) {
  float* out = DestinationRow(task, y);
  // Clears one plane with its padding, or `count` values when planeOffset is smaller. Planes 1 and
  // 2 are not touched.
  std::fill(out, out + std::max(task.count, task.planeOffset), 0.f);
}

ZSampleTask::RowConverter ZSampleRowConverter(int depth, int lanes, int selection) {
  // Checked before the lanes because grey converters ignore the selection and would otherwise
  // accept a bad one.
  if (selection < 0 || selection > 4) return nullptr;
  if (lanes == 1) {
    switch (depth) {
      case kDepth8: return MonoRow<uint8_t>;
      case kDepth16: return MonoRow<uint16_t>;
      case kDepthHalf: return MonoRow<Half>;
      case kDepthFloat: return MonoRow<float>;
      default: return nullptr;
    }
  }
  if (lanes != 3) return nullptr;
  switch (depth) {
    // The flag is the storage order: integer samples lie blue first, half and float samples red
    // first. A wrong flag would swap red and blue.
    case kDepth8: return ColourConverter<uint8_t, true>(selection);
    case kDepth16: return ColourConverter<uint16_t, true>(selection);
    case kDepthHalf: return ColourConverter<Half, false>(selection);
    case kDepthFloat: return ColourConverter<float, false>(selection);
    default: return nullptr;
  }
}
