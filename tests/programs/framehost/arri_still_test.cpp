/*
 * Checks the metadata read from the fixed-size header of an ARRI still. A test builds a header in
 * memory by writing values at byte offsets, then Read passes the bytes to AddAriHeaderMetadata and
 * returns a fresh dictionary. Fields that a test does not write stay zero, so the tests also show
 * what an unset field yields.
 */
#include "programs/framehost/arri_still.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

struct AriHeader {
  std::array<uint8_t, kAriHeaderBytes> bytes{};
  AriHeader() { std::memcpy(bytes.data(), "ARRI", 4); }
  // Copies the value in the machine's own byte order and returns the header so that writes can be
  // chained. The offset plus the value's size must stay within kAriHeaderBytes.
  AriHeader& U32(size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
    return *this;
  }
  AriHeader& U16(size_t at, uint16_t value) {
    std::memcpy(&bytes[at], &value, 2);
    return *this;
  }
  // Copies exactly size bytes; a terminator comes from the count, as in "T7" with 3, or from the
  // zeroes already there.
  AriHeader& Text(size_t at, const char* text, size_t size) {
    std::memcpy(&bytes[at], text, size);
    return *this;
  }
  MetaDict Read() const {
    MetaDict metadata;
    AddAriHeaderMetadata(bytes, metadata);
    return metadata;
  }
};

}  // namespace

TEST(AriHeader, GivesTheStillsMetadataInItsUnits) {
  AriHeader header;
  // Dates and times hold decimal digits in hex: 0x20261229 is 2026-12-29. In the zone, 0x0530 is
  // 05:30 and the 1 above it makes it negative.
  header.U32(380, 0x20261229).U32(384, 0x13450712).U32(388, 0x1000530).U32(396, 20833).U32(400, 172800);
  header.U32(420, 24000).U32(424, 0x01020304).U32(432, 0x80000000).U32(712, 0xFFFFFFFF);
  // With 0 at 884 the distance is scaled by 0.0254, so 100 gives 2.54; with 1 it is taken as it
  // stands.
  header.U32(884, 0).U32(888, 100).U32(892, 35000).U32(900, 3000).U16(904, 2).U16(906, 1200);
  header.Text(668, "ALEXA35X", 8).Text(1280, "no scene name", 14).Text(1296, "T7", 3).U32(1132, 0xFFFFFFFF);
  for (int i = 0; i < 16; ++i) header.bytes[720 + size_t(i)] = uint8_t(0xA0 + i);
  const MetaDict m = header.Read();
  const std::pair<const char*, const char*> expected[] = {
      {"shootDate", "2026-12-29"},
      {"shootTime", "13:45:07:12"},
      {"timezone", "GMT-05:30"},
      {"exposure", "0.020833"},
      {"shutter", "172.8"},
      {"ProjectFps", "24"},
      {"framesPerSecond", "24"},
      {"timecode", "01:02:03;04"},
      {"dropframe", "1"},
      {"CameraType", "ALEXA35X"},
      {"focus", "2.54"},
      {"FocalLength", "35000"},
      {"focal", "35"},
      {"fnumber", "2"},
      {"NdFilterType", "2"},
      {"NdFilterDensity", "1.2"},
      {"TakeName", "T7"},
      {"UUID", "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(m.Find(name), value) << name;
  for (const char* absent : {"ExposurePhase", "SceneName", "PartnerId", "Channel", "DST"})
    EXPECT_EQ(m.IndexOf(absent), -1) << absent;
}

TEST(AriHeader, FocusAtInfinityAndUnset) {
  EXPECT_EQ(AriHeader().U32(888, 0xFFFFFFFF).Read().Find("focus"), "100000");
  const MetaDict unset = AriHeader().Read();
  EXPECT_EQ(unset.Find("FocusDistance"), "0");
  EXPECT_EQ(unset.IndexOf("focus"), -1);
  EXPECT_EQ(AriHeader().U32(884, 1).U32(888, 2500).Read().Find("focus"), "2500");
  EXPECT_EQ(unset.Find("timecode"), "00:00:00:00");
  // An iris of 0 still gives an f-number: 2^((0 - 1) / 2) = 0.707107, as 3000 gives 2^((3 - 1) /
  // 2) = 2.
  EXPECT_EQ(unset.Find("fnumber"), "0.707107");
}
