/*
 * Reads a still into memory, checks that it can be one, and turns its fixed-size header into named
 * text entries. CheckAriFile comes first: it makes sure that more bytes than a header are there,
 * which the fixed-size span given to AddAriHeaderMetadata relies on. Fields are then read at fixed
 * byte offsets, and several are left out when they hold a particular marker value.
 */
#include "programs/framehost/arri_still.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

class Header {
 public:
  // Only a view is kept, so the header bytes must outlive this object.
  explicit Header(std::span<const uint8_t, kAriHeaderBytes> bytes) : bytes_(bytes) {}
  // Offsets are not checked against the header's size. The copy allows any alignment and takes the
  // bytes in the machine's own order.
  uint32_t U32(size_t at) const {
    uint32_t value;
    std::memcpy(&value, bytes_.data() + at, 4);
    return value;
  }
  uint16_t U16(size_t at) const {
    uint16_t value;
    std::memcpy(&value, bytes_.data() + at, 2);
    return value;
  }
  float F32(size_t at) const {
    float value;
    std::memcpy(&value, bytes_.data() + at, 4);
    return value;
  }
  /// Up to its first NUL or its width.
  std::string Text(size_t at, size_t width) const {
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + at);
    // A text that fills its whole width has no NUL, so the search must stop at the width.
    return std::string(start, strnlen(start, width));
  }

 private:
  std::span<const uint8_t, kAriHeaderBytes> bytes_;
};

std::string Format(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

/// The f-number of a linear iris value in thousandths of a stop: √2 raised to (L / 1000 − 1).
double FNumber(uint32_t linearIris) { return std::exp((linearIris / 1000.0 - 1) * 0.34657359027997264); }

}  // namespace

