// Conversion of single pixels between formats and channel types, by the same channel rules as extraction. Within
// the RGB and the BGR families channels keep their order; colour becomes grey by the 79, 156, 21 weights.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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

bool plain_type(uint32_t type) {
  return type == KYR_UCHAR || type == KYR_USHORT || type == KYR_UINT || type == KYR_FLOAT || type == KYR_DOUBLE;
}

/// Grey to grey between two different channel types: the plain types, int and binary, each to the targets it has a
/// rule for (int to the floating types and binary only, binary to everything but int).
int grey_type_error(uint32_t s, uint32_t t) {
  const auto bit = [](uint32_t type) { return type < 32 ? 1u << type : 0u; };
  const uint32_t uc = bit(KYR_UCHAR), us = bit(KYR_USHORT), i = bit(KYR_INT), ui = bit(KYR_UINT), f = bit(KYR_FLOAT),
                 d = bit(KYR_DOUBLE), b = bit(KYR_BOOL);
  uint32_t targets = 0;
  switch (s) {
    case KYR_UCHAR: targets = us | ui | f | d | b; break;
    case KYR_USHORT: targets = uc | ui | f | d | b; break;
    case KYR_INT: targets = f | d | b; break;
    case KYR_UINT: targets = uc | us | f | d | b; break;
    case KYR_FLOAT: targets = uc | us | i | ui | d | b; break;
    case KYR_DOUBLE: targets = uc | us | i | ui | f | b; break;
    case KYR_BOOL: targets = uc | us | ui | f | d; break;
    default: return KYR_ERR_BAD_IMAGE_FORMAT;
  }
  return targets & bit(t) ? 0 : KYR_ERR_BAD_IMAGE_TYPE;
}

/// The code of a conversion between grey-alpha, colour and vector-field pixels whose channel types the converter of
/// the pair has no branch for: 39 for the source's type, 38 for the destination's; 0 when it has one. Grey sources
/// keep the channel rules of their own.
int pair_type_error(uint32_t source, uint32_t s, uint32_t target, uint32_t t) {
  const bool colour = source == KYR_FORMAT_RGB || source == KYR_FORMAT_BGR;
  if (target == KYR_FORMAT_VFIELD2D && colour) return s == KYR_FLOAT && t == KYR_FLOAT ? 0 : KYR_ERR_BAD_IMAGE_TYPE;
  if (source == KYR_FORMAT_VFIELD2D) {
    const auto field = [](uint32_t type) {
      return type == KYR_SHORT || type == KYR_INT || type == KYR_FLOAT || type == KYR_DOUBLE;
    };
    return !field(s) ? KYR_ERR_BAD_IMAGE_FORMAT : !field(t) ? KYR_ERR_BAD_IMAGE_TYPE : 0;
  }
  // A grey pixel becomes a pixel of another format from the five plain types alone; grey to grey has its own rules.
  if (source == KYR_FORMAT_GREY && target == KYR_FORMAT_GREY) return grey_type_error(s, t);
  if (source == KYR_FORMAT_GREY)
    return !plain_type(s) ? KYR_ERR_BAD_IMAGE_FORMAT : !plain_type(t) ? KYR_ERR_BAD_IMAGE_TYPE : 0;
  const bool handled =
      source == KYR_FORMAT_GREY_ALPHA || colour || source == KYR_FORMAT_RGBA || source == KYR_FORMAT_BGRA;
  if (!handled) return 0;
  // Between colour pixels of one format an int source goes to the floating types alone.
  if (source == target && source != KYR_FORMAT_GREY_ALPHA && s == KYR_INT)
    return t == KYR_FLOAT || t == KYR_DOUBLE ? 0 : KYR_ERR_BAD_IMAGE_TYPE;
  if (!plain_type(s)) return KYR_ERR_BAD_IMAGE_FORMAT;
  return plain_type(t) ? 0 : KYR_ERR_BAD_IMAGE_TYPE;
}

/// One vector-field component from type s to type t; the short pairs exist only for vector fields.
template <class F>
void field_from_floating(F x, uint32_t t, unsigned char* out) {
  if (t == KYR_SHORT) {
    const int16_t v = x < -1 ? int16_t(-32768) : x < 1 ? static_cast<int16_t>(x * F(32768)) : int16_t(32767);
    std::memcpy(out, &v, sizeof v);
  } else if (t == KYR_INT) {
    const int32_t v = x < -1 ? INT32_MIN : x < 1 ? static_cast<int32_t>(x * F(2147483648.0)) : INT32_MAX;
    std::memcpy(out, &v, sizeof v);
  } else if (t == KYR_FLOAT) {
    const float v = static_cast<float>(x);
    std::memcpy(out, &v, sizeof v);
  } else {
    const double v = static_cast<double>(x);
    std::memcpy(out, &v, sizeof v);
  }
}

