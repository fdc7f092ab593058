/*
 * Turns the pair list of the header into code twice over: once into three exported functions per
 * (format, type) pair, and once into a lookup table pointing at those functions. The form and set
 * functions pass the pair's codes to the shared storage members, while masking goes through a
 * small chooser first. A dispatcher looks a pair up by its codes and calls through the entry it
 * gets back.
 */
#include "kyrrel/image/image_instances.h"

#include "kyrrel/image/image_internal.h"

namespace {

using namespace kyr_image_detail;

// Doubles in RGB or BGR take the colour routine, but RGBA or BGRA doubles take the generic one:
// `rgb_d` and `rgba_d` therefore part ways here.
Kyr_Bool mask_member(uint32_t format, uint32_t type, Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height,
                     uint32_t width) {
  if (format == KYR_FORMAT_GREY && type == KYR_BOOL) return mask_window_binary(image, r0, c0, height, width);
  if (type == KYR_DOUBLE && (format == KYR_FORMAT_BGR || format == KYR_FORMAT_RGB))
    return mask_window_colour_double(image, r0, c0, height, width);
  return mask_window_generic(image, r0, c0, height, width);
}

}  // namespace

// Each pair's members are thin instances of the shared storage members, with the pair's own codes.
#define KYR_DEFINE_IMAGE_PAIR(name, format, type)                                                                      \
  Kyr_Image* kyr_image_form_gen_##name(Kyr_Image* image, uint64_t height, uint64_t width, uint64_t stride,             \
                                       int allocate, void* pix_data, uint64_t pix_data_size, void* row_storage,        \
                                       uint64_t row_storage_size) {                                                    \
    return image_form(image, format, type, height, width, stride, allocate, pix_data, pix_data_size, row_storage,      \
                      row_storage_size);                                                                               \
  }                                                                                                                    \
  Kyr_Image* kyr_image_set_gen_##name(Kyr_Image* image, uint64_t height, uint64_t width, uint64_t stride,              \
                                      int allocate) {                                                                  \
    return image_set(image, format, type, height, width, stride, allocate);                                            \
  }                                                                                                                    \
  Kyr_Bool kyr_image_mask_window_##name(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) { \
    return mask_member(format, type, image, r0, c0, height, width);                                                    \
  }
// Definitions and table rows expand from one list, so a pair added there gets both.
KYR_IMAGE_PAIRS(KYR_DEFINE_IMAGE_PAIR)
#undef KYR_DEFINE_IMAGE_PAIR

const Kyr_ImagePair* kyr_image_find_pair(uint32_t format, uint32_t type) {
#define KYR_IMAGE_PAIR_ROW(name, format, type) \
  {format, type, kyr_image_form_gen_##name, kyr_image_set_gen_##name, kyr_image_mask_window_##name},
  // Static storage keeps a returned entry valid after the call; callers must not free it.
  static constexpr Kyr_ImagePair kPairs[] = {KYR_IMAGE_PAIRS(KYR_IMAGE_PAIR_ROW)};
#undef KYR_IMAGE_PAIR_ROW
  for (const Kyr_ImagePair& pair : kPairs)
    if (pair.format == format && pair.type == type) return &pair;
  // For example, RGBA with KYR_UINT12 is listed but BGRA with KYR_UINT12 is not, so the latter
  // ends here.
  return nullptr;
}
