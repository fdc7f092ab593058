// Extraction's converters against hand-worked pixels: each case is one source pixel, the format and type it is
// extracted into, and the bytes the destination pixel must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kyrrel/image/extract_types.h"
#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

/// The bytes of values of one type, one after the other.
template <typename T>
std::vector<unsigned char> Bytes(std::initializer_list<T> values) {
  // Values are stored in the machine's own byte order, as the image rows hold them, so two
  // uint16_t values make four bytes that compare directly with a pixel.
  std::vector<unsigned char> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// Forms a one-by-one image with its own pixel memory and puts the given bytes in it. The caller
// owns the result and frees it; nullptr means the image could not be formed. The copy stops at the
// shorter of the buffer and the pixel, so a 32-byte buffer serves for any pixel used here, down to
// a single byte.
Kyr_Image* OnePixel(uint32_t format, uint32_t type, const std::vector<unsigned char>& bytes) {
  Kyr_Image* image = kyr_image_form_gen(nullptr, format, type, 1, 1, kyr_image_min_stride(format, type, 1, 0), 1,
                                        nullptr, 0, nullptr, 0);
  if (!image) return nullptr;
  // A binary pixel lives in the image's bit row and not behind row_ptrs, so it is set as a run of
  // one bit at column 0. That reads bytes[0], so the vector must not be empty.
  if (type == KYR_BOOL)
    kyr_bit_array_fill_part(&image->bit_rows[0], 0, 1, bytes[0]);
  else
    std::memcpy(image->row_ptrs[0], bytes.data(), std::min<size_t>(bytes.size(), kyr_image_pixel_size(format, type)));
  return image;
}

// One line of the table: the source pixel, what it is extracted into, and the result. The text in
// `what` names the case in a failure message.
struct Worked {
  const char* what;
  uint32_t source_format, source_type;
  // Channels in memory order; a KYR_BOOL source is a single byte, 0 or 1.
  std::vector<unsigned char> source;
  uint32_t format, type;
  // Its length also decides how many destination bytes are compared, so a new case must list each
  // channel, or the ones left out go unchecked.
  std::vector<unsigned char> expected;
};

constexpr uint32_t G = KYR_FORMAT_GREY, GLA = KYR_FORMAT_GREY_ALPHA, RGB = KYR_FORMAT_RGB, RGBA = KYR_FORMAT_RGBA;

// Packs three 10-bit channels, red in bits 22 to 31, green in 12 to 21 and blue in 2 to 11, over
// two low bits. Nothing is masked: a channel above 1023 would spill into its neighbour.
// Word10(1023, 1023, 1023, 0) is 0xFFFFFFFC.
uint32_t Word10(uint32_t r, uint32_t g, uint32_t b, uint32_t low) { return r << 22 | g << 12 | b << 2 | low; }

}  // namespace

