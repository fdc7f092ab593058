// A region's window, image and mask cut from an image, and the colour channel it is tracked in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "test_host.h"
#include "tevra/track/track_levels.h"

namespace {

Kyr_Image* Image(uint32_t format, uint64_t height, uint64_t width) {
  Kyr_Image* image = kyr_image_form_gen(nullptr, format, KYR_UCHAR, height, width,
                                        kyr_image_min_stride(format, KYR_UCHAR, width, 4), 1, nullptr, 0, nullptr, 0);
  kyr_image_fill_zero(image);
  return image;
}

Kyr_Image* Mask(uint64_t height, uint64_t width, uint32_t c0, uint32_t r0, uint32_t w, uint32_t h) {
  Kyr_Image* mask =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, height, width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, width, 4), 1, nullptr, 0, nullptr, 0);
  kyr_image_fill_zero(mask);
  for (uint32_t y = r0; y < r0 + h; ++y) kyr_image_bit_fill_row(mask, y, c0, w, 1);
  return mask;
}

/// An RGB image whose pixel (x, y) is (red(x), green(x), blue(x)) for the given three columns' patterns.
Kyr_Image* Stripes(const int (&red)[4], const int (&green)[4], const int (&blue)[4]) {
  Kyr_Image* image = Image(KYR_FORMAT_RGB, 4, 4);
  for (uint64_t y = 0; y < 4; ++y) {
    unsigned char* row = kyr_image_row(image, y);
    for (int x = 0; x < 4; ++x)
      row[3 * x] = static_cast<unsigned char>(red[x]), row[3 * x + 1] = static_cast<unsigned char>(green[x]),
              row[3 * x + 2] = static_cast<unsigned char>(blue[x]);
  }
  return image;
}

}  // namespace

TEST(TevraRegionExtraction, TheActiveChannelIsTheOneOfLargestVarianceGreenFirstThenBlue) {
  struct Case {
    int red[4], green[4], blue[4];
    int expected;
  };
  const Case cases[] = {
      {{0, 10, 20, 30}, {0, 10, 20, 30}, {0, 10, 20, 30}, KYR_CHANNEL_GREEN},  // all alike
      {{0, 40, 0, 40}, {0, 10, 0, 10}, {40, 0, 40, 0}, KYR_CHANNEL_BLUE},      // red and blue tie above green
      {{0, 90, 0, 90}, {0, 10, 0, 10}, {0, 20, 0, 20}, KYR_CHANNEL_RED},
      {{5, 5, 5, 5}, {0, 50, 0, 50}, {0, 40, 0, 0}, KYR_CHANNEL_GREEN},
  };
  for (const Case& c : cases) {
    Kyr_Image* image = Stripes(c.red, c.green, c.blue);
    int channel = 0;
    ASSERT_TRUE(bComputeActiveChannel(image, nullptr, Kyr_ImageWindow{0, 0, 4, 4}, &channel));
    EXPECT_EQ(channel, c.expected);
    kyr_image_free_va(image, nullptr);
  }
  // Only the mask's pixels count: over column 0 alone every channel is constant, which gives green; an empty
  // window gives green too.
  const int red[4] = {0, 90, 0, 90}, green[4] = {0, 0, 0, 0}, blue[4] = {0, 0, 0, 0};
  Kyr_Image* image = Stripes(red, green, blue);
  Kyr_Image* mask = Mask(4, 4, 0, 0, 1, 4);
  int channel = 0;
  ASSERT_TRUE(bComputeActiveChannel(image, mask, Kyr_ImageWindow{0, 0, 4, 4}, &channel));
  EXPECT_EQ(channel, KYR_CHANNEL_GREEN);
  ASSERT_TRUE(bComputeActiveChannel(image, nullptr, Kyr_ImageWindow{0, 0, 0, 0}, &channel));
  EXPECT_EQ(channel, KYR_CHANNEL_GREEN);
  ASSERT_TRUE(bComputeActiveChannel(image, nullptr, Kyr_ImageWindow{0, 0, 4, 4}, &channel));
  EXPECT_EQ(channel, KYR_CHANNEL_RED);
  kyr_image_free_va(image, mask, nullptr);
}

