#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/image/image_instances.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

Kyr_Image* NewImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 0), 1,
                            nullptr, 0, nullptr, 0);
}

void FillRandom(Kyr_Image* image, unsigned seed) {
  std::mt19937 random(seed);
  uint64_t row = kyr_image_min_stride(image->format, image->type, image->width, 0);
  for (uint64_t i = 0; i < image->height; ++i)
    for (uint64_t b = 0; b < row; ++b) image->row_ptrs[i][b] = static_cast<unsigned char>(random());
}

}  // namespace

TEST(KyrImage, StridesAndSizes) {
  KyrTraceCapture trace;
  EXPECT_EQ(kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, 32, 0), 4u);
  EXPECT_EQ(kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, 33, 0), 8u);
  EXPECT_EQ(kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, 13, 4), 16u);
  EXPECT_EQ(kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, 13, 3), 15u);
  EXPECT_EQ(kyr_image_min_stride(KYR_FORMAT_GREY, 7, 10, 0), 10u);
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_IMAGE_TYPE);
  EXPECT_EQ(kyr_image_min_stride(40, KYR_UCHAR, 10, 8), 16u);
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_IMAGE_FORMAT);
  EXPECT_EQ(kyr_image_pixel_size(KYR_FORMAT_GREY, KYR_BOOL), 0u);
  EXPECT_EQ(kyr_image_pixel_size(KYR_FORMAT_BGRA, KYR_DOUBLE), 32u);
  int overflow = 0;
  kyr_pix_data_size_with_stride(uint64_t{1} << 32, uint64_t{1} << 32, &overflow);
  EXPECT_EQ(overflow, 1);
  kyr_pix_data_size_with_stride(uint64_t{1} << 32, (uint64_t{1} << 32) - 1, &overflow);
  EXPECT_EQ(overflow, 0);
  EXPECT_FALSE(kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_UINT10, 2, 2, 8, 1, nullptr, 0, nullptr, 0));
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_IMAGE_TYPE);
  EXPECT_FALSE(kyr_image_fill_zero(nullptr));
}

TEST(KyrImage, ViewsWrapCallerPixelsWithoutCopyingOrFreeingThem) {
  std::vector<unsigned char> pixels(3 * 10 * 4, 7);  // RGB rows of 10 pixels, stride 40 bytes
  Kyr_Image* view = kyr_image_view(KYR_FORMAT_RGB, KYR_UCHAR, 4, 10, 40, pixels.data());
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->pix_data_owned);
  EXPECT_EQ(view->row_ptrs[2], pixels.data() + 80);
  Kyr_Pixel p = kyr_image_get_pix(view, 1, 3);
  EXPECT_EQ(p.data.uc[0], 7);
  kyr_image_set_pix_zero(view, 1, 3);
  EXPECT_EQ(pixels[40 + 9], 0);
  // Used as a copy destination it can take an image that fits, not a larger one.
  KyrTraceCapture trace;
  Kyr_Image* big = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 20, 20);
  EXPECT_FALSE(big->copy_func(big, view));
  EXPECT_EQ(trace.all().front().message, "cannot reallocate image data");
  const auto copyRecordFile = [&] {
    const auto& records = KyrTraceCapture::last_report();
    const auto record = std::ranges::find(records, std::string("image_copy"), &KyrTraceRecord::func);
    return record == records.end() ? std::string() : record->file;
  };
  EXPECT_EQ(copyRecordFile(), "kyrrel/image/image_colour_noc");
  kyr_image_free_va(view, big, nullptr);
  EXPECT_EQ(pixels[0], 7);
  // A grey copy that fails names the grey file.
  std::vector<unsigned char> greyPixels(10 * 4);
  Kyr_Image* greyView = kyr_image_view(KYR_FORMAT_GREY, KYR_UCHAR, 4, 10, 10, greyPixels.data());
  Kyr_Image* bigGrey = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 20, 20);
  EXPECT_FALSE(bigGrey->copy_func(bigGrey, greyView));
  EXPECT_EQ(copyRecordFile(), "kyrrel/image/image_grey_noc");
  kyr_image_free_va(greyView, bigGrey, nullptr);
  // An image formed before its pixels has null rows: filling it writes nothing.
  for (uint32_t type : {KYR_UCHAR, KYR_FLOAT, KYR_BOOL}) {
    Kyr_Image* empty =
        kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, 4, 40, kyr_image_min_stride(KYR_FORMAT_GREY, type, 40, 0), 0,
                           nullptr, 0, nullptr, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->row_ptrs[0], nullptr);
    EXPECT_TRUE(kyr_image_fill_zero(empty)) << type;
    if (type != KYR_BOOL) {
      EXPECT_TRUE(kyr_image_mask_window(empty, 1, 2, 2, 10)) << type;
    }
    empty->free_func(empty);
  }
}

TEST(KyrImage, StorageOnlyGrowsAndEmptyImagesReshapeLater) {
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pix_data, nullptr);
  EXPECT_TRUE(image->pix_data_owned);
  ASSERT_TRUE(kyr_image_set_format_type_dims(image, KYR_FORMAT_RGBA, KYR_USHORT, 8, 8, 64, 1));
  EXPECT_GE(image->pix_data_size, 512u);
  ASSERT_TRUE(kyr_image_set_format_type_dims(image, KYR_FORMAT_GREY, KYR_UCHAR, 2, 2, 2, 1));
  EXPECT_EQ(image->pix_data_size, 512u);
  EXPECT_EQ(image->row_ptrs[1], image->pix_data + 2);

  KyrTraceCapture trace;
  void* rows[2];
  EXPECT_FALSE(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 4, 4, 4, 1, nullptr, 0, rows, sizeof rows));
  ASSERT_EQ(trace.all().size(), 3u);
  EXPECT_EQ(trace.all()[0].message, "cannot reallocate row data");
  EXPECT_EQ(trace.all()[1].func, "kyr_image_set_gen_?");
  EXPECT_EQ(trace.all()[2].func, "kyr_image_form_gen_?");
  image->free_func(image);
}

