// The 2-D image formats the context's device offers for read-write images, so that image code can test a wanted
// format and fall back to the default one. Built once, then only read.
#pragma once

#include <vector>

#include "tevra/opencl/context.h"

namespace GPU {

class ImageFormatInfo {
 public:
  /// Fills the list for the context's current device; `defaultOnly` (every device that is not a GPU) lists only
  /// the default format. Throws CLException for a device without images or a failed query.
  void build(const GPUContextPtr& context, bool defaultOnly);
  /// (CL_RGBA, CL_FLOAT).
  static cl_image_format defaultFormat();
  bool isSupported(const cl_image_format& format) const;
  const std::vector<cl_image_format>& formats() const { return formats_; }

 private:
  std::vector<cl_image_format> formats_;  ///< by channel order, then channel data type
};

}  // namespace GPU
