// Single pixels converted between formats and types, against the values worked by hand from the conversion rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

// Packs the values one after another from the first data byte, after zeroing the whole pixel, so
// an empty list gives all-zero data. T is not checked against type: the caller must choose the C++
// type with the right width, such as int32_t for KYR_BOOL or uint16_t for KYR_UINT10, and must not
// pass more values than the data can hold.
template <class T>
Kyr_Pixel Pixel(uint32_t format, uint32_t type, std::initializer_list<T> values) {
  Kyr_Pixel p{};
  p.format = format;
  p.type = type;
  size_t i = 0;
  for (T v : values) std::memcpy(p.data.bytes + sizeof(T) * i++, &v, sizeof(T));
  return p;
}

// Reads the first count components as T without looking at the pixel's format or type. The bytes
// are copied out, which avoids reading them through a pointer of another type. A T of the wrong
// width gives wrong numbers, not an error.
template <class T>
std::vector<T> Values(const Kyr_Pixel& p, int count) {
  std::vector<T> out(count);
  std::memcpy(out.data(), p.data.bytes, sizeof(T) * count);
  return out;
}

/// The converted pixel, or the error code stored through the error address.
int Convert(const Kyr_Pixel& source, uint32_t format, uint32_t type, Kyr_Pixel& out) {
  // Passing an error address means the cause of a refusal arrives as a code instead of in the
  // trace, so callers compare the result with 0 or with the exact code they expect.
  int code = 0;
  return kyr_image_convert_pixel(&source, format, type, &out, &code) ? 0 : code;
}

