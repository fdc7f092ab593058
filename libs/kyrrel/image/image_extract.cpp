// Extraction of a window into any supported format and channel type. The entry forms the destination, places it in
// the source's frame, clips the window and hands the rows to one converter chosen by (target format, source
// format). Every converter here maps each target channel to a source channel, the weighted grey level of a colour
// source, or the full value (an alpha the source lacks), converting channel types by the shared table.
#include <cstring>
#include <vector>

#include "kyrrel/image/channel_values.h"
#include "kyrrel/image/extract_types.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/image/image_extract_packed.h"
#include "kyrrel/image/image_internal.h"
#include "kyrrel/linalg/dense_kernels.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

using namespace kyr_image_detail;

constexpr const char* kFile = "image_extract";

int channels_of(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_GREY_ALPHA:
    case KYR_FORMAT_VFIELD2D: return 2;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_VFIELD3D: return 3;
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return 4;
    default: return 0;
  }
}

// What a target channel takes.
enum Source : int { kGrey = -1, kFull = -2 };

struct Plan {
  int sources[4];  // a source channel index, kGrey or kFull, per target channel
};

bool plan_of(uint32_t target, uint32_t source, Plan* plan) {
  auto set = [&](std::initializer_list<int> s) {
    int i = 0;
    for (int v : s) plan->sources[i++] = v;
    return true;
  };
  switch (target) {
    case KYR_FORMAT_GREY:
      if (source == KYR_FORMAT_GREY || source == KYR_FORMAT_GREY_ALPHA) return set({0});
      if (source == KYR_FORMAT_RGB || source == KYR_FORMAT_RGBA) return set({kGrey});
      return false;
    case KYR_FORMAT_GREY_ALPHA:
      if (source == KYR_FORMAT_GREY) return set({0, kFull});
      if (source == KYR_FORMAT_GREY_ALPHA) return set({0, 1});
      if (source == KYR_FORMAT_RGB) return set({kGrey, kFull});
      if (source == KYR_FORMAT_RGBA) return set({kGrey, 3});
      return false;
    case KYR_FORMAT_RGB:
      if (source == KYR_FORMAT_GREY || source == KYR_FORMAT_GREY_ALPHA) return set({0, 0, 0});
      if (source == KYR_FORMAT_RGB || source == KYR_FORMAT_RGBA) return set({0, 1, 2});
      return false;
    case KYR_FORMAT_RGBA:
      if (source == KYR_FORMAT_GREY) return set({0, 0, 0, kFull});
      if (source == KYR_FORMAT_GREY_ALPHA) return set({0, 0, 0, 1});
      if (source == KYR_FORMAT_RGB) return set({0, 1, 2, kFull});
      if (source == KYR_FORMAT_RGBA) return set({0, 1, 2, 3});
      return false;
    case KYR_FORMAT_VFIELD2D:
      if (source == KYR_FORMAT_VFIELD2D) return set({0, 1});
      return false;
    default: return false;
  }
}

// Reads channel c of pixel j of a row into `out`, as its own type (binary: one byte 0 or 1).
void read_channel(const Kyr_Image* image, uint64_t row, uint64_t col, int c, unsigned char* out) {
  if (image->type == KYR_BOOL) {
    *out = static_cast<unsigned char>(kyr_bit_array_get(&image->bit_rows[row], static_cast<uint32_t>(col)));
    return;
  }
  int bytes = channel_bytes(image->type);
  std::memcpy(out, image->row_ptrs[row] + col * bytes * channels_of(image->format) + c * bytes, bytes);
}

void write_channel(Kyr_Image* image, uint64_t row, uint64_t col, int c, const unsigned char* in) {
  if (image->type == KYR_BOOL) {
    kyr_bit_array_fill_part(&image->bit_rows[row], static_cast<uint32_t>(col), 1, *in);
    return;
  }
  int bytes = channel_bytes(image->type);
  std::memcpy(image->row_ptrs[row] + col * bytes * channels_of(image->format) + c * bytes, in, bytes);
}

