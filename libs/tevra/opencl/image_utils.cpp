/*
 * Creates device images and matte buffers, moves pixels between host images, buffers and images,
 * and runs the alpha, blend, resample, warp and scale kernels. The constructor builds the program,
 * the list of supported formats and a placeholder image array, and the methods rely on these
 * three. Uploads go through create, which can free device memory and try once more. Copies between
 * buffers and images use a plain OpenCL copy when the layouts agree and a converting kernel
 * otherwise. Failed OpenCL calls surface as CLException, whereas arguments of an unsuitable kind
 * mostly give a null, a false or a silent return.
 */
#include "tevra/opencl/image_utils.h"

#include <cstring>

#include "tevra/base/translation.h"
#include "tevra/common/kyr_threaded.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/kernel_call.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/type_mapping.h"

namespace GPU {
namespace {

// Holds the name of each kernel called below; a new kernel has to be added here so that the
// program is built with it.
const std::vector<std::string>& kernelNames() {
  static const std::vector<std::string> names = {
      "getAlphaB",         "setAlphaB",         "blendB",    "blendRGBA",  "downsampleAlphaB", "upsampleAlphaB",
      "copyBufferToImage", "copyImageToBuffer", "warpImage", "scaleBuffer"};
  return names;
}

// The codes for which freeing memory and trying again may help; create lets all others through.
bool isOutOfMemory(int code) {
  return code == CL_OUT_OF_HOST_MEMORY || code == CL_OUT_OF_RESOURCES || code == CL_MEM_OBJECT_ALLOCATION_FAILURE;
}

// A window at the origin. The casts need non-negative sizes, as a negative one would wrap to a
// huge extent.
Kyr_ImageWindow windowOf(std::array<int32_t, 2> size) {
  return {0, 0, static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1])};
}

// Asks the image handle for its real format, which may be the default one instead of the format
// requested at creation.
int channelCodeOf(const IImage2D& image) {
  return channelTypeCode(imageFormatOf(image.handle()).image_channel_data_type);
}

/// Whether a buffer of `type` holds the pixels of the image exactly as they are laid out.
bool sameLayout(CL_Type type, const IImage2D& image) {
  uint32_t pixelType = kKyrUndefinedType, format = kKyrUndefinedFormat;
  return kyrFormatFromClType(type, pixelType, format) && pixelType == image.kyrType() && format == image.kyrFormat();
}

bool hasLayout(CL_Type type) {
  uint32_t pixelType = kKyrUndefinedType, format = kKyrUndefinedFormat;
  return kyrFormatFromClType(type, pixelType, format);
}

constexpr const char* kCreateFunction =
    "IImage2DPtr create(CLProgramPtr, GPUContextPtr, const int &, const Kyr_Image &, bool)";

}  // namespace

// Null when the buffer type has no matching pixel type and format; otherwise `exact` decides, as
// in createImage, whether another format may stand in.
IImage2DPtr ImageUtilsBase::createImageForType(std::array<int32_t, 2> size, CL_Type type, bool exact) {
  uint32_t pixelType = kKyrUndefinedType, format = kKyrUndefinedFormat;
  if (!kyrFormatFromClType(type, pixelType, format)) return nullptr;
  return createImage(windowOf(size), pixelType, format, exact);
}

// Carries over these five values and nothing else, so the result is the camera without its
// distortion.
Kyr_Camera linearCameraOf(const Kyr_Camera& camera) {
  Kyr_Camera linear{};
  kyr_camera_build_linear(&linear, camera.zh, camera.fx, camera.fy, camera.x0, camera.y0);
  return linear;
}

// The source is taken as seen by the linear camera and the destination as seen by the real one;
// undistort swaps the two.
void ImageUtilsBase::distort(const IImage2D& source, const Kyr_Camera& camera, IImage2D& destination) {
  warp(source, linearCameraOf(camera), destination, camera, nullptr);
}

void ImageUtilsBase::undistort(const IImage2D& source, const Kyr_Camera& camera, IImage2D& destination) {
  warp(source, camera, destination, linearCameraOf(camera), nullptr);
}

