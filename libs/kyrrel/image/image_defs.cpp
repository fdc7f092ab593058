// The generic image operations: the pixel-size table, strides, the dispatchers that form and re-target an image of
// any pair, single-pixel access, field merging, active windows, masking and window arithmetic.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_instances.h"
#include "kyrrel/image/image_internal.h"
#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/numerics.h"

namespace {

// Works on an image of any format and type by looking the pair up, then either calling the
// functions recorded for that pair or computing pixel addresses from the size table. Binary images
// have no byte size per pixel, so they branch off to the bit_rows records or to their own window
// functions before a size is used. Single-pixel access takes row and column as given, without a
// range check. Masking clips the window and skips images without pixel rows before handing over to
// the pair's function. An unsupported pair is registered as an error, and the result is then
// usually 0 or null.
constexpr const char* kFile = "image_defs";

// Bytes per pixel by format (rows) and type; 0 for a pair without storage.
uint64_t table_size(uint32_t format, uint32_t type) {
  // Gives the size for types that store each channel as one plain element; 0 covers the rest,
  // which is why packed types are handled before it is called.
  auto by_channels = [&](uint64_t channels) -> uint64_t {
    switch (type) {
      case KYR_UCHAR: return channels;
      case KYR_SHORT:
      case KYR_USHORT: return 2 * channels;
      case KYR_INT:
      case KYR_UINT:
      case KYR_FLOAT: return 4 * channels;
      case KYR_DOUBLE: return 8 * channels;
      default: return 0;
    }
  };
  switch (format) {
    case KYR_FORMAT_GREY:
      if (type == KYR_POINTER) return sizeof(void*);
      if (type == KYR_UINT10 || type == KYR_UINT12) return 2;
      return by_channels(1);
    case KYR_FORMAT_GREY_ALPHA: return by_channels(2);
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR: return by_channels(3);
    case KYR_FORMAT_RGBA: return type == KYR_UINT12 ? 8 : by_channels(4);
    case KYR_FORMAT_BGRA: return by_channels(4);
    case KYR_FORMAT_VFIELD2D:
    case KYR_FORMAT_VFIELD3D: {
      uint64_t channels = format == KYR_FORMAT_VFIELD2D ? 2 : 3;
      return type == KYR_SHORT || type == KYR_INT || type == KYR_FLOAT || type == KYR_DOUBLE ? by_channels(channels)
                                                                                             : 0;
    }
    case KYR_FORMAT_RGBX: return type == KYR_UCHAR || type == KYR_UINT10 ? 4 : 0;
    case KYR_FORMAT_RGBAS: return type == KYR_UINT10 ? 4 : 0;
    case KYR_FORMAT_YUVX444:
    case KYR_FORMAT_YUVA444: return type == KYR_UCHAR ? 4 : type == KYR_USHORT ? 8 : 0;
    case KYR_FORMAT_YUV422: return type == KYR_UCHAR ? 2 : type == KYR_USHORT ? 4 : 0;
    default: return 0;
  }
}

// Registers the refusal of a pair under `func`: 39 for an unknown format, else 38.
void refuse(const char* func, uint32_t format, bool unknown_format_is_38 = false) {
  // Every value above KYR_FORMAT_YUV422 counts as an unknown format, so that constant has to stay
  // the highest one.
  KYR_ERR_NEW(func,
              format > KYR_FORMAT_YUV422 && !unknown_format_is_38 ? KYR_ERR_BAD_IMAGE_FORMAT : KYR_ERR_BAD_IMAGE_TYPE,
              kFile, "", 0);
}

bool is_binary(const Kyr_Image* image) { return image->format == KYR_FORMAT_GREY && image->type == KYR_BOOL; }

// Zeroes `count` pixels of `size` bytes from `start`, through the fill of the pixel's element type: every channel
// of a pixel is one element, and packed 10- and 12-bit pixels are runs of 16-bit words.
void clear_pixels(uint32_t type, unsigned char* start, uint64_t count, uint64_t size) {
  // The count passed to each fill is in elements, not pixels: 5 RGB float pixels are 5 * 12 = 60
  // bytes, which makes 15 floats.
  const uint64_t bytes = count * size;
  switch (type) {
    case KYR_SHORT: kyr_array_fill_s(reinterpret_cast<short*>(start), bytes / sizeof(short), 1, 0); break;
    case KYR_USHORT:
    case KYR_UINT10:
    case KYR_UINT12:
      kyr_array_fill_us(reinterpret_cast<unsigned short*>(start), bytes / sizeof(unsigned short), 1, 0);
      break;
    case KYR_INT: kyr_array_fill_i(reinterpret_cast<int*>(start), bytes / sizeof(int), 1, 0); break;
    case KYR_UINT: kyr_array_fill_ui(reinterpret_cast<unsigned*>(start), bytes / sizeof(unsigned), 1, 0); break;
    case KYR_FLOAT: kyr_array_fill_f(reinterpret_cast<float*>(start), bytes / sizeof(float), 1, 0.0f); break;
    case KYR_DOUBLE: kyr_array_fill_d(reinterpret_cast<double*>(start), bytes / sizeof(double), 1, 0.0); break;
    case KYR_POINTER: kyr_array_fill_p(reinterpret_cast<void**>(start), bytes / sizeof(void*), 1, nullptr); break;
    default: kyr_array_fill_uc(start, bytes, 1, 0); break;
  }
}

}  // namespace

