/*
 * Writes images to a folder for debugging, and does nothing when no folder was found at
 * construction. An image that needs no conversion goes straight to writeImage; for others
 * dumpRegion builds a working image in steps: a packed copy, three channels for two, floats or a
 * sign treatment, then the canvas. A step may change the format or type that later ones compute
 * sizes from, so their order matters. Rows are shared out over threads, which are joined before
 * the next step begins.
 */
#include "tevra/base/image_dumper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/image/image_io.h"
#include "tevra/base/settings.h"

namespace Dlm {

namespace {

struct ImageFree {
  void operator()(Kyr_Image* image) const {
    if (image) kyr_image_free_va(image, nullptr);
  }
};
using OwnedImage = std::unique_ptr<Kyr_Image, ImageFree>;

OwnedImage newImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return OwnedImage(kyr_image_form_gen(nullptr, format, type, height, width,
                                       kyr_image_min_stride(format, type, width, 4), 1, nullptr, 0, nullptr, 0));
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int channelsOf(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_GREY_ALPHA:
    case KYR_FORMAT_VFIELD2D: return 2;
    case KYR_FORMAT_RGB: return 3;
    case KYR_FORMAT_RGBA: return 4;
    // 0 marks a format that dumpRegion cannot convert; it gives up on such an image unless its
    // shortcut has already written it.
    default: return 0;
  }
}

int bytesOf(uint32_t type) {
  switch (type) {
    case KYR_UCHAR: return 1;
    case KYR_USHORT: return 2;
    case KYR_UINT:
    case KYR_FLOAT: return 4;
    default: return 0;
  }
}

std::string folderNamedBy(const std::string& variable) {
  const char* value = std::getenv(variable.c_str());
  std::string folder = value ? value : "";
  // With the variable unset or empty, the name itself may be the folder: an absolute path to an
  // existing folder is used in canonical form, while a plain variable name fails isFolder for lack
  // of the leading slash.
  if (folder.empty() && isFolder(variable)) {
    char* canonical = realpath(variable.c_str(), nullptr);
    if (canonical) folder = canonical;
    std::free(canonical);
  }
  return folder;
}

}  // namespace

void forEachRowRun(int rows, unsigned threads, const std::function<void(int first, int end)>& run) {
  if (rows <= 0) return;
  const int n = static_cast<int>(std::max(1u, threads));
  // 10 rows and 4 threads give c = 2: workers take the runs from 0, 2, 4 and 6, and the calling
  // thread takes rows 8 and 9. With 1 thread c is 9, no worker starts and the caller does all 10
  // rows.
  const int c = std::max(1, (rows - 1) / n);
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(n - 1));
  const auto joinAll = [&workers] {
    for (std::thread& worker : workers) worker.join();
  };
  int s = 0;
  try {
    for (; s < rows - 1 - c; s += c) workers.emplace_back(run, s, s + c);
  } catch (...) {
    // Destroying a thread that is still joinable ends the program, so the workers already started
    // are joined before the exception goes on.
    joinAll();
    throw;
  }
  try {
    run(s, rows);
  } catch (...) {
    joinAll();
    throw;
  }
  joinAll();
}

ImageDumper::ImageDumper(const std::string& variable, bool bitsOnlyAsPng)
    : enabled_(false), bitsOnlyAsPng_(bitsOnlyAsPng), folder_(folderNamedBy(variable)) {
  // The variable's folder is taken as it is: when it cannot be written, the image writers record their failure in
  // the error trace, where whoever set the variable looks.
  enabled_ = !folder_.empty();
}

void ImageDumper::writeImage(const std::string& name, const Kyr_Image* image) const {
  // Callers look at `enabled` first; the folder is looked at here too, so that no file goes to the root.
  if (!image || folder_.empty()) return;
  const bool bits = image->type == KYR_BOOL, floats = image->type == KYR_FLOAT;
  // With bitsOnlyAsPng_ just KYR_BOOL gives PNG. dumpRegion turns bits into KYR_UCHAR when it
  // converts, so a mask placed on a larger canvas comes out as .tif in that mode and as .png in
  // the other.
  const bool png = bitsOnlyAsPng_ ? bits : !floats;
  OwnedImage copy = newImage(image->format, image->type, image->height, image->width);
  if (!copy ||
      !kyr_image_extract_q(image, 0, 0, image->height, image->width, image->format, image->type, 1, copy.get()))
    return;
  kyr_image_flip_q(copy.get(), 0, copy.get());
  const std::string path = folder_ + "/" + name + (png ? ".png" : ".tif");
  if (png)
    kyr_write_png_image(path.c_str(), copy.get(), nullptr);
  else
    kyr_write_tiff_image(path.c_str(), copy.get(), nullptr);
}

void ImageDumper::dump(const std::string& name, const Kyr_Image* image, unsigned mode) const {
  if (!enabled() || !image) return;
  const PixelRegion whole{0, 0, static_cast<int>(image->width), static_cast<int>(image->height)};
  dumpRegion(name, image, whole, whole, mode);
}

