// Extraction into and out of the packed formats: RGBX and RGBAS words with 8- or 10-bit fields, 2-D vector fields
// as colour, and studio-range YUV (ITU-R BT.601 weights in fixed point), 4:4:4 and 4:2:2.
#include <cstring>

#include "kyrrel/image/image_extract_packed.h"
#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/numerics.h"

namespace {

// Converts a clipped window pixel by pixel between two images whose rows are already allocated.
// The caller asks is_packed_pair whether a format pair belongs here, then calls convert_packed,
// which reads formats and types from the two images themselves. That function branches on the
// destination format, then on the source format, and checks the channel types before the first
// pixel of a branch is written. Pixel access goes through get and put, and colour arithmetic is
// all in integers. A refusal leaves an error record and a zero result, to which the caller adds
// its own record.
constexpr const char* kFile = "image_extract";

// The element index is col * channels + k, counted in T, and col is 64 bits wide so the product
// cannot wrap at 32. Copying bytes instead of dereferencing a T pointer keeps the access valid
// whatever the row's alignment.
template <typename T>
T get(const Kyr_Image* image, uint64_t row, uint64_t col, int k, int channels) {
  T v;
  std::memcpy(&v, image->row_ptrs[row] + (col * channels + k) * sizeof(T), sizeof(T));
  return v;
}
// Mirror of get. T must match the destination's channel type, because it sets both the offset and
// the number of bytes written.
template <typename T>
void put(Kyr_Image* image, uint64_t row, uint64_t col, int k, int channels, T v) {
  std::memcpy(image->row_ptrs[row] + (col * channels + k) * sizeof(T), &v, sizeof(T));
}
// Reads a pixel that is one 32-bit value, in the machine's byte order, so the shifts below count
// from the value's low bit and not from its first byte.
uint32_t word(const Kyr_Image* image, uint64_t row, uint64_t col) { return get<uint32_t>(image, row, col, 0, 1); }

int32_t clamp(int32_t v, int32_t max) { return v < 0 ? 0 : v > max ? max : v; }

// YUV to RGB, truncating divisions then clamping.
void yuv_to_rgb(int32_t y, int32_t u, int32_t v, bool wide, int32_t out[3]) {
  // Coefficients are scaled by 100000. Black, y 16 with u and v 128, gives red -137632 / 100000 =
  // -1, which the clamp lifts to 0.
  if (!wide) {
    out[0] = clamp((116430 * y + 159596 * v - 22428800) / 100000, 255);
    out[1] = clamp((116430 * y - 39171 * u - 81301 * v + 13559600) / 100000, 255);
    out[2] = clamp((116430 * y + 201726 * u - 27840300) / 100000, 255);
  } else {
    // The scale drops to 10000 because 116430 * 65535 would overflow 32 bits. The largest sum
    // left, (11643 + 20173) * 65535 = 2085061560 in the blue line, still fits, so larger
    // coefficients need 64-bit arithmetic.
    out[0] = clamp((11643 * y + 15960 * v - 574177280) / 10000, 65535);
    out[1] = clamp((11643 * y - 3917 * u - 8130 * v + 347125760) / 10000, 65535);
    out[2] = clamp((11643 * y + 20173 * u - 712711680) / 10000, 65535);
  }
}
// Weights are scaled by 8192; 4096 rounds, and 131072 and 1048576 are the offsets 16 and 128 at
// that scale. White sums to 1929348, and >> 13 gives 235. Each chroma row's weights add up to 0,
// so any grey gives 128. For inputs of 0 to 255 the sums stay positive, so only an upper limit is
// needed.
void rgb_to_yuv8(int32_t r, int32_t g, int32_t b, int32_t out[3]) {
  out[0] = kyr_min2_i((2104 * r + 4130 * g + 802 * b + 4096 + 131072) >> 13, 235);
  out[1] = kyr_min2_i((-1214 * r - 2384 * g + 3598 * b + 4096 + 1048576) >> 13, 240);
  out[2] = kyr_min2_i((3598 * r - 3013 * g - 585 * b + 4096 + 1048576) >> 13, 240);
}
// Same weights, with the offset and rounding folded into one constant: 34603008 is 4224 << 13 and
// 269484032 is 32896 << 13. Black therefore gives luma 4224 and any grey gives chroma 32896. White
// reaches 60511 before the limit of 60160 applies.
void rgb_to_yuv16(int32_t r, int32_t g, int32_t b, int32_t out[3]) {
  out[0] = kyr_min2_i((2104 * r + 4130 * g + 802 * b + 34603008) >> 13, 60160);
  out[1] = kyr_min2_i((-1214 * r - 2384 * g + 3598 * b + 269484032) >> 13, 61440);
  out[2] = kyr_min2_i((3598 * r - 3013 * g - 585 * b + 269484032) >> 13, 61440);
}

// Returns false so that a caller can record and leave in one statement; in convert_packed it
// becomes the 0 that signals failure.
bool refuse(const char* name, int code) {
  KYR_ERR_NEW(name, code, kFile, "", 0);
  return false;
}

}  // namespace