namespace kyr_image_detail {
// A binary image is supported but reports 0 bytes, so callers must test for it before multiplying
// a column by the size. For an unsupported pair the size is also 0, and only the return value
// tells the two apart.
bool pair_supported(uint32_t format, uint32_t type, uint64_t* bytes) {
  if (format == KYR_FORMAT_GREY && type == KYR_BOOL) {
    if (bytes) *bytes = 0;
    return true;
  }
  uint64_t size = table_size(format, type);
  if (bytes) *bytes = size;
  return size != 0;
}
}  // namespace kyr_image_detail

using namespace kyr_image_detail;

uint64_t kyr_image_pixel_size(uint32_t format, uint32_t type) {
  // The table has no entry for binary images, so they are refused here too; callers that may hold
  // one test for it first.
  uint64_t size = table_size(format, type);
  if (size == 0) refuse("kyr_image_pixel_size", format);
  return size;
}

uint64_t kyr_image_min_stride(uint32_t format, uint32_t type, uint64_t width, uint64_t alignment) {
  uint64_t stride;
  // Binary rows are packed into whole 32-bit words: 33 pixels need 2 words, 8 bytes.
  if (format == KYR_FORMAT_GREY && type == KYR_BOOL)
    stride = (width + 31) / 32 * 4;
  else if (format == KYR_FORMAT_RGB && type == KYR_UINT10)
    stride = 4 * width;
  else if (uint64_t size = table_size(format, type))
    stride = size * width;
  else {
    // The refusal is registered, but a stride of one byte per pixel is still returned, so the
    // result alone does not reveal it.
    refuse("kyr_image_min_stride", format);
    stride = width;
  }
  // Rounds up to a multiple of the alignment, with 0 meaning no rounding. Five 3-byte pixels take
  // 15 bytes, and alignment 4 makes that 16.
  return alignment ? alignment * ((stride + alignment - 1) / alignment) : stride;
}

uint64_t kyr_pix_data_size_with_stride(uint64_t height, uint64_t stride, int* overflow) {
  // Dividing the largest value by both factors gives 0 exactly when their product does not fit in
  // 64 bits; zero factors are tested first to avoid dividing by zero. For height 2^33 and stride
  // 2^32 the quotients are 2^32 - 1 and then 0, so overflow is set, and the returned product has
  // wrapped.
  if (overflow) *overflow = height && stride && UINT64_MAX / stride / height == 0;
  return height * stride;
}

Kyr_Image* kyr_image_form_gen(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height, uint64_t width,
                              uint64_t stride, int allocate, void* pix_data, uint64_t pix_data_size, void* row_storage,
                              uint64_t row_storage_size) {
  const Kyr_ImagePair* pair = kyr_image_find_pair(format, type);
  if (!pair) {
    refuse("kyr_image_form_gen", format);
    return nullptr;
  }
  return pair->form(image, height, width, stride, allocate, pix_data, pix_data_size, row_storage, row_storage_size);
}

