// The warp stage: each pixel of an output window is found in the input through the mapper and resampled there with
// the shot's filter. Integer images go through four 16-bit components a pixel and 14-bit fixed-point weights, float
// images through floats; positions are quantised to 1/64 pixel, the phases of the weight tables.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/image/resample_kernels.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_stage_rows.h"
#include "engine/preprocess/prep_stages.h"

namespace {

/// The stage's working record for one frame.
struct PrepWarpContext {
  const PrepMapper* mapper = nullptr;
  const ImgBuffer* input = nullptr;
  int inputWidth = 0, inputHeight = 0;
  /// Of the window's size; rows are written at window coordinates.
  ImgPtr output;
  /// The input has its own alpha, or the mapper keeps one.
  bool alpha = false;
  int apply = 0, interpolation = 0;
  std::array<uint16_t, 4> fill16{};
  std::array<float, 3> fillFloat{};

  // The input's pixels, read once: four 16-bit components or three floats a pixel, and an alpha byte a pixel (255
  // where the input has no alpha plane).
  std::vector<uint16_t> pixels16;
  std::vector<float> pixelsFloat;
  std::vector<uint8_t> alphaBytes;
  bool floatPath = false;
  /// From the mapper's pixels of the input's full size to the input's own, which may be subsampled.
  double scaleX = 1, scaleY = 1;
  const ResampleTable* table = nullptr;