// Throws on a device without images, since building the format list does. On anything but a GPU
// that list holds the default format alone. The placeholder comes last and needs the context.
ImageUtils::ImageUtils(GPUContextPtr gpuContext, const std::string& sourceFolder, int threads)
    : UtilsBase(std::move(gpuContext)), threads_(threads) {
  program_ = buildProgramWithKernels(*context, sourceFolder, "ImageUtils.cl", kernelNames());
  formats_.build(context, context->deviceType() != kGpuDevice);
  Dlm::KyrImagePtr placeholder = newHostImage(KYR_FORMAT_RGBA, KYR_FLOAT, 1, 1, 1,
                                              "GPU::ImageUtils::ImageUtils(GPUContextPtr, const QString &, int)");
  // One RGBA float pixel is 4 * 4 = 16 bytes.
  std::memset(placeholder->pix_data, 0, 16);
  stmapPlaceholder = createImageArray({placeholder});
}

// One four-float element per pixel: 1920 x 1080 makes 2073600 elements of 16 bytes. The cast keeps
// the product out of 32-bit arithmetic.
CL_Host_Matte ImageUtils::createHostMatte(std::array<int32_t, 2> size) {
  CL_Host_Matte matte;
  matte.window = windowOf(size);
  matte.buffer = std::make_shared<CLBuffer>(static_cast<size_t>(size[0]) * size[1], CL_TYPE_FLOAT4,
                                            CLBuffer::BUF_READ_WRITE, context);
  return matte;
}

// A format that has no OpenCL counterpart or is not on the list becomes (CL_RGBA, CL_FLOAT), or
// null when `exact` is set. With only the default listed, an exact request for 8-bit RGBA
// therefore gives null. Callers that pass false must read the real format from the image.
IImage2DPtr ImageUtils::createImage(const Kyr_ImageWindow& window, uint32_t kyrType, uint32_t kyrFormat, bool exact) {
  cl_image_format format{};
  const bool mapped = channelOrderFromKyrFormat(kyrFormat, format.image_channel_order) &&
                      channelTypeFromKyrType(kyrType, format.image_channel_data_type);
  if (!mapped || !formats_.isSupported(format)) {
    if (exact) return nullptr;
    format = ImageFormatInfo::defaultFormat();
  }
  return std::make_shared<Image2DCL>(*context, window, format, CL_MEM_READ_WRITE);
}

// Uploads the pixels directly if they are packed RGBA of a type the device image can take, and
// through a converted host copy if not. `current` points at whichever of the two is uploaded, and
// `converted` keeps the copy alive until the image exists.
IImage2DPtr ImageUtils::uploadOnce(const Kyr_Image& image, bool toFloat) {
  const Kyr_Image* current = &image;
  Dlm::KyrImagePtr converted;
  const auto convert = [&](uint32_t type) {
    converted = newHostImage(KYR_FORMAT_RGBA, type, image.height, image.width, 1, kCreateFunction);
    // A conversion that fails would upload pixels nobody wrote.
    if (!ZT::convertImageThreaded(threads_, image, *converted.get(), ZT::kKeepFormat, ZT::kKeepType))
      throw Exception(kCreateFunction, __LINE__, Translation::translated("UtilsBase", "Calculation error"),
                      "Image conversion failed", kOperationError);
    current = converted.get();
  };
  if (toFloat && !(image.format == KYR_FORMAT_RGBA && image.type == KYR_FLOAT)) convert(KYR_FLOAT);

  // Unsigned short and unsigned char keep their width as normalised formats, which kernels read as
  // 0 to 1; any other type ends up as float. pixelBytes is four channels of the chosen type: 16, 8
  // or 4.
  cl_image_format format{CL_RGBA, CL_FLOAT};
  uint32_t packedType = KYR_FLOAT;
  uint64_t pixelBytes = 16;
  if (current->type == KYR_USHORT) {
    format.image_channel_data_type = CL_UNORM_INT16, packedType = KYR_USHORT, pixelBytes = 8;
  } else if (current->type == KYR_UCHAR) {
    format.image_channel_data_type = CL_UNORM_INT8, packedType = KYR_UCHAR, pixelBytes = 4;
  }
  // No stride is passed on with the pixels, so padded rows need a copy: an 8-bit RGBA image 100
  // pixels wide must have a stride of exactly 400.
  const bool packed = current->format == KYR_FORMAT_RGBA && current->type == packedType &&
                      current->stride == current->width * pixelBytes;
  // The caller's image itself is converted, so that at most one conversion runs.
  if (!packed) convert(packedType);
  const Kyr_ImageWindow window{0, 0, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height)};
  // CL_MEM_COPY_HOST_PTR makes OpenCL copy the pixels during creation, so the converted image may
  // go when this returns.
  return std::make_shared<Image2DCL>(*context, window, format, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                     current->pix_data);
}