Kyr_Image* kyr_image_set_format_type_dims(Kyr_Image* image, uint32_t format, uint32_t type, uint64_t height,
                                          uint64_t width, uint64_t stride, int allocate) {
  const Kyr_ImagePair* pair = kyr_image_find_pair(format, type);
  if (!pair) {
    refuse("kyr_image_set_format_type_dims", format);
    return nullptr;
  }
  return pair->set(image, height, width, stride, allocate);
}

Kyr_Image* kyr_image_view(uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t stride,
                          void* pixels) {
  // Nothing is to be allocated: the caller's pixels go in with a size of height * stride, so 4
  // rows at stride 16 are passed as 64 bytes.
  return kyr_image_form_gen(nullptr, format, type, height, width, stride, 0, pixels, height * stride, nullptr, 0);
}

void kyr_image_free_va(Kyr_Image* image, ...) {
  // A null first image ends the call at once, and the images after it are not freed.
  if (!image) return;
  if (image->free_func) image->free_func(image);
  va_list args;
  va_start(args, image);
  // The list ends at the first null, so callers must close it with a null of pointer type; a plain
  // 0 is passed as an int and is not a valid end mark.
  while (auto* next = va_arg(args, Kyr_Image*))
    if (next->free_func) next->free_func(next);
  va_end(args);
}

Kyr_Bool kyr_image_fill_zero(Kyr_Image* image) {
  if (!image) return 0;
  if (!pair_supported(image->format, image->type, nullptr)) {
    refuse("kyr_image_fill_zero", image->format);
    return 0;
  }
  // The fill value has to be passed in the form the pair's fill_func expects: a double for
  // floating types, a pointer for pointer images, an int for the other plain grey types. Grey 10-
  // and 12-bit images and all other formats take the address of a whole pixel instead.
  if (image->format == KYR_FORMAT_GREY) {
    switch (image->type) {
      case KYR_FLOAT:
      case KYR_DOUBLE: return image->fill_func(image, 0.0);
      case KYR_POINTER: return image->fill_func(image, static_cast<void*>(nullptr));
      case KYR_UINT10:
      case KYR_UINT12: break;
      default: return image->fill_func(image, 0);  // the integer types and binary images
    }
  }
  // 32 bytes cover the largest pixel in the table, four doubles; a larger pixel type would need a
  // longer buffer.
  static const unsigned char zero[32] = {};
  return image->fill_func(image, static_cast<const void*>(zero));
}

Kyr_Pixel kyr_image_get_pix(const Kyr_Image* image, uint32_t row, uint32_t col) {
  // The pixel starts zeroed, so after a refusal the caller gets the image's format and type with
  // zero data.
  Kyr_Pixel pixel{};
  pixel.format = image->format;
  pixel.type = image->type;
  uint64_t size = 0;
  if (!pair_supported(image->format, image->type, &size)) {
    // The last argument makes even an unknown format register as a bad type, unlike in the other
    // functions here.
    refuse("kyr_image_get_pix", image->format, true);
    return pixel;
  }
  if (is_binary(image))
    pixel.data.i[0] = kyr_image_detail::row_bit(&image->bit_rows[row], col);
  else
    std::memcpy(pixel.data.bytes, image->row_ptrs[row] + col * size, size);
  return pixel;
}

Kyr_Bool kyr_image_set_pix(Kyr_Image* image, uint32_t row, uint32_t col, const Kyr_Pixel* pixel) {
  uint64_t size = 0;
  if (!pair_supported(image->format, image->type, &size)) {
    refuse("kyr_image_set_pix", image->format);
    return 0;
  }
  // Any nonzero first integer sets the bit. The pixel's own format and type are not compared with
  // the image's, so the caller must supply matching data.
  if (is_binary(image)) return kyr_bit_array_fill_part(&image->bit_rows[row], col, 1, pixel->data.i[0] != 0);
  std::memcpy(image->row_ptrs[row] + col * size, pixel->data.bytes, size);
  return 1;
}

