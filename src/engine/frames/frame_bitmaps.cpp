#include "engine/frames/frame_bitmaps.h"

#include <algorithm>

#include "core/base/parallel.h"
#include "core/image/placeholder_buffers.h"
#include "engine/frames/matte_services.h"
#include "scene/items/shot_access.h"

namespace {

/// Rows in chunks of about a sixteenth of a worker's share, at least 32.
int RowChunk(int height) {
  const int threads = GetParallelThreadCount();
  if (threads <= 0) return std::max(height, 1);
  const int chunk = (height + 16 * threads - 1) / (16 * threads);
  return chunk >= 33 ? chunk : 32;
}

/// The source row that a bitmap row shows: an interlaced frame repeats the real row of each pair.
int SourceRow(int row, std::optional<int> parity) { return parity ? (row & ~1) | *parity : row; }

/// Fills rows of a 24-bit bitmap from a frame, red and blue exchanged when asked.
class GetDIBTask final : public ParallelTask {
 public:
  GetDIBTask(const ImgBuffer& image, EasyDIB& dib, std::optional<int> parity, bool exchange)
      : image_(image),
        dib_(dib),
        width_(image.Width()),
        height_(image.Height()),
        parity_(parity),
        exchange_(exchange) {}

  void Run(int first, int count, int) override {
    for (int row = first; row < first + count; ++row) {
      uint8_t* target = dib_.Row(row);
      image_.GetRow8(0, std::min(SourceRow(row, parity_), height_ - 1), width_, target);
      if (exchange_)
        for (int x = 0; x < width_; ++x) std::swap(target[3 * x], target[3 * x + 2]);
    }
  }

 private:
  const ImgBuffer& image_;
  EasyDIB& dib_;
  const int width_, height_;
  const std::optional<int> parity_;
  const bool exchange_;
};

/// Fills rows of a 32-bit bitmap: the colour in the order asked, and with `withAlpha` the alpha of `alphaSource`. Each
/// worker has its own row buffers.
class GetDIB32Task final : public ParallelTask {
 public:
  GetDIB32Task(const ImgBuffer& image, const ImgBuffer& alphaSource, EasyDIB32& dib, std::optional<int> parity,
               bool blueFirst, bool withAlpha)
      : image_(image),
        alphaSource_(alphaSource),
        dib_(dib),
        width_(image.Width()),
        height_(image.Height()),
        parity_(parity),
        blueFirst_(blueFirst),
        withAlpha_(withAlpha),
        buffers_(size_t(ParallelSlotCount())) {}

  void Run(int first, int count, int thread) override {
    RowBuffers& buffers = buffers_[size_t(thread)];
    buffers.colour.resize(size_t(width_) * 3);
    buffers.alpha.resize(withAlpha_ ? size_t(width_) : 0);
    for (int row = first; row < first + count; ++row) {
      const int source = std::min(SourceRow(row, parity_), height_ - 1);
      image_.GetRow8(0, source, width_, buffers.colour.data());
      blueFirst_ ? dib_.SetRow24(row, buffers.colour.data()) : dib_.SetRowSwapped(row, buffers.colour.data());
      if (!withAlpha_) continue;
      alphaSource_.ReadAlphaSpan(0, source, width_, buffers.alpha.data());
      dib_.SetAlphaRow(row, buffers.alpha.data());
    }
  }

 private:
  struct RowBuffers {
    std::vector<uint8_t> colour, alpha;
  };
  const ImgBuffer& image_;
  const ImgBuffer& alphaSource_;
  EasyDIB32& dib_;
  const int width_, height_;
  const std::optional<int> parity_;
  const bool blueFirst_, withAlpha_;
  std::vector<RowBuffers> buffers_;
};

}  // namespace

FrameDIB GetDIB(const ShotCache& cache, int frame, EasyDIB& scratch, bool exchange) {
  if (!exchange && !cache.FieldParity(frame)) {
    ImgPtr image = cache.GetImage(frame);
    if (const uint8_t* bits = image->DibBits()) return {image->Width(), image->Height(), bits, std::move(image)};
  }
  BuildDIB(cache, frame, scratch, exchange);
  return {scratch.Width(), scratch.Height(), scratch.Bits(), nullptr};
}

void BuildDIB(const ShotCache& cache, int frame, EasyDIB& out, bool exchange) {
  const ImgPtr image = cache.GetImage(frame);
  const int width = image->Width(), height = image->Height();
  out.Create(width, height);
  GetDIBTask task(*image, out, cache.FieldParity(frame), exchange);
  RunParallel(task, height, RowChunk(height));
}

void GetDIB32(const ShotCache& cache, int frame, EasyDIB32& out, int options, int* rotoObject) {
  const ImgPtr image = cache.GetImage(frame);
  const int width = image->Width(), height = image->Height();
  out.Create(width, height);
  const ImgBuffer* alphaSource = image.get();
  if (options & kDibRotoAlpha) {
    ImgPtr& roto = cache.rotoAlpha_;
    if (!roto || roto->Width() != width || roto->Height() != height)
      roto = ImgBuffer::CreateMono(width, height, kDepth8);
    int object = rotoObject ? *rotoObject : -1;
    if (object < 0) object = Shots(cache.GetScene()).GetShotCamera(cache.Shot());
    if (rotoObject) *rotoObject = object;
    // Rendered even without an object (the mask of no object), so that a kept image shows no earlier frame's mask.
    SetRotoAlpha(cache.GetScene(), cache.Shot(), object, frame, *roto, false);
    alphaSource = roto.get();
  }
  GetDIB32Task task(*image, *alphaSource, out, cache.FieldParity(frame), options & kDibBlueFirst, options & kDibAlpha);
  RunParallel(task, height, RowChunk(height));
}
