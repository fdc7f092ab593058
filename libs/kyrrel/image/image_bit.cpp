// Binary images: one bit a pixel, rows of 32-bit words viewed by one bit-array record each.
#include <algorithm>
#include <bit>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_internal.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {
// Finds, masks, clears, counts and combines the bits of binary images, where column c is bit c %
// 32 of word c / 32 in its row. The window search reads raw words through row_ptrs, while
// clearing, counting and the AND go through the bit_rows records, so both must describe the same
// pixels. The pixel count falls back on the window search when the caller gives no window. A
// failure is registered as an error and shown by 0, -1 or null.
constexpr const char* kGreyFile = "kyrrel/image/image_grey_noc";
constexpr const char* kBitFile = "image_bit";

bool binary(const Kyr_Image* image) { return image && image->format == KYR_FORMAT_GREY && image->type == KYR_BOOL; }
}  // namespace

// The accuracy sets the column grain: 0 gives whole words, 1 whole bytes, any other value single
// bits; rows are exact in each case. With bits set only in columns 37 and 70, the results are
// columns 32 to 95, 32 to 71 and 37 to 70, before clipping to the image width.
Kyr_Bool kyr_image_get_active_subwindow_b(const Kyr_Image* image, int accuracy, Kyr_ImageWindow* window) {
  if (!binary(image)) {
    KYR_ERR_NEW("KYR_IMAGE_GET_ACTIVE_SUBWINDOW", KYR_ERR_ILLEGAL_ARG, kGreyFile, "", 0);
    return 0;
  }
  *window = {0, 0, 0, 0};
  if (image->width == 0 || image->height == 0) return 1;
  auto words = static_cast<int64_t>((image->width + 31) / 32);
  int64_t top = -1, bottom = -1, left = words, right = -1;
  // A null row (an image formed without pixels) holds no set bit.
  auto word = [&](int64_t row, int64_t w) {
    const unsigned char* bits = image->row_ptrs ? image->row_ptrs[row] : nullptr;
    return bits ? reinterpret_cast<const uint32_t*>(bits)[w] : 0u;
  };
  for (int64_t i = static_cast<int64_t>(image->height) - 1; i >= 0; --i)
    for (int64_t w = words - 1; w >= 0; --w)
      if (word(i, w)) {
        // Rows run from the last to the first, so the first hit fixes bottom while top keeps
        // moving until the scan ends.
        if (bottom < 0) bottom = i;
        top = i;
        if (w < left) left = w;
        if (w > right) right = w;
      }
  if (top < 0) return 1;
  int64_t c0 = 32 * left, width = 32 * (right - left + 1);
  if (accuracy != 0) {
    // Bytes: the lowest byte with a set bit in word `left`, the highest in word `right`, over all rows.
    int g = 3, h = 0;
    for (int64_t i = top; i <= bottom; ++i) {
      if (uint32_t l = word(i, left)) g = std::min(g, std::countr_zero(l) / 8);
      if (uint32_t r = word(i, right)) h = std::max(h, (31 - std::countl_zero(r)) / 8);
    }
    c0 += 8 * g;
    width -= 8 * g;
    // The width so far counts all four bytes of word `right`; this drops those after byte h. For
    // columns 37 and 70, g and h are 0, so 64 becomes 64 - 24 = 40.
    width += 8 * h - 24;
    if (accuracy != 1) {
      int m = 7, r = 0;
      for (int64_t i = top; i <= bottom; ++i) {
        // Only rows whose lowest set byte is byte g can hold the leftmost bit; a row starting in a
        // later byte would give a misleading remainder.
        if (uint32_t l = word(i, left); l && std::countr_zero(l) / 8 == g) m = std::min(m, std::countr_zero(l) % 8);
        if (uint32_t rw = word(i, right); rw && (31 - std::countl_zero(rw)) / 8 == h)
          r = std::max(r, (31 - std::countl_zero(rw)) % 8);
      }
      c0 += m;
      // In the same example m is 5 and r is 6, so the width becomes 40 + 6 - 5 - 7 = 34, which is
      // columns 37 to 70.
      width += r - m - 7;
    }
  }
  // Word or byte grain can reach past the last column: a 40-pixel row with only bit 39 set gives
  // 32 + 32 = 64, cut to a width of 8.
  if (c0 + width > static_cast<int64_t>(image->width)) width = static_cast<int64_t>(image->width) - c0;
  *window = {static_cast<int32_t>(c0), static_cast<int32_t>(top), static_cast<uint32_t>(width),
             static_cast<uint32_t>(bottom - top + 1)};
  return 1;
}