Kyr_Bool kyr_image_set_pix_zero(Kyr_Image* image, uint32_t row, uint32_t col) {
  uint64_t size = 0;
  if (!pair_supported(image->format, image->type, &size)) {
    refuse("kyr_image_set_pix_zero", image->format);
    return 0;
  }
  if (is_binary(image)) return kyr_bit_array_fill_part(&image->bit_rows[row], col, 1, 0);
  std::memset(image->row_ptrs[row] + col * size, 0, size);
  return 1;
}

namespace {
template <typename T>
bool all_zero(const unsigned char* p, int count) {
  for (int i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    // Values are compared as numbers, not bytes: -0.0 counts as zero although its sign bit is set,
    // and NaN counts as nonzero.
    if (!(v == 0)) return false;
  }
  return true;
}
}  // namespace

Kyr_Bool kyr_image_get_pix_zero(const Kyr_Image* image, uint32_t row, uint32_t col) {
  // A null image and an unsupported pair also return 0, the same answer as for a pixel that is not
  // zero.
  if (!image) return 0;
  uint64_t size = 0;
  if (!pair_supported(image->format, image->type, &size)) {
    refuse("kyr_image_get_pix_zero", image->format);
    return 0;
  }
  if (is_binary(image)) return !kyr_image_detail::row_bit(&image->bit_rows[row], col);
  const unsigned char* p = image->row_ptrs[row] + col * size;
  // Each word is filled only if the pixel is at least that large, since a longer read at the end
  // of a row could run past it. Unfilled words stay 0 and must not be used for smaller pixels.
  uint32_t word32 = 0;
  uint64_t word64 = 0;
  std::memcpy(&word32, p, size >= 4 ? 4 : 0);
  std::memcpy(&word64, p, size >= 8 ? 8 : 0);
  uint16_t word16 = 0;
  std::memcpy(&word16, p, size >= 2 ? 2 : 0);
  switch (image->format) {
    case KYR_FORMAT_GREY:
      // The low six bits do not count: a stored 63 is zero and 64 is not. The 12-bit test ignores
      // the low four bits in the same way, with 15 and 16 as the limits.
      if (image->type == KYR_UINT10) return word16 < 64;
      if (image->type == KYR_UINT12) return word16 < 16;
      break;
    case KYR_FORMAT_RGBA:
      if (image->type == KYR_UINT12) return (word64 & 0x00FFFFFF00FFFFFFull) == 0;
      break;
    case KYR_FORMAT_RGBX: return (word32 & (image->type == KYR_UCHAR ? 0xFFFFFF00u : 0xFFFFFFFCu)) == 0;
    // The two lowest bits are ignored, so a word of 3 counts as zero and a word of 4 does not.
    case KYR_FORMAT_RGBAS: return (word32 & 0xFFFFFFFCu) == 0;
    case KYR_FORMAT_YUVX444:
    case KYR_FORMAT_YUVA444:
      return image->type == KYR_UCHAR ? (word32 & 0x00FFFFFFu) == 0 : (word64 & 0x0000FFFFFFFFFFFFull) == 0;
    default: break;
  }
  // Reached by the pairs not decided above, with every channel included, alpha too. Floating types
  // need a numeric comparison, while for the others all bytes being 0 is the same as the value
  // being 0.
  switch (image->type) {
    case KYR_FLOAT: return all_zero<float>(p, static_cast<int>(size / 4));
    case KYR_DOUBLE: return all_zero<double>(p, static_cast<int>(size / 8));
    default: return all_zero<unsigned char>(p, static_cast<int>(size));
  }
}

void* kyr_image_get_pixptr(const Kyr_Image* image, uint32_t row, uint32_t col) {
  uint64_t size = 0;
  if (!pair_supported(image->format, image->type, &size)) {
    refuse("kyr_image_get_pixptr", image->format);
  } else if (is_binary(image)) {
    // Binary pixels share words, so only column 0 has an address, that of the row's packed words.
    // Any other column registers a mismatch and then the general failure below.
    if (col == 0) return image->bit_rows[row].data;
    KYR_ERR_NEW("kyr_image_get_pixptr", KYR_ERR_MISMATCH, kFile, "", 0);
  } else {
    // With column 0 a null row comes back as null, which the field merge relies on to skip rows
    // without pixels.
    return image->row_ptrs[row] + col * size;
  }
  KYR_ERR("kyr_image_get_pixptr", KYR_ERR_FAILED, kFile, "", 0);
  return nullptr;
}