namespace kyr_image_detail {

// Relies on the numeric order of the format constants: everything from KYR_FORMAT_RGBX upwards
// counts as packed, so a new format's value decides whether it is routed here. The two pairs of
// RGB and vector field are listed by hand because plan_of has no plan for them.
bool is_packed_pair(uint32_t target, uint32_t source) {
  auto packed = [](uint32_t f) { return f >= KYR_FORMAT_RGBX; };
  if (packed(target) || packed(source)) return true;
  return (target == KYR_FORMAT_RGB && source == KYR_FORMAT_VFIELD2D) ||
         (target == KYR_FORMAT_VFIELD2D && source == KYR_FORMAT_RGB);
}

// Returns 1 when the window is written and 0 after an error record. The window must already be
// clipped to both images, since no coordinate is checked here.
int convert_packed(const Kyr_Image* s, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, Kyr_Image* d,
                   uint32_t dr0, uint32_t dc0) {
  uint32_t sf = s->format, df = d->format, st = s->type, dt = d->type;
  bool s8 = st == KYR_UCHAR, s16 = st == KYR_USHORT;
  auto each = [&](auto&& pixel) {
    for (uint32_t i = 0; i < height; ++i)
      for (uint32_t j = 0; j < width; ++j) pixel(r0 + i, c0 + j, dr0 + i, dc0 + j);
  };
  // Same packed format: a copy of whole pixels, or between the 8- and 10-bit RGBX words.
  if (sf == df && sf >= KYR_FORMAT_RGBX) {
    // Equal types need no knowledge of the fields, so this holds for every packed format whatever
    // its channel type.
    if (st == dt) {
      uint64_t p = kyr_image_pixel_size(sf, st);
      for (uint32_t i = 0; i < height; ++i)
        std::memcpy(d->row_ptrs[dr0 + i] + dc0 * p, s->row_ptrs[r0 + i] + c0 * p, width * p);
      return 1;
    }
    if (sf != KYR_FORMAT_RGBX) return refuse("extract_packed", KYR_ERR_BAD_TYPE);
    // With 8-bit fields red, green and blue start at bits 24, 16 and 8; with 10-bit fields at 22,
    // 12 and 2. Bits below blue are written as 0. An 8-bit 200 becomes 800, and 800 to 803 all
    // return to 200.
    each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
      uint32_t w = word(s, sr, sc), out = 0;
      for (int k = 0; k < 3; ++k) {
        uint32_t v = st == KYR_UINT10 ? ((w >> (22 - 10 * k)) & 1023) >> 2 : ((w >> (24 - 8 * k)) & 255) << 2;
        out |= dt == KYR_UINT10 ? v << (22 - 10 * k) : v << (24 - 8 * k);
      }
      put<uint32_t>(d, r, c, 0, 1, out);
    });
    return 1;
  }
  switch (df) {
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_RGBA: {
      bool d8 = dt == KYR_UCHAR, d16 = dt == KYR_USHORT;
      // Anything but KYR_UCHAR is written as 16 bits, so each branch must settle the destination
      // type first. The casts do not clamp: values must already be in range. Alpha is ignored for
      // a three-channel destination.
      auto put_rgb = [&](uint64_t r, uint64_t c, int32_t rgb[3], int32_t alpha) {
        int channels = df == KYR_FORMAT_RGB ? 3 : 4;
        for (int k = 0; k < 3; ++k) {
          if (d8)
            put<uint8_t>(d, r, c, k, channels, static_cast<uint8_t>(rgb[k]));
          else
            put<uint16_t>(d, r, c, k, channels, static_cast<uint16_t>(rgb[k]));
        }
        if (channels == 4) {
          if (d8)
            put<uint8_t>(d, r, c, 3, 4, static_cast<uint8_t>(alpha));
          else
            put<uint16_t>(d, r, c, 3, 4, static_cast<uint16_t>(alpha));
        }
      };
      if (df == KYR_FORMAT_RGB && sf == KYR_FORMAT_RGBX) {
        // In the unpacking branches the error code tells the sides apart: BAD_IMAGE_FORMAT for an
        // unsupported source type, BAD_IMAGE_TYPE for the destination's.
        if (!(s8 || st == KYR_UINT10)) return refuse("extract_rgbx_to_rgb", KYR_ERR_BAD_IMAGE_FORMAT);
        if (!(d8 || d16)) return refuse("extract_rgbx_to_rgb", KYR_ERR_BAD_IMAGE_TYPE);
        each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
          uint32_t w = word(s, sr, sc);
          int32_t rgb[3];
          for (int k = 0; k < 3; ++k) {
            int32_t v = s8 ? int32_t((w >> (24 - 8 * k)) & 255) : int32_t((w >> (22 - 10 * k)) & 1023);
            // 8 to 16 bits multiplies by 257, so 255 becomes 65535. From 10 bits the value is only
            // shifted: 1023 becomes 255 or 65472.
            rgb[k] = s8 ? (d8 ? v : v * 257) : (d8 ? v >> 2 : v << 6);
          }
          put_rgb(r, c, rgb, 0);
        });
        return 1;
      }
      if (df == KYR_FORMAT_RGBA && sf == KYR_FORMAT_RGBAS) {
        if (st != KYR_UINT10) return refuse("extract_rgbas_to_rgba", KYR_ERR_BAD_IMAGE_FORMAT);
        if (!(d8 || d16)) return refuse("extract_rgbas_to_rgba", KYR_ERR_BAD_IMAGE_TYPE);
        each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
          uint32_t w = word(s, sr, sc);
          int32_t rgb[3];
          for (int k = 0; k < 3; ++k) {
            int32_t v = int32_t((w >> (22 - 10 * k)) & 1023);
            rgb[k] = d8 ? v >> 2 : v << 6;
          }
          // The two alpha bits land at the top of the channel: 3 becomes 192 in 8 bits and 49152
          // in 16. Packing shifts right by 6 or 14 and so gets 3 back.
          int32_t a = int32_t(w & 3);
          put_rgb(r, c, rgb, d8 ? a << 6 : a << 14);
        });
        return 1;
      }
      // The fourth element decides the partner: YUVX444 goes only to RGB and YUVA444 only to RGBA.
      // Crossed pairs fall through to the refusal at the end of this case.
      bool yuv444 =
          (df == KYR_FORMAT_RGB && sf == KYR_FORMAT_YUVX444) || (df == KYR_FORMAT_RGBA && sf == KYR_FORMAT_YUVA444);
      if (yuv444 || (df == KYR_FORMAT_RGB && sf == KYR_FORMAT_YUV422)) {
        const char* name = sf == KYR_FORMAT_YUV422 ? "extract_yuv422_to_rgb"
                           : df == KYR_FORMAT_RGB  ? "extract_yuvx444_to_rgb"
                                                   : "extract_yuva444_to_rgba";
        if (!(s8 || s16)) return refuse(name, KYR_ERR_BAD_IMAGE_FORMAT);
        if (dt != st) return refuse(name, KYR_ERR_BAD_IMAGE_TYPE);
        // A 4:2:2 pixel has two elements, one chroma and one luma; a 4:4:4 pixel has four. The
        // type check above must come first, as anything not 8-bit is read as 16-bit.
        auto sample = [&](uint64_t row, uint64_t col, int k) -> int32_t {
          return s8 ? get<uint8_t>(s, row, col, k, sf == KYR_FORMAT_YUV422 ? 2 : 4)
                    : get<uint16_t>(s, row, col, k, sf == KYR_FORMAT_YUV422 ? 2 : 4);
        };
        if (sf == KYR_FORMAT_YUV422) {
          // Pairs of pixels: chroma in the low half (U, then V), luma in the high half.
          for (uint32_t i = 0; i < height; ++i)
            for (uint32_t j = 0; j + 1 < width + 1; j += 2) {
              // Pairs are counted from the window's first column, which is read as the one holding
              // U. Both pixels of a pair share U and V and differ only in luma.
              bool pair = j + 1 < width;
              int32_t u = sample(r0 + i, c0 + j, 0), y0 = sample(r0 + i, c0 + j, 1);
              int32_t v, y1 = pair ? sample(r0 + i, c0 + j + 1, 1) : 0;
              // The last column of an odd-width window has no partner in the window: its V comes from the pair
              // before it, else it is neutral, so that no pixel outside the source window is read. Only that one
              // destination pixel is written, since the one to its right lies outside the destination window.
              if (pair)
                v = sample(r0 + i, c0 + j + 1, 0);
              else if (j >= 2)
                v = sample(r0 + i, c0 + j - 1, 0);
              else
                v = s16 ? 32768 : 128;
              int32_t rgb[3];
              yuv_to_rgb(y0, u, v, s16, rgb);
              put_rgb(dr0 + i, dc0 + j, rgb, 0);
              if (pair) {
                yuv_to_rgb(y1, u, v, s16, rgb);
                put_rgb(dr0 + i, dc0 + j + 1, rgb, 0);
              }
            }
          return 1;
        }
        each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
          int32_t rgb[3];
          yuv_to_rgb(sample(sr, sc, 0), sample(sr, sc, 1), sample(sr, sc, 2), s16, rgb);
          // Alpha passes through unscaled, which works because source and destination types are
          // equal here.
          put_rgb(r, c, rgb, sample(sr, sc, 3));
        });
        return 1;
      }
      if (df == KYR_FORMAT_RGB && sf == KYR_FORMAT_VFIELD2D) {
        if (st != KYR_FLOAT) return refuse("extract_vfield2D_to_rgb", KYR_ERR_BAD_IMAGE_FORMAT);
        if (dt != KYR_FLOAT) return refuse("extract_vfield2D_to_rgb", KYR_ERR_BAD_IMAGE_TYPE);
        // The two vector components become red and green unchanged, negative values included, and
        // blue is set to 0.
        each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
          put<float>(d, r, c, 0, 3, get<float>(s, sr, sc, 0, 2));
          put<float>(d, r, c, 1, 3, get<float>(s, sr, sc, 1, 2));
          put<float>(d, r, c, 2, 3, 0.0f);
        });
        return 1;
      }
      return refuse("kyr_image_extract_q", KYR_ERR_BAD_TYPE);
    }
    default: break;
  }
  // Into a packed format from RGB or RGBA.
  if (sf != KYR_FORMAT_RGB && sf != KYR_FORMAT_RGBA) return refuse("kyr_image_extract_q", KYR_ERR_BAD_TYPE);
  int channels = sf == KYR_FORMAT_RGB ? 3 : 4;
  // Reads 16 bits for every type but KYR_UCHAR, so it may only be called after a branch has
  // limited the source type. The float branch below uses get directly for that reason.
  auto channel = [&](uint64_t row, uint64_t col, int k) -> int32_t {
    return s8 ? get<uint8_t>(s, row, col, k, channels) : get<uint16_t>(s, row, col, k, channels);
  };
  switch (df) {
    case KYR_FORMAT_RGBX:
    case KYR_FORMAT_RGBAS: {
      const char* name = df == KYR_FORMAT_RGBX ? "extract_rgb_to_rgbx" : "extract_rgb_to_rgbas";
      if (!(s8 || s16)) return refuse(name, KYR_ERR_BAD_IMAGE_FORMAT);
      // RGBAS exists only with 10-bit fields, whose word leaves two low bits for alpha. RGBX takes
      // either field width.
      if (!(dt == KYR_UINT10 || (df == KYR_FORMAT_RGBX && dt == KYR_UCHAR)))
        return refuse(name, KYR_ERR_BAD_IMAGE_TYPE);
      each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
        uint32_t out = 0;
        for (int k = 0; k < 3; ++k) {
          uint32_t v = static_cast<uint32_t>(channel(sr, sc, k));
          // Dividing by 257 undoes the widening on the way out, so 65535 gives 255. For 10-bit
          // fields 8-bit 255 becomes 1020, while 16-bit 65535 becomes 1023.
          if (dt == KYR_UCHAR)
            out |= (s8 ? v : v / 257) << (24 - 8 * k);
          else
            out |= (s8 ? v << 2 : v >> 6) << (22 - 10 * k);
        }
        // A source without alpha counts as opaque, 3; otherwise the top two bits of its alpha are
        // kept. RGBX drops an RGBA source's alpha.
        if (df == KYR_FORMAT_RGBAS)
          out |= channels == 3 ? 3u : static_cast<uint32_t>(channel(sr, sc, 3)) >> (s8 ? 6 : 14);
        put<uint32_t>(d, r, c, 0, 1, out);
      });
      return 1;
    }
    case KYR_FORMAT_VFIELD2D:
      if (sf != KYR_FORMAT_RGB || st != KYR_FLOAT || dt != KYR_FLOAT)
        return refuse("extract_rgb_to_vfield2D", KYR_ERR_BAD_IMAGE_TYPE);
      // Only red and green are kept; blue has no place in a two-component field.
      each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
        put<float>(d, r, c, 0, 2, get<float>(s, sr, sc, 0, 3));
        put<float>(d, r, c, 1, 2, get<float>(s, sr, sc, 1, 3));
      });
      return 1;
    case KYR_FORMAT_YUVX444:
    case KYR_FORMAT_YUVA444: {
      // 16-bit output exists only from RGBA to YUVA444. All other combinations must be 8-bit on
      // both sides.
      bool wide = s16 && df == KYR_FORMAT_YUVA444 && channels == 4;
      if (!(s8 || wide) || dt != st) return refuse("extract_rgb_to_yuv444", KYR_ERR_BAD_IMAGE_TYPE);
      each([&](uint64_t sr, uint64_t sc, uint64_t r, uint64_t c) {
        int32_t yuv[3];
        (wide ? rgb_to_yuv16 : rgb_to_yuv8)(channel(sr, sc, 0), channel(sr, sc, 1), channel(sr, sc, 2), yuv);
        // The X element is written as 0. The opaque value can be the 8-bit 255 because an RGB
        // source never gets here with 16 bits.
        int32_t fourth = df == KYR_FORMAT_YUVX444 ? 0 : channels == 4 ? channel(sr, sc, 3) : 255;
        for (int k = 0; k < 3; ++k) {
          if (wide)
            put<uint16_t>(d, r, c, k, 4, static_cast<uint16_t>(yuv[k]));
          else
            put<uint8_t>(d, r, c, k, 4, static_cast<uint8_t>(yuv[k]));
        }
        if (wide)
          put<uint16_t>(d, r, c, 3, 4, static_cast<uint16_t>(fourth));
        else
          put<uint8_t>(d, r, c, 3, 4, static_cast<uint8_t>(fourth));
      });
      return 1;
    }
    case KYR_FORMAT_YUV422: {
      if (!s8 || dt != KYR_UCHAR) return refuse("extract_rgb_to_yuv422", KYR_ERR_BAD_IMAGE_TYPE);
      for (uint32_t i = 0; i < height; ++i)
        for (uint32_t j = 0; j < width; j += 2) {
          // A last column without a partner stands in for both pixels, so the chroma average below
          // is its own chroma.
          bool pair = j + 1 < width;
          int32_t a[3], b[3];
          for (int k = 0; k < 3; ++k)
            a[k] = channel(r0 + i, c0 + j, k), b[k] = pair ? channel(r0 + i, c0 + j + 1, k) : a[k];
          int32_t y0[3], y1[3];
          rgb_to_yuv8(a[0], a[1], a[2], y0);
          rgb_to_yuv8(b[0], b[1], b[2], y1);
          // Chroma is averaged over the pair before the offset and rounding are added: 1052672 is
          // 4096 + 1048576. Red 255 next to blue 255 gives 607920 / 2 + 1052672 = 1356632, and >>
          // 13 yields U 165. Luma is computed separately for each pixel.
          int32_t u = kyr_min2_i(
              ((-1214 * (a[0] + b[0]) - 2384 * (a[1] + b[1]) + 3598 * (a[2] + b[2])) / 2 + 1052672) >> 13, 240);
          int32_t v = kyr_min2_i(
              ((3598 * (a[0] + b[0]) - 3013 * (a[1] + b[1]) - 585 * (a[2] + b[2])) / 2 + 1052672) >> 13, 240);
          // Even columns of the window carry U and odd ones V, each before its own luma, the order
          // the reading branch expects. For an unpaired last column V is not stored, because its
          // place lies outside the window.
          put<uint8_t>(d, dr0 + i, dc0 + j, 0, 2, static_cast<uint8_t>(u));
          put<uint8_t>(d, dr0 + i, dc0 + j, 1, 2, static_cast<uint8_t>(y0[0]));
          if (pair) {
            put<uint8_t>(d, dr0 + i, dc0 + j + 1, 0, 2, static_cast<uint8_t>(v));
            put<uint8_t>(d, dr0 + i, dc0 + j + 1, 1, 2, static_cast<uint8_t>(y1[0]));
          }
        }
      return 1;
    }
    default: return refuse("kyr_image_extract_q", KYR_ERR_BAD_TYPE);
  }
}

}  // namespace kyr_image_detail
