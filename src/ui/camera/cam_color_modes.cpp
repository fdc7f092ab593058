#include "ui/camera/cam_color_modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"

namespace {

int PixelBytes(int bitCount) { return bitCount < 30 ? 3 : 4; }

/// About 16 chunks a worker, of at least 32 rows; on the calling thread without workers.
void RunOverRows(ParallelTask& task, int height) { RunParallel(task, height, std::max(32, ParallelChunk(height, 16))); }

/// The geometry of one bitmap's rows, as every task needs it.
struct Rows {
  explicit Rows(const BITMAPINFOHEADER& header)
      : width(header.biWidth),
        height(std::abs(int(header.biHeight))),
        bitCount(header.biBitCount),
        stride(DibRowStride(header)),
        width4(width & ~3) {}
  int width, height, bitCount, stride, width4;
};

/// Calls pixel(x) for each pixel of a row, four at a time while four remain.
template <class Pixel>
void ForRowPixels(int width, int width4, const Pixel& pixel) {
  int x = 0;
  for (; x < width4; x += 4) pixel(x), pixel(x + 1), pixel(x + 2), pixel(x + 3);
  for (; x < width; ++x) pixel(x);
}

/// Writes each pixel of an 8-bit bitmap's rows from the same pixel of another, as `Bitmap::Colors` says, copying a
/// fourth byte.
template <class Bitmap>
class EightBitRowTask : public ParallelTask {
 public:
  EightBitRowTask(const uint8_t* src, uint8_t* dst, const Rows& rows) : src_(src), dst_(dst), rows_(rows) {}

  void Run(int first, int count, int) override {
    const int bytes = PixelBytes(rows_.bitCount);
    for (int y = first; y < first + count; ++y) {
      const uint8_t* in = src_ + size_t(y) * rows_.stride;
      uint8_t* out = dst_ + size_t(y) * rows_.stride;
      ForRowPixels(rows_.width, rows_.width4, [&](int x) {
        const uint8_t* p = in + x * bytes;
        uint8_t* q = out + x * bytes;
        if (bytes == 4) q[3] = p[3];
        static_cast<const Bitmap&>(*this).Colors(p, q);
      });
    }
  }

 private:
  const uint8_t* src_;
  uint8_t* dst_;
  Rows rows_;
};

/// Looks each colour byte up in a 256-entry table.
class CamGammaTask final : public EightBitRowTask<CamGammaTask> {
 public:
  CamGammaTask(const uint8_t* src, const uint8_t* table, uint8_t* dst, const Rows& rows)
      : EightBitRowTask(src, dst, rows), table_(table) {}
  void Colors(const uint8_t* p, uint8_t* q) const { q[0] = table_[p[0]], q[1] = table_[p[1]], q[2] = table_[p[2]]; }

 private:
  const uint8_t* table_;
};

/// Copies one colour byte into the three.
class CamChannelTask final : public EightBitRowTask<CamChannelTask> {
 public:
  CamChannelTask(const uint8_t* src, uint8_t* dst, int offset, const Rows& rows)
      : EightBitRowTask(src, dst, rows), offset_(offset) {}
  void Colors(const uint8_t* p, uint8_t* q) const { q[0] = q[1] = q[2] = p[offset_]; }

 private:
  int offset_;
};

constexpr int kTableTop = 65535;

/// 2^(exposure / 2): the exposure is in half stops.
double ExposureGain(double exposure) { return std::exp(exposure * 0.5 * std::log(2.0)); }

/// Reads each image row into the worker's own buffer of `Components` values a pixel and writes it, looked up in a
/// 65536-entry table, to the bitmap row that counts from the bottom. The fourth byte is 255. `Frame` reads the rows
/// and gives each value its table index.
template <class Frame, class Value, int Components>
class DeepGammaTask : public ParallelTask {
 public:
  DeepGammaTask(const ImgBuffer& image, uint8_t* dst, const std::vector<uint8_t>& table, const Rows& rows)
      : image(image),
        pitch_((rows.width + 7) & ~7),
        buffers_(size_t(ParallelSlotCount()) * pitch_ * Components),
        dst_(dst),
        table_(table),
        lastRow_(rows.height - 1),
        rows_(rows) {}

  void Run(int first, int count, int worker) override {
    const Frame& frame = static_cast<const Frame&>(*this);
    Value* row = buffers_.data() + size_t(worker) * pitch_ * Components;
    for (int y = first; y < first + count; ++y) {
      frame.ReadRow(y, row);
      uint8_t* out = dst_ + size_t(lastRow_ - y) * rows_.stride;
      ForRowPixels(rows_.width, rows_.width4, [&](int x) {
        const Value* p = row + x * Components;
        uint8_t* q = out + x * 4;
        q[0] = table_[frame.Index(p[0])], q[1] = table_[frame.Index(p[1])], q[2] = table_[frame.Index(p[2])];
        q[3] = 255;
      });
    }
  }

  const ImgBuffer& image;