Kyr_Bool kyr_merge_field_into_image(const Kyr_Image* field, int flip, int upper, int whole, Kyr_Image* frame) {
  // A whole field has the frame's height and gives only every second row; otherwise it has half
  // the height and gives all its rows. Everything is compared before the first copy, so a mismatch
  // leaves the frame unchanged.
  if (field->format != frame->format || field->type != frame->type || field->width != frame->width ||
      (whole ? field->height != frame->height : frame->height != 2 * field->height)) {
    KYR_ERR_NEW("kyr_merge_field_into_image", KYR_ERR_MISMATCH, kFile, "", 0);
    return 0;
  }
  int64_t height = static_cast<int64_t>(frame->height);
  // For an even height, upper writes rows 0, 2, 4 and so on, and otherwise the odd rows are
  // written; the rows between keep what the frame held.
  for (int64_t n = upper ? height - 2 : height - 1; n >= 0; n -= 2) {
    // In a 6-row frame with upper set, rows 4, 2, 0 take rows 2, 1, 0 of a 3-row field, or 0, 1, 2
    // when flipped. A whole field gives rows 4, 2, 0, or 1, 3, 5 when flipped.
    int64_t source_row =
        whole ? (flip ? height - n - 1 : n) : (flip ? static_cast<int64_t>(field->height) - n / 2 - 1 : n / 2);
    void* to = kyr_image_get_pixptr(frame, static_cast<uint32_t>(n), 0);
    void* from = kyr_image_get_pixptr(field, static_cast<uint32_t>(source_row), 0);
    // Rows of an image formed without pixels are null and are skipped.
    if (!to || !from) continue;
    // Binary rows have no byte size per pixel: their packed words are copied, so that the merge carries the mask
    // instead of reporting success with nothing copied, and only the words the width needs, which both images'
    // rows hold whatever their strides.
    std::memcpy(to, from,
                is_binary(frame) ? (frame->width + 31) / 32 * 4
                                 : frame->width * kyr_image_pixel_size(frame->format, frame->type));
  }
  return 1;
}

namespace {
template <typename T>
bool pixel_set(const unsigned char* row, uint64_t col, uint32_t type) {
  T v;
  std::memcpy(&v, row + col * sizeof(T), sizeof(T));
  // The shift drops the unused low bits, so a 10-bit pixel stored as 63 is not set and one stored
  // as 64 is, in line with kyr_image_get_pix_zero.
  if (type == KYR_UINT10) return (static_cast<uint64_t>(v) >> 6) != 0;
  if (type == KYR_UINT12) return (static_cast<uint64_t>(v) >> 4) != 0;
  return !(v == 0);
}

// The smallest window holding every set pixel, narrowing as it goes: rows from the bottom up, each searched from both
// ends only as far as the columns already found, and in the middle only when neither end found a set pixel.
template <typename T>
void grey_active_window(const Kyr_Image* image, Kyr_ImageWindow* window) {
  const int32_t width = static_cast<int32_t>(image->width), height = static_cast<int32_t>(image->height);
  // These start values mean that nothing is found yet: they make the two end scans cover the first
  // row in full and keep the middle scan empty.
  int32_t cmin = width, cmax = -1, rmin = height, rmax = -1;
  const auto found = [&](int32_t r) {
    // Rows are visited upwards, so rmin takes each row that has a hit, while rmax keeps the first
    // one.
    rmin = r;
    if (rmax == -1) rmax = r;
  };
  for (int32_t r = height - 1; r >= 0; --r) {
    // A null row (an image formed without pixels) holds no set pixel.
    const unsigned char* row = image->row_ptrs ? image->row_ptrs[r] : nullptr;
    if (!row) continue;
    // Take 8 columns and hits at column 5 in row 2, 2 in row 1 and 3 in row 0. Row 2 sets both
    // limits to 5, row 1 moves cmin to 2, and row 0 is found only by the middle scan. The window
    // is then c0 2, r0 0, width 4, height 3.
    for (int32_t c = 0; c < cmin; ++c) {
      if (!pixel_set<T>(row, uint64_t(c), image->type)) continue;
      found(r);
      cmin = c;
      break;
    }
    for (int32_t c = width - 1; c > cmax; --c) {
      if (!pixel_set<T>(row, uint64_t(c), image->type)) continue;
      found(r);
      cmax = c;
      break;
    }
    // An end scan has already counted this row, so the middle scan could add nothing.
    if (rmin == r) continue;
    // A hit between the known columns cannot widen the window, but it still extends it upwards, so
    // without this scan the top row could be missed.
    for (int32_t c = cmin; c <= cmax; ++c) {
      if (!pixel_set<T>(row, uint64_t(c), image->type)) continue;
      found(r);
      break;
    }
  }
  // The first row with a set pixel sets both column limits, because the right scan meets at least
  // the pixel the left scan found; cmax alone therefore shows whether anything was found.
  if (cmax == -1) {
    *window = Kyr_ImageWindow{0, 0, 0, 0};
    return;
  }
  *window = Kyr_ImageWindow{cmin, rmin, static_cast<uint32_t>(cmax - cmin + 1), static_cast<uint32_t>(rmax - rmin + 1)};
}
}  // namespace

