// OpenCL images: colour images and ST maps kept in image objects so that kernels can sample them with the
// device's filtering. An image's window is always (0, 0, width, height); its element type follows its format.
// Images are complete after construction and never change their size, format or element type.
#pragma once

#include <memory>

#include "tevra/opencl/cl_type.h"
#include "tevra/opencl/ibuffer.h"

namespace GPU {

/// The code of an OpenCL channel data type; every type without its own code (packed, half, float) is float.
CL_ImageChannelType channelTypeCode(cl_channel_type type);

class IImage2D : public IBuffer2D {
 public:
  /// The vision-library pixel type of the image's channel data type (undefined for normalised and half types).
  virtual uint32_t kyrType() const = 0;
  /// The vision-library format of the image's channel order (undefined for orders it has no format for).
  virtual uint32_t kyrFormat() const = 0;
};
using IImage2DPtr = std::shared_ptr<IImage2D>;
using IImage2DCPtr = std::shared_ptr<const IImage2D>;

class IImage2DArray : public IImage2D {
 public:
  virtual size_t arraySize() const = 0;
};
using IImage2DArrayPtr = std::shared_ptr<IImage2DArray>;

/// An image's element type and window, kept as a buffer description without memory of its own.
class ImageWindowPart final : public Buffer2DBase {
 public:
  using Buffer2DBase::Buffer2DBase;
  cl_mem handle() override { return nullptr; }
  cl_mem handle() const override { return nullptr; }
};

/// The buffer part of an image: element type and window, forwarded from a `Buffer2DBase`.
class Image2DBase : public IImage2D {
 public:
  Image2DBase(CL_Type type, const Kyr_ImageWindow& window) : base_(type, window) {}
  CL_Type type() const override { return base_.type(); }
  size_t count() const override { return base_.count(); }
  size_t byteSize() const override { return base_.byteSize(); }
  int64_t width() const override { return base_.width(); }
  int64_t height() const override { return base_.height(); }
  std::array<int32_t, 2> size() const override { return base_.size(); }
  const Kyr_ImageWindow& window() const override { return base_.window(); }

 private:
  ImageWindowPart base_;
};

/// The format and size queries of an OpenCL image; throw CLException with the query's status.
cl_image_format imageFormatOf(cl_mem image);

class Image2DCL final : public Image2DBase {
 public:
  /// A 2-D image of the window's size. Host data, when given, is tightly packed (row pitch 0). Throws
  /// CLException when OpenCL refuses the image (a zero size, an unsupported format, too large).
  Image2DCL(const Context& context, const Kyr_ImageWindow& window, const cl_image_format& format, cl_mem_flags flags,
            void* hostPtr = nullptr);
  ~Image2DCL() override;
  Image2DCL(const Image2DCL&) = delete;
  Image2DCL& operator=(const Image2DCL&) = delete;

  cl_mem handle() override { return image_; }
  cl_mem handle() const override { return image_; }
  uint32_t kyrType() const override;
  uint32_t kyrFormat() const override;
  cl_image_format format() const { return imageFormatOf(image_); }

 private:
  cl_mem image_ = nullptr;
};

class Image2DArrayCL final : public IImage2DArray {
 public:
  /// `layers` images of width x height in one array object. Throws CLException when OpenCL refuses it.
  Image2DArrayCL(const Context& context, int width, int height, size_t layers, const cl_image_format& format,
                 cl_mem_flags flags, void* hostPtr = nullptr, size_t rowPitch = 0);
  ~Image2DArrayCL() override;
  Image2DArrayCL(const Image2DArrayCL&) = delete;
  Image2DArrayCL& operator=(const Image2DArrayCL&) = delete;

  CL_Type type() const override { return base_.type(); }
  size_t count() const override { return base_.count() * arraySize(); }
  size_t byteSize() const override { return count() * clTypeSizeBytes(type()); }
  int64_t width() const override { return base_.width(); }
  int64_t height() const override { return base_.height(); }
  std::array<int32_t, 2> size() const override { return base_.size(); }
  const Kyr_ImageWindow& window() const override { return base_.window(); }
  cl_mem handle() override { return image_; }
  cl_mem handle() const override { return image_; }
  uint32_t kyrType() const override;
  uint32_t kyrFormat() const override;
  /// Asked of the image each time.
  size_t arraySize() const override;

 private:
  ImageWindowPart base_;
  cl_mem image_ = nullptr;
};

}  // namespace GPU