// RGBA pixels of KYR_UINT12 are two 32-bit words: alpha in bits 0-11 and blue in bits 12-23 of the first, green in
// bits 0-11 and red in bits 12-23 of the second. Components come and go red first; bits 24-31 are written as 0.
void get_rgba12(const unsigned char* p, uint32_t c[4]) {
  uint32_t w[2];
  std::memcpy(w, p, sizeof w);
  c[0] = (w[1] >> 12) & 4095, c[1] = w[1] & 4095, c[2] = (w[0] >> 12) & 4095, c[3] = w[0] & 4095;
}
void put_rgba12(unsigned char* p, const uint32_t c[4]) {
  const uint32_t w[2] = {(c[2] << 12) | c[3], (c[0] << 12) | c[1]};
  std::memcpy(p, w, sizeof w);
}

// Between RGBA of KYR_UINT12 and 8- or 16-bit RGB or RGBA: 8-bit components shift by 4 bits one way, 16-bit ones
// by 4 bits the other; an RGB source gives alpha 4095.
void convert_rgba12(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, Kyr_Image* dest,
                    uint32_t dest_r0, uint32_t dest_c0) {
  const int channels = channels_of(source->format);
  const uint64_t in_size = kyr_image_pixel_size(source->format, source->type),
                 out_size = kyr_image_pixel_size(dest->format, dest->type);
  for (uint32_t i = 0; i < height; ++i) {
    const unsigned char* in = source->row_ptrs[r0 + i] + uint64_t{c0} * in_size;
    unsigned char* out = dest->row_ptrs[dest_r0 + i] + uint64_t{dest_c0} * out_size;
    for (uint32_t j = 0; j < width; ++j, in += in_size, out += out_size) {
      uint32_t c[4] = {0, 0, 0, 4095};
      if (source->type == KYR_UINT12) {
        get_rgba12(in, c);
        for (uint32_t& v : c) v = dest->type == KYR_UCHAR ? v >> 4 : v << 4;
        for (int k = 0; k < 4; ++k) {
          const uint16_t v = static_cast<uint16_t>(c[k]);
          if (dest->type == KYR_UCHAR)
            out[k] = static_cast<uint8_t>(v);
          else
            std::memcpy(out + 2 * k, &v, 2);
        }
        continue;
      }
      for (int k = 0; k < channels; ++k) {
        uint16_t v16 = 0;
        if (source->type == KYR_USHORT) std::memcpy(&v16, in + 2 * k, 2);
        c[k] = source->type == KYR_UCHAR ? uint32_t{in[k]} << 4 : uint32_t{v16} >> 4;
      }
      put_rgba12(out, c);
    }
  }
}

// One row of equal layout, by the element copy of its channel type.
void copy_row(uint32_t type, const unsigned char* in, unsigned char* out, uint64_t bytes) {
  switch (type) {
    case KYR_SHORT:
    case KYR_USHORT:
    case KYR_UINT10:
    case KYR_UINT12:
      kyr_array_copy_u16(reinterpret_cast<const uint16_t*>(in), 1, bytes / 2, reinterpret_cast<uint16_t*>(out), 1);
      break;
    case KYR_INT:
      kyr_array_copy_i32(reinterpret_cast<const int32_t*>(in), 1, bytes / 4, reinterpret_cast<int32_t*>(out), 1);
      break;
    case KYR_UINT:
      kyr_array_copy_u32(reinterpret_cast<const uint32_t*>(in), 1, bytes / 4, reinterpret_cast<uint32_t*>(out), 1);
      break;
    case KYR_FLOAT:
      kyr_array_copy_f32(reinterpret_cast<const float*>(in), 1, bytes / 4, reinterpret_cast<float*>(out), 1);
      break;
    case KYR_DOUBLE:
      kyr_array_copy_f64(reinterpret_cast<const double*>(in), 1, bytes / 8, reinterpret_cast<double*>(out), 1);
      break;
    default: kyr_array_copy_u8(in, 1, bytes, out, 1);
  }
}