namespace {
// The 10- and 12-bit types take their window members from the colour family.
template <typename T, bool ColourFamily = false>
Kyr_Bool active_subwindow(const Kyr_Image* image, Kyr_ImageWindow* window) {
  // Only the format is checked, not that T fits the image's type. T sets the step between pixels,
  // so a wrapper must be called only for images of its own type. ColourFamily changes nothing but
  // the file name registered with the error.
  if (image->format != KYR_FORMAT_GREY) {
    KYR_ERR_NEW("KYR_IMAGE_GET_ACTIVE_SUBWINDOW", KYR_ERR_ILLEGAL_ARG,
                ColourFamily ? "kyrrel/image/image_colour_noc" : "kyrrel/image/image_grey_noc", "", 0);
    return 0;
  }
  grey_active_window<T>(image, window);
  return 1;
}
}  // namespace

// Each wrapper binds a name to the element type its rows are read as. Pointers are read as
// integers, so any non-null pointer counts as set, and the two packed types share uint16_t and are
// told apart by the image's type when the bits are shifted.
#define KYR_DEFINE_ACTIVE_SUBWINDOW(name, T, colour)                                                \
  Kyr_Bool kyr_image_get_active_subwindow_##name(const Kyr_Image* image, Kyr_ImageWindow* window) { \
    return active_subwindow<T, colour>(image, window);                                              \
  }
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_uc, uint8_t, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_s, int16_t, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_us, uint16_t, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_i, int32_t, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_ui, uint32_t, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_f, float, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_d, double, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(p, uintptr_t, false)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_ui10, uint16_t, true)
KYR_DEFINE_ACTIVE_SUBWINDOW(gl_ui12, uint16_t, true)
#undef KYR_DEFINE_ACTIVE_SUBWINDOW

Kyr_Bool kyr_image_get_active_subregion(const Kyr_Image* image, Kyr_ImageWindow* window) {
  // Only grey images have an active subregion, whatever their pixel type.
  if (image->format != KYR_FORMAT_GREY) {
    KYR_ERR_NEW("kyr_image_get_active_subwindow", KYR_ERR_BAD_IMAGE_FORMAT, kFile, "", 0);
    return 0;
  }
  switch (image->type) {
    // Accuracy 2 asks for exact columns, so binary images get a window as tight as the other types
    // do.
    case KYR_BOOL: return kyr_image_get_active_subwindow_b(image, 2, window);
    case KYR_UCHAR: return kyr_image_get_active_subwindow_gl_uc(image, window);
    case KYR_SHORT: return kyr_image_get_active_subwindow_gl_s(image, window);
    case KYR_USHORT: return kyr_image_get_active_subwindow_gl_us(image, window);
    case KYR_UINT10: return kyr_image_get_active_subwindow_gl_ui10(image, window);
    case KYR_UINT12: return kyr_image_get_active_subwindow_gl_ui12(image, window);
    case KYR_INT: return kyr_image_get_active_subwindow_gl_i(image, window);
    case KYR_UINT: return kyr_image_get_active_subwindow_gl_ui(image, window);
    case KYR_FLOAT: return kyr_image_get_active_subwindow_gl_f(image, window);
    case KYR_DOUBLE: return kyr_image_get_active_subwindow_gl_d(image, window);
    case KYR_POINTER: return kyr_image_get_active_subwindow_p(image, window);
    default: KYR_ERR_NEW("kyr_image_get_active_subregion", KYR_ERR_BAD_IMAGE_TYPE, kFile, "", 0); return 0;
  }
}

