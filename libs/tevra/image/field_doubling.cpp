/*
 * Doubles an image's height by copying the first and last rows and blending each neighbouring pair
 * of rows into the two output rows between them, and also holds two small helpers for image
 * windows and buffers. Without a mask every output pixel is written. With one, a pixel is written
 * only where its source pixels are set, and the output mask gets its bit in the same step, so it
 * alone tells which output pixels hold a result.
 */
#include "tevra/image/field_doubling.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/pixel_channels.h"

namespace {
constexpr const char* kUnit = "halden/image/utils";

bool isSet(const Kyr_Image* mask, uint64_t row, uint64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

void setBit(Kyr_Image* mask, uint64_t row, uint64_t column) {
  kyr_bit_array_fill_part(&mask->bit_rows[row], static_cast<uint32_t>(column), 1, 1);
}

// Moves the pixel record without a trip through float, so the outer rows keep their exact stored
// values.
void copyPixel(const Kyr_Image* source, uint64_t sourceRow, Kyr_Image* destination, uint64_t row, uint64_t column) {
  const Kyr_Pixel pixel = kyr_image_get_pix(source, static_cast<uint32_t>(sourceRow), static_cast<uint32_t>(column));
  kyr_image_set_pix(destination, static_cast<uint32_t>(row), static_cast<uint32_t>(column), &pixel);
}

/// Writes destination rows 2k - 1 and 2k at the column from source rows k - 1 (A) and k (B): 3/4 A + 1/4 B, then
/// 1/4 A + 3/4 B. Pixel centres stay aligned: destination row d lies at source row d / 2 - 1/4.
void blendPair(const Kyr_Image* source, uint64_t k, Kyr_Image* destination, uint64_t column, int channels) {
  // Needs 1 <= k < height, since it reads rows k - 1 and k. For k = 1 and levels 0.2 and 0.6,
  // output row 1 gets 0.3 and row 2 gets 0.5.
  const uint32_t format = source->format, type = source->type;
  int error = 0;
  Kyr_Pixel a = kyr_image_get_pix(source, static_cast<uint32_t>(k - 1), static_cast<uint32_t>(column));
  Kyr_Pixel b = kyr_image_get_pix(source, static_cast<uint32_t>(k), static_cast<uint32_t>(column));
  kyr_image_convert_pixel(&a, format, KYR_FLOAT, &a, &error);
  kyr_image_convert_pixel(&b, format, KYR_FLOAT, &b, &error);
  for (int half = 0; half < 2; ++half) {
    const float wa = half == 0 ? 0.75f : 0.25f;
    // Starts again from a in each round, because the conversion below has turned the previous out
    // into the stored type.
    Kyr_Pixel out = a;
    for (int c = 0; c < channels; ++c) out.data.f[c] = wa * a.data.f[c] + (1 - wa) * b.data.f[c];
    kyr_image_convert_pixel(&out, format, type, &out, &error);
    kyr_image_set_pix(destination, static_cast<uint32_t>(2 * k - 1 + half), static_cast<uint32_t>(column), &out);
  }
}

}  // namespace

Kyr_Bool bDoubleHeightImage(const Kyr_Image* image, const Kyr_Image* mask, Kyr_Image* outImage, Kyr_Image* outMask) {
  // An output mask is required only together with a mask; without one it is neither read nor
  // changed.
  if (!image || !outImage || (mask && !outMask)) {
    KYR_ERR_NEW("bDoubleHeightImage", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  if (mask && (mask->type != KYR_BOOL || mask->width != image->width || mask->height != image->height)) {
    KYR_ERR_NEW("bDoubleHeightImage", KYR_ERR_MISMATCH, kUnit, "", 0);
    return 0;
  }
  const uint64_t H = image->height, W = image->width;
  // Reshaping is not followed by a clear, so with a mask the pixels that aren't written have no
  // defined level.
  if (!kyr_image_set_format_type_dims(outImage, image->format, image->type, 2 * H, W,
                                      kyr_image_min_stride(image->format, image->type, W, 4), 1)) {
    KYR_ERR("bDoubleHeightImage", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // The mask is shaped before an empty field returns, so that it never keeps an earlier field's size.
  if (mask && (!kyr_image_set_format_type_dims(outMask, KYR_FORMAT_GREY, KYR_BOOL, 2 * H, W,
                                               kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, W, 4), 1) ||
               (H != 0 && W != 0 && !kyr_image_fill_zero(outMask)))) {
    KYR_ERR("bDoubleHeightImage", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // An empty field counts as success. Returning here also keeps H - 1 below from wrapping round in
  // unsigned arithmetic.
  if (H == 0 || W == 0) return 1;
  const int channels = channelCount(image->format);
  if (!mask) {
    // A field of one row has the same first and last row: both output rows become copies of it and
    // the blending loop doesn't run.
    for (uint64_t c = 0; c < W; ++c) {
      copyPixel(image, 0, outImage, 0, c);
      copyPixel(image, H - 1, outImage, 2 * H - 1, c);
    }
    if (channels == 0) {
      KYR_ERR_NEW("bDoubleHeightImage", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
      return 0;
    }
    // Pair k fills rows 2k - 1 and 2k, so the pairs and the two copied rows cover each output row
    // once. With H = 3, rows 0 and 5 are copies, k = 2 writes 3 and 4, and k = 1 writes 1 and 2.
    // Stopping at 1 keeps the unsigned k from wrapping.
    for (uint64_t k = H - 1; k >= 1; --k)
      for (uint64_t c = 0; c < W; ++c) blendPair(image, k, outImage, c, channels);
    return 1;
  }
  // Only the set pixels' bounding box can hold anything to write.
  Kyr_ImageWindow box{0, 0, 0, 0};
  kyr_image_get_active_subwindow_b(mask, 2, &box);
  // r1 and c1 are exclusive ends. The pair loop starts no lower than 1 because row k - 1 has to
  // exist.
  const uint64_t r0 = static_cast<uint64_t>(box.r0), r1 = r0 + box.height;
  const uint64_t c0 = static_cast<uint64_t>(box.c0), c1 = c0 + box.width;
  // The outer rows depend on one field row each, so a single set bit is enough for them.
  for (uint64_t c = c0; c < c1; ++c) {
    if (isSet(mask, 0, c)) copyPixel(image, 0, outImage, 0, c), setBit(outMask, 0, c);
    if (isSet(mask, H - 1, c)) copyPixel(image, H - 1, outImage, 2 * H - 1, c), setBit(outMask, 2 * H - 1, c);
  }
  if (channels == 0) {
    KYR_ERR_NEW("bDoubleHeightImage", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  // A pair is blended only where both its rows are valid; every other pixel is left as it was, unmasked.
  for (uint64_t k = std::max<uint64_t>(r0, 1); k < r1; ++k)
    for (uint64_t c = c0; c < c1; ++c)
      if (isSet(mask, k - 1, c) && isSet(mask, k, c)) {
        // Both output rows need both field rows, even though each leans towards one. With rows 0
        // and 1 set and row 2 unset in a field of three, output rows 0 to 2 are marked and 3 to 5
        // are not.
        blendPair(image, k, outImage, c, channels);
        setBit(outMask, 2 * k - 1, c);
        setBit(outMask, 2 * k, c);
      }
  return 1;
}

// The horizontal offset comes first in the window, then the vertical one. The sizes are narrowed
// to 32 bits.
void vImageWindowFromImage(Kyr_ImageWindow& window, const Kyr_Image* image) {
  window = {image->offset_x, image->offset_y, static_cast<uint32_t>(image->width),
            static_cast<uint32_t>(image->height)};
}

// The buffers must come from the malloc family and be distinct, as a pointer passed twice would be
// freed twice. The caller's own pointers are not reset.
void vFreeFourBuffers(void* first, void* second, void* third, void* fourth) {
  for (void* buffer : {first, second, third, fourth})
    if (buffer) std::free(buffer);
}
