#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

Kyr_Image* NewImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 0), 1,
                            nullptr, 0, nullptr, 0);
}

// Every value of 8- and 16-bit channels, random values of 32-bit ones.
void FillExhaustive(Kyr_Image* image, unsigned seed) {
  std::mt19937 random(seed);
  uint64_t bytes = kyr_image_min_stride(image->format, image->type, image->width, 0);
  uint64_t counter = 0;
  for (uint64_t i = 0; i < image->height; ++i)
    for (uint64_t b = 0; b < bytes; ++b) {
      unsigned char v =
          image->type == KYR_UCHAR ? static_cast<unsigned char>(counter++) : static_cast<unsigned char>(random());
      image->row_ptrs[i][b] = v;
    }
  if (image->type == KYR_USHORT) {
    uint64_t n = 0;
    for (uint64_t i = 0; i < image->height; ++i)
      for (uint64_t k = 0; k < bytes / 2; ++k)
        reinterpret_cast<uint16_t*>(image->row_ptrs[i])[k] = static_cast<uint16_t>(n++);
  }
}

// Each level of `back` is the level of `source`, or one above it where `rises` says it does (always, with `exact`,
// else at most); answers how many rose.
template <typename T, typename Rises>
int CompareLevels(const Kyr_Image* source, const Kyr_Image* back, bool exact, const Rises& rises) {
  int count = 0;
  for (uint64_t i = 0; i < source->height; ++i)
    for (uint64_t k = 0; k < source->stride / sizeof(T); ++k) {
      const T level = reinterpret_cast<const T*>(source->row_ptrs[i])[k];
      const T got = reinterpret_cast<const T*>(back->row_ptrs[i])[k];
      const bool rose = rises(level) && (exact || got != level);
      count += rose;
      EXPECT_EQ(got, rose ? T(level + 1) : level) << +level;
      if (testing::Test::HasFailure()) return count;
    }
  return count;
}

}  // namespace

TEST(KyrExtract, IntegerChannelsComeBackFromFloatingPoint) {
  // 8- and 16-bit through float, 32-bit through double, in every format that extraction converts within. Each level
  // comes back as it was, save the levels nearest full scale: the way back multiplies by a power of two where the way
  // there divided by the maximum (v / 65535, then trunc(x × 65536)), and the rounding of that division lifts them to
  // the next level. Through float that is every 16-bit level from 65408 to 65534; through double only the last few
  // 32-bit levels below the maximum.
  const uint32_t formats[] = {KYR_FORMAT_GREY, KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_RGB, KYR_FORMAT_RGBA};
  const std::pair<uint32_t, uint32_t> types[] = {{KYR_UCHAR, KYR_FLOAT},  {KYR_USHORT, KYR_FLOAT},
                                                 {KYR_UCHAR, KYR_DOUBLE}, {KYR_USHORT, KYR_DOUBLE},
                                                 {KYR_UINT, KYR_DOUBLE},  {KYR_INT, KYR_DOUBLE}};
  int raised16 = 0;
  for (uint32_t format : formats)
    for (auto [integer, real] : types) {
      SCOPED_TRACE(testing::Message() << format << " " << integer << " via " << real);
      // Only grey levels convert int channels; the colour converters take the five unsigned and floating types.
      if (integer == KYR_INT && format != KYR_FORMAT_GREY) continue;
      Kyr_Image* source = NewImage(format, integer, 64, 1024);
      FillExhaustive(source, format + integer);
      Kyr_Image* floating = kyr_image_extract_q(source, 0, 0, 64, 1024, format, real, 1, nullptr);
      ASSERT_TRUE(floating);
      Kyr_Image* back = kyr_image_extract_q(floating, 0, 0, 64, 1024, format, integer, 1, nullptr);
      ASSERT_TRUE(back);
      const bool viaFloat = real == KYR_FLOAT;
      const auto never = [](auto) { return false; };
      switch (integer) {
        case KYR_UCHAR: CompareLevels<uint8_t>(source, back, true, never); break;
        case KYR_USHORT:
          raised16 += CompareLevels<uint16_t>(source, back, true,
                                              [&](uint16_t v) { return viaFloat && v >= 65408 && v < 65535; });
          break;
        case KYR_UINT:
          CompareLevels<uint32_t>(source, back, false,
                                  [](uint32_t v) { return v >= 4294967295u - 4096 && v < 4294967295u; });
          break;
        default: CompareLevels<int32_t>(source, back, true, never); break;
      }
      kyr_image_free_va(source, back, floating, nullptr);
    }
  EXPECT_GT(raised16, 0);
}