 private:
  int pitch_;
  std::vector<Value> buffers_;
  uint8_t* dst_;
  const std::vector<uint8_t>& table_;
  int lastRow_;
  Rows rows_;
};

/// Four 16-bit values a pixel: red, green, blue and a lane that this system's 16-bit rows leave without alpha.
class CamGamma16Task final : public DeepGammaTask<CamGamma16Task, uint16_t, 4> {
 public:
  using DeepGammaTask::DeepGammaTask;
  int Index(uint16_t value) const { return value; }
  void ReadRow(int y, uint16_t* row) const { image.GetRow16(0, y, image.Width(), row); }
};

class CamGammaFltTask final : public DeepGammaTask<CamGammaFltTask, float, 3> {
 public:
  CamGammaFltTask(const ImgBuffer& image, uint8_t* dst, const std::vector<uint8_t>& table, const Rows& rows,
                  float scale)
      : DeepGammaTask(image, dst, table, rows), scale_(scale) {}
  /// NaN reads as black.
  int Index(float value) const {
    const float v = value * scale_;
    return v > 0 ? int(std::lround(std::min(v, float(kTableTop)))) : 0;
  }
  void ReadRow(int y, float* row) const { image.GetRowFloat(0, y, image.Width(), row); }

 private:
  float scale_;
};

/// The 32-bit bitmap of a deep frame, sized for it.
Rows DeepBitmap(const ImgBuffer& image, BITMAPINFOHEADER& header, std::vector<uint8_t>& pixels) {
  header = DibInfoHeader(image.Width(), image.Height(), 32);
  pixels.resize(size_t(image.Width()) * image.Height() * 4);
  return Rows(header);
}

}  // namespace

BITMAPINFOHEADER DibInfoHeader(int width, int height, int bitCount) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width, header.biHeight = height;
  header.biPlanes = 1, header.biBitCount = WORD(bitCount);
  return header;
}

int DibRowStride(const BITMAPINFOHEADER& header) {
  return (int(header.biWidth) * PixelBytes(header.biBitCount) + 3) & ~3;
}

void ApplyChannel(const uint8_t* src, uint8_t* dst, int channel, const BITMAPINFOHEADER& header) {
  const Rows rows(header);
  if (channel == kChannelAll) {
    if (src != dst) std::memmove(dst, src, size_t(rows.stride) * rows.height);
    return;
  }
  // Red is the third byte of blue-first rows and the first of red-first ones.
  const bool redFirst = header.biBitCount == 32;
  const int offset = channel == kChannelRed ? (redFirst ? 0 : 2) : channel == kChannelBlue ? (redFirst ? 2 : 0) : 1;
  CamChannelTask task(src, dst, offset, rows);
  RunOverRows(task, rows.height);
}

void ApplyGamma8(const uint8_t* src, uint8_t* dst, double gamma, double exposure, const BITMAPINFOHEADER& header) {
  const Rows rows(header);
  if ((gamma == 1 && exposure == 0) || !(gamma > 0)) {
    if (src != dst) std::memmove(dst, src, size_t(rows.stride) * rows.height);
    return;
  }
  const auto gain = float(255 * ExposureGain(exposure));
  std::array<uint8_t, 256> table{};
  const float step = 1.0f / 255;
  for (int i = 1; i < 256; ++i)
    table[i] = uint8_t(std::clamp(std::lround(std::pow(i * step, float(1 / gamma)) * gain), 0L, 255L));
  CamGammaTask task(src, table.data(), dst, rows);
  RunOverRows(task, rows.height);
}

void ApplyGamma16(const ImgBuffer& image, BITMAPINFOHEADER& header, std::vector<uint8_t>& pixels, double gamma,
                  double exposure) {
  if (!(gamma > 0)) gamma = 1;
  const Rows rows = DeepBitmap(image, header, pixels);
  const double gain = 255 * ExposureGain(exposure);
  std::vector<uint8_t> table(kTableTop + 1);
  for (int i = 1; i <= kTableTop; ++i)
    table[i] = uint8_t(std::clamp(std::lround(std::pow(double(i) / kTableTop, 1 / gamma) * gain), 0L, 255L));
  CamGamma16Task task(image, pixels.data(), table, rows);
  RunOverRows(task, rows.height);
}

void ApplyGammaFloat(const ImgBuffer& image, BITMAPINFOHEADER& header, std::vector<uint8_t>& pixels, double gamma,
                     double exposure) {
  if (!(gamma > 0)) gamma = 1;
  const Rows rows = DeepBitmap(image, header, pixels);
  const double gain = ExposureGain(exposure);
  // The input that reaches white; the whole table is spent below it.
  const double white = std::pow(1 / gain, gamma), step = white / kTableTop;
  std::vector<uint8_t> table(kTableTop + 1);
  for (int i = 1; i <= kTableTop; ++i)
    table[i] = uint8_t(std::clamp(std::lround(std::pow(i * step, 1 / gamma) * 255 * gain), 0L, 255L));
  CamGammaFltTask task(image, pixels.data(), table, rows, float(kTableTop / white));
  RunOverRows(task, rows.height);
}