  const uint16_t* Pixel16(int x, int y) const { return pixels16.data() + (size_t(y) * inputWidth + x) * 4; }
  const float* PixelFloat(int x, int y) const { return pixelsFloat.data() + (size_t(y) * inputWidth + x) * 3; }
  uint8_t AlphaAt(int x, int y) const { return alphaBytes[size_t(y) * inputWidth + x]; }
};

/// The window of the output, in output pixels.
struct WarpWindow {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int Width() const { return x1 - x0; }
};

// ---- Samplers ----

void Fill16(const PrepWarpContext& context, uint16_t* out, uint8_t& alpha) {
  std::copy(context.fill16.begin(), context.fill16.end(), out);
  alpha = 0;
}

void FillFloat(const PrepWarpContext& context, float* out, uint8_t& alpha) {
  std::copy(context.fillFloat.begin(), context.fillFloat.end(), out);
  alpha = 0;
}

/// Where a table filter of `taps` reads: the first tap's column and row, the phases, or nothing beyond its reach.
struct TapPlace {
  int column, row, phaseX, phaseY;
};

template <int Taps>
std::optional<TapPlace> PlaceTaps(const PrepWarpContext& context, double x, double y) {
  constexpr int kBefore = Taps / 2 - 1;  // taps before the pixel: 1 for 4 × 4, 2 for 6 × 6
  const int X = int(std::rint(64 * x)), Y = int(std::rint(64 * y));
  const int i = X >> 6, j = Y >> 6;
  const int W = context.inputWidth, H = context.inputHeight;
  const bool beyond =
      Taps == 4 ? X < -128 || Y < -128 || i > W || j > H : X < -192 || Y < -192 || i - 2 >= W || j - 2 >= H;
  if (beyond) return std::nullopt;
  return TapPlace{i - kBefore, j - kBefore, X & 63, Y & 63};
}

/// Taps outside the input repeat its edge pixels; inside they are read as they are.
inline int Clamp(int value, int size) { return std::clamp(value, 0, size - 1); }

template <int Taps>
void TableSample16(const PrepWarpContext& context, uint16_t* out, double x, double y, uint8_t& alpha) {
  const std::optional<TapPlace> place = PlaceTaps<Taps>(context, x, y);
  if (!place) return Fill16(context, out, alpha);
  const ResampleTable& table = *context.table;
  const int16_t* weights = table.FixedWeights(place->phaseX, place->phaseY);
  int64_t sums[4] = {0, 0, 0, 0};
  for (int r = 0; r < Taps; ++r) {
    const int row = Clamp(place->row + r, context.inputHeight);
    for (int c = 0; c < Taps; ++c) {
      const int column = Clamp(place->column + c, context.inputWidth);
      const int w = weights[table.FixedIndex(r * Taps + c)];
      const uint16_t* pixel = context.Pixel16(column, row);
      for (int k = 0; k < 3; ++k) sums[k] += int64_t(w) * pixel[k];
      if (context.alpha) sums[3] += int64_t(w) * (context.AlphaAt(column, row) * 257);
    }
  }
  // Floor division by 16384, negative sums included.
  for (int k = 0; k < 3; ++k) out[k] = uint16_t(std::clamp<int64_t>(sums[k] >> 14, 0, 65535));
  out[3] = context.alpha ? uint16_t(std::clamp<int64_t>(sums[3] >> 14, 0, 65535)) : 65535;
  alpha = uint8_t(out[3] >> 8);
}

template <int Taps>
void TableSampleFloat(const PrepWarpContext& context, float* out, double x, double y, uint8_t& alpha) {
  const std::optional<TapPlace> place = PlaceTaps<Taps>(context, x, y);
  if (!place) return FillFloat(context, out, alpha);
  const float* weights = context.table->Weights(place->phaseX, place->phaseY);
  double sums[4] = {0, 0, 0, 0};
  for (int r = 0; r < Taps; ++r) {
    const int row = Clamp(place->row + r, context.inputHeight);
    for (int c = 0; c < Taps; ++c) {
      const int column = Clamp(place->column + c, context.inputWidth);
      const double w = weights[r * Taps + c];
      const float* pixel = context.PixelFloat(column, row);
      for (int k = 0; k < 3; ++k) sums[k] += w * pixel[k];
      if (context.alpha) sums[3] += w * context.AlphaAt(column, row);
    }
  }
  // Overshoot below black is clipped; above white it is kept, as float pixels may hold it.
  for (int k = 0; k < 3; ++k) out[k] = float(std::max(sums[k], 0.0));
  alpha = context.alpha ? uint8_t(std::clamp(sums[3], 0.0, 255.0)) : 255;
}

/// Along one axis: the first of the two pixels and the weight of the second, or nothing beyond the edge.
std::optional<std::pair<int, float>> BilinearAxis(double at, int size) {
  int c = int(std::floor(at));
  if (c < -1 || c >= size) return std::nullopt;
  if (c == -1) return std::pair(0, 0.0f);
  if (c == size - 1) return std::pair(size - 2, 1.0f);
  return std::pair(c, float(at - c));
}

/// Blends the four pixels around the position with `blend(column, row, weight)` for each.
template <typename Blend>
bool Bilinear(const PrepWarpContext& context, double x, double y, Blend&& blend) {
  const auto column = BilinearAxis(x, context.inputWidth), row = BilinearAxis(y, context.inputHeight);
  if (!column || !row) return false;
  const auto [c, fx] = *column;
  const auto [r, fy] = *row;
  // An input one pixel across reads its one column or row twice.
  const int c0 = Clamp(c, context.inputWidth), c1 = Clamp(c + 1, context.inputWidth);
  const int r0 = Clamp(r, context.inputHeight), r1 = Clamp(r + 1, context.inputHeight);
  blend(c0, r0, (1 - fx) * (1 - fy));
  blend(c1, r0, fx * (1 - fy));
  blend(c0, r1, (1 - fx) * fy);
  blend(c1, r1, fx * fy);
  return true;
}

void WarpSample16Bilinear(const PrepWarpContext& context, uint16_t* out, double x, double y, uint8_t& alpha) {
  float sums[4] = {0, 0, 0, 0};
  const bool inside = Bilinear(context, x, y, [&](int column, int row, float w) {
    const uint16_t* pixel = context.Pixel16(column, row);
    for (int k = 0; k < 3; ++k) sums[k] += w * pixel[k];
    if (context.alpha) sums[3] += w * float(context.AlphaAt(column, row) * 257);
  });
  if (!inside) return Fill16(context, out, alpha);
  for (int k = 0; k < 3; ++k) out[k] = uint16_t(std::clamp(std::lrint(sums[k]), 0L, 65535L));
  out[3] = context.alpha ? uint16_t(std::clamp(std::lrint(sums[3]), 0L, 65535L)) : 65535;
  alpha = uint8_t(out[3] >> 8);
}

void WarpSample16Lanczos2(const PrepWarpContext& context, uint16_t* out, double x, double y, uint8_t& alpha) {
  TableSample16<4>(context, out, x, y, alpha);
}
void WarpSample16Lanczos3(const PrepWarpContext& context, uint16_t* out, double x, double y, uint8_t& alpha) {
  TableSample16<6>(context, out, x, y, alpha);
}
void WarpSample16Mitchell2(const PrepWarpContext& context, uint16_t* out, double x, double y, uint8_t& alpha) {
  TableSample16<4>(context, out, x, y, alpha);
}

void WarpSampleFloatBilinear(const PrepWarpContext& context, float* out, double x, double y, uint8_t& alpha) {
  float sums[4] = {0, 0, 0, 0};
  const bool inside = Bilinear(context, x, y, [&](int column, int row, float w) {
    const float* pixel = context.PixelFloat(column, row);
    for (int k = 0; k < 3; ++k) sums[k] += w * pixel[k];
    if (context.alpha) sums[3] += w * float(context.AlphaAt(column, row));
  });
  if (!inside) return FillFloat(context, out, alpha);
  std::copy(sums, sums + 3, out);
  alpha = context.alpha ? uint8_t(std::clamp(std::lrint(sums[3]), 0L, 255L)) : 255;
}

void WarpSampleFloatLanczos2(const PrepWarpContext& context, float* out, double x, double y, uint8_t& alpha) {
  TableSampleFloat<4>(context, out, x, y, alpha);
}
void WarpSampleFloatLanczos3(const PrepWarpContext& context, float* out, double x, double y, uint8_t& alpha) {
  TableSampleFloat<6>(context, out, x, y, alpha);
}
void WarpSampleFloatMitchell2(const PrepWarpContext& context, float* out, double x, double y, uint8_t& alpha) {
  TableSampleFloat<4>(context, out, x, y, alpha);
}

using Sampler16 = void (*)(const PrepWarpContext&, uint16_t*, double, double, uint8_t&);
using SamplerFloat = void (*)(const PrepWarpContext&, float*, double, double, uint8_t&);

/// 3 Mitchell-2, 2 Lanczos-3, 1 Lanczos-2, anything else bilinear.
Sampler16 ChooseSampler16(int interpolation) {
  switch (interpolation) {
    case 3: return WarpSample16Mitchell2;
    case 2: return WarpSample16Lanczos3;
    case 1: return WarpSample16Lanczos2;
    default: return WarpSample16Bilinear;
  }
}
SamplerFloat ChooseSamplerFloat(int interpolation) {
  switch (interpolation) {
    case 3: return WarpSampleFloatMitchell2;
    case 2: return WarpSampleFloatLanczos3;
    case 1: return WarpSampleFloatLanczos2;
    default: return WarpSampleFloatBilinear;
  }
}

/// Where the output pixel (x, y) lies in the input, in input pixels; nothing when it can't be mapped.
std::optional<MvPoint> InputPosition(const PrepWarpContext& context, int x, int y) {
  const PrepMapper& mapper = *context.mapper;
  const MvPoint pixel{double(x), double(y)};
  std::optional<MvPoint> source;
  if (context.apply) {
    source = mapper.MapCameraPixel(pixel);
  } else {
    source = (mapper.passFlags & kPassPaddedFrame) ? std::optional(mapper.MapPaddedPixel(pixel))
                                                   : mapper.MapOutputPixel(pixel);
    if (source) source = MvPoint{(source->x + 0.5) * context.scaleX - 0.5, (source->y + 0.5) * context.scaleY - 0.5};
  }
  if (!source || !IsFinite(*source)) return std::nullopt;
  return source;
}

void WarpRows(const PrepWarpContext& context, int firstRow, int endRow, const WarpWindow& window, uint16_t* row16,
              float* rowFloat, uint8_t* alphaRow) {
  const Sampler16 sample16 = ChooseSampler16(context.interpolation);
  const SamplerFloat sampleFloat = ChooseSamplerFloat(context.interpolation);
  ImgBuffer& output = *context.output;
  const int width = window.Width();
  for (int r = firstRow; r < endRow; ++r) {
    const int y = window.y0 + r;
    if (context.alpha) std::fill(alphaRow, alphaRow + width, uint8_t(0));
    for (int k = 0; k < width; ++k) {
      const std::optional<MvPoint> at = InputPosition(context, window.x0 + k, y);
      uint8_t alpha = 0;
      if (context.floatPath) {
        float* out = rowFloat + size_t(k) * 3;
        at ? sampleFloat(context, out, at->x, at->y, alpha) : FillFloat(context, out, alpha);
      } else {
        uint16_t* out = row16 + size_t(k) * 4;
        at ? sample16(context, out, at->x, at->y, alpha) : Fill16(context, out, alpha);
      }
      if (context.alpha) alphaRow[k] = alpha;
    }
    // The output holds the window alone.
    if (context.floatPath)
      output.PutRowFloat(0, r, width, rowFloat);
    else
      output.PutRow16(0, r, width, row16);
    if (context.alpha) output.WriteAlphaSpan(0, r, width, alphaRow);
  }
}

/// Rows of the window shared out to the parallel server's workers, each with scratch rows of its own.
class PrepWarpRunTask final : public ParallelTask {
 public:
  PrepWarpRunTask(const PrepWarpContext& context, const WarpWindow& window)
      : context_(context), window_(window), workers_(size_t(ParallelSlotCount())) {
    const size_t width = size_t(window.Width());
    if (context.floatPath)
      floatRows_.resize(workers_ * width * 3);
    else
      rows16_.resize(workers_ * width * 4);
    alphaRows_.resize(workers_ * width);
  }