TEST(PixelConversion, GreyAlphaRgbAndRgbaSources) {
  Kyr_Pixel out;
  // The alpha is dropped, not multiplied in: a fully transparent 200 stays 200 in grey and in each
  // colour component.
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, {200, 0}), KYR_FORMAT_GREY, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 1), (std::vector<uint8_t>{200}));
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, {200, 0}), KYR_FORMAT_RGB, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 3), (std::vector<uint8_t>{200, 200, 200}));

  const Kyr_Pixel rgba = Pixel<uint8_t>(KYR_FORMAT_RGBA, KYR_UCHAR, {10, 20, 30, 0});
  ASSERT_EQ(Convert(rgba, KYR_FORMAT_RGB, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 3), (std::vector<uint8_t>{10, 20, 30}));
  ASSERT_EQ(Convert(rgba, KYR_FORMAT_RGBA, KYR_USHORT, out), 0);
  // Widening from 8 to 16 bits multiplies by 257, so that 255 reaches 65535 exactly: 10 becomes
  // 2570 and 30 becomes 7710.
  EXPECT_EQ(Values<uint16_t>(out, 4), (std::vector<uint16_t>{2570, 5140, 7710, 0}));

  // Floats scale by the number of levels and are cut down: 0.5 × 256 = 128 and 0.25 × 256 = 64.
  // Grey fills all three colours, so RGBA and BGRA come out the same.
  const Kyr_Pixel gla = Pixel<float>(KYR_FORMAT_GREY_ALPHA, KYR_FLOAT, {0.5f, 0.25f});
  ASSERT_EQ(Convert(gla, KYR_FORMAT_RGBA, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 4), (std::vector<uint8_t>{128, 128, 128, 64}));
  ASSERT_EQ(Convert(gla, KYR_FORMAT_BGRA, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 4), (std::vector<uint8_t>{128, 128, 128, 64}));

  ASSERT_EQ(
      Convert(Pixel<uint16_t>(KYR_FORMAT_GREY_ALPHA, KYR_USHORT, {65535, 256}), KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, out),
      0);
  // Narrowing divides by 257 and drops the remainder, undoing the widening above. 65535 gives 255,
  // while 256 gives 0, where taking the high byte would have given 1.
  EXPECT_EQ(Values<uint8_t>(out, 2), (std::vector<uint8_t>{255, 0}));

  // The first value is the largest float below 1 and has to stay on the top level without passing
  // it; 1.0 would scale to 256 and is held at 255, and the negative value stops at 0.
  const Kyr_Pixel bright = Pixel<float>(KYR_FORMAT_RGB, KYR_FLOAT, {0.99999994f, 1.0f, -0.5f});
  ASSERT_EQ(Convert(bright, KYR_FORMAT_RGB, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 3), (std::vector<uint8_t>{255, 255, 0}));
  ASSERT_EQ(Convert(bright, KYR_FORMAT_RGB, KYR_USHORT, out), 0);
  EXPECT_EQ(Values<uint16_t>(out, 3), (std::vector<uint16_t>{65535, 65535, 0}));
  // A float just below 1 gives trunc(x × 2^32), however near it lies to the float of the level below.
  ASSERT_EQ(Convert(bright, KYR_FORMAT_RGB, KYR_UINT, out), 0);
  EXPECT_EQ(Values<uint32_t>(out, 3), (std::vector<uint32_t>{4294967040u, 4294967295u, 0}));
  // The quotient is rounded when it is stored as a float and becomes exactly 65535/65536.
  // Multiplied by 65536 that is 65535, not the 65534 that the fraction suggests.
  ASSERT_EQ(Convert(Pixel<float>(KYR_FORMAT_GREY, KYR_FLOAT, {65534.0f / 65535.0f}), KYR_FORMAT_GREY, KYR_USHORT, out),
            0);
  EXPECT_EQ(Values<uint16_t>(out, 1)[0], 65535);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(Convert(Pixel<float>(KYR_FORMAT_RGB, KYR_FLOAT, {nan, 0, 0}), KYR_FORMAT_RGB, KYR_UCHAR, out), 0);
  // Not-a-number ends on the highest level, not on zero. The vector field table below has the same
  // rule for 16-bit targets.
  EXPECT_EQ(Values<uint8_t>(out, 1)[0], 255);

  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_RGB, KYR_UCHAR, {1, 2, 3}), KYR_FORMAT_RGBA, KYR_FLOAT, out), 0);
  // A source without alpha is opaque, so the added component is the full value of the target type:
  // 1.0 for float and 2^32 - 1 for a 32-bit unsigned target.
  EXPECT_EQ(Values<float>(out, 4)[3], 1.0f);
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_RGB, KYR_UCHAR, {1, 2, 3}), KYR_FORMAT_RGBA, KYR_UINT, out), 0);
  EXPECT_EQ(Values<uint32_t>(out, 4)[3], 4294967295u);

  const Kyr_Pixel ints = Pixel<int32_t>(KYR_FORMAT_RGB, KYR_INT, {std::numeric_limits<int32_t>::min(), 0, 2147483647});
  ASSERT_EQ(Convert(ints, KYR_FORMAT_RGB, KYR_DOUBLE, out), 0);
  // Signed integers are divided by 2147483647, so the lowest value falls slightly below -1 and is
  // not clamped. In the float conversion that follows the excess is too small to represent and the
  // result is exactly -1.
  EXPECT_EQ(Values<double>(out, 3), (std::vector<double>{-1.0000000004656613, 0.0, 1.0}));
  ASSERT_EQ(Convert(ints, KYR_FORMAT_RGB, KYR_FLOAT, out), 0);
  EXPECT_EQ(Values<float>(out, 3), (std::vector<float>{-1.0f, 0.0f, 1.0f}));
  // The two codes tell which side was refused. An RGB source of ints is served, so the 8-bit
  // target is at fault; an RGBA source of ints is not served at all, whatever the target.
  EXPECT_EQ(Convert(ints, KYR_FORMAT_RGB, KYR_UCHAR, out), KYR_ERR_BAD_IMAGE_TYPE);
  EXPECT_EQ(Convert(Pixel<int32_t>(KYR_FORMAT_RGBA, KYR_INT, {1, 2, 3, 4}), KYR_FORMAT_RGB, KYR_INT, out),
            KYR_ERR_BAD_IMAGE_FORMAT);

  // The first two components become the vector and the third is lost. Float to float is the pair
  // that works here; a double on either side is refused.
  ASSERT_EQ(Convert(Pixel<float>(KYR_FORMAT_RGB, KYR_FLOAT, {0.5f, 0.25f, 1.0f}), KYR_FORMAT_VFIELD2D, KYR_FLOAT, out),
            0);
  EXPECT_EQ(Values<float>(out, 2), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(Convert(Pixel<double>(KYR_FORMAT_RGB, KYR_DOUBLE, {0.5, 0.25, 1.0}), KYR_FORMAT_VFIELD2D, KYR_DOUBLE, out),
            KYR_ERR_BAD_IMAGE_TYPE);
  EXPECT_EQ(Convert(Pixel<float>(KYR_FORMAT_RGB, KYR_FLOAT, {0.5f, 0.25f, 1.0f}), KYR_FORMAT_VFIELD2D, KYR_DOUBLE, out),
            KYR_ERR_BAD_IMAGE_TYPE);

  const Kyr_Pixel shorts = Pixel<int16_t>(KYR_FORMAT_GREY_ALPHA, KYR_SHORT, {1, 2});
  // Even keeping the type does not help: a grey-alpha source of shorts is refused for each of
  // these formats, and the code points to the source.
  for (uint32_t format : {KYR_FORMAT_GREY, KYR_FORMAT_RGB, KYR_FORMAT_RGBA, KYR_FORMAT_BGR, KYR_FORMAT_BGRA})
    EXPECT_EQ(Convert(shorts, format, KYR_SHORT, out), KYR_ERR_BAD_IMAGE_FORMAT) << format;
  EXPECT_EQ(Convert(shorts, KYR_FORMAT_GREY_ALPHA, KYR_FLOAT, out), KYR_ERR_BAD_IMAGE_FORMAT);

  Kyr_Pixel grey;
  // The alpha of 77 must have no influence on the grey level, so the result is compared with that
  // of the same colour without alpha.
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_RGBA, KYR_UCHAR, {10, 20, 30, 77}), KYR_FORMAT_GREY, KYR_UCHAR, out), 0);
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_RGB, KYR_UCHAR, {10, 20, 30}), KYR_FORMAT_GREY, KYR_UCHAR, grey), 0);
  EXPECT_EQ(Values<uint8_t>(out, 1), Values<uint8_t>(grey, 1));
  const Kyr_Pixel white = Pixel<uint8_t>(KYR_FORMAT_RGBA, KYR_UCHAR, {255, 255, 255, 255});
  ASSERT_EQ(Convert(white, KYR_FORMAT_GREY_ALPHA, KYR_FLOAT, out), 0);
  // Grey from 8-bit colour is worked on a 16-bit scale where white is 255 × 256 = 65280, so as a
  // float it falls short of 1. The alpha bypasses that sum and arrives as exactly 1.
  EXPECT_EQ(Values<float>(out, 2), (std::vector<float>{float(65280.0 / 65535.0), 1.0f}));
  ASSERT_EQ(Convert(white, KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, out), 0);
  // Back in 8 bits the high byte of 65280 is 255, so white stays white.
  EXPECT_EQ(Values<uint8_t>(out, 2), (std::vector<uint8_t>{255, 255}));
}