Kyr_Bool kyr_image_mask_window(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
  const Kyr_ImagePair* pair = kyr_image_find_pair(image->format, image->type);
  if (!pair) {
    refuse("kyr_image_mask_window", image->format);
    return 0;
  }
  // An image formed before its pixels has no rows to clear.
  if (image->height == 0 || image->width == 0 || !image->row_ptrs) return 1;
  // One null row is enough to leave the whole image untouched and still report success, so the
  // pair functions can use every row pointer unchecked.
  for (uint64_t i = 0; i < image->height; ++i)
    if (!image->row_ptrs[i]) return 1;
  // The window goes on unclipped because mask_window_binary does its own clipping.
  if (is_binary(image)) return pair->mask_window(image, r0, c0, height, width);
  // The window is clipped to the image: what lies past its edges is outside it already.
  const uint64_t top = std::min<uint64_t>(r0, image->height);
  // With 10 rows, r0 = 8 and height = 5, bottom is 10 and the height passed on is 2. A window
  // starting at row 20 becomes row 10 with height 0, and then every row is cleared.
  const uint64_t bottom = std::min<uint64_t>(uint64_t{r0} + height, image->height);
  const uint64_t left = std::min<uint64_t>(c0, image->width);
  const uint64_t right = std::min<uint64_t>(uint64_t{c0} + width, image->width);
  return pair->mask_window(image, static_cast<uint32_t>(top), static_cast<uint32_t>(left),
                           static_cast<uint32_t>(bottom - top), static_cast<uint32_t>(right - left));
}

namespace kyr_image_detail {

Kyr_Bool mask_window_generic(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
  uint64_t size = 0;
  // The result is not tested: the pixel size must be nonzero for anything to be cleared, so this
  // function suits only pairs stored in whole bytes.
  pair_supported(image->format, image->type, &size);
  if (!image->row_ptrs) return 1;
  const uint64_t bottom = std::min<uint64_t>(uint64_t{r0} + height, image->height);
  const uint64_t left = std::min<uint64_t>(c0, image->width);
  const uint64_t right = std::min<uint64_t>(uint64_t{c0} + width, image->width);
  for (uint64_t i = 0; i < image->height; ++i) {
    unsigned char* row = image->row_ptrs[i];
    if (i < r0 || i >= bottom) {
      clear_pixels(image->type, row, image->width, size);
    } else {
      // Inside the window's rows the two sides are cleared apart: with 10 columns, c0 = 3 and
      // width = 4, these are columns 0 to 2 and 7 to 9.
      clear_pixels(image->type, row, left, size);
      clear_pixels(image->type, row + size * right, image->width - right, size);
    }
  }
  return 1;
}

Kyr_Bool mask_window_colour_double(Kyr_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width) {
  // A window past the image's edges would have the right-hand fill run beyond the row.
  if (uint64_t{r0} + height > image->height || uint64_t{c0} + width > image->width) {
    KYR_ERR_NEW("kyr_image_mask_window_bgr_d", KYR_ERR_OUT_OF_RANGE, kFile, "window outside the image", 0);
    return 0;
  }
  if (!image->row_ptrs) return 1;
  // Offsets are counted in doubles, three to a pixel. For 10 columns, c0 = 3 and width = 4, the
  // row has 30, the left fill covers 9, and the right one starts at 21 and covers 9.
  const size_t row_doubles = 3 * image->width, left = 3 * size_t{c0}, after = 3 * (size_t{c0} + width);
  for (uint64_t i = 0; i < image->height; ++i) {
    double* row = reinterpret_cast<double*>(image->row_ptrs[i]);
    if (i < r0 || i >= uint64_t{r0} + height) {
      kyr_array_fill_d(row, row_doubles, 1, 0.0);
    } else {
      kyr_array_fill_d(row, left, 1, 0.0);
      kyr_array_fill_d(row + after, row_doubles - after, 1, 0.0);
    }
  }
  return 1;
}

}  // namespace kyr_image_detail