TEST(TevraRegionExtraction, TheWindowGrowsToEvenSidesWhereTheImageLeavesRoom) {
  Kyr_Image* image = Image(KYR_FORMAT_GREY, 20, 20);
  Kyr_Camera linear{};
  ASSERT_TRUE(kyr_camera_build_linear(&linear, 1, 10, 10, 10, 10));
  struct Case {
    uint32_t c0, r0;
    uint32_t width, height;
  };
  const Case cases[] = {{3, 4, 8, 6}, {13, 15, 7, 5}};  // inside; against the right and bottom edges
  for (const Case& c : cases) {
    Kyr_Image* mask = Mask(20, 20, c.c0, c.r0, 7, 5);
    uint32_t origin[2] = {99, 99}, height = 0, width = 0;
    ASSERT_TRUE(
        bExtractRegion(image, mask, &linear, 1, nullptr, nullptr, origin, &height, &width, nullptr, nullptr, nullptr));
    EXPECT_EQ(origin[0], c.c0);
    EXPECT_EQ(origin[1], c.r0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    kyr_image_free_va(mask, nullptr);
  }
  // The image's own offset is part of the origin.
  image->offset_x = 100, image->offset_y = 50;
  Kyr_Image* mask = Mask(20, 20, 3, 4, 7, 5);
  uint32_t origin[2] = {0, 0};
  ASSERT_TRUE(
      bExtractRegion(image, mask, &linear, 1, nullptr, nullptr, origin, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(origin[0], 103u);
  EXPECT_EQ(origin[1], 54u);
  // Without a mask the window is the whole image from its own first pixel, and the offset is counted once: a view of
  // the region starts at the image's first row, not 50 rows beyond it.
  Kyr_Image* region = nullptr;
  uint32_t height = 0, width = 0;
  ASSERT_TRUE(
      bExtractRegion(image, nullptr, &linear, 0, &region, nullptr, origin, &height, &width, nullptr, nullptr, nullptr));
  EXPECT_EQ(origin[0], 100u);
  EXPECT_EQ(origin[1], 50u);
  EXPECT_EQ(width, 20u);
  EXPECT_EQ(height, 20u);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(kyr_image_row(region, 0), kyr_image_row(image, 0));
  kyr_image_free_va(region, image, mask, nullptr);
}

TEST(TevraRegionExtraction, ALinearCameraViewsTheWindowOrCopiesItsActiveChannel) {
  Kyr_Camera linear{};
  ASSERT_TRUE(kyr_camera_build_linear(&linear, 1, 10, 10, 2, 2));
  // Without a mask: a view of the whole image, no mask.
  Kyr_Image* grey = Image(KYR_FORMAT_GREY, 6, 6);
  Kyr_Image *region = nullptr, *regionMask = reinterpret_cast<Kyr_Image*>(1);
  int channel = 9;
  uint32_t height = 0, width = 0;
  ASSERT_TRUE(bExtractRegion(grey, nullptr, &linear, 1, &region, &regionMask, nullptr, &height, &width, &channel,
                             nullptr, nullptr));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(regionMask, nullptr);
  EXPECT_EQ(kyr_image_row(region, 2), kyr_image_row(grey, 2));
  EXPECT_EQ(width, 6u);
  EXPECT_EQ(height, 6u);
  EXPECT_EQ(channel, 9);  // a grey image has no channel to choose
  kyr_image_free_va(region, nullptr);
  // A colour window with the switch set: the red channel (the only one that varies) of the window, as grey, with
  // the mask's window beside it, both at offset 0.
  const int red[4] = {0, 90, 0, 90}, flat[4] = {7, 7, 7, 7};
  Kyr_Image* colour = Stripes(red, flat, flat);
  Kyr_Image* mask = Mask(4, 4, 1, 0, 2, 4);
  region = nullptr, regionMask = nullptr;
  Kyr_ImageWindow statistics{};
  ASSERT_TRUE(bExtractRegion(colour, mask, &linear, 1, &region, &regionMask, nullptr, &height, &width, &channel,
                             &statistics, nullptr));
  EXPECT_EQ(channel, KYR_CHANNEL_RED);
  EXPECT_EQ(statistics.c0, 1);
  EXPECT_EQ(statistics.width, 2u);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->format, static_cast<uint32_t>(KYR_FORMAT_GREY));
  EXPECT_EQ(region->width, 2u);
  EXPECT_EQ(kyr_image_row(region, 0)[0], 90);
  EXPECT_EQ(kyr_image_row(region, 0)[1], 0);
  EXPECT_EQ(region->offset_x, 0);
  ASSERT_NE(regionMask, nullptr);
  EXPECT_EQ(regionMask->width, 2u);
  EXPECT_EQ(regionMask->offset_x, 0);
  // Reused as the destination the next time.
  Kyr_Image* const again = region;
  ASSERT_TRUE(bExtractRegion(colour, mask, &linear, 1, &region, &regionMask, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr));
  EXPECT_EQ(region, again);
  // The switch off keeps the image's format.
  Kyr_Image* view = nullptr;
  ASSERT_TRUE(
      bExtractRegion(colour, mask, &linear, 0, &view, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(view->format, static_cast<uint32_t>(KYR_FORMAT_RGB));
  kyr_image_free_va(view, region, regionMask, colour, mask, grey, nullptr);
}

TEST(TevraRegionExtraction, ANonlinearCameraWarpsIntoTheWindowsLinearCamera) {
  // A constant image warped through any camera stays constant where it is sampled; the region mask is all set.
  Kyr_Image* image = Image(KYR_FORMAT_GREY, 40, 40);
  for (uint64_t y = 0; y < 40; ++y) std::memset(kyr_image_row(image, y), 120, 40);
  Kyr_Camera radial{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&radial, 20, 40, 40, 20, 20, 0.01));
  kyr_camera_internalize(&radial);
  Kyr_Image* mask = Mask(40, 40, 16, 16, 8, 8);
  Kyr_Image *region = nullptr, *regionMask = nullptr;
  uint32_t origin[2] = {0, 0}, height = 0, width = 0;
  ASSERT_TRUE(bExtractRegion(image, mask, &radial, 1, &region, &regionMask, origin, &height, &width, nullptr, nullptr,
                             nullptr));
  ASSERT_NE(region, nullptr);
  ASSERT_NE(regionMask, nullptr);
  EXPECT_EQ(region->width, width);
  EXPECT_EQ(region->height, height);
  EXPECT_EQ(width % 2, 0u);
  EXPECT_EQ(kyr_image_row(region, height / 2)[width / 2], 120);
  kyr_image_free_va(region, regionMask, image, mask, nullptr);
}

// A corner the nonlinear camera cannot map for a reason other than lying outside its range fails the extraction with
// the camera's own code, the newest entry of the trace.
TEST(TevraRegionExtraction, ACornerTheCameraCannotMapFailsWithTheCamerasCode) {
  const tevra_test::TraceOn tracing;
  Kyr_Image* image = Image(KYR_FORMAT_GREY, 40, 40);
  Kyr_Image* mask = Mask(40, 40, 16, 16, 8, 8);
  Kyr_Camera radial{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&radial, 20, 40, 40, 20, 20, 0.01));
  kyr_camera_internalize(&radial);
  radial.point_remove_distortion = [](const Kyr_Camera*, const Kyr_Vector3*, Kyr_Vector3*, void*, int* code) {
    *code = KYR_ERR_DIVISION_BY_ZERO;
    return Kyr_Bool{0};
  };
  uint32_t origin[2] = {0, 0}, height = 0, width = 0;
  EXPECT_FALSE(
      bExtractRegion(image, mask, &radial, 1, nullptr, nullptr, origin, &height, &width, nullptr, nullptr, nullptr));
  EXPECT_EQ(tevra_test::NewestError(), (std::pair<std::string, int>("bExtractRegion", KYR_ERR_DIVISION_BY_ZERO)));
  kyr_image_free_va(image, mask, nullptr);
}

// Under a nonlinear camera the chosen channel is warped from the region's window alone: a bright surround outside
// that window reaches none of the region's pixels, which hold the window's value or the fill where nothing landed.
TEST(TevraRegionExtraction, ANonlinearCamerasChannelIsTakenFromTheWindowAlone) {
  Kyr_Camera radial{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&radial, 20, 40, 40, 20, 20, 0.01));
  kyr_camera_internalize(&radial);
  Kyr_Image* mask = Mask(40, 40, 12, 12, 16, 16);
  Kyr_Image* image = Image(KYR_FORMAT_RGB, 40, 40);
  uint32_t origin[2] = {0, 0}, height = 0, width = 0;
  ASSERT_TRUE(
      bExtractRegion(image, mask, &radial, 1, nullptr, nullptr, origin, &height, &width, nullptr, nullptr, nullptr));
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      const bool inside = x >= origin[0] && x < origin[0] + width && y >= origin[1] && y < origin[1] + height;
      kyr_image_row(image, y)[3 * x + 1] = inside ? 120 : 250;
    }
  Kyr_Image *region = nullptr, *regionMask = nullptr;
  int channel = -1;
  ASSERT_TRUE(bExtractRegion(image, mask, &radial, 1, &region, &regionMask, origin, &height, &width, &channel, nullptr,
                             nullptr));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(channel, KYR_CHANNEL_GREEN);
  int brightest = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) brightest = std::max<int>(brightest, kyr_image_row(region, y)[x]);
  EXPECT_EQ(brightest, 120);
  kyr_image_free_va(region, regionMask, image, mask, nullptr);
}
