// 2×2 halving under optional validity masks, and pyramids of halved images. Output pixel (i, j) comes from the
// block (2i, 2j), (2i, 2j+1), (2i+1, 2j), (2i+1, 2j+1), summed in that order; an odd last row or column is dropped.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kyrrel/filter/filter.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kFile = "image_pyramid";

// The arithmetic of one element type: Sum holds block sums, Wide count-weighted sums.
template <typename T>
struct Kind {
  using Sum = std::conditional_t<sizeof(T) == 1, uint16_t, std::conditional_t<sizeof(T) == 2, uint32_t, uint64_t>>;
  using Wide = std::conditional_t<sizeof(T) == 4, uint64_t, uint32_t>;
  static T plain(T a, T b, T c, T d) { return static_cast<T>((Sum(a) + b + c + d + 2) >> 2); }
  static T partial(Wide s) { return static_cast<T>((s + 2) >> 2); }
  static T divided(Wide s, uint32_t n) { return static_cast<T>((s + n / 2) / n); }
  static Wide weight(T v, uint32_t w) { return static_cast<Wide>(v) * w; }
};
// Vector fields of signed 16-bit components. The averages divide as signed integers, truncating toward zero, so a
// negative mean rounds up where a positive one rounds to nearest.
template <>
struct Kind<int16_t> {
  using Wide = int32_t;
  static int16_t plain(int16_t a, int16_t b, int16_t c, int16_t d) {
    return static_cast<int16_t>((int32_t(a) + b + c + d + 2) / 4);
  }
  static int16_t partial(Wide s) { return static_cast<int16_t>((s + 2) / 4); }
  static int16_t divided(Wide s, uint32_t n) {
    return static_cast<int16_t>((s + static_cast<int32_t>(n / 2)) / static_cast<int32_t>(n));
  }
  static Wide weight(int16_t v, uint32_t w) { return v * static_cast<int32_t>(w); }
};
template <typename F>
struct FloatKind {
  using Wide = F;
  static F plain(F a, F b, F c, F d) { return F(0.25) * (((a + b) + c) + d); }
  static F partial(Wide s) { return F(0.25) * s; }
  static F divided(Wide s, uint32_t n) { return s / static_cast<F>(n); }
  static Wide weight(F v, uint32_t w) { return static_cast<F>(w) * v; }
};
template <>
struct Kind<float> : FloatKind<float> {};
template <>
struct Kind<double> : FloatKind<double> {};

struct Masks {
  const Kyr_Image* mask;
  Kyr_Image* out_mask;
  uint32_t mode, valid, count;
};

/// The two bits of columns c and c + 1 (c even, so both lie in one word) of a bit row.
uint32_t bit_pair(const Kyr_BitArray& row, uint64_t c) { return (row.data[c >> 5] >> (c & 31)) & 3u; }
void set_bit(Kyr_BitArray& row, uint64_t c) { row.data[c >> 5] |= 1u << (c & 31); }

// The validity of a block's four pixels in block order: 0 or 1 from a bit mask, the counts of a count mask.
struct BitWeights {
  const Kyr_BitArray* rows;
  void operator()(uint64_t i, uint64_t j, uint32_t w[4]) const {
    uint32_t top = bit_pair(rows[2 * i], 2 * j), bottom = bit_pair(rows[2 * i + 1], 2 * j);
    w[0] = top & 1, w[1] = top >> 1, w[2] = bottom & 1, w[3] = bottom >> 1;
  }
};
struct CountWeights {
  uint8_t* const* rows;
  void operator()(uint64_t i, uint64_t j, uint32_t w[4]) const {
    const uint16_t* top = reinterpret_cast<const uint16_t*>(rows[2 * i]) + 2 * j;
    const uint16_t* bottom = reinterpret_cast<const uint16_t*>(rows[2 * i + 1]) + 2 * j;
    w[0] = top[0], w[1] = top[1], w[2] = bottom[0], w[3] = bottom[1];
  }
};

/// The cases of the member rule, each run as a loop of its own.
enum class Rule {
  plain,     ///< no source mask: the plain average
  strict,    ///< valid threshold 4: the plain average of fully valid blocks
  partial,   ///< bit-mask mode: the partial average of blocks with enough valid pixels
  counted,   ///< counting mode over a bit mask: the mean of the valid pixels, with their number
  weighted,  ///< counting mode over a count mask: the count-weighted mean, with the total count
};

