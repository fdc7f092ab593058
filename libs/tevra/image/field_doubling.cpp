#include "tevra/image/field_doubling.h"

#include <cstring>

#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kUnit = "halden/image/field_doubling";

Kyr_Bool doubleRows(const Kyr_Image* source, Kyr_Image* out) {
  if (!kyr_image_set_format_type_dims(out, source->format, source->type, source->height * 2, source->width,
                                      kyr_image_min_stride(source->format, source->type, source->width, 4), 1)) {
    KYR_ERR("bDoubleHeightImage", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  for (uint64_t r = 0; r < source->height * 2; ++r) {
    if (source->type == KYR_BOOL) {
      if (!kyr_bit_array_copy_q(&source->bit_rows[r / 2], &out->bit_rows[r])) {
        KYR_ERR("bDoubleHeightImage", KYR_ERR_FAILED, kUnit, "", 0);
        return 0;
      }
    } else {
      std::memcpy(kyr_image_row(out, r), kyr_image_row(source, r / 2),
                  kyr_image_pixel_size(source->format, source->type) * source->width);
    }
  }
  return 1;
}
}  // namespace

Kyr_Bool bDoubleHeightImage(const Kyr_Image* image, const Kyr_Image* mask, Kyr_Image* outImage, Kyr_Image* outMask) {
  if (!image || !outImage) {
    KYR_ERR_NEW("bDoubleHeightImage", KYR_ERR_FORMAT, kUnit, "", 0);
    return 0;
  }
  if (mask && (!outMask || mask->width != image->width || mask->height != image->height)) {
    KYR_ERR_NEW("bDoubleHeightImage", KYR_ERR_INCOMPATIBLE, kUnit, "", 0);
    return 0;
  }
  return doubleRows(image, outImage) && (!mask || doubleRows(mask, outMask));
}