TEST(PixelConversion, BgrBgraAndVectorFieldSources) {
  Kyr_Pixel out;
  const Kyr_Pixel white = Pixel<uint8_t>(KYR_FORMAT_BGR, KYR_UCHAR, {255, 255, 255});
  ASSERT_EQ(Convert(white, KYR_FORMAT_GREY, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 1)[0], 255);
  ASSERT_EQ(Convert(white, KYR_FORMAT_GREY, KYR_USHORT, out), 0);
  // White does not reach the top of the wider types: 65280 in 16 bits, 65280 × 65536 = 4278190080
  // in 32 bits, and 65280 / 65535 as a double.
  EXPECT_EQ(Values<uint16_t>(out, 1)[0], 65280);
  ASSERT_EQ(Convert(white, KYR_FORMAT_GREY, KYR_UINT, out), 0);
  EXPECT_EQ(Values<uint32_t>(out, 1)[0], 4278190080u);
  ASSERT_EQ(Convert(white, KYR_FORMAT_GREY, KYR_DOUBLE, out), 0);
  EXPECT_EQ(Values<double>(out, 1)[0], 0.9961089494163424);
  ASSERT_EQ(Convert(Pixel<uint16_t>(KYR_FORMAT_BGR, KYR_USHORT, {65535, 65535, 65535}), KYR_FORMAT_GREY, KYR_UINT, out),
            0);
  // A 16-bit source has no such gap: white is 65535 and widens by 65537 to the full 4294967295.
  EXPECT_EQ(Values<uint32_t>(out, 1)[0], 4294967295u);

  Kyr_Pixel grey;
  // Both pixels are the same colour, red 10, green 20, blue 30, stored in opposite orders, so they
  // must give one level. An even average would be 20; the result of 18 comes from red weighing
  // more than blue, and reading the components in the wrong order would push it above 20.
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_BGR, KYR_UCHAR, {30, 20, 10}), KYR_FORMAT_GREY, KYR_UCHAR, out), 0);
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_RGB, KYR_UCHAR, {10, 20, 30}), KYR_FORMAT_GREY, KYR_UCHAR, grey), 0);
  EXPECT_EQ(Values<uint8_t>(out, 1)[0], 18);
  EXPECT_EQ(Values<uint8_t>(grey, 1)[0], 18);

  // The first three components keep their places in both directions. Going down drops the alpha of
  // 40, and going up adds a full one of 255.
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_BGRA, KYR_UCHAR, {10, 20, 30, 40}), KYR_FORMAT_BGR, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 3), (std::vector<uint8_t>{10, 20, 30}));
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_BGR, KYR_UCHAR, {10, 20, 30}), KYR_FORMAT_BGRA, KYR_UCHAR, out), 0);
  EXPECT_EQ(Values<uint8_t>(out, 4), (std::vector<uint8_t>{10, 20, 30, 255}));

  const Kyr_Pixel ints = Pixel<int32_t>(KYR_FORMAT_BGR, KYR_INT, {1, 2, 3});
  EXPECT_EQ(Convert(ints, KYR_FORMAT_BGR, KYR_UCHAR, out), KYR_ERR_BAD_IMAGE_TYPE);
  // The target type makes no difference: a BGR source of ints cannot gain an alpha even when it
  // stays int. Towards BGR itself the same source is accepted and the target type is what fails.
  for (uint32_t type : {KYR_UCHAR, KYR_FLOAT, KYR_INT})
    EXPECT_EQ(Convert(ints, KYR_FORMAT_BGRA, type, out), KYR_ERR_BAD_IMAGE_FORMAT) << type;
  EXPECT_EQ(Convert(Pixel<double>(KYR_FORMAT_BGR, KYR_DOUBLE, {0.1, 0.2, 0.3}), KYR_FORMAT_VFIELD2D, KYR_DOUBLE, out),
            KYR_ERR_BAD_IMAGE_TYPE);

  // One row gives a source pixel, the target type and the expected first component. The expected
  // value is a double because that holds every 16-bit, 32-bit and float result exactly.
  struct Field {
    Kyr_Pixel in;
    uint32_t type;
    double expected;
  };
  // Widening a short multiplies by 65538, so 32767 gives 2147483646, one below the top. Going back
  // divides by 65538 and cuts towards zero, which turns the lowest int into -32767, not -32768.
  // Shorts become floats by dividing by 32767, and floats become integers by scaling with 32768 or
  // 2^31.
  const Field fields[] = {
      {Pixel<int16_t>(KYR_FORMAT_VFIELD2D, KYR_SHORT, {32767, 0}), KYR_INT, 2147483646.0},
      {Pixel<int16_t>(KYR_FORMAT_VFIELD2D, KYR_SHORT, {32767, 0}), KYR_FLOAT, 1.0},
      {Pixel<int16_t>(KYR_FORMAT_VFIELD2D, KYR_SHORT, {-32768, 0}), KYR_FLOAT, double(-1.0000305f)},
      // -32768 × 65538 lies below the 32-bit range: it stops at the range's end.
      {Pixel<int16_t>(KYR_FORMAT_VFIELD2D, KYR_SHORT, {-32768, 0}), KYR_INT, -2147483648.0},
      {Pixel<int16_t>(KYR_FORMAT_VFIELD2D, KYR_SHORT, {-32767, 0}), KYR_INT, -2147483646.0},
      {Pixel<int32_t>(KYR_FORMAT_VFIELD2D, KYR_INT, {2147483647, 0}), KYR_SHORT, 32767},
      {Pixel<int32_t>(KYR_FORMAT_VFIELD2D, KYR_INT, {std::numeric_limits<int32_t>::min(), 0}), KYR_SHORT, -32767},
      {Pixel<float>(KYR_FORMAT_VFIELD2D, KYR_FLOAT, {-1.0f, 0}), KYR_SHORT, -32768},
      {Pixel<float>(KYR_FORMAT_VFIELD2D, KYR_FLOAT, {-1.0f, 0}), KYR_INT, -2147483648.0},
      {Pixel<float>(KYR_FORMAT_VFIELD2D, KYR_FLOAT, {0.5f, 0}), KYR_SHORT, 16384},
      {Pixel<float>(KYR_FORMAT_VFIELD2D, KYR_FLOAT, {0.5f, 0}), KYR_INT, 1073741824.0},
      {Pixel<float>(KYR_FORMAT_VFIELD2D, KYR_FLOAT, {std::numeric_limits<float>::quiet_NaN(), 0}), KYR_SHORT, 32767},
  };
  for (const Field& f : fields) {
    ASSERT_EQ(Convert(f.in, KYR_FORMAT_VFIELD2D, f.type, out), 0) << f.type;
    // The data has to be read with the width of the target type; a new target type in the table
    // needs its own branch here, as the last one reads a float.
    const double got = f.type == KYR_SHORT ? double(Values<int16_t>(out, 1)[0])
                       : f.type == KYR_INT ? double(Values<int32_t>(out, 1)[0])
                                           : double(Values<float>(out, 1)[0]);
    EXPECT_EQ(got, f.expected) << f.in.type << " to " << f.type;
  }
  EXPECT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_VFIELD2D, KYR_UCHAR, {1, 2}), KYR_FORMAT_VFIELD2D, KYR_FLOAT, out),
            KYR_ERR_BAD_IMAGE_FORMAT);
  EXPECT_EQ(Convert(Pixel<float>(KYR_FORMAT_VFIELD2D, KYR_FLOAT, {1, 2}), KYR_FORMAT_VFIELD2D, KYR_USHORT, out),
            KYR_ERR_BAD_IMAGE_TYPE);

  // Zero pixels: the components of the pixel's own format and type, nothing after them; a refused pair leaves one
  // record in a fresh trace and the data as it was.
  KyrTraceCapture trace;
  // The last column is the number of components times their size: four doubles make 32, three
  // shorts make 6.
  const struct {
    uint32_t format, type;
    size_t bytes;
  } zeroes[] = {{KYR_FORMAT_BGRA, KYR_DOUBLE, 32},
                {KYR_FORMAT_VFIELD3D, KYR_SHORT, 6},
                {KYR_FORMAT_GREY, KYR_POINTER, sizeof(void*)},
                {KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 2}};
  for (const auto& [format, type, bytes] : zeroes) {
    Kyr_Pixel zero;
    // The pattern makes untouched bytes visible. It also covers the format and type, so those two
    // have to be set after it.
    std::memset(&zero, 0xAB, sizeof zero);
    zero.format = format, zero.type = type;
    EXPECT_TRUE(kyr_image_fill_zero_pixel(&zero));
    EXPECT_EQ(zero.format, format);
    EXPECT_EQ(zero.type, type);
    // All data bytes are looked at, so writing one component too many shows up just as clearly as
    // one too few.
    for (size_t b = 0; b < sizeof zero.data.bytes; ++b) EXPECT_EQ(zero.data.bytes[b], b < bytes ? 0 : 0xAB) << b;
  }
  const struct {
    uint32_t format, type;
    int code;
    const char* message;
  } refused[] = {{KYR_FORMAT_GREY, KYR_BOOL, KYR_ERR_BAD_IMAGE_TYPE, ""},
                 {KYR_FORMAT_VFIELD2D, KYR_UCHAR, KYR_ERR_BAD_IMAGE_TYPE, ""},
                 {KYR_FORMAT_RGB, KYR_POINTER, KYR_ERR_BAD_IMAGE_TYPE, ""},
                 {KYR_FORMAT_RGBX, KYR_UINT, KYR_ERR_BAD_IMAGE_FORMAT, "image format"}};
  for (const auto& [format, type, code, message] : refused) {
    Kyr_Pixel pixel;
    std::memset(&pixel, 0xAB, sizeof pixel);
    pixel.format = format, pixel.type = type;
    // Clearing between the rows keeps one refusal's record from being counted with the next.
    trace.clear();
    EXPECT_FALSE(kyr_image_fill_zero_pixel(&pixel));
    ASSERT_EQ(trace.last_report().size(), 1u);
    EXPECT_EQ(trace.last().func, "kyr_image_fill_zero_pixel");
    EXPECT_EQ(trace.last().code, code);
    EXPECT_EQ(trace.last().message, message);
    EXPECT_EQ(pixel.data.bytes[0], 0xAB);
  }
}

}  // namespace