Kyr_Bool kyr_image_bit_fill_row(Kyr_Image* image, uint32_t row, uint32_t first_col, uint32_t count, int value) {
  // The row index is not checked here, so callers keep it below the image height.
  if (!kyr_bit_array_fill_part(&image->bit_rows[row], first_col, count, value)) {
    KYR_ERR("kyr_image_bit_fill_row", KYR_ERR_FAILED, kBitFile, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool kyr_image_detail::mask_window_binary(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height,
                                              uint32_t width) {
  auto full = static_cast<uint32_t>(image->width);
  // The window is clipped to the image, as for other pixel types.
  const auto left = static_cast<uint32_t>(std::min<uint64_t>(c0, full));
  // The sum is taken in 64 bits because c0 + width can wrap in 32. With 100 columns, c0 = 90 and
  // width = 20, right is 100 and the right-hand fill has count 0.
  const auto right = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c0} + width, full));
  for (uint64_t i = 0; i < image->height; ++i) {
    auto row = static_cast<uint32_t>(i);
    bool ok = i < r0 || i >= uint64_t{r0} + height ? kyr_image_bit_fill_row(image, row, 0, full, 0)
                                                   : kyr_image_bit_fill_row(image, row, 0, left, 0) &&
                                                         kyr_image_bit_fill_row(image, row, right, full - right, 0);
    if (!ok) {
      KYR_ERR("KYR_IMAGE_MASK_WINDOW", KYR_ERR_FAILED, kGreyFile, "", 0);
      return 0;
    }
  }
  return 1;
}

Kyr_Bool kyr_image_clear_window_b(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
  const uint64_t bottom = std::min<uint64_t>(uint64_t{r0} + height, image->height);
  const auto left = static_cast<uint32_t>(std::min<uint64_t>(c0, image->width));
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c0} + width, image->width) - left);
  for (uint64_t i = r0; i < bottom; ++i)
    if (!kyr_image_bit_fill_row(image, static_cast<uint32_t>(i), left, count, 0)) {
      KYR_ERR("KYR_IMAGE_CLEAR_WINDOW", KYR_ERR_FAILED, kGreyFile, "", 0);
      return 0;
    }
  return 1;
}

int kyr_image_get_pixel_count(const Kyr_Image* image, Kyr_Bool value, const Kyr_ImageWindow* window) {
  if (!image) {
    KYR_ERR_NEW("kyr_image_get_pixel_count", KYR_ERR_ILLEGAL_ARG, kBitFile, "NULL image pointer", 0);
    return -1;
  }
  Kyr_ImageWindow w{};
  if (window) {
    w = *window;
  } else if (!kyr_image_get_active_subwindow_b(image, 1, &w)) {
    // Byte accuracy is enough here, since the window only has to enclose every set bit, and the
    // loop below tests each pixel.
    KYR_ERR_NEW("kyr_image_get_pixel_count", KYR_ERR_NO_SUBIMAGE, kBitFile, "Unable to determine active subimage", 0);
    return -1;
  }
  int64_t count = 0;
  for (uint32_t i = 0; i < w.height; ++i) {
    // Rows of a caller's window outside the image hold no pixel.
    const int64_t r = int64_t{w.r0} + i;
    if (r < 0 || uint64_t(r) >= image->height) continue;
    const Kyr_BitArray* row = &image->bit_rows[r];
    for (uint32_t j = 0; j < w.width; ++j) count += kyr_image_detail::row_bit(row, uint64_t(w.c0) + j);
  }
  return static_cast<int>(value ? count : static_cast<int64_t>(image->height * image->width) - count);
}

Kyr_Image* kyr_image_bit_and_q(const Kyr_Image* a, const Kyr_Image* b, Kyr_Image* dest) {
  const bool formed = !dest;
  // Taken when dest is not a itself: a is copied first, so the loop only has to AND b into dest.
  // With dest equal to a, the AND happens in place.
  if (dest != a) dest = a->copy_func(a, dest);
  if (!dest) {
    KYR_ERR("kyr_image_bit_and_q", KYR_ERR_FAILED, kBitFile, "", 0);
    return nullptr;
  }
  const auto refused = [&] {
    KYR_ERR("kyr_image_bit_and_q", KYR_ERR_FAILED, kBitFile, "", 0);
    // The copy made for the caller is not handed out.
    if (formed) dest->free_func(dest);
    return nullptr;
  };
  // Going from the last row down means that an a taller than b is refused on the first step,
  // before any row is combined. Extra rows of b are ignored.
  for (uint64_t i = a->height; i-- > 0;) {
    // A row that b lacks is refused as a row of another width is.
    if (i >= b->height) {
      KYR_ERR_NEW("kyr_image_bit_and_q", KYR_ERR_MISMATCH, kBitFile, "", 0);
      return refused();
    }
    if (!kyr_bit_array_and_i(&dest->bit_rows[i], &b->bit_rows[i])) return refused();
  }
  return dest;
}