TEST(KyrExtract, ChannelValueConversions) {
  Kyr_Image* f = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 1, 4);
  float values[4] = {0.999f, 1.0f, 7.5f, -0.2f};
  std::memcpy(f->row_ptrs[0], values, sizeof values);
  Kyr_Image* u8 = kyr_image_extract_q(f, 0, 0, 1, 4, KYR_FORMAT_GREY, KYR_UCHAR, 1, nullptr);
  EXPECT_EQ(u8->row_ptrs[0][0], 255);
  EXPECT_EQ(u8->row_ptrs[0][1], 255);
  EXPECT_EQ(u8->row_ptrs[0][2], 255);
  EXPECT_EQ(u8->row_ptrs[0][3], 0);
  Kyr_Image* d = NewImage(KYR_FORMAT_GREY, KYR_DOUBLE, 1, 1);
  *reinterpret_cast<double*>(d->row_ptrs[0]) = -1.0;
  Kyr_Image* i = kyr_image_extract_q(d, 0, 0, 1, 1, KYR_FORMAT_GREY, KYR_INT, 1, nullptr);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(i->row_ptrs[0]), INT32_MIN);
  Kyr_Image* rgb = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 1, 2);
  std::memcpy(rgb->row_ptrs[0], "\xff\x00\x00\xff\xff\xff", 6);
  Kyr_Image* grey = kyr_image_extract_q(rgb, 0, 0, 1, 2, KYR_FORMAT_GREY, KYR_UCHAR, 1, nullptr);
  EXPECT_EQ(grey->row_ptrs[0][0], 79);
  EXPECT_EQ(grey->row_ptrs[0][1], 255);
  Kyr_Image* grey16 = kyr_image_extract_q(rgb, 0, 0, 1, 2, KYR_FORMAT_GREY, KYR_USHORT, 1, nullptr);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(grey16->row_ptrs[0])[1], 65280);
  Kyr_Image* rgba = kyr_image_extract_q(rgb, 0, 0, 1, 2, KYR_FORMAT_RGBA, KYR_USHORT, 1, nullptr);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(rgba->row_ptrs[0])[0], 65535);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(rgba->row_ptrs[0])[3], 65535);
  EXPECT_EQ(kyr_uchar_to_float_table[255], 1.0f);
  EXPECT_EQ(kyr_uchar_to_float_table[3], std::nextafter(3.0f / 255.0f, 1.0f));
  kyr_image_free_va(f, u8, d, i, rgb, grey, grey16, rgba, nullptr);
}

TEST(KyrExtract, WindowsOverhangingTheSourceReadZeroOutside) {
  Kyr_Image* source = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 4, 5);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) source->row_ptrs[r][c] = static_cast<unsigned char>(10 * r + c + 1);
  source->offset_x = 10;
  Kyr_Image* window = kyr_image_extract_q(source, -1, -3, 6, 10, KYR_FORMAT_GREY, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->offset_x, 7);
  EXPECT_EQ(window->offset_y, -1);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 10; ++c) {
      int sr = r - 1, sc = c - 3;
      int expected = sr >= 0 && sr < 4 && sc >= 0 && sc < 5 ? 10 * sr + sc + 1 : 0;
      EXPECT_EQ(window->row_ptrs[r][c], expected) << r << "," << c;
    }
  Kyr_Image* outside = kyr_image_extract_q(source, 0, 5, 2, 2, KYR_FORMAT_GREY, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->row_ptrs[1][1], 0);
  // Shared rows alias the source.
  Kyr_Image* shared = kyr_image_extract_q(source, 1, 2, 2, 3, KYR_FORMAT_GREY, KYR_UCHAR, 0, nullptr);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->row_ptrs[0], source->row_ptrs[1] + 2);
  // A destination with pixels of its own becomes such a view without them: freeing it frees none of the source's.
  Kyr_Image* reused = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 2);
  ASSERT_EQ(kyr_image_extract_q(source, 1, 1, 2, 2, KYR_FORMAT_GREY, KYR_UCHAR, 0, reused), reused);
  EXPECT_EQ(reused->row_ptrs[1], source->row_ptrs[2] + 1);
  EXPECT_FALSE(reused->pix_data_owned);
  reused->free_func(reused);
  EXPECT_EQ(source->row_ptrs[3][4], 35) << "the source's pixels live on";
  KyrTraceCapture trace;
  EXPECT_FALSE(kyr_image_extract_q(source, 0, 0, 2, 2, KYR_FORMAT_BGR, KYR_UCHAR, 1, nullptr));
  EXPECT_EQ(trace.last().message, "image conversion");
  kyr_image_free_va(source, window, outside, shared, nullptr);
}