// Converts the clipped window pixel by pixel; false after an error record.
void convert_window(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, Kyr_Image* dest,
                    uint32_t dest_r0, uint32_t dest_c0, const Plan& plan) {
  int targets = channels_of(dest->format);
  bool has_alpha = source->format == KYR_FORMAT_RGBA;
  ChannelConvert channel = channel_converter(source->type, dest->type);
  bool needs_grey = false;
  for (int t = 0; t < targets; ++t) needs_grey |= plan.sources[t] == kGrey;
  if ((source->type == KYR_UINT12 || dest->type == KYR_UINT12) && dest->format == KYR_FORMAT_RGBA &&
      source->type != dest->type) {
    convert_rgba12(source, r0, c0, height, width, dest, dest_r0, dest_c0);
    return;
  }
  // The frequent cases run as plain row loops: a window of the same layout, and 8-bit colour to 8-bit grey.
  if (source->format == dest->format && source->type == dest->type && source->type != KYR_BOOL) {
    uint64_t p = kyr_image_pixel_size(source->format, source->type);
    for (uint32_t i = 0; i < height; ++i)
      copy_row(source->type, source->row_ptrs[r0 + i] + c0 * p, dest->row_ptrs[dest_r0 + i] + dest_c0 * p, width * p);
    return;
  }
  if (dest->format == KYR_FORMAT_GREY && dest->type == KYR_UCHAR && source->type == KYR_UCHAR && needs_grey) {
    int step = channels_of(source->format);
    const auto weigh = GreyMembersOf(source->format).ucToUc;
    for (uint32_t i = 0; i < height; ++i) {
      const unsigned char* in = source->row_ptrs[r0 + i] + uint64_t{c0} * step;
      unsigned char* out = dest->row_ptrs[dest_r0 + i] + dest_c0;
      for (uint32_t j = 0; j < width; ++j, in += step) out[j] = weigh(in);
    }
    return;
  }
  if (source->format == dest->format && source->type != KYR_BOOL && dest->type != KYR_BOOL) {
    // Channel by channel along the row.
    int channels = channels_of(source->format), sb = channel_bytes(source->type), db = channel_bytes(dest->type);
    for (uint32_t i = 0; i < height; ++i) {
      const unsigned char* in = source->row_ptrs[r0 + i] + uint64_t{c0} * channels * sb;
      unsigned char* out = dest->row_ptrs[dest_r0 + i] + uint64_t{dest_c0} * channels * db;
      for (uint64_t k = 0; k < uint64_t{width} * channels; ++k) channel(in + k * sb, out + k * db);
    }
    return;
  }
  unsigned char full[8] = {};
  full_value(dest->type, full);
  int source_pixel = source->type == KYR_BOOL ? 0 : channel_bytes(source->type) * channels_of(source->format);
  for (uint32_t i = 0; i < height; ++i) {
    for (uint32_t j = 0; j < width; ++j) {
      for (int t = 0; t < targets; ++t) {
        unsigned char in[8], out[8];
        int from = plan.sources[t];
        if (from == kFull) {
          std::memcpy(out, full, sizeof out);
        } else if (from == kGrey) {
          weighted_grey(source->row_ptrs[r0 + i] + uint64_t{c0 + j} * source_pixel, source->format, source->type,
                        has_alpha, dest->type, out);
        } else {
          read_channel(source, r0 + i, c0 + j, from, in);
          channel(in, out);
        }
        write_channel(dest, dest_r0 + i, dest_c0 + j, t, out);
      }
    }
  }
  return;
}

// Same format and type without copying: the destination's rows point into the source's.
void share_rows(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, Kyr_Image* dest) {
  if (source->type == KYR_BOOL) {
    for (uint32_t i = 0; i < height; ++i) {
      dest->row_ptrs[i] = source->row_ptrs[r0 + i] + 4 * (c0 / 32);
      dest->bit_rows[i].data = reinterpret_cast<uint32_t*>(dest->row_ptrs[i]);
      dest->bit_rows[i].bit_count = width;
      dest->bit_rows[i].word_count = (width + 31) / 32;
    }
  } else {
    uint64_t p = kyr_image_pixel_size(source->format, source->type);
    for (uint32_t i = 0; i < height; ++i) dest->row_ptrs[i] = source->row_ptrs[r0 + i] + c0 * p;
  }
  dest->pix_data = dest->row_ptrs[0];
}