// A form that fails gives back what it allocated, in a caller's record too: here the pixel block given by the
// record's allocator is too small for the shape and cannot be grown.
TEST(KyrImage, AFailedFormIntoACallerRecordReleasesItsPixels) {
  struct Counting : Kyr_ImageAllocator {
    int live = 0;
  } counting;
  counting.alloc = [](Kyr_ImageAllocator* table, uint64_t bytes, Kyr_Image* image) {
    ++static_cast<Counting*>(table)->live;
    image->pix_data = static_cast<unsigned char*>(std::malloc(bytes));
    image->pix_data_size = bytes;
    return 1;
  };
  counting.grow = [](Kyr_ImageAllocator*, uint64_t, Kyr_Image* image) {
    std::free(image->pix_data);
    image->pix_data = nullptr;  // the table keeps its record of the block until it is released
    return 0;
  };
  counting.release = [](Kyr_ImageAllocator* table, Kyr_Image* image) {
    --static_cast<Counting*>(table)->live;
    std::free(image->pix_data);
  };
  Kyr_Image record{};
  record.allocator = &counting;
  KyrTraceCapture trace;
  EXPECT_FALSE(kyr_image_form_gen(&record, KYR_FORMAT_GREY, KYR_UCHAR, 4, 10, 10, 1, nullptr, 8, nullptr, 0));
  EXPECT_EQ(counting.live, 0);
  EXPECT_EQ(record.pix_data, nullptr);
  EXPECT_EQ(record.row_storage, nullptr);
  // The same record forms once the block is large enough, and frees what it holds.
  ASSERT_EQ(kyr_image_form_gen(&record, KYR_FORMAT_GREY, KYR_UCHAR, 4, 10, 10, 1, nullptr, 0, nullptr, 0), &record);
  EXPECT_EQ(counting.live, 1);
  record.free_func(&record);
  EXPECT_EQ(counting.live, 0);
}

// An allocator hook that only hands out the block still leaves the image knowing its size: the size asked for,
// else the one the shape needs.
TEST(KyrImage, AnAllocatorHookReceivesTheSizeItIsAskedFor) {
  Kyr_ImageAllocator blocks;
  blocks.alloc = [](Kyr_ImageAllocator*, uint64_t bytes, Kyr_Image* image) {
    image->pix_data = static_cast<unsigned char*>(std::malloc(bytes));
    return 1;
  };
  blocks.grow = [](Kyr_ImageAllocator*, uint64_t, Kyr_Image*) { return 0; };
  blocks.release = [](Kyr_ImageAllocator*, Kyr_Image* image) { std::free(image->pix_data); };
  for (uint64_t asked : {uint64_t{0}, uint64_t{64}}) {
    Kyr_Image record{};
    record.allocator = &blocks;
    ASSERT_EQ(kyr_image_form_gen(&record, KYR_FORMAT_GREY, KYR_UCHAR, 4, 10, 10, 1, nullptr, asked, nullptr, 0),
              &record);
    EXPECT_EQ(record.pix_data_size, asked ? asked : 40u);
    record.free_func(&record);
  }
}

// A hook's grow succeeds when it leaves a block and fails when it leaves none, naming the size it left.
TEST(KyrImage, AnAllocatorHookGrowIsJudgedByTheBlockItLeaves) {
  static unsigned char spare[256];
  Kyr_ImageAllocator blocks;
  blocks.alloc = [](Kyr_ImageAllocator*, uint64_t, Kyr_Image* image) {
    image->pix_data = spare;
    image->pix_data_size = 16;
    return 1;
  };
  blocks.grow = [](Kyr_ImageAllocator*, uint64_t bytes, Kyr_Image* image) {
    if (bytes > sizeof(spare)) {
      image->pix_data = nullptr;
      image->pix_data_size = 7;
      return 0;
    }
    return 1;  // the block in place already has room
  };
  blocks.release = [](Kyr_ImageAllocator*, Kyr_Image* image) { image->pix_data = nullptr; };
  Kyr_Image record{};
  record.allocator = &blocks;
  ASSERT_EQ(kyr_image_form_gen(&record, KYR_FORMAT_GREY, KYR_UCHAR, 4, 4, 4, 1, nullptr, 0, nullptr, 0), &record);
  EXPECT_TRUE(kyr_image_set_format_type_dims(&record, KYR_FORMAT_GREY, KYR_UCHAR, 8, 8, 8, 1));
  EXPECT_EQ(record.pix_data, spare);
  {
    KyrTraceCapture trace;
    EXPECT_FALSE(kyr_image_set_format_type_dims(&record, KYR_FORMAT_GREY, KYR_UCHAR, 32, 32, 32, 1));
    ASSERT_FALSE(trace.all().empty());
    EXPECT_EQ(trace.all()[0].func, "image_realloc");
    EXPECT_EQ(trace.all()[0].code, KYR_ERR_NO_MEMORY);
    EXPECT_EQ(trace.all()[0].number, 7);
  }
  record.free_func(&record);
}

TEST(KyrImage, CopiesFillsAndMasksEveryPair) {
  const uint32_t formats[] = {KYR_FORMAT_GREY,  KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_RGB,      KYR_FORMAT_RGBA,
                              KYR_FORMAT_BGR,   KYR_FORMAT_BGRA,       KYR_FORMAT_VFIELD2D, KYR_FORMAT_VFIELD3D,
                              KYR_FORMAT_RGBX,  KYR_FORMAT_RGBAS,      KYR_FORMAT_YUVX444,  KYR_FORMAT_YUVA444,
                              KYR_FORMAT_YUV422};
  const uint32_t types[] = {KYR_UCHAR,  KYR_SHORT, KYR_USHORT,  KYR_INT,    KYR_UINT,  KYR_FLOAT,
                            KYR_DOUBLE, KYR_BOOL,  KYR_POINTER, KYR_UINT10, KYR_UINT12};
  KyrTraceCapture trace;
  int pairs = 0;
  for (uint32_t format : formats)
    for (uint32_t type : types) {
      Kyr_Image* image = NewImage(format, type, 5, 37);
      if (!image) continue;
      ++pairs;
      SCOPED_TRACE(testing::Message() << format << "/" << type);
      FillRandom(image, format * 31 + type);
      image->tag = 99;
      image->offset_x = 5;
      image->offset_y = -6;
      Kyr_Image* copy = image->copy_func(image, nullptr);
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->tag, 99u);
      EXPECT_EQ(copy->offset_x, 5);
      EXPECT_EQ(copy->offset_y, -6);
      for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 37; ++c) {
          Kyr_Pixel a = kyr_image_get_pix(image, r, c), b = kyr_image_get_pix(copy, r, c);
          EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
      ASSERT_TRUE(kyr_image_mask_window(copy, 1, 3, 2, 30));
      for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 37; ++c) {
          bool inside = r >= 1 && r < 3 && c >= 3 && c < 33;
          Kyr_Pixel a = kyr_image_get_pix(image, r, c), b = kyr_image_get_pix(copy, r, c);
          if (inside)
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
          else
            EXPECT_TRUE(kyr_image_get_pix_zero(copy, r, c)) << r << "," << c;
        }
      ASSERT_TRUE(kyr_image_fill_zero(copy));
      for (uint32_t c = 0; c < 37; ++c) EXPECT_TRUE(kyr_image_get_pix_zero(copy, 4, c));
      // A window that reaches past the image, or lies wholly beyond it, is clipped to it.
      for (const auto& [c0, width] : {std::pair{30u, 20u}, std::pair{40u, 5u}, std::pair{3u, 0xfffffff0u}}) {
        Kyr_Image* clipped = image->copy_func(image, nullptr);
        ASSERT_TRUE(kyr_image_mask_window(clipped, 3, c0, 0xfffffff0u, width)) << c0;
        for (uint32_t r = 0; r < 5; ++r)
          for (uint32_t c = 0; c < 37; ++c) {
            Kyr_Pixel a = kyr_image_get_pix(image, r, c), b = kyr_image_get_pix(clipped, r, c);
            if (r >= 3 && c >= c0)
              EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << r << "," << c;
            else
              EXPECT_TRUE(kyr_image_get_pix_zero(clipped, r, c)) << r << "," << c;
          }
        kyr_image_free_va(clipped, nullptr);
      }
      // A copy without pixels has the offsets of a new shape, 0; a colour copy carries the tag with the alpha mode, a
      // grey one (binary too) sets it only after pixels, so the new image keeps its 0.
      const bool grey = format == KYR_FORMAT_GREY && type != KYR_UINT10 && type != KYR_UINT12;
      Kyr_Image* empty = NewImage(format, type, 0, 0);
      if (empty) {
        empty->tag = 7;
        empty->offset_x = 3;
        empty->offset_y = 4;
        Kyr_Image* emptyCopy = empty->copy_func(empty, nullptr);
        ASSERT_TRUE(emptyCopy);
        EXPECT_EQ(emptyCopy->tag, grey ? 0u : 7u);
        EXPECT_EQ(emptyCopy->offset_x, 0);
        EXPECT_EQ(emptyCopy->offset_y, 0);
        kyr_image_free_va(empty, emptyCopy, nullptr);
      }
      kyr_image_free_va(image, copy, nullptr);
    }
  EXPECT_EQ(pairs, 64);
  EXPECT_TRUE(trace.all().size() > 0);  // the pairs without storage were refused
}

