// The GPU toolbox for colour images: vision-library images into OpenCL images, copies between buffers and images,
// alpha packed to and from byte masks, weighted blends, alpha-weighted halving and doubling, per-channel scaling,
// and warps of an image from one camera into another. Kernels are enqueued on the context's current queue without
// waiting; results reach the host through the buffer and image reads, which wait on that queue.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "kyrrel/camera/camera.h"
#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/base/kyr_image_ptr.h"
#include "tevra/opencl/buffer.h"
#include "tevra/opencl/image2d.h"
#include "tevra/opencl/image_formats.h"
#include "tevra/opencl/program.h"
#include "tevra/opencl/utils_base.h"

namespace GPU {

/// A device buffer of width x height elements, row after row, and the image window it covers.
struct CL_Host_Matte {
  Kyr_ImageWindow window{};
  CLBufferPtr buffer;
  Dlm::KyrImagePtr hostImage;
  int32_t index = -1;
};

/// The camera's linear part: its focal lengths, centre and zh without distortion.
Kyr_Camera linearCameraOf(const Kyr_Camera& camera);

class IImageUtils {
 public:
  virtual ~IImageUtils() = default;
  /// A float4 read-write buffer of width x height at window (0, 0).
  virtual CL_Host_Matte createHostMatte(std::array<int32_t, 2> size) = 0;
  /// An image of the vision-library type and format; when the device lacks that format, null with `exact` and an
  /// RGBA float image without.
  virtual IImage2DPtr createImage(const Kyr_ImageWindow& window, uint32_t kyrType, uint32_t kyrFormat, bool exact) = 0;
  /// The image whose layout a buffer of `type` has; null for types no image holds.
  virtual IImage2DPtr createImageForType(std::array<int32_t, 2> size, CL_Type type, bool exact) = 0;
  /// Uploads an image into a new RGBA image (8-bit, 16-bit or float; with `toFloat` always float).
  virtual IImage2DPtr create(const Kyr_Image& image, bool toFloat) = 0;
  /// Whether a copy was enqueued: a plain copy when layouts agree, a converting kernel when allowed.
  virtual bool copyBufferToImage(const CL_Host_Matte& source, IImage2D& destination, bool allowConversion) = 0;
  virtual bool copyImageToBuffer(const IImage2D& source, CL_Host_Matte& destination, bool allowConversion) = 0;
  virtual void copyImage(const IImage2D& source, IImage2D& destination) = 0;
  virtual std::vector<IImage2DPtr> createImages(const std::vector<Dlm::KyrImagePtr>& images) = 0;
  virtual void copy(const CL_Host_Matte& source, CL_Host_Matte& destination) = 0;
  /// One RGBA float layer per image; every image is a packed RGBA float image of the first one's size.
  virtual IImage2DArrayPtr createImageArray(const std::vector<Dlm::KyrImagePtr>& images) = 0;
  /// An RGBA float host image of the matte's float4 buffer.
  virtual Dlm::KyrImageCPtr download(const CL_Host_Matte& source) = 0;
  virtual void setAlpha(CL_Host_Matte& image, const IMask& mask, bool invert) = 0;
  virtual void getAlpha(const CL_Host_Matte& image, IMask& mask) = 0;
  /// destination = source * source.w + destination * destination.w, its weight the sum of the two.
  virtual void blend(CL_Host_Matte& destination, const CL_Host_Matte& source) = 0;
  /// destination = source * sourceWeights.w + destination * destinationWeights.w; the weights are summed.
  virtual void blend(CL_Host_Matte& destination, CL_Host_Matte& destinationWeights, const CL_Host_Matte& source,
                     const CL_Host_Matte& sourceWeights) = 0;
  virtual void downsampleAlpha(const CL_Host_Matte& source, CL_Host_Matte& destination) = 0;
  virtual void upsampleAlpha(const CL_Host_Matte& source, CL_Host_Matte& destination) = 0;
  /// The undistorted source receives the camera's distortion.
  virtual void distort(const IImage2D& source, const Kyr_Camera& camera, IImage2D& destination) = 0;
  /// The distortion of the camera is removed from the source.
  virtual void undistort(const IImage2D& source, const Kyr_Camera& camera, IImage2D& destination) = 0;
  /// Each destination pixel is back-projected through its camera, carried by `homography` when given and
  /// projected through the source camera, where the source is sampled bilinearly (edges repeated).
  virtual void warp(const IImage2D& source, const Kyr_Camera& sourceCamera, IImage2D& destination,
                    const Kyr_Camera& destinationCamera, const Kyr_Matrix33_f* homography) = 0;
  virtual void scale(CL_Host_Matte& buffer, const Kyr_Vector4_f& scale) = 0;
};
using IImageUtilsPtr = std::shared_ptr<IImageUtils>;

/// The operations that are compositions of others.
class ImageUtilsBase : public IImageUtils {
 public:
  IImage2DPtr createImageForType(std::array<int32_t, 2> size, CL_Type type, bool exact) override;
  void distort(const IImage2D& source, const Kyr_Camera& camera, IImage2D& destination) override;
  void undistort(const IImage2D& source, const Kyr_Camera& camera, IImage2D& destination) override;
};

class ImageUtils final : public ImageUtilsBase, public UtilsBase {
 public:
  /// Builds "ImageUtils.cl" from `sourceFolder`; `threads` convert host images. Build, image-support and
  /// local-memory failures propagate.
  ImageUtils(GPUContextPtr context, const std::string& sourceFolder, int threads);