TEST(KyrExtract, BinaryMasksAndChannels) {
  Kyr_Image* grey = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 40);
  kyr_image_fill_zero(grey);
  grey->row_ptrs[1][33] = 9;
  Kyr_Image* mask = kyr_image_extract_q(grey, 0, 0, 2, 40, KYR_FORMAT_GREY, KYR_BOOL, 1, nullptr);
  ASSERT_TRUE(mask);
  EXPECT_EQ(kyr_image_get_pixel_count(mask, 1, nullptr), 1);
  EXPECT_EQ(kyr_bit_array_get(&mask->bit_rows[1], 33), 1);
  // A binary view starts on a 32-bit word of the rows it shares: column 32 does, column 33 would show column 32.
  Kyr_Image* view = kyr_image_extract_q(mask, 0, 32, 2, 8, KYR_FORMAT_GREY, KYR_BOOL, 0, nullptr);
  ASSERT_TRUE(view);
  EXPECT_EQ(kyr_bit_array_get(&view->bit_rows[1], 1), 1);
  EXPECT_EQ(kyr_image_extract_q(mask, 0, 33, 2, 7, KYR_FORMAT_GREY, KYR_BOOL, 0, nullptr), nullptr);
  kyr_image_free_va(view, nullptr);
  Kyr_Image* bgra = NewImage(KYR_FORMAT_BGRA, KYR_FLOAT, 1, 2);
  float px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(bgra->row_ptrs[0], px, sizeof px);
  Kyr_Image* red = kyr_image_extract_channel_q(bgra, KYR_CHANNEL_RED, 0, 0, 1, 2, nullptr);
  ASSERT_TRUE(red);
  EXPECT_EQ(reinterpret_cast<float*>(red->row_ptrs[0])[1], 7);
  KyrTraceCapture trace;
  EXPECT_FALSE(kyr_image_extract_channel_q(bgra, KYR_CHANNEL_X, 0, 0, 1, 2, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_CHANNEL);
  kyr_image_free_va(grey, mask, bgra, red, nullptr);
}

