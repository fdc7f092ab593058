/*
 * Reads device masks, buffers and images back to the host and hands them to a dumper as pictures.
 * A whole 2-D buffer is dumped as a window that is its own frame. The window path works out the
 * pixel format from the buffer's size, reads into a packed host image and, given an index list,
 * moves each pixel to its place. Masks and images are fetched through their utility objects
 * instead.
 */
#include "tevra/opencl/gpu_dumps.h"

#include <cstring>

#include "tevra/common/kyr_threaded.h"
#include "tevra/opencl/type_mapping.h"

namespace GPU {
namespace {

int componentsOf(CL_Type type) {
  switch (type) {
    case CL_TYPE_INT2:
    case CL_TYPE_FLOAT2: return 2;
    case CL_TYPE_FLOAT3: return 3;
    case CL_TYPE_INT4:
    case CL_TYPE_FLOAT4: return 4;
    default: return 1;
  }
}

// The row alignment of 1 leaves no padding between rows, so one contiguous device read of stride x
// height bytes fills the image exactly.
Kyr_Image* newImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 1), 1,
                            nullptr, 0, nullptr, 0);
}

struct ImageFree {
  void operator()(Kyr_Image* image) const {
    if (image) kyr_image_free_va(image, nullptr);
  }
};
using OwnedImage = std::unique_ptr<Kyr_Image, ImageFree>;

/// Reads the buffer's first height x width pixels into the packed image; the OpenCL status.
int readInto(const CLBuffer& buffer, Kyr_Image& image) {
  const size_t bytes = image.stride * image.height;
  if (bytes > buffer.bytes()) return CL_INVALID_VALUE;
  // An empty image counts as read, because OpenCL can refuse a read of zero bytes.
  if (bytes == 0) return CL_SUCCESS;
  // The read blocks (CL_TRUE), so the pixels are in host memory on return and the caller can use
  // or free the image at once.
  return clEnqueueReadBuffer(buffer.context()->queue(), buffer.memory(), CL_TRUE, 0, bytes, image.pix_data, 0, nullptr,
                             nullptr);
}

Dlm::PixelRegion regionOf(const Kyr_ImageWindow& w) {
  return {w.c0, w.r0, static_cast<int>(w.width), static_cast<int>(w.height)};
}

}  // namespace

void dumpMatte(const Dlm::ImageDumper& dumper, const char* label, const ZT::MatteProvider& provider,
               const Prm::Context& context, const IMask& mask, IMatteUtils& matteUtils) {
  if (!dumper.enabled()) return;
  const Dlm::KyrImagePtr image = matteUtils.download(mask);
  if (image) dumper.writeImage(ZT::matteDumpName(label, provider, context), image.get());
}

void dumpBuffer(const Dlm::ImageDumper& dumper, const std::string& name, const CLBuffer2D& buffer, unsigned mode) {
  const Kyr_ImageWindow window{0, 0, static_cast<uint32_t>(buffer.columns()), static_cast<uint32_t>(buffer.rows())};
  dumpBufferWindow(dumper, name, buffer, window, window, mode);
}

void dumpBufferWindow(const Dlm::ImageDumper& dumper, const std::string& name, const CLBuffer& buffer,
                      const Kyr_ImageWindow& window, const Kyr_ImageWindow& frame, unsigned mode,
                      const std::vector<int32_t>* indices) {
  if (!dumper.enabled()) return;
  const size_t L = indices ? indices->size() : static_cast<size_t>(window.width) * window.height;
  const size_t element = clTypeSizeBytes(buffer.type());
  // Both values are divisors below, so an empty window, an empty index list or a type without a
  // size ends here.
  if (L == 0 || element == 0) return;
  // For example, 921600 floats over a 640 x 480 window give 921600 * 4 / 307200 = 12 bytes a
  // pixel, hence 3 channels and format 2, RGB.
  const size_t bytesPerPixel = buffer.count() * element / L;
  const int channels = static_cast<int>(bytesPerPixel / element) * componentsOf(buffer.type());
  if (channels < 1 || channels > 4) return;
  const uint32_t format = static_cast<uint32_t>(channels - 1);  // grey, grey-alpha, RGB, RGBA
  const uint32_t type = kyrTypeFromClType(buffer.type());
  OwnedImage image(newImage(format, type, window.height, window.width));
  if (!image) return;
  if (!indices) {
    if (readInto(buffer, *image) != CL_SUCCESS) return;
  } else {
    // The listed pixels lie back to back on the device, so they are read as a single row in which
    // pixel i belongs to (*indices)[i].
    OwnedImage compact(newImage(format, type, 1, L));
    if (!compact || readInto(buffer, *compact) != CL_SUCCESS) return;
    // Clearing comes before the placement, so that pixels missing from the list show as zero.
    kyr_image_fill_zero(image.get());
    const size_t pixel = kyr_image_pixel_size(format, type);
    const bool copyable = type == KYR_UCHAR || type == KYR_SHORT || type == KYR_USHORT || type == KYR_FLOAT;
    const size_t total = static_cast<size_t>(window.width) * window.height;
    if (copyable)
      ZT::runChunks(L, [&](size_t i) {
        const int32_t target = (*indices)[i];
        if (target < 0 || static_cast<size_t>(target) >= total) return true;  // not a pixel of the window
        // With a window 100 wide, target 250 is row 2, column 50; for 12-byte pixels and a stride
        // of 1200 it lands at byte 2 * 1200 + 50 * 12 = 3000.
        const size_t row = target / window.width, column = target % window.width;
        std::memcpy(image->pix_data + row * image->stride + column * pixel, compact->pix_data + i * pixel, pixel);
        return true;
      });
  }
  dumper.dumpRegion(name, image.get(), regionOf(window), regionOf(frame), mode);
}

void dumpImage(const Dlm::ImageDumper& dumper, const std::string& name, const IImage2D& image, IImageUtils& imageUtils,
               const Kyr_ImageWindow& window, const Kyr_ImageWindow& frame) {
  if (!dumper.enabled()) return;
  CL_Host_Matte matte = imageUtils.createHostMatte(image.size());
  // The image reaches the host in two steps, a copy into the matte and then the matte's download;
  // if either fails, nothing is dumped.
  if (!imageUtils.copyImageToBuffer(image, matte, false)) return;
  const Dlm::KyrImageCPtr result = imageUtils.download(matte);
  if (result) dumper.dumpRegion(name, result.get(), regionOf(window), regionOf(frame), 0);
}

}  // namespace GPU
