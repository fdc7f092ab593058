/*
 * Converts single channel values between pixel types and reduces a colour pixel to one grey value
 * of a chosen type. channel_converter maps a pair of type codes to a function on untyped pointers,
 * which runs the matching specialisation of convert. weighted_grey picks the weighing routines of
 * the pixel's layout, then either writes the integer greys itself or passes a floating-point grey
 * through channel_converter. An unsupported pair shows up as a null function or a false result,
 * which the caller has to test.
 */
#include "kyrrel/image/channel_values.h"

#include "kyrrel/image/grey_weights.h"

namespace kyr_image_detail {
namespace {

// Declared without a general body, so a pair of types that has no specialisation below fails to
// build instead of falling back to a plain cast.
template <typename S, typename T>
T convert(S v);

// Floats below 0 give 0, below 1 trunc(v × scale) in the float's own precision, else (1 and above, or not a number)
// the maximum. The scale is a power of two where the conversion to floating point divides by the maximum, so the
// levels nearest full scale come back one above: 16-bit 65534 through a float gives 65535.
template <typename F, typename T>
T from_float(F v, F scale, T max) {
  if (v < 0) return 0;
  // Written as a negated comparison because not-a-number fails every ordering test: v >= 1 would
  // let it through to the integer cast, whose result is undefined.
  if (!(v < 1)) return max;
  // Multiplying by a power of two is exact, so a v below 1 stays below the scale and truncation
  // can't pass the maximum: 0.999 × 256 = 255.744 gives 255.
  return static_cast<T>(static_cast<int64_t>(v * scale));
}

// The signed counterpart of from_float, with full scale at 2^31: 0.5 gives 1073741824 and -1 gives
// INT32_MIN through the product itself. Values outside the range saturate before the cast, which
// would otherwise be undefined, and not-a-number fails both tests and ends as INT32_MAX.
template <typename F>
int32_t float_to_int(F v) {
  if (v < -1) return INT32_MIN;
  if (v < 1) return static_cast<int32_t>(v * static_cast<F>(2147483648.0));
  return INT32_MAX;
}

// Gives a typed conversion the untyped signature that channel_converter returns. Going through
// memcpy means neither pointer needs to be aligned, and since the source is read in full before
// the write, both may be the same address.
template <typename S, typename T>
void apply(const void* from, void* to) {
  S v;
  std::memcpy(&v, from, sizeof(S));
  T r = convert<S, T>(v);
  std::memcpy(to, &r, sizeof(T));
}

// The 10- and 12-bit grey words are plain 16-bit words here; their own conversions are below.
struct U10 {
  // The value sits in the upper ten bits, as the conversions to U10 leave the lower six clear. The
  // wrapper makes the type distinct from uint16_t, so that convert can be specialised for both.
  uint16_t w;
};
// A separate type because its scaling differs from that of a full 16-bit value: going to 8 bits it
// shifts by 8, where uint16_t divides by 257.
struct U12 {
  uint16_t w;
};
// Keeps truth values apart from 8-bit levels, which have the same size: a Bit of 1 becomes 255 in
// 8 bits, while a level of 1 has to stay 1.
struct Bit {
  uint8_t b;
};

// Copies the bytes without interpreting them, so one instance per width serves integer and
// floating-point channels alike.
template <typename T>
void same(const void* from, void* to) {
  std::memcpy(to, from, sizeof(T));
}

// clang-format off
template <> uint8_t convert(uint16_t v) { return static_cast<uint8_t>(v / 257); }
// 16843009 is 0x01010101, the factor that widens 8 bits to 32, so widening and then dividing
// returns the starting level. The division truncates: values from 128 × 16843009 up to just below
// 129 × 16843009 give 128.
template <> uint8_t convert(uint32_t v) { return static_cast<uint8_t>(v / 16843009u); }
template <> uint8_t convert(float v) { return from_float<float, uint8_t>(v, 256.0f, 255); }
template <> uint8_t convert(double v) { return from_float<double, uint8_t>(v, 256.0, 255); }
template <> uint8_t convert(Bit v) { return v.b ? 255 : 0; }
// Takes the upper byte of the word, which undoes the multiplication by 256 in the 8-bit to U12
// conversion: 200 becomes 51200 and comes back as 200.
template <> uint8_t convert(U12 v) { return static_cast<uint8_t>(v.w >> 8); }
// Multiplying by 257 repeats the byte in both halves, so full scale maps to full scale: 255 gives
// 65535, where a shift by 8 would stop at 65280. The factors 65537 and 16843009 do the same for
// 32-bit results.
template <> uint16_t convert(uint8_t v) { return static_cast<uint16_t>(v * 257); }
template <> uint16_t convert(uint32_t v) { return static_cast<uint16_t>(v / 65537u); }
template <> uint16_t convert(float v) { return from_float<float, uint16_t>(v, 65536.0f, 65535); }
template <> uint16_t convert(double v) { return from_float<double, uint16_t>(v, 65536.0, 65535); }
template <> uint16_t convert(Bit v) { return v.b ? 65535 : 0; }
template <> int32_t convert(float v) { return float_to_int(v); }
template <> int32_t convert(double v) { return float_to_int(v); }
template <> uint32_t convert(uint8_t v) { return v * 16843009u; }
template <> uint32_t convert(uint16_t v) { return v * 65537u; }
// The largest float below 1 is 1 - 2^-24, which gives 4294967040 here; the levels between that and
// 4294967295 can't come out of a float.
template <> uint32_t convert(float v) { return from_float<float, uint32_t>(v, 4294967296.0f, 4294967295u); }
template <> uint32_t convert(double v) { return from_float<double, uint32_t>(v, 4294967296.0, 4294967295u); }
template <> uint32_t convert(Bit v) { return v.b ? 4294967295u : 0; }
template <> float convert(uint8_t v) { return kyr_uchar_to_float_table[v]; }
template <> float convert(uint16_t v) { return static_cast<float>(v) / 65535.0f; }
// INT32_MIN gives exactly -1. INT32_MAX has no exact float and rounds up to 2^31 in the cast, so
// it gives exactly 1.
template <> float convert(int32_t v) { return static_cast<float>(v) / 2147483648.0f; }
template <> float convert(uint32_t v) { return static_cast<float>(v) / 4294967296.0f; }
// Narrows without clamping, so values outside 0 to 1 survive.
template <> float convert(double v) { return static_cast<float>(v); }
template <> float convert(Bit v) { return v.b ? 1.0f : 0.0f; }
template <> double convert(uint8_t v) { return v / 255.0; }
template <> double convert(uint16_t v) { return v / 65535.0; }
// Dividing by the maximum makes INT32_MAX exactly 1, and INT32_MIN then falls slightly below -1.
// float_to_int maps both ends back to where they started.
template <> double convert(int32_t v) { return v / 2147483647.0; }
template <> double convert(uint32_t v) { return v / 4294967295.0; }
template <> double convert(float v) { return v; }
template <> double convert(Bit v) { return v.b ? 1.0 : 0.0; }
// For the Bit results anything other than zero counts as set: an 8-bit level of 1, a float of
// 0.001, a negative value and not-a-number all give 1. There is no threshold at half scale.
template <> Bit convert(uint8_t v) { return {static_cast<uint8_t>(v != 0)}; }
template <> Bit convert(uint16_t v) { return {static_cast<uint8_t>(v != 0)}; }
template <> Bit convert(int32_t v) { return {static_cast<uint8_t>(v != 0)}; }
template <> Bit convert(uint32_t v) { return {static_cast<uint8_t>(v != 0)}; }
template <> Bit convert(float v) { return {static_cast<uint8_t>(v != 0)}; }
template <> Bit convert(double v) { return {static_cast<uint8_t>(v != 0)}; }
// The byte moves to the top of the word without being repeated, so 255 gives 65280 and not the
// highest 10-bit word, 65472.
template <> U10 convert(uint8_t v) { return {static_cast<uint16_t>(v * 256)}; }
// Clears the bits below the ten that count and so rounds down: 65535 gives 65472. The 12-bit
// version clears four bits and gives 65520.
template <> U10 convert(uint16_t v) { return {static_cast<uint16_t>(v & ~63u)}; }
template <> U12 convert(uint8_t v) { return {static_cast<uint16_t>(v * 256)}; }
template <> U12 convert(uint16_t v) { return {static_cast<uint16_t>(v & ~15u)}; }
// clang-format on

}  // namespace

// Returns the function that converts one value, or null when the pair isn't supported. Pairs are
// not chained through a third type: KYR_INT converts to KYR_FLOAT and KYR_FLOAT to KYR_UCHAR, yet
// KYR_INT to KYR_UCHAR is null. Identical types need just a copy of the right width, whatever the
// type means.
ChannelConvert channel_converter(uint32_t source, uint32_t target) {
  if (source == target) {
    switch (channel_bytes(source)) {
      case 1: return same<uint8_t>;
      case 2: return same<uint16_t>;
      case 4: return same<uint32_t>;
      case 8: return same<uint64_t>;
      default: return nullptr;
    }
  }
// Ties a pair of runtime type codes to the C++ types that stand for them. The types are named
// separately because the code alone doesn't determine them: KYR_UINT12 needs U12, not uint16_t. A
// new pair needs a line here and a specialisation of convert.
#define KYR_PAIR(S, T, SC, TC) \
  if (source == S && target == T) return apply<SC, TC>;
  KYR_PAIR(KYR_USHORT, KYR_UCHAR, uint16_t, uint8_t)
  KYR_PAIR(KYR_UINT, KYR_UCHAR, uint32_t, uint8_t)
  KYR_PAIR(KYR_FLOAT, KYR_UCHAR, float, uint8_t)
  KYR_PAIR(KYR_DOUBLE, KYR_UCHAR, double, uint8_t)
  KYR_PAIR(KYR_BOOL, KYR_UCHAR, Bit, uint8_t)
  KYR_PAIR(KYR_UINT12, KYR_UCHAR, U12, uint8_t)
  KYR_PAIR(KYR_UCHAR, KYR_USHORT, uint8_t, uint16_t)
  KYR_PAIR(KYR_UINT, KYR_USHORT, uint32_t, uint16_t)
  KYR_PAIR(KYR_FLOAT, KYR_USHORT, float, uint16_t)
  KYR_PAIR(KYR_DOUBLE, KYR_USHORT, double, uint16_t)
  KYR_PAIR(KYR_BOOL, KYR_USHORT, Bit, uint16_t)
  KYR_PAIR(KYR_FLOAT, KYR_INT, float, int32_t)
  KYR_PAIR(KYR_DOUBLE, KYR_INT, double, int32_t)
  KYR_PAIR(KYR_UCHAR, KYR_UINT, uint8_t, uint32_t)
  KYR_PAIR(KYR_USHORT, KYR_UINT, uint16_t, uint32_t)
  KYR_PAIR(KYR_FLOAT, KYR_UINT, float, uint32_t)
  KYR_PAIR(KYR_DOUBLE, KYR_UINT, double, uint32_t)
  KYR_PAIR(KYR_BOOL, KYR_UINT, Bit, uint32_t)
  KYR_PAIR(KYR_UCHAR, KYR_FLOAT, uint8_t, float)
  KYR_PAIR(KYR_USHORT, KYR_FLOAT, uint16_t, float)
  KYR_PAIR(KYR_INT, KYR_FLOAT, int32_t, float)
  KYR_PAIR(KYR_UINT, KYR_FLOAT, uint32_t, float)
  KYR_PAIR(KYR_DOUBLE, KYR_FLOAT, double, float)
  KYR_PAIR(KYR_BOOL, KYR_FLOAT, Bit, float)
  KYR_PAIR(KYR_UCHAR, KYR_DOUBLE, uint8_t, double)
  KYR_PAIR(KYR_USHORT, KYR_DOUBLE, uint16_t, double)
  KYR_PAIR(KYR_INT, KYR_DOUBLE, int32_t, double)
  KYR_PAIR(KYR_UINT, KYR_DOUBLE, uint32_t, double)
  KYR_PAIR(KYR_FLOAT, KYR_DOUBLE, float, double)
  KYR_PAIR(KYR_BOOL, KYR_DOUBLE, Bit, double)
  KYR_PAIR(KYR_UCHAR, KYR_BOOL, uint8_t, Bit)
  KYR_PAIR(KYR_USHORT, KYR_BOOL, uint16_t, Bit)
  KYR_PAIR(KYR_INT, KYR_BOOL, int32_t, Bit)
  KYR_PAIR(KYR_UINT, KYR_BOOL, uint32_t, Bit)
  KYR_PAIR(KYR_FLOAT, KYR_BOOL, float, Bit)
  KYR_PAIR(KYR_DOUBLE, KYR_BOOL, double, Bit)
  KYR_PAIR(KYR_UCHAR, KYR_UINT10, uint8_t, U10)
  KYR_PAIR(KYR_USHORT, KYR_UINT10, uint16_t, U10)
  KYR_PAIR(KYR_UCHAR, KYR_UINT12, uint8_t, U12)
  KYR_PAIR(KYR_USHORT, KYR_UINT12, uint16_t, U12)
#undef KYR_PAIR
  return nullptr;
}

namespace {
template <typename T>
T read(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
// Stores through memcpy, so the output pointer of weighted_grey may be unaligned for the wider
// types.
template <typename T>
void write(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

}  // namespace

// Returns the weighing routines of a channel layout; a layout without a case of its own gets the
// RGB set. The sets are function-local statics, initialised once on first use, so the returned
// reference stays valid for the rest of the program.
const GreyMembers& GreyMembersOf(uint32_t layout) {
// Builds the routine names by pasting the layout into them: rgb gives kyr_rgb_uc_to_gl_uc and so
// on. The initialisers are positional, so their order has to follow the order of the fields in
// GreyMembers.
#define KYR_GREY_MEMBERS(l)                                                                                            \
  GreyMembers {                                                                                                        \
    kyr_##l##_uc_to_gl_uc, kyr_##l##_uc_to_gl_us, kyr_##l##_uc_to_gl_ui, kyr_##l##_us_to_gl_uc, kyr_##l##_us_to_gl_us, \
        kyr_##l##_ui_to_gl_f, kyr_##l##_f_to_gl_f, kyr_##l##_d_to_gl_d                                                 \
  }
  static const GreyMembers rgb = KYR_GREY_MEMBERS(rgb), rgba = KYR_GREY_MEMBERS(rgba), bgr = KYR_GREY_MEMBERS(bgr),
                           bgra = KYR_GREY_MEMBERS(bgra);
#undef KYR_GREY_MEMBERS
  switch (layout) {
    case KYR_FORMAT_RGBA: return rgba;
    case KYR_FORMAT_BGR: return bgr;
    case KYR_FORMAT_BGRA: return bgra;
    default: return rgb;
  }
}

// Writes the grey of one pixel to out in the target type and returns true, or returns false with
// out untouched when the pair isn't supported. layout alone selects the weights; has_alpha matters
// in just two places, 8-bit sources going to 10- or 12-bit words and KYR_DOUBLE going to KYR_INT.
bool weighted_grey(const unsigned char* pixel, uint32_t layout, uint32_t source_type, bool has_alpha, uint32_t target,
                   unsigned char* out) {
  const GreyMembers& weigh = GreyMembersOf(layout);
  switch (source_type) {
    case KYR_UCHAR: {
      // The 16-bit grey of the 8-bit pixel feeds the floating-point, truth-value and alpha-free
      // 10- and 12-bit results, which so keep more precision than the 8-bit grey has.
      const uint32_t s = weigh.ucToUs(pixel);
      const uint8_t g8 = weigh.ucToUc(pixel);
      switch (target) {
        case KYR_UCHAR: *out = g8; return true;
        case KYR_USHORT: write<uint16_t>(out, static_cast<uint16_t>(s)); return true;
        case KYR_UINT: write<uint32_t>(out, weigh.ucToUi(pixel)); return true;
        case KYR_FLOAT: write<float>(out, static_cast<float>(s) / 65535.0f); return true;
        case KYR_DOUBLE: write<double>(out, s / 65535.0); return true;
        case KYR_BOOL: *out = s != 0; return true;
        // With alpha the word is built from the 8-bit grey, without it from the 16-bit one. For
        // the 12-bit target a g8 of 18 gives 4608, while an s of 4660 gives 4656; the results
        // differ, so the two branches can't be merged.
        case KYR_UINT10: write<uint16_t>(out, static_cast<uint16_t>(has_alpha ? g8 * 256 : s & ~63u)); return true;
        case KYR_UINT12: write<uint16_t>(out, static_cast<uint16_t>(has_alpha ? g8 * 256 : s & ~15u)); return true;
        default: return false;
      }
    }
    case KYR_USHORT: {
      const uint16_t g16 = weigh.usToUs(pixel);
      const uint8_t q8 = weigh.usToUc(pixel);
      switch (target) {
        case KYR_UCHAR: *out = q8; return true;
        case KYR_USHORT: write<uint16_t>(out, g16); return true;
        // Widens the 16-bit grey by repeating it, so 65535 reaches 4294967295. The unsigned factor
        // matters: the same product in signed int would overflow.
        case KYR_UINT: write<uint32_t>(out, g16 * 65537u); return true;
        case KYR_FLOAT: write<float>(out, static_cast<float>(g16) / 65535.0f); return true;
        case KYR_DOUBLE: write<double>(out, g16 / 65535.0); return true;
        case KYR_BOOL: *out = g16 != 0; return true;
        case KYR_UINT10: write<uint16_t>(out, static_cast<uint16_t>(g16 & ~63u)); return true;
        case KYR_UINT12: write<uint16_t>(out, static_cast<uint16_t>(g16 & ~15u)); return true;
        default: return false;
      }
    }
    // Both source types are weighed into a single float, so even a KYR_UINT to KYR_UINT grey
    // carries just a float's precision. From there the ordinary conversions apply: a grey of 0.5
    // gives 128 as KYR_UCHAR and 32768 as KYR_USHORT.
    case KYR_UINT:
    case KYR_FLOAT: {
      float gf = source_type == KYR_FLOAT ? weigh.fToF(pixel) : weigh.uiToF(pixel);
      // channel_converter does offer KYR_FLOAT to KYR_INT, so without this test such a pixel would
      // be accepted. The 10- and 12-bit targets would come back null anyway.
      if (target == KYR_INT || target == KYR_UINT10 || target == KYR_UINT12) return false;
      ChannelConvert to = channel_converter(KYR_FLOAT, target);
      if (!to) return false;
      to(&gf, out);
      return true;
    }
    case KYR_DOUBLE: {
      double gd = weigh.dToD(pixel);
      // Unlike the float case, KYR_INT is accepted here as long as the pixel has no alpha: a grey
      // of 0.5 then gives 1073741824.
      if ((target == KYR_INT && has_alpha) || target == KYR_UINT10 || target == KYR_UINT12) return false;
      ChannelConvert to = channel_converter(KYR_DOUBLE, target);
      if (!to) return false;
      to(&gd, out);
      return true;
    }
    default: return false;
  }
}

// Stores the full-scale value of a type, which for the floating-point types is 1, the point where
// from_float reaches its maximum. The writes go through typed pointers, so to must be aligned for
// the type, unlike the pointers given to a converter. A type without a case, such as KYR_BOOL,
// leaves the memory as it was.
void full_value(uint32_t type, void* to) {
  switch (type) {
    case KYR_UCHAR: *static_cast<uint8_t*>(to) = 255; break;
    case KYR_SHORT: *static_cast<int16_t*>(to) = 32767; break;
    case KYR_USHORT: *static_cast<uint16_t*>(to) = 65535; break;
    case KYR_INT: *static_cast<int32_t*>(to) = 2147483647; break;
    case KYR_UINT: *static_cast<uint32_t*>(to) = 4294967295u; break;
    case KYR_FLOAT: *static_cast<float*>(to) = 1.0f; break;
    case KYR_DOUBLE: *static_cast<double*>(to) = 1.0; break;
    case KYR_UINT12: *static_cast<uint16_t*>(to) = 4095; break;
    default: break;
  }
}

}  // namespace kyr_image_detail

// Each entry is the previous one plus 1/255, rounded to single precision at every step.
const float kyr_uchar_to_float_table[256] = {
    0x0.0p+0f,
    0x1.0101020000000p-8f,
    0x1.0101020000000p-7f,
    0x1.8181840000000p-7f,
    0x1.0101020000000p-6f,
    0x1.4141420000000p-6f,
    0x1.8181820000000p-6f,
    0x1.c1c1c20000000p-6f,
    0x1.0101020000000p-5f,
    0x1.2121220000000p-5f,
    0x1.4141420000000p-5f,
    0x1.6161620000000p-5f,
    0x1.8181820000000p-5f,
    0x1.a1a1a20000000p-5f,
    0x1.c1c1c20000000p-5f,
    0x1.e1e1e20000000p-5f,
    0x1.0101020000000p-4f,
    0x1.1111120000000p-4f,
    0x1.2121220000000p-4f,
    0x1.3131320000000p-4f,
    0x1.4141420000000p-4f,
    0x1.5151520000000p-4f,
    0x1.6161620000000p-4f,
    0x1.7171720000000p-4f,
    0x1.8181820000000p-4f,
    0x1.9191920000000p-4f,
    0x1.a1a1a20000000p-4f,
    0x1.b1b1b20000000p-4f,
    0x1.c1c1c20000000p-4f,
    0x1.d1d1d20000000p-4f,
    0x1.e1e1e20000000p-4f,
    0x1.f1f1f20000000p-4f,
    0x1.0101020000000p-3f,
    0x1.09090a0000000p-3f,
    0x1.1111120000000p-3f,
    0x1.19191a0000000p-3f,
    0x1.2121220000000p-3f,
    0x1.29292a0000000p-3f,
    0x1.3131320000000p-3f,
    0x1.39393a0000000p-3f,
    0x1.4141420000000p-3f,
    0x1.49494a0000000p-3f,
    0x1.5151520000000p-3f,
    0x1.59595a0000000p-3f,
    0x1.6161620000000p-3f,
    0x1.69696a0000000p-3f,
    0x1.7171720000000p-3f,
    0x1.79797a0000000p-3f,
    0x1.8181820000000p-3f,
    0x1.89898a0000000p-3f,
    0x1.9191920000000p-3f,
    0x1.99999a0000000p-3f,
    0x1.a1a1a20000000p-3f,
    0x1.a9a9aa0000000p-3f,
    0x1.b1b1b20000000p-3f,
    0x1.b9b9ba0000000p-3f,
    0x1.c1c1c20000000p-3f,
    0x1.c9c9ca0000000p-3f,
    0x1.d1d1d20000000p-3f,
    0x1.d9d9da0000000p-3f,
    0x1.e1e1e20000000p-3f,
    0x1.e9e9ea0000000p-3f,
    0x1.f1f1f20000000p-3f,
    0x1.f9f9fa0000000p-3f,
    0x1.0101020000000p-2f,
    0x1.0505060000000p-2f,
    0x1.09090a0000000p-2f,
    0x1.0d0d0e0000000p-2f,
    0x1.1111120000000p-2f,
    0x1.1515160000000p-2f,
    0x1.19191a0000000p-2f,
    0x1.1d1d1e0000000p-2f,
    0x1.2121220000000p-2f,
    0x1.2525260000000p-2f,
    0x1.29292a0000000p-2f,
    0x1.2d2d2e0000000p-2f,
    0x1.3131320000000p-2f,
    0x1.3535360000000p-2f,
    0x1.39393a0000000p-2f,
    0x1.3d3d3e0000000p-2f,
    0x1.4141420000000p-2f,
    0x1.4545460000000p-2f,
    0x1.49494a0000000p-2f,
    0x1.4d4d4e0000000p-2f,
    0x1.5151520000000p-2f,
    0x1.5555560000000p-2f,
    0x1.59595a0000000p-2f,
    0x1.5d5d5e0000000p-2f,
    0x1.6161620000000p-2f,
    0x1.6565660000000p-2f,
    0x1.69696a0000000p-2f,
    0x1.6d6d6e0000000p-2f,
    0x1.7171720000000p-2f,
    0x1.7575760000000p-2f,
    0x1.79797a0000000p-2f,
    0x1.7d7d7e0000000p-2f,
    0x1.8181820000000p-2f,
    0x1.8585860000000p-2f,
    0x1.89898a0000000p-2f,
    0x1.8d8d8e0000000p-2f,
    0x1.9191920000000p-2f,
    0x1.9595960000000p-2f,
    0x1.99999a0000000p-2f,
    0x1.9d9d9e0000000p-2f,
    0x1.a1a1a20000000p-2f,
    0x1.a5a5a60000000p-2f,
    0x1.a9a9aa0000000p-2f,
    0x1.adadae0000000p-2f,
    0x1.b1b1b20000000p-2f,
    0x1.b5b5b60000000p-2f,
    0x1.b9b9ba0000000p-2f,
    0x1.bdbdbe0000000p-2f,
    0x1.c1c1c20000000p-2f,
    0x1.c5c5c60000000p-2f,
    0x1.c9c9ca0000000p-2f,
    0x1.cdcdce0000000p-2f,
    0x1.d1d1d20000000p-2f,
    0x1.d5d5d60000000p-2f,
    0x1.d9d9da0000000p-2f,
    0x1.ddddde0000000p-2f,
    0x1.e1e1e20000000p-2f,
    0x1.e5e5e60000000p-2f,
    0x1.e9e9ea0000000p-2f,
    0x1.ededee0000000p-2f,
    0x1.f1f1f20000000p-2f,
    0x1.f5f5f60000000p-2f,
    0x1.f9f9fa0000000p-2f,
    0x1.fdfdfe0000000p-2f,
    0x1.0101020000000p-1f,
    0x1.0303040000000p-1f,
    0x1.0505060000000p-1f,
    0x1.0707080000000p-1f,
    0x1.09090a0000000p-1f,
    0x1.0b0b0c0000000p-1f,
    0x1.0d0d0e0000000p-1f,
    0x1.0f0f100000000p-1f,
    0x1.1111120000000p-1f,
    0x1.1313140000000p-1f,
    0x1.1515160000000p-1f,
    0x1.1717180000000p-1f,
    0x1.19191a0000000p-1f,
    0x1.1b1b1c0000000p-1f,
    0x1.1d1d1e0000000p-1f,
    0x1.1f1f200000000p-1f,
    0x1.2121220000000p-1f,
    0x1.2323240000000p-1f,
    0x1.2525260000000p-1f,
    0x1.2727280000000p-1f,
    0x1.29292a0000000p-1f,
    0x1.2b2b2c0000000p-1f,
    0x1.2d2d2e0000000p-1f,
    0x1.2f2f300000000p-1f,
    0x1.3131320000000p-1f,
    0x1.3333340000000p-1f,
    0x1.3535360000000p-1f,
    0x1.3737380000000p-1f,
    0x1.39393a0000000p-1f,
    0x1.3b3b3c0000000p-1f,
    0x1.3d3d3e0000000p-1f,
    0x1.3f3f400000000p-1f,
    0x1.4141420000000p-1f,
    0x1.4343440000000p-1f,
    0x1.4545460000000p-1f,
    0x1.4747480000000p-1f,
    0x1.49494a0000000p-1f,
    0x1.4b4b4c0000000p-1f,
    0x1.4d4d4e0000000p-1f,
    0x1.4f4f500000000p-1f,
    0x1.5151520000000p-1f,
    0x1.5353540000000p-1f,
    0x1.5555560000000p-1f,
    0x1.5757580000000p-1f,
    0x1.59595a0000000p-1f,
    0x1.5b5b5c0000000p-1f,
    0x1.5d5d5e0000000p-1f,
    0x1.5f5f600000000p-1f,
    0x1.6161620000000p-1f,
    0x1.6363640000000p-1f,
    0x1.6565660000000p-1f,
    0x1.6767680000000p-1f,
    0x1.69696a0000000p-1f,
    0x1.6b6b6c0000000p-1f,
    0x1.6d6d6e0000000p-1f,
    0x1.6f6f700000000p-1f,
    0x1.7171720000000p-1f,
    0x1.7373740000000p-1f,
    0x1.7575760000000p-1f,
    0x1.7777780000000p-1f,
    0x1.79797a0000000p-1f,
    0x1.7b7b7c0000000p-1f,
    0x1.7d7d7e0000000p-1f,
    0x1.7f7f800000000p-1f,
    0x1.8181820000000p-1f,
    0x1.8383840000000p-1f,
    0x1.8585860000000p-1f,
    0x1.8787880000000p-1f,
    0x1.89898a0000000p-1f,
    0x1.8b8b8c0000000p-1f,
    0x1.8d8d8e0000000p-1f,
    0x1.8f8f900000000p-1f,
    0x1.9191920000000p-1f,
    0x1.9393940000000p-1f,
    0x1.9595960000000p-1f,
    0x1.9797980000000p-1f,
    0x1.99999a0000000p-1f,
    0x1.9b9b9c0000000p-1f,
    0x1.9d9d9e0000000p-1f,
    0x1.9f9fa00000000p-1f,
    0x1.a1a1a20000000p-1f,
    0x1.a3a3a40000000p-1f,
    0x1.a5a5a60000000p-1f,
    0x1.a7a7a80000000p-1f,
    0x1.a9a9aa0000000p-1f,
    0x1.ababac0000000p-1f,
    0x1.adadae0000000p-1f,
    0x1.afafb00000000p-1f,
    0x1.b1b1b20000000p-1f,
    0x1.b3b3b40000000p-1f,
    0x1.b5b5b60000000p-1f,
    0x1.b7b7b80000000p-1f,
    0x1.b9b9ba0000000p-1f,
    0x1.bbbbbc0000000p-1f,
    0x1.bdbdbe0000000p-1f,
    0x1.bfbfc00000000p-1f,
    0x1.c1c1c20000000p-1f,
    0x1.c3c3c40000000p-1f,
    0x1.c5c5c60000000p-1f,
    0x1.c7c7c80000000p-1f,
    0x1.c9c9ca0000000p-1f,
    0x1.cbcbcc0000000p-1f,
    0x1.cdcdce0000000p-1f,
    0x1.cfcfd00000000p-1f,
    0x1.d1d1d20000000p-1f,
    0x1.d3d3d40000000p-1f,
    0x1.d5d5d60000000p-1f,
    0x1.d7d7d80000000p-1f,
    0x1.d9d9da0000000p-1f,
    0x1.dbdbdc0000000p-1f,
    0x1.ddddde0000000p-1f,
    0x1.dfdfe00000000p-1f,
    0x1.e1e1e20000000p-1f,
    0x1.e3e3e40000000p-1f,
    0x1.e5e5e60000000p-1f,
    0x1.e7e7e80000000p-1f,
    0x1.e9e9ea0000000p-1f,
    0x1.ebebec0000000p-1f,
    0x1.ededee0000000p-1f,
    0x1.efeff00000000p-1f,
    0x1.f1f1f20000000p-1f,
    0x1.f3f3f40000000p-1f,
    0x1.f5f5f60000000p-1f,
    0x1.f7f7f80000000p-1f,
    0x1.f9f9fa0000000p-1f,
    0x1.fbfbfc0000000p-1f,
    0x1.fdfdfe0000000p-1f,
    0x1.0000000000000p+0f,
};