TEST(KyrImage, ColourDoubleMaskClearsOnlyOutsideTheWindow) {
  KyrTraceCapture trace;
  constexpr uint64_t kHeight = 4, kWidth = 5;
  // Rows padded past their last pixel: the padding must stay as it was.
  const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_BGR, KYR_DOUBLE, kWidth, 128);
  ASSERT_GT(stride, 3 * kWidth * sizeof(double));
  struct Case {
    uint32_t r0, c0, h, w;
  };
  const Case cases[] = {
      {1, 2, 2, 2},  // inside, touching no edge
      {0, 0, 4, 5},  // the whole image: nothing is written
      {2, 0, 0, 3},  // no rows: every row is cleared
      {1, 1, 2, 0},  // no columns: the window's rows are cleared whole too
      {0, 0, 2, 5},  // top rows at full width: both side fills are empty
      {2, 3, 2, 2},  // bottom-right corner
  };
  for (const uint32_t format : {KYR_FORMAT_BGR, KYR_FORMAT_RGB})
    for (const Case& window : cases) {
      SCOPED_TRACE(testing::Message() << format << ": " << window.r0 << "," << window.c0 << " " << window.h << "x"
                                      << window.w);
      std::vector<unsigned char> pixels(stride * kHeight), before;
      std::mt19937 random(window.r0 * 7 + window.c0 * 3 + window.h + window.w);
      for (unsigned char& byte : pixels) byte = static_cast<unsigned char>(random() | 1);
      before = pixels;
      Kyr_Image* image = kyr_image_view(format, KYR_DOUBLE, kHeight, kWidth, stride, pixels.data());
      ASSERT_TRUE(image);
      // The BGR member is called directly; for RGB the dispatcher takes the same member.
      ASSERT_TRUE(format == KYR_FORMAT_BGR
                      ? kyr_image_mask_window_bgr_d(image, window.r0, window.c0, window.h, window.w)
                      : kyr_image_mask_window(image, window.r0, window.c0, window.h, window.w));
      for (uint64_t r = 0; r < kHeight; ++r)
        for (uint64_t byte = 0; byte < stride; ++byte) {
          const uint64_t column = byte / (3 * sizeof(double));
          const bool inside =
              r >= window.r0 && r < window.r0 + window.h && column >= window.c0 && column < window.c0 + window.w;
          const uint64_t at = r * stride + byte;
          if (column >= kWidth || inside)
            ASSERT_EQ(pixels[at], before[at]) << r << "," << byte;
          else
            ASSERT_EQ(pixels[at], 0) << r << "," << byte;
        }
      kyr_image_free_va(image, nullptr);
    }
  // A window past the bottom or the right edge is refused before anything is written.
  std::vector<unsigned char> pixels(stride * kHeight, 0x5a);
  Kyr_Image* image = kyr_image_view(KYR_FORMAT_BGR, KYR_DOUBLE, kHeight, kWidth, stride, pixels.data());
  for (const Case& outside : {Case{3, 0, 2, 5}, Case{0, 4, 1, 2}, Case{0, 0xfffffff0u, 1, 0x20u}}) {
    EXPECT_FALSE(kyr_image_mask_window_bgr_d(image, outside.r0, outside.c0, outside.h, outside.w));
    EXPECT_EQ(trace.last_code(), KYR_ERR_OUT_OF_RANGE);
  }
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](unsigned char byte) { return byte == 0x5a; }));
  kyr_image_free_va(image, nullptr);
}