// A pair the converter does not handle reports 39 for the source type and 38 for the target type; the record names
// the converter that refused, with the entry's own failure above it. Where no converter serves the pair of formats
// the entry refuses alone. A grey pixel goes to other formats from the five plain types only. The result stays as it
// was.
TEST(PixelConversion, RefusalsNameTheirConverterAndLeaveTheResult) {
  struct Refusal {
    const char* what;
    Kyr_Pixel from;
    uint32_t format, type;
    int code;
    const char* converter;  // empty: the entry itself refuses
  };
  // Several rows leave the values empty, which gives zero data: the refusal depends on format and
  // type alone. Rows with a converter name have a route between the formats that turns down a
  // type, and rows with an empty name have no route at all.
  const Refusal cases[] = {
      {"RGB int to 8-bit", Pixel<int32_t>(KYR_FORMAT_RGB, KYR_INT, {0, 0, 0}), KYR_FORMAT_RGB, KYR_UCHAR,
       KYR_ERR_BAD_IMAGE_TYPE, "convert_pixel_rgb_rgb"},
      {"RGBA int to RGB", Pixel<int32_t>(KYR_FORMAT_RGBA, KYR_INT, {0, 0, 0, 0}), KYR_FORMAT_RGB, KYR_FLOAT,
       KYR_ERR_BAD_IMAGE_FORMAT, "convert_pixel_rgba_rgb"},
      {"RGB double to a vector field", Pixel<double>(KYR_FORMAT_RGB, KYR_DOUBLE, {0, 0, 0}), KYR_FORMAT_VFIELD2D,
       KYR_DOUBLE, KYR_ERR_BAD_IMAGE_TYPE, "convert_pixel_rgb_vfield2D"},
      {"RGB float to a double vector field", Pixel<float>(KYR_FORMAT_RGB, KYR_FLOAT, {0, 0, 0}), KYR_FORMAT_VFIELD2D,
       KYR_DOUBLE, KYR_ERR_BAD_IMAGE_TYPE, "convert_pixel_rgb_vfield2D"},
      {"grey-alpha short to RGB", Pixel<int16_t>(KYR_FORMAT_GREY_ALPHA, KYR_SHORT, {0, 0}), KYR_FORMAT_RGB, KYR_UCHAR,
       KYR_ERR_BAD_IMAGE_FORMAT, "convert_pixel_gla_rgb"},
      {"grey int to RGB", Pixel<int32_t>(KYR_FORMAT_GREY, KYR_INT, {0}), KYR_FORMAT_RGB, KYR_FLOAT,
       KYR_ERR_BAD_IMAGE_FORMAT, "convert_pixel_gl_rgb"},
      {"BGRA uint10 to grey", Pixel<uint16_t>(KYR_FORMAT_BGRA, KYR_UINT10, {}), KYR_FORMAT_GREY, KYR_UCHAR,
       KYR_ERR_BAD_IMAGE_FORMAT, "convert_pixel_bgra_gl"},
      {"8-bit vector field", Pixel<uint8_t>(KYR_FORMAT_VFIELD2D, KYR_UCHAR, {}), KYR_FORMAT_VFIELD2D, KYR_FLOAT,
       KYR_ERR_BAD_IMAGE_FORMAT, "convert_pixel_vfield2D_vfield2D"},
      {"RGB to BGR", Pixel<uint8_t>(KYR_FORMAT_RGB, KYR_UCHAR, {1, 2, 3}), KYR_FORMAT_BGR, KYR_UCHAR,
       KYR_ERR_BAD_IMAGE_TYPE, ""},
      {"RGBA to a vector field", Pixel<float>(KYR_FORMAT_RGBA, KYR_FLOAT, {}), KYR_FORMAT_VFIELD2D, KYR_FLOAT,
       KYR_ERR_BAD_IMAGE_TYPE, ""},
      {"a 3-D vector field to grey", Pixel<float>(KYR_FORMAT_VFIELD3D, KYR_FLOAT, {}), KYR_FORMAT_GREY, KYR_FLOAT,
       KYR_ERR_BAD_IMAGE_FORMAT, ""},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.what);
    // The result starts as a grey 77 in 8 bits, unlike what any row asks for, so a partial write
    // before the refusal would show in its format or data.
    Kyr_Pixel result = Pixel<uint8_t>(KYR_FORMAT_GREY, KYR_UCHAR, {77});
    int code = 0;
    EXPECT_FALSE(kyr_image_convert_pixel(&r.from, r.format, r.type, &result, &code));
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(result.format, uint32_t(KYR_FORMAT_GREY));
    EXPECT_EQ(result.data.uc[0], 77);

    // The capture begins after the first call, so it holds the records of the second call only,
    // the one without an error address.
    KyrTraceCapture trace;
    EXPECT_FALSE(kyr_image_convert_pixel(&r.from, r.format, r.type, &result, nullptr));
    std::vector<std::string> names;
    std::vector<int> codes;
    for (const KyrTraceRecord& record : trace.all()) {
      names.push_back(record.func);
      codes.push_back(record.code);
      EXPECT_EQ(record.file, "pixel");
    }
    // The records come in the order they were registered: the converter gives the cause first,
    // then the entry adds its general failure. A caller with an error address gets the cause, not
    // the general code.
    if (*r.converter) {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0], r.converter);
      EXPECT_EQ(codes[0], r.code);
      EXPECT_EQ(names[1], "kyr_image_convert_pixel");
      EXPECT_EQ(codes[1], int(KYR_ERR_FAILED));
    } else {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(names[0], "kyr_image_convert_pixel");
      EXPECT_EQ(codes[0], r.code);
    }
  }
}

