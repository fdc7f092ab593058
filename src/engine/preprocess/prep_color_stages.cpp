// The two stages that change colours without moving pixels: the 3-D colour map and the colour correction (levels
// with the gamma they imply, exposure, hue and saturation). Each runs row by row as a parallel task over a rectangle.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/color/color_grade.h"
#include "engine/color/color_map.h"
#include "engine/preprocess/prep_stage_rows.h"
#include "engine/preprocess/prep_stages.h"

namespace {

/// A task over the rows of a rectangle of the source, written to rows 0.. of a destination of the rectangle's size,
/// with per-worker scratch rows and the alpha row copied across when both images have alpha. The destination may be
/// the source itself when the rectangle is its whole frame: each row is read whole before it is written back. A
/// destination that is the source itself gets its rows back in place, and keeps its alpha.
class RectRowTask : public ParallelTask {
 protected:
  RectRowTask(const ImgBuffer& source, ImgBuffer& destination, const ImgRect& rect)
      : source_(source),
        destination_(destination),
        width_(rect.right - rect.left),
        left_(rect.left),
        top_(rect.top),
        inPlace_(&source == &destination),
        workers_(size_t(std::max(1, ParallelSlotCount()))) {
    if (!inPlace_ && source.HasAlpha() && destination.HasAlpha()) alphaScratch_.resize(workers_ * width_);
  }

  /// Where row y of the rectangle goes in the destination.
  int OutLeft() const { return inPlace_ ? left_ : 0; }
  int OutRow(int y) const { return inPlace_ ? top_ + y : y; }

  /// The worker's slice of `scratch`, which holds `lanes` values a pixel for each worker.
  template <typename T>
  T* ScratchRow(std::vector<T>& scratch, int lanes, int worker) {
    if (scratch.empty()) scratch.resize(workers_ * width_ * lanes);
    return scratch.data() + size_t(worker) * width_ * lanes;
  }

  void CopyAlphaRow(int y, int worker) {
    if (alphaScratch_.empty()) return;
    uint8_t* alpha = alphaScratch_.data() + size_t(worker) * width_;
    source_.ReadAlphaSpan(left_, top_ + y, width_, alpha);
    destination_.WriteAlphaSpan(OutLeft(), OutRow(y), width_, alpha);
  }

  const ImgBuffer& source_;
  ImgBuffer& destination_;
  int width_, left_, top_;
  bool inPlace_;

 private:
  size_t workers_;
  std::vector<uint8_t> alphaScratch_;
};

/// The rectangle's rows of the source, through the map, into rows 0.. of the destination; alpha copied across.
class ColorMap3DTask final : public RectRowTask {
 public:
  ColorMap3DTask(const ColorMap& map, const ImgBuffer& source, ImgBuffer& destination, const ImgRect& rect)
      : RectRowTask(source, destination, rect), map_(map), floatRows_(source.FloatKind()) {
    // 16-bit rows of four lanes (8 bytes a pixel), or float rows of three (12 bytes a pixel), made before the run.
    if (floatRows_)
      ScratchRow(floatScratch_, 3, 0);
    else
      ScratchRow(wordScratch_, 4, 0);
  }

  void Run(int first, int count, int worker) override {
    for (int y = first; y < first + count; ++y) {
      if (floatRows_) {
        float* row = ScratchRow(floatScratch_, 3, worker);
        source_.GetRowFloat(left_, top_ + y, width_, row);
        map_.ApplyFloat(row, row, width_);
        destination_.PutRowFloat(OutLeft(), OutRow(y), width_, row);
      } else {
        uint16_t* row = ScratchRow(wordScratch_, 4, worker);
        source_.GetRow16(left_, top_ + y, width_, row);
        map_.Apply16(row, row, width_);
        destination_.PutRow16(OutLeft(), OutRow(y), width_, row);
      }
      CopyAlphaRow(y, worker);
    }
  }

