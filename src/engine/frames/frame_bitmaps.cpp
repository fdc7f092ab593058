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
  const std::optional<int> parity = cache.FieldParity(frame);
  ParallelForRanges(
      height,
      [&](int first, int count, int) {
        for (int row = first; row < first + count; ++row) {
          uint8_t* target = out.Row(row);
          image->GetRow8(0, std::min(SourceRow(row, parity), height - 1), width, target);
          if (exchange)
            for (int x = 0; x < width; ++x) std::swap(target[3 * x], target[3 * x + 2]);
        }
      },
      RowChunk(height));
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
  const std::optional<int> parity = cache.FieldParity(frame);
  const bool blueFirst = options & kDibBlueFirst, withAlpha = options & kDibAlpha;
  ParallelForRanges(
      height,
      [&](int first, int count, int) {
        std::vector<uint8_t> colour(size_t(width) * 3), alpha(withAlpha ? width : 0);
        for (int row = first; row < first + count; ++row) {
          const int source = std::min(SourceRow(row, parity), height - 1);
          image->GetRow8(0, source, width, colour.data());
          blueFirst ? out.SetRow24(row, colour.data()) : out.SetRowSwapped(row, colour.data());
          if (!withAlpha) continue;
          alphaSource->ReadAlphaSpan(0, source, width, alpha.data());
          out.SetAlphaRow(row, alpha.data());
        }
      },
      RowChunk(height));
}