// The converters to grey-level-with-alpha images. Each refuses a channel type pair it does not convert (the error is
// registered under its own name and null returned), and otherwise writes the window (rows x columns from r0, c0)
// into the destination at dest_r0, dest_c0; what of the destination the window does not cover is cleared.
Kyr_Image* convert_to_gla(const char* name, const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t rows,
                          uint32_t columns, Kyr_Image* dest, uint32_t dest_r0, uint32_t dest_c0) {
  if (const int code = extract_type_refusal(KYR_FORMAT_GREY_ALPHA, source->format, source->type, dest->type)) {
    KYR_ERR_NEW(name, code, kFile, "", 0);
    return nullptr;
  }
  if (dest_r0 || dest_c0 || rows != dest->height || columns != dest->width) kyr_image_fill_zero(dest);
  Plan plan{};
  plan_of(KYR_FORMAT_GREY_ALPHA, source->format, &plan);
  convert_window(source, r0, c0, rows, columns, dest, dest_r0, dest_c0, plan);
  return dest;
}

Kyr_Image* extract_grey_to_gla(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t rows, uint32_t columns,
                               Kyr_Image* dest, uint32_t dest_r0, uint32_t dest_c0) {
  return convert_to_gla("extract_grey_to_gla", source, r0, c0, rows, columns, dest, dest_r0, dest_c0);
}

Kyr_Image* extract_rgb_to_gla(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t rows, uint32_t columns,
                              Kyr_Image* dest, uint32_t dest_r0, uint32_t dest_c0) {
  return convert_to_gla("extract_rgb_to_gla", source, r0, c0, rows, columns, dest, dest_r0, dest_c0);
}

Kyr_Image* extract_rgba_to_gla(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t rows, uint32_t columns,
                               Kyr_Image* dest, uint32_t dest_r0, uint32_t dest_c0) {
  return convert_to_gla("extract_rgba_to_gla", source, r0, c0, rows, columns, dest, dest_r0, dest_c0);
}

// With copy_pixels zero and equal types the destination's rows are pointed into the source's (the window then
// covers it whole); unequal types cannot share rows, so they are converted into the destination's own whatever
// copy_pixels says.
Kyr_Image* extract_gla(const Kyr_Image* source, uint32_t r0, uint32_t c0, uint32_t rows, uint32_t columns,
                       int copy_pixels, Kyr_Image* dest, uint32_t dest_r0, uint32_t dest_c0) {
  if (copy_pixels || source->type != dest->type)
    return convert_to_gla("extract_gla", source, r0, c0, rows, columns, dest, dest_r0, dest_c0);
  if (const int code = extract_type_refusal(KYR_FORMAT_GREY_ALPHA, source->format, source->type, dest->type)) {
    KYR_ERR_NEW("extract_gla", code, kFile, "", 0);
    return nullptr;
  }
  share_rows(source, r0, c0, rows, columns, dest);
  return dest;
}

}  // namespace