 private:
  const ColorMap& map_;
  bool floatRows_;
  std::vector<uint16_t> wordScratch_;
  std::vector<float> floatScratch_;
};

/// Levels, gamma and exposure through one table for integer images, or per value for float ones; then hue and
/// saturation per pixel. Mono images keep one sample a pixel: grey stays grey under hue and saturation.
class FixColorTask final : public RectRowTask {
 public:
  FixColorTask(const ImgBuffer& source, ImgBuffer& destination, const ImgRect& rect, const PrepLevels& levels,
               double exposure, double saturation, double hueRadians)
      : RectRowTask(source, destination, rect),
        depth_(destination.FloatKind() ? kDepthFloat : destination.Depth()),
        mono_(destination.IsMono() && !destination.FloatKind()) {
    low = levels.low, mid = levels.mid, high = levels.high;
    lowF = float(low), midF = float(mid), highF = float(high);
    levelsOn = !(low == 0 && mid == 0.5 && high == 1);
    gain = float(std::exp2(exposure / 2));
    gainOnly = !levelsOn && gain != 0;
    hueSatOn = saturation != 1 || hueRadians != 0;
    color = saturation, cosHue = std::cos(hueRadians), sinHue = std::sin(hueRadians);
    hueDegrees_ = hueRadians * 180 / M_PI;
    invRange = float(1 / (high - low));
    // The exponent that takes the mid level to one half.
    power = -std::log(2.0) / std::log((mid - low) / (high - low));
    powerF = float(power);
    if (depth_ == kDepth8 || depth_ == kDepth16) BuildTable(depth_ == kDepth8 ? 255 : 65535);
    // Rows in the destination's own format, made before the run.
    if (depth_ == kDepth8)
      ScratchRow(byteScratch_, mono_ ? 1 : 3, 0);
    else if (depth_ == kDepth16)
      ScratchRow(wordScratch_, mono_ ? 1 : 4, 0);
    else
      ScratchRow(floatScratch_, 3, 0);
  }

  void Run(int first, int count, int worker) override {
    for (int y = first; y < first + count; ++y) {
      if (mono_ && depth_ == kDepth8) {
        uint8_t* row = ScratchRow(byteScratch_, 1, worker);
        source_.GetMonoRow8(left_, top_ + y, width_, row);
        MapMonoRow(row, byteTable);
        destination_.PutMonoRow8(OutLeft(), OutRow(y), width_, row);
      } else if (mono_) {
        uint16_t* row = ScratchRow(wordScratch_, 1, worker);
        source_.GetMonoRow16(left_, top_ + y, width_, row);
        MapMonoRow(row, wordTable);
        destination_.PutMonoRow16(OutLeft(), OutRow(y), width_, row);
      } else if (depth_ == kDepth8) {
        uint8_t* row = ScratchRow(byteScratch_, 3, worker);
        source_.GetRow8(left_, top_ + y, width_, row);
        FixIntegerRow(row, 3, byteTable, 255);
        destination_.PutRow8(OutLeft(), OutRow(y), width_, row);
      } else if (depth_ == kDepth16) {
        uint16_t* row = ScratchRow(wordScratch_, 4, worker);
        source_.GetRow16(left_, top_ + y, width_, row);
        FixIntegerRow(row, 4, wordTable, 65535);
        destination_.PutRow16(OutLeft(), OutRow(y), width_, row);
      } else {
        float* row = ScratchRow(floatScratch_, 3, worker);
        source_.GetRowFloat(left_, top_ + y, width_, row);
        FixFloatRow(row);
        destination_.PutRowFloat(OutLeft(), OutRow(y), width_, row);
      }
      CopyAlphaRow(y, worker);
    }
  }

  int levelsOn = 0, gainOnly = 0, hueSatOn = 0;
  double color = 1, cosHue = 1, sinHue = 0;
  double low = 0, mid = 0.5, high = 1;
  float lowF = 0, midF = 0.5f, highF = 1;
  float gain = 1, invRange = 1;
  double power = 1;
  float powerF = 1;
  std::vector<uint8_t> byteTable;
  std::vector<uint16_t> wordTable;

 private:
  /// Entry i of a table of max + 1: round(min(1, gain x P) x max), P the levels' power curve at i / max, or i / max
  /// alone with neutral levels.
  void BuildTable(int max) {
    if (!levelsOn && !gainOnly) return;
    std::vector<uint16_t> table(size_t(max) + 1);
    for (int i = 0; i <= max; ++i) {
      double p = double(i) / max;
      if (levelsOn) {
        const double x = (p - low) / (high - low);
        p = x > 0 ? std::pow(x, power) : 0;
      }
      table[i] = uint16_t(std::lround(std::min(1.0, gain * p) * max));
    }
    if (max == 255)
      byteTable.assign(table.begin(), table.end());
    else
      wordTable = std::move(table);
  }

  template <typename T>
  void MapMonoRow(T* row, const std::vector<T>& table) const {
    if (table.empty()) return;
    for (int x = 0; x < width_; ++x) row[x] = table[row[x]];
  }

  template <typename T>
  void FixIntegerRow(T* row, int lanes, const std::vector<T>& table, int max) const {
    // Byte rows are blue first, word rows red first.
    const int red = lanes == 3 ? 2 : 0, blue = lanes == 3 ? 0 : 2;
    for (int x = 0; x < width_; ++x) {
      T* pixel = row + size_t(x) * lanes;
      if (!table.empty())
        for (int c = 0; c < 3; ++c) pixel[c] = table[pixel[c]];
      if (!hueSatOn) continue;
      const GradeColor result = HueSat({double(pixel[red]) / max, double(pixel[1]) / max, double(pixel[blue]) / max});
      pixel[red] = T(std::lround(result[0] * max));
      pixel[1] = T(std::lround(result[1] * max));
      pixel[blue] = T(std::lround(result[2] * max));
    }
  }

