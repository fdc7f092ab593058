/*
 * Wraps an ImgBuffer's pixel planes in image headers through one view call, once the buffer's
 * descriptor has confirmed that there is a plane to wrap; a buffer that does not qualify gives a
 * null pointer.
 */
#include "core/image/img_buffer.h"
#include "engine/planar/planar_engine.h"
#include "kyrrel/image/image.h"

void KyrImageRelease::operator()(Kyr_Image* image) const {
  if (image) kyr_image_free_va(image, nullptr);
}

KyrImagePtr ImgBufferAsKyrImage(const ImgBuffer& buffer) {
  ImgDescriptor descriptor;
  void* pixels = nullptr;
  if (!buffer.GetDescriptor(&descriptor, &pixels) || !pixels || descriptor.depth != kDepth8) return nullptr;
  if (descriptor.channels != 1 && descriptor.channels != 3) return nullptr;
  const uint32_t format = descriptor.channels == 1 ? KYR_FORMAT_GREY : KYR_FORMAT_RGB;
  return KyrImagePtr(
      kyr_image_view(format, KYR_UCHAR, descriptor.height, descriptor.width, descriptor.rowBytes, pixels));
}

KyrImagePtr ImgBufferAlphaAsKyrImage(const ImgBuffer& buffer) {
  ImgDescriptor descriptor;
  uint8_t* alpha = nullptr;
  if (!buffer.HasAlpha() || !buffer.GetDescriptor(&descriptor, nullptr, &alpha) || !alpha) return nullptr;
  // An alpha stride of 0 or less counts as tightly packed rows of one byte per pixel: a width of
  // 640 then gives a stride of 640.
  return KyrImagePtr(kyr_image_view(KYR_FORMAT_GREY, KYR_UCHAR, descriptor.height, descriptor.width,
                                    descriptor.alphaRowBytes > 0 ? descriptor.alphaRowBytes : descriptor.width, alpha));
}