TEST(KyrFlip, WholeFramesAndFieldsInPlaceOrIntoACopy) {
  for (int height : {6, 8}) {
    Kyr_Image* image = NewImage(KYR_FORMAT_RGB, KYR_USHORT, height, 3);
    for (int r = 0; r < height; ++r) reinterpret_cast<uint16_t*>(image->row_ptrs[r])[0] = static_cast<uint16_t>(r);
    Kyr_Image* whole = kyr_image_flip_q(image, 0, nullptr);
    Kyr_Image* fields = kyr_image_flip_q(image, 1, nullptr);
    for (int r = 0; r < height; ++r) {
      EXPECT_EQ(reinterpret_cast<uint16_t*>(whole->row_ptrs[r])[0], height - 1 - r);
      int expected = r % 2 ? height - r : height - 2 - r;  // each field upside down within itself
      EXPECT_EQ(reinterpret_cast<uint16_t*>(fields->row_ptrs[r])[0], expected);
    }
    ASSERT_EQ(kyr_image_flip_q(image, 1, image), image);
    for (int r = 0; r < height; ++r)
      EXPECT_EQ(reinterpret_cast<uint16_t*>(image->row_ptrs[r])[0],
                reinterpret_cast<uint16_t*>(fields->row_ptrs[r])[0]);
    kyr_image_free_va(image, whole, fields, nullptr);
  }
  // Binary rows flip through their bit arrays, an odd height as a whole frame.
  Kyr_Image* odd = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 5, 40);
  for (int r = 0; r < 5; ++r) {
    kyr_bit_array_fill(&odd->bit_rows[r], 0);
    kyr_bit_array_fill_part(&odd->bit_rows[r], static_cast<uint32_t>(r * 8), 3, 1);
  }
  ASSERT_EQ(kyr_image_flip_q(odd, 0, odd), odd);
  for (int r = 0; r < 5; ++r)
    for (uint32_t c = 0; c < 40; ++c)
      EXPECT_EQ(kyr_bit_array_get(&odd->bit_rows[r], c), c / 8 == uint32_t(4 - r) && c % 8 < 3) << r << " " << c;
  KyrTraceCapture trace;
  EXPECT_FALSE(kyr_image_flip_q(odd, 1, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_MISMATCH);
  odd->free_func(odd);

  // Grey-alpha and short grey are refused, after a given destination has taken the source's shape.
  struct Refused {
    uint32_t format, type;
    int code;
  };
  for (Refused r : {Refused{KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, KYR_ERR_BAD_IMAGE_FORMAT},
                    Refused{KYR_FORMAT_GREY, KYR_SHORT, KYR_ERR_BAD_IMAGE_TYPE},
                    Refused{KYR_FORMAT_VFIELD2D, KYR_FLOAT, KYR_ERR_BAD_IMAGE_FORMAT}}) {
    Kyr_Image* source = NewImage(r.format, r.type, 4, 3);
    Kyr_Image* dest = NewImage(KYR_FORMAT_RGB, KYR_FLOAT, 2, 2);
    trace.clear();
    EXPECT_FALSE(kyr_image_flip_q(source, 0, dest));
    EXPECT_EQ(trace.last_code(), r.code);
    EXPECT_EQ(dest->format, r.format);
    EXPECT_EQ(dest->height, 4u);
    EXPECT_FALSE(kyr_image_flip_q(source, 0, nullptr));
    EXPECT_FALSE(kyr_image_flip_q(source, 0, source));
    kyr_image_free_va(source, dest, nullptr);
  }
}

// A bit row that cannot take the row copied into it fails the flip with code 1 above the copy's own records, in place
// and into another image alike. Row 1 is made to claim 64 bits, which row 0's single word of the pixel block cannot
// grow to hold.
TEST(KyrFlip, AFailedBitRowCopyFailsTheFlip) {
  uint32_t wide[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place);
    Kyr_Image* mask = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, 32);
    Kyr_Image* dest = in_place ? mask : NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, 32);
    const Kyr_BitArray kept = mask->bit_rows[1];
    mask->bit_rows[1].data = wide;
    mask->bit_rows[1].bit_count = 64;
    mask->bit_rows[1].word_count = 2;
    mask->bit_rows[1].word_capacity = 2;
    mask->bit_rows[1].data_allocated = 0;
    KyrTraceCapture trace;
    EXPECT_EQ(kyr_image_flip_q(mask, 0, dest), nullptr);
    ASSERT_GE(trace.all().size(), 2u);
    const KyrTraceRecord& top = trace.all().back();
    EXPECT_EQ(top.func, "kyr_image_flip_q");
    EXPECT_EQ(top.code, KYR_ERR_FAILED);
    EXPECT_EQ(top.file, "image_flip");
    EXPECT_EQ(top.number, 0);
    EXPECT_EQ(trace.all()[trace.all().size() - 2].func, "kyr_bit_array_copy_q");
    mask->bit_rows[1] = kept;
    if (!in_place) dest->free_func(dest);
    mask->free_func(mask);
  }
}