// The numbers show which scaling a path takes. An 8-bit grey source spreads over the full 16-bit
// range, 255 × 257 = 65535 and 128 × 257 = 32896, while 8-bit colour into 16-bit grey gives 255 ×
// 256 = 65280, and into float that value over 65535, 0.99610895. For (102, 100, 102) the RGB path
// into 10 bits keeps 25792 = 403 × 64, or 100.75 in 8-bit steps; the RGBA path rounds to 101 first
// and gives 101 × 256 = 25856.
TEST(ExtractConverters, GiveTheWorkedPixelsOfEveryConverterFamily) {
  // Used as a source pixel and, in the set-bit case, as the expected result.
  const std::vector<unsigned char> white8 = Bytes<uint8_t>({255, 255, 255});
  // A source without alpha yields a full one: 65535, INT32_MAX, 1.0 or 4095 by type. A 12-bit RGBA
  // pixel is two words, blue and alpha in the first, red and green in the second, each as high <<
  // 12 | low, so a 16-bit red of 0x1230 becomes 0x123 in the second word. RGBAS has two alpha bits
  // at the bottom of its word: 49152 >> 14 is 3, 49151 >> 14 is 2, and 3 comes back as 192 or
  // 49152. Reals going into integers are clamped, -0.5 to 0 and -2 to INT32_MIN, and NaN becomes
  // full scale.
  const Worked cases[] = {
      // Into grey levels.
      {"grey 255 into ushort", G, KYR_UCHAR, Bytes<uint8_t>({255}), G, KYR_USHORT, Bytes<uint16_t>({65535})},
      {"grey 255 into uint", G, KYR_UCHAR, Bytes<uint8_t>({255}), G, KYR_UINT, Bytes<uint32_t>({4294967295u})},
      {"grey 255 into float", G, KYR_UCHAR, Bytes<uint8_t>({255}), G, KYR_FLOAT, Bytes<float>({1.0f})},
      {"grey 255 into 10 bits", G, KYR_UCHAR, Bytes<uint8_t>({255}), G, KYR_UINT10, Bytes<uint16_t>({0xFF00})},
      {"grey 255 into 12 bits", G, KYR_UCHAR, Bytes<uint8_t>({255}), G, KYR_UINT12, Bytes<uint16_t>({0xFF00})},
      {"white into ushort grey", RGB, KYR_UCHAR, white8, G, KYR_USHORT, Bytes<uint16_t>({65280})},
      {"white into uint grey", RGB, KYR_UCHAR, white8, G, KYR_UINT, Bytes<uint32_t>({0xFF000000u})},
      {"white into float grey", RGB, KYR_UCHAR, white8, G, KYR_FLOAT, Bytes<float>({0.99610895f})},
      {"white into double grey", RGB, KYR_UCHAR, white8, G, KYR_DOUBLE, Bytes<double>({65280 / 65535.0})},
      {"RGB 8-bit into 10 bits keeps the sum", RGB, KYR_UCHAR, Bytes<uint8_t>({102, 100, 102}), G, KYR_UINT10,
       Bytes<uint16_t>({25792})},
      {"RGBA 8-bit into 10 bits takes the rounded grey", RGBA, KYR_UCHAR, Bytes<uint8_t>({102, 100, 102, 9}), G,
       KYR_UINT10, Bytes<uint16_t>({25856})},
      {"grey-alpha drops alpha", GLA, KYR_UCHAR, Bytes<uint8_t>({200, 0}), G, KYR_UCHAR, Bytes<uint8_t>({200})},
      {"float NaN colour is full", RGB, KYR_FLOAT, Bytes<float>({NAN, 0, 0}), G, KYR_UCHAR, Bytes<uint8_t>({255})},
      {"int lowest into float", G, KYR_INT, Bytes<int32_t>({INT32_MIN}), G, KYR_FLOAT, Bytes<float>({-1.0f})},
      {"int lowest into double", G, KYR_INT, Bytes<int32_t>({INT32_MIN}), G, KYR_DOUBLE,
       Bytes<double>({-2147483648.0 / 2147483647.0})},
      {"double RGB into int", RGB, KYR_DOUBLE, Bytes<double>({-2, -2, -2}), G, KYR_INT, Bytes<int32_t>({INT32_MIN})},
      // Into grey levels with alpha.
      {"grey 128 into ushort GLA", G, KYR_UCHAR, Bytes<uint8_t>({128}), GLA, KYR_USHORT,
       Bytes<uint16_t>({32896, 65535})},
      {"float 0.5 into 8-bit GLA", G, KYR_FLOAT, Bytes<float>({0.5f}), GLA, KYR_UCHAR, Bytes<uint8_t>({128, 255})},
      {"float below 0 into 8-bit GLA", G, KYR_FLOAT, Bytes<float>({-0.5f}), GLA, KYR_UCHAR, Bytes<uint8_t>({0, 255})},
      {"uint full into float GLA", G, KYR_UINT, Bytes<uint32_t>({4294967295u}), GLA, KYR_FLOAT,
       Bytes<float>({1.0f, 1.0f})},
      {"16-bit GLA into 8 bits", GLA, KYR_USHORT, Bytes<uint16_t>({65535, 256}), GLA, KYR_UCHAR,
       Bytes<uint8_t>({255, 0})},
      {"16-bit white into uint GLA", RGB, KYR_USHORT, Bytes<uint16_t>({65535, 65535, 65535}), GLA, KYR_UINT,
       Bytes<uint32_t>({4294967295u, 4294967295u})},
      {"double alpha 0.5 into 8-bit GLA", RGBA, KYR_DOUBLE, Bytes<double>({0, 0, 0, 0.5}), GLA, KYR_UCHAR,
       Bytes<uint8_t>({0, 128})},
      // Into RGB.
      {"a set bit into 8-bit RGB", G, KYR_BOOL, {1}, RGB, KYR_UCHAR, white8},
      {"int grey into int RGB", G, KYR_INT, Bytes<int32_t>({-7}), RGB, KYR_INT, Bytes<int32_t>({-7, -7, -7})},
      {"float NaN into int RGB", RGB, KYR_FLOAT, Bytes<float>({NAN, -1.0f, 1.0f}), RGB, KYR_INT,
       Bytes<int32_t>({INT32_MAX, INT32_MIN, INT32_MAX})},
      {"10-bit RGBX into 16 bits", KYR_FORMAT_RGBX, KYR_UINT10, Bytes<uint32_t>({Word10(1023, 1023, 1023, 0)}), RGB,
       KYR_USHORT, Bytes<uint16_t>({65472, 65472, 65472})},
      {"vector field into float RGB", KYR_FORMAT_VFIELD2D, KYR_FLOAT, Bytes<float>({0.5f, -2.0f}), RGB, KYR_FLOAT,
       Bytes<float>({0.5f, -2.0f, 0.0f})},
      {"8-bit YUV white", KYR_FORMAT_YUVX444, KYR_UCHAR, Bytes<uint8_t>({235, 128, 128, 0}), RGB, KYR_UCHAR,
       Bytes<uint8_t>({253, 255, 253})},
      {"8-bit YUV mid grey", KYR_FORMAT_YUVX444, KYR_UCHAR, Bytes<uint8_t>({128, 128, 128, 0}), RGB, KYR_UCHAR,
       Bytes<uint8_t>({129, 130, 128})},
      {"16-bit YUV white", KYR_FORMAT_YUVX444, KYR_USHORT, Bytes<uint16_t>({60160, 32768, 32768, 0}), RGB, KYR_USHORT,
       Bytes<uint16_t>({64924, 65281, 64876})},
      // Into RGBA.
      {"a clear bit into 16-bit RGBA", G, KYR_BOOL, {0}, RGBA, KYR_USHORT, Bytes<uint16_t>({0, 0, 0, 65535})},
      {"int grey into int RGBA", G, KYR_INT, Bytes<int32_t>({5}), RGBA, KYR_INT, Bytes<int32_t>({5, 5, 5, INT32_MAX})},
      {"8-bit RGB into 12-bit RGBA", RGB, KYR_UCHAR, white8, RGBA, KYR_UINT12,
       Bytes<uint32_t>({4080u << 12 | 4095u, 4080u << 12 | 4080u})},
      {"16-bit RGBA into 12 bits", RGBA, KYR_USHORT, Bytes<uint16_t>({0x1230, 0x4560, 0x7890, 0xABC0}), RGBA,
       KYR_UINT12, Bytes<uint32_t>({0x789u << 12 | 0xABCu, 0x123u << 12 | 0x456u})},
      {"12-bit RGBA into 8 bits", RGBA, KYR_UINT12, Bytes<uint32_t>({4080u << 12 | 4080u, 4080u << 12 | 4080u}), RGBA,
       KYR_UCHAR, Bytes<uint8_t>({255, 255, 255, 255})},
      {"12-bit RGBA into 16 bits", RGBA, KYR_UINT12, Bytes<uint32_t>({0x789u << 12 | 0xABCu, 0x123u << 12 | 0x456u}),
       RGBA, KYR_USHORT, Bytes<uint16_t>({0x1230, 0x4560, 0x7890, 0xABC0})},
      {"RGBAS all set into 8 bits", KYR_FORMAT_RGBAS, KYR_UINT10, Bytes<uint32_t>({0xFFFFFFFFu}), RGBA, KYR_UCHAR,
       Bytes<uint8_t>({255, 255, 255, 192})},
      {"RGBAS all set into 16 bits", KYR_FORMAT_RGBAS, KYR_UINT10, Bytes<uint32_t>({0xFFFFFFFFu}), RGBA, KYR_USHORT,
       Bytes<uint16_t>({65472, 65472, 65472, 49152})},
      {"YUVA black", KYR_FORMAT_YUVA444, KYR_UCHAR, Bytes<uint8_t>({0, 0, 0, 77}), RGBA, KYR_UCHAR,
       Bytes<uint8_t>({0, 135, 0, 77})},
      // Into the packed formats.
      {"8-bit red into YUVA", RGB, KYR_UCHAR, Bytes<uint8_t>({255, 0, 0}), KYR_FORMAT_YUVA444, KYR_UCHAR,
       Bytes<uint8_t>({81, 90, 240, 255})},
      {"16-bit red into YUVA", RGBA, KYR_USHORT, Bytes<uint16_t>({65535, 0, 0, 1234}), KYR_FORMAT_YUVA444, KYR_USHORT,
       Bytes<uint16_t>({21055, 23184, 61440, 1234})},
      {"8-bit white into 10-bit RGBX", RGB, KYR_UCHAR, white8, KYR_FORMAT_RGBX, KYR_UINT10,
       Bytes<uint32_t>({Word10(1020, 1020, 1020, 0)})},
      {"10-bit RGBX into 8-bit RGBX", KYR_FORMAT_RGBX, KYR_UINT10, Bytes<uint32_t>({Word10(1020, 1020, 1020, 0)}),
       KYR_FORMAT_RGBX, KYR_UCHAR, Bytes<uint32_t>({0xFFFFFF00u})},
      {"RGBAS alpha from 8-bit 200", RGBA, KYR_UCHAR, Bytes<uint8_t>({0, 0, 0, 200}), KYR_FORMAT_RGBAS, KYR_UINT10,
       Bytes<uint32_t>({3})},
      {"16-bit black into YUVA", RGBA, KYR_USHORT, Bytes<uint16_t>({0, 0, 0, 7}), KYR_FORMAT_YUVA444, KYR_USHORT,
       Bytes<uint16_t>({4224, 32896, 32896, 7})},
      {"16-bit white into 10-bit RGBX", RGB, KYR_USHORT, Bytes<uint16_t>({65535, 65535, 65535}), KYR_FORMAT_RGBX,
       KYR_UINT10, Bytes<uint32_t>({0xFFFFFFFCu})},
      {"16-bit white into 8-bit RGBX", RGB, KYR_USHORT, Bytes<uint16_t>({65535, 65535, 65535}), KYR_FORMAT_RGBX,
       KYR_UCHAR, Bytes<uint32_t>({0xFFFFFF00u})},
      {"16-bit white RGB into RGBAS", RGB, KYR_USHORT, Bytes<uint16_t>({65535, 65535, 65535}), KYR_FORMAT_RGBAS,
       KYR_UINT10, Bytes<uint32_t>({0xFFFFFFFFu})},
      {"RGBAS alpha from 16-bit 49152", RGBA, KYR_USHORT, Bytes<uint16_t>({0, 0, 0, 49152}), KYR_FORMAT_RGBAS,
       KYR_UINT10, Bytes<uint32_t>({3})},
      {"RGBAS alpha from 16-bit 49151", RGBA, KYR_USHORT, Bytes<uint16_t>({0, 0, 0, 49151}), KYR_FORMAT_RGBAS,
       KYR_UINT10, Bytes<uint32_t>({2})},
      {"grey 128 into float RGBA", G, KYR_UCHAR, Bytes<uint8_t>({128}), RGBA, KYR_FLOAT,
       Bytes<float>({kyr_uchar_to_float_table[128], kyr_uchar_to_float_table[128], kyr_uchar_to_float_table[128], 1})},
      {"RGBAS alpha from 8-bit 63", RGBA, KYR_UCHAR, Bytes<uint8_t>({0, 0, 0, 63}), KYR_FORMAT_RGBAS, KYR_UINT10,
       Bytes<uint32_t>({0})},
  };
  for (const Worked& w : cases) {
    SCOPED_TRACE(w.what);
    Kyr_Image* source = OnePixel(w.source_format, w.source_type, w.source);
    ASSERT_TRUE(source);
    // The 1 before the destination asks for converted pixels in rows of their own; 0 would ask for
    // a view of the source's rows. With nullptr as destination a new image is made, which the test
    // has to free.
    Kyr_Image* dest = kyr_image_extract_q(source, 0, 0, 1, 1, w.format, w.type, 1, nullptr);
    ASSERT_TRUE(dest);
    std::vector<unsigned char> got(w.expected.size());
    if (w.type == KYR_BOOL)
      got[0] = static_cast<unsigned char>(kyr_bit_array_get(&dest->bit_rows[0], 0));
    else
      std::memcpy(got.data(), dest->row_ptrs[0], got.size());
    // The comparison is byte for byte, so a floating-point result must match to the last bit, and
    // 0.0 and -0.0 would count as different.
    EXPECT_EQ(got, w.expected);
    // The closing nullptr ends the variable argument list and has to stay last.
    kyr_image_free_va(source, dest, nullptr);
  }
}

