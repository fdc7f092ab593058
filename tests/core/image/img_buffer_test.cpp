/*
 * Writes pixel rows into image buffers in one format and reads them back in others, to check that
 * depths, mono and colour layouts, views and placeholders agree. Rows come out through Row8 and
 * MonoRow, and Numbered supplies small images whose pixel values tell their place. Capsules,
 * fields and views are read through the same row calls as the images they wrap. The last tests go
 * below the buffers to the half-float conversions and the sampling converters. Hidden CPU
 * features, the theme colour source and the assertion handler outlive a test, so tests that change
 * them set them back.
 */
#include "core/image/img_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "core/image/cpu_features.h"
#include "core/image/easy_dib.h"
#include "core/image/half_buffers.h"
#include "core/image/placeholder_buffers.h"
#include "core/image/sample_rows.h"
#include "core/os/assertion.h"
#include "core/os/large_block.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The row starts filled with 99, so a pixel that GetRow8 leaves unwritten shows in a comparison
// instead of passing as 0. Each pixel takes three bytes, blue first.
Bytes Row8(const ImgBuffer& image, int x, int y, int n) {
  Bytes row(3 * n, 99);
  image.GetRow8(x, y, n, row.data());
  return row;
}

/// Pixel (x, y) is 10 y + x + 1, with alpha 200.
ImgPtr Numbered(int width, int height) {
  ImgPtr image = ImgBuffer::CreateMono(width, height, kDepth8);
  image->AllocateAlpha();
  std::fill_n(image->AlphaData(), width * height, 200);
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(image->RowData(y));
    std::iota(row, row + width, 10 * y + 1);
  }
  return image;
}

Bytes MonoRow(const ImgBuffer& image, int x, int y, int n) {
  Bytes row(n, 99);
  image.GetMonoRow8(x, y, n, row.data());
  return row;
}

}  // namespace

TEST(ImgBuffer, EveryLayoutAgreesInEveryRowFormat) {
  // 1111 is 138 groups of eight and seven over, so a loop over groups has to finish with a partial
  // one.
  constexpr int kWidth = 1111;
  Bytes bgr(3 * kWidth);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 37);
  // Bits 0 and 1 choose the depth, bit 2 mono, and bit 3 hides the vector instructions: variant 13
  // is mono at depth 1 with AVX2 and F16C hidden.
  for (int variant = 0; variant < 16; ++variant) {
    SCOPED_TRACE(variant);
    const bool mono = variant & 4;
    HideCpuFeatures(variant & 8 ? CpuFeatures::AVX2 | CpuFeatures::F16C : 0);
    const ImgPtr image =
        mono ? ImgBuffer::CreateMono(kWidth + 1, 3, variant % 4) : ImgBuffer::Create(kWidth + 1, 3, variant % 4);
    std::vector<uint16_t> wide(4 * kWidth, 7);
    std::vector<float> rgb(3 * kWidth), luma(kWidth);
    for (int i = 0; i < 3 * kWidth; ++i) rgb[i] = bgr[i + 2 - 2 * (i % 3)] / 255.0f;
    Bytes expected = bgr;
    // A mono image keeps the green of colour put into it, so bytes 3, 4 and 5 all expect byte 4.
    for (int i = 0; mono && i < 3 * kWidth; ++i) expected[i] = bgr[i / 3 * 3 + 1];

    image->PutRowFloat(1, 0, kWidth, rgb.data());
    image->GetRow16(1, 0, kWidth, wide.data());
    image->PutRow16(1, 1, kWidth, wide.data());
    EXPECT_EQ(Row8(*image, 1, 1, kWidth), expected);
    // PutRow8 takes one byte a pixel for an 8-bit mono image but blue, green, red triples for the
    // other layouts, so the source row has to match.
    mono&& variant % 4 == kDepth8 ? image->PutRow8(1, 2, kWidth, MonoRow(*image, 1, 0, kWidth).data())
                                  : image->PutRow8(1, 2, kWidth, bgr.data());
    image->GetRowFloat(1, 2, kWidth, rgb.data());
    image->GetRowLuma(1, 2, kWidth, luma.data());
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = &expected[3 * x];
      ASSERT_NEAR(rgb[3 * x], pixel[2] / 255.0, 1e-3);
      // A byte v becomes v * 257, which takes 255 to 65535. Halves between 0.5 and 1 lie 1/2048
      // apart, so rounding can move a value by 1/4096, about 16 of 65535; hence the tolerance of
      // 20.
      ASSERT_NEAR(wide[4 * x + 2], pixel[0] * 257, 20);
      ASSERT_EQ(wide[4 * x + 3], 7);
      ASSERT_NEAR(luma[x], (pixel[0] + 2 * pixel[1] + pixel[2]) / 1020.0, 1e-3);
    }
    EXPECT_EQ(image->GetChannel8(0, 1.9, 2), expected[2]);
  }
  HideCpuFeatures(0);
}