TEST(KyrPixel, ConvertsBetweenFormatsAndTypes) {
  Kyr_Pixel bgr{};
  bgr.format = KYR_FORMAT_BGR;
  bgr.type = KYR_UCHAR;
  std::memcpy(bgr.data.bytes, "\xff\x00\x00", 3);  // pure blue
  Kyr_Pixel grey{};
  ASSERT_TRUE(kyr_image_convert_pixel(&bgr, KYR_FORMAT_GREY, KYR_UCHAR, &grey, nullptr));
  EXPECT_EQ(grey.data.uc[0], 21);
  Kyr_Pixel bgra{};
  ASSERT_TRUE(kyr_image_convert_pixel(&bgr, KYR_FORMAT_BGRA, KYR_FLOAT, &bgra, nullptr));
  EXPECT_EQ(bgra.data.f[0], 1.0f);
  EXPECT_EQ(bgra.data.f[2], 0.0f);
  EXPECT_EQ(bgra.data.f[3], 1.0f);
  // In place, and every 16-bit value through double and back; through float, as extraction, the levels from 65408 to
  // 65534 come back one above.
  for (const uint32_t real : {KYR_DOUBLE, KYR_FLOAT})
    for (int v = 0; v < 65536; ++v) {
      Kyr_Pixel p{};
      p.format = KYR_FORMAT_GREY;
      p.type = KYR_USHORT;
      p.data.us[0] = static_cast<uint16_t>(v);
      ASSERT_TRUE(kyr_image_convert_pixel(&p, KYR_FORMAT_GREY, real, &p, nullptr));
      ASSERT_TRUE(kyr_image_convert_pixel(&p, KYR_FORMAT_GREY, KYR_USHORT, &p, nullptr));
      ASSERT_EQ(p.data.us[0], real == KYR_FLOAT && v >= 65408 && v < 65535 ? v + 1 : v) << real;
    }
  int code = 0;
  Kyr_Pixel rgb{};
  EXPECT_FALSE(kyr_image_convert_pixel(&bgr, KYR_FORMAT_RGB, KYR_UCHAR, &rgb, &code));
  EXPECT_EQ(code, KYR_ERR_BAD_IMAGE_TYPE);
  Kyr_Pixel zero{};
  zero.format = KYR_FORMAT_RGBA, zero.type = KYR_DOUBLE;
  ASSERT_TRUE(kyr_image_fill_zero_pixel(&zero));
  EXPECT_EQ(zero.data.d[3], 0.0);
}

TEST(KyrExtract, PackedFormatsAndYuv) {
  Kyr_Image* yuv = NewImage(KYR_FORMAT_YUVX444, KYR_UCHAR, 1, 4);
  const unsigned char samples[16] = {16, 128, 128, 0, 235, 128, 128, 0, 128, 128, 128, 0, 255, 128, 128, 0};
  std::memcpy(yuv->pix_data, samples, 16);
  Kyr_Image* rgb = kyr_image_extract_q(yuv, 0, 0, 1, 4, KYR_FORMAT_RGB, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(rgb);
  const unsigned char expected[12] = {0, 0, 0, 253, 255, 253, 129, 130, 128, 255, 255, 255};
  EXPECT_EQ(std::memcmp(rgb->pix_data, expected, 12), 0);
  // 16-bit
  Kyr_Image* wide = NewImage(KYR_FORMAT_YUVX444, KYR_USHORT, 1, 1);
  const uint16_t w[4] = {4096, 32768, 32768, 0};
  std::memcpy(wide->pix_data, w, 8);
  Kyr_Image* rgb16 = kyr_image_extract_q(wide, 0, 0, 1, 1, KYR_FORMAT_RGB, KYR_USHORT, 1, nullptr);
  ASSERT_TRUE(rgb16);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(rgb16->pix_data)[1], 5);
  // RGB white into 10-bit RGBX and back.
  Kyr_Image* white = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 1, 1);
  std::memset(white->pix_data, 255, 3);
  Kyr_Image* packed = kyr_image_extract_q(white, 0, 0, 1, 1, KYR_FORMAT_RGBX, KYR_UINT10, 1, nullptr);
  ASSERT_TRUE(packed);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(packed->pix_data), (1020u << 22) | (1020u << 12) | (1020u << 2));
  Kyr_Image* bytes = kyr_image_extract_q(packed, 0, 0, 1, 1, KYR_FORMAT_RGBX, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(bytes->pix_data), 0xFFFFFF00u);
  *reinterpret_cast<uint32_t*>(packed->pix_data) = 0xFFFFFFFCu;
  Kyr_Image* back = kyr_image_extract_q(packed, 0, 0, 1, 1, KYR_FORMAT_RGB, KYR_USHORT, 1, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(back->pix_data)[2], 65472);
  // RGB into 4:2:2 and back keeps grey levels within a step.
  Kyr_Image* grey = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 1, 2);
  std::memset(grey->pix_data, 128, 6);
  Kyr_Image* y422 = kyr_image_extract_q(grey, 0, 0, 1, 2, KYR_FORMAT_YUV422, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(y422);
  Kyr_Image* again = kyr_image_extract_q(y422, 0, 0, 1, 2, KYR_FORMAT_RGB, KYR_UCHAR, 1, nullptr);
  ASSERT_TRUE(again);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(again->pix_data[k], 128, 3);
  kyr_image_free_va(yuv, rgb, wide, rgb16, white, packed, bytes, back, grey, y422, again, nullptr);
}