Kyr_ImageWindow kyr_image_intersect_subwindows_s(Kyr_ImageWindow a, Kyr_ImageWindow b) {
  // Right and bottom edges are exclusive and held as signed 32-bit values, so a window's origin
  // plus its size must fit in that range.
  int32_t a_right = a.c0 + static_cast<int32_t>(a.width), a_bottom = a.r0 + static_cast<int32_t>(a.height);
  int32_t b_right = b.c0 + static_cast<int32_t>(b.width), b_bottom = b.r0 + static_cast<int32_t>(b.height);
  // Without this test, separate windows would give a negative size that turns huge when cast to
  // unsigned. Windows that only touch pass it: columns 0 to 9 against a window starting at 10 give
  // c0 10 and width 0, so emptiness shows in the size, not in an all-zero window.
  if (a_right < b.c0 || b_right < a.c0 || a_bottom < b.r0 || b_bottom < a.r0) return {0, 0, 0, 0};
  int32_t c0 = a.c0 > b.c0 ? a.c0 : b.c0;
  int32_t r0 = a.r0 > b.r0 ? a.r0 : b.r0;
  int32_t right = a_right < b_right ? a_right : b_right;
  int32_t bottom = a_bottom < b_bottom ? a_bottom : b_bottom;
  return {c0, r0, static_cast<uint32_t>(right - c0), static_cast<uint32_t>(bottom - r0)};
}

void kyr_image_intersect_subwindows_i(Kyr_ImageWindow* a, const Kyr_ImageWindow* b) {
  *a = kyr_image_intersect_subwindows_s(*a, *b);
}

Kyr_ImageWindow kyr_image_union_subwindows_s(Kyr_ImageWindow a, Kyr_ImageWindow b) {
  int32_t a_right = a.c0 + static_cast<int32_t>(a.width), a_bottom = a.r0 + static_cast<int32_t>(a.height);
  int32_t b_right = b.c0 + static_cast<int32_t>(b.width), b_bottom = b.r0 + static_cast<int32_t>(b.height);
  // The result is the smallest window around both, including any gap between them. An empty window
  // still counts by its origin: {0, 0, 0, 0} with {5, 5, 2, 2} gives {0, 0, 7, 7}.
  int32_t c0 = a.c0 < b.c0 ? a.c0 : b.c0;
  int32_t r0 = a.r0 < b.r0 ? a.r0 : b.r0;
  int32_t right = a_right > b_right ? a_right : b_right;
  int32_t bottom = a_bottom > b_bottom ? a_bottom : b_bottom;
  return {c0, r0, static_cast<uint32_t>(right - c0), static_cast<uint32_t>(bottom - r0)};
}

Kyr_Bool kyr_image_has_alpha_channel(const Kyr_Image* image) {
  switch (image->format) {
    case KYR_FORMAT_GREY:
    case KYR_FORMAT_GREY_ALPHA:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA:
    case KYR_FORMAT_RGBAS:
    case KYR_FORMAT_YUVA444: return 1;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_VFIELD2D:
    case KYR_FORMAT_VFIELD3D:
    case KYR_FORMAT_RGBX:
    case KYR_FORMAT_YUVX444:
    case KYR_FORMAT_YUV422: return 0;
    // An unknown format also gives 0, and only the registered error tells it from a format without
    // alpha.
    default: KYR_ERR_NEW("kyr_image_has_alpha_channel", KYR_ERR_BAD_IMAGE_FORMAT, kFile, "", 0); return 0;
  }
}