// Every pair with storage has its own form, set and mask-window members, named after it, and the dispatchers reach
// them: 64 pairs in all.
TEST(KyrImage, EachPairHasItsNamedMembers) {
  int pairs = 0;
  for (uint32_t format = 0; format <= KYR_FORMAT_YUV422; ++format)
    for (uint32_t type = 0; type <= KYR_UINT12; ++type)
      if (const Kyr_ImagePair* pair = kyr_image_find_pair(format, type)) {
        ++pairs;
        EXPECT_EQ(pair->format, format);
        EXPECT_EQ(pair->type, type);
      }
  EXPECT_EQ(pairs, 64);
  EXPECT_FALSE(kyr_image_find_pair(KYR_FORMAT_RGB, KYR_UINT10));
  EXPECT_EQ(kyr_image_find_pair(KYR_FORMAT_BGRA, KYR_UCHAR)->form, kyr_image_form_gen_bgra_uc);

  Kyr_Image* image = kyr_image_form_gen_bgra_uc(nullptr, 2, 3, 12, 1, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, KYR_FORMAT_BGRA);
  EXPECT_EQ(image->type, KYR_UCHAR);
  ASSERT_TRUE(kyr_image_set_gen_gl_ui10(image, 4, 3, 8, 1));
  EXPECT_EQ(image->format, KYR_FORMAT_GREY);
  EXPECT_EQ(image->type, KYR_UINT10);
  for (uint64_t r = 0; r < 4; ++r)
    for (uint64_t c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(image->row_ptrs[r])[c] = 0xFFC0;
  ASSERT_TRUE(kyr_image_mask_window_gl_ui10(image, 1, 1, 2, 1));
  for (uint64_t r = 0; r < 4; ++r)
    for (uint64_t c = 0; c < 3; ++c)
      EXPECT_EQ(reinterpret_cast<uint16_t*>(image->row_ptrs[r])[c], r >= 1 && r < 3 && c == 1 ? 0xFFC0 : 0)
          << r << "," << c;
  kyr_image_free_va(image, nullptr);
  Kyr_Image* bits = kyr_image_form_gen_b(nullptr, 2, 40, 8, 1, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->type, KYR_BOOL);
  EXPECT_TRUE(kyr_image_mask_window_b(bits, 0, 0, 2, 40));
  kyr_image_free_va(bits, nullptr);
}

TEST(KyrImage, ZeroTestsIgnoreUnusedBits) {
  Kyr_Image* grey10 = NewImage(KYR_FORMAT_GREY, KYR_UINT10, 1, 2);
  reinterpret_cast<uint16_t*>(grey10->row_ptrs[0])[0] = 63;
  reinterpret_cast<uint16_t*>(grey10->row_ptrs[0])[1] = 64;
  EXPECT_TRUE(kyr_image_get_pix_zero(grey10, 0, 0));
  EXPECT_FALSE(kyr_image_get_pix_zero(grey10, 0, 1));
  Kyr_Image* rgbas = NewImage(KYR_FORMAT_RGBAS, KYR_UINT10, 1, 1);
  *reinterpret_cast<uint32_t*>(rgbas->row_ptrs[0]) = 3;
  EXPECT_TRUE(kyr_image_get_pix_zero(rgbas, 0, 0));
  Kyr_Image* rgba = NewImage(KYR_FORMAT_RGBA, KYR_UCHAR, 1, 1);
  std::memcpy(rgba->row_ptrs[0], "\0\0\0\x01", 4);
  EXPECT_FALSE(kyr_image_get_pix_zero(rgba, 0, 0));
  Kyr_Image* f = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 1, 2);
  reinterpret_cast<float*>(f->row_ptrs[0])[0] = -0.0f;
  reinterpret_cast<float*>(f->row_ptrs[0])[1] = NAN;
  EXPECT_TRUE(kyr_image_get_pix_zero(f, 0, 0));
  EXPECT_FALSE(kyr_image_get_pix_zero(f, 0, 1));
  kyr_image_free_va(grey10, rgbas, rgba, f, nullptr);
}

TEST(KyrImage, WindowsMergeAndActiveRegions) {
  Kyr_ImageWindow a{10, 20, 30, 40};
  Kyr_ImageWindow i = kyr_image_intersect_subwindows_s(a, {25, 50, 100, 5});
  EXPECT_EQ(i.c0, 25);
  EXPECT_EQ(i.width, 15u);
  EXPECT_EQ(i.height, 5u);
  Kyr_ImageWindow u = kyr_image_union_subwindows_s(a, {25, 50, 100, 5});
  EXPECT_EQ(u.width, 115u);
  EXPECT_EQ(u.height, 40u);
  EXPECT_EQ(kyr_image_intersect_subwindows_s(a, {40, 20, 5, 5}).width, 0u);
  EXPECT_EQ(kyr_image_intersect_subwindows_s(a, {41, 20, 5, 5}).height, 0u);

  Kyr_Image* field = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 5, 3);
  Kyr_Image* frame = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 10, 3);
  kyr_image_fill_zero(frame);
  for (int r = 0; r < 5; ++r) std::memset(field->row_ptrs[r], r + 1, 3);
  ASSERT_TRUE(kyr_merge_field_into_image(field, 0, 1, 0, frame));
  for (int r = 0; r < 10; ++r) EXPECT_EQ(frame->row_ptrs[r][0], r % 2 ? 0 : r / 2 + 1) << r;
  ASSERT_TRUE(kyr_merge_field_into_image(field, 1, 1, 0, frame));
  EXPECT_EQ(frame->row_ptrs[8][0], 1);

  Kyr_Image* grey = NewImage(KYR_FORMAT_GREY, KYR_USHORT, 6, 9);
  kyr_image_fill_zero(grey);
  Kyr_ImageWindow w{};
  ASSERT_TRUE(kyr_image_get_active_subregion(grey, &w));
  EXPECT_EQ(w.width, 0u);
  reinterpret_cast<uint16_t*>(grey->row_ptrs[2])[3] = 5;
  reinterpret_cast<uint16_t*>(grey->row_ptrs[4])[7] = 5;
  ASSERT_TRUE(kyr_image_get_active_subregion(grey, &w));
  EXPECT_EQ(w.c0, 3);
  EXPECT_EQ(w.r0, 2);
  EXPECT_EQ(w.width, 5u);
  EXPECT_EQ(w.height, 3u);
  kyr_image_free_va(field, frame, grey, nullptr);
}

// The narrowing scan finds the same window as looking at every pixel: sparse random images of doubles (with NaN set
// and -0.0 empty), including rows whose only set pixel lies between columns found below them.
TEST(KyrImage, TheActiveSubregionIsTheSmallestWindowOfTheSetPixels) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 200; ++trial) {
    const uint64_t height = 1 + random() % 9, width = 1 + random() % 11;
    Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_DOUBLE, height, width);
    const double values[] = {0, -0.0, 1, std::nan("")};
    int64_t cmin = width, cmax = -1, rmin = height, rmax = -1;
    for (uint64_t r = 0; r < height; ++r) {
      auto* row = reinterpret_cast<double*>(image->row_ptrs[r]);
      for (uint64_t c = 0; c < width; ++c) {
        row[c] = random() % 7 == 0 ? values[random() % 4] : 0.0;
        if (row[c] == 0) continue;
        cmin = std::min<int64_t>(cmin, c), cmax = std::max<int64_t>(cmax, c);
        rmin = std::min<int64_t>(rmin, r), rmax = std::max<int64_t>(rmax, r);
      }
    }
    Kyr_ImageWindow w{9, 9, 9, 9};
    ASSERT_TRUE(kyr_image_get_active_subregion(image, &w));
    if (cmax < 0) {
      EXPECT_EQ(w.c0 | w.r0 | int(w.width) | int(w.height), 0) << trial;
    } else {
      EXPECT_EQ(w.c0, cmin) << trial;
      EXPECT_EQ(w.r0, rmin) << trial;
      EXPECT_EQ(int64_t(w.width), cmax - cmin + 1) << trial;
      EXPECT_EQ(int64_t(w.height), rmax - rmin + 1) << trial;
    }
    kyr_image_free_va(image, nullptr);
  }
}