// An image formed without pixels holds nothing in its rows: flipping it leaves it alone in place and gives clear rows
// in a destination, for grey and binary rows alike.
TEST(KyrFlip, RowsWithoutPixelsHoldNothing) {
  for (uint32_t type : {uint32_t{KYR_UCHAR}, uint32_t{KYR_BOOL}}) {
    SCOPED_TRACE(type);
    Kyr_Image* empty = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, 4, 4,
                                          kyr_image_min_stride(KYR_FORMAT_GREY, type, 4, 0), 0, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->row_ptrs[0], nullptr);
    EXPECT_EQ(kyr_image_flip_q(empty, 0, empty), empty);
    EXPECT_EQ(kyr_image_flip_q(empty, 1, empty), empty);
    Kyr_Image* dest = NewImage(KYR_FORMAT_GREY, type, 4, 4);
    kyr_image_fill_zero(dest);
    ASSERT_EQ(kyr_image_flip_q(empty, 0, dest), dest);
    if (type == KYR_BOOL)
      EXPECT_EQ(kyr_image_get_pixel_count(dest, 1, nullptr), 0);
    else
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(dest->row_ptrs[r][c], 0);
    kyr_image_free_va(empty, dest, nullptr);
  }
}

// The result carries the source's offsets and alpha mode however its destination was got.
TEST(KyrFlip, ResultCarriesOffsetsAndAlphaMode) {
  Kyr_Image* grey = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 3);
  kyr_image_fill_zero(grey);
  grey->alpha_mode = 2;
  grey->offset_x = 5;
  grey->offset_y = 6;
  Kyr_Image* flipped = kyr_image_flip_q(grey, 0, nullptr);
  ASSERT_TRUE(flipped);
  EXPECT_EQ(flipped->alpha_mode, 2u);
  EXPECT_EQ(flipped->offset_x, 5);
  EXPECT_EQ(flipped->offset_y, 6);
  Kyr_Image* empty = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 0, 0);
  empty->offset_x = 3;
  empty->offset_y = 4;
  Kyr_Image* flipped_empty = kyr_image_flip_q(empty, 0, nullptr);
  ASSERT_TRUE(flipped_empty);
  EXPECT_EQ(flipped_empty->offset_x, 3);
  EXPECT_EQ(flipped_empty->offset_y, 4);
  kyr_image_free_va(grey, flipped, empty, flipped_empty, nullptr);
}

// A grey-level-with-alpha window that runs off the source's corner: the part inside is copied row by row to its
// place in the destination, and the rest of the destination is cleared.
TEST(KyrExtract, ClippedGreyAlphaWindowKeepsItsPlace) {
  Kyr_Image* source = NewImage(KYR_FORMAT_GREY_ALPHA, KYR_USHORT, 2, 2);
  const uint16_t levels[2][4] = {{10, 11, 20, 21}, {30, 31, 40, 41}};
  for (int r = 0; r < 2; ++r) std::memcpy(source->row_ptrs[r], levels[r], sizeof levels[r]);
  Kyr_Image* window = kyr_image_extract_q(source, -1, 1, 2, 2, KYR_FORMAT_GREY_ALPHA, KYR_USHORT, 1, nullptr);
  ASSERT_TRUE(window);
  const auto* top = reinterpret_cast<const uint16_t*>(window->row_ptrs[0]);
  const auto* bottom = reinterpret_cast<const uint16_t*>(window->row_ptrs[1]);
  EXPECT_EQ(std::vector<uint16_t>(top, top + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(bottom, bottom + 4), (std::vector<uint16_t>{20, 21, 0, 0}));
  EXPECT_EQ(window->offset_x, source->offset_x + 1);
  kyr_image_free_va(source, window, nullptr);
}