  void FixFloatRow(float* row) const {
    for (int i = 0; i < width_ * 3; ++i) {
      // No upper clamp: float pixels keep what the levels lift above white.
      if (levelsOn)
        row[i] = gain * std::exp(powerF * std::log(std::max(1e-10f, (row[i] - lowF) * invRange)));
      else if (gainOnly)
        row[i] *= gain;
    }
    if (!hueSatOn) return;
    for (int x = 0; x < width_; ++x) {
      float* pixel = row + size_t(x) * 3;
      const GradeColor result = HueSat({pixel[0], pixel[1], pixel[2]});
      for (int c = 0; c < 3; ++c) pixel[c] = float(result[c]);
    }
  }

  /// Through Y, Cb and Cr, in doubles, clamped to 0 .. 1.
  GradeColor HueSat(const GradeColor& rgb) const {
    return ComputeExportColor(ColorGrade{.saturation = color, .hueDegrees = hueDegrees_}, rgb);
  }

  /// The destination's depth, kDepthFloat for half ones too.
  int depth_;
  bool mono_;  ///< an integer mono image, one sample a pixel
  double hueDegrees_ = 0;
  std::vector<uint8_t> byteScratch_;
  std::vector<uint16_t> wordScratch_;
  std::vector<float> floatScratch_;
};

/// The curves of the five channels over the rectangle's rows. Eight-bit colour frames without a saturation curve go
/// through tables, with no spline evaluated per pixel; bytes can't leave 0 to 255, so the output range doesn't apply
/// to them. Other frames go through float rows, clamped to the output range.
class ApplyRivadaTask final : public RectRowTask {
 public:
  ApplyRivadaTask(const KurveSet& kurves, const ImgBuffer& source, ImgBuffer& destination, const ImgRect& rect)
      : RectRowTask(source, destination, rect),
        kurves_(kurves),
        floatRows_(source.Depth() != kDepth8 || source.IsMono() || kurves.IsOn(KurveSet::kSaturation)) {
    // Every worker's rows are made here: the workers only take their slices.
    if (floatRows_) {
      ScratchRow(floatScratch_, 3, 0);
    } else {
      ScratchRow(byteScratch_, 3, 0);
      BuildTables();
    }
  }

  void Run(int first, int count, int worker) override {
    for (int y = first; y < first + count; ++y) {
      if (floatRows_) {
        float* row = ScratchRow(floatScratch_, 3, worker);
        source_.GetRowFloat(left_, top_ + y, width_, row);
        for (float* rgb = row; rgb != row + size_t(width_) * 3; rgb += 3) {
          const GradeColor result = kurves_.ApplyLuma(kurves_.ApplyChannels({rgb[0], rgb[1], rgb[2]}));
          for (int c = 0; c < 3; ++c) rgb[c] = float(result[c]);
        }
        destination_.PutRowFloat(OutLeft(), OutRow(y), width_, row);
      } else {
        uint8_t* row = ScratchRow(byteScratch_, 3, worker);
        source_.GetRow8(left_, top_ + y, width_, row);
        CorrectBytes(row);
        destination_.PutRow8(OutLeft(), OutRow(y), width_, row);
      }
      CopyAlphaRow(y, worker);
    }
  }

 private:
  /// Rows are blue, green, red: part 0 of a table serves blue.
  void BuildTables() {
    constexpr int kChannelOfPart[3] = {KurveSet::kBlue, KurveSet::kGreen, KurveSet::kRed};
    luma_ = kurves_.IsOn(KurveSet::kLuma);
    // Bytes alone, or 12-bit codes for the luma gain to scale.
    const double top = luma_ ? 4095 : 255;
    for (int part = 0; part < 3; ++part) {
      const int channel = kChannelOfPart[part];
      for (int i = 0; i < 256; ++i)
        table_[256 * part + i] =
            kurves_.IsOn(channel) ? uint16_t(std::rint(std::clamp(top * kurves_.curves[channel](i / 255.0), 0.0, top)))
                                  : uint16_t(luma_ ? i * 16 + (i >> 4) : i);
    }
    // The luma curve as a gain in 8.8 fixed point, by luma in 1023 steps; black stays black.
    for (int i = 1; luma_ && i <= 1024; ++i) {
      const double v = i / 1023.0;
      const float ratio = float(kurves_.curves[KurveSet::kLuma](v) / v);
      gain_[i] = uint16_t(std::rint(std::clamp(256.0 * ratio, 0.0, 65535.0)));
    }
  }

