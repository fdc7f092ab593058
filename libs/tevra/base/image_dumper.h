// Debug dumps of images: a dumper named by an environment variable writes the images it is given into the folder
// that the variable names (nothing when it is unset or empty; a folder that cannot be written leaves the writers'
// failures in the vision library's error trace). Bit images and other integer images become PNG files, float images
// TIFF (or, with `bitsOnlyAsPng`, only bit images PNG and everything else TIFF). Rows are written bottom first.
#pragma once

#include <functional>
#include <string>

#include "kyrrel/image/image.h"

namespace Dlm {

struct PixelRegion {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRegion&) const = default;
  /// The region (0, 0, width, height).
  static PixelRegion fromSize(int width, int height) { return {0, 0, width, height}; }
};

/// Runs `run(first, end)` over the rows 0 to `rows` - 1 in runs of c = max(1, (rows - 1) / threads) rows: a worker
/// thread for each run starting at s = 0, c, 2c, ... while s < rows - 1 - c, the calling thread the rest; the workers
/// are joined in the order they were started. When a thread cannot be started, those already running are joined and
/// the error is passed on.
void forEachRowRun(int rows, unsigned threads, const std::function<void(int first, int end)>& run);

class ImageDumper {
 public:
  /// How a dump writes float samples; the modes act on float images only.
  static constexpr unsigned kAsTheyAre = 0, kNegativesAsZero = 1, kAbsoluteValues = 2;

  /// The variable is read here, once: a dumper made for the process keeps the folder it found then.
  ImageDumper(const std::string& variable, bool bitsOnlyAsPng);
  bool enabled() const { return enabled_; }
  const std::string& folder() const { return folder_; }

  /// Writes the image as it is into the folder under the name (nothing without a folder).
  void writeImage(const std::string& name, const Kyr_Image* image) const;
  /// The whole image; float images by `mode`: 0 as they are, 2 absolute values, any other negatives as zero.
  void dump(const std::string& name, const Kyr_Image* image, unsigned mode = 0) const;
  /// The image's content `region` placed on a zero canvas of the canvas's size; a bit image is placed as 8-bit values.
  void dumpRegion(const std::string& name, const Kyr_Image* image, PixelRegion region, PixelRegion canvas,
                  unsigned mode = 0) const;

 private:
  bool enabled_;
  bool bitsOnlyAsPng_;
  std::string folder_;
};

/// The process-wide dumper of the CPU tracker's region images ("TEVRA_CPU_TRACK_DUMP").
const ImageDumper& cpuTrackDumper();
/// The same variable's dumper of the search's images (bit images as PNG, all others as TIFF).
const ImageDumper& cpuOptimiserDumper();

}  // namespace Dlm