// Retries once, and only for a memory shortage with a releaser present; a second failure reaches
// the caller. The retry repeats any conversion, because the first attempt's copy is gone by then.
IImage2DPtr ImageUtils::create(const Kyr_Image& image, bool toFloat) {
  try {
    return uploadOnce(image, toFloat);
  } catch (const CLException& e) {
    if (!isOutOfMemory(e.code()) || !context->memoryReleaser()) throw;
    context->memoryReleaser()->freeMemory(0);
    return uploadOnce(image, toFloat);
  }
}

// Returns false, with nothing written, for an image array, a missing buffer, a type without a
// pixel layout, or differing layouts when conversion is not allowed. The area is the whole
// destination image and the matte's window is not consulted, so the buffer must hold at least
// width * height pixels.
bool ImageUtils::copyBufferToImage(const CL_Host_Matte& source, IImage2D& destination, bool allowConversion) {
  constexpr const char* kFunction =
      "virtual bool GPU::ImageUtils::copyBufferToImage(const CL_Host_Matte &, IImage2D &, bool)";
  if (!dynamic_cast<Image2DCL*>(&destination) || !source.buffer || !hasLayout(source.buffer->type())) return false;
  const size_t width = destination.width(), height = destination.height();
  if (sameLayout(source.buffer->type(), destination)) {
    const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
    const cl_int status = clEnqueueCopyBufferToImage(context->queue(), source.buffer->memory(), destination.handle(), 0,
                                                     origin, region, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                        "Failed to copy buffer object to image object");
    return true;
  }
  if (!allowConversion) return false;
  // The kernel gets the buffer's type and the image's channel code because it has to convert
  // between the two.
  KernelCall(*program_, "copyBufferToImage", kFunction)
      .memory(source.buffer->memory())
      .value(static_cast<cl_int>(source.buffer->type()))
      .memory(destination.handle())
      .value(static_cast<cl_int>(channelCodeOf(destination)))
      .enqueue(*context, width, height);
  return true;
}

// The mirror of copyBufferToImage: here the source image sets the area, and the buffer must have
// room for all of it.
bool ImageUtils::copyImageToBuffer(const IImage2D& source, CL_Host_Matte& destination, bool allowConversion) {
  constexpr const char* kFunction =
      "virtual bool GPU::ImageUtils::copyImageToBuffer(const IImage2D &, CL_Host_Matte &, bool)";
  if (!dynamic_cast<const Image2DCL*>(&source) || !destination.buffer || !hasLayout(destination.buffer->type()))
    return false;
  const size_t width = source.width(), height = source.height();
  if (sameLayout(destination.buffer->type(), source)) {
    const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
    const cl_int status = clEnqueueCopyImageToBuffer(context->queue(), source.handle(), destination.buffer->memory(),
                                                     origin, region, 0, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                        "Failed to copy image object to buffer object");
    return true;
  }
  if (!allowConversion) return false;
  KernelCall(*program_, "copyImageToBuffer", kFunction)
      .memory(source.handle())
      .value(static_cast<cl_int>(destination.buffer->type()))
      .memory(destination.buffer->memory())
      .value(static_cast<cl_int>(channelCodeOf(source)))
      .enqueue(*context, width, height);
  return true;
}