// Each pair of formats in the table has a converter, which turns down the pair of types. The
// refusal must return nullptr and leave two trace records, and what happens to a supplied
// destination depends on whether the window fits inside the source.
TEST(ExtractConverters, RefuseTheTypePairsTheyHaveNoBranchFor) {
  // `converter` is the function name expected in the first trace record, and `code` the error it
  // reports there.
  struct Refused {
    uint32_t source_format, source_type, format, type;
    const char* converter;
    int code;
  };
  // Support goes by the pair of types, not by either type alone: a grey bit is refused into float
  // RGB here, though the worked cases take it into 8-bit RGB. The code can tell the two sides
  // apart too: extract_gla_to_rgb reports KYR_ERR_BAD_IMAGE_FORMAT for a short source, but
  // KYR_ERR_BAD_IMAGE_TYPE for an 8-bit source going into int.
  const Refused cases[] = {
      {G, KYR_UINT10, G, KYR_UCHAR, "extract_grey", KYR_ERR_BAD_TYPE},
      {G, KYR_INT, G, KYR_INT, "extract_grey", KYR_ERR_BAD_TYPE},
      {G, KYR_SHORT, G, KYR_FLOAT, "extract_grey", KYR_ERR_BAD_TYPE},
      {RGBA, KYR_DOUBLE, G, KYR_INT, "extract_rgba_to_grey", KYR_ERR_BAD_TYPE},
      {GLA, KYR_INT, GLA, KYR_DOUBLE, "extract_gla", KYR_ERR_BAD_TYPE},
      {G, KYR_FLOAT, GLA, KYR_INT, "extract_grey_to_gla", KYR_ERR_BAD_TYPE},
      {G, KYR_BOOL, RGB, KYR_FLOAT, "extract_grey_to_rgb", KYR_ERR_BAD_TYPE},
      {GLA, KYR_SHORT, RGB, KYR_UCHAR, "extract_gla_to_rgb", KYR_ERR_BAD_IMAGE_FORMAT},
      {GLA, KYR_UCHAR, RGB, KYR_INT, "extract_gla_to_rgb", KYR_ERR_BAD_IMAGE_TYPE},
      {RGB, KYR_INT, RGB, KYR_DOUBLE, "extract_rgb", KYR_ERR_BAD_TYPE},
      {G, KYR_BOOL, RGBA, KYR_UCHAR, "extract_grey_to_rgba", KYR_ERR_BAD_TYPE},
      {RGB, KYR_INT, RGBA, KYR_INT, "extract_rgb_to_rgba", KYR_ERR_BAD_IMAGE_FORMAT},
      {RGB, KYR_FLOAT, RGBA, KYR_INT, "extract_rgb_to_rgba", KYR_ERR_BAD_IMAGE_TYPE},
      {KYR_FORMAT_YUVA444, KYR_UCHAR, RGBA, KYR_USHORT, "extract_yuva444_to_rgba", KYR_ERR_BAD_IMAGE_TYPE},
      {RGB, KYR_USHORT, KYR_FORMAT_YUVX444, KYR_UCHAR, "extract_rgb_to_yuvx444", KYR_ERR_BAD_IMAGE_FORMAT},
      {RGB, KYR_UCHAR, KYR_FORMAT_YUVX444, KYR_USHORT, "extract_rgb_to_yuvx444", KYR_ERR_BAD_IMAGE_TYPE},
      {KYR_FORMAT_YUVX444, KYR_USHORT, KYR_FORMAT_YUVX444, KYR_UCHAR, "extract_yuvx444", KYR_ERR_BAD_TYPE},
      {RGB, KYR_DOUBLE, KYR_FORMAT_VFIELD2D, KYR_FLOAT, "extract_rgb_to_vfield2D", KYR_ERR_BAD_IMAGE_FORMAT},
      {KYR_FORMAT_VFIELD2D, KYR_FLOAT, KYR_FORMAT_VFIELD2D, KYR_DOUBLE, "extract_vfield2D", KYR_ERR_BAD_TYPE},
      {RGBA, KYR_FLOAT, KYR_FORMAT_RGBX, KYR_UCHAR, "extract_rgba_to_rgbx", KYR_ERR_BAD_IMAGE_FORMAT},
  };
  for (const Refused& r : cases) {
    SCOPED_TRACE(r.converter + std::to_string(r.source_type) + " to " + std::to_string(r.type));
    // 32 bytes fill the widest pixel in the table, RGBA in double: 4 × 8.
    Kyr_Image* source = OnePixel(r.source_format, r.source_type, std::vector<unsigned char>(32));
    ASSERT_TRUE(source);
    // A supplied destination is left as the caller formed it.
    Kyr_Image* dest = OnePixel(r.format, r.type, std::vector<unsigned char>(32, 0x5A));
    ASSERT_TRUE(dest);
    // Made after both images are formed and anew for each case, so the count below belongs to this
    // one extraction.
    KyrTraceCapture trace;
    EXPECT_EQ(kyr_image_extract_q(source, 0, 0, 1, 1, r.format, r.type, 1, dest), nullptr);
    // The converter's refusal, then the entry's failure above it.
    ASSERT_EQ(trace.all().size(), 2u);
    EXPECT_EQ(trace.all()[0].func, r.converter);
    EXPECT_EQ(trace.all()[0].code, r.code);
    EXPECT_EQ(trace.all()[0].message, "");
    EXPECT_EQ(trace.all()[1].func, "kyr_image_extract_q");
    EXPECT_EQ(trace.all()[1].code, KYR_ERR_FAILED);
    if (r.type != KYR_BOOL) {
      // The source is all zeros and the filler is 0x5A, so a cleared or converted first byte would
      // show.
      EXPECT_EQ(dest->row_ptrs[0][0], 0x5A);
    }
    // A window clipped to the source clears the destination, in its new shape, before the pair is refused.
    if (r.type != KYR_BOOL) {
      // Two columns and two rows over a one-pixel source leave three of the four destination
      // pixels outside it, which is what makes the window a clipped one.
      const uint64_t row_bytes = kyr_image_min_stride(r.format, r.type, 2, 0);
      Kyr_Image* window = kyr_image_form_gen(nullptr, r.format, r.type, 2, 2, row_bytes, 1, nullptr, 0, nullptr, 0);
      ASSERT_TRUE(window);
      // Without a nonzero filler the check for zeros below could pass on memory that was never
      // cleared.
      for (uint32_t row = 0; row < 2; ++row) std::memset(window->row_ptrs[row], 0x5A, row_bytes);
      // The first capture has been checked by now, so this second refusal cannot upset its count
      // of two.
      KyrTraceCapture clipped_trace;
      EXPECT_EQ(kyr_image_extract_q(source, 0, 0, 2, 2, r.format, r.type, 1, window), nullptr);
      // Every byte of both rows must be zero, the pixel at (0, 0) that lies over the source
      // included: the clearing covers the whole window, and the refused converter writes nothing
      // over it.
      for (uint32_t row = 0; row < 2; ++row)
        EXPECT_EQ(std::count(window->row_ptrs[row], window->row_ptrs[row] + row_bytes, 0), int64_t(row_bytes)) << row;
      kyr_image_free_va(window, nullptr);
    }
    kyr_image_free_va(source, dest, nullptr);
  }
  // A pair of formats without any converter is the entry's own refusal.
  Kyr_Image* rgba = OnePixel(RGBA, KYR_FLOAT, std::vector<unsigned char>(16));
  KyrTraceCapture trace;
  EXPECT_EQ(kyr_image_extract_q(rgba, 0, 0, 1, 1, KYR_FORMAT_VFIELD2D, KYR_FLOAT, 1, nullptr), nullptr);
  // One record and not two, because no converter was reached that could add its own.
  ASSERT_EQ(trace.all().size(), 1u);
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_BAD_TYPE);
  EXPECT_EQ(trace.all()[0].message, "image conversion");
  kyr_image_free_va(rgba, nullptr);
}