  void CorrectBytes(uint8_t* row) const {
    for (uint8_t* pixel = row; pixel != row + size_t(width_) * 3; pixel += 3) {
      if (!luma_) {
        for (int part = 0; part < 3; ++part) pixel[part] = uint8_t(table_[256 * part + pixel[part]]);
        continue;
      }
      const uint32_t codes[3] = {table_[pixel[0]], table_[256 + pixel[1]], table_[512 + pixel[2]]};
      // Rec. 709 weights in units of 1/65536, taking 12 bits to 10.
      const uint32_t m = gain_[(codes[1] * 46871 + codes[0] * 4732 + codes[2] * 13933) >> 18];
      for (int part = 0; part < 3; ++part)
        pixel[part] = codes[part] * m >= 0xFF000 ? 255 : uint8_t(codes[part] * m >> 12);
    }
  }

  const KurveSet& kurves_;
  bool floatRows_, luma_ = false;
  std::array<uint16_t, 768> table_{};
  std::array<uint16_t, 1025> gain_{};
  std::vector<uint8_t> byteScratch_;
  std::vector<float> floatScratch_;
};

/// A new buffer of the rectangle's size and the input's kind, with an alpha plane when the input has one.
ImgPtr RectResult(const ImgBuffer& image, const ImgRect& rect) {
  ImgPtr out = MakeResult(image, rect.right - rect.left, rect.bottom - rect.top, image.Depth(), image.IsMono());
  if (image.HasAlpha()) out->AllocateAlpha();
  return out;
}

/// Runs the row task that `make` (source, destination, rectangle) builds over the rectangle. A whole frame that is
/// not `shared` (the caller's to keep) and that nothing else holds, nor a view of another buffer, gets its rows back in
/// place and is returned; otherwise a new buffer of the rectangle, framed as the image, is, and `shared` is cleared.
template <typename MakeTask>
ImgPtr RunColourStage(ImgPtr image, bool& shared, const ImgRect& rect, bool parallel, const MakeTask& make) {
  if (rect == FrameRect(*image) && !IsEmpty(rect) && !shared && image.use_count() == 1 && !image->Inner()) {
    image->MakeOwnCopy();
    auto task = make(*image, *image, rect);
    RunRowTask(task, rect.bottom - rect.top, parallel);
    return image;
  }
  shared = false;
  if (IsEmpty(rect)) return BlackFrame(image->Width(), image->Height());
  ImgPtr out = RectResult(*image, rect);
  auto task = make(*image, *out, rect);
  RunRowTask(task, rect.bottom - rect.top, parallel);
  return InFrame(std::move(out), image->Width(), image->Height(), rect);
}

}  // namespace

void RunRowTask(ParallelTask& task, int rows, bool parallel) {
  const int threads = GetParallelThreadCount();
  if (parallel && threads > 0 && rows > 1)
    RunParallel(task, rows, std::max(32, (rows + 16 * threads - 1) / (16 * threads)));
  else
    task.Run(0, rows, 0);
}

ImgPtr ApplyColorMapStage(ImgPtr image, bool& shared, const ColorMap& map, const ImgRect& area, bool parallel) {
  const ImgRect rect = Intersect(area, FrameRect(*image));
  return RunColourStage(std::move(image), shared, rect, parallel,
                        [&](const ImgBuffer& source, ImgBuffer& destination, const ImgRect& r) {
                          return ColorMap3DTask(map, source, destination, r);
                        });
}

ImgPtr ApplyColorFix(const FetchRequest& request, ImgPtr image, bool& shared, bool parallel) {
  const ImgRect rect = ValidRect(*image);
  return RunColourStage(std::move(image), shared, rect, parallel,
                        [&](const ImgBuffer& source, ImgBuffer& destination, const ImgRect& r) {
                          return FixColorTask(source, destination, r, request.levels, request.exposure, request.color,
                                              request.hue * M_PI / 180);
                        });
}

ImgPtr ApplyRivada(const FetchRequest& request, ImgPtr image, bool& shared, bool parallel) {
  KurveSet kurves;
  kurves.enabled = unsigned(request.rivadaFlags);
  kurves.minInput = request.rivadaParms[0];
  kurves.minOutput = request.rivadaParms[1];
  kurves.maxInput = request.rivadaParms[2];
  kurves.maxOutput = request.rivadaParms[3];
  for (int c = 0; c < KurveSet::kChannelCount; ++c)
    if (kurves.IsOn(c)) kurves.curves[c] = KurveSpline(request.rivada[c].x, request.rivada[c].y);
  const ImgRect rect = ValidRect(*image);
  return RunColourStage(std::move(image), shared, rect, parallel,
                        [&](const ImgBuffer& source, ImgBuffer& destination, const ImgRect& r) {
                          return ApplyRivadaTask(kurves, source, destination, r);
                        });
}
