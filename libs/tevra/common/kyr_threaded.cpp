#include "tevra/common/kyr_threaded.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/settings.h"
#include "tevra/common/zt_callbacks.h"

namespace ZT {

Callbacks& Callbacks::instance() {
  static Callbacks callbacks;
  return callbacks;
}

std::vector<Kyr_ImageWindow> splitWindows(uint32_t count, const Kyr_Image& image) {
  if (image.height == 0 || image.width == 0) return {};
  std::vector<Kyr_ImageWindow> windows(count, Kyr_ImageWindow{0, 0, 0, 0});
  const uint64_t H = image.height, n = std::min<uint64_t>(count, H);
  for (uint64_t i = 0; i < n; ++i)
    windows[i] = {0, static_cast<int32_t>(i * H / n), static_cast<uint32_t>(image.width),
                  static_cast<uint32_t>((i + 1) * H / n - i * H / n)};
  return windows;
}

bool runChunks(size_t count, const std::function<bool(size_t)>& work) {
  const size_t T = std::max(1u, ThreadSettings::maxParallelThreadCount());
  const size_t c = std::max<size_t>(1, count / T);
  std::atomic<bool> ok{true};
  auto range = [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
      if (!work(i)) ok = false;
  };
  std::vector<std::thread> threads;
  size_t s = 0;
  try {
    for (; count > c && s < count - c; s += c) threads.emplace_back(range, s, std::min(s + c, count));
  } catch (...) {
    // A thread that cannot be started: the ones running finish before the failure leaves this frame.
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  range(s, count);
  for (std::thread& thread : threads) thread.join();
  return ok;
}

Kyr_Image* extractVField3D(const Kyr_Image& image, const Kyr_ImageWindow& w) {
  if (image.type != KYR_FLOAT) {
    KYR_ERR_NEW("extract_vfield3D", KYR_ERR_BAD_TYPE, "ZT/KyrThreaded", "", 0);
    return nullptr;
  }
  constexpr uint64_t kPixelBytes = 12;  // three floats
  unsigned char* first = image.row_ptrs[w.r0] + kPixelBytes * static_cast<uint64_t>(w.c0);
  Kyr_Image* view = kyr_image_form_gen(nullptr, KYR_FORMAT_VFIELD3D, KYR_FLOAT, w.height, w.width, image.stride, 0,
                                       first, static_cast<uint64_t>(w.height) * image.stride, nullptr, 0);
  if (!view) return nullptr;
  for (uint32_t r = 0; r < w.height; ++r)
    view->row_ptrs[r] = image.row_ptrs[static_cast<uint64_t>(w.r0) + r] + kPixelBytes * static_cast<uint64_t>(w.c0);
  view->offset_x = image.offset_x + w.c0;
  view->offset_y = image.offset_y + w.r0;
  view->tag = image.tag;
  view->alpha_mode = image.alpha_mode;
  return view;
}

TileSet tileImages(uint32_t count, const std::vector<const Kyr_Image*>& images) {
  TileSet set;
  if (images.empty() || !images.front()) return set;
  const Kyr_Image& first = *images.front();
  for (const Kyr_Image* image : images)
    if (!image || image->width == 0 || image->height == 0 || image->width != first.width ||
        image->height != first.height)
      return set;
  const std::vector<Kyr_ImageWindow> windows = splitWindows(count, first);
  set.complete = true;
  for (const Kyr_ImageWindow& w : windows) {
    Tile tile;
    for (const Kyr_Image* image : images) {
      Kyr_Image* view =
          w.height == 0 ? nullptr
          : image->format == KYR_FORMAT_VFIELD3D
              ? extractVField3D(*image, w)
              : kyr_image_extract_q(image, w.r0, w.c0, w.height, w.width, image->format, image->type, 0, nullptr);
      if (!view && w.height != 0) set.complete = false;
      tile.emplace_back(view, [](Kyr_Image* v) { kyr_image_free_va(v, nullptr); });
    }
    set.tiles.push_back(std::move(tile));
  }
  return set;
}

bool runTiles(const TileSet& tiles, const std::function<bool(const Tile&)>& perTile) {
  return runChunks(tiles.tiles.size(), [&](size_t i) { return perTile(tiles.tiles[i]); });
}

namespace {

bool sameFrame(const Kyr_Image& a, const Kyr_Image& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format && a.type == b.type;
}

/// Copies a band of a binary image: whole rows at once when the band spans them.
void copyBits(const Kyr_Image& src, Kyr_Image& dst, const Kyr_ImageWindow& w) {
  for (uint32_t r = 0; r < w.height; ++r) {
    const uint64_t row = static_cast<uint64_t>(w.r0) + r;
    if (w.c0 == 0 && w.width == src.width) {
      kyr_bit_array_copy_q(&src.bit_rows[row], &dst.bit_rows[row]);
      continue;
    }
    for (uint32_t c = 0; c < w.width; ++c) {
      const uint32_t column = static_cast<uint32_t>(w.c0) + c;
      kyr_bit_array_fill_part(&dst.bit_rows[row], column, 1, kyr_bit_array_get(&src.bit_rows[row], column));
    }
  }
}

/// One view's rows into another's of the same frame: the vision library's extraction has no converter for vector
/// fields of three components, so their copies are made here.
bool copyRows(const Kyr_Image& from, Kyr_Image& into) {
  const uint64_t bytes = kyr_image_min_stride(from.format, from.type, from.width, 1);
  for (uint64_t r = 0; r < from.height; ++r) std::memcpy(kyr_image_row(&into, r), kyr_image_row(&from, r), bytes);
  return true;
}

/// Each band of `src` extracted into the same band of `dst` in dst's format and type.
bool convertBands(int threads, const Kyr_Image& src, Kyr_Image& dst) {
  const TileSet tiles = tileImages(static_cast<uint32_t>(std::max(threads, 1)), {&src, &dst});
  // An image the extraction offers no view of is converted whole, where the extraction accepts or refuses its type.
  if (!tiles.complete)
    return kyr_image_extract_q(&src, 0, 0, dst.height, dst.width, dst.format, dst.type, 1, &dst) == &dst;
  return runTiles(tiles, [](const Tile& tile) {
    if (!tile.front() || !tile.back()) return true;  // a band without rows
    Kyr_Image* into = tile.back().get();
    const Kyr_Image* from = tile.front().get();
    if (into->format == KYR_FORMAT_VFIELD3D && sameFrame(*from, *into)) return copyRows(*from, *into);
    return kyr_image_extract_q(from, 0, 0, into->height, into->width, into->format, into->type, 1, into) == into;
  });
}

bool copyImageThreaded(int threads, const Kyr_Image& src, Kyr_Image& dst) {
  if (src.pix_data && src.pix_data == dst.pix_data) return true;
  if (!sameFrame(src, dst)) return src.copy_func && src.copy_func(&src, &dst) == &dst;
  dst.tag = src.tag;
  dst.alpha_mode = src.alpha_mode;
  if (src.type == KYR_BOOL) {
    const std::vector<Kyr_ImageWindow> windows = splitWindows(static_cast<uint32_t>(std::max(threads, 1)), src);
    return runChunks(windows.size(), [&](size_t i) {
      copyBits(src, dst, windows[i]);
      return true;
    });
  }
  return convertBands(threads, src, dst);
}

}  // namespace

bool convertImageThreaded(int threads, const Kyr_Image& src, Kyr_Image& dst, uint32_t format, uint32_t type) {
  if (format == kKeepFormat) format = dst.format;
  if (type == kKeepType) type = dst.type;
  if (src.pix_data && src.pix_data == dst.pix_data && sameFrame(src, dst) && dst.format == format && dst.type == type)
    return true;
  // The destination's rows are packed, whatever the padding of the source's.
  if (!kyr_image_set_format_type_dims(&dst, format, type, src.height, src.width,
                                      kyr_image_min_stride(format, type, src.width, 0), 1))
    return false;
  if (sameFrame(src, dst) && src.stride == dst.stride) return copyImageThreaded(threads, src, dst);
  return convertBands(threads, src, dst);
}

}  // namespace ZT