void ImageDumper::dumpRegion(const std::string& name, const Kyr_Image* image, PixelRegion region, PixelRegion canvas,
                             unsigned mode) const {
  if (!enabled() || !image) return;
  const bool floats = image->type == KYR_FLOAT;
  if (region == canvas && image->format != KYR_FORMAT_GREY_ALPHA && image->format != KYR_FORMAT_VFIELD2D &&
      image->type != KYR_UINT && !(floats && mode != 0)) {
    writeImage(name, image);
    return;
  }
  // Bits as 8-bit values; then everything as packed rows of the region. The region is always copied, also for the
  // float mode pass below: a dump is a debugging aid and must leave the tracker's own images as they were.
  const uint32_t type = image->type == KYR_BOOL ? KYR_UCHAR : image->type;
  const int channels = channelsOf(image->format), bytes = bytesOf(type);
  if (channels == 0 || bytes == 0 || region.width <= 0 || region.height <= 0) return;
  OwnedImage work = newImage(image->format, type, region.height, region.width);
  // The region's x and y place the image on the canvas and are no offset into it: the copy starts
  // at the image's row 0 and column 0.
  if (!work || !kyr_image_extract_q(image, 0, 0, region.height, region.width, image->format, type, 1, work.get()))
    return;
  const unsigned threads = ThreadSettings::maxParallelThreadCount();
  // The callback runs on several threads at once, so it may write only to the row it is given.
  const auto rows = [&](const std::function<void(int)>& row) {
    forEachRowRun(region.height, threads, [&row](int first, int end) {
      for (int r = first; r < end; ++r) row(r);
    });
  };
  uint32_t format = image->format;
  if (channels == 2) {
    // Two channels as red and green.
    OwnedImage rgb = newImage(KYR_FORMAT_RGB, type, region.height, region.width);
    if (!rgb) return;
    rows([&](int r) {
      unsigned char* out = kyr_image_row(rgb.get(), r);
      const unsigned char* in = kyr_image_row(work.get(), r);
      for (int c = 0; c < region.width; ++c) {
        std::memcpy(out + (3 * c) * bytes, in + (2 * c) * bytes, 2 * bytes);
        std::memset(out + (3 * c + 2) * bytes, 0, bytes);
      }
    });
    work = std::move(rgb);
    format = KYR_FORMAT_RGB;
  }
  const int samples = channelsOf(format) * region.width;
  if (type == KYR_UINT) {
    OwnedImage asFloat = newImage(format, KYR_FLOAT, region.height, region.width);
    if (!asFloat) return;
    rows([&](int r) {
      const auto* in = reinterpret_cast<const uint32_t*>(kyr_image_row(work.get(), r));
      auto* out = reinterpret_cast<float*>(kyr_image_row(asFloat.get(), r));
      // A float holds integers exactly up to 2^24: 16777217 comes out as 16777216.
      for (int i = 0; i < samples; ++i) out[i] = static_cast<float>(in[i]);
    });
    work = std::move(asFloat);
  } else if (type == KYR_FLOAT && mode != 0) {
    rows([&](int r) {
      auto* row = reinterpret_cast<float*>(kyr_image_row(work.get(), r));
      // Mode 2 keeps magnitudes, and any other mode but 0 cuts negatives off: -3 becomes 3 or 0.
      for (int i = 0; i < samples; ++i) row[i] = mode == 2 ? std::fabs(row[i]) : (row[i] < 0 ? 0 : row[i]);
    });
  }
  if (!(region == canvas)) {
    if (canvas.width <= 0 || canvas.height <= 0) return;
    OwnedImage placed = newImage(format, work->type, canvas.height, canvas.width);
    if (!placed) return;
    kyr_image_fill_zero(placed.get());
    // Only the part of the region that lies on the canvas is copied.
    const int first = std::max(0, region.x), end = std::min(canvas.width, region.x + region.width);
    const size_t pixelBytes = static_cast<size_t>(channelsOf(format)) * bytesOf(work->type);
    // When the region lies wholly beside the canvas, end is not above first, and a negative width
    // would wrap to a huge size_t in the copy below.
    if (first < end)
      rows([&](int r) {
        const int y = region.y + r;
        if (y < 0 || y >= canvas.height) return;
        // For a region at x = -3, 10 wide, on a canvas 8 wide, first is 0 and end is 7, so 7
        // pixels go from source column 3 to canvas column 0.
        std::memcpy(kyr_image_row(placed.get(), y) + static_cast<size_t>(first) * pixelBytes,
                    kyr_image_row(work.get(), r) + static_cast<size_t>(first - region.x) * pixelBytes,
                    static_cast<size_t>(end - first) * pixelBytes);
      });
    work = std::move(placed);
  }
  writeImage(name, work.get());
}

const ImageDumper& cpuTrackDumper() {
  // Built on the first call, so the variable is read once. Both dumpers share its folder, where
  // equal names with equal extensions mean the same file.
  static const ImageDumper dumper("TEVRA_CPU_TRACK_DUMP", false);
  return dumper;
}

const ImageDumper& cpuOptimiserDumper() {
  static const ImageDumper dumper("TEVRA_CPU_TRACK_DUMP", true);
  return dumper;
}

}  // namespace Dlm
