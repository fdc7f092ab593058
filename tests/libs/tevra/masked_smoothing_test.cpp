// The matcher's masked cross kernel against values worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "refused_memory.h"
#include "test_host.h"
#include "tevra/track/masked_smoothing.h"

namespace {

using namespace tevra_test;

// A float grey image over its own pixel buffer, with an optional mask. The image is a view of
// pixels, so pixels is declared, and thus built, before it and must not be resized while the view
// lives. The destructor frees both image and mask.
struct Plane {
  int width, height;
  std::vector<float> pixels;
  Kyr_Image* image;
  Kyr_Image* mask = nullptr;

  Plane(int width, int height, float value = 0)
      : width(width),
        height(height),
        pixels(size_t(width) * height, value),
        image(kyr_image_view(KYR_FORMAT_GREY, KYR_FLOAT, height, width, width * sizeof(float), pixels.data())) {}
  ~Plane() { kyr_image_free_va(image, mask, nullptr); }
  float& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  /// A full mask, then the listed pixels cleared.
  void Mask(const std::vector<std::pair<int, int>>& outside) {
    mask = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, height, width,
                              kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, width, 4), 1, nullptr, 0, nullptr, 0);
    for (int y = 0; y < height; ++y) kyr_bit_array_fill(&mask->bit_rows[y], 1);
    for (auto [x, y] : outside) kyr_bit_array_fill_part(&mask->bit_rows[y], uint32_t(x), 1, 0);
  }
};

// Goes through the row pointer, since a result image may pad its rows; valid for float images
// only.
float At(const Kyr_Image* image, int x, int y) { return reinterpret_cast<const float*>(kyr_image_row(image, y))[x]; }

TEST(MaskedSmoothing, OnePassSpreadsAnIsolatedPixelByTheCross) {
  // The result must not depend on how the work is shared out; 40 processors are more than the 5
  // rows.
  for (uint32_t processors : {1u, 3u, 40u}) {
    const HaldenCallbackStruct callbacks = HaldenCallbacks(processors);
    Plane plane(7, 5);
    plane.at(3, 2) = 6;
    Kyr_Image* out = pgiSmoothImage(plane.image, nullptr, 1, nullptr, nullptr, &callbacks);
    ASSERT_NE(out, nullptr);
    // One pass weighs the pixel by 1/3 and each of its four neighbours by 1/6: 6 leaves 2 in the
    // centre and 1 on each arm, and the diagonals get nothing.
    EXPECT_FLOAT_EQ(At(out, 3, 2), 2);
    for (auto [x, y] : {std::pair{2, 2}, {4, 2}, {3, 1}, {3, 3}}) EXPECT_FLOAT_EQ(At(out, x, y), 1) << x << "," << y;
    EXPECT_FLOAT_EQ(At(out, 2, 1), 0);
    kyr_image_free_va(out, nullptr);
  }
}

TEST(MaskedSmoothing, PixelsOutsideTheMaskAreCopiedAndNeverMixedIn) {
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  Plane plane(6, 5, 1);
  plane.at(3, 2) = 100;  // a bright background pixel outside the mask
  plane.Mask({{3, 2}});
  Kyr_Image* out = pgiSmoothImage(plane.image, plane.mask, 2, nullptr, nullptr, &callbacks);
  ASSERT_NE(out, nullptr);
  EXPECT_FLOAT_EQ(At(out, 3, 2), 100);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      if (x != 3 || y != 2) {
        // Mixed in at 1/6, the 100 would lift a direct neighbour to 17.5, and merely leaving it
        // out would drop that neighbour to 5/6. Staying at 1 means the remaining weights are made
        // to sum to one, in the second pass as in the first.
        EXPECT_FLOAT_EQ(At(out, x, y), 1) << x << "," << y;
      }
  kyr_image_free_va(out, nullptr);
}