TEST(PixelConversion, GreyToGreyOffersItsOwnPairs) {
  // When code is not 0 the value is not looked at, and the row checks only that the pair is
  // refused.
  struct Case {
    const char* what;
    Kyr_Pixel from;
    uint32_t type;
    int code;  // 0: converted to `value`
    double value;
  };
  // Binary pixels are held in 32 bits and any nonzero level counts as true: -5 becomes 1, and a
  // stored 7 becomes the full 65535. Doubles scale by 2^31 and stop at the range's ends, so 0.5
  // gives 1073741824 and -1.5 gives the lowest int. For ushort 256 the division by 257 leaves 0.
  const Case cases[] = {
      {"int to binary", Pixel<int32_t>(KYR_FORMAT_GREY, KYR_INT, {-5}), KYR_BOOL, 0, 1},
      {"int zero to binary", Pixel<int32_t>(KYR_FORMAT_GREY, KYR_INT, {0}), KYR_BOOL, 0, 0},
      {"int lowest to double", Pixel<int32_t>(KYR_FORMAT_GREY, KYR_INT, {INT32_MIN}), KYR_DOUBLE, 0,
       -2147483648.0 / 2147483647.0},
      {"double -1.5 to int", Pixel<double>(KYR_FORMAT_GREY, KYR_DOUBLE, {-1.5}), KYR_INT, 0, INT32_MIN},
      {"double 0.5 to int", Pixel<double>(KYR_FORMAT_GREY, KYR_DOUBLE, {0.5}), KYR_INT, 0, 1073741824},
      {"ushort 256 to uchar", Pixel<uint16_t>(KYR_FORMAT_GREY, KYR_USHORT, {256}), KYR_UCHAR, 0, 0},
      {"binary true to ushort", Pixel<int32_t>(KYR_FORMAT_GREY, KYR_BOOL, {7}), KYR_USHORT, 0, 65535},
      {"uchar to 10 bits", Pixel<uint8_t>(KYR_FORMAT_GREY, KYR_UCHAR, {9}), KYR_UINT10, KYR_ERR_BAD_IMAGE_TYPE, 0},
      {"binary to int", Pixel<int32_t>(KYR_FORMAT_GREY, KYR_BOOL, {1}), KYR_INT, KYR_ERR_BAD_IMAGE_TYPE, 0},
      {"uint to int", Pixel<uint32_t>(KYR_FORMAT_GREY, KYR_UINT, {1}), KYR_INT, KYR_ERR_BAD_IMAGE_TYPE, 0},
      {"short to float", Pixel<int16_t>(KYR_FORMAT_GREY, KYR_SHORT, {1}), KYR_FLOAT, KYR_ERR_BAD_IMAGE_FORMAT, 0},
      {"12 bits to uchar", Pixel<uint16_t>(KYR_FORMAT_GREY, KYR_UINT12, {0xFFF0}), KYR_UCHAR, KYR_ERR_BAD_IMAGE_FORMAT,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result begins as a copy of the source. Since the target type differs from the source
    // type in each refused row, an unchanged type shows that nothing was converted.
    Kyr_Pixel out = c.from;
    ASSERT_EQ(Convert(c.from, KYR_FORMAT_GREY, c.type, out), c.code);
    if (c.code) {
      EXPECT_EQ(out.type, c.from.type);  // a refusal leaves the result as it was
      continue;
    }
    double got = 0;
    switch (c.type) {
      case KYR_BOOL:
      case KYR_INT: got = Values<int32_t>(out, 1)[0]; break;
      case KYR_UCHAR: got = Values<uint8_t>(out, 1)[0]; break;
      case KYR_USHORT: got = Values<uint16_t>(out, 1)[0]; break;
      // Among the converted rows only the double target comes here. A row with a float target
      // would need a case of its own, or eight bytes would be read where four were written.
      default: got = Values<double>(out, 1)[0]; break;
    }
    EXPECT_EQ(got, c.value);
  }
  // A grey level goes to every colour component, with the full alpha of the target type, by extraction's table.
  Kyr_Pixel rgba{};
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_GREY, KYR_UCHAR, {128}), KYR_FORMAT_RGBA, KYR_FLOAT, rgba), 0);
  // The expected level is taken from the table itself, because the comparison is exact and a
  // quotient worked out here might differ in its last bit.
  const float level = kyr_uchar_to_float_table[128];
  EXPECT_EQ(Values<float>(rgba, 4), (std::vector<float>{level, level, level, 1.0f}));
  Kyr_Pixel three{};
  ASSERT_EQ(Convert(Pixel<uint8_t>(KYR_FORMAT_GREY, KYR_UCHAR, {3}), KYR_FORMAT_GREY, KYR_FLOAT, three), 0);
  EXPECT_EQ(Values<float>(three, 1)[0], kyr_uchar_to_float_table[3]);
  // A pixel of a format without converters converts to itself.
  Kyr_Pixel yuv = Pixel<uint8_t>(KYR_FORMAT_YUV422, KYR_UCHAR, {1, 2}), same{};
  ASSERT_EQ(Convert(yuv, KYR_FORMAT_YUV422, KYR_UCHAR, same), 0);
  EXPECT_EQ(Values<uint8_t>(same, 2), (std::vector<uint8_t>{1, 2}));

  // Without an error address the refusal is the converter's, under the entry's failure.
  KyrTraceCapture trace;
  Kyr_Pixel shorts = Pixel<int16_t>(KYR_FORMAT_GREY, KYR_SHORT, {1});
  // Source and result are the same pixel in this call, and the pair is still refused with the
  // usual two records.
  EXPECT_FALSE(kyr_image_convert_pixel(&shorts, KYR_FORMAT_GREY, KYR_FLOAT, &shorts, nullptr));
  ASSERT_EQ(trace.all().size(), 2u);
  EXPECT_EQ(trace.all()[0].func, "convert_pixel_gl_gl");
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_BAD_IMAGE_FORMAT);
}