// A contiguous grey image is filled as one block of its element type; padded rows are filled row by row and their
// padding is left alone.
TEST(KyrImage, FillsContiguousAndPaddedGreyImages) {
  Kyr_Image* packed = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 3, 5);
  ASSERT_TRUE(packed->fill_func(packed, 2.5));
  for (uint64_t r = 0; r < 3; ++r)
    for (uint64_t c = 0; c < 5; ++c) EXPECT_EQ(reinterpret_cast<float*>(packed->row_ptrs[r])[c], 2.5f);
  Kyr_Image* padded = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_SHORT, 3, 5, 16, 1, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(padded);
  for (uint64_t r = 0; r < 3; ++r) std::memset(padded->row_ptrs[r], 0x7f, 16);
  ASSERT_TRUE(padded->fill_func(padded, -3));
  for (uint64_t r = 0; r < 3; ++r) {
    for (uint64_t c = 0; c < 5; ++c) EXPECT_EQ(reinterpret_cast<short*>(padded->row_ptrs[r])[c], -3);
    EXPECT_EQ(padded->row_ptrs[r][10], 0x7f) << "padding of row " << r;
  }
  kyr_image_free_va(packed, padded, nullptr);
}

// The grey element types and binary images take the fill value itself, the 10- and 12-bit words and colour pairs a
// pixel; filling with zero passes each its own zero and clears every byte of the rows.
TEST(KyrImage, GreyImagesAreFilledByValueAndFillZeroClearsEveryPair) {
  Kyr_Image* doubles = NewImage(KYR_FORMAT_GREY, KYR_DOUBLE, 2, 3);
  Kyr_Image* pointers = NewImage(KYR_FORMAT_GREY, KYR_POINTER, 2, 3);
  Kyr_Image* words = NewImage(KYR_FORMAT_GREY, KYR_UINT, 2, 3);
  Kyr_Image* tens = NewImage(KYR_FORMAT_GREY, KYR_UINT10, 2, 3);
  Kyr_Image* bits = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, 40);
  Kyr_Image* colour = NewImage(KYR_FORMAT_RGB, KYR_FLOAT, 2, 3);
  ASSERT_TRUE(doubles && pointers && words && tens && bits && colour);
  int target = 0;
  ASSERT_TRUE(doubles->fill_func(doubles, -1.25));
  ASSERT_TRUE(pointers->fill_func(pointers, static_cast<void*>(&target)));
  ASSERT_TRUE(words->fill_func(words, 4000000000u));
  const unsigned short ten = 0xffc0;  // 1023 in the top 10 bits
  ASSERT_TRUE(tens->fill_func(tens, &ten));
  ASSERT_TRUE(bits->fill_func(bits, 1));
  const float rgb[3] = {0.5f, -2.0f, 8.0f};
  ASSERT_TRUE(colour->fill_func(colour, rgb));
  EXPECT_EQ(reinterpret_cast<double*>(doubles->row_ptrs[1])[2], -1.25);
  EXPECT_EQ(reinterpret_cast<void**>(pointers->row_ptrs[1])[2], &target);
  EXPECT_EQ(reinterpret_cast<unsigned*>(words->row_ptrs[1])[2], 4000000000u);
  EXPECT_EQ(reinterpret_cast<unsigned short*>(tens->row_ptrs[1])[2], 0xffc0);
  EXPECT_EQ(kyr_image_get_pix(bits, 1, 39).data.i[0], 1);
  EXPECT_EQ(reinterpret_cast<float*>(colour->row_ptrs[1])[7], -2.0f);
  for (Kyr_Image* image : {doubles, pointers, words, tens, bits, colour}) {
    ASSERT_TRUE(kyr_image_fill_zero(image));
    for (uint64_t r = 0; r < image->height; ++r)
      for (uint64_t b = 0; b < image->stride; ++b) ASSERT_EQ(image->row_ptrs[r][b], 0) << image->type << " " << r;
  }
  kyr_image_free_va(doubles, pointers, words, tens, bits, colour, nullptr);
}

TEST(KyrImage, FillsContiguousColourImagesAsOneRunAndLeavesRowPaddingAlone) {
  Kyr_Image* packed = NewImage(KYR_FORMAT_RGBA, KYR_UCHAR, 2, 3);
  ASSERT_TRUE(packed);
  const unsigned char pixel[4] = {1, 2, 3, 4};
  ASSERT_TRUE(packed->fill_func(packed, pixel));
  // 2 x 3 pixels of 4 bytes: 24 bytes repeating 1 2 3 4 from the start of the block.
  for (int k = 0; k < 24; ++k) EXPECT_EQ(packed->pix_data[k], k % 4 + 1) << k;
  Kyr_Image* padded = kyr_image_form_gen(nullptr, KYR_FORMAT_VFIELD2D, KYR_SHORT, 2, 3, 16, 1, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(padded);
  std::memset(padded->pix_data, 0xee, 32);
  const short vector[2] = {-2, 5};
  ASSERT_TRUE(padded->fill_func(padded, vector));
  for (int r = 0; r < 2; ++r) {
    const short* row = reinterpret_cast<const short*>(padded->row_ptrs[r]);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(row[e], e % 2 ? 5 : -2);
    for (int b = 12; b < 16; ++b) EXPECT_EQ(padded->row_ptrs[r][b], 0xee) << "padding of row " << r;
  }
  kyr_image_free_va(packed, padded, nullptr);
}

// Every member's copy carries the tag and the alpha mode into an existing image, and its form starts a caller's
// record at tag 0.
TEST(KyrImage, CopiesCarryTheTagAndFormClearsIt) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{KYR_FORMAT_GREY, KYR_UCHAR},      {KYR_FORMAT_RGB, KYR_FLOAT},
                                                 {KYR_FORMAT_RGBX, KYR_UINT10},     {KYR_FORMAT_RGBX, KYR_UCHAR},
                                                 {KYR_FORMAT_VFIELD2D, KYR_DOUBLE}, {KYR_FORMAT_VFIELD2D, KYR_FLOAT},
                                                 {KYR_FORMAT_VFIELD3D, KYR_SHORT},  {KYR_FORMAT_YUV422, KYR_UCHAR},
                                                 {KYR_FORMAT_YUVA444, KYR_USHORT},  {KYR_FORMAT_YUVX444, KYR_UCHAR}};
  for (const auto& [format, type] : pairs) {
    SCOPED_TRACE(testing::Message() << format << "/" << type);
    Kyr_Image* source = NewImage(format, type, 2, 2);
    Kyr_Image* dest = NewImage(format, type, 1, 1);
    Kyr_Image* other = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 3, 3);
    ASSERT_TRUE(source && dest && other);
    source->tag = 99, source->alpha_mode = 1;
    dest->tag = 7, dest->alpha_mode = 0;
    other->tag = 7;
    ASSERT_EQ(source->copy_func(source, dest), dest);
    EXPECT_EQ(dest->tag, 99u);
    ASSERT_EQ(source->copy_func(source, other), other);
    EXPECT_EQ(other->tag, 99u);
    if (format != KYR_FORMAT_GREY) {
      EXPECT_EQ(dest->alpha_mode, 1u);
    }
    Kyr_Image record{};
    record.tag = 7;
    record.alpha_mode = 2;
    uint64_t stride = kyr_image_min_stride(format, type, 2, 0);
    ASSERT_TRUE(kyr_image_form_gen(&record, format, type, 2, 2, stride, 1, nullptr, 0, nullptr, 0));
    EXPECT_EQ(record.tag, 0u);
    EXPECT_EQ(record.alpha_mode, 0u);
    kyr_image_free_va(source, dest, other, &record, nullptr);
  }
}