/// False, part way through, at a block whose counts total more than a count mask can hold: the 16-bit members' sums
/// would wrap.
template <Rule rule, typename T, int channels, typename Weights>
bool halve_by(const Kyr_Image* image, Kyr_Image* out, const Masks& m, Weights weights) {
  using K = Kind<T>;
  for (uint64_t i = out->height; i-- > 0;) {
    const T* top_row = reinterpret_cast<const T*>(image->row_ptrs[2 * i]);
    const T* bottom_row = reinterpret_cast<const T*>(image->row_ptrs[2 * i + 1]);
    T* out_row = reinterpret_cast<T*>(out->row_ptrs[i]);
    for (uint64_t j = out->width; j-- > 0;) {
      const T* px[4] = {top_row + 2 * j * channels, top_row + (2 * j + 1) * channels, bottom_row + 2 * j * channels,
                        bottom_row + (2 * j + 1) * channels};
      T* o = out_row + j * channels;
      auto plain = [&] {
        for (int c = 0; c < channels; ++c) o[c] = K::plain(px[0][c], px[1][c], px[2][c], px[3][c]);
      };
      if constexpr (rule == Rule::plain) {
        plain();
      } else {
        uint32_t w[4];
        weights(i, j, w);
        const uint32_t n = (w[0] != 0) + (w[1] != 0) + (w[2] != 0) + (w[3] != 0);
        auto sum = [&](int c, bool weighted) {
          typename K::Wide s = 0;
          for (int b = 0; b < 4; ++b)
            if (w[b]) s += weighted ? K::weight(px[b][c], w[b]) : px[b][c];
          return s;
        };
        auto count = [&](uint32_t v) {
          reinterpret_cast<uint16_t*>(m.out_mask->row_ptrs[i])[j] = static_cast<uint16_t>(v);
        };
        if constexpr (rule == Rule::strict) {
          if (n == 4) {
            plain();
            set_bit(m.out_mask->bit_rows[i], j);
          }
        } else if constexpr (rule == Rule::partial) {
          if (n == 4) {
            plain();
            set_bit(m.out_mask->bit_rows[i], j);
          } else if (n >= m.valid) {
            for (int c = 0; c < channels; ++c) o[c] = K::partial(sum(c, false));
            set_bit(m.out_mask->bit_rows[i], j);
          }
        } else if constexpr (rule == Rule::counted) {
          if (n == 4) {
            plain();
            count(4);
          } else if (n >= m.count && n > 0) {
            for (int c = 0; c < channels; ++c) o[c] = K::divided(sum(c, false), n);
            count(n);
          }
        } else {
          const uint32_t total = w[0] + w[1] + w[2] + w[3];
          if (total > 0xFFFF) return false;
          if (total >= m.count && total > 0) {
            for (int c = 0; c < channels; ++c) o[c] = K::divided(sum(c, true), total);
            count(total);
          }
        }
      }
    }
  }
  return true;
}

/// Runs the loop of the rule's case, reading the source mask's bits or counts as its pixel type says.
template <Rule rule, typename T, int channels>
bool halve_masked(const Kyr_Image* image, Kyr_Image* out, const Masks& m) {
  if (m.mask->type == KYR_BOOL) return halve_by<rule, T, channels>(image, out, m, BitWeights{m.mask->bit_rows});
  return halve_by<rule, T, channels>(image, out, m, CountWeights{m.mask->row_ptrs});
}

/// The member routine of `channels` channels of element type T: the case of the member rule is chosen once. It fails
/// only on a count mask whose block totals pass 65535.
template <typename T, int channels>
Kyr_Bool halve_member(const Kyr_Image* image, const Kyr_Image* mask, uint32_t mask_mode, uint32_t valid_threshold,
                      Kyr_Image* out, Kyr_Image* out_mask, uint32_t count_threshold) {
  const Masks m{mask, out_mask, mask_mode, valid_threshold, count_threshold};
  if (!mask) return halve_by<Rule::plain, T, channels>(image, out, m, nullptr);
  if (valid_threshold >= 4) return halve_masked<Rule::strict, T, channels>(image, out, m);
  if (mask_mode != 1) return halve_masked<Rule::partial, T, channels>(image, out, m);
  if (mask->type == KYR_BOOL) return halve_by<Rule::counted, T, channels>(image, out, m, BitWeights{mask->bit_rows});
  return halve_by<Rule::weighted, T, channels>(image, out, m, CountWeights{mask->row_ptrs});
}