void field_component(const unsigned char* in, uint32_t s, uint32_t t, unsigned char* out) {
  const auto put = [&](auto v) { std::memcpy(out, &v, sizeof v); };
  if (s == KYR_SHORT) {
    int16_t v;
    std::memcpy(&v, in, sizeof v);
    // Only -32768 × 65538 lies outside the 32-bit range; it stops at the range's end.
    if (t == KYR_INT) put(static_cast<int32_t>(std::max<int64_t>(int64_t(v) * 65538, INT32_MIN)));
    if (t == KYR_FLOAT) put(float(v) / 32767.0f);
    if (t == KYR_DOUBLE) put(double(v) / 32767.0);
  } else if (s == KYR_INT) {
    int32_t v;
    std::memcpy(&v, in, sizeof v);
    if (t == KYR_SHORT) put(static_cast<int16_t>(v / 65538));
    if (t == KYR_FLOAT) put(static_cast<float>(v) / 2147483648.0f);
    if (t == KYR_DOUBLE) put(double(v) / 2147483647.0);
  } else if (s == KYR_FLOAT) {
    float v;
    std::memcpy(&v, in, sizeof v);
    field_from_floating(v, t, out);
  } else {
    double v;
    std::memcpy(&v, in, sizeof v);
    field_from_floating(v, t, out);
  }
}

/// The format's word in a converter's name.
const char* format_word(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return "gl";
    case KYR_FORMAT_GREY_ALPHA: return "gla";
    case KYR_FORMAT_RGB: return "rgb";
    case KYR_FORMAT_RGBA: return "rgba";
    case KYR_FORMAT_BGR: return "bgr";
    case KYR_FORMAT_BGRA: return "bgra";
    default: return "vfield2D";
  }
}

/// The converter of a pair of formats by its name, convert_pixel_gl_rgb and so on: a refusal names it. The names are
/// kept for the program's life: a held error trace keeps the pointer after the conversion has returned.
const char* converter_name(uint32_t source, uint32_t target) {
  static const uint32_t kFormats[] = {KYR_FORMAT_GREY, KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_RGB,     KYR_FORMAT_RGBA,
                                      KYR_FORMAT_BGR,  KYR_FORMAT_BGRA,       KYR_FORMAT_VFIELD2D};
  constexpr size_t kCount = std::size(kFormats);
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const uint32_t from : kFormats)
      for (const uint32_t to : kFormats)
        all.push_back(std::string("convert_pixel_") + format_word(from) + "_" + format_word(to));
    return all;
  }();
  // Every format outside the table has the vector field's word.
  const auto index = [&](uint32_t format) {
    for (size_t k = 0; k < kCount; ++k)
      if (kFormats[k] == format) return k;
    return kCount - 1;
  };
  return names[index(source) * kCount + index(target)].c_str();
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
  if (static_cast<uint32_t>(source->format) == format && static_cast<uint32_t>(source->type) == type) {
    *result = *source;
    return 1;
  }
  // Without a converter for the pair the entry refuses on its own; a converter's refusal is registered under the
  // converter's name with the entry's failure above it.
  const auto refuse = [&](int code) { return int(fail(error_code, code, "kyr_image_convert_pixel")); };
  auto fail_entry = [&](int code) {
    if (!fail(error_code, code, converter_name(source->format, format))) {
      if (!error_code) KYR_ERR("kyr_image_convert_pixel", KYR_ERR_FAILED, kFile, "", 0);
    }
    return 0;
  };
  int sc = channels_of(source->format), tc = channels_of(format);
  if (!sc || source->format == KYR_FORMAT_VFIELD3D) return refuse(KYR_ERR_BAD_IMAGE_FORMAT);
  int plan[4];
  if (!tc || !plan_of(source->format, format, plan)) return refuse(KYR_ERR_BAD_IMAGE_TYPE);
  if (const int code = pair_type_error(source->format, source->type, format, type)) return fail_entry(code);
  if (source->format == KYR_FORMAT_VFIELD2D && format == KYR_FORMAT_VFIELD2D) {
    Kyr_Pixel out{};
    out.format = format;
    out.type = type;
    const size_t sb = kyr_image_pixel_size(KYR_FORMAT_GREY, source->type),
                 tb = kyr_image_pixel_size(KYR_FORMAT_GREY, type);
    for (int k = 0; k < 2; ++k)
      field_component(source->data.bytes + k * sb, source->type, type, out.data.bytes + k * tb);
    *result = out;
    return 1;
  }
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
      if (!weighted_grey(source->data.bytes, source->format, source->type, has_alpha(source->format), type, value))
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

int kyr_image_fill_zero_pixel(Kyr_Pixel* pixel) {
  const uint32_t format = pixel->format, type = pixel->type;
  const bool packed = format >= KYR_FORMAT_RGBX;
  const bool field = format == KYR_FORMAT_VFIELD2D || format == KYR_FORMAT_VFIELD3D;
  const bool typeRefused = type == KYR_BOOL || type == KYR_UINT10 || type == KYR_UINT12 ||
                           (type == KYR_POINTER && format != KYR_FORMAT_GREY) ||
                           (field && (type == KYR_UCHAR || type == KYR_USHORT || type == KYR_UINT)) ||
                           (type != KYR_POINTER && !kyr_image_pixel_size(format, type));
  const int code = packed ? KYR_ERR_BAD_IMAGE_FORMAT : typeRefused ? KYR_ERR_BAD_IMAGE_TYPE : 0;
  if (code) {
    KYR_ERR_NEW("kyr_image_fill_zero_pixel", code, kFile, code == KYR_ERR_BAD_IMAGE_FORMAT ? "image format" : "", 0);
    return 0;
  }
  // Every component of the format, and nothing else of the record.
  std::memset(pixel->data.bytes, 0, type == KYR_POINTER ? sizeof(void*) : kyr_image_pixel_size(format, type));
  return 1;
}