// A binary field or frame formed without pixels has null rows: merging skips them and leaves the other image's rows.
// A binary field merges its rows' packed words into a frame with a wider stride, leaving the frame's spare words.
TEST(KyrBinaryImage, MergingAFieldCopiesOnlyTheWordsOfTheWidth) {
  std::vector<uint32_t> field_words = {0x11u, 0u, 0x22u, 0u};  // two rows of 40 pixels: two words a row
  std::vector<uint32_t> frame_words(4 * 4, 0xCCCCCCCCu);       // four rows of four words
  Kyr_Image* field =
      kyr_image_view(KYR_FORMAT_GREY, KYR_BOOL, 2, 40, 8, reinterpret_cast<unsigned char*>(field_words.data()));
  Kyr_Image* frame =
      kyr_image_view(KYR_FORMAT_GREY, KYR_BOOL, 4, 40, 16, reinterpret_cast<unsigned char*>(frame_words.data()));
  ASSERT_TRUE(field && frame);
  // Rows 0 and 2 of the frame take field rows 0 and 1.
  ASSERT_TRUE(kyr_merge_field_into_image(field, 0, 1, 0, frame));
  EXPECT_EQ(frame_words[0], 0x11u);
  EXPECT_EQ(frame_words[8], 0x22u);
  for (int r : {0, 2}) {
    EXPECT_EQ(frame_words[4 * r + 2], 0xCCCCCCCCu);
    EXPECT_EQ(frame_words[4 * r + 3], 0xCCCCCCCCu);
  }
  kyr_image_free_va(field, frame, nullptr);
}

TEST(KyrImage, MergingABinaryImageWithoutPixelsSkipsItsRows) {
  const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, 40, 0);
  Kyr_Image* field = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, 40);
  Kyr_Image* frame = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 4, 40);
  Kyr_Image* emptyField =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 2, 40, stride, 0, nullptr, 0, nullptr, 0);
  Kyr_Image* emptyFrame =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 4, 40, stride, 0, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(field && frame && emptyField && emptyFrame);
  ASSERT_EQ(emptyField->row_ptrs[0], nullptr);
  field->fill_func(field, 1);
  frame->fill_func(frame, 0);
  ASSERT_TRUE(kyr_merge_field_into_image(emptyField, 0, 1, 0, frame));
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 40; ++c) EXPECT_TRUE(kyr_image_get_pix_zero(frame, r, c)) << r << "," << c;
  EXPECT_TRUE(kyr_merge_field_into_image(field, 0, 1, 0, emptyFrame));
  // With pixels on both sides the field's rows land on the frame's even rows.
  ASSERT_TRUE(kyr_merge_field_into_image(field, 0, 1, 0, frame));
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 40; ++c) EXPECT_EQ(kyr_image_get_pix_zero(frame, r, c), r % 2 == 1) << r << "," << c;
  kyr_image_free_va(field, frame, emptyField, emptyFrame, nullptr);
}

// Growing a pixel block past what memory holds fails with code 5 and the size asked for; the image keeps its block,
// its size and its pixels, and a later re-shape that fits uses them.
TEST(KyrImage, AFailedGrowKeepsThePixelBlock) {
  Kyr_Image* image = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 2, 2);
  ASSERT_TRUE(image);
  for (int k = 0; k < 12; ++k) image->pix_data[k] = static_cast<unsigned char>(10 + k);
  unsigned char* block = image->pix_data;
  const uint64_t size = image->pix_data_size;
  KyrTraceCapture trace;
  // 2^30 rows of 2^26 pixels, 3 bytes each: 3 x 2^56 bytes, which fits 64 bits but no memory.
  const uint64_t width = uint64_t{1} << 26;
  EXPECT_FALSE(
      kyr_image_set_format_type_dims(image, KYR_FORMAT_RGB, KYR_UCHAR, uint64_t{1} << 30, width, 3 * width, 1));
  ASSERT_FALSE(trace.all().empty());
  EXPECT_EQ(trace.all()[0].func, "image_realloc");
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_NO_MEMORY);
  EXPECT_EQ(image->pix_data, block);
  EXPECT_EQ(image->pix_data_size, size);
  EXPECT_TRUE(image->pix_data_owned);
  ASSERT_TRUE(kyr_image_set_format_type_dims(image, KYR_FORMAT_RGB, KYR_UCHAR, 2, 2, 6, 1));
  for (int k = 0; k < 12; ++k) EXPECT_EQ(image->row_ptrs[k / 6][k % 6], 10 + k);
  image->free_func(image);
}

// An image formed without pixels has null rows: they hold no set pixel, copy as cleared rows, and mask to nothing.
TEST(KyrImage, ImagesFormedWithoutPixelsCopyAndScanAsEmpty) {
  for (uint32_t type : {KYR_UCHAR, KYR_FLOAT, KYR_BOOL}) {
    SCOPED_TRACE(type);
    const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_GREY, type, 40, 0);
    Kyr_Image* empty = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, 3, 40, stride, 0, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->row_ptrs[0], nullptr);
    Kyr_ImageWindow window{1, 1, 1, 1};
    ASSERT_TRUE(kyr_image_get_active_subregion(empty, &window));
    EXPECT_EQ(window.width, 0u);
    EXPECT_EQ(window.height, 0u);
    Kyr_Image* dest = NewImage(KYR_FORMAT_GREY, type, 3, 40);
    ASSERT_TRUE(dest);
    std::memset(dest->pix_data, 0x5a, dest->pix_data_size);
    ASSERT_EQ(empty->copy_func(empty, dest), dest);
    for (uint64_t r = 0; r < 3; ++r)
      for (uint64_t b = 0; b < (type == KYR_BOOL ? 5 : stride); ++b)
        EXPECT_EQ(dest->row_ptrs[r][b], 0) << r << "," << b;
    Kyr_Image* fresh = empty->copy_func(empty, nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(kyr_image_mask_window(empty, 0, 0, 1, 1));
    kyr_image_free_va(empty, dest, fresh, nullptr);
  }
}

