// Top-to-bottom flips of a whole frame, or of each field of an interlaced frame (even rows among themselves, odd
// rows among themselves).
#include <cstring>
#include <memory>
#include <new>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/image/image_internal.h"
#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/numerics.h"

namespace {
constexpr const char* kFile = "image_flip";

/// The code a flip refuses (format, type) with, or 0: grey of the five plain types or binary, and the RGB and BGR
/// families of the five plain types.
int refusal(uint32_t format, uint32_t type) {
  const bool plain =
      type == KYR_UCHAR || type == KYR_USHORT || type == KYR_UINT || type == KYR_FLOAT || type == KYR_DOUBLE;
  switch (format) {
    case KYR_FORMAT_GREY: return plain || type == KYR_BOOL ? 0 : KYR_ERR_BAD_IMAGE_TYPE;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return plain ? 0 : KYR_ERR_BAD_IMAGE_TYPE;
    default: return KYR_ERR_BAD_IMAGE_FORMAT;
  }
}

/// Moves `count` elements of a numeric channel type from one row to another through the type's array copy.
void copy_elements(uint32_t type, const unsigned char* from, unsigned char* to, size_t count) {
  switch (type) {
    case KYR_UCHAR: kyr_array_copy_uc(from, 1, count, to, 1); break;
    case KYR_USHORT:
      kyr_array_copy_us(reinterpret_cast<const unsigned short*>(from), 1, count, reinterpret_cast<unsigned short*>(to),
                        1);
      break;
    case KYR_UINT:
      kyr_array_copy_ui(reinterpret_cast<const unsigned*>(from), 1, count, reinterpret_cast<unsigned*>(to), 1);
      break;
    case KYR_FLOAT:
      kyr_array_copy_f(reinterpret_cast<const float*>(from), 1, count, reinterpret_cast<float*>(to), 1);
      break;
    case KYR_DOUBLE:
      kyr_array_copy_d(reinterpret_cast<const double*>(from), 1, count, reinterpret_cast<double*>(to), 1);
      break;
    default: break;
  }
}

/// The elements of one row of a numeric type: width times the format's channels.
size_t row_elements(const Kyr_Image* image) {
  const uint32_t t = image->type;
  const size_t element = t == KYR_UCHAR ? 1 : t == KYR_USHORT ? 2 : t == KYR_DOUBLE ? 8 : 4;
  return image->width * kyr_image_pixel_size(image->format, t) / element;
}

/// Clears a row that has pixels; a row without them holds nothing already.
void clear_row(Kyr_Image* image, uint64_t row) {
  if (!image->row_ptrs[row]) return;
  if (image->type == KYR_BOOL)
    kyr_bit_array_fill(&image->bit_rows[row], 0);
  else
    std::memset(image->row_ptrs[row], 0, image->width * kyr_image_pixel_size(image->format, image->type));
}

/// One row of `from` into a row of `to`; false when a bit-row copy fails.
bool copy_row(const Kyr_Image* from, uint64_t from_row, Kyr_Image* to, uint64_t to_row) {
  // A row without pixels holds nothing: none is written, and one read from reads as clear.
  if (!from->row_ptrs[from_row]) {
    clear_row(to, to_row);
    return true;
  }
  if (!to->row_ptrs[to_row]) return true;
  if (from->type == KYR_BOOL) return kyr_bit_array_copy_q(&from->bit_rows[from_row], &to->bit_rows[to_row]) != 0;
  copy_elements(from->type, from->row_ptrs[from_row], to->row_ptrs[to_row], row_elements(from));
  return true;
}

/// Where row r goes: the whole frame reverses, or each field (even rows, odd rows) reverses within itself.
int64_t flipped_row(int64_t r, int64_t h, bool fields) { return !fields ? h - 1 - r : r % 2 ? h - r : h - 2 - r; }

}  // namespace

Kyr_Image* kyr_image_flip_q(Kyr_Image* source, int interlaced, Kyr_Image* dest) {
  const auto h = static_cast<int64_t>(source->height);
  if (interlaced && h % 2) {
    KYR_ERR_NEW("kyr_image_flip_q", KYR_ERR_MISMATCH, kFile, "", 0);
    return nullptr;
  }
  const bool in_place = dest == source, formed = !dest;
  if (!dest) {
    if (!(dest = source->copy_func(source, nullptr))) {
      KYR_ERR("kyr_image_flip_q", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
    dest->offset_x = source->offset_x;
    dest->offset_y = source->offset_y;
    dest->alpha_mode = source->alpha_mode;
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
  if (const int code = refusal(source->format, source->type)) {
    KYR_ERR_NEW("kyr_image_flip_q", code, kFile, "", 0);
    // The copy made for the caller is not handed out.
    if (formed) dest->free_func(dest);
    return nullptr;
  }
  const auto copy_failed = [&] {
    KYR_ERR("kyr_image_flip_q", KYR_ERR_FAILED, kFile, "", 0);
    return nullptr;
  };
  if (!in_place) {
    for (int64_t r = 0; r < h; ++r)
      if (!copy_row(source, r, dest, flipped_row(r, h, interlaced))) {
        // The copy made for the caller is not handed out.
        if (formed) dest->free_func(dest);
        return copy_failed();
      }
    return dest;
  }
  // In place the rows of each pair are exchanged through one spare row; a pair that lacks one of its rows has the
  // other cleared. False when `exchange(r, t)` fails.
  const auto exchange_pairs = [&](auto exchange) {
    for (int64_t r = 0; r < h; ++r) {
      const int64_t t = flipped_row(r, h, interlaced);
      if (r >= t) continue;
      if (!source->row_ptrs[r] || !source->row_ptrs[t]) {
        clear_row(source, source->row_ptrs[r] ? r : t);
        continue;
      }
      if (!exchange(r, t)) return false;
    }
    return true;
  };
  if (source->type == KYR_BOOL) {
    Kyr_BitArray spare{};
    if (!kyr_bit_array_form_data(&spare, nullptr, 0, static_cast<uint32_t>(source->width))) {
      KYR_ERR("kyr_image_flip_q", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
    const bool exchanged = exchange_pairs([&](int64_t r, int64_t t) {
      return kyr_bit_array_copy_q(&source->bit_rows[r], &spare) &&
             kyr_bit_array_copy_q(&source->bit_rows[t], &source->bit_rows[r]) &&
             kyr_bit_array_copy_q(&spare, &source->bit_rows[t]);
    });
    kyr_bit_array_free(&spare);
    return exchanged ? dest : copy_failed();
  }
  const size_t elements = row_elements(source);
  const uint64_t bytes = source->width * kyr_image_pixel_size(source->format, source->type);
  std::unique_ptr<unsigned char[]> spare(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
  if (!spare) {
    KYR_ERR_NEW("kyr_image_flip_q", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(bytes));
    return nullptr;
  }
  exchange_pairs([&](int64_t r, int64_t t) {
    copy_elements(source->type, source->row_ptrs[r], spare.get(), elements);
    copy_elements(source->type, source->row_ptrs[t], source->row_ptrs[r], elements);
    copy_elements(source->type, spare.get(), source->row_ptrs[t], elements);
    return true;
  });
  return dest;
}
