/*
 * Checks that work on an image split into bands of rows gives the same result as work in one
 * piece. Rows are cut into windows, bands become views that share the image's pixels, and a
 * callback runs once for each piece, with the results joined into one bool. Threaded conversions
 * are then compared row by row with a conversion made in a single call or with the source. The
 * tests own their images as raw pointers and free them by null-terminated lists. The callbacks
 * singleton and the error trace switch are global, so the test that changes one puts it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/settings.h"
#include "tevra/common/kyr_threaded.h"
#include "tevra/common/zt_callbacks.h"

namespace {

// Rows are aligned to 4 bytes, so a stride can exceed the pixels: 23 RGB byte pixels take 69 bytes
// in a stride of 72.
Kyr_Image* New(uint32_t format, uint32_t type, int height, int width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 4), 1,
                            nullptr, 0, nullptr, 0);
}

// Compares only the bytes that hold pixels, since padding may differ between equal images. Format,
// type and size are all taken from `a`, so `b` must have the same kind and at least as many rows
// and columns.
bool SameRows(const Kyr_Image* a, const Kyr_Image* b) {
  const uint64_t bytes = kyr_image_min_stride(a->format, a->type, a->width, 1);
  for (uint64_t r = 0; r < a->height; ++r)
    if (std::memcmp(kyr_image_row(a, r), kyr_image_row(b, r), bytes) != 0) return false;
  return true;
}

TEST(TevraKyrThreaded, BandsCoverTheRowsAndChunksGoToThreadsThenTheCaller) {
  Kyr_Image* three = New(KYR_FORMAT_GREY, KYR_UCHAR, 3, 5);
  // More windows than rows: eight are still returned, the first three with one row each and the
  // other five with none, so a caller can index by thread.
  const std::vector<Kyr_ImageWindow> windows = ZT::splitWindows(8, *three);
  ASSERT_EQ(windows.size(), 8u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(windows[i].r0, i);
    EXPECT_EQ(windows[i].height, 1u);
    EXPECT_EQ(windows[i].width, 5u);
  }
  for (int i = 3; i < 8; ++i) EXPECT_EQ(windows[i].height, 0u);
  kyr_image_free_va(three, nullptr);

  ZT::Callbacks& callbacks = ZT::Callbacks::instance();
  EXPECT_EQ(callbacks.getNumberOfProcessors(), 1);
  {
    // A host's hook is asked with the pointer it left beside it.
    int processors = 6;
    const ZT::Callbacks::ProcessorCount previous = callbacks.ObGetNumberOfProcessors;
    // A lambda without captures converts to the plain function pointer the hook needs; its data
    // can only come through `processorUser`.
    callbacks.ObGetNumberOfProcessors = [](void* user) { return *static_cast<int32_t*>(user); };
    callbacks.processorUser = &processors;
    EXPECT_EQ(callbacks.getNumberOfProcessors(), 6);
    // The singleton outlives this block, so the hook and the pointer to the local `processors`
    // must both go before that variable does.
    callbacks.ObGetNumberOfProcessors = previous, callbacks.processorUser = nullptr;
  }
  const size_t T = std::max(1u, ThreadSettings::maxParallelThreadCount());
  for (size_t count : {1u, 8u, 10u, 37u}) {
    std::mutex mutex;
    std::vector<std::thread::id> ranOn(count);
    std::vector<int> runs(count, 0);
    EXPECT_TRUE(ZT::runChunks(count, [&](size_t i) {
      std::lock_guard lock(mutex);
      ranOn[i] = std::this_thread::get_id();
      ++runs[i];
      return true;
    }));
    // Works out how many leading indices go to other threads. With T = 4 and count = 10, c is 2
    // and `tail` steps 2, 4, 6, 8, so the caller runs 8 and 9. With count = 37, c is 9 and `tail`
    // ends at 36, leaving the caller one index. A count of 1 leaves `tail` at 0: the caller does
    // it all.
    const size_t c = std::max<size_t>(1, count / T);
    size_t tail = 0;
    while (count > c && tail < count - c) tail += c;
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(runs[i], 1) << count << " " << i;
      // Only caller or not caller is checked; which of the other threads ran an index is left
      // open.
      EXPECT_EQ(ranOn[i] == std::this_thread::get_id(), i >= tail) << count << " " << i;
    }
  }
  // One failing chunk is enough to make the whole run false.
  EXPECT_FALSE(ZT::runChunks(5, [](size_t i) { return i != 3; }));
}

TEST(TevraKyrThreaded, ConvertsInBandsAsInOnePiece) {
  Kyr_Image* rgb = New(KYR_FORMAT_RGB, KYR_UCHAR, 37, 23);
  for (uint64_t r = 0; r < rgb->height; ++r)
    for (uint64_t k = 0; k < 3 * rgb->width; ++k) kyr_image_row(rgb, r)[k] = static_cast<unsigned char>(r * 7 + k * 3);
  Kyr_Image* whole = kyr_image_extract_q(rgb, 0, 0, rgb->height, rgb->width, KYR_FORMAT_RGBA, KYR_FLOAT, 1, nullptr);
  ASSERT_NE(whole, nullptr);
  for (int threads : {1, 3, 8}) {
    // Starts with the wrong size, format and type, so the conversion has to reshape the
    // destination before any band is written.
    Kyr_Image* dst = New(KYR_FORMAT_GREY, KYR_UCHAR, 2, 2);
    ASSERT_TRUE(ZT::convertImageThreaded(threads, *rgb, *dst, KYR_FORMAT_RGBA, KYR_FLOAT));
    ASSERT_EQ(dst->width, rgb->width);
    ASSERT_EQ(dst->format, uint32_t(KYR_FORMAT_RGBA));
    EXPECT_TRUE(SameRows(dst, whole)) << threads;
    // Kept format and type: a copy of the same kind, its rows packed although the source's are padded.
    Kyr_Image* copy = New(KYR_FORMAT_RGB, KYR_UCHAR, 1, 1);
    ASSERT_TRUE(ZT::convertImageThreaded(threads, *rgb, *copy, ZT::kKeepFormat, ZT::kKeepType));
    EXPECT_TRUE(SameRows(copy, rgb)) << threads;
    EXPECT_GT(rgb->stride, 3 * rgb->width);
    EXPECT_EQ(copy->stride, 3 * rgb->width) << threads;
    kyr_image_free_va(dst, copy, nullptr);
  }
  EXPECT_TRUE(ZT::convertImageThreaded(4, *rgb, *rgb, ZT::kKeepFormat, ZT::kKeepType));  // itself: nothing to do

  Kyr_Image* bits = New(KYR_FORMAT_GREY, KYR_BOOL, 9, 70);
  // Row r gets 13 set bits from column 5r: row 4 covers columns 20 to 32 and the last row 40 to
  // 52. The runs start at different places inside a byte, and a width of 70 is no multiple of 8,
  // so bits are compared one at a time below.
  for (uint64_t r = 0; r < bits->height; ++r) {
    kyr_bit_array_fill(&bits->bit_rows[r], 0);
    kyr_bit_array_fill_part(&bits->bit_rows[r], static_cast<uint32_t>(r * 5), 13, 1);
  }
  Kyr_Image* bitsCopy = New(KYR_FORMAT_GREY, KYR_BOOL, 9, 70);
  ASSERT_TRUE(ZT::convertImageThreaded(4, *bits, *bitsCopy, ZT::kKeepFormat, ZT::kKeepType));
  for (uint64_t r = 0; r < bits->height; ++r)
    for (uint32_t c = 0; c < 70; ++c)
      EXPECT_EQ(kyr_bit_array_get(&bitsCopy->bit_rows[r], c), kyr_bit_array_get(&bits->bit_rows[r], c)) << r << c;
  kyr_image_free_va(rgb, whole, bits, bitsCopy, nullptr);
}

// Images whose own type the extraction offers no view of are converted whole: an int grey image still becomes
// float grey (-2^31 is -1 by the int-to-float rule), and a pointer image is refused instead of left unconverted.
TEST(TevraKyrThreaded, ImagesWithoutViewsConvertWhole) {
  Kyr_Image* ints = New(KYR_FORMAT_GREY, KYR_INT, 5, 3);
  for (uint64_t r = 0; r < ints->height; ++r)
    for (int c = 0; c < 3; ++c) reinterpret_cast<int32_t*>(kyr_image_row(ints, r))[c] = INT32_MIN;
  Kyr_Image* floats = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1);
  ASSERT_TRUE(ZT::convertImageThreaded(4, *ints, *floats, ZT::kKeepFormat, KYR_FLOAT));
  ASSERT_EQ(floats->height, 5u);
  for (uint64_t r = 0; r < floats->height; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(reinterpret_cast<const float*>(kyr_image_row(floats, r))[c], -1.0f);
  Kyr_Image* pointers = New(KYR_FORMAT_GREY, KYR_POINTER, 4, 2);
  Kyr_Image* out = New(KYR_FORMAT_RGBA, KYR_FLOAT, 4, 2);
  EXPECT_FALSE(ZT::convertImageThreaded(4, *pointers, *out, ZT::kKeepFormat, ZT::kKeepType));
  kyr_image_free_va(ints, floats, pointers, out, nullptr);
}

TEST(TevraKyrThreaded, FloatVectorFieldsAreCopiedBandByBand) {
  Kyr_Image* field = New(KYR_FORMAT_VFIELD3D, KYR_FLOAT, 11, 6);
  for (uint64_t r = 0; r < field->height; ++r)
    for (uint64_t k = 0; k < 3 * field->width; ++k)
      reinterpret_cast<float*>(kyr_image_row(field, r))[k] = static_cast<float>(r * 100 + k) * 0.25f;
  for (int threads : {1, 4}) {
    Kyr_Image* copy = New(KYR_FORMAT_GREY, KYR_UCHAR, 1, 1);
    ASSERT_TRUE(ZT::convertImageThreaded(threads, *field, *copy, KYR_FORMAT_VFIELD3D, KYR_FLOAT)) << threads;
    ASSERT_EQ(copy->format, uint32_t(KYR_FORMAT_VFIELD3D));
    EXPECT_TRUE(SameRows(copy, field)) << threads;
    kyr_image_free_va(copy, nullptr);
  }
  // Each band of a field is a view of its rows, whatever it is converted into.
  field->offset_x = 7, field->offset_y = -3, field->tag = 0x5A, field->alpha_mode = 2;
  const ZT::TileSet fields = ZT::tileImages(3, {field});
  ASSERT_TRUE(fields.complete);
  ASSERT_EQ(fields.tiles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Kyr_Image* view = fields.tiles[i].front().get();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->format, uint32_t(KYR_FORMAT_VFIELD3D));
    EXPECT_EQ(view->stride, field->stride);
    EXPECT_EQ(view->width, 6u);
    // Eleven rows in three bands start at rows 0, 3 and 7 and have 3, 4 and 4 rows. The vertical
    // offset moves with the start: -3, 0 and 4.
    EXPECT_EQ(view->height, i == 0 ? 3u : 4u);
    EXPECT_EQ(view->offset_x, 7);
    EXPECT_EQ(view->offset_y, -3 + (i == 0 ? 0 : i == 1 ? 3 : 7));
    EXPECT_EQ(view->tag, 0x5Au);
    EXPECT_EQ(view->alpha_mode, 2u);
    EXPECT_EQ(view->row_ptrs[0], field->row_ptrs[i == 0 ? 0 : i == 1 ? 3 : 7]);
  }
  // A window that starts inside a row starts three floats a pixel further on.
  Kyr_Image* inside = ZT::extractVField3D(*field, Kyr_ImageWindow{2, 5, 3, 2});
  ASSERT_NE(inside, nullptr);
  // The window is given as column, row, width, height: two rows from row 5, three pixels from
  // column 2. Its row 1 is therefore row 6 of the field, moved on by 2 pixels of 3 floats of 4
  // bytes, which is 24 bytes; the horizontal offset becomes 7 + 2 = 9.
  EXPECT_EQ(inside->row_ptrs[1], field->row_ptrs[6] + 24);
  EXPECT_EQ(inside->offset_x, 9);
  kyr_image_free_va(inside, nullptr);

  // Only float fields are copied; another pixel type is refused.
  Kyr_Image* integers = New(KYR_FORMAT_VFIELD3D, KYR_INT, 3, 4);
  Kyr_Image* target = New(KYR_FORMAT_VFIELD3D, KYR_INT, 3, 4);
  const int was = kyr_err_trace_on;
  // Tracing stays on while the recorded error is read back and during the second refusal; the
  // flush and the restored switch then keep both from reaching later tests.
  kyr_err_trace_on = 1;
  EXPECT_EQ(ZT::extractVField3D(*integers, Kyr_ImageWindow{0, 0, 4, 3}), nullptr);
  ASSERT_EQ(kyr_err_get_error_count(), 1);
  const char *function = nullptr, *file = nullptr, *message = nullptr;
  int code = 0, line = 0;
  kyr_err_get_error(1, &function, &code, &file, &line, &message, nullptr);
  EXPECT_STREQ(function, "extract_vfield3D");
  EXPECT_EQ(code, KYR_ERR_BAD_TYPE);
  EXPECT_STREQ(file, "ZT/KyrThreaded");
  EXPECT_FALSE(ZT::convertImageThreaded(2, *integers, *target, ZT::kKeepFormat, ZT::kKeepType));
  kyr_err_flush_trace();
  kyr_err_trace_on = was;
  kyr_image_free_va(field, integers, target, nullptr);
}

}  // namespace

namespace {

TEST(TevraKyrThreaded, TilesAreViewsOfTheSameBandOfEveryImage) {
  Kyr_Image* grey = New(KYR_FORMAT_GREY, KYR_UCHAR, 3, 5);
  Kyr_Image* rgba = New(KYR_FORMAT_RGBA, KYR_FLOAT, 3, 5);
  Kyr_Image* wider = New(KYR_FORMAT_GREY, KYR_UCHAR, 3, 6);

  const ZT::TileSet set = ZT::tileImages(8, {grey, rgba});
  EXPECT_TRUE(set.complete);
  ASSERT_EQ(set.tiles.size(), 8u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(set.tiles[i].size(), 2u);
    ASSERT_TRUE(set.tiles[i][0] && set.tiles[i][1]);
    EXPECT_EQ(set.tiles[i][0]->height, 1u);
    EXPECT_EQ(set.tiles[i][1]->width, 5u);
    // Views share the pixels of their band.
    EXPECT_EQ(kyr_image_row(set.tiles[i][0].get(), 0), kyr_image_row(grey, i));
    EXPECT_EQ(kyr_image_row(set.tiles[i][1].get(), 0), kyr_image_row(rgba, i));
  }
  // A band without rows still has one entry for each image, but the entries are null. Callbacks
  // must expect that, and the set counts as complete all the same.
  for (size_t i = 3; i < 8; ++i) EXPECT_FALSE(set.tiles[i][0] || set.tiles[i][1]);

  // Unequal widths, a null image and an empty list each give no tiles at all, not a partial set.
  for (const std::vector<const Kyr_Image*>& refused :
       {std::vector<const Kyr_Image*>{grey, wider}, {grey, nullptr}, {}}) {
    const ZT::TileSet none = ZT::tileImages(4, refused);
    EXPECT_TRUE(none.tiles.empty());
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(ZT::runTiles(none, [](const ZT::Tile&) { return false; }));  // nothing to fail
  }
  // The three tiles that hold views make the callback return false, which the five null ones
  // cannot outweigh.
  EXPECT_FALSE(ZT::runTiles(set, [](const ZT::Tile& tile) { return !tile.front(); }));

  for (Kyr_Image* image : {grey, rgba, wider}) kyr_image_free_va(image, nullptr);
}

}  // namespace