TEST(ImgBuffer, FloatsScaleClampAndRoundToEven) {
  for (int depth : {kDepthHalf, kDepthFloat}) {
    const ImgPtr image = ImgBuffer::CreateMono(6, 1, depth);
    image->SetFloatScale(2);
    // At scale 2, 0.25 becomes 0.5 * 255 = 127.5 and rounds to 128, while 0.75 becomes 1.5 and
    // clamps to 255. The bytes are read from a clone, which must carry the scale.
    const float values[] = {0.5f, -1, NAN, INFINITY, 0.25f, 0.75f};
    image->PutMonoRowFloat(0, 0, 6, values);
    EXPECT_EQ(MonoRow(*image->Clone(), 0, 0, 6), (Bytes{255, 0, 0, 255, 128, 255}));
    EXPECT_EQ(ImgBuffer::CreateLike(1, 1, *image)->FloatScale(), 2);
  }
}

TEST(ImgBuffer, WideAndPlainColourRowsClampAlike) {
  std::vector<float> rgb;
  // Five values repeat over three channels, so each kind of value meets each channel. 1e30 is
  // finite but too big for an integer, and (i + 0.5) / 255 lies about midway between two bytes,
  // where different roundings would part.
  for (int i = 0; i < 12; ++i) rgb.insert(rgb.end(), {NAN, -1, 1e30f, INFINITY, (i + 0.5f) / 255});
  const ImgPtr image = ImgBuffer::Create(20, 1, kDepthFloat);
  image->PutRowFloat(0, 0, 20, rgb.data());
  const Bytes wide = Row8(*image, 0, 0, 20);
  HideCpuFeatures(CpuFeatures::AVX2);
  EXPECT_EQ(Row8(*image, 0, 0, 20), wide);
  HideCpuFeatures(0);
}

