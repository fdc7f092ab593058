// Debug dumps of images: a dumper named by an environment variable writes the images it is given into the folder
// that the variable names (nothing when it is unset or empty). Bit images and other integer images become PNG files,
// float images TIFF (or, with `bitsOnlyAsPng`, only bit images PNG and everything else TIFF). Rows are written
// bottom first.
#pragma once

#include <string>

#include "kyrrel/image/image.h"

namespace Dlm {

struct PixelRegion {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRegion&) const = default;
};

class ImageDumper {
 public:
  ImageDumper(const std::string& variable, bool bitsOnlyAsPng);
  /// The variable is read at each use, so that a dumper made once for the process follows it when it changes.
  bool enabled() const { return !folder().empty(); }
  std::string folder() const;

  /// Writes the image as it is into the folder under the name.
  void writeImage(const std::string& name, const Kyr_Image* image) const;
  /// The whole image; float images by `mode`: 0 as they are, 2 absolute values, others negatives as zero.
  void dump(const std::string& name, const Kyr_Image* image, unsigned mode = 0) const;
  /// The image's content `region` placed on a zero canvas of the canvas's size.
  void dumpRegion(const std::string& name, const Kyr_Image* image, PixelRegion region, PixelRegion canvas,
                  unsigned mode = 0) const;

 private:
  std::string variable_;
  bool bitsOnlyAsPng_;
};

/// The process-wide dumper of the CPU tracker's region images ("TEVRA_CPU_TRACK_DUMP").
const ImageDumper& cpuTrackDumper();
/// The same variable's dumper of the search's images (bit images as PNG, all others as TIFF).
const ImageDumper& cpuOptimiserDumper();

}  // namespace Dlm
