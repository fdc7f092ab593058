/*
 * Checks the rules that turn RED and Blackmagic RAW clip values into the program's own metadata
 * names, aspects, pixel layouts and buffer limits. The rules work on plain values and a MetaDict,
 * so no decoder is opened here. The derived-metadata functions read the clip's names and write the
 * program's names into the same dictionary.
 */
#include <gtest/gtest.h>

#include "programs/framehost/braw_rules.h"
#include "programs/framehost/red_rules.h"

TEST(RedRules, DerivesTheProgramsNamesFromTheClipsOwn) {
  MetaDict m;
  m.Set("red_exposure_time", "20000");
  m.Set("red_framerate", "25");
  m.Set("red_lens_aperture", "56");
  m.Set("red_local_date", "20261229");
  m.Set("red_local_time", "1345");
  m.Set("red_pixel_aspect_ratio", "1.8");
  AddRedDerivedMetadata(m);
  // The time is in microseconds, so 20000 gives 0.02 seconds, and the shutter follows as 360 * 25
  // * 0.02 = 180 degrees.
  EXPECT_EQ(m.Find("exposure"), "0.02");
  EXPECT_EQ(m.Find("shutter"), "180");
  EXPECT_EQ(m.Find("fnumber"), "5.6");
  EXPECT_EQ(m.Find("shootDate"), "2026-12-29");
  EXPECT_EQ(m.Find("shootTime"), "13:45");  // read no further than the text's end
  EXPECT_EQ(m.Find("anamorphicSqueeze"), "1.8");
  EXPECT_EQ(m.IndexOf("focal"), -1);
  // An angle stated by the clip wins over the computed one, even when an earlier call has already
  // set "shutter".
  m.Set("red_shutter_degrees", "172.8");
  AddRedDerivedMetadata(m);
  EXPECT_EQ(m.Find("shutter"), "172.8");
}

TEST(RedRules, TimecodeAspectLayoutAndHdrTrack) {
  EXPECT_EQ(ChooseRedTimecode(1, "01:00:00:00", "", "00:00:10:00"), "01:00:00:00");
  EXPECT_EQ(ChooseRedTimecode(2, "01:00:00:00", "", "00:00:10:00"), "00:00:10:00");
  EXPECT_EQ(ChooseRedTimecode(7, "", "", ""), "");
  // Without an aspect of its own the clip gets width over height.
  EXPECT_DOUBLE_EQ(RedImageAspect(std::nullopt, 4096, 2160), 4096.0 / 2160);
  EXPECT_FLOAT_EQ(float(RedImageAspect(2.39f, 4096, 2160)), 2.39f);
  EXPECT_EQ(RedPixelTypeFor(3), kPixelRgbHalf);  // float requests get half floats
  EXPECT_EQ(RedPixelTypeFor(1), kPixelRgb16);
  EXPECT_FALSE(RedPixelTypeFor(-1));
  // At either end, 10 or -10, a single track is taken unblended; a value between, such as 3,
  // blends with a bias of 3 / 10.
  EXPECT_EQ(ChooseRedHdr(true, 10).track, 0);
  EXPECT_FALSE(ChooseRedHdr(true, 10).blend);
  EXPECT_EQ(ChooseRedHdr(true, -10).track, 1);
  EXPECT_TRUE(ChooseRedHdr(true, 3).blend);
  EXPECT_FLOAT_EQ(ChooseRedHdr(true, 3).bias, 0.3f);
  EXPECT_FALSE(ChooseRedHdr(false, 3).blend);
}

TEST(BrawRules, DerivesTheProgramsNamesFromTheClipsOwn) {
  MetaDict m;
  m.Set("focal_length", "35mm");
  m.Set("distance", "2400mm");
  m.Set("aperture", "T2.8");
  m.Set("anamorphic", "1.33x");
  m.Set("shutter_type", "Speed");
  m.Set("shutter_value", "1/48");
  // Units and prefixes are stripped before the numbers are stored: "T2.8" becomes "2.8".
  AddBrawDerivedMetadata(m);
  EXPECT_EQ(m.Find("focal"), "35");
  EXPECT_EQ(m.Find("focus"), "2400");
  EXPECT_EQ(m.Find("fnumber"), "2.8");
  EXPECT_EQ(m.Find("anamorphicSqueeze"), "1.33");
  // 1/48 is 0.0208333, kept to three decimals.
  EXPECT_EQ(m.Find("exposure"), "0.021");
  // A fresh dictionary is needed, since the "exposure" set above would hide that "50", not being a
  // fraction, yields none.
  MetaDict whole;
  whole.Set("shutter_type", "Speed");
  whole.Set("shutter_value", "50");
  AddBrawDerivedMetadata(whole);
  EXPECT_EQ(whole.IndexOf("exposure"), -1);
  MetaDict angle;
  angle.Set("shutter_type", "Angle");
  angle.Set("shutter_value", "172.8°");
  AddBrawDerivedMetadata(angle);
  EXPECT_EQ(angle.Find("shutter"), "172.8");
}

TEST(BrawRules, AspectFormatsAndSizes) {
  MetaDict clip;
  clip.Set("aspect_ratio", "2.39");
  EXPECT_DOUBLE_EQ(BrawImageAspect(clip, 100, 50, false), 2.39);
  // The last argument set to true passes over the clip's aspect, leaving 100 / 50.
  EXPECT_DOUBLE_EQ(BrawImageAspect(clip, 100, 50, true), 2);
  // A zero divisor makes the ratio unusable, so the size decides again.
  clip.Set("aspect_ratio", "16:0");
  EXPECT_DOUBLE_EQ(BrawImageAspect(clip, 100, 50, false), 2);
  clip.Set("aspect_ratio", "16:9");
  EXPECT_DOUBLE_EQ(BrawImageAspect(clip, 100, 50, false), 16.0 / 9);
  EXPECT_EQ(BrawResourceFormat(1, 0), kBrawBgra);
  EXPECT_EQ(BrawResourceFormat(1, -1), kBraw16il);
  EXPECT_EQ(BrawResourceFormat(8, 0), kBraw16il);
  EXPECT_EQ(BrawLayoutOf(kBrawBgra, 10, 0)->pixelType, kPixelBgrx8);
  EXPECT_EQ(BrawLayoutOf(kBraw16il, 10, -1)->pixelType, kPixelRgb16);
  EXPECT_EQ(BrawLayoutOf(kBraw16il, 10, 0)->pixelType, kPixelRgb16To8);
  EXPECT_FALSE(BrawLayoutOf(0x12345678, 10, 0));
  // 100 rows of 600 bytes need 60000. A buffer one byte short is refused, 10000 spare bytes are
  // accepted and 20000 are too many.
  EXPECT_TRUE(BrawSizeFits(100, 100, 600, 60000 + 10000));
  EXPECT_FALSE(BrawSizeFits(100, 100, 600, 60000 + 20000));
  EXPECT_FALSE(BrawSizeFits(100, 100, 600, 59999));
}