Kyr_Image* kyr_image_extract_q(const Kyr_Image* source, int32_t r0, int32_t c0, uint64_t height, uint64_t width,
                               uint32_t format, uint32_t type, int copy_pixels, Kyr_Image* dest) {
  bool formed = false;
  if (!(copy_pixels && dest && !dest->pix_data_owned)) {
    uint64_t stride = copy_pixels ? kyr_image_min_stride(format, type, width, 0) : source->stride;
    if (!dest) {
      dest = kyr_image_form_gen(nullptr, format, type, height, width, stride, copy_pixels, nullptr, 0, nullptr, 0);
      formed = dest != nullptr;
    } else {
      // A view's rows point into the source: a block of the destination's own would be lost to it, and freeing the
      // view would free the source's pixels instead, so the block goes first.
      if (!copy_pixels && dest != source) kyr_image_detail::image_drop_pix_data(dest);
      dest = kyr_image_set_format_type_dims(dest, format, type, height, width, stride, copy_pixels);
    }
    if (!dest) {
      KYR_ERR("kyr_image_extract_q", KYR_ERR_FAILED, kFile, "", 0);
      return nullptr;
    }
  }
  dest->offset_x = source->offset_x + c0;
  dest->offset_y = source->offset_y + r0;
  dest->alpha_mode = source->alpha_mode;
  dest->tag = source->tag;

  // Clip columns, then rows; the destination keeps the requested size.
  int64_t c = c0, r = r0, w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
  int64_t dest_c0 = 0, dest_r0 = 0;
  bool clipped = false, outside = false;
  auto clip = [&](int64_t& start, int64_t& size, int64_t limit, int64_t& dest_start) {
    if (start < 0) {
      if (size < -start) return outside = true, void();
      size += start;
      dest_start = -start;
      start = 0;
      clipped = true;
    }
    if (start + size > limit) {
      if (start >= limit) return outside = true, void();
      size = limit - start;
      clipped = true;
    }
  };
  clip(c, w, static_cast<int64_t>(source->width), dest_c0);
  if (!outside) clip(r, h, static_cast<int64_t>(source->height), dest_r0);
  if (outside || w == 0 || h == 0) {
    if (formed && copy_pixels) kyr_image_fill_zero(dest);
    return dest;
  }
  // Every pixel outside the source reads as zero. The clearing comes before the pair is checked, so a destination
  // handed back after a refusal holds zeros in its new shape, not the bytes of its old one.
  if (clipped && copy_pixels) kyr_image_fill_zero(dest);
  const auto fail = [&](int code, const char* name, const char* message) {
    if (code) KYR_ERR_NEW(name, code, kFile, message, 0);
    KYR_ERR("kyr_image_extract_q", KYR_ERR_FAILED, kFile, "", 0);
    if (formed) dest->free_func(dest);
    return nullptr;
  };
  if (!has_extract_converter(format, source->format)) {
    KYR_ERR_NEW("kyr_image_extract_q", KYR_ERR_BAD_TYPE, kFile, "image conversion", 0);
    if (formed) dest->free_func(dest);
    return nullptr;
  }
  const auto r32 = static_cast<uint32_t>(r), c32 = static_cast<uint32_t>(c), h32 = static_cast<uint32_t>(h),
             w32 = static_cast<uint32_t>(w), dr32 = static_cast<uint32_t>(dest_r0),
             dc32 = static_cast<uint32_t>(dest_c0);
  // A grey-level-with-alpha target goes to the converter of its source's format; a view that could not show the
  // source's pixels as they are is refused below, after the pair check.
  if (format == KYR_FORMAT_GREY_ALPHA && dest->height == height && dest->width == width &&
      (copy_pixels || (source->format == KYR_FORMAT_GREY_ALPHA && type == source->type && !clipped))) {
    Kyr_Image* done = nullptr;
    switch (source->format) {
      case KYR_FORMAT_GREY: done = extract_grey_to_gla(source, r32, c32, h32, w32, dest, dr32, dc32); break;
      case KYR_FORMAT_GREY_ALPHA: done = extract_gla(source, r32, c32, h32, w32, copy_pixels, dest, dr32, dc32); break;
      case KYR_FORMAT_RGB: done = extract_rgb_to_gla(source, r32, c32, h32, w32, dest, dr32, dc32); break;
      default: done = extract_rgba_to_gla(source, r32, c32, h32, w32, dest, dr32, dc32);
    }
    return done ? done : fail(0, nullptr, nullptr);
  }
  // The converter of the pair decides on the channel types before it writes a pixel, in both modes: a view is
  // offered only for the type pairs the converter itself handles, but for an RGB image's view of its own type, which
  // shares the rows of every channel type.
  const bool rgbView =
      !copy_pixels && format == KYR_FORMAT_RGB && source->format == KYR_FORMAT_RGB && type == source->type;
  if (const int code = rgbView ? 0 : extract_type_refusal(format, source->format, source->type, type))
    return fail(code, extract_converter_name(format, source->format), "");
  if (!copy_pixels) {
    // A view can only show the source's own pixels as they are; binary rows are shared a 32-bit word at a time, so
    // a binary view must start on a word.
    if (format != source->format || type != source->type || clipped || (type == KYR_BOOL && c % 32 != 0)) {
      KYR_ERR_NEW("kyr_image_extract_q", KYR_ERR_MISMATCH, kFile, "", 0);
      if (formed) dest->free_func(dest);
      return nullptr;
    }
    share_rows(source, static_cast<uint32_t>(r), static_cast<uint32_t>(c), static_cast<uint32_t>(h),
               static_cast<uint32_t>(w), dest);
    return dest;
  }
  if (is_packed_pair(format, source->format)) {
    if (!convert_packed(source, r32, c32, h32, w32, dest, dr32, dc32)) return fail(0, nullptr, nullptr);
    return dest;
  }
  Plan plan{};
  plan_of(format, source->format, &plan);
  convert_window(source, r32, c32, h32, w32, dest, dr32, dc32, plan);
  return dest;
}