TEST(MaskedSmoothing, EdgesTakeTheBarsAndCornersAreCopied) {
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  Plane plane(5, 4);
  for (int x = 0; x < 5; ++x) plane.at(x, 0) = float(6 * x);  // a ramp along the top row
  plane.at(0, 2) = 6;                                         // left edge, vertical bar
  Kyr_Image* out = pgiSmoothImage(plane.image, nullptr, 1, nullptr, nullptr, &callbacks);
  ASSERT_NE(out, nullptr);
  // Top row: horizontal bar (2/3 itself, 1/6 each side), a linear ramp stays; the corners are copied.
  EXPECT_FLOAT_EQ(At(out, 0, 0), 0);
  // 2/3 of 12 plus 1/6 of 6 and 1/6 of 18 is 8 + 1 + 3 = 12.
  EXPECT_FLOAT_EQ(At(out, 2, 0), 12);
  EXPECT_FLOAT_EQ(At(out, 4, 0), 24);
  // Down the left edge, 2/3 of 6 leaves 4 here, and the pixel above takes 1/6 of 6, which is 1.
  EXPECT_FLOAT_EQ(At(out, 0, 2), 4);
  EXPECT_FLOAT_EQ(At(out, 0, 1), 1);
  kyr_image_free_va(out, nullptr);
}

TEST(MaskedSmoothing, NoPassesConvertsAndOtherTypesFail) {
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  Plane plane(4, 3, 0.5f);
  Kyr_Image* out = pgiSmoothImage(plane.image, nullptr, 0, nullptr, nullptr, &callbacks);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->type, uint32_t(KYR_FLOAT));
  EXPECT_FLOAT_EQ(At(out, 1, 1), 0.5f);
  kyr_image_free_va(out, nullptr);

  std::vector<unsigned char> grey(12, 9);
  Kyr_Image* bytes = kyr_image_view(KYR_FORMAT_GREY, KYR_UCHAR, 3, 4, 4, grey.data());
  // One band over the whole 4 x 3 image, handed straight to the band function, which refuses byte
  // pixels and reports that under its own name.
  SmoothingBand band{bytes, nullptr, bytes, 0, 0, 4, 3};
  const TraceOn trace;
  EXPECT_FALSE(gbSmoothImage(&band));
  int code = 0;
  const char* function = nullptr;
  ASSERT_EQ(kyr_err_get_error(1, &function, &code, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(function, "gbSmoothImage");
  EXPECT_EQ(code, 2);
  kyr_image_free_va(bytes, nullptr);
}

#ifdef TEVRA_TEST_REFUSES_MEMORY
// Band records that find no memory fail the smoothing with code 5 and their size, alone in the trace.
TEST(MaskedSmoothing, BandsThatFindNoMemoryFailTheSmoothing) {
  constexpr uint32_t kBands = 25;
  const HaldenCallbackStruct callbacks = HaldenCallbacks(kBands);
  Plane plane(4, 3, 0.5f);
  const TraceOn trace;
  // An error left from before: the count of 1 below holds only if the smoothing clears the trace
  // before adding its own.
  KYR_ERR("earlier", KYR_ERR_FAILED, "elsewhere", "", 0);
  refusedMemory = {false, kBands * sizeof(SmoothingBand), kBands * sizeof(SmoothingBand)};
  Kyr_Image* out = pgiSmoothImage(plane.image, nullptr, 1, nullptr, nullptr, &callbacks);
  // Lifted before the checks, which may allocate memory themselves.
  refusedMemory = {};
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(kyr_err_get_error_count(), 1);
  int code = 0, number = 0;
  const char* function = nullptr;
  kyr_err_get_error(1, &function, &code, nullptr, nullptr, nullptr, &number);
  EXPECT_STREQ(function, "pgiSmoothImage");
  EXPECT_EQ(code, KYR_ERR_NO_MEMORY);
  EXPECT_EQ(number, int(kBands * sizeof(SmoothingBand)));
}
#endif

}  // namespace