  void Run(int first, int count, int worker) override {
    const size_t width = size_t(window_.Width());
    WarpRows(context_, first, first + count, window_,
             rows16_.empty() ? nullptr : rows16_.data() + size_t(worker) * width * 4,
             floatRows_.empty() ? nullptr : floatRows_.data() + size_t(worker) * width * 3,
             alphaRows_.data() + size_t(worker) * width);
  }

 private:
  const PrepWarpContext& context_;
  WarpWindow window_;
  size_t workers_;
  std::vector<uint16_t> rows16_;
  std::vector<float> floatRows_;
  std::vector<uint8_t> alphaRows_;
};

ImgPtr RunPrepWarp(PrepWarpContext& context, const WarpWindow& window, bool parallel) {
  const int rows = window.y1 - window.y0;
  const int threads = GetParallelThreadCount();
  if (parallel && threads > 0) {
    PrepWarpRunTask task(context, window);
    RunParallel(task, rows, std::max(1, (rows + 4 * threads - 1) / (4 * threads)));
  } else {
    const size_t width = size_t(window.Width());
    std::vector<uint16_t> row16(context.floatPath ? 0 : width * 4);
    std::vector<float> rowFloat(context.floatPath ? width * 3 : 0);
    std::vector<uint8_t> alphaRow(width);
    WarpRows(context, 0, rows, window, row16.data(), rowFloat.data(), alphaRow.data());
  }
  return std::move(context.output);
}

/// The input's pixels in the path's form, read once.
void ReadInput(PrepWarpContext& context) {
  const ImgBuffer& input = *context.input;
  const int width = context.inputWidth, height = context.inputHeight;
  if (context.floatPath) {
    context.pixelsFloat.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) input.GetRowFloat(0, y, width, context.pixelsFloat.data() + size_t(y) * width * 3);
  } else {
    context.pixels16.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) input.GetRow16(0, y, width, context.pixels16.data() + size_t(y) * width * 4);
  }
  if (!context.alpha) return;
  context.alphaBytes.assign(size_t(width) * height, 255);
  if (input.HasAlpha())
    for (int y = 0; y < height; ++y) input.ReadAlphaSpan(0, y, width, context.alphaBytes.data() + size_t(y) * width);
}

}  // namespace