// A binary image formed without pixels has empty bit rows: writing a pixel of it is refused with a record, reading
// one gives 0.
TEST(KyrBinaryImage, RowsOfAnImageFormedWithoutPixelsHoldNoBits) {
  const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, 40, 0);
  Kyr_Image* empty = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 3, 40, stride, 0, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(empty);
  for (uint64_t r = 0; r < 3; ++r) {
    EXPECT_EQ(empty->bit_rows[r].data, nullptr);
    EXPECT_EQ(empty->bit_rows[r].bit_count, 0u);
    EXPECT_EQ(empty->bit_rows[r].word_count, 0u);
  }
  KyrTraceCapture trace;
  EXPECT_FALSE(kyr_image_bit_fill_row(empty, 1, 0, 10, 1));
  ASSERT_EQ(trace.all().size(), 2u);
  EXPECT_EQ(trace.all()[0].func, "kyr_bit_array_fill_part");
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_OUT_OF_RANGE);
  EXPECT_EQ(trace.all()[1].func, "kyr_image_bit_fill_row");
  EXPECT_FALSE(kyr_image_clear_window_b(empty, 0, 0, 2, 5));
  EXPECT_EQ(trace.last().func, "KYR_IMAGE_CLEAR_WINDOW");
  EXPECT_FALSE(kyr_image_mask_window_b(empty, 0, 0, 2, 5));
  EXPECT_EQ(trace.last().func, "KYR_IMAGE_MASK_WINDOW");
  Kyr_Pixel one{};
  one.format = KYR_FORMAT_GREY, one.type = KYR_BOOL, one.data.i[0] = 1;
  EXPECT_FALSE(kyr_image_set_pix(empty, 2, 7, &one));
  EXPECT_FALSE(kyr_image_set_pix_zero(empty, 2, 7));
  EXPECT_EQ(kyr_image_get_pix(empty, 2, 7).data.i[0], 0);
  EXPECT_TRUE(kyr_image_get_pix_zero(empty, 2, 7));
  const Kyr_ImageWindow all{0, 0, 40, 3};
  EXPECT_EQ(kyr_image_get_pixel_count(empty, 1, &all), 0);
  EXPECT_EQ(kyr_image_get_pixel_count(empty, 0, &all), 120);
  kyr_image_free_va(empty, nullptr);

  // A bit array refuses bits past its words in use and keeps the ones it holds.
  uint32_t words[3] = {0, 0, 0x5u};
  Kyr_BitArray bits{};
  ASSERT_TRUE(kyr_bit_array_form_data(&bits, words, 3, 40));
  EXPECT_TRUE(kyr_bit_array_fill_part(&bits, 30, 10, 1));
  EXPECT_FALSE(kyr_bit_array_fill_part(&bits, 60, 8, 1));
  EXPECT_EQ(words[0], 0xC0000000u);
  EXPECT_EQ(words[1], 0xFFu);
  EXPECT_EQ(words[2], 0x5u);
}

TEST(KyrImage, ActiveSubregionOfAnImageThatIsNotGreyIsRefused) {
  struct Case {
    uint32_t format, type;
    Kyr_Bool (*member)(const Kyr_Image*, Kyr_ImageWindow*);
    const char* file;
  };
  for (const Case& c :
       {Case{KYR_FORMAT_RGB, KYR_UCHAR, kyr_image_get_active_subwindow_gl_uc, "kyrrel/image/image_grey_noc"},
        Case{KYR_FORMAT_GREY_ALPHA, KYR_DOUBLE, kyr_image_get_active_subwindow_gl_d, "kyrrel/image/image_grey_noc"},
        Case{KYR_FORMAT_RGBX, KYR_UINT10, kyr_image_get_active_subwindow_gl_ui10, "kyrrel/image/image_colour_noc"},
        Case{KYR_FORMAT_RGB, 7, nullptr, nullptr}}) {
    SCOPED_TRACE(c.type);
    KyrTraceCapture trace;
    Kyr_Image* image = NewImage(c.format, c.type == 7 ? KYR_UCHAR : c.type, 4, 5);
    ASSERT_NE(image, nullptr);
    image->type = c.type;
    Kyr_ImageWindow w{1, 2, 3, 4};
    // The format is looked at before the type: every non-grey image gets code 39, after the trace is emptied.
    EXPECT_FALSE(kyr_image_get_active_subregion(image, &w));
    ASSERT_EQ(trace.last_report().size(), 1u);
    EXPECT_EQ(trace.last().func, "kyr_image_get_active_subwindow");
    EXPECT_EQ(trace.last().code, KYR_ERR_BAD_IMAGE_FORMAT);
    // The type's own member refuses it too, under its own name.
    if (c.member) {
      EXPECT_FALSE(c.member(image, &w));
      ASSERT_EQ(trace.last_report().size(), 1u);
      EXPECT_EQ(trace.last().func, "KYR_IMAGE_GET_ACTIVE_SUBWINDOW");
      EXPECT_EQ(trace.last().code, KYR_ERR_ILLEGAL_ARG);
      EXPECT_EQ(trace.last().file, c.file);
    }
    image->type = c.type == 7 ? KYR_UCHAR : c.type;
    EXPECT_EQ(w.c0, 1);
    EXPECT_EQ(w.r0, 2);
    EXPECT_EQ(w.width, 3u);
    EXPECT_EQ(w.height, 4u);
    kyr_image_free_va(image, nullptr);
  }
  // A grey 12-bit image is served by its own member: only the top twelve bits of a word count.
  Kyr_Image* grey = NewImage(KYR_FORMAT_GREY, KYR_UINT12, 3, 4);
  kyr_image_fill_zero(grey);
  reinterpret_cast<uint16_t*>(grey->row_ptrs[1])[2] = 0x000F;
  Kyr_ImageWindow w{};
  ASSERT_TRUE(kyr_image_get_active_subwindow_gl_ui12(grey, &w));
  EXPECT_EQ(w.width, 0u);
  reinterpret_cast<uint16_t*>(grey->row_ptrs[1])[2] = 0x0010;
  ASSERT_TRUE(kyr_image_get_active_subregion(grey, &w));
  EXPECT_EQ(w.c0, 2);
  EXPECT_EQ(w.r0, 1);
  EXPECT_EQ(w.width, 1u);
  EXPECT_EQ(w.height, 1u);
  kyr_image_free_va(grey, nullptr);
}