TEST(ImgBuffer, StoresRowsAsDescribed) {
  // Rows are stored bottom up and padded to four bytes, so y = 0 is the second group, 4, 5, 6.
  uint8_t block[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  const ImgPtr image = ImgBuffer::Wrap(1, 2, kDepth8, 3, block);
  EXPECT_EQ(Row8(*image, 0, 0, 1), (Bytes{4, 5, 6}));
  EXPECT_EQ(image->DibBits(), block);
  ImgDescriptor layout;
  // A depth of 100 falls back to halves; a row of five pixels is 5 * 3 * 2 = 30 bytes, padded to
  // 32.
  ASSERT_TRUE(ImgBuffer::Create(5, 2, 100)->GetDescriptor(&layout));
  EXPECT_EQ(layout.depth, kDepthHalf);
  EXPECT_EQ(layout.rowBytes, 32);
  EXPECT_EQ(ImgBuffer::Create(1, 1, kDepthOfSource, kDepthFloat)->FloatKind(), kFloatKindFloat);
  EXPECT_FALSE(ImgBuffer::Create(INT32_MAX, INT32_MAX, kDepthFloat)->GetDescriptor(&layout));
}

TEST(ImgBuffer, ViewsShareUntilTheyCopy) {
  ImgPtr image = Numbered(2, 1);
  image->SetMeta("b", "1");
  image->SetMeta("a", "2");
  image->SetMeta("b", image->FindMeta("a"));
  const ImgPtr view = ImgBuffer::MakeView(image), clone = image->Clone();
  const uint8_t changed = 77;
  image->PutMonoRow8(0, 0, 1, &changed);
  image->AlphaData()[0] = 0;
  // The exchange moves the last outside reference into a temporary that dies with this statement.
  // From here the view alone keeps the original alive, until MakeOwnCopy lets it go.
  const std::weak_ptr<ImgBuffer> original = std::exchange(image, nullptr);
  EXPECT_FALSE(original.expired());
  view->MakeOwnCopy();
  EXPECT_TRUE(original.expired());
  EXPECT_EQ(MonoRow(*view, 0, 0, 2), (Bytes{77, 2}));
  EXPECT_EQ(view->AlphaAt(-0.4, 0), 0);
  EXPECT_EQ(MonoRow(*clone, 0, 0, 2), (Bytes{1, 2}));
  EXPECT_EQ(clone->AlphaAt(-0.4, 0), 200 / 255.0);
  EXPECT_EQ(clone->AlphaAt(-0.6, 0), 0);
  EXPECT_EQ(clone->MetaName(0) + clone->MetaValue(1) + clone->MetaName(2), "a2");
}

// Half buffers come from their own creators, over given pixels or a block of their own, and a view of one keeps its
// source after it has copied the pixels.
TEST(ImgBuffer, HalfBuffersTheirCreatorsCopiesAndLuma) {
  Half pixels[6] = {FloatToHalf(1), FloatToHalf(0), FloatToHalf(0), FloatToHalf(0), FloatToHalf(1), FloatToHalf(0)};
  const ImgPtr borrowed = NewGenericHalf(2, 1, pixels, 0, 2);
  ASSERT_EQ(borrowed->Depth(), kDepthHalf);
  EXPECT_EQ(borrowed->FloatScale(), 2);
  float luma[2];
  ASSERT_TRUE(borrowed->GetRowLuma(0, 0, 2, luma));
  // The first pixel is pure red and the second pure green, giving 1/4 and 2/4; the scale of 2 does
  // not enter the luma.
  EXPECT_EQ(luma[0], 0.25f);
  EXPECT_EQ(luma[1], 0.5f);
  pixels[0] = FloatToHalf(0.5f);
  float rgb[3];
  borrowed->GetRowFloat(0, 0, 1, rgb);
  EXPECT_EQ(rgb[0], 0.5f) << "the pixels are borrowed";

  EXPECT_EQ(NewMonoHalf(3, 2, nullptr, 1, 1)->IsMono(), true);
  EXPECT_EQ(ImgBuffer::CreateLike(2, 2, *borrowed)->FloatScale(), 2);
  EXPECT_FALSE(dynamic_cast<const EmptyImgBuffer*>(NewGenericHalf(4, 4, nullptr, 1, 1).get()));

  ImgPtr image = ImgBuffer::Create(2, 1, kDepthHalf);
  const ImgPtr view = ImgBuffer::MakeView(image);
  const std::weak_ptr<ImgBuffer> original = std::exchange(image, nullptr);
  view->MakeOwnCopy();
  EXPECT_FALSE(original.expired());
  EXPECT_EQ(view->Source(), original.lock());
}

// Half samples read as 8 bits rounded to even, clamped, NaN as 0, at the buffer's scale; a new scale takes effect.
TEST(ImgBuffer, HalfSamplesReadAsBytesAtTheirScale) {
  const float values[] = {
      0.5f, 1.5f, -1, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.25f};
  Half pixels[6];
  for (int i = 0; i < 6; ++i) pixels[i] = FloatToHalf(values[i]);
  const ImgPtr colour = NewGenericHalf(2, 1, pixels, 0, 1);
  const ImgPtr mono = NewMonoHalf(6, 1, pixels, 0, 1);
  EXPECT_EQ(Row8(*colour, 0, 0, 2), (Bytes{0, 255, 128, 64, 255, 0}));
  EXPECT_EQ(MonoRow(*mono, 0, 0, 6), (Bytes{128, 255, 0, 0, 255, 64}));
  EXPECT_EQ(colour->GetChannel8(2, 1.9, 0.5), 64);
  mono->SetFloatScale(2);
  EXPECT_EQ(MonoRow(*mono, 5, 0, 1), Bytes{128});
  EXPECT_EQ(Row8(*mono, 0, 0, 1), (Bytes{255, 255, 255}));
  mono->SetFloatScale(1);
  EXPECT_EQ(MonoRow(*mono, 5, 0, 1), Bytes{64});
}

TEST(ImgBuffer, CapsuleClipsToItsInnerImage) {
  // The inner 2 x 2 image covers columns 1 and 2 and rows 2 and 3 of a 5 x 5 frame, so frame pixel
  // (2, 3) is inner pixel (1, 1), which is 12.
  ImgCapsule capsule(Numbered(2, 2), 5, 5, 1, 2);
  EXPECT_EQ(MonoRow(capsule, 0, 1, 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(MonoRow(capsule, 4, 2, 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(Row8(capsule, 2, 3, 2), (Bytes{12, 12, 12, 0, 0, 0}));
  capsule.PutRow8(0, 2, 4, Bytes{5, 6, 7, 8}.data());
  EXPECT_EQ(MonoRow(*capsule.Clone(), -1, 2, 5), (Bytes{0, 0, 6, 7, 0}));
  EasyDIB bitmap;
  capsule.AlphaToDib(bitmap);
  // The bitmap has three bytes a pixel, 15 padded to 16 a row, and is stored bottom up: its second
  // stored row is y = 3, and byte 3 there begins column 1, the inner image's first.
  EXPECT_EQ(bitmap.Stride(), 16);
  EXPECT_EQ(bitmap.Bits()[16], 0);
  EXPECT_EQ(bitmap.Bits()[16 + 3], 200);
  EXPECT_TRUE(capsule.ReleaseInner());
  EXPECT_EQ(Row8(capsule, 1, 2, 1), (Bytes{0, 0, 0}));
}

TEST(ImgBuffer, FieldShowsEachLineTwice) {
  for (const auto& [parity, expected] : {std::pair(0, Bytes{1, 1, 11, 11, 11}), {1, {1, 1, 1, 11, 11}}}) {
    const FieldBuffer field(Numbered(1, 2), parity, 1, 5);
    Bytes column;
    for (int y = 0; y < 5; ++y) column.push_back(field.GetChannel8(0, 0, y));
    EXPECT_EQ(column, expected);
    EXPECT_EQ(field.GetRect(), (ImgRect{0, parity, 1, parity + 3}));
  }
}

// A capsule's clone takes the capsule's own metadata; a field buffer's only what its inner clone carries.
TEST(ImgBuffer, ViewClonesKeepTheirFrameAndTheMetadataOfTheirKind) {
  const ImgPtr inner = Numbered(2, 2);
  inner->SetMeta("inner", "1");
  ImgCapsule capsule(inner, 2, 2, 0, 0);
  FieldBuffer field(inner, 0, 2, 4);
  // Both views wrap the same inner image, so the entry "view" missing from the field's clone also
  // shows that SetMeta on a view does not write through to the image inside.
  for (ImgBuffer* view : {static_cast<ImgBuffer*>(&capsule), static_cast<ImgBuffer*>(&field)}) {
    view->SetMeta("view", "2");
    view->SetFrame(7);
    view->SetSourceDepth(16);
  }
  const ImgPtr capsuleClone = capsule.Clone(), fieldClone = field.Clone();
  for (const ImgPtr& clone : {capsuleClone, fieldClone}) {
    EXPECT_EQ(clone->Frame(), 7);
    EXPECT_EQ(clone->SourceDepth(), 16);
    EXPECT_EQ(clone->FindMeta("inner"), "1");
  }
  EXPECT_EQ(capsuleClone->FindMeta("view"), "2");
  EXPECT_FALSE(fieldClone->HasMeta("view"));
}

// A freed block waits as the spare and is taken again only by a buffer asking for exactly the size that the allocator
// gave it; while it waits, a buffer of another recorded size gets a block of its own.
TEST(ImgBuffer, TheSpareBlockServesOnlyTheSizeTheAllocatorRecorded) {
  for (const auto& [width, height] : {std::pair(2, 3), {1, 4}, {5, 7}}) {
    const size_t bytes = size_t((width * 3 + 3) & ~3) * height;
    void* probe = std::malloc(bytes);
    // The probe finds out what this allocator records for such a request. If it rounds 16 bytes up
    // to 24, say, the freed block is no exact fit, and since it is still held as the spare, the
    // second buffer must get a different address.
    const bool exact = UsableBlockSize(probe) == bytes;
    std::free(probe);
    ImgPtr first = ImgBuffer::Create(width, height, kDepth8);
    const void* block = first->RowData(0);
    first.reset();
    const ImgPtr second = ImgBuffer::Create(width, height, kDepth8);
    EXPECT_EQ(second->RowData(0) == block, exact) << width << " x " << height;
  }
}

TEST(ImgBuffer, ViewsOutsideTheirImageFailTheirChecks) {
  // The handler turns a failed check into an exception, so the text of the condition reaches
  // failedCheck. Without a failure that returns an empty string, and the searches below find
  // nothing.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const auto failedCheck = [](auto make) {
    try {
      make();
    } catch (const std::runtime_error& failure) {
      return std::string(failure.what());
    }
    return std::string();
  };
  EXPECT_NE(failedCheck([] {
              ImgCapsule(Numbered(2, 2), 2, 2, 1, 0);
            }).find("x0 >= 0 && y0 >= 0 && roi.right <= Wid() && roi.bottom <= Hei()"),
            std::string::npos);
  // With parity 1 the third line falls on row 5, while a frame five high ends at row 4.
  EXPECT_NE(failedCheck([] { FieldBuffer(Numbered(1, 3), 1, 1, 5); }).find("roi.bottom <= Hei()"), std::string::npos);
  SetAssertHandler(previous);
}

TEST(ImgBuffer, EmptyImageShowsTheThemeColour) {
  EmptyImgBuffer::SetThemeColorSource([] { return 0x336699u; });
  EXPECT_EQ(Row8(*EmptyImgBuffer::Create(4, 4)->Clone(), 0, 0, 1), (Bytes{0x33, 0x66, 0x99}));
  EmptyImgBuffer::SetThemeColorSource(nullptr);
}

TEST(Half, HardwareAndPortableFormsAgree) {
  std::vector<Half> all, back(0x10000);
  std::vector<float> floats(0x10000);
  for (int bits = 0; bits < 0x10000; ++bits) all.push_back({uint16_t(bits)});
  HalvesToFloats(all.data(), floats.data(), 0x10000);
  // 0x7C00 is infinity, so this covers the non-negative finite halves. Each float is replaced by
  // the midpoint to its successor, which is still untouched because the loop goes upward.
  for (int bits = 0; bits < 0x7C00; ++bits) {
    ASSERT_EQ(floats[bits], HalfToFloat(all[bits]));
    floats[bits] = (floats[bits] + floats[bits + 1]) / 2;
  }
  FloatsToHalves(floats.data(), back.data(), 0x7C00);
  for (int bits = 0; bits < 0x7C00; ++bits) {
    // A midpoint is a tie and goes to the even pattern: 4 stays 4, 5 becomes 6, and 0x7BFF, whose
    // successor is infinity, becomes 0x7C00.
    ASSERT_EQ(back[bits].bits, bits + bits % 2);
    ASSERT_EQ(back[bits], FloatToHalf(floats[bits]));
  }

  Half rgb[3];
  float planes[5] = {};
  Bgr8ToHalves(Bytes{1, 2, 3}.data(), rgb, 1, 0.5f);
  ZSampleTask task;
  task.source = rgb, task.destination = planes, task.count = 1, task.planeOffset = 2;
  ZSampleRowConverter(kDepthHalf, 3, 0)(task, 0);
  EXPECT_EQ(std::vector(planes, planes + 5), (std::vector<float>{1.5, 0, 1, 0, 0.5}));
}

// Row 1 of a rectangle, each converter reading it through the source stride and writing through the destination
// stride and the plane offset: (1, 1, 1) has luma exactly 1 and (1, 0, 0) has 0.2126.
TEST(Half, SamplingConvertersTakeTheirRowOfTheRectangle) {
  // Row 0 is the six nines, which must not appear. Row 1 holds the two pixels counted, and the
  // last three values lie beyond count.
  const std::vector<float> values = {9, 9, 9, 9, 9, 9, 1, 1, 1, 1, 0, 0, 0.5, 0.25, 2};
  std::vector<Half> source(values.size());
  FloatsToHalves(values.data(), source.data(), int(values.size()));
  ZSampleTask task;
  task.source = source.data(), task.sourceStride = 6, task.count = 2, task.planeOffset = 4;
  task.destinationStride = 3;
  const std::vector<std::vector<float>> rows = {{1, 1}, {1, 1}, {1, 0}, {1, 0}, {1, 0.2126f}};
  for (int selection = 0; selection < 5; ++selection) {
    // Past each plane's two values lie two of padding, which the converters set to 0.
    std::vector<float> out(15, -1);
    task.destination = out.data();
    ZSampleRowConverter(kDepthHalf, 3, selection)(task, 1);
    // -1 marks what must stay untouched: the three values before row 1, and the other two planes'
    // places when a single one is selected.
    std::vector<float> expected(15, -1);
    for (int plane = 0; plane < (selection == 0 ? 3 : 1); ++plane)
      std::fill_n(expected.begin() + 3 + 4 * plane, 4, 0.f);
    expected[3] = rows[selection][0], expected[4] = rows[selection][1];
    if (selection == 0) expected[7] = 1, expected[11] = 1;
    EXPECT_EQ(out, expected) << selection;
  }
  // One half a pixel: row 3 of a stride of 3 is (1, 0).
  std::vector<float> out(2, 0);
  // A destination stride of 0 puts row 3 at the start of out, where a stride of 3 would begin at
  // index 9, past its two values. The plane offset equals count, which leaves no padding to clear.
  task.sourceStride = 3, task.destination = out.data(), task.destinationStride = 0, task.planeOffset = 2;
  ZSampleRowConverter(kDepthHalf, 1, 0)(task, 3);
  EXPECT_EQ(out, (std::vector<float>{1, 0}));
}
