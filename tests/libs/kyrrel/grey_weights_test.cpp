// The grey level of colour pixels, worked by hand from the weights 79, 156 and 21 out of 256.
#include "kyrrel/image/grey_weights.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(GreyWeights, IntegerMembersRoundShiftAndSaturateAsTheirResultsAsk) {
  const uint8_t white[4] = {255, 255, 255, 7}, black[3] = {0, 0, 0}, red[3] = {255, 0, 0};
  EXPECT_EQ(kyr_rgb_uc_to_gl_uc(white), 255);
  // The weights add up to 256, so white sums to 255 * 256 = 65280, which 16 bits hold unshifted;
  // the 32-bit result is that sum moved up 16 bits.
  EXPECT_EQ(kyr_rgb_uc_to_gl_us(white), 65280);
  EXPECT_EQ(kyr_rgb_uc_to_gl_ui(white), 0xFF000000u);
  EXPECT_EQ(kyr_rgb_uc_to_gl_uc(black) | kyr_rgb_uc_to_gl_us(black) | kyr_rgb_uc_to_gl_ui(black), 0u);
  EXPECT_EQ(kyr_rgb_uc_to_gl_uc(red), 79);  // (20145 + 128) >> 8
  EXPECT_EQ(kyr_bgr_uc_to_gl_uc(red), 21);  // the same bytes are blue: (5355 + 128) >> 8
  EXPECT_EQ(kyr_rgba_uc_to_gl_uc(white), kyr_rgb_uc_to_gl_uc(white)) << "alpha is not read";
  // The red array has three bytes, so reading a fourth channel would run past its end.
  EXPECT_EQ(kyr_bgra_uc_to_gl_us(red), kyr_bgr_uc_to_gl_us(red));

  // Equal channels sum to v * 256, so the eight-bit grey is (v + 128) >> 8: 65408 gives 256, held
  // at 255, while 65151 gives 254.
  const struct {
    uint16_t v;
    int eight, sixteen;
  } greys[] = {{65535, 255, 65535}, {65408, 255, 65408}, {65407, 255, 65407}, {65279, 255, 65279}, {65151, 254, 65151}};
  for (const auto& [v, eight, sixteen] : greys) {
    const uint16_t pixel[3] = {v, v, v};
    EXPECT_EQ(kyr_rgb_us_to_gl_uc(pixel), eight) << v;
    EXPECT_EQ(kyr_bgra_us_to_gl_uc(pixel), eight) << v;
    EXPECT_EQ(kyr_rgb_us_to_gl_us(pixel), sixteen) << v;
  }
}

TEST(GreyWeights, FloatingMembersSumInTheOrderTheChannelsLieAndPassRangesThrough) {
  const uint32_t whiteWords[3] = {4294967295u, 4294967295u, 4294967295u};
  EXPECT_EQ(kyr_rgb_ui_to_gl_f(whiteWords), 1.0f);
  const float ones[3] = {1, 1, 1};
  EXPECT_EQ(kyr_rgb_f_to_gl_f(ones), 1.0f);
  // A grey above 1 is kept, not clamped, and the -9 in the alpha place would show if it were
  // summed.
  const double twos[4] = {2, 2, 2, -9};
  EXPECT_EQ(kyr_bgra_d_to_gl_d(twos), 2.0);
  // Blue first for BGR: (b * 21/256 + g * 156/256) + r * 79/256, rounded in single precision at each step.
  const float bgr[3] = {0.1f, 0.7f, 0.3f};
  EXPECT_EQ(kyr_bgr_f_to_gl_f(bgr), (0.1f * 0.08203125f + 0.7f * 0.609375f) + 0.3f * 0.30859375f);
  const float rgb[3] = {0.3f, 0.7f, 0.1f};
  // Float addition is not associative, so the exact match needs red added first here.
  EXPECT_EQ(kyr_rgb_f_to_gl_f(rgb), (0.3f * 0.30859375f + 0.7f * 0.609375f) + 0.1f * 0.08203125f);
}

}  // namespace
