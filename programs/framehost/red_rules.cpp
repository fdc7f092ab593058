/*
 * Rewrites RED metadata into the common names and units, and picks the timecode, aspect, pixel
 * layout and HDRx track. Everything here is worked out from the arguments alone; only
 * AddRedDerivedMetadata changes anything, namely the dictionary it is given.
 */
#include "programs/framehost/red_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Keeps up to six significant digits and drops trailing zeros, so 2.80 becomes "2.8".
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lg", value);
  return text;
}

/// A text's leading decimal number, 0 when it has none.
double LeadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

/// The characters of `text` put into `pattern`'s places ('#'), no further than the text's own end.
std::string Spread(const std::string& text, const char* pattern) {
  // A separator is added only while characters remain: "20240131" in "####-##-##" gives
  // "2024-01-31", while "2024" stays "2024" with no dash at its end. Characters beyond the pattern
  // are dropped.
  std::string out;
  size_t next = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '#') {
      if (next < text.size()) out += *p;
      continue;
    }
    if (next >= text.size()) break;
    out += text[next++];
  }
  return out;
}

}  // namespace

void AddRedDerivedMetadata(MetaDict& m) {
  const auto has = [&](const char* name) { return m.IndexOf(name) >= 0; };
  const auto value = [&](const char* name) { return m.Find(name); };
  // The aperture is stored in tenths: "28" becomes "2.8".
  if (has("red_lens_aperture")) m.Set("fnumber", Number(LeadingNumber(value("red_lens_aperture")) * 0.1));
  // Microseconds become seconds: "20833" gives "0.020833".
  if (has("red_exposure_time")) m.Set("exposure", Number(LeadingNumber(value("red_exposure_time")) * 0.000001));
  if (has("red_shutter_degrees")) {
    // A stated angle wins over one worked out from exposure and frame rate.
    m.Set("shutter", value("red_shutter_degrees"));
  } else if (has("red_exposure_time") && has("red_framerate")) {
    const double exposure = LeadingNumber(value("red_exposure_time"));
    // The angle is the share of the frame's time that is exposed, times 360: 20833 µs at 24 frames
    // a second gives "179.997".
    m.Set("shutter", Number(exposure == 0 ? 0 : exposure * 0.000001 * 360 * LeadingNumber(value("red_framerate"))));
  }
  if (has("red_lens_focal_length")) m.Set("focal", value("red_lens_focal_length"));
  if (has("red_lens_focus_distance")) m.Set("focus", value("red_lens_focus_distance"));
  if (has("red_iso")) m.Set("iso", value("red_iso"));
  if (has("red_pixel_aspect_ratio")) {
    m.Set("pixelAspect", value("red_pixel_aspect_ratio"));
    m.Set("anamorphicSqueeze", value("red_pixel_aspect_ratio"));
  }
  if (has("red_local_date")) m.Set("shootDate", Spread(value("red_local_date"), "####-##-##"));
  if (has("red_local_time")) m.Set("shootTime", Spread(value("red_local_time"), "##:##:##"));
}

std::string ChooseRedTimecode(int select, const std::string& standard, const std::string& absolute,
                              const std::string& edge) {
  // Any other `select` names none and falls through to the first text that isn't empty, as does a
  // choice whose text is empty.
  const std::string* chosen = select == 0 ? &standard : select == 1 ? &absolute : select == 2 ? &edge : nullptr;
  if (chosen && !chosen->empty()) return *chosen;
  for (const std::string* any : {&standard, &absolute, &edge})
    if (!any->empty()) return *any;
  return {};
}

double RedImageAspect(std::optional<float> clipAspectRatio, int width, int height) {
  return clipAspectRatio ? double(*clipAspectRatio) : double(width) / double(height);
}

std::optional<FrameHostPixelType> RedPixelTypeFor(int depth) {
  switch (depth) {
    case 0: return kPixelBgr8;
    case 1: return kPixelRgb16;
    case 2:
    case 3: return kPixelRgbHalf;
    default: return std::nullopt;
  }
}

RedHdrChoice ChooseRedHdr(bool isHdrx, double exposure) {
  RedHdrChoice choice;
  if (!isHdrx) return choice;
  // An exposure of 5 gives a bias of 0.5 and blends the tracks; 20 is clamped to exactly 1 and
  // decodes track 0 alone, −20 gives −1 and track 1. The clamp is what makes the equality tests
  // below reliable.
  choice.bias = float(std::clamp(exposure * 0.1, -1.0, 1.0));
  if (choice.bias == 1)
    choice.track = 0;
  else if (choice.bias == -1)
    choice.track = 1;
  else
    choice.blend = true;
  return choice;
}
