// One channel of a window of a multi-channel image, taken as a grey image of the same pixel type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

Kyr_Image* NewImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 0), 1,
                            nullptr, 0, nullptr, 0);
}

TEST(KyrExtract, OneChannelOfAWindowAsAGreyImage) {
  KyrTraceCapture trace;
  // RGB bytes whose value tells the row, column and channel: 100·channel + 10·row + column.
  Kyr_Image* rgb = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 7, 9);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 9; ++c)
      for (int k = 0; k < 3; ++k) rgb->row_ptrs[r][3 * c + k] = static_cast<unsigned char>(100 * k + 10 * r + c);
  rgb->offset_x = 40;
  rgb->offset_y = 30;
  rgb->tag = 77;
  Kyr_Image* green = kyr_image_extract_channel_q(rgb, KYR_CHANNEL_GREEN, 2, 3, 4, 5, nullptr);
  ASSERT_TRUE(green);
  EXPECT_EQ(green->format, KYR_FORMAT_GREY);
  EXPECT_EQ(green->height, 4u);
  EXPECT_EQ(green->width, 5u);
  EXPECT_EQ(green->row_ptrs[0][0], 100 + 23);
  EXPECT_EQ(green->row_ptrs[3][4], 100 + 57);
  EXPECT_EQ(green->offset_x, 43);
  EXPECT_EQ(green->offset_y, 32);
  EXPECT_EQ(green->tag, 77u);

  // A grey source gives a copy of its window; a destination of another format is re-targeted.
  Kyr_Image* grey = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 7, 9);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 9; ++c) grey->row_ptrs[r][c] = static_cast<unsigned char>(10 * r + c);
  Kyr_Image* window = kyr_image_extract_channel_q(grey, KYR_CHANNEL_INTENSITY, 1, 2, 3, 3, rgb);
  ASSERT_EQ(window, rgb);
  EXPECT_EQ(window->format, KYR_FORMAT_GREY);
  EXPECT_EQ(window->row_ptrs[2][2], 34);

  // Vector fields give any of their components, doubles included.
  Kyr_Image* field = NewImage(KYR_FORMAT_VFIELD3D, KYR_DOUBLE, 1, 2);
  double v[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(field->row_ptrs[0], v, sizeof v);
  Kyr_Image* z = kyr_image_extract_channel_q(field, KYR_CHANNEL_Z, 0, 0, 1, 2, nullptr);
  ASSERT_TRUE(z);
  EXPECT_EQ(reinterpret_cast<double*>(z->row_ptrs[0])[1], 6);

  // Refusals: the extractor names a pixel type it cannot take, over which the entry adds its own record.
  Kyr_Image* doubles = NewImage(KYR_FORMAT_RGB, KYR_DOUBLE, 2, 2);
  trace.clear();
  EXPECT_FALSE(kyr_image_extract_channel_q(doubles, KYR_CHANNEL_RED, 0, 0, 2, 2, nullptr));
  ASSERT_EQ(trace.all().size(), 2u);
  EXPECT_EQ(trace.all()[0].func, "rgb_extract_red");
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_BAD_TYPE);
  EXPECT_EQ(trace.all()[0].message, "image conversion");
  EXPECT_EQ(trace.all()[1].func, "kyr_image_extract_channel_q");
  Kyr_Image* packed = NewImage(KYR_FORMAT_RGBX, KYR_UCHAR, 2, 2);
  struct Refusal {
    Kyr_Image* source;
    uint32_t channel;
    int code;
  };
  for (const Refusal& r : std::vector<Refusal>{{doubles, KYR_CHANNEL_ALPHA, KYR_ERR_CHANNEL},
                                               {grey, KYR_CHANNEL_RED, KYR_ERR_CHANNEL},
                                               {packed, KYR_CHANNEL_RED, KYR_ERR_BAD_IMAGE_TYPE}}) {
    EXPECT_FALSE(kyr_image_extract_channel_q(r.source, r.channel, 0, 0, 2, 2, nullptr));
    EXPECT_EQ(trace.last_code(), r.code) << r.source->format << " " << r.channel;
  }
  kyr_image_free_va(green, grey, window, field, z, doubles, packed, nullptr);
}

}  // namespace