  CL_Host_Matte createHostMatte(std::array<int32_t, 2> size) override;
  IImage2DPtr createImage(const Kyr_ImageWindow& window, uint32_t kyrType, uint32_t kyrFormat, bool exact) override;
  IImage2DPtr create(const Kyr_Image& image, bool toFloat) override;
  bool copyBufferToImage(const CL_Host_Matte& source, IImage2D& destination, bool allowConversion) override;
  bool copyImageToBuffer(const IImage2D& source, CL_Host_Matte& destination, bool allowConversion) override;
  void copyImage(const IImage2D& source, IImage2D& destination) override;
  std::vector<IImage2DPtr> createImages(const std::vector<Dlm::KyrImagePtr>& images) override;
  void copy(const CL_Host_Matte& source, CL_Host_Matte& destination) override;
  IImage2DArrayPtr createImageArray(const std::vector<Dlm::KyrImagePtr>& images) override;
  Dlm::KyrImageCPtr download(const CL_Host_Matte& source) override;
  void setAlpha(CL_Host_Matte& image, const IMask& mask, bool invert) override;
  void getAlpha(const CL_Host_Matte& image, IMask& mask) override;
  void blend(CL_Host_Matte& destination, const CL_Host_Matte& source) override;
  void blend(CL_Host_Matte& destination, CL_Host_Matte& destinationWeights, const CL_Host_Matte& source,
             const CL_Host_Matte& sourceWeights) override;
  void downsampleAlpha(const CL_Host_Matte& source, CL_Host_Matte& destination) override;
  void upsampleAlpha(const CL_Host_Matte& source, CL_Host_Matte& destination) override;
  void warp(const IImage2D& source, const Kyr_Camera& sourceCamera, IImage2D& destination,
            const Kyr_Camera& destinationCamera, const Kyr_Matrix33_f* homography) override;
  void scale(CL_Host_Matte& buffer, const Kyr_Vector4_f& scale) override;

  const ImageFormatInfo& formats() const { return formats_; }

 private:
  IImage2DPtr uploadOnce(const Kyr_Image& image, bool toFloat);
  void resampleAlpha(const char* kernelName, const char* function, const CL_Host_Matte& source,
                     CL_Host_Matte& destination);

  CLProgramPtr program_;
  int threads_;
  IImage2DArrayPtr stmapPlaceholder;
  ImageFormatInfo formats_;
};

}  // namespace GPU
