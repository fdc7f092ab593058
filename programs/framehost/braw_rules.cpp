/*
 * Derives plain number texts from a clip's or frame's metadata and settles how the images that
 * come back are read. The functions share no state beyond the dictionary passed in. Each format
 * that BrawResourceFormat returns is one that BrawLayoutOf accepts, and the row bytes found there
 * are what BrawSizeFits needs to judge a buffer.
 */
#include "programs/framehost/braw_rules.h"

#include <algorithm>
#include <cstdio>

namespace {

// Without `stop` in the text, find gives npos and the whole text is kept: "50mm" cut at 'm' gives
// "50", "50" stays "50".
std::string CutBefore(const std::string& text, char stop) { return text.substr(0, text.find(stop)); }

std::string Without(std::string text, const char* characters) {
  std::erase_if(text, [&](char c) { return std::string_view(characters).find(c) != std::string_view::npos; });
  return text;
}

void SetIfAny(MetaDict& m, const char* name, const std::string& value) {
  if (!value.empty()) m.Set(name, value);
}

}  // namespace

void AddBrawDerivedMetadata(MetaDict& m) {
  if (m.IndexOf("focal_length") >= 0) SetIfAny(m, "focal", CutBefore(m.Find("focal_length"), 'm'));
  if (m.IndexOf("distance") >= 0) SetIfAny(m, "focus", CutBefore(m.Find("distance"), 'm'));
  if (m.IndexOf("aperture") >= 0) SetIfAny(m, "fnumber", Without(m.Find("aperture"), "Tf"));
  if (m.IndexOf("anamorphic") >= 0) SetIfAny(m, "anamorphicSqueeze", Without(m.Find("anamorphic"), "x"));
  if (m.IndexOf("shutter_value") < 0 || m.IndexOf("shutter_type") < 0) return;
  const std::string value = m.Find("shutter_value"), type = m.Find("shutter_type");
  if (type == "Angle") {
    // "172.8deg" gives "172.8"; a value that doesn't start with a digit or dot gives an empty
    // text, so no "shutter" is set.
    const size_t end = value.find_first_not_of("0123456789.");
    SetIfAny(m, "shutter", value.substr(0, end));
  } else if (type == "Speed") {
    int numerator = 0, denominator = 0;
    double seconds = 0;
    char text[64] = {};
    // "1/48" gives "0.021" and "0.02" gives "0.020". Whatever fits neither form, or is zero,
    // leaves `text` empty and "exposure" unset.
    if (std::sscanf(value.c_str(), "%d/%d", &numerator, &denominator) == 2 && numerator != 0 && denominator != 0)
      std::snprintf(text, sizeof text, "%.3lf", double(numerator) / denominator);
    else if (value.find('.') != std::string::npos && std::sscanf(value.c_str(), "%lg", &seconds) == 1 && seconds != 0)
      std::snprintf(text, sizeof text, "%.3lf", seconds);
    SetIfAny(m, "exposure", text);
  }
}

double BrawImageAspect(const MetaDict& clip, int width, int height, bool ignoreAspect) {
  const std::string& stated = clip.Find("aspect_ratio");
  if (!ignoreAspect && !stated.empty()) {
    double a = 0, b = 1;
    const int read = std::sscanf(stated.c_str(), "%lg:%lg", &a, &b);
    // A lone "2.39" is a ratio to 1; "16:9" reads both numbers and gives 1.778.
    if (read == 1) b = 1;
    if (read >= 1 && b != 0 && a / b > 0) return a / b;
  }
  return double(width) / height;
}

uint32_t BrawResourceFormat(int pipelineMask, int depth) {
  if (pipelineMask != 1) return kBraw16il;
  switch (depth) {
    case 0: return kBrawBgra;
    case 2:
    case 3: return kBrawF32s;
    default: return kBraw16il;
  }
}

std::optional<BrawLayout> BrawLayoutOf(uint32_t format, int width, int depth) {
  switch (format) {
    // 16-bit images can come back for an 8-bit request (depth 0) too, so they are then narrowed on
    // sending.
    case kBraw16il: return BrawLayout{6 * width, depth != 0 ? kPixelRgb16 : kPixelRgb16To8};
    case kBrawBgra: return BrawLayout{4 * width, kPixelBgrx8};
    case kBrawF32s: return BrawLayout{12 * width, kPixelRgbFloat};
    case kBrawRgba: return BrawLayout{4 * width, kPixelRgbx8};
    default: return std::nullopt;
  }
}

bool BrawSizeFits(int width, int height, int rowBytes, int64_t size) {
  // Computed in 64 bits. For 1920 × 1080 at 7680 bytes a row, 8294400 bytes are needed and up to
  // 2073600 more are accepted.
  const int64_t needed = int64_t(height) * rowBytes;
  const int64_t spare = std::max<int64_t>(16384, int64_t(width) * height);
  return size >= needed && size - needed <= spare;
}
