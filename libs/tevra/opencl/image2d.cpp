/*
 * Creates OpenCL 2-D images and image arrays and answers questions about their format and layer
 * count. Each object describes itself with an element type and a window fixed at construction, and
 * owns one reference to its image, released on destruction. Pixel type, pixel format and layer
 * count are not stored but queried from the image on each call, so those calls can throw.
 */
#include "tevra/opencl/image2d.h"

#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/type_mapping.h"

namespace GPU {
namespace {

Kyr_ImageWindow windowOf(int width, int height) {
  return {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

uint32_t kyrTypeOf(cl_mem image) {
  // Starting from the undefined code means that this is the answer whenever the mapping sets no
  // type.
  uint32_t type = kKyrUndefinedType;
  kyrTypeFromChannelType(imageFormatOf(image).image_channel_data_type, type);
  return type;
}

uint32_t kyrFormatOf(cl_mem image) {
  uint32_t format = kKyrUndefinedFormat;
  kyrFormatFromChannelOrder(imageFormatOf(image).image_channel_order, format);
  return format;
}

// The OpenCL layer calls the OpenCL API itself, without a compute wrapper, so its own CLException stands in for
// the wrapper's OpenCL error throughout: it carries the same OpenCL code and, for an image array, the source
// location that error names, and as an exception of this layer it takes part in the out-of-memory retry of image
// creation.
cl_mem createImage(const Context& context, const cl_image_desc& desc, const cl_image_format& format, cl_mem_flags flags,
                   void* hostPtr, const char* function, const char* file = "") {
  // The returned image carries one reference that the caller must release. Failure throws before a
  // handle exists, so the constructors have nothing to clean up.
  cl_int status = CL_SUCCESS;
  cl_mem image = clCreateImage(context.context(), flags, &format, &desc, hostPtr, &status);
  if (!image)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to create image object", kOpenCLError, file);
  return image;
}

}  // namespace

CL_ImageChannelType channelTypeCode(cl_channel_type type) {
  switch (type) {
    case CL_SNORM_INT8: return CL_CHANNEL_SNORM_INT8;
    case CL_SNORM_INT16: return CL_CHANNEL_SNORM_INT16;
    case CL_UNORM_INT8: return CL_CHANNEL_UNORM_INT8;
    case CL_UNORM_INT16: return CL_CHANNEL_UNORM_INT16;
    case CL_SIGNED_INT8: return CL_CHANNEL_SIGNED_INT8;
    case CL_SIGNED_INT16: return CL_CHANNEL_SIGNED_INT16;
    case CL_SIGNED_INT32: return CL_CHANNEL_SIGNED_INT32;
    case CL_UNSIGNED_INT8: return CL_CHANNEL_UNSIGNED_INT8;
    case CL_UNSIGNED_INT16: return CL_CHANNEL_UNSIGNED_INT16;
    case CL_UNSIGNED_INT32: return CL_CHANNEL_UNSIGNED_INT32;
    // CL_FLOAT itself also takes this branch, so the code alone cannot tell it from half or packed
    // types.
    default: return CL_CHANNEL_FLOAT;
  }
}

cl_image_format imageFormatOf(cl_mem image) {
  cl_image_format format{};
  const cl_int status = clGetImageInfo(image, CL_IMAGE_FORMAT, sizeof format, &format, nullptr);
  if (status != CL_SUCCESS)
    throw CLException("cl_image_format GPU::imageFormatOf(cl_mem)", __LINE__, status,
                      Translation::translated("CLException", "OpenCL error"), "Failed to read image format");
  return format;
}

Image2DCL::Image2DCL(const Context& context, const Kyr_ImageWindow& window, const cl_image_format& format,
                     cl_mem_flags flags, void* hostPtr)
    : Image2DBase(clTypeFromImageFormat(format), Kyr_ImageWindow{0, 0, window.width, window.height}) {
  // Zero-initialising the description matters, because the fields left unset, such as the pitches,
  // must be 0 for OpenCL to derive them from the width and format.
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = window.width;
  desc.image_height = window.height;
  image_ = createImage(context, desc, format, flags, hostPtr, "GPU::Image2DCL::Image2DCL");
}

Image2DCL::~Image2DCL() {
  if (image_) clReleaseMemObject(image_);
}

uint32_t Image2DCL::kyrType() const { return kyrTypeOf(image_); }
uint32_t Image2DCL::kyrFormat() const { return kyrFormatOf(image_); }

Image2DArrayCL::Image2DArrayCL(const Context& context, int width, int height, size_t layers,
                               const cl_image_format& format, cl_mem_flags flags, void* hostPtr, size_t rowPitch)
    : base_(clTypeFromImageFormat(format), windowOf(width, height)) {
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D_ARRAY;
  desc.image_width = static_cast<size_t>(width);
  desc.image_height = static_cast<size_t>(height);
  desc.image_depth = 1;
  desc.image_array_size = layers;
  // A pitch of 0 means tightly packed rows in the host data. The slice pitch stays 0, so layers
  // follow one another directly: with a row pitch of 256 and height 64, layer 1 starts at byte
  // 16384.
  desc.image_row_pitch = rowPitch;
  image_ = createImage(context, desc, format, flags, hostPtr, "image2d_array", "GPU/boost/compute/image/image2d_array");
}

Image2DArrayCL::~Image2DArrayCL() {
  if (image_) clReleaseMemObject(image_);
}

uint32_t Image2DArrayCL::kyrType() const { return kyrTypeOf(image_); }
uint32_t Image2DArrayCL::kyrFormat() const { return kyrFormatOf(image_); }

// count() multiplies by this value and byteSize() builds on count(), so a failed query makes those
// throw too. Four layers of 640 x 480 count 1228800 elements.
size_t Image2DArrayCL::arraySize() const {
  size_t layers = 0;
  // The OpenCL property is a size_t, so the variable must have that type for the size passed to
  // match.
  const cl_int status = clGetImageInfo(image_, CL_IMAGE_ARRAY_SIZE, sizeof layers, &layers, nullptr);
  if (status != CL_SUCCESS)
    throw CLException("size_t GPU::Image2DArrayCL::arraySize() const", __LINE__, status,
                      Translation::translated("CLException", "OpenCL error"), "Failed to read image array size");
  return layers;
}

}  // namespace GPU
