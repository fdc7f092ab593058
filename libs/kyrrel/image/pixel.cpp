// Conversion of single pixels between formats and channel types, by the same channel rules as extraction. Within
// the RGB and the BGR families channels keep their order; colour becomes grey by the 79, 156, 21 weights.
#include <cstring>

#include "kyrrel/image/channel_values.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

using namespace kyr_image_detail;

constexpr const char* kFile = "pixel";

int channels_of(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_GREY_ALPHA:
    case KYR_FORMAT_VFIELD2D: return 2;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR: return 3;
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return 4;
    default: return 0;
  }
}

bool is_bgr(uint32_t f) { return f == KYR_FORMAT_BGR || f == KYR_FORMAT_BGRA; }
bool is_colour(uint32_t f) { return f >= KYR_FORMAT_RGB && f <= KYR_FORMAT_BGRA; }
bool has_alpha(uint32_t f) { return f == KYR_FORMAT_GREY_ALPHA || f == KYR_FORMAT_RGBA || f == KYR_FORMAT_BGRA; }

constexpr int kGrey = -1, kFull = -2;

// Per target channel: a source channel, the weighted grey level, or the full value. False for a pair of formats
// that has no converter.
bool plan_of(uint32_t source, uint32_t target, int* plan) {
  bool colour = is_colour(source);
  int alpha_at = has_alpha(source) ? channels_of(source) - 1 : kFull;
  switch (target) {
    case KYR_FORMAT_GREY:
      if (source == KYR_FORMAT_VFIELD2D) return false;
      plan[0] = colour ? kGrey : 0;
      return true;
    case KYR_FORMAT_GREY_ALPHA:
      if (source == KYR_FORMAT_VFIELD2D) return false;
      plan[0] = colour ? kGrey : 0, plan[1] = alpha_at;
      return true;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_BGRA: {
      if (source == KYR_FORMAT_VFIELD2D) return false;
      if (colour && is_bgr(source) != is_bgr(target)) return false;
      for (int k = 0; k < 3; ++k) plan[k] = colour ? k : 0;
      if (channels_of(target) == 4) plan[3] = alpha_at;
      return true;
    }
    case KYR_FORMAT_VFIELD2D:
      if (source == KYR_FORMAT_VFIELD2D) return plan[0] = 0, plan[1] = 1, true;
      if (source == KYR_FORMAT_RGB || source == KYR_FORMAT_BGR) return plan[0] = 0, plan[1] = 1, true;
      return false;
    default: return false;
  }
}

Kyr_Bool fail(int* error_code, int code, const char* func) {
  if (error_code)
    *error_code = code;
  else
    KYR_ERR_NEW(func, code, kFile, "", 0);
  return 0;
}

}  // namespace

int kyr_image_convert_pixel(const Kyr_Pixel* source, uint32_t format, uint32_t type, Kyr_Pixel* result,
                            int* error_code) {
  if (source->format == format && source->type == type) {
    *result = *source;
    return 1;
  }
  auto fail_entry = [&](int code) {
    if (!fail(error_code, code, "convert_pixel")) {
      if (!error_code) KYR_ERR("kyr_image_convert_pixel", KYR_ERR_FAILED, kFile, "", 0);
    }
    return 0;
  };
  int sc = channels_of(source->format), tc = channels_of(format);
  if (!sc || source->format == KYR_FORMAT_VFIELD3D) return fail_entry(KYR_ERR_FORMAT);
  int plan[4];
  if (!tc || !plan_of(source->format, format, plan)) return fail_entry(KYR_ERR_PIXEL_TYPE);
  bool bool_ok = (source->type != KYR_BOOL || source->format == KYR_FORMAT_GREY) &&
                 (type != KYR_BOOL || format == KYR_FORMAT_GREY);
  ChannelConvert channel = channel_converter(source->type, type);
  Kyr_Pixel out{};
  out.format = format;
  out.type = type;
  int sb = channel_bytes(source->type), tb = channel_bytes(type);
  unsigned char full[8] = {};
  full_value(type, full);
  for (int k = 0; k < tc; ++k) {
    unsigned char in[8] = {}, value[8] = {};
    if (plan[k] == kFull) {
      std::memcpy(value, full, sizeof value);
    } else if (plan[k] == kGrey) {
      // The weights take red first.
      unsigned char rgb[32];
      for (int c = 0; c < 3; ++c)
        std::memcpy(rgb + c * sb, source->data.bytes + (is_bgr(source->format) ? 2 - c : c) * sb, sb);
      if (!weighted_grey(rgb, source->type, has_alpha(source->format), type, value))
        return fail_entry(KYR_ERR_BAD_TYPE);
    } else {
      if (!channel || !bool_ok) return fail_entry(KYR_ERR_BAD_TYPE);
      if (source->type == KYR_BOOL)
        in[0] = source->data.i[0] != 0;
      else
        std::memcpy(in, source->data.bytes + plan[k] * sb, sb);
      channel(in, value);
    }
    if (type == KYR_BOOL)
      out.data.i[0] = value[0];
    else
      std::memcpy(out.data.bytes + k * tb, value, tb);
  }
  *result = out;
  return 1;
}

int kyr_image_fill_zero_pixel(Kyr_Pixel* pixel, uint32_t format, uint32_t type, int* error_code) {
  if (!kyr_image_pixel_size(format, type) && !(format == KYR_FORMAT_GREY && type == KYR_BOOL))
    return fail(error_code, format > KYR_FORMAT_YUV422 ? KYR_ERR_FORMAT : KYR_ERR_PIXEL_TYPE,
                "kyr_image_fill_zero_pixel");
  std::memset(pixel, 0, sizeof *pixel);
  pixel->format = format;
  pixel->type = type;
  return 1;
}