// A held trace is read after the refusing thread has ended: the converter's name outlives the thread, and is not
// the name that a later thread's refusal formed.
TEST(ExtractConverters, AHeldTraceKeepsTheNameOfAConverterThatRefusedOnAnotherThread) {
  Kyr_Image* source = OnePixel(RGB, KYR_INT, std::vector<unsigned char>(12));
  ASSERT_TRUE(source);
  // The count checked further down is of the whole trace, so records left by earlier work must go
  // first, and tracing must be on before the thread starts.
  kyr_err_flush_trace();
  kyr_err_trace_on = 1;
  // Joining here guarantees that the refusal is recorded and its thread gone before anything is
  // read.
  std::thread([&] { EXPECT_EQ(kyr_image_extract_q(source, 0, 0, 1, 1, RGB, KYR_DOUBLE, 1, nullptr), nullptr); }).join();
  // Forms another converter's name on another thread, which would show if names shared one buffer.
  // The arguments are destination first, then source, the reverse of their order in the name.
  std::thread([] {
    EXPECT_STREQ(kyr_image_detail::extract_converter_name(KYR_FORMAT_YUVX444, GLA), "extract_gla_to_yuvx444");
  }).join();
  const char* converter = nullptr;
  int code = 0;
  // Both records were made on the first thread yet are counted from this one, so the trace is not
  // kept per thread.
  ASSERT_EQ(kyr_err_get_error_count(), 2);
  // The converter's record was written first and the entry's after it, so number 2 of 2 being the
  // converter's means that numbering runs back from the latest.
  EXPECT_EQ(kyr_err_get_error(2, &converter, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(converter, "extract_rgb");
  EXPECT_EQ(code, KYR_ERR_BAD_TYPE);
  // Tracing is a global switch, so it is turned off and the trace emptied again for the tests that
  // follow.
  kyr_err_trace_on = 0;
  kyr_err_flush_trace();
  kyr_image_free_va(source, nullptr);
}

TEST(ExtractConverters, FourTwoTwoPairsShareTheirChroma) {
  // Red then blue: each pixel's luma, the pair's mean chroma (U on the first pixel, V on the second).
  Kyr_Image* rgb = kyr_image_form_gen(nullptr, RGB, KYR_UCHAR, 1, 2, 6, 1, nullptr, 0, nullptr, 0);
  const uint8_t red_blue[6] = {255, 0, 0, 0, 0, 255};
  std::memcpy(rgb->row_ptrs[0], red_blue, 6);
  Kyr_Image* yuv = kyr_image_extract_q(rgb, 0, 0, 1, 2, KYR_FORMAT_YUV422, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(yuv);
  // The bytes run U, luma, V, luma. Red is (81, 90, 240) and blue (41, 240, 110), so U is (90 +
  // 240) / 2 = 165 and V is (240 + 110) / 2 = 175, while the lumas 81 and 41 stay separate.
  EXPECT_EQ(std::vector<uint8_t>(yuv->row_ptrs[0], yuv->row_ptrs[0] + 4), std::vector<uint8_t>({165, 81, 175, 41}));
  // Two words 0x5A80: luma 90 and chroma 128 in both, so two equal pixels of (90, 128, 128).
  const uint16_t words[2] = {0x5A80, 0x5A80};
  // Writes over the same two-pixel row: two bytes a pixel make four.
  std::memcpy(yuv->row_ptrs[0], words, 4);
  Kyr_Image* back = kyr_image_extract_q(yuv, 0, 0, 1, 2, RGB, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(back);
  const uint8_t* p = back->row_ptrs[0];
  EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(p + 3, p + 6));
  // The red formula in integers: 10478700 + 20428288 - 22428800 = 8478188, and dividing by 100000
  // drops the fraction to give 84.
  EXPECT_EQ(p[0], (116430 * 90 + 159596 * 128 - 22428800) / 100000);
  kyr_image_free_va(rgb, yuv, back, nullptr);
}

TEST(ExtractConverters, TheLastColumnOfAnOddFourTwoTwoWindowKeepsItsChroma) {
  // Every pixel has luma 90 and U 128 on the window's pairs; the last column's V is the chroma of the pair before
  // it, else neutral, never a pixel past the window. (90, 128, V) by the 8-bit formulas:
  // V 200 gives (199, 27, 84), V 160 gives (135, 60, 84), V 128 gives (84, 86, 84).
  struct Case {
    const char* what;
    // Each word has luma in its high byte and chroma in its low byte, U in even columns and V in
    // odd ones. In 0x5AA0 the luma is 90 and the chroma 160.
    std::vector<uint16_t> words;
    // The window's width, which may be less than the number of words. In the first case the fourth
    // word, with V 200, lies just outside; reading it would give (199, 27, 84) in place of (135,
    // 60, 84).
    uint32_t width;
    // The RGB bytes of the window's last column only.
    std::vector<uint8_t> last;
  } cases[] = {
      {"the source goes on", {0x5A80, 0x5AA0, 0x5A80, 0x5AC8}, 3, {135, 60, 84}},
      {"the source ends with the window", {0x5A80, 0x5AA0, 0x5A80}, 3, {135, 60, 84}},
      {"one column alone", {0x5A80}, 1, {84, 86, 84}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is as wide as the word list, not as the window, so the two can differ.
    const auto w = static_cast<uint32_t>(c.words.size());
    Kyr_Image* yuv =
        kyr_image_form_gen(nullptr, KYR_FORMAT_YUV422, KYR_UCHAR, 1, w,
                           kyr_image_min_stride(KYR_FORMAT_YUV422, KYR_UCHAR, w, 0), 1, nullptr, 0, nullptr, 0);
    std::memcpy(yuv->row_ptrs[0], c.words.data(), 2 * w);
    Kyr_Image* rgb = kyr_image_extract_q(yuv, 0, 0, 1, c.width, RGB, KYR_UCHAR, 1, nullptr);
    ASSERT_TRUE(rgb);
    // Checked before the pointer below is formed from the width: for three columns the last pixel
    // starts at byte 3 × 2 = 6.
    ASSERT_EQ(rgb->width, c.width);
    const uint8_t* p = rgb->row_ptrs[0] + 3 * (c.width - 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), c.last);
    kyr_image_free_va(yuv, rgb, nullptr);
  }
}

TEST(ExtractConverters, AViewIsOfferedOnlyForTypesTheConverterHandles) {
  struct View {
    uint32_t format, type;
    const char* converter;
  } refused[] = {
      {RGBA, KYR_SHORT, "extract_rgba"},
      {G, KYR_INT, "extract_grey"},
      {GLA, KYR_INT, "extract_gla"},
  };
  for (const View& v : refused) {
    SCOPED_TRACE(v.converter);
    Kyr_Image* source = OnePixel(v.format, v.type, std::vector<unsigned char>(32));
    ASSERT_TRUE(source);
    KyrTraceCapture trace;
    // Format and type equal the source's and the 0 asks for shared rows, so no pixel would need
    // converting; the converter still has to accept the type before a view is given.
    EXPECT_EQ(kyr_image_extract_q(source, 0, 0, 1, 1, v.format, v.type, 0, nullptr), nullptr);
    ASSERT_EQ(trace.all().size(), 2u);
    EXPECT_EQ(trace.all()[0].func, v.converter);
    EXPECT_EQ(trace.all()[0].code, KYR_ERR_BAD_TYPE);
    EXPECT_EQ(trace.all()[0].file, "image_extract");
    EXPECT_EQ(trace.all()[0].message, "");
    EXPECT_EQ(trace.all()[1].func, "kyr_image_extract_q");
    kyr_image_free_va(source, nullptr);
  }
  // A type the converter handles still shares the source's rows, and an RGB image's view of its own type does so for
  // every channel type, those its converter doesn't convert among them.
  for (const auto& [format, type] : {std::pair{RGBA, KYR_USHORT}, {RGB, KYR_SHORT}}) {
    SCOPED_TRACE(std::to_string(format) + " " + std::to_string(type));
    Kyr_Image* source = OnePixel(format, type, std::vector<unsigned char>(32));
    ASSERT_TRUE(source);
    Kyr_Image* view = kyr_image_extract_q(source, 0, 0, 1, 1, format, type, 0, nullptr);
    ASSERT_TRUE(view);
    // Equal row pointers prove the sharing; a copy with the same contents would fail here.
    EXPECT_EQ(view->row_ptrs[0], source->row_ptrs[0]);
    // The view is an image object of its own even though its pixels are the source's, so both are
    // freed.
    kyr_image_free_va(view, source, nullptr);
  }
}