void AddAriHeaderMetadata(std::span<const uint8_t, kAriHeaderBytes> bytes, MetaDict& m) {
  const Header h(bytes);
  // For fields stored as plain unsigned numbers under their own name.
  const auto u = [&](const char* name, size_t at) { m.Set(name, Format("%u", h.U32(at))); };
  u("DataSpace", 32);
  m.Set("ActiveImage", Format("%u,%u,%u,%u", h.U32(36), h.U32(40), h.U32(44), h.U32(48)));
  m.Set("FullImage", Format("%u,%u,%u,%u", h.U32(52), h.U32(56), h.U32(60), h.U32(64)));
  u("ExposureIndex", 116);
  u("Flip", 200);
  u("CameraTypeID", 356);
  u("CameraSerialNumber", 368);
  u("CameraID", 372);
  u("CameraIndex", 376);
  // Dates, times and time codes are binary-coded decimal: their hex digits are the decimal ones.
  const uint32_t date = h.U32(380), time = h.U32(384), zone = h.U32(388), dst = h.U32(392);
  m.Set("shootDate", Format("%04x-%02x-%02x", date >> 16, (date >> 8) & 0xFF, date & 0xFF));
  // Printed with %x because the digits are already decimal: 0x13452010 reads 13:45:20:10. Using %d
  // would turn hour 0x13 into 19.
  m.Set("shootTime", Format("%02x:%02x:%02x:%02x", time >> 24, (time >> 16) & 0xFF, (time >> 8) & 0xFF, time & 0xFF));
  // A non-zero top byte marks a zone behind GMT: 0x00000530 gives GMT+05:30, 0x01000800 gives
  // GMT-08:00.
  m.Set("timezone", Format("GMT%s%02x:%02x", zone < 0x1000000 ? "+" : "-", (zone >> 8) & 0xFF, zone & 0xFF));
  if (dst != 0) m.Set("DST", Format("%02x:%02x", (dst >> 8) & 0xFF, dst & 0xFF));
  // Stored in millionths, while the shutter and the frame rates below are in thousandths: a
  // shutter of 180000 gives "180".
  m.Set("exposure", Format("%g", h.U32(396) * 0.000001));
  m.Set("shutter", Format("%g", h.U32(400) * 0.001));
  m.Set("SensorFps", Format("%g", h.U32(416) * 0.001));
  m.Set("ProjectFps", Format("%g", h.U32(420) * 0.001));
  m.Set("framesPerSecond", Format("%g", h.U32(420) * 0.001));
  // The top bit of the flags selects both the ";" before the frames and the "dropframe" entry, so
  // the two agree.
  const uint32_t code = h.U32(424), flags = h.U32(432);
  m.Set("timecode", Format("%02x:%02x:%02x%s%02x", code >> 24, (code >> 16) & 0xFF, (code >> 8) & 0xFF,
                           (flags >> 31) ? ";" : ":", code & 0xFF));
  m.Set("dropframe", Format("%u", flags >> 31));
  m.Set("CameraType", h.Text(668, 8));
  m.Set("RecorderType", h.Text(676, 32));
  // Compared as an integer, because all ones read as a float is a NaN and would equal nothing.
  if (h.U32(712) != 0xFFFFFFFF) m.Set("ExposurePhase", Format("%g", double(h.F32(712))));
  std::string uuid;
  // Two digits a byte, with leading zeros, give 32 characters without dashes.
  for (size_t i = 0; i < 16; ++i) uuid += Format("%02X", unsigned(bytes[720 + i]));
  m.Set("UUID", uuid);
  m.Set("CameraModel", h.Text(760, 20));
  const uint32_t focusUnit = h.U32(884), focus = h.U32(888);
  u("FocusUnit", 884);
  u("FocusDistance", 888);
  // No "focus" entry is made for 0. All ones becomes 100000; otherwise unit 0 is scaled, so 1000
  // gives 25.4, and other units keep the number as it is. The raw value is stored above in each
  // case.
  if (focus != 0)
    m.Set("focus", Format("%g", focus == 0xFFFFFFFF ? 100000.0 : focusUnit == 0 ? focus * 0.0254 : double(focus)));
  u("FocalLength", 892);
  m.Set("focal", Format("%g", h.U32(892) * 0.001));
  u("LensSerialNumber", 896);
  m.Set("fnumber", Format("%g", FNumber(h.U32(900))));
  // Without a filter type the density is left out as well; 600 is stored as "0.6".
  if (const uint16_t ndType = h.U16(904); ndType != 0) {
    m.Set("NdFilterType", Format("%u", unsigned(ndType)));
    m.Set("NdFilterDensity", Format("%g", h.U16(906) * 0.001));
  }
  m.Set("LensModel", h.Text(920, 32));
  // The marker for a field to leave out differs: 0 for the channel, all ones for the next two.
  if (h.U32(1128) != 0) u("Channel", 1128);
  if (h.U32(1132) != 0xFFFFFFFF) u("PartnerId", 1132);
  if (h.U32(1268) != 0xFFFFFFFF) u("CircleTake", 1268);
  m.Set("ReelName", h.Text(1712, 11));
  // The placeholder texts for an unnamed scene or take are not passed on; an empty text still is.
  if (const std::string scene = h.Text(1280, 16); scene != "no scene name") m.Set("SceneName", scene);
  if (const std::string take = h.Text(1296, 8); take != "n.a.") m.Set("TakeName", take);
  m.Set("ClipName", h.Text(1723, 34));
}

// Returns an empty string on success and a message otherwise. The whole file is left in `bytes`,
// also when a later check fails; if it cannot be opened, `bytes` is not touched.
std::string CheckAriFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "Arri file doesn't exist";
  bytes.assign(std::istreambuf_iterator<char>(file), {});
  // A file of exactly the header's size is refused too, as nothing would follow the header.
  if (bytes.size() <= kAriHeaderBytes) return "Failed to read file header.";
  if (bytes.compare(0, 4, "ARRI") != 0) return "Missing magic number at start of header.";
  return {};
}