// A held error trace names the converter that refused after the conversion has returned.
TEST(PixelConversion, AHeldTraceKeepsTheConvertersName) {
  const Kyr_Pixel from = Pixel<int32_t>(KYR_FORMAT_RGB, KYR_INT, {0, 0, 0});
  Kyr_Pixel result = Pixel<uint8_t>(KYR_FORMAT_GREY, KYR_UCHAR, {77});
  // Flushing before the trace is switched on removes older records, so numbers 1 and 2 below
  // belong to this conversion.
  kyr_err_flush_trace();
  kyr_err_trace_on = 1;
  EXPECT_FALSE(kyr_image_convert_pixel(&from, KYR_FORMAT_RGB, KYR_UCHAR, &result, nullptr));
  // The memory of anything the call made and freed is handed out again before the trace is read.
  std::vector<std::string> reused(16, std::string(21, 'z'));
  const char *converter = nullptr, *entry = nullptr;
  // Number 1 is the newest record, the entry's own failure, and number 2 is the converter's, which
  // was registered before it.
  EXPECT_EQ(kyr_err_get_error(1, &entry, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kyr_err_get_error(2, &converter, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(entry, "kyr_image_convert_pixel");
  // The filler strings have 21 characters, the length of this name. If the trace pointed into a
  // freed string of that size, the name could come back as a row of z.
  EXPECT_STREQ(converter, "convert_pixel_rgb_rgb");
  // The switch and the records are global, so both are reset here for the tests that run
  // afterwards.
  kyr_err_trace_on = 0;
  kyr_err_flush_trace();
}