ImgPtr WarpImage(const PrepMapper& mapper, const ImgBuffer& image, bool parallel) {
  PrepWarpContext context;
  context.mapper = &mapper;
  context.input = &image;
  context.inputWidth = image.Width();
  context.inputHeight = image.Height();
  context.alpha = image.HasAlpha() || mapper.keepAlpha;
  context.apply = mapper.apply;
  context.interpolation = mapper.interpolation;
  context.floatPath = image.FloatKind() != kFloatKindNone;
  if (context.interpolation >= 1 && context.interpolation <= 3)
    context.table = &GetResampleTable(ResampleKernel(context.interpolation));
  context.scaleX = double(image.Width()) / std::max(mapper.workWidth, 1);
  context.scaleY = double(image.Height()) / std::max(mapper.workHeight, 1);

  // The window and the size of the whole output, by mode.
  ImgRect window;
  int fullWidth, fullHeight;
  if (mapper.apply) {
    window = mapper.filterRect, fullWidth = mapper.workWidth, fullHeight = mapper.workHeight;
  } else if (mapper.passFlags & kPassPaddedFrame) {
    window = {0, 0, mapper.paddedWidth, mapper.paddedHeight}, fullWidth = mapper.paddedWidth,
    fullHeight = mapper.paddedHeight;
  } else {
    window = mapper.cropRect, fullWidth = mapper.outputWidth, fullHeight = mapper.outputHeight;
  }
  window = Intersect(window, {0, 0, fullWidth, fullHeight});
  if (IsEmpty(window)) return BlackFrame(fullWidth, fullHeight);

  const int depth = context.floatPath ? kDepthFloat : image.Is16Bit() ? kDepth16 : kDepth8;
  context.output = MakeResult(image, window.right - window.left, window.bottom - window.top, depth, false);
  if (context.alpha) context.output->AllocateAlpha();
  ReadInput(context);
  ImgPtr out = RunPrepWarp(context, {window.left, window.top, window.right, window.bottom}, parallel);
  return InFrame(std::move(out), fullWidth, fullHeight, window);
}