Kyr_Bool halve_bits(const Kyr_Image* image, const Kyr_Image*, uint32_t, uint32_t valid, Kyr_Image* out, Kyr_Image*,
                    uint32_t) {
  for (uint64_t i = out->height; i-- > 0;)
    for (uint64_t j = out->width; j-- > 0;) {
      const uint32_t block = bit_pair(image->bit_rows[2 * i], 2 * j) | bit_pair(image->bit_rows[2 * i + 1], 2 * j) << 2;
      const uint32_t n = static_cast<uint32_t>(std::popcount(block));
      if (n == 4 || n >= valid) set_bit(out->bit_rows[i], j);
    }
  return 1;
}

}  // namespace

const Kyr_HalveRoutine halve_size_gl_uc = halve_member<uint8_t, 1>, halve_size_gl_us = halve_member<uint16_t, 1>,
                       halve_size_gl_ui = halve_member<uint32_t, 1>, halve_size_gl_f = halve_member<float, 1>,
                       halve_size_gl_d = halve_member<double, 1>, halve_size_gl_b = halve_bits;
const Kyr_HalveRoutine halve_size_rgb_uc = halve_member<uint8_t, 3>, halve_size_rgb_us = halve_member<uint16_t, 3>,
                       halve_size_rgb_ui = halve_member<uint32_t, 3>, halve_size_rgb_f = halve_member<float, 3>,
                       halve_size_rgb_d = halve_member<double, 3>, halve_size_bgr_f = halve_member<float, 3>,
                       halve_size_bgr_d = halve_member<double, 3>;
const Kyr_HalveRoutine halve_size_rgba_uc = halve_member<uint8_t, 4>, halve_size_rgba_us = halve_member<uint16_t, 4>,
                       halve_size_rgba_ui = halve_member<uint32_t, 4>, halve_size_rgba_f = halve_member<float, 4>,
                       halve_size_rgba_d = halve_member<double, 4>, halve_size_bgra_f = halve_member<float, 4>,
                       halve_size_bgra_d = halve_member<double, 4>;
const Kyr_HalveRoutine halve_size_vfield2D_s = halve_member<int16_t, 2>, halve_size_vfield2D_f = halve_member<float, 2>,
                       halve_size_vfield2D_d = halve_member<double, 2>,
                       halve_size_vfield3D_s = halve_member<int16_t, 3>, halve_size_vfield3D_f = halve_member<float, 3>,
                       halve_size_vfield3D_d = halve_member<double, 3>;

