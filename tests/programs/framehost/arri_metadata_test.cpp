/*
 * Checks how ARRI clip metadata becomes name and text pairs in a MetaDict. Each test hands raw
 * values to an Add function, then reads the dictionary back: Find gives the text, and an IndexOf
 * of -1 shows that a name was left out. The functions add to the dictionary they are given, so
 * later calls in a test see earlier entries.
 */
#include "programs/framehost/arri_metadata.h"

#include <gtest/gtest.h>

TEST(ArriMetadata, DescriptiveItemsByTheirMembers) {
  MetaDict m;
  // The result is true on failure, here text that does not parse. Empty strings and a converter of
  // -1 leave no entry.
  EXPECT_FALSE(AddDescriptiveItem(R"({"lensSqueezeFactor": {"numerator": 2, "denominator": 1},
                                      "converter": -1, "lens": "Signature 35", "look": {"a": 1}, "empty": ""})",
                                  m));
  EXPECT_EQ(m.Find("anamorphicSqueeze"), "2.000000");
  EXPECT_EQ(m.IndexOf("lensSqueezeFactor"), -1);
  EXPECT_EQ(m.IndexOf("converter"), -1);
  EXPECT_EQ(m.Find("lens"), "Signature 35");
  EXPECT_EQ(m.Find("look"), R"({"a":1})");
  EXPECT_EQ(m.IndexOf("empty"), -1);
  EXPECT_FALSE(AddDescriptiveItem(R"({"converter": 3})", m));
  EXPECT_EQ(m.Find("converter"), "3");
  // An array's members are named by their index, so 5 lands under "1".
  EXPECT_FALSE(AddDescriptiveItem(R"(["x", 5])", m));
  EXPECT_EQ(m.Find("1"), "5");
  EXPECT_TRUE(AddDescriptiveItem("{not json", m));
}

TEST(ArriMetadata, TimecodeWithAndWithoutDroppedFrames) {
  struct Case {
    MxfTimecode timecode;
    int64_t frame;
    const char* label;
  };
  // A start of 86400 frames at 24 per second is 3600 seconds, hence 01:00:00:00. Dropping skips
  // labels ;00 and ;01 each minute except every tenth: 1800 reads 00:01:00;02, and 17982 = 18000 -
  // 9 * 2 reads 00:10:00;00.
  const Case cases[] = {
      {{24, 1, false, 0}, 24, "00:00:01:00"},   {{24, 1, false, 86400}, 0, "01:00:00:00"},
      {{30, 1, true, 0}, 1799, "00:00:59;29"},  {{30, 1, true, 0}, 1800, "00:01:00;02"},
      {{30, 1, true, 0}, 17982, "00:10:00;00"},
  };
  for (const Case& c : cases) {
    MetaDict m;
    AddTimecodeMetadata(c.timecode, c.frame, m);
    EXPECT_EQ(m.Find("timeCode"), c.label) << c.frame;
    EXPECT_EQ(m.Find("dropframe"), c.timecode.dropFrame ? "1" : "0");
  }
}

TEST(ArriMetadata, LensAndExposure) {
  MxfDynamicMetadata frame;
  frame.linearIris = 3000;
  frame.nominalFocal = 50000;
  frame.effectiveFocal = 0;
  frame.exposureNumerator = 1, frame.exposureDenominator = 48;
  frame.rateNumerator = 24;
  MetaDict m;
  AddLensAndExposureMetadata(frame, m);
  EXPECT_EQ(m.Find("fnumber"), "2");
  EXPECT_EQ(m.Find("focal"), "50");  // an effective length of 0 gives way to the nominal one
  // 360 degrees * 24 frames per second * 1/48 second = 180.
  EXPECT_EQ(m.Find("shutter"), "180");
  EXPECT_EQ(m.IndexOf("focus"), -1);
  EXPECT_EQ(m.IndexOf("NdFilterDensity"), -1);
}

// The year is stored most significant byte first: 0x07 0xE3 is 2019.
TEST(ArriMetadata, ShootDateOfTheFirstIdentification) {
  MetaDict m;
  AddShootDateMetadata(std::nullopt, m);
  EXPECT_EQ(m.Count(), 0);
  AddShootDateMetadata(MxfTimeStamp{{0x07, 0xE3}, 4, 9, 13, 5, 7, 250}, m);
  EXPECT_EQ(m.Find("shootDate"), "2019-04-09");
  EXPECT_EQ(m.Find("shootTime"), "13:05:07:250");
  AddShootDateMetadata(MxfTimeStamp{{0x00, 0x05}, 12, 31, 0, 0, 0, 3}, m);
  EXPECT_EQ(m.Find("shootDate"), "0005-12-31");
  // Milliseconds are padded to two digits, not three: 3 gives "03", while 250 stays whole.
  EXPECT_EQ(m.Find("shootTime"), "00:00:00:03");
}