namespace {

constexpr const char* kChannelFile = "image_channel";

// One channel extractor: element k of the n elements of every pixel of the window, for the pixel types it accepts.
// Each is named for its format and channel, the name its refusal carries.
struct ChannelExtractor {
  const char* name;
  uint32_t format;
  uint32_t channel;
  int elements;
  int element;
};

constexpr ChannelExtractor kChannelExtractors[] = {
    {"gla_extract_intensity", KYR_FORMAT_GREY_ALPHA, KYR_CHANNEL_INTENSITY, 2, 0},
    {"gla_extract_alpha", KYR_FORMAT_GREY_ALPHA, KYR_CHANNEL_ALPHA, 2, 1},
    {"rgb_extract_red", KYR_FORMAT_RGB, KYR_CHANNEL_RED, 3, 0},
    {"rgb_extract_green", KYR_FORMAT_RGB, KYR_CHANNEL_GREEN, 3, 1},
    {"rgb_extract_blue", KYR_FORMAT_RGB, KYR_CHANNEL_BLUE, 3, 2},
    {"rgba_extract_red", KYR_FORMAT_RGBA, KYR_CHANNEL_RED, 4, 0},
    {"rgba_extract_green", KYR_FORMAT_RGBA, KYR_CHANNEL_GREEN, 4, 1},
    {"rgba_extract_blue", KYR_FORMAT_RGBA, KYR_CHANNEL_BLUE, 4, 2},
    {"rgba_extract_alpha", KYR_FORMAT_RGBA, KYR_CHANNEL_ALPHA, 4, 3},
    {"bgr_extract_red", KYR_FORMAT_BGR, KYR_CHANNEL_RED, 3, 2},
    {"bgr_extract_green", KYR_FORMAT_BGR, KYR_CHANNEL_GREEN, 3, 1},
    {"bgr_extract_blue", KYR_FORMAT_BGR, KYR_CHANNEL_BLUE, 3, 0},
    {"bgra_extract_red", KYR_FORMAT_BGRA, KYR_CHANNEL_RED, 4, 2},
    {"bgra_extract_green", KYR_FORMAT_BGRA, KYR_CHANNEL_GREEN, 4, 1},
    {"bgra_extract_blue", KYR_FORMAT_BGRA, KYR_CHANNEL_BLUE, 4, 0},
    {"bgra_extract_alpha", KYR_FORMAT_BGRA, KYR_CHANNEL_ALPHA, 4, 3},
    {"vfield2D_extract_x", KYR_FORMAT_VFIELD2D, KYR_CHANNEL_X, 2, 0},
    {"vfield2D_extract_y", KYR_FORMAT_VFIELD2D, KYR_CHANNEL_Y, 2, 1},
    {"vfield3D_extract_x", KYR_FORMAT_VFIELD3D, KYR_CHANNEL_X, 3, 0},
    {"vfield3D_extract_y", KYR_FORMAT_VFIELD3D, KYR_CHANNEL_Y, 3, 1},
    {"vfield3D_extract_z", KYR_FORMAT_VFIELD3D, KYR_CHANNEL_Z, 3, 2},
};

bool has_channels(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY:
    case KYR_FORMAT_GREY_ALPHA:
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_BGRA:
    case KYR_FORMAT_VFIELD2D:
    case KYR_FORMAT_VFIELD3D: return true;
    default: return false;
  }
}