namespace {

/// The member routine of each format and pixel type; a pair that isn't listed is rejected.
struct Member {
  uint32_t format, type;
  const Kyr_HalveRoutine* routine;
};
const Member kMembers[] = {
    {KYR_FORMAT_GREY, KYR_UCHAR, &halve_size_gl_uc},
    {KYR_FORMAT_GREY, KYR_USHORT, &halve_size_gl_us},
    {KYR_FORMAT_GREY, KYR_UINT, &halve_size_gl_ui},
    {KYR_FORMAT_GREY, KYR_FLOAT, &halve_size_gl_f},
    {KYR_FORMAT_GREY, KYR_DOUBLE, &halve_size_gl_d},
    {KYR_FORMAT_GREY, KYR_BOOL, &halve_size_gl_b},
    {KYR_FORMAT_RGB, KYR_UCHAR, &halve_size_rgb_uc},
    {KYR_FORMAT_RGB, KYR_USHORT, &halve_size_rgb_us},
    {KYR_FORMAT_RGB, KYR_UINT, &halve_size_rgb_ui},
    {KYR_FORMAT_RGB, KYR_FLOAT, &halve_size_rgb_f},
    {KYR_FORMAT_RGB, KYR_DOUBLE, &halve_size_rgb_d},
    {KYR_FORMAT_BGR, KYR_UCHAR, &halve_size_rgb_uc},
    {KYR_FORMAT_BGR, KYR_USHORT, &halve_size_rgb_us},
    {KYR_FORMAT_BGR, KYR_UINT, &halve_size_rgb_ui},
    {KYR_FORMAT_BGR, KYR_FLOAT, &halve_size_bgr_f},
    {KYR_FORMAT_BGR, KYR_DOUBLE, &halve_size_bgr_d},
    {KYR_FORMAT_RGBA, KYR_UCHAR, &halve_size_rgba_uc},
    {KYR_FORMAT_RGBA, KYR_USHORT, &halve_size_rgba_us},
    {KYR_FORMAT_RGBA, KYR_UINT, &halve_size_rgba_ui},
    {KYR_FORMAT_RGBA, KYR_FLOAT, &halve_size_rgba_f},
    {KYR_FORMAT_RGBA, KYR_DOUBLE, &halve_size_rgba_d},
    {KYR_FORMAT_BGRA, KYR_UCHAR, &halve_size_rgba_uc},
    {KYR_FORMAT_BGRA, KYR_USHORT, &halve_size_rgba_us},
    {KYR_FORMAT_BGRA, KYR_UINT, &halve_size_rgba_ui},
    {KYR_FORMAT_BGRA, KYR_FLOAT, &halve_size_bgra_f},
    {KYR_FORMAT_BGRA, KYR_DOUBLE, &halve_size_bgra_d},
    {KYR_FORMAT_VFIELD2D, KYR_SHORT, &halve_size_vfield2D_s},
    {KYR_FORMAT_VFIELD2D, KYR_FLOAT, &halve_size_vfield2D_f},
    {KYR_FORMAT_VFIELD2D, KYR_DOUBLE, &halve_size_vfield2D_d},
    {KYR_FORMAT_VFIELD3D, KYR_SHORT, &halve_size_vfield3D_s},
    {KYR_FORMAT_VFIELD3D, KYR_FLOAT, &halve_size_vfield3D_f},
    {KYR_FORMAT_VFIELD3D, KYR_DOUBLE, &halve_size_vfield3D_d},
};

/// The member routine of a format and pixel type, or null with the code of the refusal.
const Kyr_HalveRoutine* member_of(uint32_t format, uint32_t type, int* code) {
  *code = KYR_ERR_BAD_IMAGE_FORMAT;
  for (const Member& member : kMembers) {
    if (member.format != format) continue;
    *code = KYR_ERR_BAD_IMAGE_TYPE;
    if (member.type == type) {
      *code = 0;
      return member.routine;
    }
  }
  return nullptr;
}

Kyr_Image* shaped(Kyr_Image* slot, uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  uint64_t stride = kyr_image_min_stride(format, type, width, 0);
  return slot ? kyr_image_set_format_type_dims(slot, format, type, height, width, stride, 1)
              : kyr_image_form_gen(nullptr, format, type, height, width, stride, 1, nullptr, 0, nullptr, 0);
}

// Failures are recorded at the lines that this halving's traces have always shown.
constexpr int kOutputLine = 8784, kOutputMaskLine = 8815, kOtherFormatLine = 9040, kMemberFailedLine = 9048,
              kHalveSizeLine = 9069, kLevelArrayLine = 9130, kLevelHalvingLine = 9170, kQuarteringLine = 9181,
              kBitMaskLine = 9199;

/// The line of a refusal of a format's pixel type.
int pixel_type_line(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 8853;
    case KYR_FORMAT_RGB: return 8886;
    case KYR_FORMAT_RGBA: return 8918;
    case KYR_FORMAT_BGR: return 8951;
    case KYR_FORMAT_BGRA: return 8983;
    case KYR_FORMAT_VFIELD2D: return 9007;
    case KYR_FORMAT_VFIELD3D: return 9031;
    default: return kOtherFormatLine;
  }
}

/// A record of a failure: `fresh` clears the trace first, for a failure found here rather than in a callee.
void record(const char* func, int code, int line, bool fresh, int number = 0) {
  if (fresh) kyr_err_flush_trace();
  kyr_err_register_fileline(func, code, kFile, line, "", number);
}

}  // namespace

Kyr_Bool halve_size(const Kyr_Image* image, const Kyr_Image* mask, uint32_t mask_mode, uint32_t valid_threshold,
                    Kyr_Image** out, Kyr_Image** out_mask, uint32_t count_threshold) {
  uint64_t height = image->height / 2, width = image->width / 2;
  if (!(*out = shaped(*out, image->format, image->type, height, width))) {
    record("halve_size", KYR_ERR_FAILED, kOutputLine, false);
    return 0;
  }
  kyr_image_fill_zero(*out);
  if (mask) {
    uint32_t mask_type = mask_mode == 1 && valid_threshold < 4 ? KYR_USHORT : KYR_BOOL;
    if (!(*out_mask = shaped(*out_mask, KYR_FORMAT_GREY, mask_type, height, width))) {
      record("halve_size", KYR_ERR_FAILED, kOutputMaskLine, false);
      return 0;
    }
    kyr_image_fill_zero(*out_mask);
  }
  int code = 0;
  bool ok = false;
  if (const Kyr_HalveRoutine* routine = member_of(image->format, image->type, &code)) {
    ok = (*routine)(image, mask, mask_mode, valid_threshold, *out, mask ? *out_mask : nullptr, count_threshold);
    if (!ok) record("halve_size", KYR_ERR_FAILED, kMemberFailedLine, false);
  } else {
    record("halve_size", code, code == KYR_ERR_BAD_IMAGE_TYPE ? pixel_type_line(image->format) : kOtherFormatLine,
           true);
  }
  if (!ok) {
    (*out)->free_func(*out);
    *out = nullptr;
    if (mask) {
      (*out_mask)->free_func(*out_mask);
      *out_mask = nullptr;
    }
    return 0;
  }
  return 1;
}