void ImageUtils::copyImage(const IImage2D& source, IImage2D& destination) {
  // Only plain 2-D images are copied; an image array is refused.
  if (!dynamic_cast<const Image2DCL*>(&source) || !dynamic_cast<Image2DCL*>(&destination)) return;
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {static_cast<size_t>(source.width()), static_cast<size_t>(source.height()), 1};
  // The region is the source's full size at the origin, so the destination must be at least as
  // large. OpenCL also demands equal formats and reports an error otherwise, which is thrown.
  const cl_int status = clEnqueueCopyImage(context->queue(), source.handle(), destination.handle(), origin, origin,
                                           region, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException("virtual void GPU::ImageUtils::copyImage(const IImage2D &, IImage2D &)", __LINE__, status,
                      Translation::translated("CLException", "OpenCL error"), "Failed to copy image object");
}

// Keeps the input order and each image's own type. If one upload throws, the images already made
// are released with the vector.
std::vector<IImage2DPtr> ImageUtils::createImages(const std::vector<Dlm::KyrImagePtr>& images) {
  std::vector<IImage2DPtr> result;
  result.reserve(images.size());
  for (const Dlm::KyrImagePtr& image : images) result.push_back(create(*image.get(), false));
  return result;
}

void ImageUtils::copy(const CL_Host_Matte& source, CL_Host_Matte& destination) {
  constexpr const char* kFunction = "virtual void GPU::ImageUtils::copy(const CL_Host_Matte &, CL_Host_Matte &)";
  // Buffers of unequal sizes are refused by the buffer's copy, which has nothing to do for empty ones.
  const int status = destination.buffer->copyFromGPUBuffer(*source.buffer);
  if (status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
}

// Returns null for an empty list. All layers are checked against the first before anything is
// copied, because each is then taken as one block of height * width * 16 bytes.
IImage2DArrayPtr ImageUtils::createImageArray(const std::vector<Dlm::KyrImagePtr>& images) {
  if (images.empty()) return nullptr;
  const uint64_t height = images[0]->height, width = images[0]->width, layer = height * width * 16;
  for (const Dlm::KyrImagePtr& image : images)
    if (image->format != KYR_FORMAT_RGBA || image->type != KYR_FLOAT || image->height != height ||
        image->width != width || image->stride != width * 16)
      throw Exception("virtual IImage2DArrayPtr GPU::ImageUtils::createImageArray(const QList<Dlm::KyrImagePtr> &)",
                      __LINE__, Translation::translated("UtilsBase", "Calculation error"),
                      "Image array layers must be packed RGBA float images of one size", kOperationError);
  // OpenCL takes a single host pointer for all layers, so they are laid end to end: with 64 x 32
  // pixels a layer is 32768 bytes and the second starts there.
  std::vector<uint8_t> block(images.size() * layer, 0);
  for (size_t i = 0; i < images.size(); ++i) std::memcpy(block.data() + i * layer, images[i]->pix_data, layer);
  return std::make_shared<Image2DArrayCL>(*context, static_cast<int>(width), static_cast<int>(height), images.size(),
                                          ImageFormatInfo::defaultFormat(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                          block.data());
}

// The window, not the buffer, sets the size of the returned image.
Dlm::KyrImageCPtr ImageUtils::download(const CL_Host_Matte& source) {
  constexpr const char* kFunction = "virtual Dlm::KyrImageCPtr GPU::ImageUtils::download(const CL_Host_Matte &)";
  Dlm::KyrImagePtr image =
      newHostImage(KYR_FORMAT_RGBA, KYR_FLOAT, source.window.height, source.window.width, 1, kFunction);
  // The buffer's own read, with its retry when the device runs out of memory; a short buffer is refused.
  const cl_int status = source.buffer->downloadImage(*image.get());
  if (status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  return Dlm::KyrImageCPtr(image);
}

void ImageUtils::setAlpha(CL_Host_Matte& image, const IMask& mask, bool invert) {
  // Passed as one byte, since the size of a kernel argument has to match the kernel's parameter.
  const cl_uchar flag = invert ? 1 : 0;
  KernelCall(*program_, "setAlphaB", "virtual void GPU::ImageUtils::setAlpha(CL_Host_Matte &, const IMask &, bool)")
      .memory(image.buffer->memory())
      .memory(mask.handle())
      .value(flag)
      .enqueue(*context, image.window.width, image.window.height);
}

// The range is the matte's window, so the mask must cover at least that area.
void ImageUtils::getAlpha(const CL_Host_Matte& image, IMask& mask) {
  KernelCall(*program_, "getAlphaB", "virtual void GPU::ImageUtils::getAlpha(const CL_Host_Matte &, IMask &)")
      .memory(image.buffer->memory())
      .memory(mask.handle())
      .enqueue(*context, image.window.width, image.window.height);
}

// The kernel takes the source first, the reverse of this method's parameters; both buffers must
// cover the destination's window.
void ImageUtils::blend(CL_Host_Matte& destination, const CL_Host_Matte& source) {
  KernelCall(*program_, "blendB", "virtual void GPU::ImageUtils::blend(CL_Host_Matte &, const CL_Host_Matte &)")
      .memory(source.buffer->memory())
      .memory(destination.buffer->memory())
      .enqueue(*context, destination.window.width, destination.window.height);
}

// Here each buffer is followed by its weights, again with the source pair first.
void ImageUtils::blend(CL_Host_Matte& destination, CL_Host_Matte& destinationWeights, const CL_Host_Matte& source,
                       const CL_Host_Matte& sourceWeights) {
  KernelCall(*program_, "blendRGBA",
             "virtual void GPU::ImageUtils::blend(CL_Host_Matte &, CL_Host_Matte &, const CL_Host_Matte &, const "
             "CL_Host_Matte &)")
      .memory(source.buffer->memory())
      .memory(sourceWeights.buffer->memory())
      .memory(destination.buffer->memory())
      .memory(destinationWeights.buffer->memory())
      .enqueue(*context, destination.window.width, destination.window.height);
}

// Shared by both directions, which differ only in the kernel. It runs once per destination pixel
// and receives the source's size, as the two windows differ.
void ImageUtils::resampleAlpha(const char* kernelName, const char* function, const CL_Host_Matte& source,
                               CL_Host_Matte& destination) {
  const cl_int2 dim{{static_cast<cl_int>(source.window.width), static_cast<cl_int>(source.window.height)}};
  KernelCall(*program_, kernelName, function)
      .memory(source.buffer->memory())
      .memory(destination.buffer->memory())
      .value(dim)
      .enqueue(*context, destination.window.width, destination.window.height);
}

void ImageUtils::downsampleAlpha(const CL_Host_Matte& source, CL_Host_Matte& destination) {
  resampleAlpha("downsampleAlphaB",
                "virtual void GPU::ImageUtils::downsampleAlpha(const CL_Host_Matte &, CL_Host_Matte &)", source,
                destination);
}

void ImageUtils::upsampleAlpha(const CL_Host_Matte& source, CL_Host_Matte& destination) {
  resampleAlpha("upsampleAlphaB", "virtual void GPU::ImageUtils::upsampleAlpha(const CL_Host_Matte &, CL_Host_Matte &)",
                source, destination);
}

// Does nothing if either side is an image array. Runs once per destination pixel, with both
// cameras in buffers of their own and the homography only when one is given.
void ImageUtils::warp(const IImage2D& source, const Kyr_Camera& sourceCamera, IImage2D& destination,
                      const Kyr_Camera& destinationCamera, const Kyr_Matrix33_f* homography) {
  if (!dynamic_cast<const Image2DCL*>(&source) || !dynamic_cast<Image2DCL*>(&destination)) return;
  const CL::CLCamBuf::Ptr sourceBuffer = CL::clCameraBuffer(sourceCamera, nullptr, context);
  const CL::CLCamBuf::Ptr destinationBuffer = CL::clCameraBuffer(destinationCamera, nullptr, context);
  const CL::CLMat33Buf::Ptr matrix = homography ? CL::clHomographyBuffer(*homography, context) : nullptr;
  // OpenCL accepts a null for a buffer argument but not for an image one. A missing homography can
  // therefore be passed as null, while the image array slot needs the placeholder.
  KernelCall(*program_, "warpImage",
             "virtual void GPU::ImageUtils::warp(const IImage2D &, const Kyr_Camera &, IImage2D &, const Kyr_Camera &, "
             "const Kyr_Matrix33_f *)")
      .memory(source.handle())
      .memory(stmapPlaceholder->handle())
      .memory(sourceBuffer->memory())
      .memory(destinationBuffer->memory())
      .memory(matrix ? matrix->memory() : nullptr)
      .memory(destination.handle())
      .value(static_cast<cl_int>(channelCodeOf(source)))
      .value(static_cast<cl_int>(channelCodeOf(destination)))
      .enqueue(*context, destination.width(), destination.height());
}

// Scales in place over a flat range, one work item per pixel, so rows play no part. The cast comes
// before the multiplication because 65536 * 65536 would wrap to 0 in 32 bits.
void ImageUtils::scale(CL_Host_Matte& buffer, const Kyr_Vector4_f& scale) {
  const cl_float4 factors{{scale.x, scale.y, scale.z, scale.w}};
  KernelCall(*program_, "scaleBuffer", "virtual void GPU::ImageUtils::scale(CL_Host_Matte &, const Kyr_Vector4_f &)")
      .memory(buffer.buffer->memory())
      .value(static_cast<cl_int>(buffer.buffer->type()))
      .value(factors)
      .enqueue(*context, static_cast<size_t>(buffer.window.width) * buffer.window.height, 1, 0, false);
}

}  // namespace GPU