TEST(KyrBinaryImage, RowsWindowsAndCounts) {
  Kyr_Image* mask = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 4, 70);
  ASSERT_TRUE(mask);
  mask->fill_func(mask, 0);
  kyr_image_bit_fill_row(mask, 1, 37, 20, 1);
  kyr_image_bit_fill_row(mask, 2, 40, 3, 1);
  Kyr_ImageWindow w{};
  ASSERT_TRUE(kyr_image_get_active_subwindow_b(mask, 2, &w));
  EXPECT_EQ(w.c0, 37);
  EXPECT_EQ(w.r0, 1);
  EXPECT_EQ(w.width, 20u);
  EXPECT_EQ(w.height, 2u);
  ASSERT_TRUE(kyr_image_get_active_subwindow_b(mask, 1, &w));
  EXPECT_EQ(w.c0, 32);
  EXPECT_EQ(w.width, 32u);
  ASSERT_TRUE(kyr_image_get_active_subwindow_b(mask, 0, &w));
  EXPECT_EQ(w.c0, 32);
  EXPECT_EQ(w.width, 32u);
  EXPECT_EQ(kyr_image_get_pixel_count(mask, 1, nullptr), 23);
  EXPECT_EQ(kyr_image_get_pixel_count(mask, 0, nullptr), 4 * 70 - 23);
  kyr_image_clear_window_b(mask, 1, 50, 1, 10);
  EXPECT_EQ(kyr_image_get_pixel_count(mask, 1, nullptr), 16);
  Kyr_Image* other = mask->copy_func(mask, nullptr);
  kyr_image_mask_window(other, 0, 41, 4, 70 - 41);
  Kyr_Image* both = kyr_image_bit_and_q(mask, other, nullptr);
  EXPECT_EQ(kyr_image_get_pixel_count(both, 1, nullptr), 9 + 2);
  EXPECT_FALSE(kyr_image_get_pixptr(mask, 0, 3));
  EXPECT_EQ(kyr_image_get_pixptr(mask, 2, 0), mask->row_ptrs[2]);
  // A caller's window past the image counts only the pixels inside it.
  const Kyr_ImageWindow past{30, 2, 100, 50};
  EXPECT_EQ(kyr_image_get_pixel_count(mask, 1, &past), 3);
  // An image with fewer rows than a cannot be combined with it: code 7, then code 1.
  Kyr_Image* shorter = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, 70);
  ASSERT_TRUE(shorter);
  KyrTraceCapture trace;
  EXPECT_EQ(kyr_image_bit_and_q(mask, shorter, mask), nullptr);
  ASSERT_EQ(trace.all().size(), 2u);
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_MISMATCH);
  EXPECT_EQ(trace.all()[1].code, KYR_ERR_FAILED);
  EXPECT_EQ(trace.all()[1].func, "kyr_image_bit_and_q");
  kyr_image_free_va(mask, other, both, shorter, nullptr);
}

// A binary image over a caller's mask keeps the pixels of each row's last word of bits, also when the rows are wider
// than the binary minimum; a stride below that minimum is refused instead of leaving rows that cannot hold their bits.
TEST(KyrBinaryImage, StridesAboveAndBelowTheMinimum) {
  // 40 pixels take two words; a stride of three words leaves one spare word at the end of each row.
  std::vector<uint32_t> mask = {0x1u, 0xABu, 0xDEADu, 0x2u, 0xCDu, 0xBEEFu};
  Kyr_Image* view = kyr_image_view(KYR_FORMAT_GREY, KYR_BOOL, 2, 40, 12, reinterpret_cast<unsigned char*>(mask.data()));
  ASSERT_TRUE(view);
  EXPECT_EQ(mask[1], 0xABu);
  EXPECT_EQ(mask[4], 0xCDu);
  EXPECT_EQ(kyr_bit_array_get(&view->bit_rows[0], 32), 1);  // bit 0 of word 1 (0xAB)
  EXPECT_EQ(kyr_bit_array_get(&view->bit_rows[1], 34), 1);  // bit 2 of word 1 (0xCD)
  EXPECT_EQ(kyr_bit_array_get(&view->bit_rows[1], 33), 0);
  view->free_func(view);

  KyrTraceCapture trace;
  Kyr_Image* narrow = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 3, 40, 4, 1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(narrow, nullptr);
  ASSERT_FALSE(trace.all().empty());
  EXPECT_EQ(trace.all().front().func, "kyr_bit_array_form_data");
  EXPECT_EQ(trace.all().front().code, KYR_ERR_MISMATCH);
  if (narrow) narrow->free_func(narrow);
}

// The padding bits past the width in each row's last word are cleared when a mask is formed over a caller's
// words, so that the word-wise scan of the active window does not count them as set pixels.
TEST(KyrBinaryImage, PaddingBitsPastTheWidthAreClearedAndPixelsKept) {
  std::vector<uint32_t> words(8, 0u);
  for (int r = 0; r < 4; ++r) words[2 * r + 1] = 0xFFFFFFFEu;  // pixel 32 clear, padding set
  words[2 * 2] = 0x1u;                                         // pixel (2, 0)
  Kyr_Image* mask = kyr_image_view(KYR_FORMAT_GREY, KYR_BOOL, 4, 33, 8, reinterpret_cast<unsigned char*>(words.data()));
  ASSERT_TRUE(mask);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(words[2 * r + 1], 0u);
  EXPECT_EQ(words[4], 0x1u);
  Kyr_ImageWindow w{};
  ASSERT_TRUE(kyr_image_get_active_subwindow_b(mask, 0, &w));
  EXPECT_EQ(w.c0, 0);
  EXPECT_EQ(w.r0, 2);
  EXPECT_EQ(w.width, 32u);
  EXPECT_EQ(w.height, 1u);
  mask->free_func(mask);
  // Pixel 32 itself, the last of the width, is kept.
  std::vector<uint32_t> set(2, 0u);
  set[1] = 0xFFFFFFFFu;
  Kyr_Image* row = kyr_image_view(KYR_FORMAT_GREY, KYR_BOOL, 1, 33, 8, reinterpret_cast<unsigned char*>(set.data()));
  ASSERT_TRUE(row);
  EXPECT_EQ(set[1], 0x1u);
  EXPECT_EQ(kyr_bit_array_get(&row->bit_rows[0], 32), 1);
  row->free_func(row);
}

// A refused AND into a copy the call made releases that copy: repeated refusals leave the heap as it was.
TEST(KyrBinaryImage, ARefusedAndIntoAFormedCopyReleasesIt) {
  Kyr_Image* a = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 64, 700);
  Kyr_Image* narrow = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 64, 40);
  Kyr_Image* shorter = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 2, 700);
  kyr_image_fill_zero(a);
  kyr_image_fill_zero(narrow);
  kyr_image_fill_zero(shorter);
  KyrTraceCapture trace;
  for (const Kyr_Image* b : {narrow, shorter}) {
    EXPECT_EQ(kyr_image_bit_and_q(a, b, nullptr), nullptr);  // the first call sets up what the trace keeps
    trace.clear();
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 50; ++i) {
      kyr_image_bit_and_q(a, b, nullptr);
      trace.clear();
    }
    const size_t after = mallinfo2().uordblks;
    // Each copy holds 64 rows of 88 bytes of pixels; fifty of them would be past 250 KB.
    EXPECT_LT(after, before + 16 * 1024);
  }
  kyr_image_free_va(a, narrow, shorter, nullptr);
}