int halve_size_refusal(uint32_t format, uint32_t type) {
  int code = 0;
  member_of(format, type, &code);
  return code;
}

Kyr_Image* kyr_image_halve_size(const Kyr_Image* image, Kyr_Image* out) {
  if (!halve_size(image, nullptr, 0, 4, &out, nullptr, 4)) {
    record("kyr_image_halve_size", KYR_ERR_FAILED, kHalveSizeLine, false);
    return nullptr;
  }
  return out;
}

Kyr_Bool quarter_counts(Kyr_Image* count_mask) {
  auto* counts = reinterpret_cast<uint16_t*>(count_mask->row_ptrs[0]);
  for (uint64_t k = 0; k < count_mask->height * count_mask->width; ++k) counts[k] >>= 2;
  return 1;
}

Kyr_Bool kyr_image_pyramid_build(Kyr_Image* image, Kyr_Image* mask, uint32_t levels, uint32_t mask_mode,
                                 uint32_t valid_threshold, Kyr_Image** images, Kyr_Image** masks,
                                 Kyr_ImagePyramid** pyramid) {
  size_t bytes = sizeof(Kyr_ImagePyramid) * levels;
  // An array without level 0 has nowhere to keep the caller's image.
  auto* p = levels ? static_cast<Kyr_ImagePyramid*>(std::malloc(bytes)) : nullptr;
  *pyramid = p;
  if (!p) {
    record("kyr_image_pyramid_build", KYR_ERR_NO_MEMORY, kLevelArrayLine, true, static_cast<int>(bytes));
    return 0;
  }
  p[0] = {image, mask, 0, 0};
  for (uint32_t k = 1; k < levels; ++k) {
    Kyr_Image* given_image = images ? images[k - 1] : nullptr;
    Kyr_Image* given_mask = masks ? masks[k - 1] : nullptr;
    p[k] = {given_image, given_mask, given_image == nullptr, given_mask == nullptr};
  }
  bool counting = mask && mask_mode == 1 && valid_threshold < 4;
  uint32_t t = valid_threshold;
  for (uint32_t k = 1; k < levels; ++k) {
    if (!halve_size(p[k - 1].image, p[k - 1].mask, mask_mode, valid_threshold, &p[k].image, mask ? &p[k].mask : nullptr,
                    t)) {
      record("kyr_image_pyramid_build", KYR_ERR_FAILED, kLevelHalvingLine, false);
      return 0;
    }
    if (counting) {
      if (k < 7) {
        t *= 4;
      } else if (!quarter_counts(p[k].mask)) {
        record("kyr_image_pyramid_build", KYR_ERR_FAILED, kQuarteringLine, false);
        return 0;
      }
    }
  }
  if (counting && levels > 1) {
    Kyr_Image* scratch = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, p[1].mask->height, p[1].mask->width,
                                            (p[1].mask->width + 31) / 32 * 4, 1, nullptr, 0, nullptr, 0);
    for (uint32_t k = 1; k < levels; ++k) {
      Kyr_Image* m = p[k].mask;
      if (!scratch || !kyr_image_extract_q(m, 0, 0, m->height, m->width, KYR_FORMAT_GREY, KYR_BOOL, 1, scratch) ||
          !scratch->copy_func(scratch, m)) {
        record("kyr_image_pyramid_build", KYR_ERR_FAILED, kBitMaskLine, false);
        if (scratch) scratch->free_func(scratch);
        return 0;
      }
    }
    scratch->free_func(scratch);
  }
  return 1;
}

void kyr_image_pyramid_free(Kyr_ImagePyramid* pyramid, uint32_t levels, int release_level0) {
  auto release = [](Kyr_ImagePyramid& level) {
    if (level.mask && level.mask_owned && level.mask->free_func) level.mask->free_func(level.mask);
    level.mask = nullptr;
    if (level.image_owned && level.image) level.image->free_func(level.image);
    level.image = nullptr;
  };
  for (uint32_t k = levels; k-- > 1;) release(pyramid[k]);
  if (release_level0 && levels > 0) release(pyramid[0]);
  std::free(pyramid);
}
