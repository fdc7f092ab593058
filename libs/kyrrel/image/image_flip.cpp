// Top-to-bottom flips of a whole frame, or of each field of an interlaced frame (even rows among themselves, odd
// rows among themselves).
#include <cstring>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/image/image_internal.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kFile = "image_flip";

void copy_row(const Kyr_Image* from, uint64_t from_row, Kyr_Image* to, uint64_t to_row) {
  if (from->type == KYR_BOOL) {
    kyr_bit_array_copy_q(&from->bit_rows[from_row], &to->bit_rows[to_row]);
  } else {
    std::memmove(to->row_ptrs[to_row], from->row_ptrs[from_row],
                 from->width * kyr_image_pixel_size(from->format, from->type));
  }
}
}  // namespace

Kyr_Image* kyr_image_flip_q(Kyr_Image* source, int interlaced, Kyr_Image* dest) {
  auto h = static_cast<int64_t>(source->height);
  if (interlaced && h % 2) {
    KYR_ERR_NEW("kyr_image_flip_q", KYR_ERR_INCOMPATIBLE, kFile, "", 0);
    return nullptr;
  }
  int64_t first_pivot = interlaced ? h : h - 1;
  int64_t second_pivot = interlaced ? h - 2 : h - 1;
  bool in_place = dest == source;
  if (!dest) {
    if (!(dest = source->copy_func(source, nullptr))) {
      KYR_ERR("kyr_image_flip_q", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
  } else if (!in_place) {
    uint64_t stride = kyr_image_min_stride(source->format, source->type, source->width, 0);
    if (!kyr_image_set_format_type_dims(dest, source->format, source->type, source->height, source->width, stride, 1)) {
      KYR_ERR("kyr_image_flip_q", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
    dest->offset_x = source->offset_x;
    dest->offset_y = source->offset_y;
    dest->alpha_mode = source->alpha_mode;
  }
  if (!kyr_image_detail::pair_supported(source->format, source->type, nullptr)) {
    KYR_ERR_NEW("kyr_image_flip_q", source->format > KYR_FORMAT_YUV422 ? KYR_ERR_FORMAT : KYR_ERR_PIXEL_TYPE, kFile, "",
                0);
    return nullptr;
  }
  // In place the rows are read from a copy taken first.
  const Kyr_Image* from = source;
  Kyr_Image* copy = nullptr;
  if (in_place) {
    if (!(copy = source->copy_func(source, nullptr))) {
      KYR_ERR("kyr_image_flip_q", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
    from = copy;
  }
  for (int64_t r = h - 1; r >= 0; r -= 2) copy_row(from, r, dest, first_pivot - r);
  for (int64_t r = h - 2; r >= 0; r -= 2) copy_row(from, r, dest, second_pivot - r);
  if (copy) copy->free_func(copy);
  return dest;
}
