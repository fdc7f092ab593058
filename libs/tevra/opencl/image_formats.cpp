/*
 * Reads which 2-D read-write image formats a context's device supports and answers membership
 * tests against them. The build has to run first: it leaves the list sorted, and the lookup is a
 * binary search over that list. Before a build, or after one that threw, the list is empty and
 * every lookup answers false.
 */
#include "tevra/opencl/image_formats.h"

#include <algorithm>

#include "tevra/base/translation.h"
#include "tevra/opencl/device_info.h"
#include "tevra/opencl/errors.h"

namespace GPU {
namespace {

constexpr const char* kFunction = "void GPU::ImageFormatInfo::build(GPUContextPtr, bool)";

// The sort and the binary search must share this order; changing it for one alone would make
// lookups miss formats that are listed.
bool lessThan(const cl_image_format& a, const cl_image_format& b) {
  if (a.image_channel_order != b.image_channel_order) return a.image_channel_order < b.image_channel_order;
  return a.image_channel_data_type < b.image_channel_data_type;
}

}  // namespace

cl_image_format ImageFormatInfo::defaultFormat() { return {CL_RGBA, CL_FLOAT}; }

void ImageFormatInfo::build(const GPUContextPtr& context, bool defaultOnly) {
  formats_.clear();
  cl_bool images = CL_FALSE;
  int status = clGetDeviceInfo(context->device(), CL_DEVICE_IMAGE_SUPPORT, sizeof images, &images, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read device info");
  if (images != CL_TRUE) {
    const DeviceInfo device(context->device(), true);
    // The code is 0 because the query itself succeeded; the device simply has no images.
    throw CLException(kFunction, __LINE__, 0,
                      Translation::translated("CLException", "OpenCL device doesn't support images."),
                      filledText("OpenCL device doesn't support images: %1", {device.name}));
  }
  if (defaultOnly) {
    formats_.push_back(defaultFormat());
    return;
  }
  cl_uint count = 0;
  status = clGetSupportedImageFormats(context->context(), CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count);
  if (status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read image object info");
  // The first query yields only the count, which sizes the list for the second.
  formats_.resize(count);
  status = clGetSupportedImageFormats(context->context(), CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, count,
                                      formats_.data(), nullptr);
  if (status != CL_SUCCESS) {
    // Drops the zero-filled entries the resize made, which would otherwise pass for formats.
    formats_.clear();
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read image object info");
  }
  std::sort(formats_.begin(), formats_.end(), lessThan);
}

bool ImageFormatInfo::isSupported(const cl_image_format& format) const {
  return std::binary_search(formats_.begin(), formats_.end(), format, lessThan);
}

}  // namespace GPU