// Vector fields hold signed integers and floating point; colour and grey-alpha channels stop short of doubles.
bool extractor_accepts(const ChannelExtractor& x, uint32_t t) {
  if (x.format == KYR_FORMAT_VFIELD2D || x.format == KYR_FORMAT_VFIELD3D)
    return t == KYR_SHORT || t == KYR_INT || t == KYR_FLOAT || t == KYR_DOUBLE;
  return t == KYR_UCHAR || t == KYR_SHORT || t == KYR_USHORT || t == KYR_INT || t == KYR_UINT || t == KYR_FLOAT;
}

Kyr_Image* run_extractor(const ChannelExtractor& x, const Kyr_Image* source, uint32_t r0, uint32_t c0, uint64_t height,
                         uint64_t width, Kyr_Image* dest) {
  if (!extractor_accepts(x, source->type)) {
    KYR_ERR_NEW(x.name, KYR_ERR_BAD_TYPE, kChannelFile, "image conversion", 0);
    return nullptr;
  }
  const int bytes = channel_bytes(source->type);
  for (uint64_t a = height; a-- > 0;)
    for (uint64_t i = width; i-- > 0;)
      std::memcpy(dest->row_ptrs[a] + i * bytes, source->row_ptrs[r0 + a] + ((c0 + i) * x.elements + x.element) * bytes,
                  bytes);
  return dest;
}

}  // namespace

Kyr_Image* kyr_image_extract_channel_q(const Kyr_Image* source, uint32_t channel, uint32_t r0, uint32_t c0,
                                       uint64_t height, uint64_t width, Kyr_Image* dest) {
  // The destination takes its shape first, whatever follows.
  const uint32_t type = source->type;
  const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_GREY, type, width, 0);
  const bool formed = !dest;
  dest = dest ? kyr_image_set_format_type_dims(dest, KYR_FORMAT_GREY, type, height, width, stride, 1)
              : kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, height, width, stride, 1, nullptr, 0, nullptr, 0);
  if (!dest) {
    KYR_ERR("kyr_image_extract_channel_q", KYR_ERR_FAILED, kChannelFile, "", 0);
    return nullptr;
  }
  auto fail = [&]() -> Kyr_Image* {
    if (formed) dest->free_func(dest);
    return nullptr;
  };
  if (!has_channels(source->format)) {
    KYR_ERR_NEW("kyr_image_extract_channel_q", KYR_ERR_BAD_IMAGE_TYPE, kChannelFile, "", 0);
    return fail();
  }
  const ChannelExtractor* extractor = nullptr;
  for (const ChannelExtractor& x : kChannelExtractors)
    if (x.format == source->format && x.channel == channel) extractor = &x;
  const bool grey = source->format == KYR_FORMAT_GREY;
  if (grey ? channel != KYR_CHANNEL_INTENSITY : !extractor) {
    KYR_ERR_NEW("kyr_image_extract_channel_q", KYR_ERR_CHANNEL, kChannelFile, "", 0);
    return fail();
  }
  Kyr_Image* filled = grey ? kyr_image_extract_q(source, static_cast<int32_t>(r0), static_cast<int32_t>(c0), height,
                                                 width, KYR_FORMAT_GREY, type, 1, dest)
                           : run_extractor(*extractor, source, r0, c0, height, width, dest);
  if (!filled) {
    KYR_ERR("kyr_image_extract_channel_q", KYR_ERR_FAILED, kChannelFile, "", 0);
    return fail();
  }
  dest->offset_x = source->offset_x + static_cast<int32_t>(c0);
  dest->offset_y = source->offset_y + static_cast<int32_t>(r0);
  dest->tag = source->tag;
  return dest;
}
